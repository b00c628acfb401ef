/*
 * Tests the permission filter that turns a user's code list into toolbar buttons and roll-up
 * items. It runs first on a hand-made menu table, then through the signed-in window with the
 * delivered table. parsePermissions splits the list into toolbar codes and entries, and
 * toolbarRows and rollupRows pick matching rows from the table. Rows come in list order, or in
 * code order compared as text when the list is *.
 */
#include "host_fixture.h"
#include "menus.h"
#include "rollupmenu.h"

#include <QToolBar>

namespace tc::host::test {
namespace {

// A small menu table, deliberately not in code order, with an empty-caption child, a row whose
// 菜单类别 is not "工具条" and a duplicate caption.
QList<MenuRow> menuTable() {
  // Only code, caption, parent and kind vary between rows; the fourth field is always 1 and the
  // fifth empty.
  auto row = [](const char *code, const char *caption, const char *parent, const char *kind) {
    return MenuRow{QString::fromUtf8(code), QString::fromUtf8(caption), QString::fromUtf8(parent),
                   1, QString(), QString::fromUtf8(kind)};
  };
  return {
      row("1001", "圣工管理", "0", "工具条"),
      row("1001_01", "主日圣工管理", "1001", "卷帘菜单"),
      row("1001_02", "丧事圣工管理", "1001", "卷帘菜单"),
      row("1000", "人员管理", "0", "工具条"),
      row("1000_01", "信徒人员管理", "1000", "卷帘菜单"),
      row("1000_02", "", "1000", "卷帘菜单"),
      row("1000_03", "诗班人员管理", "1000", "卷帘菜单"),
      row("1000_04", "乐队人员管理", "1000", "卷帘菜单"),
      row("2000", "退出系统", "0", "工具条"),
      row("3000", "旧菜单", "0", "其它"),
      row("3000_01", "旧项目", "3000", "卷帘菜单"),
      row("1002", "人员管理", "0", "工具条"), // same caption as 1000: the first row decides
      row("1002_01", "事工安排", "1002", "卷帘菜单"),
  };
}

QStringList captions(const QList<MenuRow> &rows) {
  QStringList out;
  for (const MenuRow &r : rows)
    out << r.caption;
  return out;
}

// rollup pairs a toolbar caption with the roll-up captions expected under it. A caption that no
// button carries is expected to give none.
struct PermissionCase {
  const char *name;
  QString list;
  QStringList toolbar;
  // roll-up items per toolbar caption
  QList<QPair<QString, QStringList>> rollup;
};

// Rules shown by the cases. The list must begin and end with a comma, or nothing is allowed. A
// child shows only when its parent's code is listed too, and a child listed under another parent
// adds nothing. Unknown codes and empty pieces are ignored. A row of another kind than 工具条 appears
// when listed by code but not under *.
TEST(PermissionFilter, TableOfLists) {
  const auto S = [](const char *s) { return QString::fromUtf8(s); };
  const QList<PermissionCase> cases = {
      {"everything", S("*"),
       {S("人员管理"), S("圣工管理"), S("人员管理"), S("退出系统")},
       {{S("人员管理"), {S("信徒人员管理"), S("诗班人员管理"), S("乐队人员管理")}},
        {S("圣工管理"), {S("主日圣工管理"), S("丧事圣工管理")}},
        {S("退出系统"), {}},
        {S("不存在"), {}}}},
      {"overview example", S(",1000,1000_01,1000_03,1001,1001_02,"),
       {S("人员管理"), S("圣工管理")},
       {{S("人员管理"), {S("信徒人员管理"), S("诗班人员管理")}},
        {S("圣工管理"), {S("丧事圣工管理")}}}},
      {"list order wins", S(",1001,1000,1000_03,1000_01,"),
       {S("圣工管理"), S("人员管理")},
       {{S("人员管理"), {S("诗班人员管理"), S("信徒人员管理")}}}},
      {"nothing allowed", S(","), {}, {{S("人员管理"), {}}, {S("圣工管理"), {}}}},
      {"empty list", S(""), {}, {{S("人员管理"), {}}}},
      {"no framing commas", S("1000"), {}, {{S("人员管理"), {}}}},
      {"child without its parent", S(",1000_01,1001,1001_01,"),
       {S("圣工管理")},
       {{S("人员管理"), {}}, {S("圣工管理"), {S("主日圣工管理")}}}},
      {"parent without children", S(",1000,"), {S("人员管理")}, {{S("人员管理"), {}}}},
      {"empty caption skipped", S(",1000,1000_02,1000_04,"),
       {S("人员管理")},
       {{S("人员管理"), {S("乐队人员管理")}}}},
      {"code of another entry", S(",1000,1001_01,"),
       {S("人员管理")},
       {{S("人员管理"), {}}, {S("圣工管理"), {}}}},
      {"unknown code gives no button", S(",9999,1000,"), {S("人员管理")}, {}},
      {"listed row of another kind", S(",3000,3000_01,"),
       {S("旧菜单")},
       {{S("旧菜单"), {S("旧项目")}}}},
      {"empty pieces", S(",,1000,,1000_01,,"),
       {S("人员管理")},
       {{S("人员管理"), {S("信徒人员管理")}}}},
  };
  // One table serves every case. rollupRows takes a caption, not a code, so for 人员管理 the row 1000
  // decides and 1002's child never appears.
  const QList<MenuRow> table = menuTable();
  for (const PermissionCase &c : cases) {
    SCOPED_TRACE(c.name);
    const Permissions p = parsePermissions(c.list);
    EXPECT_EQ(captions(toolbarRows(table, p)), c.toolbar);
    for (const auto &[caption, items] : c.rollup) {
      SCOPED_TRACE(caption.toStdString());
      EXPECT_EQ(captions(rollupRows(table, p, caption)), items);
    }
  }
}

// Codes compare as text, not as numbers: 1009 < 1010 < 2000 < 999, so 999 comes last.
TEST(PermissionFilter, EverythingSortsToolbarByCodeAsText) {
  QList<MenuRow> table = {
      {"2000", "退出系统", "0", 1, {}, "工具条"},
      {"1010", "十", "0", 1, {}, "工具条"},
      {"1009", "九", "0", 1, {}, "工具条"},
      {"999", "旧", "0", 1, {}, "工具条"},
  };
  EXPECT_EQ(captions(toolbarRows(table, parsePermissions("*"))),
            (QStringList{"九", "十", "退出系统", "旧"}));
}

// Top-level codes go to toolbarCodes and child codes to entries, each in list order. A lone * sets
// all instead.
TEST(PermissionFilter, ParsesEntriesAndCodes) {
  const Permissions p = parsePermissions(",1000,1000_01,1001,");
  EXPECT_FALSE(p.all);
  EXPECT_EQ(p.toolbarCodes, (QStringList{"1000", "1001"}));
  EXPECT_EQ(p.entries, (QStringList{"1000_01"}));
  EXPECT_TRUE(parsePermissions("*").all);
}

// The same filter on the window, with the delivered menu table.
class HostMenus : public HostTest {};

// All eleven buttons carry a picture. The roll-up already shows the first button's group before
// any click.
TEST_F(HostMenus, SuperAdministratorSeesTheWholeToolbarWithPictures) {
  auto w = signedInWindow();
  const QStringList toolbar = w->toolbarCaptions();
  EXPECT_EQ(toolbar, (QStringList{"人员管理", "圣工管理", "事工安排", "小组管理", "财务管理",
                                  "图书管理", "系统管理", "固定资产", "数据导入", "交流论坛",
                                  "退出系统"}));
  for (QAction *a : w->toolbar()->actions())
    EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
  // The first entry's group is shown at once.
  EXPECT_EQ(w->rollup()->header(), "人员管理");
  EXPECT_EQ(w->rollup()->itemCaptions(),
            (QStringList{"信徒人员管理", "堂委人员管理", "诗班人员管理", "乐队人员管理",
                         "探访人员管理", "证道人员管理", "马大人员管理"}));
  // The book stock row has no caption and never shows.
  w->toolbarClicked(toolbar.indexOf("图书管理"));
  EXPECT_EQ(w->rollup()->header(), "图书管理");
  EXPECT_EQ(w->rollup()->itemCaptions(), (QStringList{"图书借出管理", "图书还入管理"}));
}

TEST_F(HostMenus, ListedUserSeesOnlyHisEntries) {
  // 1000_01 is listed without 1000, so no people group appears; only the finance button and its
  // two listed items remain.
  addUser("张三", "", ",1004,1004_05,1004_01,1000_01,");
  auto w = signedInWindow("张三");
  EXPECT_EQ(w->toolbarCaptions(), QStringList{"财务管理"});
  EXPECT_EQ(w->rollup()->header(), "财务管理");
  EXPECT_EQ(w->rollup()->itemCaptions(), (QStringList{"存款管理", "收入管理"}));
}

// These are the same three malformed lists as in the table test, now stored on the administrator's
// account. With no button there is no first group to show, so the header also stays empty.
TEST_F(HostMenus, MalformedListsGiveAnEmptyToolbar) {
  for (const QString &list : {QString(","), QString(""), QString("1000")}) {
    SCOPED_TRACE(list.toStdString());
    setPermissions(kAdmin, list);
    auto w = signedInWindow();
    EXPECT_TRUE(w->toolbarCaptions().isEmpty());
    EXPECT_EQ(w->rollup()->itemCount(), 0);
    EXPECT_EQ(w->rollup()->header(), "");
  }
}

// A name with no account gets no permissions at all, not a default set.
TEST_F(HostMenus, UnknownUserGetsNothing) {
  auto w = signedInWindow("没有这个人");
  EXPECT_TRUE(w->toolbarCaptions().isEmpty());
}

} // namespace
} // namespace tc::host::test
