// The permission editor: the marks a list gives, allowing and forbidding, the saved list and
// the lazily read tree.
#include "admin_fixture.h"
#include "permissionwindow.h"

#include <QAction>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QStatusBar>
#include <QLabel>
#include <QToolBar>

namespace tc::admin::test {
namespace {

// Top-level codes in the order the tree lists them; marked() and topMarks() compare in this order.
const QStringList kTopCodes{"1000", "1001", "1002", "1003", "1004", "1005", "1006", "1007", "1008", "1009", "2000"};

// Every test starts with 张三, an ordinary user holding kOrdinaryList; target is his id, which the
// list shows in column 0.
class PermissionTest : public AdminTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(AdminTest::SetUp());
    target = addUser(QStringLiteral("张三"), QStringLiteral("普通用户"), QStringLiteral("pw"), kOrdinaryList);
  }
  // open() may return null, so the tree and list are looked up only when a window was made.
  QDialog *open(const QString &user = QStringLiteral("超级管理员")) {
    signedInAs(user, QStringLiteral("权限管理"));
    w = keep(createPermissionWindow(module));
    if (w) {
      tree = w->findChild<QTreeWidget *>(QStringLiteral("树型框_权限列表"));
      list = w->findChild<QTreeWidget *>(QStringLiteral("超级列表框_人员"));
    }
    return w;
  }
  // Opens the window and chooses the user.
  void choose(const QString &name, const QString &operatorName = QStringLiteral("超级管理员")) {
    ASSERT_NE(open(operatorName), nullptr);
    ASSERT_TRUE(tree && list);
    ASSERT_TRUE(clickListRow(list, 1, name));
  }
  // Written straight to storage, so it must come before choose for the window to read it.
  void setList(const QString &name, const QString &permissions) {
    ASSERT_TRUE(db->exec(QStringLiteral("UPDATE \"用户管理\" SET \"权限\" = ?1 WHERE \"用户名\" = ?2"),
                         {permissions, name}));
  }
  // Finds the code by the id held in kMenuIdRole, with one query per item. Ids not in the table,
  // such as placeholders, give "placeholder".
  QString codeOf(QTreeWidgetItem *item) {
    auto v = db->scalar(QStringLiteral("SELECT \"编号\" FROM \"菜单表\" WHERE \"id\" = ?1"),
                        {item->data(0, kMenuIdRole)});
    return v ? v->toString() : QStringLiteral("placeholder");
  }
  // Searches only loaded items and skips placeholders; it returns null when the code's level has
  // not been read yet.
  QTreeWidgetItem *item(const QString &code) {
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
      if ((*it)->data(0, kMenuIdRole).toLongLong() != kPlaceholderId && codeOf(*it) == code)
        return *it;
    return nullptr;
  }
  // "code:mark" of every loaded item in tree order ('+' allowed, '-' forbidden, '?' placeholder).
  QStringList marks(QTreeWidgetItem *under = nullptr) {
    QStringList out;
    std::function<void(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *i) {
      const bool placeholder = i->data(0, kMenuIdRole).toLongLong() == kPlaceholderId;
      const QVariant p = i->data(0, kPictureRole);
      // Any picture other than allowed or forbidden prints as '!', so an unexpected mark shows in
      // the failure diff.
      out << (placeholder ? QStringLiteral("?") : codeOf(i) + (p == kAllowed ? ":+" : p == kForbidden ? ":-" : ":!"));
      for (int c = 0; c < i->childCount(); ++c)
        walk(i->child(c));
    };
    // With under given, the item itself is left out and only its subtree is listed.
    if (under)
      for (int c = 0; c < under->childCount(); ++c)
        walk(under->child(c));
    else
      for (int t = 0; t < tree->topLevelItemCount(); ++t)
        walk(tree->topLevelItem(t));
    return out;
  }
  void expand(const QString &code) {
    QTreeWidgetItem *i = item(code);
    ASSERT_NE(i, nullptr) << code.toStdString();
    tree->setCurrentItem(i);
    // Opening with the Right key goes through the same path as a user, which reads the level in
    // place of its placeholder.
    QTest::keyClick(tree, Qt::Key_Right); // as the user opens it
    ASSERT_TRUE(i->isExpanded()) << code.toStdString();
  }
  void select(const QString &code) {
    QTreeWidgetItem *i = item(code);
    ASSERT_NE(i, nullptr) << code.toStdString();
    tree->scrollToItem(i);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(i).center());
    ASSERT_EQ(tree->currentItem(), i);
  }
  void toolbar(const QString &caption) {
    auto *bar = w->findChild<QToolBar *>(QStringLiteral("工具条_导航"));
    ASSERT_NE(bar, nullptr);
    for (QAction *a : bar->actions())
      if (a->text() == caption) {
        // Clicks the button's widget, not the action, so the toolbar's click path is the one
        // tested; the FAIL below reports a caption that is missing.
        QTest::mouseClick(bar->widgetForAction(a), Qt::LeftButton);
        return;
      }
    FAIL() << "no button " << caption.toStdString();
  }
  void popup(const QString &caption) {
    auto *menu = w->findChild<QMenu *>(QStringLiteral("菜单"));
    ASSERT_NE(menu, nullptr);
    // Popup actions are found by object name, which matches the caption here.
    auto *a = menu->findChild<QAction *>(caption);
    ASSERT_NE(a, nullptr);
    a->trigger();
  }
  void expandAll() { popup(QStringLiteral("全部展开")); }
  QString saved() { return userField(QStringLiteral("张三"), QStringLiteral("权限")); }
  QStringList topMarks() {
    QStringList out;
    for (int t = 0; t < tree->topLevelItemCount(); ++t)
      out << codeOf(tree->topLevelItem(t)) + (tree->topLevelItem(t)->data(0, kPictureRole) == kAllowed ? ":+" : ":-");
    return out;
  }
  // Builds the expected marks for codes in the order given, allowing those named in allowed.
  static QStringList marked(const QStringList &codes, const QStringList &allowed) {
    QStringList out;
    for (const QString &c : codes)
      out << c + (allowed.contains(c) ? ":+" : ":-");
    return out;
  }

  qint64 target = 0;
  QDialog *w = nullptr;
  QTreeWidget *tree = nullptr;
  QTreeWidget *list = nullptr;
};

