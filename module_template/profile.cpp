/*
 * Builds the Input values that the dialog and search layouts use. Each factory starts from edit or
 * combo and changes one field: a date box is an edit box of kind DateBox, and a picker is a plain
 * combo with name sources.
 */
#include "profile.h"

namespace tc::tmpl {

bool Input::isCombo() const { return name.startsWith(QStringLiteral("组合框_")); }

QString Input::label() const {
  if (!caption.isEmpty())
    return caption.endsWith(QStringLiteral("：")) ? caption : caption + QStringLiteral("：");
  // With no caption, the label is the name after its first "_" ("编辑框_姓名" gives "姓名："), or the
  // whole name when it has no "_".
  const int cut = name.indexOf(QLatin1Char('_'));
  return (cut >= 0 ? name.mid(cut + 1) : name) + QStringLiteral("：");
}

Input edit(const QString &field) { return Input{QStringLiteral("编辑框_") + field, field, QString(), true}; }

Input combo(const QString &field) {
  return Input{QStringLiteral("组合框_") + field, field, QStringLiteral("字典_") + field, true};
}

Input plainCombo(const QString &field) {
  Input in = combo(field);
  // With no dictionary table, nothing fills this drop-down.
  in.dictionary.clear();
  return in;
}

Input picker(const QString &field, const QStringList &tables) {
  Input in = plainCombo(field);
  in.nameSources = tables;
  return in;
}

Input dateBox(const QString &field) {
  Input in = edit(field);
  in.kind = InputKind::DateBox;
  return in;
}

Input datePicker(const QString &name, const QString &field) {
  Input in{name, field, QString(), true};
  in.kind = InputKind::DatePicker;
  in.caption = field; // a picker's name need not end in its field
  return in;
}

Input multiLine(const QString &field, QSize size) {
  Input in = edit(field);
  in.kind = InputKind::MultiLine;
  in.boxSize = size;
  return in;
}

} // namespace tc::tmpl
