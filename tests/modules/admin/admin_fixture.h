#pragma once
// A temporary program folder and a module state whose current user the test chooses; the
// administration windows are built straight from the library code and driven by object names.
#include "admin.h"
#include "digest.h"
#include "support.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace tc::admin::test {

using tc::test::click;
using tc::test::type;

inline const QString kOrdinaryList = QStringLiteral(
    ",1000,1000_01,1000_02,1000_03,1000_04,1000_05,1000_06,1000_07,1001,1001_01,1001_02,1001_03,"
    "1003,1006,1006_02,1006_03,1006_04,1006_05,1006_07,2000,");
inline const QString kAdminList = QStringLiteral(
    ",1000,1000_01,1000_02,1000_03,1000_04,1000_05,1000_06,1000_07,1001,1001_01,1001_02,1001_03,"
    "1002,1002_01,1002_02,1003,1003_01,1003_02,1003_03,1006,1006_01,1006_02,1006_03,1006_04,"
    "1006_05,1006_06,1006_07,2000,");

class AdminTest : public tc::test::ProgramFolderTest {
protected:
  void TearDown() override {
    for (const QPointer<QWidget> &w : windows)
      delete w.data();
    ProgramFolderTest::TearDown();
  }

  // The entry's state as the main program leaves it: current user and menu caption.
  void signedInAs(const QString &user, const QString &title = QStringLiteral("用户管理")) {
    module.entry(0, 0, user.toUtf8().constData(), false, title.toUtf8().constData());
  }
  template <typename W> W *keep(W *w) {
    if (w) {
      windows << w;
      w->show();
    }
    return w;
  }

  qint64 addUser(const QString &name, const QString &group, const QString &password = "pw",
                 const QString &list = QString()) {
    auto id = db->insert(QStringLiteral("用户管理"), {{"用户名", name},
                                                   {"用户密码", *hashPassword(password)},
                                                   {"用户组", group},
                                                   {"权限", list}});
    EXPECT_TRUE(id.has_value());
    return id.value_or(0);
  }
  QString userField(const QString &name, const QString &field) {
    auto v = db->scalar(QStringLiteral("SELECT %1 FROM \"用户管理\" WHERE \"用户名\" = ?1").arg(Db::quote(field)),
                        {name});
    return v ? v->toString() : QStringLiteral("<none>");
  }
  QStringList userNames() {
    QStringList out;
    auto rs = db->query(QStringLiteral("SELECT \"用户名\" FROM \"用户管理\" ORDER BY \"id\""));
    for (size_t i = 0; rs && i < rs->size(); ++i)
      out << rs->text(i, 0);
    return out;
  }
  // Makes a database trigger refuse every change of the table (seen by every connection).
  void refuseWrites(const QString &table) {
    for (const char *op : {"INSERT", "UPDATE", "DELETE"})
      ASSERT_TRUE(db->exec(QStringLiteral("CREATE TRIGGER \"refuse_%1\" BEFORE %1 ON %2 BEGIN "
                                          "SELECT RAISE(ABORT, 'refused'); END")
                               .arg(QString::fromLatin1(op), Db::quote(table))));
  }

  // Shows the page of a tab control by clicking its tab.
  static void showPage(QWidget *w, const QString &caption) {
    auto *tabs = w->findChild<QTabWidget *>(QStringLiteral("高级选择夹1"));
    ASSERT_NE(tabs, nullptr);
    for (int i = 0; i < tabs->count(); ++i)
      if (tabs->tabText(i) == caption) {
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(i).center());
        ASSERT_EQ(tabs->currentIndex(), i);
        return;
      }
    FAIL() << "no page " << caption.toStdString();
  }
  // Clicks the row of a list whose given column has that text; false when there is none.
  static bool clickListRow(QTreeWidget *list, int column, const QString &text) {
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      if (list->topLevelItem(i)->text(column) == text) {
        QTreeWidgetItem *item = list->topLevelItem(i);
        list->scrollToItem(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
        return true;
      }
    return false;
  }
  // Types a new user on the page 添加用户 (shown first) and presses its 确定.
  static void addThroughWindow(QWidget *w, const QString &name, const QString &password,
                               const QString &check, const QString &group) {
    showPage(w, QStringLiteral("添加用户"));
    type(w, "编辑框_添加用户_用户名", name);
    type(w, "编辑框_添加用户_密码", password);
    type(w, "编辑框_添加用户_复核密码", check);
    type(w, "组合框_用户组", group);
    click(w, "超级按钮3");
  }
  static QStringList listColumn(QTreeWidget *list, int column) {
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      out << list->topLevelItem(i)->text(column);
    return out;
  }

  tmpl::Module module{QStringLiteral("099"), QStringLiteral("测试"), nullptr};
  QList<QPointer<QWidget>> windows;
};

} // namespace tc::admin::test
