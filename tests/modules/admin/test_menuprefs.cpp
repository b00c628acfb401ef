// The menu table editor: the grid of the whole menu table, the edit window with its three
// editable fields and the icon picker, deleting, and who may write.
#include "admin_fixture.h"
#include "menutablewindow.h"

#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QToolBar>

namespace tc::admin::test {
namespace {

using tc::test::command;

// The menu table's name as the fixture's readTable and refuseWrites take it; the SQL strings below
// spell the same name inline.
const QString kTable = QStringLiteral("菜单表");

// open() must run first in every test, because rowOf, selectCode, edit and the checks on the grid
// all use the window and grid it stores.
class MenuTableTest : public AdminTest {
protected:
  // Returns the window so each test can ASSERT_NE it against null before touching the grid, which
  // is looked up by its object name in that window.
  QWidget *open(const QString &user = QStringLiteral("超级管理员")) {
    signedInAs(user, QStringLiteral("个性菜单管理"));
    w = keep(createMenuTableWindow(module));
    grid = w->findChild<QTableWidget *>(QStringLiteral("高级表格1"));
    return w;
  }
  // Matches the code exactly against the text of column 1 and returns the first such row. It skips
  // rows with no item there, and returns -1 when nothing matches, which is how a deleted row is
  // checked for in the grid.
  int rowOf(const QString &code) {
    for (int r = 0; r < grid->rowCount(); ++r)
      if (grid->item(r, 1) && grid->item(r, 1)->text() == code)
        return r;
    return -1;
  }
  // Clicks the centre of the row's caption cell with the mouse, as a user makes a row current. The
  // scroll comes first so that visualItemRect gives a rectangle inside the viewport. A failed
  // ASSERT here only leaves this helper, so the calling test goes on without a selection.
  void selectCode(const QString &code) {
    const int r = rowOf(code);
    ASSERT_GE(r, 0) << code.toStdString();
    grid->scrollToItem(grid->item(r, 2));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(r, 2)).center());
  }
  // Reads the stored row straight from the database, not from the grid. An empty list means no
  // such row or a failed query, and isEmpty() tests for a deleted row. Values follow the grid's
  // column order: 1 code, 2 caption, 4 icon, 7 widths.
  QVariantList row(const QString &code) {
    auto rs = db->query(QStringLiteral("SELECT * FROM \"菜单表\" WHERE \"编号\" = ?1"), {code});
    return rs && !rs->empty() ? rs->rows.front().values : QVariantList{};
  }
  // Counts the rows in storage, so a refused add or delete is checked where it would land.
  int rowCount() { return db->scalar(QStringLiteral("SELECT count(*) FROM \"菜单表\""))->toInt(); }
  // Runs the edit window for the selected row: onEdit drives it while it is open.
  void edit(const std::function<void(QDialog *)> &onEdit) {
    // The hook is called for every dialog the command opens, including a nested picker. Each one's
    // object name is logged in opened, and each is rejected after onEdit, so its modal run ends
    // and command returns.
    folder->prompts.onDialog = [&](QDialog *d) {
      opened << d->objectName();
      if (d->objectName() == QStringLiteral("menu_edit_window"))
        onEdit(d);
      d->reject();
    };
    // onEdit is captured by reference; this is sound only because command runs the whole modal
    // exchange before edit returns.
    command(w, QStringLiteral("修改菜单"));
    // Cleared so that a later dialog is not handed to this lambda after onEdit has gone out of
    // scope.
    folder->prompts.onDialog = nullptr;
  }
  // Null when the dialog has no line edit with that UTF-8 object name.
  static QLineEdit *box(QDialog *d, const char *name) {
    return d->findChild<QLineEdit *>(QString::fromUtf8(name));
  }

  QWidget *w = nullptr;
  QTableWidget *grid = nullptr;
  // Object names of the dialogs edit saw, in the order they opened; tests clear it themselves.
  QStringList opened;
};