TEST_F(PermissionTest, OpensWithTheUsersTheOperatorInTheStatusBarAndAnEmptyTree) {
  ASSERT_NE(open(), nullptr);
  EXPECT_EQ(w->windowTitle(), QStringLiteral("权限管理"));
  EXPECT_EQ(listColumn(list, 1), (QStringList{"超级管理员", "张三"}));
  EXPECT_EQ(listColumn(list, 0).value(1), QString::number(target));
  EXPECT_EQ(tree->topLevelItemCount(), 0);
  auto *status = w->findChild<QStatusBar *>(QStringLiteral("状态条_状态"));
  ASSERT_NE(status, nullptr);
  QStringList panes;
  for (QLabel *l : status->findChildren<QLabel *>())
    panes << l->text();
  // Pane texts start with two spaces and use a full-width bar between operator and group.
  EXPECT_TRUE(panes.contains(QStringLiteral("  当前操作员：超级管理员 ｜ 所在用户组：超级管理员")));
  EXPECT_TRUE(panes.contains(QStringLiteral("  当前数据库为：【本地数据库】")));
  QStringList buttons;
  for (QAction *a : w->findChild<QToolBar *>(QStringLiteral("工具条_导航"))->actions())
    buttons << a->text();
  EXPECT_EQ(buttons, (QStringList{"允许操作", "禁止操作", "保存设置", "退出"}));
}

TEST_F(PermissionTest, TheChosenUsersListMarksEachLoadedRow) {
  struct Case {
    const char *list;
    QStringList top, in1003;
  };
  // "*" allows every row, and ",", "" and near-miss codes allow none. 1000_01 and the other
  // non-top codes of the second case are not below 1003, so nothing under 1003 is allowed there.
  const Case cases[] = {
      {"*", kTopCodes, {"1003_01", "1003_03"}},
      {",1000,1000_01,1000_02,1000_03,1000_04,1000_05,1000_06,1000_07,1001,1001_01,1001_02,1001_03,"
       "1003,1006,1006_02,1006_03,1006_04,1006_05,1006_07,2000,",
       {"1000", "1001", "1003", "1006", "2000"}, {}},
      {",", {}, {}},
      {"", {}, {}},
      // Codes are matched whole: 1000 is not in a list of 10001.
      {",10001,1003_0,", {}, {}},
      // Without its leading comma the first code is not in the list.
      {"1003_01,1003,", {"1003"}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.list);
    setList(QStringLiteral("张三"), QString::fromUtf8(c.list));
    choose(QStringLiteral("张三"));
    EXPECT_EQ(topMarks(), marked(kTopCodes, c.top));
    // Unread levels hold one placeholder until they are opened.
    EXPECT_EQ(marks(item("1003")), QStringList{"?"});
    // 2000 has no children, so it gets no placeholder either.
    EXPECT_EQ(item("2000")->childCount(), 0);
    expand(QStringLiteral("1003"));
    EXPECT_EQ(marks(item("1003")), marked({"1003_01", "1003_03"}, c.in1003));
    // Deleted so the next case opens a fresh window and reads the new list.
    delete w;
  }
}

