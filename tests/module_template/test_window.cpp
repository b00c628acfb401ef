// The management window: grid, rows addressed by rowid, widths, delete and the search window.
#include "fixture.h"

#include <QHeaderView>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <functional>

using namespace tc;
using namespace tc::test;

namespace {

QList<int> sectionSizes(QTableView *grid) {
  QList<int> out;
  for (int k = 0; k < grid->model()->columnCount(); ++k)
    out << grid->horizontalHeader()->sectionSize(k);
  return out;
}

QString storedWidths(Db &db, const char *key) {
  auto v = db.scalar(QStringLiteral("SELECT \"个性列宽\" FROM \"菜单表\" WHERE \"编号\"=?1"),
                     {QString::fromUtf8(key)});
  return v ? v->toString() : QStringLiteral("<none>");
}

} // namespace

TEST_F(WindowTest, GridShowsTheTableInOrderWithRowidsAndNoPhotoBytes) {
  const qint64 a = addRow("甲");
  const qint64 b = addRow("乙");
  ASSERT_TRUE(db->update(kTable, a, {{"照片", QByteArray("not shown")}}));
  open();
  auto &m = window->model();
  ASSERT_EQ(m.columnCount(), 12); // column 0 and the eleven fields
  EXPECT_EQ(m.header(0), QString());
  EXPECT_EQ(m.header(1), QStringLiteral("编号"));
  EXPECT_EQ(m.header(11), QStringLiteral("照片"));
  ASSERT_EQ(m.recordCount(), 2);
  EXPECT_EQ(m.rowid(0), a);
  EXPECT_EQ(m.rowid(1), b);
  EXPECT_EQ(m.text(0, 0), QString());
  EXPECT_EQ(m.text(0, 2), QStringLiteral("甲"));
  EXPECT_EQ(m.text(0, 11), QString());
  EXPECT_EQ(window->windowTitle(), QStringLiteral("主日学管理"));
  EXPECT_EQ(window->toolbar()->actions().size(), 11);
  EXPECT_EQ(window->currentRow(), -1); // nothing is selected until the user picks a row
}

TEST_F(WindowTest, StoredWidthListsShortLongOrDamagedAreApplied) {
  struct Case {
    const char *stored;
    QList<int> expected; // columns 0 .. 10
  };
  const int d = tmpl::kDefaultColumnWidth;
  const Case cases[] = {
      {"", {10, d, d, d, d, d, d, d, d, d, d, d}},
      {"50,60", {10, 50, 60, d, d, d, d, d, d, d, d, d}},
      {"21,22,23,24,25,26,27,28,29,30,31,32,33", {10, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}},
      {"50,abc,-3,0,1e3,70000, 80 ,,0x10", {10, 50, d, d, d, d, d, 80, d, d, d, d}},
      {"宽,,,", {10, d, d, d, d, d, d, d, d, d, d, d}},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(db->exec(QStringLiteral("UPDATE \"菜单表\" SET \"个性列宽\"=?1 WHERE \"编号\"='1003_01'"),
                         {QString::fromUtf8(c.stored)}));
    open();
    EXPECT_EQ(sectionSizes(window->grid()), c.expected) << c.stored;
  }
}

TEST_F(WindowTest, SavingWidthsWritesTheRowTheyAreReadFrom) {
  // The caption names no row of the menu table: the widths still go to the width key's row.
  module.entry(0, 0, "tester", false, "另一个标题");
  open();
  command(window, "保存设置");
  ASSERT_EQ(folder.prompts.log.size(), 1);
  EXPECT_EQ(folder.prompts.log[0].icon, Icon::Warning);
  EXPECT_EQ(folder.prompts.lastText(), QStringLiteral("新列宽和系统默认的相同，无需再设置！"));
  EXPECT_EQ(storedWidths(*db, "1003_01"), QString());

  window->grid()->horizontalHeader()->resizeSection(2, 150);
  command(window, "保存设置");
  EXPECT_EQ(folder.prompts.log.back().icon, Icon::Information);
  EXPECT_EQ(folder.prompts.lastText(), QStringLiteral("保存设置成功！下次登陆生效！"));
  EXPECT_EQ(storedWidths(*db, "1003_01"), QStringLiteral("100,150,100,100,100,100,100,100,100,100,100"));

  // The next load shows them; 恢复显示 drops widths dragged since.
  window->grid()->horizontalHeader()->resizeSection(3, 170);
  command(window, "恢复显示");
  EXPECT_EQ(window->grid()->horizontalHeader()->sectionSize(2), 150);
  EXPECT_EQ(window->grid()->horizontalHeader()->sectionSize(3), 100);
}

