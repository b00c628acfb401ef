// The lending and return libraries, loaded from the program folder and driven through their
// windows; every effect is read back from the database file.
#include "bookdriver.h"
#include "registers.h"

#include "library.h"
#include "managementwindow.h"
#include "module_abi.h"
#include "paths.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScreen>
#include <QToolBar>
#include <QComboBox>
#include <QHeaderView>
#include <QMenu>
#include <sqlcipher/sqlite3.h>
#include <tuple>

using namespace tc;
using namespace tc::test;

namespace {

// Expected whenever a loan asks for more copies than the picked stock row holds: a quantity above
// the stock, zero stock, a typed title with no stock row, and the third save of 2 from 5 copies.
const QString kTooMany = QStringLiteral("借出数量不能大于库存数量！");
// Expected when the returned quantity plus the stock row's 库存数量 would exceed its 数量. For example,
// 10 in stock of 10 owned plus 1 is 11. Also expected when no stock row of the title exists at
// all.
const QString kAboveOwned =
    QStringLiteral("还入数量加库存数量不可能大于库存总数量！请检查输入的还入数量是否正确！");
// Expected when a loan already marked 是否已还 is picked, and when the mark appears between the pick
// and the save.
const QString kAlreadyReturned = QStringLiteral("此书已经归还了！不能重复归还！");

// Each test gets a fresh program folder and its own connection to the database file. Every result
// is read back through that connection rather than through the windows.
class LibraryTest : public ::testing::Test {
protected:
  // folder.open() gives the test's own Db. The windows opened later use their own connections
  // (w->db()).
  void SetUp() override { db = folder.open(); }
  // open() looks windows up by visible title among the top-level widgets, so a window left over
  // from one test would be found by the next one; deleting them here prevents that.
  void TearDown() override { deleteModuleWindows(); }

  // Loads the module's .dll from the program folder, calls its entry export with the user "tester"
  // and the caption, then returns the first visible ManagementWindow titled with that caption. On
  // any failure it records a test failure and returns nullptr, so callers ASSERT_NE on the result.
  tmpl::ManagementWindow *open(const char *file, const QString &caption) {
    QString error;
    // On failure, error holds the loader's text, which the next line prints.
    void *h = loadLibrary(moduleLibraryPath(QString::fromUtf8(file) + ".dll"), &error);
    EXPECT_NE(h, nullptr) << error.toStdString();
    auto entry = h ? reinterpret_cast<tc_entry_fn>(findSymbol(h, exports::entry)) : nullptr;
    EXPECT_NE(entry, nullptr);
    // Without the entry symbol there is nothing to call, so the search below is skipped.
    if (!entry)
      return nullptr;
    // The entry must report success; the window it creates is found afterwards by title, not
    // returned by the call.
    EXPECT_TRUE(entry(0, 0, "tester", false, caption.toUtf8().constData()));
    // Only visible windows count. Cases that open the same module again call deleteModuleWindows()
    // first, so the new window is the one found.
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *m = qobject_cast<tmpl::ManagementWindow *>(w); m && m->isVisible() && m->windowTitle() == caption)
        return m;
    // Reached when the entry succeeded but no matching window is visible.
    ADD_FAILURE() << "no window " << caption.toStdString();
    return nullptr;
  }
  // The lending module, window titled 图书借出管理.
  tmpl::ManagementWindow *lending() { return open("dll_booklend", QStringLiteral("图书借出管理")); }
  // The return module, window titled 图书还入管理.
  tmpl::ManagementWindow *returns() { return open("dll_bookreturn", QStringLiteral("图书还入管理")); }

  // Runs the dialog; the prompts' texts of that run.
  QStringList run(tmpl::ManagementWindow *w, DialogRun &r, const QString &caption = QStringLiteral("增加")) {
    // Clearing first makes the returned list hold only the prompts raised by this one dialog run.
    folder.prompts.log.clear();
    runDialog(folder.prompts, w, caption, r);
    // The texts are in the order shown. Refusals and successes both appear here, one per save
    // click.
    return folder.prompts.texts();
  }
  // Adds one loan: picks stockRow in the stock picker, types the borrower's inputs and saves once.
  QStringList lend(tmpl::ManagementWindow *w, int stockRow, const QString &quantity,
                   const QString &name = QStringLiteral("张三")) {
    // Aggregate order is pickRow, inputs; saves keeps its default of 1.
    DialogRun r{stockRow, loanInputs(quantity, name)};
    return run(w, r);
  }
  // Adds one return: picks loanRow in the loan picker, types the quantity and date and saves once.
  QStringList giveBack(tmpl::ManagementWindow *w, int loanRow, const QString &quantity) {
    DialogRun r{loanRow, returnInputs(quantity)};
    return run(w, r);
  }
  // Writes a loan straight into the table, past the windows. mark "" is an open loan and "√" a
  // returned one. The third argument is the borrower's name, so addLoan(title, n, "√") makes a
  // borrower named "√" with an open loan.
  qint64 addLoan(const QString &title, int quantity, const QString &name = QStringLiteral("张三"),
                 const QString &mark = QString()) {
    auto id = db->insert(kLoans, {{"是否已还", mark},  {"书名", title},    {"作者", "某人"},
                                  {"出版日期", "2008-01-01"}, {"价格", "30"}, {"出版社", "某社"},
                                  {"数量", quantity}, {"入库日期", "2009-11-08"}, {"图书分类", "圣经"},
                                  {"姓名", name},     {"借书日期", "2009-12-01"}, {"联系电话", "1"}});
    // Returns the new row's id, or 0 with a recorded failure when the insert did not succeed.
    EXPECT_TRUE(id.has_value());
    return id.value_or(0);
  }
  // The 是否已还 column of every loan in rowid order; "" for open and "√" for returned.
  QStringList marks() {
    QStringList out;
    auto rs = db->query(QStringLiteral("SELECT \"是否已还\" FROM \"图书借出管理\" ORDER BY rowid"));
    for (size_t i = 0; rs && i < rs->size(); ++i)
      out << rs->text(i, 0);
    return out;
  }
  int count(const QString &table) {
    // The table name goes through Db::quote so names like 图书借出管理 can be used as identifiers.
    auto v = db->scalar(QStringLiteral("SELECT count(*) FROM %1").arg(Db::quote(table)));
    // -1 marks a failed query, so it cannot pass for an empty table.
    return v ? v->toInt() : -1;
  }
  // Every row of the three tables, to show that a refused or failed save changed nothing.
  QString snapshot() {
    // A text dump of every row of the three tables, with each line prefixed by the table and cells
    // joined by "|". Two equal snapshots mean no row was added, removed or changed.
    QString out;
    for (const QString &t : {kStock, kLoans, kReturns}) {
      auto rs = db->readTable(t);
      for (size_t r = 0; rs && r < rs->size(); ++r) {
        out += t + ":";
        for (int c = 0; c < rs->columns.size(); ++c)
          out += rs->text(r, c) + "|";
        out += "\n";
      }
    }
    return out;
  }

  // Holds the recording prompts (log, onDialog) through which every message and modal dialog of
  // the windows passes.
  ProgramFolder folder;
  std::unique_ptr<Db> db;
};

// The same checks run against both modules, each reading the one row already present in its table.
TEST_F(LibraryTest, BothLibrariesShowTheirTableWithDateTextAndTwoDecimalPrices) {
  // One stock row, one loan and one return, so each window's grid has exactly one record.
  setStock(*db, {{"圣经", 10, 10}});
  addLoan("圣经", 1);
  ASSERT_TRUE(db->insert(kReturns, {{"书名", "圣经"}, {"价格", "12.5"}, {"出版日期", "2008-01-01"},
                                    {"入库日期", "2009-11-08"}, {"还书日期", "2009-12-20"}}));
  struct Case {
    const char *file, *number;
    QString caption, table, dateField, searchTitle;
    const char *price;
  } cases[] = {
      {"dll_booklend", "024", "图书借出管理", kLoans, "借书日期", "图书借出信息查找", "30.00"},
      {"dll_bookreturn", "025", "图书还入管理", kReturns, "还书日期", "图书还入信息查找", "12.50"},
  };
  // Each case opens its module, checks the version export, the window's size and toolbar, then the
  // formatting of its single row.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    tmpl::ManagementWindow *w = open(c.file, c.caption);
    ASSERT_NE(w, nullptr);
    // A second load of the already loaded library yields a handle for looking up the version
    // export.
    void *h = loadLibrary(moduleLibraryPath(QString::fromUtf8(c.file) + ".dll"));
    auto version = reinterpret_cast<tc_text_fn>(findSymbol(h, exports::versionInfo));
    ASSERT_NE(version, nullptr);
    // The version text begins with two CRLF-terminated lines: the module number and the module
    // name.
    EXPECT_TRUE(QString::fromUtf8(version()).startsWith(
        QStringLiteral("模块编号：%1\r\n模块名称：%2\r\n").arg(QString::fromUtf8(c.number), c.caption)));
    EXPECT_EQ(w->size(), QSize(800, 600));
    EXPECT_EQ(w->toolbar()->actions().size(), 11);
    // The grid's fields must be the table's columns in table order.
    EXPECT_EQ(w->model().fields(), [&] {
      QStringList f;
      for (const Field &x : db->fields(c.table))
        f << x.name;
      return f;
    }());
    ASSERT_EQ(w->model().recordCount(), 1);
    // The grid's column is the field's index plus one, so column 0 holds no field.
    auto cell = [&](const QString &f) { return w->model().text(0, w->model().fields().indexOf(f) + 1); };
    // Dates are stored as ISO text ("2008-01-01") and shown as Chinese dates with no leading
    // zeros.
    EXPECT_EQ(cell("出版日期"), "2008年1月1日");
    EXPECT_EQ(cell("入库日期"), "2009年11月8日");
    EXPECT_EQ(cell(c.dateField), c.table == kLoans ? "2009年12月1日" : "2009年12月20日");
    // Prices show with two decimals: 30 gives "30.00" and 12.5 gives "12.50".
    EXPECT_EQ(cell("价格"), QString::fromUtf8(c.price));
    // The price column alone has its own (right-aligning) delegate.
    const int priceColumn = w->model().fields().indexOf("价格") + 1;
    EXPECT_NE(w->grid()->itemDelegateForColumn(priceColumn), nullptr);
    // The column right after the price has no delegate of its own.
    EXPECT_EQ(w->grid()->itemDelegateForColumn(priceColumn + 1), nullptr);
  }
}

