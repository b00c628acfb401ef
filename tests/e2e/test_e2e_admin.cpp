// Administration from the main window: the super administrator adds an ordinary user and gives
// him permissions; that user then signs in through the real sign-in and sees exactly what he
// was allowed.
#include "registers.h" // the fixture deletes the register windows it opened
#include "e2e_fixture.h"

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QLineEdit>
#include <QTabBar>
#include <QTableWidget>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>

namespace tc::host::test {
namespace {

using tc::test::click;
using tc::test::type;

// Adds cleanup for the administration windows and holds a second HostWindow for the user who signs
// in later.
class AdminEndToEnd : public EndToEnd {
protected:
  void TearDown() override {
    // findAny yields one window at a time, so each name loops until none is left; the second host
    // goes before the base TearDown removes the module windows and the first host.
    for (const char *name : {"user_window", "permission_window", "menu_table_window"})
      while (QWidget *w = tc::test::findAny(QString::fromUtf8(name)))
        delete w;
    second.reset();
    EndToEnd::TearDown();
  }
  // Clicks the tab's rectangle as a mouse would; a caption that no tab has leaves the current tab
  // unchanged and fails the assertion.
  static void showPage(QWidget *w, const QString &caption) {
    auto *tabs = w->findChild<QTabWidget *>(QStringLiteral("高级选择夹1"));
    ASSERT_NE(tabs, nullptr);
    for (int i = 0; i < tabs->count(); ++i)
      if (tabs->tabText(i) == caption)
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(i).center());
    ASSERT_EQ(tabs->tabText(tabs->currentIndex()), caption);
  }
  static void clickItem(QTreeWidget *tree, QTreeWidgetItem *item) {
    ASSERT_NE(item, nullptr);
    // Scrolled into view first, so that the item's rectangle lies inside the viewport the click is
    // sent to.
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    ASSERT_EQ(tree->currentItem(), item);
  }
  static QTreeWidgetItem *itemNamed(QTreeWidget *tree, const QString &text, int column = 0) {
    // Walks every item, expanded or not, and returns the first whose text in the given column
    // matches, or null.
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
      if ((*it)->text(column) == text)
        return *it;
    return nullptr;
  }
  static void press(QWidget *w, const QString &caption) {
    auto *bar = w->findChild<QToolBar *>(QStringLiteral("工具条_导航"));
    ASSERT_NE(bar, nullptr);
    auto *a = bar->findChild<QAction *>(caption);
    ASSERT_NE(a, nullptr) << caption.toStdString();
    // Clicks the button that shows the action in the 工具条_导航 bar, rather than triggering the action
    // directly.
    QTest::mouseClick(bar->widgetForAction(a), Qt::LeftButton);
  }
  std::unique_ptr<HostWindow> second;
};

TEST_F(AdminEndToEnd, AnAdministratorAddsAUserAndGivesHimPermissionsThatHisMenusThenShow) {
  // 用户管理: a new ordinary user.
  auto *users = openFromMenu<QDialog>(QStringLiteral("系统管理"), QStringLiteral("用户管理"));
  ASSERT_NE(users, nullptr);
  EXPECT_EQ(users->objectName(), QStringLiteral("user_window"));
  showPage(users, QStringLiteral("添加用户"));
  type(users, "编辑框_添加用户_用户名", QStringLiteral("小王"));
  // The password contains an apostrophe; signing in with it later shows it was stored and checked
  // intact.
  type(users, "编辑框_添加用户_密码", QStringLiteral("xw'2026"));
  type(users, "编辑框_添加用户_复核密码", QStringLiteral("xw'2026"));
  type(users, "组合框_用户组", QStringLiteral("普通用户"));
  click(users, "超级按钮3");
  ASSERT_EQ(folder->prompts.texts(), QStringList{"添加用户成功！"});
  // QPointer turns null if 超级按钮4 destroys the dialog, so the check accepts a window that is either
  // hidden or deleted.
  QPointer<QDialog> closing(users);
  click(users, "超级按钮4");
  EXPECT_TRUE(!closing || !closing->isVisible());

  // 权限管理: only 信徒人员管理 and 用户管理, with their toolbar entries.
  folder->prompts.log.clear();
  auto *permissions = openFromMenu<QDialog>(QStringLiteral("系统管理"), QStringLiteral("权限管理"));
  ASSERT_NE(permissions, nullptr);
  auto *list = permissions->findChild<QTreeWidget *>(QStringLiteral("超级列表框_人员"));
  auto *tree = permissions->findChild<QTreeWidget *>(QStringLiteral("树型框_权限列表"));
  ASSERT_TRUE(list && tree);
  clickItem(list, itemNamed(list, QStringLiteral("小王"), 1));
  ASSERT_GT(tree->topLevelItemCount(), 0);
  // Expands the whole tree, so nested items can be scrolled to and clicked.
  permissions->findChild<QMenu *>(QStringLiteral("菜单"))->findChild<QAction *>(QStringLiteral("全部展开"))->trigger();
  // Every top-level item is forbidden first, then exactly two items are allowed, so nothing else
  // stays allowed.
  for (int t = 0; t < tree->topLevelItemCount(); ++t) {
    clickItem(tree, tree->topLevelItem(t));
    press(permissions, QStringLiteral("禁止操作"));
  }
  clickItem(tree, itemNamed(tree, QStringLiteral("信徒人员管理")));
  press(permissions, QStringLiteral("允许操作"));
  clickItem(tree, itemNamed(tree, QStringLiteral("用户管理")));
  press(permissions, QStringLiteral("允许操作"));
  press(permissions, QStringLiteral("保存设置"));
  ASSERT_EQ(folder->prompts.lastText(), QStringLiteral("设置保存成功！"));
  auto stored = db->scalar(QStringLiteral("SELECT \"权限\" FROM \"用户管理\" WHERE \"用户名\" = '小王'"));
  ASSERT_TRUE(stored);
  // Comma-framed codes: the two allowed items 1000_01 and 1006_02 together with their toolbar
  // entries 1000 and 1006.
  EXPECT_EQ(stored->toString(), QStringLiteral(",1000,1000_01,1006,1006_02,"));
  press(permissions, QStringLiteral("退出"));

  // 小王 signs in through the real sign-in library and sees what he was given, nothing more.
  host->hide();
  folder->prompts.log.clear();
  answerSignIn(QStringLiteral("小王"), QStringLiteral("xw'2026"));
  second = std::make_unique<HostWindow>();
  ASSERT_TRUE(second->startUp());
  folder->prompts.onDialog = nullptr;
  EXPECT_EQ(folder->prompts.texts(), QStringList{"用户登录成功！"});
  ASSERT_EQ(second->currentUser(), QStringLiteral("小王"));
  second->resize(1280, 800);
  second->show();
  // Only entries with an allowed item appear, each rolling up to that one item.
  EXPECT_EQ(second->toolbarCaptions(), (QStringList{"人员管理", "系统管理"}));
  clickToolbarEntry(*second, QStringLiteral("人员管理"));
  EXPECT_EQ(second->rollup()->itemCaptions(), QStringList{"信徒人员管理"});
  clickToolbarEntry(*second, QStringLiteral("系统管理"));
  EXPECT_EQ(second->rollup()->itemCaptions(), QStringList{"用户管理"});

  // His own user window knows him; he may not add users.
  clickRollupItem(*second, QStringLiteral("用户管理"));
  // Found by object name and visibility, because clicking the roll-up item does not return the
  // window.
  QDialog *own = nullptr;
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w->objectName() == QStringLiteral("user_window") && w->isVisible())
      own = qobject_cast<QDialog *>(w);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->findChild<QLineEdit *>(QStringLiteral("编辑框_修改密码_用户名"))->text(), QStringLiteral("小王"));
  showPage(own, QStringLiteral("添加用户"));
  type(own, "编辑框_添加用户_用户名", QStringLiteral("小李"));
  // The add page still accepts input, but 超级按钮3 answers 小王 with a refusal.
  click(own, "超级按钮3");
  EXPECT_EQ(folder->prompts.lastText(),
            QStringLiteral("当前用户没有添加用户的权限，只有超级管理员或指定的用户组才能添加！"));
}