namespace {

// Drags the right edge of a column's header section by dx pixels with the mouse.
void dragSectionEdge(QTableView *grid, int column, int dx) {
  QHeaderView *h = grid->horizontalHeader();
  QWidget *vp = h->viewport();
  const int edge = h->sectionViewportPosition(column) + h->sectionSize(column) - 1;
  const QPoint from(edge, h->height() / 2);
  QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseMove(vp, from + QPoint(dx / 2, 0));
  QTest::mouseMove(vp, from + QPoint(dx, 0));
  QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, from + QPoint(dx, 0));
}

} // namespace

TEST_F(WindowTest, WidthsThatAFitOrADragMakesComeBackAfterSaving) {
  // A long remark-like name makes the fit's need pass the largest width a list may store.
  addRow(QString(1500, QChar(0x5F20)));
  addRow(QStringLiteral("李"));
  const struct {
    const char *what;
    std::function<void(QTableView *)> change;
  } cases[] = {
      {"fit with a very long text", [this](QTableView *) { command(window, "缩放显示"); }},
      {"drag narrower than anything", [](QTableView *g) { dragSectionEdge(g, 3, -400); }},
      {"drag wider than anything", [](QTableView *g) { dragSectionEdge(g, 4, 9000); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(db->exec(QStringLiteral("UPDATE \"菜单表\" SET \"个性列宽\"='' WHERE \"编号\"='1003_01'")));
    open();
    c.change(window->grid());
    QList<int> made = sectionSizes(window->grid()).mid(1);
    ASSERT_NE(made, QList<int>(made.size(), tmpl::kDefaultColumnWidth)) << "the change happened";
    for (int w : made) {
      EXPECT_GE(w, tmpl::kMinColumnWidth);
      EXPECT_LE(w, tmpl::kMaxColumnWidth);
    }
    folder.prompts.log.clear();
    command(window, "保存设置");
    ASSERT_FALSE(folder.prompts.log.isEmpty());
    EXPECT_EQ(folder.prompts.lastText(), QStringLiteral("保存设置成功！下次登陆生效！"));
    open();
    EXPECT_EQ(sectionSizes(window->grid()).mid(1), made);
  }
}

TEST_F(WindowTest, SavingWidthsThatChangeNoRowReportsFailure) {
  profile.widthKey = QStringLiteral("9999_99");
  open();
  window->grid()->horizontalHeader()->resizeSection(1, 40);
  command(window, "保存设置");
  ASSERT_FALSE(folder.prompts.log.isEmpty());
  EXPECT_EQ(folder.prompts.log.back().icon, Icon::Error);
  EXPECT_EQ(folder.prompts.lastText(), QStringLiteral("保存设置失败！"));
}

TEST_F(WindowTest, FitGivesEmptyColumnTwelveAndLongerTextMoreRoom) {
  addRow("张");
  addRow("张三丰张三丰");
  open();
  command(window, "缩放显示");
  QHeaderView *h = window->grid()->horizontalHeader();
  EXPECT_EQ(h->sectionSize(0), 12);
  const QFontMetrics fm(window->grid()->font());
  // The rule's estimate is the least a fitted column gets (a cut text would take more: see the
  // widths tests).
  EXPECT_GE(h->sectionSize(2), std::max(tmpl::fitWidth(fm, QStringLiteral("张三丰张三丰")),
                                        tmpl::fitWidth(QFontMetrics(h->font()), QStringLiteral("姓名"))));
  EXPECT_GT(h->sectionSize(2), h->sectionSize(3)) << "the longer name gets more room than the sex";
  EXPECT_EQ(tmpl::fitWidth(fm, QString()), 12);
  const int p = fm.horizontalAdvance(QStringLiteral("张"));
  EXPECT_EQ(tmpl::fitWidth(fm, QStringLiteral("张三")), int(p / 2.0 * 0.85) * 4 + 12);
}

TEST_F(WindowTest, WithNothingSelectedModifyAndDeleteWarn) {
  addRow("甲");
  addRow("乙");
  open();
  command(window, "修改");
  command(window, "删除");
  selectRow(window->grid(), 1);
  command(window, "恢复显示"); // a reload leaves nothing selected
  command(window, "删除");
  ASSERT_EQ(folder.prompts.log.size(), 3);
  for (const auto &e : folder.prompts.log) {
    EXPECT_EQ(e.icon, Icon::Warning);
    EXPECT_EQ(e.text, QStringLiteral("请选择要修改的数据！"));
  }
  EXPECT_TRUE(folder.prompts.dialogs.isEmpty());
  EXPECT_EQ(names(), (QStringList{"甲", "乙"}));
}

TEST_F(WindowTest, DeleteAsksAndTakesTheSelectedRecordEvenAfterAnOutsideChange) {
  const qint64 a = addRow("甲");
  addRow("乙");
  addRow("丙");
  open();
  selectRow(window->grid(), 2); // 丙
  folder.prompts.answers = {Answer::No};
  command(window, "删除");
  EXPECT_EQ(folder.prompts.log.back().title, QStringLiteral("删除提示"));
  EXPECT_EQ(folder.prompts.log.back().text, QStringLiteral("你确定要删除这条记录吗？"));
  EXPECT_EQ(names(), (QStringList{"甲", "乙", "丙"}));

  ASSERT_TRUE(db->remove(kTable, a)); // the grid is now stale: 丙 is the table's second record
  folder.prompts.answers = {Answer::Yes};
  command(window, "删除");
  EXPECT_EQ(folder.prompts.lastText(), QStringLiteral("删除成功！"));
  EXPECT_EQ(names(), (QStringList{"乙"}));
  EXPECT_EQ(gridNames(window->model()), (QStringList{"乙"}));
}

TEST_F(WindowTest, DeletingARecordAlreadyGoneSaysSo) {
  const qint64 a = addRow("甲");
  addRow("乙");
  open();
  selectRow(window->grid(), 0);
  ASSERT_TRUE(db->remove(kTable, a));
  folder.prompts.answers = {Answer::Yes};
  command(window, "删除");
  EXPECT_EQ(folder.prompts.log.back().icon, Icon::Error);
  EXPECT_TRUE(folder.prompts.lastText().startsWith(QStringLiteral("删除失败！")));
  EXPECT_EQ(names(), (QStringList{"乙"}));
}

TEST_F(WindowTest, ModifyAfterAnOutsideChangeHitsTheRightRecord) {
  const qint64 a = addRow("甲");
  addRow("乙");
  addRow("丙");
  open();
  selectRow(window->grid(), 1); // 乙
  ASSERT_TRUE(db->remove(kTable, a));
  QString shown;
  folder.prompts.onDialog = [&](QDialog *d) {
    shown = d->findChild<QLineEdit *>("编辑框_姓名")->text();
    type(d, "编辑框_姓名", "乙改");
    click(d, "超级按钮1");
  };
  command(window, "修改");
  EXPECT_EQ(shown, QStringLiteral("乙"));
  EXPECT_EQ(folder.prompts.lastText(), QStringLiteral("修改数据成功！"));
  EXPECT_EQ(names(), (QStringList{"乙改", "丙"}));
  EXPECT_EQ(gridNames(window->model()), (QStringList{"乙改", "丙"}));
}

TEST_F(WindowTest, ModifyOfARecordDeletedMeanwhileFailsWithoutWriting) {
  addRow("甲");
  const qint64 b = addRow("乙");
  open();
  selectRow(window->grid(), 1);
  TC_EXPECT_DIALOG(folder.prompts, [&](QDialog *d) {
    ASSERT_TRUE(db->remove(kTable, b)); // gone while the dialog is open
    type(d, "编辑框_姓名", "乙改");
    click(d, "超级按钮1");
  });
  command(window, "修改");
  ASSERT_FALSE(folder.prompts.log.isEmpty()) << "the save said nothing";
  EXPECT_EQ(folder.prompts.log.back().icon, Icon::Error);
  EXPECT_TRUE(folder.prompts.lastText().startsWith(QStringLiteral("修改数据失败！")));
  EXPECT_EQ(names(), (QStringList{"甲"}));

  // Opening the dialog for a record that is gone says so and opens nothing.
  folder.prompts.dialogs.clear();
  selectRow(window->grid(), 1);
  command(window, "修改");
  EXPECT_TRUE(folder.prompts.dialogs.isEmpty());
  EXPECT_TRUE(folder.prompts.lastText().startsWith(QStringLiteral("读取数据失败！")));
}

TEST_F(WindowTest, ExitFromToolbarAndMenuClosesTheWindow) {
  open();
  command(window, "退出");
  EXPECT_FALSE(window->isVisible());
  open();
  QAction *exit = window->popupMenu()->findChild<QAction *>("退出");
  ASSERT_NE(exit, nullptr);
  exit->trigger();
  EXPECT_FALSE(window->isVisible());
}

// ---- search window ----------------------------------------------------------------------------

class SearchTest : public WindowTest {
protected:
  void search(const std::function<void(tmpl::SearchWindow *)> &script) {
    TC_EXPECT_DIALOG(folder.prompts, [&](QDialog *d) {
      auto *s = qobject_cast<tmpl::SearchWindow *>(d);
      ASSERT_NE(s, nullptr);
      script(s);
    });
    command(window, "查找");
    EXPECT_EQ(folder.prompts.dialogs, QStringList{QStringLiteral("search_window")});
  }
};

TEST_F(SearchTest, TypedWildcardsAreLiteralAndEveryKeystrokeSearches) {
  addRow("100%");
  addRow("1000");
  addRow("a_b", "女");
  addRow("axb");
  addRow("a\\b");
  ASSERT_TRUE(db->insert(kTable, {{"性别", "男"}}).has_value()); // null fields
  open();
  struct Step {
    const char *input;
    const char *typed;
    QStringList expected;
  };
  const Step steps[] = {
      {"编辑框_姓名", "%", {"100%"}},
      {"编辑框_姓名", "0%", {"100%"}},
      {"编辑框_姓名", "_", {"a_b"}},
      {"编辑框_姓名", "\\", {"a\\b"}},
      {"编辑框_姓名", "zzz", {}},
      {"编辑框_姓名", "a", {"a_b", "axb", "a\\b"}},
      // An empty criterion puts no condition on its field: the record of null fields is back.
      {"编辑框_姓名", "", {"100%", "1000", "a_b", "axb", "a\\b", ""}},
      {"组合框_性别", "女", {"a_b"}},
  };
  search([&](tmpl::SearchWindow *s) {
    EXPECT_EQ(s->windowTitle(), QStringLiteral("主日学人员信息查找"));
    EXPECT_EQ(s->model().recordCount(), 6); // the whole table at first
    for (const Step &st : steps) {
      type(s, QString::fromUtf8(st.input), QString::fromUtf8(st.typed));
      EXPECT_EQ(gridNames(s->model()), st.expected) << st.input << " " << st.typed;
    }
    // Choosing an item of a drop-down searches too.
    auto *sex = s->findChild<QComboBox *>("组合框_性别");
    const int male = sex->findText("男");
    ASSERT_GE(male, 0);
    sex->setCurrentIndex(male);
    EXPECT_EQ(gridNames(s->model()), (QStringList{"100%", "1000", "axb", "a\\b", ""}));
  });
  EXPECT_EQ(window->model().recordCount(), 6); // the main grid is untouched
}

TEST(SearchPattern, EscapesOnlyTheWildcardsAndTheEscape) {
  EXPECT_EQ(tmpl::SearchWindow::likePattern(""), QStringLiteral("%%"));
  EXPECT_EQ(tmpl::SearchWindow::likePattern("a%b_c\\d"), QStringLiteral("%a\\%b\\_c\\\\d%"));
  EXPECT_EQ(tmpl::SearchWindow::likePattern("张'三"), QStringLiteral("%张'三%"));
}

TEST_F(SearchTest, AFailingQueryShowsTheModulesMessageAndKeepsTheRows) {
  addRow("甲");
  addRow("乙");
  profile.searchFailedMessage = QStringLiteral("查找失败！");
  open();
  search([&](tmpl::SearchWindow *s) {
    type(s, "编辑框_姓名", "甲");
    ASSERT_EQ(gridNames(s->model()), QStringList{"甲"});
    ASSERT_TRUE(db->exec(QStringLiteral("ALTER TABLE \"小组管理_主日学管理\" RENAME TO \"别处\"")));
    type(s, "编辑框_姓名", "乙");
    EXPECT_EQ(folder.prompts.lastText(), QStringLiteral("查找失败！"));
    EXPECT_EQ(gridNames(s->model()), QStringList{"甲"});
  });
}

// The search runs on the window's own thread: a keystroke returns before its result is in the
// grid, a later keystroke's result is the one shown whatever order the work ends in, and a
// window closed while its query runs goes away cleanly.
TEST_F(SearchTest, AKeystrokeReturnsAtOnceAndOnlyTheNewestResultIsShown) {
  {
    Transaction tx(*db);
    for (int i = 0; i < 3000; ++i)
      addRow(QStringLiteral("甲%1").arg(i));
    ASSERT_TRUE(tx.commit());
  }
  addRow("乙");
  open();
  search([&](tmpl::SearchWindow *s) {
    QAbstractItemModel *shown = s->grid()->model(); // the grid's view, never waited for
    ASSERT_EQ(shown->rowCount(), 3001);
    type(s, "编辑框_姓名", "甲");
    type(s, "编辑框_姓名", "乙");
    EXPECT_EQ(shown->rowCount(), 3001) << "the keystroke waited for its query";
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown->rowCount() == 1; }, 20000)) << shown->rowCount() << " rows";
    // Events of the overtaken query change nothing afterwards.
    QCoreApplication::processEvents();
    EXPECT_EQ(gridNames(s->model()), QStringList{"乙"});
    // An older answer that has already arrived when the next keystroke comes is passed over too.
    type(s, "编辑框_姓名", "");
    QThread::msleep(300); // that query ends meanwhile; its answer waits for the window's thread
    type(s, "编辑框_姓名", "甲");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown->rowCount() == 3000; }, 20000)) << shown->rowCount() << " rows";
    QCoreApplication::processEvents();
    EXPECT_EQ(shown->rowCount(), 3000);
    type(s, "编辑框_姓名", "乙");
    EXPECT_EQ(s->model().recordCount(), 1); // model() waits for the newest criteria
  });
}