// A loan is saved only for a whole quantity above zero that fits the picked row's stock. For
// example, stock 3 lending 4 is refused and the stock stays 3, while stock 3 lending 3 leaves 0.
TEST_F(LibraryTest, ALoanIsSavedOnlyWhenItsQuantityIsInStock) {
  struct Case {
    int stock;        // copies in stock; -1 for no stock row of the title
    const char *quantity;
    bool saved;
    QString message;  // the one message of the save
  };
  const QString badQuantity = QStringLiteral("借出数量必须是大于0的整数！");
  const Case cases[] = {
      {3, "3", true, "添加数据成功！"}, {3, "1", true, "添加数据成功！"},
      {3, "4", false, kTooMany},        {0, "1", false, kTooMany},
      {3, "abc", false, badQuantity},   {3, "0", false, badQuantity},
      {3, "-1", false, badQuantity},    {3, "1.5", false, badQuantity},
      {-1, "1", false, kTooMany},
  };
  // One window serves every case; its table and the stock are reset each time.
  tmpl::ManagementWindow *w = lending();
  ASSERT_NE(w, nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("stock ") + std::to_string(c.stock) + " lend " + c.quantity);
    // Emptying the loans makes count(kLoans) reflect this case alone.
    ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM \"图书借出管理\"")));
    // The stock row of 圣经 always exists, with 0 copies for both the 0 and -1 cases; only the -1
    // case types a title that has no row.
    setStock(*db, {{"圣经", 10, std::max(c.stock, 0)}});
    DialogRun r;
    // Picking row 0 copies the 圣经 row into the dialog before the quantity is typed.
    if (c.stock >= 0) {
      r = {0, loanInputs(QString::fromUtf8(c.quantity))};
    } else {
      // A title typed by hand that has no stock row.
      r.inputs = bookInputs("无此书") + loanInputs(QString::fromUtf8(c.quantity));
    }
    // Each save must raise exactly its one message and nothing else.
    EXPECT_EQ(run(w, r), QStringList{c.message});
    EXPECT_EQ(count(kLoans), c.saved ? 1 : 0);
    // q is used only for saved cases, whose quantities are whole numbers; refused texts such as
    // "abc" never reach the subtraction.
    const qint64 q = QString::fromUtf8(c.quantity).toLongLong();
    // For stock 3 lending 1 saved, the expected list is {2}; for any refusal it is the unchanged
    // stock.
    EXPECT_EQ(stockCounts(*db), QList<qint64>{std::max(c.stock, 0) - (c.saved ? q : 0)});
    if (c.saved)
      EXPECT_EQ(w->model().recordCount(), 1); // the grid is refilled after a save
  }
}

// The stock row to take from is the one picked, even when another row has the same title.
TEST_F(LibraryTest, ThePickerCopiesTheBookAndTheLoanTakesFromThePickedRow) {
  // Two stock rows of one title: the loan comes out of the one that was picked.
  setStock(*db, {{"圣经", 10, 5}, {"圣经", 4, 4}, {"诗歌", 2, 2}});
  // Makes the last row (诗歌) differ in price, category and author, so the copied fields show which
  // row was picked.
  ASSERT_TRUE(db->exec(QStringLiteral("UPDATE \"图书库存管理\" SET \"价格\" = 18.5, \"图书分类\" = '诗歌', "
                                      "\"作者\" = '乙' WHERE rowid = (SELECT max(rowid) FROM \"图书库存管理\")")));
  // Stored column widths for the picker's grid. They apply from section 1 on, since section 0
  // reads 10 below.
  ASSERT_TRUE(db->exec(QStringLiteral("UPDATE \"菜单表\" SET \"个性列宽\" = '20,150,60' WHERE \"编号\" = '1005_01'")));
  tmpl::ManagementWindow *w = lending();
  ASSERT_NE(w, nullptr);

  // The first opening: widths of 1005_01, the seven fields copied, the focus on the quantity.
  QList<int> widths[2];
  QString copied[2];
  // The first opening picks row 2 (诗歌) and only reads what was copied; the second picks row 1 (the
  // second 圣经 row) and lends 3.
  for (int i = 0; i < 2; ++i) {
    // This handler serves both the edit dialog and the picker it opens, which is told apart by its
    // object name.
    folder.prompts.onDialog = [&](QDialog *d) {
      if (d->objectName() == "stock_picker") {
        EXPECT_EQ(d->windowTitle(), "图书库存信息");
        auto *grid = d->findChild<QTableView *>("高级表格1");
        // Only the first four sections are recorded: the unlisted section 0 and the three stored
        // widths.
        for (int k = 0; k < 4; ++k)
          widths[i] << grid->horizontalHeader()->sectionSize(k);
        // The search on the publisher's date text narrows and the price stays its own row's.
        auto *m = gridModel(grid);
        ASSERT_EQ(m->recordCount(), 3);
        // Typing "18" leaves only the row priced 18.5, which still shows its own "18.50".
        type(d, "编辑框_价格", "18");
        ASSERT_EQ(m->recordCount(), 1);
        EXPECT_EQ(m->text(0, m->fields().indexOf("价格") + 1), "18.50");
        // Emptying the search input brings all three rows back before the pick.
        type(d, "编辑框_价格", "");
        ASSERT_EQ(m->recordCount(), 3);
        // Row 2 on the first opening and row 1 on the second.
        doubleClickRow(grid, i == 0 ? 2 : 1);
        return;
      }
      // Opens the stock picker, which reenters this handler with the picker dialog.
      click(d, "超级按钮_查找书库信息");
      // After a pick, the focus waits on the quantity, which stays empty.
      EXPECT_EQ(d->focusWidget(), d->findChild<QWidget *>("编辑框_数量"));
      for (const char *f : {"编辑框_编号", "编辑框_书名", "编辑框_作者", "编辑框_出版日期", "编辑框_价格",
                            "编辑框_出版社", "编辑框_入库日期", "编辑框_数量"})
        copied[i] += d->findChild<QLineEdit *>(f)->text() + "|";
      copied[i] += d->findChild<QComboBox *>("组合框_图书分类")->currentText();
      if (i == 1) {
        for (const auto &[name, text] : loanInputs("3"))
          type(d, name, text);
        // Only the second opening saves, taking 3 copies from the picked row.
        click(d, "超级按钮1");
      }
    };
    command(w, "增加");
  }
  folder.prompts.onDialog = nullptr;
  // Section 0 is 10 wide; sections 1 to 3 take the stored "20,150,60".
  EXPECT_EQ(widths[0], (QList<int>{10, 20, 150, 60}));
  // Reopening the picker applies the same widths again.
  EXPECT_EQ(widths[1], widths[0]);
  // The 诗歌 row copied with its own author 乙 and price 18.50, and its dates shown in Chinese.
  EXPECT_EQ(copied[0], "1|诗歌|乙|2008年1月1日|18.50|某社|2009年11月8日||诗歌");
  EXPECT_EQ(copied[1], "1|圣经|某人|2008年1月1日|30.00|某社|2009年11月8日||圣经");
  EXPECT_EQ(folder.prompts.texts(), QStringList{"添加数据成功！"});
  // Only the picked row lost copies (4 - 3 = 1); the first 圣经 row keeps its 5.
  EXPECT_EQ(stockCounts(*db), (QList<qint64>{5, 1, 2}));
  auto loan = db->readTable(kLoans);
  ASSERT_EQ(loan->size(), 1u);
  // The loan stores ISO dates even though the dialog showed Chinese ones, and its mark starts
  // empty.
  EXPECT_EQ(loan->text(0, "出版日期"), "2008-01-01");
  EXPECT_EQ(loan->text(0, "借书日期"), "2009-12-01");
  EXPECT_EQ(loan->text(0, "数量"), "3");
  EXPECT_EQ(loan->text(0, "是否已还"), "");
}