TEST_F(MenuTableTest, TheGridShowsTheWholeTableWithItsWidthsAndRowColours) {
  ASSERT_NE(open(), nullptr);
  EXPECT_EQ(w->windowTitle(), QStringLiteral("个性菜单管理"));
  QStringList headers;
  for (int c = 0; c < grid->columnCount(); ++c)
    headers << grid->horizontalHeaderItem(c)->text();
  EXPECT_EQ(headers, (QStringList{"id", "编号", "菜单名", "上级编号", "图标", "调用DLL", "菜单类别", "个性列宽"}));
  // Expected widths in header order, from id (30) to the widths column (360).
  const int widths[] = {30, 60, 110, 60, 40, 160, 60, 360};
  for (int c = 0; c < 8; ++c)
    EXPECT_EQ(grid->columnWidth(c), widths[c]) << c;
  // The grid must hold every stored row in the order readTable gives, equal cell by cell as text.
  auto rs = db->readTable(kTable);
  ASSERT_EQ(grid->rowCount(), int(rs->size()));
  for (int r = 0; r < grid->rowCount(); ++r) {
    for (int c = 0; c < 8; ++c)
      ASSERT_EQ(grid->item(r, c)->text(), rs->text(r, c)) << r << "," << c;
    EXPECT_EQ(grid->item(r, 3)->textAlignment(), int(Qt::AlignCenter));
    // Row stripes, checked on column 0 only: even rows white, odd rows RGB(190,230,230); for
    // example, row 1 is the cyan one.
    EXPECT_EQ(grid->item(r, 0)->background().color(), r % 2 ? QColor(190, 230, 230) : QColor(255, 255, 255));
  }
  QStringList buttons;
  for (QAction *a : w->findChild<QToolBar *>(QStringLiteral("工具条"))->actions())
    buttons << a->text();
  EXPECT_EQ(buttons, (QStringList{"增加菜单", "修改菜单", "删除菜单", "退出"}));
}

// Add is a placeholder both ways: each route shows the same information prompt, and the stored row
// count stays the same.
TEST_F(MenuTableTest, AddingMenusIsNotReadyYetFromTheToolbarAndThePopupMenu) {
  ASSERT_NE(open(), nullptr);
  const int before = rowCount();
  command(w, QStringLiteral("增加菜单"));
  // In the popup the add action's object name is 添加菜单, not the toolbar caption 增加菜单.
  w->findChild<QMenu *>(QStringLiteral("菜单"))->findChild<QAction *>(QStringLiteral("添加菜单"))->trigger();
  EXPECT_EQ(folder->prompts.texts(), (QStringList{"此项功能还在开发中...请等待...", "此项功能还在开发中...请等待..."}));
  EXPECT_EQ(folder->prompts.log.value(0).icon, Icon::Information);
  EXPECT_EQ(rowCount(), before);
}

TEST_F(MenuTableTest, WithNoRowChosenEditAndDeleteAreRefused) {
  ASSERT_NE(open(), nullptr);
  command(w, QStringLiteral("修改菜单"));
  command(w, QStringLiteral("删除菜单"));
  // Both refusals come before any dialog, so the dialogs log stays empty.
  EXPECT_EQ(folder->prompts.texts(), (QStringList{"你还没有选择相应的菜单！", "你还没有选择相应的菜单！"}));
  EXPECT_TRUE(folder->prompts.dialogs.isEmpty());
}

TEST_F(MenuTableTest, TheEditWindowShowsTheRowAndGreysTheWidthsOfRowsWithoutAGrid) {
  // Gives 1000_01 a stored widths value before the window reads the table.
  ASSERT_TRUE(db->exec(QStringLiteral("UPDATE \"菜单表\" SET \"个性列宽\" = '10,20' WHERE \"编号\" = '1000_01'")));
  ASSERT_NE(open(), nullptr);
  // Each code is paired with whether its widths box is expected to be read-only and grey.
  const std::pair<const char *, bool> cases[] = {{"1000", true},    {"1006_02", true}, {"1004_03", true},
                                                 {"1004_04", true}, {"1008_01", true}, {"1000_01", false},
                                                 {"1004_01", false}, {"1005_01", false}};
  for (const auto &[code, grey] : cases) {
    SCOPED_TRACE(code);
    selectCode(QString::fromUtf8(code));
    // Read before the edit window opens; box i must show stored column i+1, since column 0 (id)
    // has no box.
    const QVariantList stored = row(QString::fromUtf8(code));
    bool seen = false;
    edit([&](QDialog *d) {
      seen = true;
      EXPECT_EQ(d->windowTitle(), QStringLiteral("修改菜单"));
      const char *boxes[] = {"编辑框_菜单编号", "编辑框_菜单名称", "编辑框_上级编号", "编辑框_图标索引",
                             "编辑框_调用DLL", "编辑框_菜单类别", "编辑框_个性列宽"};
      for (int i = 0; i < 7; ++i)
        EXPECT_EQ(box(d, boxes[i])->text(), stored.value(i + 1).toString()) << boxes[i];
      for (const char *b : {"编辑框_菜单编号", "编辑框_上级编号", "编辑框_调用DLL", "编辑框_菜单类别"})
        EXPECT_TRUE(box(d, b)->isReadOnly()) << b;
      EXPECT_FALSE(box(d, "编辑框_菜单名称")->isReadOnly());
      EXPECT_FALSE(box(d, "编辑框_图标索引")->isReadOnly());
      EXPECT_EQ(box(d, "编辑框_个性列宽")->isReadOnly(), grey);
      // Grey means a Base colour of exactly RGB(192,192,192); any other colour counts as not grey.
      EXPECT_EQ(box(d, "编辑框_个性列宽")->palette().color(QPalette::Base) == QColor(192, 192, 192), grey);
    });
    EXPECT_TRUE(seen);
  }
}

