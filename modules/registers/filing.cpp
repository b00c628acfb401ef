/*
 * Picks, by substring tests on a new believer's duty and service kind, the staff tables his record
 * is filed into, and whether it keeps the service post.
 */
#include "filing.h"

namespace tc::registers {

QList<QString> filingTables(const QString &duty, const QString &kind) {
  auto has = [](const QString &text, std::initializer_list<const char *> keys) {
    for (const char *k : keys)
      if (text.contains(QString::fromUtf8(k)))
        return true;
    return false;
  };
  QList<QString> out;
  // Committee is tested on the duty only, choir and band on either text, the rest on the kind
  // only: duty 诗班 with kind 探访 gives choir, then visitation.
  if (has(duty, {"堂委", "主任"}))
    out << QStringLiteral("人员管理_堂委人员管理");
  if (has(duty, {"诗班"}) || has(kind, {"诗班"}))
    out << QStringLiteral("人员管理_诗班人员管理");
  if (has(duty, {"乐队"}) || has(kind, {"乐队"}))
    out << QStringLiteral("人员管理_乐队人员管理");
  if (has(kind, {"讲员", "证道", "传道"}))
    out << QStringLiteral("人员管理_证道人员管理");
  if (has(kind, {"马大"}))
    out << QStringLiteral("人员管理_马大人员管理");
  if (has(kind, {"探访"}))
    out << QStringLiteral("人员管理_探访人员管理");
  return out;
}

bool filingCarriesPost(const QString &duty) {
  return duty.contains(QStringLiteral("诗班")) || duty.contains(QStringLiteral("乐队"));
}

} // namespace tc::registers
