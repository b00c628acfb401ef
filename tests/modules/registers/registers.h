#pragma once
// The eight register libraries, and what a user types into their add dialogs.
#include "db.h"
#include "library.h"
#include "managementwindow.h"
#include "paths.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>

namespace tc::test {

struct RegisterLibrary {
  const char *file, *number; // the library and the number of its information text
  const char *entry, *caption; // the toolbar entry and the roll-up item of its menu row
  const char *table, *code;    // its table, and the menu code whose row keeps its widths
  const char *reportWord;      // person report "<word>人员信息表"; "" for the one-template register
};
inline constexpr RegisterLibrary kRegisters[] = {
    {"dll_members", "009", "人员管理", "信徒人员管理", "人员管理_信徒人员管理", "1000_01", "信徒"},
    {"dll_committee", "003", "人员管理", "堂委人员管理", "人员管理_堂委人员管理", "1000_02", "堂委"},
    {"dll_choir", "005", "人员管理", "诗班人员管理", "人员管理_诗班人员管理", "1000_03", "诗班"},
    {"dll_band", "006", "人员管理", "乐队人员管理", "人员管理_乐队人员管理", "1000_04", "乐队"},
    {"dll_visitors", "007", "人员管理", "探访人员管理", "人员管理_探访人员管理", "1000_05", "探访"},
    {"dll_preachers", "004", "人员管理", "证道人员管理", "人员管理_证道人员管理", "1000_06", "证道"},
    {"dll_hospitality", "008", "人员管理", "马大人员管理", "人员管理_马大人员管理", "1000_07", "马大"},
    {"dll_sundayschool", "010", "小组管理", "主日学管理", "小组管理_主日学管理", "1003_01", ""},
};

// A module library of the program folder by its menu name ("dll_members"), loaded as the main
// program loads it.
inline void *moduleLibrary(const QString &file) {
  QString error;
  void *h = loadLibrary(moduleLibraryPath(file + ".dll"), &error);
  EXPECT_NE(h, nullptr) << error.toStdString();
  return h;
}

// Module windows are top-level and outlive a test unless it takes them; this deletes them (and
// with them their menus, which are top-level widgets too).
inline void deleteModuleWindows() {
  QList<QPointer<tmpl::ManagementWindow>> open;
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *m = qobject_cast<tmpl::ManagementWindow *>(w))
      open << m;
  for (const auto &m : open)
    delete m.data();
}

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