TEST_F(MenuTableTest, SavingWritesOnlyTheThreeFieldsAndTheGridShowsThemWhileTheWindowIsOpen) {
  ASSERT_NE(open(), nullptr);
  selectCode(QStringLiteral("1000_02"));
  const QVariantList before = row(QStringLiteral("1000_02"));
  const QVariantList neighbour = row(QStringLiteral("1000_03"));
  bool seen = false;
  edit([&](QDialog *d) {
    seen = true;
    // Only caption, icon and widths take typed text.
    type(d, "编辑框_菜单名称", QStringLiteral("堂委会"));
    type(d, "编辑框_图标索引", QStringLiteral("12"));
    type(d, "编辑框_个性列宽", QStringLiteral("80,90,100"));
    // The read-only boxes cannot be typed into; a changed text would still not be written.
    box(d, "编辑框_调用DLL")->setText(QStringLiteral("evil.dll"));
    click(d, "超级按钮1");
    EXPECT_EQ(folder->prompts.texts(), QStringList{"修改成功！"});
    // Checked inside the callback, so the grid must already show the new caption and widths before
    // the edit window closes.
    EXPECT_EQ(grid->item(rowOf("1000_02"), 2)->text(), QStringLiteral("堂委会"));
    EXPECT_EQ(grid->item(rowOf("1000_02"), 7)->text(), QStringLiteral("80,90,100"));
  });
  ASSERT_TRUE(seen);
  // The expected row is the old row with columns 2, 4 and 7 replaced; the icon is compared as the
  // integer 12, not the text "12".
  QVariantList expected = before;
  expected[2] = QStringLiteral("堂委会");
  expected[4] = 12;
  expected[7] = QStringLiteral("80,90,100");
  EXPECT_EQ(row(QStringLiteral("1000_02")), expected);
  // The unchanged neighbour shows that the write reaches only the chosen row.
  EXPECT_EQ(row(QStringLiteral("1000_03")), neighbour);
}

TEST_F(MenuTableTest, AGreyedWidthsBoxIsLeftAsStored) {
  // A full-width comma, which RefusedInputs shows is refused when typed; because 1004_03's box is
  // greyed, the save must still succeed and keep it.
  ASSERT_TRUE(db->exec(QStringLiteral("UPDATE \"菜单表\" SET \"个性列宽\" = '50，60' WHERE \"编号\" = '1004_03'")));
  ASSERT_NE(open(), nullptr);
  selectCode(QStringLiteral("1004_03"));
  edit([&](QDialog *d) {
    type(d, "编辑框_图标索引", QStringLiteral("7"));
    click(d, "超级按钮1");
  });
  EXPECT_EQ(folder->prompts.texts(), QStringList{"修改成功！"});
  EXPECT_EQ(row(QStringLiteral("1004_03")).value(4), 7);
  EXPECT_EQ(row(QStringLiteral("1004_03")).value(7), QStringLiteral("50，60"));
}

