#pragma once
// What a user types into the registers' add dialogs, by the names of their boxes.
#include "db.h"

#include <QList>
#include <QPair>
#include <QString>

namespace tc::test {

inline QList<QPair<QString, QString>> believerInputs(const QString &name, const QString &duty,
                                                     const QString &kind,
                                                     const QString &post = QString()) {
  // The post is typed before the service kind, which may disable its box.
  return {{"编辑框_姓名", name},        {"组合框_性别", "男"},       {"组合框_职务", duty},
          {"编辑框_年龄", "30"},        {"编辑框_联系电话", "555"},  {"编辑框_家庭住址", "城东"},
          {"组合框_婚姻情况", "已婚"},  {"组合框_籍贯", "本地"},     {"组合框_学历", "大学"},
          {"组合框_职业", "教师"},      {"组合框_侍奉岗位", post},   {"组合框_侍奉类别", kind},
          {"组合框_受洗情况", "已受洗"}, {"编辑框_受洗时间", "2001年"}};
}

// Every field of a register's table but the number and the photo, typed into its input: a
// drop-down where the field has a dictionary, else an edit box.
inline QList<QPair<QString, QString>> registerInputs(Db &db, const QString &table, const QString &name) {
  QList<QPair<QString, QString>> out;
  for (const Field &f : db.fields(table)) {
    if (f.name == QStringLiteral("编号") || f.name == QStringLiteral("照片"))
      continue;
    const bool combo = db.hasTable(QStringLiteral("字典_") + f.name);
    QString value = f.name == QStringLiteral("姓名") ? name : f.name + QStringLiteral("值");
    if (f.name == QStringLiteral("侍奉类别"))
      value = QStringLiteral("诗班"); // keeps the choir's post box open
    out.append({(combo ? QStringLiteral("组合框_") : QStringLiteral("编辑框_")) + f.name, value});
  }
  return out;
}

} // namespace tc::test