TEST_F(AdminEndToEnd, TheSuperAdministratorRenamesAMenuItemAndTheMainWindowShowsItAfterSigningInAgain) {
  auto *editor = openFromMenu<QWidget>(QStringLiteral("系统管理"), QStringLiteral("个性菜单管理"));
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->objectName(), QStringLiteral("menu_table_window"));
  auto *grid = editor->findChild<QTableWidget *>(QStringLiteral("高级表格1"));
  ASSERT_NE(grid, nullptr);
  int row = -1;
  // Column 1 holds the menu code; the last row whose code is 1000_02 is the one edited.
  for (int r = 0; r < grid->rowCount(); ++r)
    if (grid->item(r, 1)->text() == QStringLiteral("1000_02"))
      row = r;
  ASSERT_GE(row, 0);
  // A single click on the caption cell first, then a double click on the same cell opens the edit
  // dialog.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(row, 2)).center());
  bool edited = false;
  folder->prompts.onDialog = [&](QDialog *d) {
    edited = d->objectName() == QStringLiteral("menu_edit_window");
    type(d, "编辑框_菜单名称", QStringLiteral("堂委会"));
    click(d, "超级按钮1");
    d->accept();
  };
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(row, 2)).center());
  folder->prompts.onDialog = nullptr;
  ASSERT_TRUE(edited);
  EXPECT_EQ(folder->prompts.lastText(), QStringLiteral("修改成功！"));

  host->hide();
  // Only a fresh sign-in and a new HostWindow are checked; there 堂委会 replaces 堂委人员管理 in the
  // roll-up.
  answerSignIn(kAdmin, QString::fromLatin1(kAdminPassword));
  second = std::make_unique<HostWindow>();
  ASSERT_TRUE(second->startUp());
  folder->prompts.onDialog = nullptr;
  second->resize(1280, 800);
  second->show();
  clickToolbarEntry(*second, QStringLiteral("人员管理"));
  EXPECT_TRUE(second->rollup()->itemCaptions().contains(QStringLiteral("堂委会")));
  EXPECT_FALSE(second->rollup()->itemCaptions().contains(QStringLiteral("堂委人员管理")));
}

} // namespace
} // namespace tc::host::test