TEST_F(MenuTableTest, RefusedInputsLeaveTheRowAsItWas) {
  ASSERT_NE(open(), nullptr);
  struct Case {
    const char *box, *text, *message;
  };
  // The icon range is 0 to 233 inclusive: 234 and -1 are refused, and 233 is accepted at the end
  // of the test.
  const char *icon = "图标索引只能是0到233之间的整数！";
  const char *widths = "个性列宽只能由数字和英文逗号组成！";
  // The cases cover an empty value, letters, out-of-range numbers, a decimal, a leading space, and
  // a number too large for an int for the icon; a full-width comma, a semicolon, a space and
  // full-width digits for the widths; and an empty caption and another row's caption for the name.
  const Case cases[] = {
      {"编辑框_图标索引", "", icon},         {"编辑框_图标索引", "abc", icon},
      {"编辑框_图标索引", "-1", icon},       {"编辑框_图标索引", "234", icon},
      {"编辑框_图标索引", "1.5", icon},      {"编辑框_图标索引", " 5", icon},
      {"编辑框_图标索引", "99999999999", icon},
      {"编辑框_个性列宽", "100，200", widths}, {"编辑框_个性列宽", "100;200", widths},
      {"编辑框_个性列宽", "100, 200", widths}, {"编辑框_个性列宽", "１００", widths},
      {"编辑框_菜单名称", "", "菜单名称不能为空！"},
      {"编辑框_菜单名称", "诗班人员管理", "菜单名称“诗班人员管理”已经存在！"},
  };
  selectCode(QStringLiteral("1000_02"));
  const QVariantList before = row(QStringLiteral("1000_02"));
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.box) + " '" + c.text + "'");
    // Cleared for each case, so texts() holds only that case's one message.
    folder->prompts.log.clear();
    bool seen = false;
    edit([&](QDialog *d) {
      seen = true;
      // The caption is set to a new name first, so only the box under test is bad; the two caption
      // cases then overwrite it.
      type(d, "编辑框_菜单名称", QStringLiteral("新名字"));
      type(d, c.box, QString::fromUtf8(c.text));
      click(d, "超级按钮1");
    });
    EXPECT_TRUE(seen);
    EXPECT_EQ(folder->prompts.texts(), QStringList{QString::fromUtf8(c.message)});
    EXPECT_EQ(folder->prompts.log.value(0).icon, Icon::Error);
    // Every refusal leaves all columns of the stored row as they were.
    EXPECT_EQ(row(QStringLiteral("1000_02")), before);
  }
  // Its own caption again, a widths list of digits and commas, the last picture: all accepted.
  folder->prompts.log.clear();
  // No caption is typed here, so the row's own stored caption is checked against the existing
  // names and must pass.
  edit([&](QDialog *d) {
    type(d, "编辑框_图标索引", QStringLiteral("233"));
    // Empty items between commas are accepted; only the characters allowed are checked.
    type(d, "编辑框_个性列宽", QStringLiteral(",10,,20"));
    click(d, "超级按钮1");
  });
  EXPECT_EQ(folder->prompts.texts(), QStringList{"修改成功！"});
  EXPECT_EQ(row(QStringLiteral("1000_02")).value(4), 233);
}

// 1005_01 is stored with an empty caption, which is refused when typed, yet saving its widths
// succeeds and the caption stays empty.
TEST_F(MenuTableTest, TheBookStockRowKeepsItsEmptyCaptionWhileItsWidthsAreEdited) {
  ASSERT_NE(open(), nullptr);
  selectCode(QStringLiteral("1005_01"));
  ASSERT_EQ(row(QStringLiteral("1005_01")).value(2), QString());
  edit([&](QDialog *d) {
    EXPECT_FALSE(box(d, "编辑框_个性列宽")->isReadOnly());
    type(d, "编辑框_个性列宽", QStringLiteral("60,120,80"));
    click(d, "超级按钮1");
  });
  EXPECT_EQ(folder->prompts.texts(), QStringList{"修改成功！"});
  EXPECT_EQ(row(QStringLiteral("1005_01")).value(7), QStringLiteral("60,120,80"));
  EXPECT_EQ(row(QStringLiteral("1005_01")).value(2), QString());
}