// The dialog stays open after a save, so each further click saves another loan with the same
// inputs.
TEST_F(LibraryTest, TheSaveKeepsTheDialogOpenAndASecondClickLendsAgain) {
  setStock(*db, {{"圣经", 10, 5}});
  tmpl::ManagementWindow *w = lending();
  ASSERT_NE(w, nullptr);
  // Three saves of 2 from 5 copies: 5 to 3, then 3 to 1, then 2 > 1 is refused.
  DialogRun r{0, loanInputs("2"), 3};
  EXPECT_EQ(run(w, r), (QStringList{"添加数据成功！", "添加数据成功！", kTooMany}));
  // Two loans stored and 1 copy left.
  EXPECT_EQ(count(kLoans), 2);
  EXPECT_EQ(stockCounts(*db), QList<qint64>{1});
}

// A return is saved only while the stock plus the returned quantity stays within the copies owned.
// For example, 8 + 2 = 10 of 10 passes, while 9 + 2 = 11 is refused.
TEST_F(LibraryTest, AReturnIsBoundedByTheCopiesOwned) {
  struct Case {
    int owned, stock; // -1: no stock row
    const char *quantity;
    bool saved;
    QString message;
  };
  const Case cases[] = {
      {10, 8, "1", true, "添加数据成功！"},  {10, 8, "2", true, "添加数据成功！"},
      {10, 10, "1", false, kAboveOwned},      {10, 9, "2", false, kAboveOwned},
      {-1, -1, "1", false, kAboveOwned},      {10, 8, "0", false, "还入数量必须是大于0的整数！"},
      {10, 8, "x", false, "还入数量必须是大于0的整数！"},
  };
  tmpl::ManagementWindow *w = returns();
  ASSERT_NE(w, nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.stock) + "/" + std::to_string(c.owned) + " + " + c.quantity);
    ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM \"图书还入管理\"")));
    // With owned < 0 the stock table is emptied, so the typed title has no stock row.
    if (c.owned >= 0)
      setStock(*db, {{"圣经", c.owned, c.stock}});
    else
      setStock(*db, {});
    DialogRun r;
    // The return is typed by hand; no loan is picked.
    r.inputs = handReturnInputs("圣经", QString::fromUtf8(c.quantity));
    EXPECT_EQ(run(w, r), QStringList{c.message});
    EXPECT_EQ(count(kReturns), c.saved ? 1 : 0);
    // With no stock row there is no stock to check.
    if (c.owned >= 0)
      EXPECT_EQ(stockCounts(*db), QList<qint64>{c.stock + (c.saved ? QString::fromUtf8(c.quantity).toInt() : 0)});
  }
}

// Three identical open loans of 2 and a stock of 4 out of 10 owned, so three returns of 2 reach
// 10.
TEST_F(LibraryTest, AReturnMarksThePickedLoanOrTheFirstUnreturnedMatch) {
  setStock(*db, {{"圣经", 10, 4}});
  for (int i = 0; i < 3; ++i)
    addLoan("圣经", 2);
  tmpl::ManagementWindow *w = returns();
  ASSERT_NE(w, nullptr);

  // Picking the second of identical loans marks the second.
  EXPECT_EQ(giveBack(w, 1, "2"), QStringList{"添加数据成功！"});
  EXPECT_EQ(marks(), (QStringList{"", "√", ""}));
  // Typed by hand: the first loan not yet marked, then the next.
  DialogRun byHand;
  byHand.inputs = handReturnInputs("圣经", "2");
  // After the return typed by hand, the stock is 8.
  EXPECT_EQ(run(w, byHand), QStringList{"添加数据成功！"});
  EXPECT_EQ(marks(), (QStringList{"√", "√", ""}));
  // After the second return typed by hand, the stock is 10, the copies owned.
  EXPECT_EQ(run(w, byHand), QStringList{"添加数据成功！"});
  EXPECT_EQ(marks(), (QStringList{"√", "√", "√"}));
  // No unreturned match left: the return is saved, no mark changes.
  ASSERT_TRUE(db->exec(QStringLiteral("UPDATE \"图书库存管理\" SET \"库存数量\" = 4")));
  EXPECT_EQ(run(w, byHand), QStringList{"添加数据成功！"});
  EXPECT_EQ(marks(), (QStringList{"√", "√", "√"}));
  // Four returns saved, although the last one marked no loan.
  EXPECT_EQ(count(kReturns), 4);
  EXPECT_EQ(stockCounts(*db), QList<qint64>{6});
}

// Of two loans, one is open (its borrower is named "√") and one is marked returned; the picker
// lists both.
TEST_F(LibraryTest, AReturnedLoanCannotBePickedAndAReturnTakesNoMoreThanItsLoan) {
  setStock(*db, {{"圣经", 10, 5}});
  addLoan("圣经", 2, "√"); // a borrower named "√": only the returned flag counts
  addLoan("圣经", 2, "李四", "√");
  tmpl::ManagementWindow *w = returns();
  ASSERT_NE(w, nullptr);

  // The returned loan: the message over the picker, which stays open; nothing is copied.
  bool pickerOpenAfter = false;
  // If the sentinel were left unchanged, the edit dialog would not have run.
  QString titleAfter = "unset";
  folder.prompts.log.clear();
  folder.prompts.onDialog = [&](QDialog *d) {
    if (d->objectName() == "loan_picker") {
      auto *grid = d->findChild<QTableView *>("高级表格1");
      EXPECT_EQ(gridModel(grid)->recordCount(), 2);
      // Row 1 is 李四's returned loan; double-clicking it raises kAlreadyReturned instead of closing
      // the picker.
      doubleClickRow(grid, 1);
      pickerOpenAfter = d->isVisible();
      // The picker is closed by hand, as a user would after the refusal.
      d->reject();
      return;
    }
    click(d, "超级按钮_查找书库信息");
    titleAfter = d->findChild<QLineEdit *>("编辑框_书名")->text();
  };
  command(w, "增加");
  folder.prompts.onDialog = nullptr;
  EXPECT_EQ(folder.prompts.texts(), QStringList{kAlreadyReturned});
  EXPECT_TRUE(pickerOpenAfter);
  // The title stays empty: nothing of the refused loan reached the edit dialog.
  EXPECT_EQ(titleAfter, "");

  // The loan of the borrower "√" can be picked; more than it lent is refused, its quantity is not.
  EXPECT_EQ(giveBack(w, 0, "3"), QStringList{"还入数量不能大于借出数量！"});
  EXPECT_EQ(giveBack(w, 0, "2"), QStringList{"添加数据成功！"});
  EXPECT_EQ(marks(), (QStringList{"√", "√"}));
  // 5 + 2 copies are back in stock.
  EXPECT_EQ(stockCounts(*db), QList<qint64>{7});
  auto back = db->readTable(kReturns);
  ASSERT_EQ(back->size(), 1u);
  // The return copies the borrower of the picked loan.
  EXPECT_EQ(back->text(0, "姓名"), "√");
  EXPECT_EQ(back->text(0, "数量"), "2");
  EXPECT_EQ(back->text(0, "还书日期"), "2009-12-20");
}

// Changing a saved loan moves only the difference between the old and new quantities, and moves a
// title change's copies back to the old title. After lending 2 of 3, the stock is {1, 5}.
TEST_F(LibraryTest, ModifyingALoanOrAReturnMovesOnlyTheDifference) {
  setStock(*db, {{"圣经", 10, 3}, {"诗歌", 5, 5}});
  tmpl::ManagementWindow *w = lending();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(lend(w, 0, "2"), QStringList{"添加数据成功！"});
  EXPECT_EQ(stockCounts(*db), (QList<qint64>{1, 5}));

  struct Step {
    const char *quantity, *title;
    QString message;
    QList<qint64> stock;
  } steps[] = {
      {"3", "圣经", "修改数据成功！", {0, 5}},   // one more copy: the last one
      {"4", "圣经", kTooMany, {0, 5}},           // none left
      {"1", "圣经", "修改数据成功！", {2, 5}},   // two come back
      {"2", "诗歌", "修改数据成功！", {3, 3}},   // the title changes: the old one gets its copy back
  };
  // Each step edits the same single loan, starting from what the step before left.
  for (const Step &s : steps) {
    SCOPED_TRACE(s.quantity);
    // 修改 acts on the selected grid row, so row 0 is selected before every step.
    selectRow(w->grid(), 0);
    DialogRun r;
    // Only the quantity and the title are retyped; the other fields keep what the dialog loaded.
    r.inputs = {{"编辑框_数量", s.quantity}, {"编辑框_书名", s.title}};
    EXPECT_EQ(run(w, r, "修改"), QStringList{s.message});
    EXPECT_EQ(stockCounts(*db), s.stock);
  }
  // Edits never add a loan.
  EXPECT_EQ(count(kLoans), 1);

  // A return 1 -> 2 gives one more copy back.
  setStock(*db, {{"圣经", 10, 7}});
  tmpl::ManagementWindow *r = returns();
  ASSERT_NE(r, nullptr);
  DialogRun byHand;
  byHand.inputs = handReturnInputs("圣经", "1");
  // The hand-typed return of 1 takes the stock from 7 to 8.
  EXPECT_EQ(run(r, byHand), QStringList{"添加数据成功！"});
  EXPECT_EQ(stockCounts(*db), QList<qint64>{8});
  selectRow(r->grid(), 0);
  DialogRun more{-1, {{"编辑框_数量", "2"}}};
  // Raising the return from 1 to 2 gives back one more copy: 8 to 9.
  EXPECT_EQ(run(r, more, "修改"), QStringList{"修改数据成功！"});
  EXPECT_EQ(stockCounts(*db), QList<qint64>{9});
  selectRow(r->grid(), 0);
  DialogRun tooMany{-1, {{"编辑框_数量", "4"}}};
  // Raising it to 4 would give back 2 more, and 9 + 2 = 11 is above 10 owned, so it is refused.
  EXPECT_EQ(run(r, tooMany, "修改"), QStringList{kAboveOwned});
  EXPECT_EQ(stockCounts(*db), QList<qint64>{9});
  EXPECT_EQ(count(kReturns), 1);
  // The refused edit left the stored quantity at 2.
  EXPECT_EQ(db->readTable(kReturns)->text(0, "数量"), "2");
}