TEST_F(SearchTest, AWindowClosedWhileItsQueryRunsGoesAwayCleanly) {
  {
    Transaction tx(*db);
    for (int i = 0; i < 3000; ++i)
      ASSERT_TRUE(db->insert(kTable, {{"姓名", QStringLiteral("甲%1").arg(i)}}).has_value());
    ASSERT_TRUE(tx.commit());
  }
  open();
  QPointer<tmpl::SearchWindow> closed;
  search([&](tmpl::SearchWindow *s) {
    closed = s;
    type(s, "编辑框_姓名", "甲1"); // the window closes at once, its query still running
  });
  EXPECT_TRUE(closed.isNull());
  QCoreApplication::processEvents(); // the answer of the deleted window's query finds no one
  EXPECT_EQ(window->model().recordCount(), 3000);
}

TEST_F(WindowTest, GridModelKeepsQueryTextsAndMatchesColumnsByName) {
  const qint64 a = addRow("甲");
  ASSERT_TRUE(db->update(kTable, a, {{"照片", QByteArray("\x00\x01photo", 7)}, {"年龄", QVariant()}}));
  tmpl::GridModel m;
  // Every field, the photo included: bytes and NULL show nothing, numbers as decimal text.
  ASSERT_TRUE(m.loadQuery(*db, "SELECT rowid AS rowid, *, 2.5 AS \"小数\" FROM \"小组管理_主日学管理\""));
  ASSERT_EQ(m.recordCount(), 1);
  EXPECT_EQ(m.rowid(0), a);
  EXPECT_EQ(m.text(0, 1), QString::number(a));
  EXPECT_EQ(m.text(0, 2), QStringLiteral("甲"));
  EXPECT_EQ(m.text(0, 4), QString());  // 年龄 NULL
  EXPECT_EQ(m.text(0, 11), QString()); // 照片
  EXPECT_EQ(m.text(0, 12), QStringLiteral("2.5"));
  // A query giving its fields in another order fills the same header; a failing one changes nothing.
  m.setColumns({"姓名", "性别", "无此列"});
  ASSERT_TRUE(m.loadQueryByName(*db, "SELECT \"性别\", \"姓名\", rowid AS rowid FROM \"小组管理_主日学管理\""));
  EXPECT_EQ(m.text(0, 1), QStringLiteral("甲"));
  EXPECT_EQ(m.text(0, 2), QStringLiteral("男"));
  EXPECT_EQ(m.text(0, 3), QString());
  EXPECT_EQ(m.rowid(0), a);
  QString error;
  EXPECT_FALSE(m.loadQueryByName(*db, "SELECT * FROM \"没有这张表\"", {}, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(m.recordCount(), 1);
}