TEST_F(PermissionTest, AllowMarksTheParentAndTheLoadedSubtreeForbidOnlyTheSubtree) {
  setList(QStringLiteral("张三"), QStringLiteral(","));
  choose(QStringLiteral("张三"));
  expand(QStringLiteral("1000"));
  expand(QStringLiteral("1006"));
  select(QStringLiteral("1000_03"));
  toolbar(QStringLiteral("允许操作"));
  // Allowing 1000_03 also allows its parent 1000, but not its siblings.
  QStringList expected = marked(kTopCodes, {"1000"});
  EXPECT_EQ(topMarks(), expected);
  EXPECT_EQ(marks(item("1000")), marked({"1000_01", "1000_02", "1000_03", "1000_04", "1000_05", "1000_06", "1000_07"},
                                        {"1000_03"}));

  // Allowing a toolbar row marks all its loaded items; its unread levels stay unread.
  select(QStringLiteral("1006"));
  popup(QStringLiteral("允许操作"));
  EXPECT_EQ(marks(item("1006")), marked({"1006_01", "1006_02", "1006_03", "1006_04", "1006_05", "1006_06", "1006_07"},
                                        {"1006_01", "1006_02", "1006_03", "1006_04", "1006_05", "1006_06", "1006_07"}));
  EXPECT_EQ(marks(item("1003")), QStringList{"?"});

  // Forbidding a toolbar row forbids its items and nothing else.
  const QStringList before1000 = marks(item("1000"));
  select(QStringLiteral("1006"));
  toolbar(QStringLiteral("禁止操作"));
  // 1006 itself is forbidden again along with its items, and 1000 stays allowed.
  EXPECT_EQ(topMarks(), marked(kTopCodes, {"1000"}));
  EXPECT_EQ(marks(item("1006")), marked({"1006_01", "1006_02", "1006_03", "1006_04", "1006_05", "1006_06", "1006_07"}, {}));
  EXPECT_EQ(marks(item("1000")), before1000);

  // Forbidding an item leaves its parent allowed.
  select(QStringLiteral("1000_03"));
  toolbar(QStringLiteral("禁止操作"));
  EXPECT_EQ(topMarks(), marked(kTopCodes, {"1000"}));
  EXPECT_EQ(item("1000_03")->data(0, kPictureRole), kForbidden);
}

TEST_F(PermissionTest, TheSavedListHoldsTheAllowedLoadedRowsInTreeOrder) {
  struct Case {
    const char *name;
    const char *start;
    std::function<void()> act;
    QString expected;
  };
  QStringList allTop;
  for (const QString &c : kTopCodes)
    allTop << c;
  // The saved string is ",code,...," in tree order with only loaded, allowed rows; when nothing is
  // allowed it is just ",".
  const Case cases[] = {
      {"everything expanded, 1000 and 1000_01 allowed", ",",
       [this] {
         expandAll();
         select(QStringLiteral("1000_01"));
         toolbar(QStringLiteral("允许操作"));
       },
       QStringLiteral(",1000,1000_01,")},
      {"nothing allowed", "*",
       [this] {
         expandAll();
         for (const QString &c : kTopCodes) {
           select(c);
           toolbar(QStringLiteral("禁止操作"));
         }
       },
       QStringLiteral(",")},
      // Children of a row never expanded are dropped, even those allowed before.
      {"nothing expanded", "*", [] {}, QLatin1Char(',') + allTop.join(',') + QLatin1Char(',')},
      {"only 1001 expanded", "*", [this] { expand(QStringLiteral("1001")); },
       QStringLiteral(",1000,1001,1001_01,1001_02,1001_03,1002,1003,1004,1005,1006,1007,1008,1009,2000,")},
      // The ordinary default list survives a save after expanding everything.
      {"ordinary list expanded", nullptr, [this] { expandAll(); }, kOrdinaryList},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    setList(QStringLiteral("张三"), c.start ? QString::fromUtf8(c.start) : kOrdinaryList);
    choose(QStringLiteral("张三"));
    c.act();
    folder->prompts.log.clear();
    toolbar(QStringLiteral("保存设置"));
    // Each save first shows a note without an icon about expanding the tree, then the success
    // message with an information icon.
    EXPECT_EQ(folder->prompts.texts(),
              (QStringList{"注：请确保树形框的表项都处在展开的情况下再保存设置！如果没有请展开后再保存设置！",
                           "设置保存成功！"}));
    EXPECT_EQ(folder->prompts.log.value(0).icon, Icon::None);
    EXPECT_EQ(folder->prompts.log.value(1).icon, Icon::Information);
    EXPECT_EQ(saved(), c.expected);
    delete w;
  }
}