// Editing a loan already marked returned changes its row, but the stock stays as it was.
TEST_F(LibraryTest, ModifyLoadsTheRecordAndAReturnedLoanMovesNoStock) {
  setStock(*db, {{"圣经", 10, 10}});
  addLoan("圣经", 2, "张三", "√");
  tmpl::ManagementWindow *w = lending();
  ASSERT_NE(w, nullptr);
  selectRow(w->grid(), 0);
  QString shown, focus;
  folder.prompts.onDialog = [&](QDialog *d) {
    // The edit dialog's title is the window's title plus "——信息修改", and its save button reads 修改.
    EXPECT_EQ(d->windowTitle(), "图书借出管理——信息修改");
    EXPECT_EQ(d->findChild<QAbstractButton *>("超级按钮1")->text(), "修改");
    for (const char *f : {"编辑框_编号", "编辑框_书名", "编辑框_出版日期", "编辑框_价格", "编辑框_数量",
                          "编辑框_借书日期"})
      shown += d->findChild<QLineEdit *>(f)->text() + "|";
    // Records the focus the dialog opens with, before anything is typed.
    focus = d->focusWidget() ? d->focusWidget()->objectName() : QString();
    type(d, "编辑框_数量", "3");
    click(d, "超级按钮1");
  };
  folder.prompts.log.clear();
  command(w, "修改");
  folder.prompts.onDialog = nullptr;
  // The record is loaded in display form: dates in Chinese, the price with two decimals.
  EXPECT_EQ(shown, "1|圣经|2008年1月1日|30.00|2|2009年12月1日|");
  EXPECT_EQ(focus, "编辑框_编号");
  EXPECT_EQ(folder.prompts.texts(), QStringList{"修改数据成功！"});
  // Raising the quantity from 2 to 3 on a returned loan takes no copy from the 10.
  EXPECT_EQ(stockCounts(*db), QList<qint64>{10});
  EXPECT_EQ(db->readTable(kLoans)->text(0, "数量"), "3");
}

// 修改 saved without a change keeps the stored price: one of at most two decimals shows as the
// grid shows it and saves as it was; one with more (an older backup, a hand edit) shows as stored
// and is refused by the two-decimal rule instead of being rounded away under a success message.
TEST_F(LibraryTest, ModifySavedUnchangedKeepsTheStoredPrice) {
  // The refusal of a price with three decimals, expected in place of any rounding.
  const QString refused =
      QStringLiteral("修改数据失败！\n“价格”最多只能有两位小数，“33.335”不是有效的金额。");
  // Each stored price is written through a bound parameter, so it keeps its own storage type.
  const struct {
    const char *name;
    // 33.335 is stored as a real, qint64(30) as an integer and 12.5 as a real.
    QVariant stored; // written straight into the file, past the data layer's conversion
    QString shown;
    QString message;
    // SQLite's quote() shows the stored value and its type: 30 for the integer, 12.5 for the real.
    QString storedAfter; // quote() of the price after the save
  } prices[] = {
      {"three decimals", 33.335, "33.335", refused, "33.335"},
      {"a whole amount", qint64(30), "30.00", "修改数据成功！", "30"},
      {"two decimals", 12.5, "12.50", "修改数据成功！", "12.5"},
  };
  const struct {
    const char *name;
    bool lendingWindow;
    QString table;
  } windows[] = {{"lending", true, kLoans}, {"return", false, kReturns}};
  // Six runs: each window meets each stored price.
  for (const auto &win : windows)
    for (const auto &p : prices) {
      SCOPED_TRACE(std::string(win.name) + ", " + p.name);
      // The stock, one loan and one return are rebuilt, so each run edits a single known row.
      setStock(*db, {{"圣经", 10, 8}});
      ASSERT_TRUE(db->exec("DELETE FROM \"图书借出管理\""));
      ASSERT_TRUE(db->exec("DELETE FROM \"图书还入管理\""));
      addLoan("圣经", 2);
      ASSERT_TRUE(db->insert(kReturns, {{"书名", "圣经"},       {"作者", "某人"},     {"出版日期", "2008-01-01"},
                                        {"价格", "30"},         {"出版社", "某社"},   {"数量", 1},
                                        {"入库日期", "2009-11-08"}, {"图书分类", "圣经"}, {"姓名", "李四"},
                                        {"还书日期", "2009-12-20"}, {"联系电话", "1"}}));
      // Sets the price of the one row in the table under test.
      ASSERT_TRUE(db->exec(QStringLiteral("UPDATE %1 SET \"价格\" = ?1").arg(Db::quote(win.table)), {p.stored}));
      // The price as quote() prints it, or "" when the query yields nothing.
      auto price = [&] {
        return db->scalar(QStringLiteral("SELECT quote(\"价格\") FROM %1").arg(Db::quote(win.table)))
            .value_or(QVariant())
            .toString();
      };
      // Taken before the window opens; compared only when the save must be refused.
      const QString before = snapshot();
      tmpl::ManagementWindow *w = win.lendingWindow ? lending() : returns();
      ASSERT_NE(w, nullptr);
      selectRow(w->grid(), 0);
      QString shown;
      folder.prompts.onDialog = [&](QDialog *d) {
        // The edit dialog's title must match its own window.
        EXPECT_EQ(d->windowTitle(), w->windowTitle() + "——信息修改");
        shown = d->findChild<QLineEdit *>("编辑框_价格")->text();
        // Saves at once, with nothing retyped.
        click(d, "超级按钮1");
      };
      folder.prompts.log.clear();
      command(w, "修改");
      folder.prompts.onDialog = nullptr;
      EXPECT_EQ(shown, p.shown);
      EXPECT_EQ(folder.prompts.texts(), QStringList{p.message});
      // A successful save writes back the same value: 30 stays the integer 30 rather than becoming
      // "30.00".
      EXPECT_EQ(price(), p.storedAfter);
      if (p.message == refused) {
        ASSERT_EQ(folder.prompts.log.size(), 1);
        // The refusal carries the error icon, and no table changed.
        EXPECT_EQ(folder.prompts.log[0].icon, Icon::Error);
        EXPECT_EQ(snapshot(), before);
      }
      // Closes the window so the next run's open() finds the new one.
      deleteModuleWindows();
    }
}