TEST_F(MenuTableTest, OnlyTheUserNamedSuperAdministratorSavesOrDeletes) {
  addUser(QStringLiteral("副超"), QStringLiteral("超级管理员"));
  // 副超 belongs to the super administrator group but is not named 超级管理员, and the third user is the
  // empty name; each of the three gets the same refusals.
  for (const char *user : {"副超", "管甲", ""}) {
    SCOPED_TRACE(user);
    ASSERT_NE(open(QString::fromUtf8(user)), nullptr);
    selectCode(QStringLiteral("1000_02"));
    const QVariantList before = row(QStringLiteral("1000_02"));
    folder->prompts.log.clear();
    opened.clear();
    edit([&](QDialog *d) {
      type(d, "编辑框_菜单名称", QStringLiteral("别名"));
      // The picker opens for him too.
      click(d, "按钮_载入图标修改窗口");
      click(d, "超级按钮1");
    });
    EXPECT_EQ(opened, (QStringList{"menu_edit_window", "icon_picker_window"}));
    command(w, QStringLiteral("删除菜单"));
    const QString refusal = QStringLiteral("当前操作除了“超级管理员”其他用户都无权操作！");
    // One refusal comes from saving in the edit window and one from the delete.
    EXPECT_EQ(folder->prompts.texts(), (QStringList{refusal, refusal}));
    EXPECT_EQ(folder->prompts.log.value(0).icon, Icon::Warning);
    EXPECT_EQ(row(QStringLiteral("1000_02")), before);
    // The window is deleted before the next open() points w and grid at a new one.
    delete w;
  }
}

TEST_F(MenuTableTest, PickingPicture57StoresItAndClosingThePickerKeepsTheBox) {
  ASSERT_NE(open(), nullptr);
  selectCode(QStringLiteral("1000_02"));
  const QString before = row(QStringLiteral("1000_02")).value(4).toString();
  // A queue: each picker the edit window opens takes the next value.
  QList<int> picks; // what the user does in each picker: double-click that picture, or -1 to close it
  int items = 0, pickers = 0;
  QStringList boxAfter;
  folder->prompts.onDialog = [&](QDialog *d) {
    if (d->objectName() == QStringLiteral("icon_picker_window")) {
      ++pickers;
      auto *list = d->findChild<QListWidget *>(QStringLiteral("超级列表框1"));
      items = list->count();
      EXPECT_EQ(list->item(57)->text(), QStringLiteral("57"));
      EXPECT_FALSE(list->item(57)->icon().isNull());
      const int pick = picks.takeFirst();
      if (pick < 0)
        return d->reject();
      // Shown so the list lays its items out and visualItemRect gives real positions.
      d->show(); // as its modal run would
      list->doItemsLayout();
      list->scrollToItem(list->item(pick));
      const QPoint at = list->visualItemRect(list->item(pick)).center();
      // The single press selects the item first; the double-click then has to accept the picker.
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at); // the press before it selects
      QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
      EXPECT_EQ(d->result(), QDialog::Accepted);
      return;
    }
    auto *icon = box(d, "编辑框_图标索引");
    auto pickWith = [&](int pick) {
      picks << pick;
      click(d, "按钮_载入图标修改窗口");
      boxAfter << icon->text();
    };
    // The expected box after each pick, in order: the stored icon, 57, 57 again after a close, the
    // typed 3, and 57. Closing the picker never touches the box.
    pickWith(-1);
    pickWith(57);
    pickWith(-1);
    icon->setText(QStringLiteral("3"));
    pickWith(-1); // keeps the typed 3, not the last pick
    pickWith(57);
    click(d, "超级按钮1");
    d->reject();
  };
  command(w, QStringLiteral("修改菜单"));
  folder->prompts.onDialog = nullptr;
  // Five clicks open five pickers, and the list holds 234 pictures, one for each of the indexes 0
  // through 233.
  EXPECT_EQ(pickers, 5);
  EXPECT_EQ(items, 234);
  EXPECT_EQ(boxAfter, (QStringList{before, "57", "57", "3", "57"}));
  EXPECT_EQ(pickedIcon(), 57);
  EXPECT_EQ(folder->prompts.texts(), QStringList{"修改成功！"});
  EXPECT_EQ(row(QStringLiteral("1000_02")).value(4), 57);
}

TEST_F(MenuTableTest, TheIconPickerHasACaptionAndItsButtonShowsItsDotsWhole) {
  ASSERT_NE(open(), nullptr);
  selectCode(QStringLiteral("1000_02"));
  QString text, pickerTitle;
  int room = -1, needed = 0;
  folder->prompts.onDialog = [&](QDialog *d) {
    if (d->objectName() == QStringLiteral("icon_picker_window")) {
      pickerTitle = d->windowTitle();
      return d->reject();
    }
    d->show(); // styled as its modal run shows it
    auto *pick = d->findChild<QPushButton *>(QStringLiteral("按钮_载入图标修改窗口"));
    ASSERT_NE(pick, nullptr);
    text = pick->text();
    // The room the style leaves for the text inside the button's padding and border.
    QStyleOptionButton option;
    option.initFrom(pick);
    option.text = pick->text();
    // Width the style leaves for the text after padding and border.
    room = pick->style()->subElementRect(QStyle::SE_PushButtonContents, &option, pick).width();
    needed = pick->fontMetrics().horizontalAdvance(pick->text());
    click(d, "按钮_载入图标修改窗口");
    d->reject();
  };
  command(w, QStringLiteral("修改菜单"));
  folder->prompts.onDialog = nullptr;
  EXPECT_EQ(text, QStringLiteral("…"));
  // The text fits without eliding when its advance is no wider than that room.
  EXPECT_GE(room, needed);
  EXPECT_EQ(pickerTitle, QStringLiteral("选择图标"));
}