TEST_F(PermissionTest, AnsweringNoToTheQuestionSavesNothing) {
  choose(QStringLiteral("张三"));
  folder->prompts.answers = {Answer::No};
  toolbar(QStringLiteral("保存设置"));
  // Answering No to the note stops the save: only the note is logged and the list is unchanged.
  EXPECT_EQ(folder->prompts.log.size(), 1);
  EXPECT_EQ(saved(), kOrdinaryList);
}

TEST_F(PermissionTest, SavingWithNoUserChosenIsRefusedWithoutTheQuestion) {
  ASSERT_NE(open(), nullptr);
  toolbar(QStringLiteral("保存设置"));
  EXPECT_EQ(folder->prompts.texts(), QStringList{"请先选择要设置权限的用户！"});
  EXPECT_EQ(folder->prompts.log.value(0).icon, Icon::Error);
  EXPECT_EQ(saved(), kOrdinaryList);
}

TEST_F(PermissionTest, AFailedOrMissedWriteSaysSo) {
  choose(QStringLiteral("张三"));
  // Each failure below is reported with an error icon, and the stored list stays as it was.
  refuseWrites(QStringLiteral("用户管理"));
  toolbar(QStringLiteral("保存设置"));
  EXPECT_EQ(folder->prompts.lastText(), QStringLiteral("设置保存失败！"));
  EXPECT_EQ(folder->prompts.log.back().icon, Icon::Error);
  EXPECT_EQ(saved(), kOrdinaryList);

  // Moved into the super administrator's group after he was chosen: no list is set for that group.
  ASSERT_TRUE(db->exec(QStringLiteral("DROP TRIGGER \"refuse_UPDATE\"")));
  ASSERT_TRUE(db->exec(QStringLiteral("UPDATE \"用户管理\" SET \"用户组\" = '超级管理员' WHERE \"用户名\" = '张三'")));
  folder->prompts.log.clear();
  toolbar(QStringLiteral("保存设置"));
  EXPECT_EQ(folder->prompts.lastText(), QStringLiteral("设置保存失败！"));
  EXPECT_EQ(saved(), kOrdinaryList);

  // The chosen user was deleted meanwhile: no row changes, and that is no success.
  ASSERT_TRUE(db->exec(QStringLiteral("DROP TRIGGER \"refuse_DELETE\"")));
  ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM \"用户管理\" WHERE \"用户名\" = '张三'")));
  folder->prompts.log.clear();
  toolbar(QStringLiteral("保存设置"));
  EXPECT_EQ(folder->prompts.lastText(), QStringLiteral("设置保存失败！"));
}