// Each save either writes every one of its steps or none: traps make one step fail and the three
// tables must match the snapshot afterwards.
TEST_F(LibraryTest, AFailingStepInsideTheSaveWritesNothing) {
  setStock(*db, {{"圣经", 10, 3}});
  addLoan("圣经", 2);
  tmpl::ManagementWindow *lend = lending();
  tmpl::ManagementWindow *back = returns();
  ASSERT_TRUE(lend && back);
  // Each case afterwards must match this snapshot.
  const QString before = snapshot();

  struct Case {
    tmpl::ManagementWindow *window;
    // TEMP triggers live only on the connection that creates them, so each trap affects only that
    // window's saves and not the test's own db.
    const char *trigger; // a TEMP trigger on the window's own connection; "" none
    DialogRun run;
    QString messageStart;
  } cases[] = {
      // The stock row disappears between the check and the stock change.
      {lend,
       "CREATE TEMP TRIGGER t AFTER INSERT ON \"图书借出管理\" BEGIN DELETE FROM \"图书库存管理\"; END",
       {0, loanInputs("1")}, "添加数据失败！"},
      // The stock change itself fails.
      {lend,
       "CREATE TEMP TRIGGER t BEFORE UPDATE ON \"图书库存管理\" BEGIN SELECT RAISE(ABORT, 'refused'); END",
       {0, loanInputs("1")}, "添加数据失败！"},
      // The loan's mark, the last step of a return, fails.
      {back,
       "CREATE TEMP TRIGGER t BEFORE UPDATE ON \"图书借出管理\" BEGIN SELECT RAISE(ABORT, 'refused'); END",
       {0, returnInputs("1")}, "添加数据失败！"},
      // The loan gets marked by someone else between the pick and the save.
      {back,
       "CREATE TEMP TRIGGER t AFTER INSERT ON \"图书还入管理\" BEGIN "
       "UPDATE \"图书借出管理\" SET \"是否已还\" = '√'; END",
       {0, returnInputs("1")}, "添加数据失败！\n" + kAlreadyReturned},
      // A date that is no date.
      {lend, "", {0, loanInputs("1") + Inputs{{"编辑框_借书日期", "明天"}}}, "添加数据失败！"},
      {back, "", {0, returnInputs("1") + Inputs{{"编辑框_还书日期", "2009-13-01"}}}, "添加数据失败！"},
  };
  // After every case, the trigger named t is dropped, so the next case can create its own.
  for (Case &c : cases) {
    SCOPED_TRACE(c.trigger);
    // An empty trigger text means the case fails on its input alone.
    if (*c.trigger)
      ASSERT_TRUE(c.window->db().exec(QString::fromUtf8(c.trigger)));
    const QStringList texts = run(c.window, c.run);
    ASSERT_EQ(texts.size(), 1);
    // Only the start of the message is fixed; the database's error text may follow it.
    EXPECT_TRUE(texts[0].startsWith(c.messageStart)) << texts[0].toStdString();
    // Every case leaves the stock, the loans and the returns as they were before.
    EXPECT_EQ(snapshot(), before);
    if (*c.trigger)
      ASSERT_TRUE(c.window->db().exec(QStringLiteral("DROP TRIGGER temp.t")));
  }
  // The same saves succeed without the traps.
  EXPECT_EQ(giveBack(back, 0, "1"), QStringList{"添加数据成功！"});
  EXPECT_EQ(stockCounts(*db), QList<qint64>{4});
}

// Deleting a loan or a return removes only its own row, with no stock moved back.
TEST_F(LibraryTest, DeletingLeavesTheStockAndTheMarks) {
  setStock(*db, {{"圣经", 10, 8}});
  addLoan("圣经", 2, "张三", "√");
  ASSERT_TRUE(db->insert(kReturns, {{"书名", "圣经"}, {"数量", 2}}));
  for (tmpl::ManagementWindow *w : {lending(), returns()}) {
    ASSERT_NE(w, nullptr);
    selectRow(w->grid(), 0);
    folder.prompts.log.clear();
    // The command acts on the selected row 0 in each window.
    command(w, "删除");
    // The texts are the confirmation question and then the success message.
    EXPECT_EQ(folder.prompts.texts(), (QStringList{"你确定要删除这条记录吗？", "删除成功！"}));
  }
  EXPECT_EQ(count(kLoans), 0);
  EXPECT_EQ(count(kReturns), 0);
  // Neither deletion changed the 8 in stock.
  EXPECT_EQ(stockCounts(*db), QList<qint64>{8});
}

// Each typed text narrows the whole table, and the search inputs combine. Example: "李" finds 李四,
// clearing it finds both, and "%" finds nothing, so it is matched as a plain character.
TEST_F(LibraryTest, TheFindWindowsSearchEveryRecordAsTheUserTypes) {
  setStock(*db, {{"圣经", 10, 10}});
  addLoan("圣经", 1, "张三", "√");
  addLoan("荒漠甘泉", 2, "李四");
  // Gives 李四's loan a price of its own (25.5), so a price search can tell the two loans apart.
  ASSERT_TRUE(db->exec(QStringLiteral("UPDATE \"图书借出管理\" SET \"价格\" = 25.5 WHERE \"姓名\" = '李四'")));
  ASSERT_TRUE(db->insert(kReturns, {{"书名", "圣经"}, {"姓名", "王五"}, {"价格", "9"}, {"数量", 1},
                                    {"作者", "a"}, {"出版日期", "2008-01-01"}, {"出版社", "b"},
                                    {"入库日期", "2009-01-01"}, {"图书分类", "c"}, {"还书日期", "2009-12-20"},
                                    {"联系电话", "d"}}));
  struct Case {
    tmpl::ManagementWindow *window;
    QString title;
    QList<std::pair<const char *, const char *>> typed; // input, text
    // One expected entry per typing, in order; "" means no rows.
    QStringList names;                                  // 姓名 of the rows after each typing
  } cases[] = {
      {lending(), "图书借出信息查找",
       {{"编辑框_姓名", "李"}, {"编辑框_姓名", ""}, {"组合框_图书分类", "灵修"}, {"组合框_图书分类", ""},
        {"编辑框_借书日期", "2009-12"}, {"编辑框_价格", "25.5"}, {"编辑框_书名", "%"}},
       {"李四", "张三|李四", "", "张三|李四", "张三|李四", "李四", ""}},
      {returns(), "图书还入信息查找",
       {{"编辑框_姓名", "王"}, {"编辑框_还书日期", "2010"}},
       {"王五", ""}},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.title.toStdString());
    ASSERT_NE(c.window, nullptr);
    bool opened = false;
    folder.prompts.onDialog = [&](QDialog *d) {
      opened = true;
      EXPECT_EQ(d->windowTitle(), c.title);
      auto *m = gridModel(d->findChild<QTableView *>("高级表格1"));
      ASSERT_NE(m, nullptr);
      // The find window starts out showing as many records as the window's main grid.
      EXPECT_EQ(m->recordCount(), c.window->model().recordCount());
      EXPECT_NE(d->findChild<QMenu *>("菜单"), nullptr);
      for (int i = 0; i < c.typed.size(); ++i) {
        type(d, QString::fromUtf8(c.typed[i].first), QString::fromUtf8(c.typed[i].second));
        QStringList names, prices;
        // Names are read after each typing, since the model refills as the user types.
        for (int r = 0; r < m->recordCount(); ++r)
          names << m->text(r, m->fields().indexOf("姓名") + 1);
        EXPECT_EQ(names.join("|"), c.names[i]) << c.typed[i].first << "=" << c.typed[i].second;
        // Every row shows its own record's price and date text.
        for (int r = 0; r < m->recordCount(); ++r)
          EXPECT_TRUE(m->text(r, m->fields().indexOf("价格") + 1).contains('.'));
      }
    };
    command(c.window, "查找");
    folder.prompts.onDialog = nullptr;
    // Fails if 查找 never opened a dialog.
    EXPECT_TRUE(opened);
  }
}

// The category box of the loan dialog and of the find window keeps what is typed: the beginning
// of an entry ("灵" of "灵修") is not completed to it, and an entry that differs only in case
// ("Office") does not take the place of the typed text when the box is left. The find window
// searches by the typed text; the loan stores it.
TEST_F(LibraryTest, TheCategoryBoxKeepsWhatIsTyped) {
  // An entry that matches "office" apart from letter case.
  ASSERT_TRUE(db->insert("字典_图书分类", {{"图书分类", "Office"}}));
  setStock(*db, {{"圣经", 10, 5}});
  // Three loans whose borrower's name equals their category, so the found names show which
  // categories matched.
  for (const char *category : {"灵修", "灵性", "office"})
    ASSERT_TRUE(db->exec(QStringLiteral("UPDATE \"图书借出管理\" SET \"图书分类\" = ?1 WHERE rowid = ?2"),
                         {QString::fromUtf8(category), addLoan("圣经", 1, QString::fromUtf8(category))}));
  tmpl::ManagementWindow *w = lending();
  ASSERT_NE(w, nullptr);
  struct Case {
    const char *typed;
    QStringList found; // 姓名 of the loans the find window shows
  } cases[] = {{"灵", {"灵修", "灵性"}}, {"office", {"office"}}};
  // Types the category into a window of the library and leaves the box with Tab.
  auto typeCategory = [](QDialog *d, const Case &c) {
    // The offscreen platform never activates a window by itself, and typing needs an active
    // window.
    d->activateWindow(); // as a window manager does (offscreen none does)
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == d; }));
    auto *box = d->findChild<QComboBox *>(QStringLiteral("组合框_图书分类"));
    ASSERT_NE(box, nullptr);
    // An entry that could complete the typed text must exist, or keeping the text would prove
    // nothing.
    ASSERT_GE(box->findText(QString::fromUtf8(c.typed), Qt::MatchStartsWith), 0) << "no entry to complete it";
    // Types the text and leaves the box with Tab.
    typeIntoBox(box, QString::fromUtf8(c.typed), Qt::Key_Tab);
    EXPECT_FALSE(box->hasFocus());
    // The box still holds exactly what was typed.
    EXPECT_EQ(box->currentText(), QString::fromUtf8(c.typed));
  };

  QList<QStringList> found;
  folder.prompts.onDialog = [&](QDialog *d) {
    auto *m = gridModel(d->findChild<QTableView *>("高级表格1"));
    ASSERT_NE(m, nullptr);
    // Both cases run in one find window, one after the other.
    for (const Case &c : cases) {
      typeCategory(d, c);
      QStringList names;
      for (int r = 0; r < m->recordCount(); ++r)
        names << m->text(r, m->fields().indexOf("姓名") + 1);
      // "灵" finds 灵修 and 灵性; "office" finds only the lowercase loan.
      found << names;
    }
  };
  command(w, "查找");
  QList<QStringList> expected;
  for (const Case &c : cases)
    expected << c.found;
  EXPECT_EQ(found, expected);

  // The second half stores new loans, so the old ones are removed first.
  ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM \"图书借出管理\"")));
  folder.prompts.onDialog = [&](QDialog *d) {
    for (const Case &c : cases) {
      // Every input is typed except the category, which typeCategory types by keyboard.
      for (const auto &[name, text] : bookInputs("圣经") + loanInputs("1", QString::fromUtf8(c.typed)))
        if (name != QStringLiteral("组合框_图书分类"))
          type(d, name, text);
      typeCategory(d, c);
      // One dialog saves once per case, since it stays open after a save.
      click(d, "超级按钮1");
    }
  };
  command(w, "增加");
  folder.prompts.onDialog = nullptr;
  // One success message per case.
  EXPECT_EQ(folder.prompts.texts(), QStringList(std::size(cases), QStringLiteral("添加数据成功！")));
  QStringList stored, typed;
  auto rs = db->query(QStringLiteral("SELECT \"姓名\", \"图书分类\" FROM \"图书借出管理\" ORDER BY rowid"));
  for (size_t i = 0; rs && i < rs->size(); ++i)
    stored << rs->text(i, 0) + " " + rs->text(i, 1);
  for (const Case &c : cases)
    typed << QString::fromUtf8(c.typed) + " " + QString::fromUtf8(c.typed);
  // Each stored category equals what was typed.
  EXPECT_EQ(stored, typed);
}

