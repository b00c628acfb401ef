#include "profile.h"

namespace tc::tmpl {

bool Input::isCombo() const { return name.startsWith(QStringLiteral("组合框_")); }

QString Input::label() const {
  if (!caption.isEmpty())
    return caption;
  const int cut = name.indexOf(QLatin1Char('_'));
  return (cut >= 0 ? name.mid(cut + 1) : name) + QStringLiteral("：");
}

bool Input::isDateBox() const { return name.startsWith(QStringLiteral("日期框")); }

Input dateBox(const QString &name, const QString &field) {
  Input in{name, field, QString(), true};
  in.caption = field + QStringLiteral("：");
  return in;
}

Input edit(const QString &field) { return Input{QStringLiteral("编辑框_") + field, field, QString(), true}; }

Input combo(const QString &field) {
  return Input{QStringLiteral("组合框_") + field, field, QStringLiteral("字典_") + field, true};
}

} // namespace tc::tmpl