TEST_F(PermissionTest, ReExpandingReadsTheChosenListAgainAndASaveDoesNotRefreshIt) {
  setList(QStringLiteral("张三"), QStringLiteral(",1000,1000_01,1001,"));
  choose(QStringLiteral("张三"));
  expand(QStringLiteral("1000"));
  select(QStringLiteral("1000_02"));
  toolbar(QStringLiteral("允许操作"));
  select(QStringLiteral("1000_01"));
  toolbar(QStringLiteral("禁止操作"));
  // Closed and opened again: the children's marks come from the list, the row keeps its own.
  tree->collapseItem(item("1000"));
  expand(QStringLiteral("1000"));
  // After reopening, 1000_01 is allowed again and 1000_02 is not, as in the list read at choose,
  // undoing both edits made since.
  EXPECT_EQ(marks(item("1000")),
            marked({"1000_01", "1000_02", "1000_03", "1000_04", "1000_05", "1000_06", "1000_07"}, {"1000_01"}));

  // Save with 1001 forbidden, then open 1001: its items are still marked by the list read
  // when the user was chosen.
  select(QStringLiteral("1001"));
  toolbar(QStringLiteral("禁止操作"));
  select(QStringLiteral("1002"));
  toolbar(QStringLiteral("允许操作"));
  toolbar(QStringLiteral("保存设置"));
  ASSERT_EQ(saved(), QStringLiteral(",1000,1000_01,1002,"));
  // Changed in storage after the save; the window must ignore it, and also the saved list, when it
  // opens 1001.
  setList(QStringLiteral("张三"), QStringLiteral(",1001_02,"));
  expand(QStringLiteral("1001"));
  EXPECT_EQ(marks(item("1001")), marked({"1001_01", "1001_02", "1001_03"}, {}));
}

TEST_F(PermissionTest, ExpandAllLoadsTheWholeTreeAndEndsOnARowThatIsItsOwnParent) {
  setList(QStringLiteral("张三"), QStringLiteral("*"));
  choose(QStringLiteral("张三"));
  expandAll();
  // Rows whose parent exists or which hang from "0" are the rows a full expansion can reach.
  auto rows = db->scalar(QStringLiteral("SELECT count(*) FROM \"菜单表\" WHERE \"上级编号\" IN "
                                        "(SELECT \"编号\" FROM \"菜单表\") OR \"上级编号\" = '0'"));
  ASSERT_TRUE(rows);
  QStringList loaded = marks();
  // After expandAll no placeholder is left, and exactly those rows are loaded.
  EXPECT_FALSE(loaded.contains(QStringLiteral("?")));
  EXPECT_EQ(loaded.size(), rows->toInt());
  delete w;

  // A row "0" under "0" appears below itself at every level: the walk still ends, bounded by
  // the largest id.
  ASSERT_TRUE(db->exec(QStringLiteral("INSERT INTO \"菜单表\" (\"编号\", \"菜单名\", \"上级编号\", \"图标\", "
                                      "\"调用DLL\", \"菜单类别\", \"个性列宽\") VALUES ('0', '循环', '0', 0, '', '', '')")));
  auto largest = db->scalar(QStringLiteral("SELECT max(\"id\") FROM \"菜单表\""));
  choose(QStringLiteral("张三"));
  expandAll();
  const int items = marks().size();
  EXPECT_GT(items, rows->toInt());
  // The self-parented row repeats, so more items load, but the count must stay under 30 times
  // (largest id + 1).
  EXPECT_LT(items, 30 * (largest->toInt() + 1));
}