// Loans as (数量, 是否已还) in table order.
using Loans = QList<std::pair<int, QString>>;

// A return of part of an open loan marks that part and leaves the rest open as a new loan. Lending
// 2 and returning 1 gives {1, √} and {1, ""}, and the stock is 10 - 2 + 1 = 9.
TEST_F(LibraryTest, APartialReturnKeepsTheCopiesStillOutOnAnOpenLoan) {
  setStock(*db, {{"圣经", 10, 10}});
  tmpl::ManagementWindow *lend = lending();
  tmpl::ManagementWindow *back = returns();
  ASSERT_TRUE(lend && back);
  // Each loan as its quantity and mark, in table order.
  auto loans = [&] {
    Loans out;
    auto rs = db->readTable(kLoans);
    for (size_t r = 0; rs && r < rs->size(); ++r)
      out.append({rs->text(r, "数量").toInt(), rs->text(r, "是否已还")});
    return out;
  };
  // Every field but the number, the mark and the quantity: the loan as lent.
  auto loanText = [&](size_t row) {
    auto rs = db->readTable(kLoans);
    QString out;
    for (const QString &f : rs->columns)
      if (f != "编号" && f != "是否已还" && f != "数量")
        out += rs->text(row, f) + "|";
    return out;
  };

  // this-> is needed because the local window pointer lend hides the lend() method.
  EXPECT_EQ(this->lend(lend, 0, "2"), QStringList{"添加数据成功！"});
  const QString lent = loanText(0);
  EXPECT_EQ(giveBack(back, 0, "1"), QStringList{"添加数据成功！"});
  EXPECT_EQ(loans(), (Loans{{1, "√"}, {1, ""}}));
  // The open part copies every other field of the original loan.
  EXPECT_EQ(loanText(1), lent);
  EXPECT_EQ(stockCounts(*db), QList<qint64>{9});
  // The returned part cannot be picked again; the open part can, for no more than is out.
  EXPECT_EQ(giveBack(back, 0, "1").value(0), kAlreadyReturned);
  EXPECT_EQ(giveBack(back, 1, "2"), QStringList{"还入数量不能大于借出数量！"});
  // The second part comes back, so the stock returns to 10 and both parts are marked.
  EXPECT_EQ(giveBack(back, 1, "1"), QStringList{"添加数据成功！"});
  EXPECT_EQ(loans(), (Loans{{1, "√"}, {1, "√"}}));
  EXPECT_EQ(stockCounts(*db), QList<qint64>{10});
  EXPECT_EQ(count(kReturns), 2);

  // Typed by hand, a return settles the first open loan of its title and borrower with exactly
  // that many copies out, else the first with more; with none, the return alone is saved.
  struct Case {
    const char *name;
    Loans before;
    const char *quantity;
    Loans after;
  } cases[] = {
      {"split", {{3, ""}}, "1", {{1, "√"}, {2, ""}}},
      {"exact first", {{5, ""}, {2, ""}}, "2", {{5, ""}, {2, "√"}}},
      {"open only", {{3, "√"}, {3, ""}}, "3", {{3, "√"}, {3, "√"}}},
      {"too many", {{2, ""}}, "3", {{2, ""}}},
  };
  // In each case the table holds 张三's loans, then one open loan of 3 by 李四.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM \"图书借出管理\"")));
    for (const auto &[quantity, mark] : c.before)
      addLoan("圣经", quantity, "张三", mark);
    // Added last, so a split's new open remainder row follows it in table order.
    addLoan("圣经", 3, "李四"); // another borrower's loan is never touched
    // 5 in stock out of 10, so every quantity here (at most 3) passes the owned check.
    setStock(*db, {{"圣经", 10, 5}});
    DialogRun byHand;
    byHand.inputs = handReturnInputs("圣经", QString::fromUtf8(c.quantity));
    EXPECT_EQ(run(back, byHand), QStringList{"添加数据成功！"});
    Loans after = c.after;
    // 李四's untouched loan sits at index before.size(). For "split", that gives {1, √}, {3, ""},
    // {2, ""}.
    after.insert(c.before.size(), {3, ""});
    EXPECT_EQ(loans(), after);
  }
}

// After a save, the focus moves to 编辑框_书名 with its whole text selected, so a second Return does
// not save a second record.
TEST_F(LibraryTest, AfterAnAddReturnGoesToTheFirstInputNotToTheSaveButton) {
  // The real message box, answered with Return, then one more Return: one record, not two.
  struct Case {
    const char *name;
    bool lendingWindow;
    Inputs inputs;
    QString table;
  } cases[] = {
      {"loan", true, loanInputs("1"), kLoans},
      {"return by hand", false, handReturnInputs("圣经", "1"), kReturns},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    setStock(*db, {{"圣经", 10, 5}});
    tmpl::ManagementWindow *w = c.lendingWindow ? lending() : returns();
    ASSERT_NE(w, nullptr);
    QString message, focus, selected, focusText;
    {
      // Within this block, message boxes are real and are answered through ModalDriver's steps.
      RealPrompts real;
      QList<ModalDriver::Step> steps;
      // The first step handles the edit dialog; the steps run in the order the modal dialogs
      // appear.
      steps << [&](QWidget *d) {
        if (c.lendingWindow)
          click(d, "超级按钮_查找书库信息");
        for (const auto &[name, text] : c.inputs)
          type(d, name, text);
        // A real mouse click on the save button, so the message box appears as it would for a
        // user.
        QTest::mouseClick(d->findChild<QAbstractButton *>("超级按钮1"), Qt::LeftButton);
        QWidget *f = d->focusWidget();
        ASSERT_NE(f, nullptr);
        focus = f->objectName();
        // If the focus were on the save button, the next Return would add a second record.
        ASSERT_EQ(focus, QStringLiteral("编辑框_书名")); // where the next Return goes
        if (auto *e = qobject_cast<QLineEdit *>(f)) {
          selected = e->selectedText();
          focusText = e->text();
        }
        QTest::keyClick(f, Qt::Key_Return);
        // Closes the edit dialog with its second button after the stray Return.
        click(d, "超级按钮2");
      };
      if (c.lendingWindow)
        steps << [](QWidget *picker) {
          doubleClickRow(picker->findChild<QTableView *>("高级表格1"), 0);
        };
      // The last step answers the success box with Return and records its text.
      steps << pressKey(Qt::Key_Return, &message);
      ModalDriver driver(steps);
      command(w, "增加");
      // Every step ran, and no other modal dialog appeared.
      EXPECT_EQ(driver.handled(), steps.size());
      EXPECT_EQ(driver.unexpected(), 0) << driver.met.join(",").toStdString();
    }
    EXPECT_EQ(message, "添加数据成功！");
    EXPECT_EQ(focus, "编辑框_书名");
    // The whole text of the focused input is selected, and it is not empty.
    EXPECT_EQ(selected, focusText);
    EXPECT_FALSE(selected.isEmpty());
    // Exactly one record: the Return in 编辑框_书名 saved nothing.
    EXPECT_EQ(count(c.table), 1);
    // Closes the window so the next case's open() finds a fresh one.
    deleteModuleWindows();
  }
}

