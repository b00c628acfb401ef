#include "profile.h"

namespace tc::tmpl {

bool Input::isCombo() const { return name.startsWith(QStringLiteral("组合框_")); }

QString Input::label() const {
  const int cut = name.indexOf(QLatin1Char('_'));
  return (cut >= 0 ? name.mid(cut + 1) : name) + QStringLiteral("：");
}

Input edit(const QString &field) { return Input{QStringLiteral("编辑框_") + field, field, QString(), true}; }

Input combo(const QString &field) {
  return Input{QStringLiteral("组合框_") + field, field, QStringLiteral("字典_") + field, true};
}

} // namespace tc::tmpl