TEST_F(PermissionTest, TheTreeAndTheSaveBelongToTheListsCurrentRowHoweverItBecameCurrent) {
  addUser(QStringLiteral("李四"), QStringLiteral("普通用户"), QStringLiteral("pw"), QStringLiteral(",1000,"));
  addUser(QStringLiteral("王五"), QStringLiteral("普通用户"), QStringLiteral("pw"), QStringLiteral(",1001,"));
  struct Case {
    const char *name;
    std::function<void()> reach; // makes 李四 current, starting from another user
  };
  // Clicks the centre of the given column's cell in the named user's row.
  const auto clickCell = [this](const QString &name, int column) {
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      if (list->topLevelItem(i)->text(1) == name)
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->indexFromItem(list->topLevelItem(i), column)).center());
  };
  const Case cases[] = {
      {"arrow down from 张三", [&] { clickCell("张三", 1); QTest::keyClick(list, Qt::Key_Down); }},
      {"arrow up from 王五", [&] { clickCell("王五", 1); QTest::keyClick(list, Qt::Key_Up); }},
      {"typed from 张三", [&] { clickCell("张三", 1); tc::test::keys(list, QStringLiteral("李")); }},
      // The focus on the 编号 column: typing still looks at the names.
      {"typed from 王五's number", [&] { clickCell("王五", 0); tc::test::keys(list, QStringLiteral("李")); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Reset in each case because the previous case saved ",1000,2000," for 李四.
    setList(QStringLiteral("李四"), QStringLiteral(",1000,"));
    ASSERT_NE(open(), nullptr);
    c.reach();
    ASSERT_EQ(chosenUser(list).name, QStringLiteral("李四"));
    EXPECT_EQ(topMarks(), marked(kTopCodes, {"1000"}));
    select(QStringLiteral("2000"));
    toolbar(QStringLiteral("允许操作"));
    folder->prompts.log.clear();
    toolbar(QStringLiteral("保存设置"));
    EXPECT_EQ(folder->prompts.lastText(), QStringLiteral("设置保存成功！"));
    // The save goes to 李四 alone: 2000 is added to his list, and the other two users' lists are
    // unchanged.
    EXPECT_EQ(userField(QStringLiteral("李四"), QStringLiteral("权限")), QStringLiteral(",1000,2000,"));
    EXPECT_EQ(userField(QStringLiteral("张三"), QStringLiteral("权限")), kOrdinaryList);
    EXPECT_EQ(userField(QStringLiteral("王五"), QStringLiteral("权限")), QStringLiteral(",1001,"));
    delete w;
  }
}

TEST_F(PermissionTest, AUserMovedIntoTheOperatorsGroupAfterBeingChosenIsRefused) {
  addUser(QStringLiteral("管甲"), QStringLiteral("管理员"));
  choose(QStringLiteral("张三"), QStringLiteral("管甲"));
  // Another connection makes him an administrator, whose list an administrator may not set.
  ASSERT_TRUE(folder->open()->exec(
      QStringLiteral("UPDATE \"用户管理\" SET \"用户组\" = '管理员' WHERE \"用户名\" = '张三'")));
  toolbar(QStringLiteral("禁止操作"));
  toolbar(QStringLiteral("保存设置"));
  EXPECT_EQ(folder->prompts.lastText(), QStringLiteral("设置保存失败！"));
  EXPECT_EQ(saved(), kOrdinaryList);
}

TEST_F(PermissionTest, TheUserListShowsEveryNameAndGroupUncutBesideTheTree) {
  const QString longName = QStringLiteral("司琴组长王大明");
  addUser(longName, QStringLiteral("普通用户"));
  ASSERT_NE(open(), nullptr);
  const QFontMetrics metrics(list->font());
  // Both the longest name and the group name fit their columns uncut.
  EXPECT_GT(list->columnWidth(1), metrics.horizontalAdvance(longName));
  EXPECT_GT(list->columnWidth(2), metrics.horizontalAdvance(QStringLiteral("超级管理员")));
  // The columns lie inside the list, and the tree beside it.
  EXPECT_LE(list->header()->sectionViewportPosition(2) + list->columnWidth(2), list->viewport()->width());
  EXPECT_GT(tree->x(), list->geometry().right());
  EXPECT_LE(tree->geometry().right(), w->width());
}

TEST_F(PermissionTest, ARowWithoutACaptionIsShownByWhatItStandsFor) {
  setList(QStringLiteral("张三"), QStringLiteral(",1005,1005_01,"));
  choose(QStringLiteral("张三"));
  expandAll();
  for (QTreeWidgetItemIterator it(tree); *it; ++it)
    EXPECT_FALSE((*it)->text(0).isEmpty()) << codeOf(*it).toStdString();
  // The empty caption of 1005_01 is shown as this name in the tree.
  EXPECT_EQ(item("1005_01")->text(0), QStringLiteral("图书库存管理"));
  // Shown, not stored: the row keeps its empty caption and the save its code.
  toolbar(QStringLiteral("保存设置"));
  EXPECT_EQ(saved(), QStringLiteral(",1005,1005_01,"));
  EXPECT_EQ(db->scalar(QStringLiteral("SELECT \"菜单名\" FROM \"菜单表\" WHERE \"编号\" = '1005_01'"))->toString(),
            QString());
}

TEST_F(PermissionTest, TheWindowFollowsItsSize) {
  ASSERT_NE(open(), nullptr);
  w->resize(700, 500);
  auto *bar = w->findChild<QToolBar *>(QStringLiteral("工具条_导航"));
  // Expected sizes after a 700×500 resize: for example, with a 30-pixel toolbar, the list is 405
  // high, and the tree is as high and fills the width left after the list and 22 pixels.
  EXPECT_EQ(list->height(), 500 - bar->height() - 65);
  EXPECT_EQ(tree->height(), list->height());
  EXPECT_EQ(tree->width(), 700 - list->width() - 22);
}

} // namespace
} // namespace tc::admin::test