// Long titles and publishers push columns to the right; the columns that decide a pick must still
// fit in the picker's viewport.
TEST_F(LibraryTest, ThePickersShowTheColumnsAChoiceDependsOnAndThePickedQuantityIsReplacedByTyping) {
  // Long texts in the columns before the deciding ones: on the offscreen screen (800 pixels
  // wide) the loan picker cannot grow enough, so the columns that decide nothing give way.
  setStock(*db, {{"中国基督教简史与当代教会", 10, 7}});
  ASSERT_TRUE(db->exec(QStringLiteral("UPDATE \"图书库存管理\" SET \"出版社\" = '中国基督教两会出版部门'")));
  addLoan("中国基督教简史与当代教会", 2, "欧阳明月");
  ASSERT_TRUE(db->exec(QStringLiteral("UPDATE \"图书借出管理\" SET \"出版社\" = '中国基督教两会出版部门'")));
  // A stored width wins over the fit.
  ASSERT_TRUE(db->exec(QStringLiteral("UPDATE \"菜单表\" SET \"个性列宽\" = '30,170' WHERE \"编号\" = '1005_01'")));
  struct Case {
    bool lendingWindow;
    const char *picker;
    // Each listed column's cell must lie wholly inside the viewport of the grid.
    QStringList deciding; // columns that must show without scrolling
    // What the quantity box holds before the pick: "2" in the loan dialog, nothing in the return
    // dialog.
    const char *typedBefore;
  } cases[] = {
      {true, "stock_picker", {"书名", "数量", "库存数量"}, "2"},
      {false, "loan_picker", {"是否已还", "书名", "数量", "姓名"}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.picker);
    tmpl::ManagementWindow *w = c.lendingWindow ? lending() : returns();
    ASSERT_NE(w, nullptr);
    bool shown = false;
    QString quantity;
    folder.prompts.onDialog = [&](QDialog *d) {
      if (d->objectName() == QString::fromUtf8(c.picker)) {
        // Shown and exposed, so the grid has real geometry to measure.
        d->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
        shown = true;
        auto *grid = d->findChild<QTableView *>("高级表格1");
        auto *m = gridModel(grid);
        ASSERT_EQ(m->recordCount(), 1);
        for (const QString &f : c.deciding) {
          // The cell of row 0 under the field; the column is the field's index plus one.
          const QRect cell = grid->visualRect(m->index(0, m->fields().indexOf(f) + 1));
          EXPECT_TRUE(grid->viewport()->rect().contains(cell))
              << f.toStdString() << " at " << cell.x() << "+" << cell.width() << " in "
              << grid->viewport()->width() << " (window " << d->width() << ") " << [&] {
                   std::string w;
                   for (int k = 0; k < m->columnCount(); ++k)
                     w += std::to_string(grid->horizontalHeader()->sectionSize(k)) + ",";
                   return w;
                 }();
        }
        // The picker may grow, but never past the screen's available width.
        EXPECT_LE(d->frameGeometry().width(), d->screen()->availableGeometry().width());
        if (c.lendingWindow) {
          EXPECT_EQ(grid->horizontalHeader()->sectionSize(1), 30);
          EXPECT_EQ(grid->horizontalHeader()->sectionSize(2), 170);
        }
        doubleClickRow(grid, 0);
        return;
      }
      // Before the pick, the quantity box holds typedBefore.
      type(d, "编辑框_数量", QString::fromUtf8(c.typedBefore));
      click(d, "超级按钮_查找书库信息");
      QWidget *f = d->focusWidget();
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(f->objectName(), "编辑框_数量");
      // One keystroke after the pick must replace whatever the box held.
      keys(f, "1");
      quantity = d->findChild<QLineEdit *>("编辑框_数量")->text();
      // Nothing is saved in this test.
      d->reject();
    };
    command(w, "增加");
    folder.prompts.onDialog = nullptr;
    EXPECT_TRUE(shown);
    // "1" alone: the earlier "2" or the copied loan quantity was replaced, not appended to.
    EXPECT_EQ(quantity, "1");
  }
}

// Another connection changes the stock while a window's save waits for the write lock: after
// the window checked the stock, before it changes it. The change is made and held uncommitted
// before the save; the window's busy handler commits it when the save first finds the lock taken.
class ChangeDuringTheSave {
public:
  // The other connection opens a transaction and runs the change without committing it, so it
  // holds the write lock. The window's connection gets a busy handler that commits that change
  // when the window first waits for the lock.
  ChangeDuringTheSave(ProgramFolder &folder, Db &window, const QString &sql) : window_(window) {
    other_ = folder.open();
    EXPECT_TRUE(other_->begin());
    EXPECT_TRUE(other_->exec(sql));
    sqlite3_busy_handler(window_.handle(), &ChangeDuringTheSave::busy, this);
  }
  // sqlite3_busy_timeout replaces the busy handler on the window's connection, so no handler keeps
  // pointing at this object once it is gone.
  ~ChangeDuringTheSave() {
    sqlite3_busy_timeout(window_.handle(), 5000);
    // Rolls back a change that no wait ever committed, so the lock does not outlive the case.
    if (!committed)
      other_->rollback();
  }
  // Set once the busy handler has committed the other connection's change.
  bool committed = false;

private:
  // SQLite calls this each time the window's write finds the lock taken. The first call commits
  // the held change. Returning 1 retries, and after 100 calls returning 0 lets the write fail as
  // busy.
  static int busy(void *self, int calls) {
    auto *me = static_cast<ChangeDuringTheSave *>(self);
    if (!me->committed)
      me->committed = me->other_->commit();
    return calls < 100 ? 1 : 0;
  }
  Db &window_;
  std::unique_ptr<Db> other_;
};

// The window's save checks the stock, then waits for the lock while the stock changes underneath
// it. The stock change must then be refused and nothing saved. Lending 1 of 3 meets a stock of 0;
// returning 2 to 8 of 10 meets 9, and 9 + 2 = 11.
TEST_F(LibraryTest, AStockChangedByAnotherConnectionDuringTheSaveIsNeverTakenBelowZeroOrAboveTheCopiesOwned) {
  struct Case {
    const char *name;
    bool lendingWindow;
    int owned, stock;
    const char *change; // by the other connection
    DialogRun run;
    int stockAfter;     // as the other connection left it
  } cases[] = {
      {"lent meanwhile", true, 10, 3, "UPDATE \"图书库存管理\" SET \"库存数量\" = 0", {0, loanInputs("1")}, 0},
      {"returned meanwhile", false, 10, 8, "UPDATE \"图书库存管理\" SET \"库存数量\" = 9",
       {-1, handReturnInputs("圣经", "2")}, 9},
  };
  // Each case resets the stock and empties both tables, then opens its window afresh.
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    setStock(*db, {{"圣经", c.owned, c.stock}});
    ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM \"图书借出管理\"")));
    ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM \"图书还入管理\"")));
    tmpl::ManagementWindow *w = c.lendingWindow ? lending() : returns();
    ASSERT_NE(w, nullptr);
    QStringList texts;
    bool committed = false;
    {
      // The change is held before the save starts, on the connection of the window that will save.
      ChangeDuringTheSave other(folder, w->db(), QString::fromUtf8(c.change));
      texts = run(w, c.run);
      // Read inside the scope, because the destructor may roll back and the object goes away.
      committed = other.committed;
    }
    // The busy handler ran, so the change landed between the check and the update.
    EXPECT_TRUE(committed);
    // The window's check passed on the old stock; its conditional update refused the new one.
    EXPECT_EQ(texts, QStringList{"添加数据失败！\n图书库存已被改变，请刷新后重试。"});
    // The stock is as the other connection left it, untouched by the window.
    EXPECT_EQ(stockCounts(*db), QList<qint64>{c.stockAfter});
    // Neither a loan nor a return was stored.
    EXPECT_EQ(count(kLoans) + count(kReturns), 0);
  }
}

// The stock is taken from the title typed last (诗歌), not from the 圣经 row picked before: 5 - 1 = 4.
TEST_F(LibraryTest, ALoanTakesFromTheRetypedTitleNotFromTheRowPickedBefore) {
  setStock(*db, {{"圣经", 10, 5}, {"诗歌", 5, 5}});
  tmpl::ManagementWindow *w = lending();
  ASSERT_NE(w, nullptr);
  // Inputs are typed after the pick, so the retyped 编辑框_书名 overrides the copied title.
  DialogRun r{0, loanInputs("1") + Inputs{{"编辑框_书名", "诗歌"}}};
  EXPECT_EQ(run(w, r), QStringList{"添加数据成功！"});
  EXPECT_EQ(stockCounts(*db), (QList<qint64>{5, 4}));
}

} // namespace