TEST_F(MenuTableTest, DeletingAsksThenRemovesOnlyThatRowAndItsItemsStay) {
  ASSERT_NE(open(), nullptr);
  const int before = rowCount();
  selectCode(QStringLiteral("1001"));
  // The first question is answered No; with no answer queued, the second one goes ahead.
  folder->prompts.answers = {Answer::No};
  command(w, QStringLiteral("删除菜单"));
  EXPECT_EQ(folder->prompts.texts(), QStringList{"你确定要删除此项菜单吗？删除将不导致不能恢复！"});
  // The question carries no icon.
  EXPECT_EQ(folder->prompts.log.value(0).icon, Icon::None);
  EXPECT_EQ(rowCount(), before);

  folder->prompts.log.clear();
  selectCode(QStringLiteral("1001"));
  w->findChild<QMenu *>(QStringLiteral("菜单"))->findChild<QAction *>(QStringLiteral("删除菜单"))->trigger();
  EXPECT_EQ(folder->prompts.texts(), (QStringList{"你确定要删除此项菜单吗？删除将不导致不能恢复！", "删除菜单成功"}));
  EXPECT_EQ(rowCount(), before - 1);
  EXPECT_TRUE(row(QStringLiteral("1001")).isEmpty());
  // The deleted menu's child row is still stored, so the delete removes only the chosen row.
  EXPECT_FALSE(row(QStringLiteral("1001_01")).isEmpty());
  EXPECT_EQ(grid->rowCount(), before - 1);
  EXPECT_EQ(rowOf(QStringLiteral("1001")), -1);
}

TEST_F(MenuTableTest, ARowGoneOrAFailedWriteIsNoSuccess) {
  ASSERT_NE(open(), nullptr);
  selectCode(QStringLiteral("1000_02"));
  // Installs the refuse_INSERT, refuse_UPDATE and refuse_DELETE triggers that are dropped below,
  // so the save and the delete both fail.
  refuseWrites(kTable);
  const QVariantList before = row(QStringLiteral("1000_02"));
  edit([&](QDialog *d) {
    type(d, "编辑框_菜单名称", QStringLiteral("别名"));
    click(d, "超级按钮1");
  });
  command(w, QStringLiteral("删除菜单"));
  EXPECT_EQ(folder->prompts.texts(), (QStringList{"修改失败！", "你确定要删除此项菜单吗？删除将不导致不能恢复！",
                                                  "删除菜单失败！"}));
  EXPECT_EQ(row(QStringLiteral("1000_02")), before);

  // Removed by someone else while the grid still shows it.
  for (const char *op : {"INSERT", "UPDATE", "DELETE"})
    ASSERT_TRUE(db->exec(QStringLiteral("DROP TRIGGER \"refuse_%1\"").arg(QString::fromLatin1(op))));
  // The row goes from storage directly, while the grid still lists it and it is still selected.
  ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM \"菜单表\" WHERE \"编号\" = '1000_02'")));
  folder->prompts.log.clear();
  command(w, QStringLiteral("删除菜单"));
  // A delete that removes no row is reported as a failure.
  EXPECT_EQ(folder->prompts.lastText(), QStringLiteral("删除菜单失败！"));
}

TEST_F(MenuTableTest, WithoutItsDatabaseTheWindowStaysOpenWithAnEmptyGrid) {
  // Without that file the database connection fails, and the window must still open, show one
  // prompt and stay visible.
  ASSERT_TRUE(QFile::remove(folder->file("data/data.dll")));
  ASSERT_NE(open(), nullptr);
  EXPECT_EQ(folder->prompts.texts(), QStringList{"数据库连接失败！"});
  EXPECT_EQ(grid->rowCount(), 0);
  EXPECT_TRUE(w->isVisible());
}

} // namespace
} // namespace tc::admin::test