namespace {

// A date or a price typed as the grids show it ("2010年5月1日", "25.00") finds its rows in the find
// windows and both pickers, as the stored text ("2010-05-01", "25.0") does.
TEST_F(LibraryTest, FindWindowsAndPickersFindDatesAndPricesTypedAsShown) {
  // The 诗歌 row gets an integer price of 25 and an entry date of 2010-05-01, apart from 圣经's
  // defaults.
  setStock(*db, {{"圣经", 10, 10}, {"诗歌", 2, 2}});
  ASSERT_TRUE(db->exec(QStringLiteral("UPDATE \"图书库存管理\" SET \"价格\" = 25, \"入库日期\" = '2010-05-01' "
                                      "WHERE \"书名\" = '诗歌'")));
  addLoan("圣经", 1, "张三");
  addLoan("诗歌", 1, "李四");
  // 李四's loan gets the price 12000.5 and the loan date 2010-05-01; 张三's keeps 30 and 2009-12-01.
  ASSERT_TRUE(db->exec(QStringLiteral("UPDATE \"图书借出管理\" SET \"价格\" = 12000.5, \"借书日期\" = '2010-05-01' "
                                      "WHERE \"姓名\" = '李四'")));
  struct Step {
    const char *input, *typed;
    const char *found; // 书名 of the rows, joined by "|"
  };
  // Searches stay in force until cleared. For example, "0.5" finds only 诗歌, a text inside its
  // price 12000.5 and not in 30.
  const Step find[] = {{"编辑框_借书日期", "2010年5月1日", "诗歌"}, {"编辑框_借书日期", "2010年5月", "诗歌"},
                       {"编辑框_借书日期", "2009年12月1日", "圣经"}, {"编辑框_借书日期", "2010-05", "诗歌"},
                       {"编辑框_借书日期", "", "圣经|诗歌"},        {"编辑框_价格", "12000.50", "诗歌"},
                       {"编辑框_价格", "30.00", "圣经"},           {"编辑框_价格", "0.5", "诗歌"}};
  const Step stock[] = {{"编辑框_价格", "25.00", "诗歌"}, {"编辑框_价格", "", "圣经|诗歌"},
                        {"编辑框_入库日期", "2010年5月1日", "诗歌"}, {"编辑框_入库日期", "2009年11月8日", "圣经"}};
  // The date typed first stays in place, so "30.00" also needs a 2010-05-01 loan and finds none.
  const Step loans[] = {{"编辑框_借书日期", "2010年5月1日", "诗歌"}, {"编辑框_价格", "12000.50", "诗歌"},
                        {"编辑框_价格", "30.00", ""}};
  // Types each step's text and compares the titles left in the grid after it.
  auto walk = [&](QDialog *d, const Step *steps, size_t n) {
    auto *m = gridModel(d->findChild<QTableView *>("高级表格1"));
    ASSERT_NE(m, nullptr);
    for (size_t i = 0; i < n; ++i) {
      type(d, QString::fromUtf8(steps[i].input), QString::fromUtf8(steps[i].typed));
      QStringList titles;
      for (int r = 0; r < m->recordCount(); ++r)
        titles << m->text(r, m->fields().indexOf("书名") + 1);
      EXPECT_EQ(titles.join("|"), QString::fromUtf8(steps[i].found))
          << d->windowTitle().toStdString() << " " << steps[i].input << "=" << steps[i].typed;
    }
  };
  QStringList seen;
  // One handler serves every dialog; each is told apart by object name and rejected after its
  // checks.
  folder.prompts.onDialog = [&](QDialog *d) {
    seen << d->objectName();
    if (d->objectName() == "edit_dialog")
      click(d, "超级按钮_查找书库信息");
    else if (d->objectName() == "stock_picker")
      walk(d, stock, std::size(stock));
    else if (d->objectName() == "loan_picker")
      walk(d, loans, std::size(loans));
    else
      walk(d, find, std::size(find));
    d->reject();
  };
  tmpl::ManagementWindow *lend = lending();
  ASSERT_NE(lend, nullptr);
  command(lend, "查找");
  command(lend, "增加");
  tmpl::ManagementWindow *back = returns();
  ASSERT_NE(back, nullptr);
  command(back, "增加");
  folder.prompts.onDialog = nullptr;
  // The order shows each window was reached: the find window, then the stock picker from the loan
  // dialog and the loan picker from the return dialog.
  EXPECT_EQ(seen, (QStringList{"search_window", "edit_dialog", "stock_picker", "edit_dialog", "loan_picker"}));
}

} // namespace

// "输入的信息不能有空！…" puts the focus into the input that was left empty.
TEST_F(LibraryTest, AnEmptyInputRefusalFocusesThatInput) {
  // A loan whose required input was emptied is refused with one message, and the focus lands on
  // that input.
  setStock(*db, {{"圣经", 10, 5}});
  tmpl::ManagementWindow *w = lending();
  ASSERT_NE(w, nullptr);
  struct Case {
    const char *emptied;
  };
  // Each case empties a different input after a complete, picked loan has been typed.
  for (const Case c : {Case{"编辑框_姓名"}, Case{"编辑框_联系电话"}, Case{"编辑框_作者"}}) {
    SCOPED_TRACE(c.emptied);
    QString focused;
    folder.prompts.log.clear();
    folder.prompts.onDialog = [&](QDialog *d) {
      if (d->objectName() == QStringLiteral("stock_picker")) {
        doubleClickRow(d->findChild<QTableView *>(QStringLiteral("高级表格1")), 0);
        return;
      }
      click(d, QStringLiteral("超级按钮_查找书库信息"));
      for (const auto &[name, text] : loanInputs(QStringLiteral("1")))
        type(d, name, text);
      // Empties only this input; the others keep their valid text.
      type(d, QString::fromUtf8(c.emptied), QString());
      click(d, QStringLiteral("超级按钮1"));
      // Read after the refusal, where the window has put the focus.
      if (QWidget *f = d->focusWidget())
        focused = f->objectName();
      d->reject();
    };
    command(w, QStringLiteral("增加"));
    folder.prompts.onDialog = nullptr;
    EXPECT_EQ(folder.prompts.texts(),
              QStringList{QStringLiteral("输入的信息不能有空！若信息不确定，则可用“无”或“未知”填写！")});
    EXPECT_EQ(focused, QString::fromUtf8(c.emptied));
    // The refused save stored nothing.
    EXPECT_EQ(count(kLoans), 0);
  }
}

// After each save, 编号 shows the number the next record will get.
TEST_F(LibraryTest, AfterAnAddTheNumberBoxShowsTheNextRecordsNumber) {
  // Typed by keyboard, twice over in one opening of the dialog: each time 编号 shows the number the
  // database gives the next record, one more than the last stored, also after a deleted last record.
  struct Case {
    const char *name;
    bool lendingWindow;
    Inputs first, second;
    QString table;
  } cases[] = {
      {"loan", true, bookInputs("圣经") + loanInputs("1"), {{"编辑框_书名", "诗歌"}}, kLoans},
      {"return", false, handReturnInputs("圣经", "1"), {{"编辑框_书名", "诗歌"}}, kReturns},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    setStock(*db, {{"圣经", 10, 5}, {"诗歌", 10, 5}});
    // Rows 1 to 3 are inserted and then row 3 is deleted. The database still gives 4 next, not
    // max(编号) + 1 = 3.
    for (int i = 0; i < 3; ++i)
      ASSERT_TRUE(db->insert(c.table, {{"书名", "旧"}, {"数量", 1}}).has_value());
    ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM %1 WHERE rowid = 3").arg(Db::quote(c.table))));
    tmpl::ManagementWindow *w = c.lendingWindow ? lending() : returns();
    ASSERT_NE(w, nullptr);
    QStringList shown;
    folder.prompts.log.clear();
    folder.prompts.onDialog = [&](QDialog *d) {
      // The number box is read when the dialog opens and after each save.
      auto *number = d->findChild<QLineEdit *>(QStringLiteral("编辑框_编号"));
      ASSERT_NE(number, nullptr);
      shown << number->text();
      for (const Inputs &inputs : {c.first, c.second}) {
        for (const auto &[name, text] : inputs)
          type(d, name, text);
        click(d, QStringLiteral("超级按钮1"));
        shown << number->text();
      }
      // Closed after two saves, within one opening.
      d->reject();
    };
    command(w, QStringLiteral("增加"));
    folder.prompts.onDialog = nullptr;
    EXPECT_EQ(folder.prompts.texts(), (QStringList{"添加数据成功！", "添加数据成功！"}));
    auto rs = db->query(QStringLiteral("SELECT \"编号\", \"书名\" FROM %1 ORDER BY rowid").arg(Db::quote(c.table)));
    ASSERT_TRUE(rs.has_value());
    ASSERT_EQ(rs->size(), 4u);
    // The two new rows got numbers 4 and 5, in the order saved.
    EXPECT_EQ(rs->text(2, 0) + rs->text(2, 1) + "," + rs->text(3, 0) + rs->text(3, 1), "4圣经,5诗歌");
    // 4 at opening, 5 after the first save and 6 after the second.
    EXPECT_EQ(shown, (QStringList{"4", "5", "6"}));
    // Closes the window so the return case's open() finds its own.
    deleteModuleWindows();
  }
}
