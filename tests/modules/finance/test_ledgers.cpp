// Income, expenses and assets through the real libraries' windows.
#include "finance_fixture.h"
#include "datebox.h"

#include <QLayout>
#include <QMenu>
#include <QPlainTextEdit>

using namespace tc;
using namespace tc::test;

namespace {

struct LedgerLib {
  const char *file, *caption, *table, *word, *amountInput;
  QList<QPair<QString, QString>> inputs; // besides the amount
};
const LedgerLib kLedgers[] = {
    {"dll_income", "收入管理", "收入管理", "收入", "编辑框_收入金额",
     {{"组合框_收入来源", "奉献"}, {"组合框_经手人", "王"}, {"组合框_审核", "李"}, {"编辑框_备注", "主日"}}},
    {"dll_expenses", "支出管理", "支出管理", "支出", "编辑框_支出金额",
     {{"编辑框_支出用途", "电费"}, {"组合框_支出分类", "水电"}, {"组合框_经手人", "王"},
      {"组合框_审核", "李"}, {"编辑框_备注", "十月"}}},
};

class Ledgers : public FinanceTest {};

// Opens each finance library and checks three things. It must export the version, entry and
// move-window symbols. Its version text must begin with its number and name lines. Its row in 菜单表
// must name the library's file. dll_deposits is also expected to report exactly the text that
// dll_income reports.
TEST_F(Ledgers, EveryFinanceLibraryCarriesItsNumberAndNameAndDepositsThoseOfIncome) {
  const struct {
    const char *file, *number, *name, *code;
  } libs[] = {
      {"dll_income", "016", "收入管理", "1004_01"},          {"dll_expenses", "017", "支出管理", "1004_02"},
      {"dll_financesummary", "018", "财务分类汇总报表", "1004_03"}, {"dll_ledgerquery", "019", "收支查询", "1004_04"},
      {"dll_deposits", "016", "收入管理", "1004_05"},        {"dll_assets", "032", "资产管理", "1007_01"},
  };
  // Filled when dll_income comes round. dll_income sits before dll_deposits in libs, so the
  // equality check at the deposits entry compares against a real text; putting dll_deposits first
  // would break that check.
  QString incomeInfo;
  for (const auto &l : libs) {
    SCOPED_TRACE(l.file);
    void *h = financeLibrary(QString::fromUtf8(l.file));
    ASSERT_NE(h, nullptr);
    auto version = reinterpret_cast<tc_text_fn>(findSymbol(h, exports::versionInfo));
    ASSERT_NE(version, nullptr);
    ASSERT_NE(findSymbol(h, exports::entry), nullptr);
    ASSERT_NE(findSymbol(h, exports::moveWindow), nullptr);
    const QString info = QString::fromUtf8(version());
    // The two lines end in CRLF and are matched with startsWith, so a library may add further
    // lines after its name.
    EXPECT_TRUE(info.startsWith(QStringLiteral("模块编号：%1\r\n模块名称：%2\r\n")
                                    .arg(QString::fromUtf8(l.number), QString::fromUtf8(l.name))))
        << info.toStdString();
    if (QString::fromUtf8(l.file) == QStringLiteral("dll_income"))
      incomeInfo = info;
    if (QString::fromUtf8(l.file) == QStringLiteral("dll_deposits"))
      EXPECT_EQ(info, incomeInfo);
    // The delivered menu row names this library.
    EXPECT_EQ(db->scalar("SELECT \"调用DLL\" FROM \"菜单表\" WHERE \"编号\" = ?1", {QString::fromUtf8(l.code)})
                  .value_or(QVariant())
                  .toString(),
              QString::fromUtf8(l.file) + ".dll");
  }
}

// Runs the same add sequence through both ledgers. Accepted amounts raise the count and the total.
// Refused ones leave the table untouched and report an error naming the amount field. Each dialog
// proposes the next record number, and the label's total is checked to the cent.
TEST_F(Ledgers, BothLedgersAddWithTheNextNumberRefuseBadAmountsAndTotalToTheCent) {
  for (const LedgerLib &l : kLedgers) {
    SCOPED_TRACE(l.file);
    const QString table = QString::fromUtf8(l.table), word = QString::fromUtf8(l.word);
    // The window belongs to the test and is deleted at the end of each ledger's pass, before the
    // next library is opened.
    tmpl::ManagementWindow *w = open(l.file, l.caption);
    ASSERT_NE(w, nullptr);
    // Ten commands, no 查找 in the toolbar or the pop-up menu.
    EXPECT_EQ(w->toolbar()->actions().size(), 10);
    for (QAction *a : w->toolbar()->actions() + w->popupMenu()->actions())
      EXPECT_FALSE(a->text().startsWith(QStringLiteral("查找")));
    // With an empty table the label reads a count of 0 and a total of 0.00.
    EXPECT_EQ(label(w), word + QStringLiteral("笔数为：0 笔     ") + word + QStringLiteral("总金额为：0.00 元"));

    // One typed amount. message holds the success text expected; nullptr means the save must be
    // refused with an error.
    struct Add {
      const char *amount;
      const char *message;
    };
    // 0.29 and 19.99 are below their cents in binary: a total that truncates reads 1020.76.
    const Add adds[] = {{"0.29", "添加数据成功！"},
                        {"19.990", "添加数据成功！"},
                        {"1.005", nullptr},
                        {"1000000.001", nullptr},
                        {"十元", nullptr},
                        {"1,2.5", nullptr},
                        {"1,000.50", "添加数据成功！"},
                        // Decimals of the value, not of its spelling: 42.47 and 42.471.
                        {"42470e-3", "添加数据成功！"},
                        {"42471e-3", nullptr}};
    // Written by the dialog callback from the number box as the dialog opens, before anything is
    // typed, so it records the number the dialog proposes.
    QString shownNumber;
    for (const Add &a : adds) {
      SCOPED_TRACE(a.amount);
      // Cleared for each amount so that a log size of one means exactly one prompt for this save.
      folder.prompts.log.clear();
      auto inputs = l.inputs;
      inputs.prepend({QString::fromUtf8(l.amountInput), QString::fromUtf8(a.amount)});
      // Runs on the add dialog: records the proposed number, sets the date, types the amount first
      // and then the other inputs, clicks the save button and rejects the dialog so the command
      // returns. It captures this iteration's locals by reference, hence the reset right after the
      // command.
      folder.prompts.onDialog = [&](QDialog *d) {
        EXPECT_EQ(d->windowTitle(), QString::fromUtf8(l.caption) + QStringLiteral("——信息增加"));
        shownNumber = d->findChild<QLineEdit *>("编辑框_编号")->text();
        setDate(d, "日期框1", QDate(2009, 11, 8));
        for (const auto &[name, text] : inputs)
          type(d, name, text);
        click(d, "超级按钮1");
        d->reject();
      };
      // Counted before the command. A refused save must leave the count at this value.
      const int before = count(table);
      command(w, "增加");
      folder.prompts.onDialog = nullptr;
      // The proposal is always the row count plus one. Example: after 0.29 and 19.990 are added
      // the count is 2, so the dialog for "1.005" shows 3. It still shows 3 for the next refused
      // amounts, because they add nothing.
      EXPECT_EQ(shownNumber, QString::number(before + 1));
      ASSERT_EQ(folder.prompts.log.size(), 1);
      if (a.message) {
        EXPECT_EQ(folder.prompts.lastText(), QString::fromUtf8(a.message));
        EXPECT_EQ(count(table), before + 1);
      } else {
        // The refusal prompt carries the error icon and quotes the field, e.g. “收入金额” or “支出金额”,
        // built from word.
        EXPECT_EQ(folder.prompts.log[0].icon, Icon::Error);
        EXPECT_TRUE(folder.prompts.lastText().contains(QStringLiteral("“") + word + QStringLiteral("金额”")))
            << folder.prompts.lastText().toStdString();
        EXPECT_EQ(count(table), before);
      }
    }
    // Four adds succeed: 0.29 + 19.99 + 1000.50 + 42.47 = 1063.25. The five refusals are 1.005,
    // 1000000.001, 十元, 1,2.5 and 42471e-3 (42.471).
    EXPECT_EQ(label(w), word + QStringLiteral("笔数为：4 笔     ") + word + QStringLiteral("总金额为：1063.25 元"));
    auto rs = db->readTable(table);
    // The table stores the date as 2009-11-08, while the grid shows the same day as 2009年11月8日.
    EXPECT_EQ(rs->text(0, word + QStringLiteral("日期")), QStringLiteral("2009-11-08"));
    // The model's columns sit one past their index in fields(), hence the +1 for both date and
    // amount.
    const int date = w->model().fields().indexOf(word + QStringLiteral("日期")) + 1;
    const int amount = w->model().fields().indexOf(word + QStringLiteral("金额")) + 1;
    EXPECT_EQ(w->model().text(0, date), QStringLiteral("2009年11月8日"));
    // Row 1 is the "19.990" add, shown with two decimals. Row 3 is the "42470e-3" add, shown as
    // 42.47.
    EXPECT_EQ(w->model().text(1, amount), QStringLiteral("19.99"));
    EXPECT_EQ(w->model().text(3, amount), QStringLiteral("42.47"));
    delete w;
  }
}

TEST_F(Ledgers, AWriteTheDatabaseRefusesIsReportedAndNothingIsAdded) {
  // The trigger aborts every insert into 收入管理, so the window's save must fail at the database
  // rather than in its own checks.
  ASSERT_TRUE(db->exec("CREATE TRIGGER refuse BEFORE INSERT ON \"收入管理\" BEGIN SELECT RAISE(ABORT, '写入被拒绝'); END"));
  tmpl::ManagementWindow *w = open("dll_income", "收入管理");
  ASSERT_NE(w, nullptr);
  auto inputs = kLedgers[0].inputs;
  inputs.prepend({"编辑框_收入金额", "5"});
  saveThroughDialog(w, "增加", inputs);
  ASSERT_EQ(folder.prompts.log.size(), 1);
  EXPECT_EQ(folder.prompts.log[0].icon, Icon::Error);
  // The failure is one error prompt whose text starts with 添加数据失败！, and the table stays empty.
  EXPECT_TRUE(folder.prompts.lastText().startsWith(QStringLiteral("添加数据失败！"))) << folder.prompts.lastText().toStdString();
  EXPECT_EQ(count("收入管理"), 0);
}

// 修改 saved without a change changes no stored amount: an amount of at most two decimals shows as
// the grid shows it and saves as it was; one with more (an older backup, a hand edit) shows as
// stored and is refused by the two-decimal rule, never rounded away without a word.
TEST_F(Ledgers, ModifySavedUnchangedChangesNoStoredAmount) {
  // The full text expected only for the three-decimal case. Its quoted amount is the value as
  // stored.
  const QString refused = QStringLiteral("“收入金额”最多只能有两位小数，“33.335”不是有效的金额。");
  // Worked cases. 0.1 + 0.2 is stored as a double just above 0.3 and shows as 0.30. Saving
  // unchanged writes 0.3. The integer 30 shows 30.00 and quotes back as 30. 12.5 shows 12.50 and
  // quotes as 12.5.
  const struct {
    const char *name;
    QVariant stored; // written straight into the file, past the data layer's conversion
    QString shown;
    QString message;
    QString storedAfter; // quote() of the amount after the save
  } cases[] = {
      {"three decimals", 33.335, "33.335", refused, "33.335"},
      {"a whole amount", qint64(30), "30.00", "修改数据成功！", "30"},
      {"two decimals", 12.5, "12.50", "修改数据成功！", "12.5"},
      {"binary noise below the cent", 0.1 + 0.2, "0.30", "修改数据成功！", "0.3"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each case so the single added row is row 0 and amount() reads exactly that row.
    ASSERT_TRUE(db->exec("DELETE FROM \"收入管理\""));
    addIncome("2009-11-08", 1, "奉献");
    // Overwrites the amount after addIncome, so the file holds exactly c.stored.
    ASSERT_TRUE(db->exec("UPDATE \"收入管理\" SET \"收入金额\" = ?1", {c.stored}));
    auto amount = [&] {
      return db->scalar("SELECT quote(\"收入金额\") FROM \"收入管理\"").value_or(QVariant()).toString();
    };
    // Read before the window opens. It is compared again only when the save is refused, to prove
    // the stored value is untouched.
    const QString before = amount();
    tmpl::ManagementWindow *w = open("dll_income", "收入管理");
    ASSERT_NE(w, nullptr);
    selectRow(w->grid(), 0);
    folder.prompts.log.clear();
    QString shown;
    // The callback clicks save without editing anything. What gets saved is therefore whatever the
    // dialog loaded into its amount box, recorded in shown.
    TC_EXPECT_DIALOG(folder.prompts, [&](QDialog *d) {
      EXPECT_EQ(d->windowTitle(), QStringLiteral("收入管理——信息修改"));
      shown = d->findChild<QLineEdit *>("编辑框_收入金额")->text();
      click(d, "超级按钮1");
    });
    command(w, "修改");
    EXPECT_EQ(shown, c.shown);
    // Exactly one prompt for the save, either the refusal or 修改数据成功！.
    EXPECT_EQ(folder.prompts.texts(), QStringList{c.message});
    EXPECT_EQ(amount(), c.storedAfter);
    if (c.message == refused)
      EXPECT_EQ(amount(), before);
    delete w;
  }
}

// The amount "abc" would be refused on its own, yet the expected prompt is the empty-input one.
// That proves the empty check runs first and stops the save.
TEST_F(Ledgers, AnEmptyInputIsRefusedBeforeTheAmountIsLookedAt) {
  tmpl::ManagementWindow *w = open("dll_expenses", "支出管理");
  ASSERT_NE(w, nullptr);
  auto inputs = kLedgers[1].inputs;
  // In the expenses list, index 0 is 编辑框_支出用途. Blanking it leaves one empty input.
  inputs[0].second = QString(); // 支出用途
  inputs.prepend({"编辑框_支出金额", "abc"});
  saveThroughDialog(w, "增加", inputs);
  EXPECT_EQ(folder.prompts.texts(),
            QStringList{"输入的信息不能有空！若信息不确定，则可用“无”或“未知”填写！"});
  EXPECT_EQ(count("支出管理"), 0);
}

// The remarks of income, expenses and deposits are boxes several lines high, at least as large as
// their forms have them; their lines are saved and loaded again as typed.
TEST_F(Ledgers, RemarksAreMultiLineBoxesWhoseLinesAreKept) {
  // size is the smallest the remark box may be once laid out. inputs fill every other field so
  // that the save succeeds.
  struct Case {
    const char *file, *caption, *table;
    QSize size;
    QList<QPair<QString, QString>> inputs; // besides the remark
  };
  const Case cases[] = {
      {"dll_income", "收入管理", "收入管理", {410, 48},
       {{"编辑框_收入金额", "5"}, {"组合框_收入来源", "奉献"}, {"组合框_经手人", "王"}, {"组合框_审核", "李"}}},
      {"dll_expenses", "支出管理", "支出管理", {410, 55},
       {{"编辑框_支出金额", "5"}, {"编辑框_支出用途", "电费"}, {"组合框_支出分类", "水电"},
        {"组合框_经手人", "王"}, {"组合框_审核", "李"}}},
      {"dll_deposits", "存款管理", "存款管理", {416, 48},
       {{"编辑框_支票编号", "ZP001"}, {"编辑框_存入金额", "100"}, {"编辑框_存入年限", "1"},
        {"组合框_存款银行", "工商银行"}, {"编辑框_利率", "2%"}, {"组合框_存款人", "王"}, {"组合框_存款帐号", "6222"}}},
  };
  // The newline makes the remark two lines long, so the check proves line breaks survive the save
  // and the reload.
  const QString remark = QStringLiteral("十月电费\n张伟、刘芳、赵丽等12人经手");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    tmpl::ManagementWindow *w = open(c.file, c.caption);
    ASSERT_NE(w, nullptr);
    QSize size;
    TC_EXPECT_DIALOG(folder.prompts, [&](QDialog *d) {
      auto *box = d->findChild<QPlainTextEdit *>("编辑框_备注");
      ASSERT_NE(box, nullptr);
      // Forces the layout to compute geometries now. size() then reflects the laid-out box, since
      // the dialog may not have been shown yet.
      d->layout()->activate();
      size = box->size();
      for (const auto &[name, text] : c.inputs)
        type(d, name, text);
      type(d, "编辑框_备注", remark);
      click(d, "超级按钮1");
    });
    command(w, "增加");
    EXPECT_GE(size.width(), c.size.width());
    EXPECT_GE(size.height(), c.size.height());
    EXPECT_EQ(folder.prompts.lastText(), QStringLiteral("添加数据成功！"));
    // Row 0 is the only row, so its 备注 must equal the typed text, newline included.
    EXPECT_EQ(db->readTable(QString::fromUtf8(c.table))->text(0, "备注"), remark);
    selectRow(w->grid(), 0);
    QString loaded;
    // Reopening the row through 修改 checks that the loaded text equals what was saved.
    TC_EXPECT_DIALOG(folder.prompts,
                     [&](QDialog *d) { loaded = qobject_cast<tmpl::RecordDialog *>(d)->text("编辑框_备注"); });
    command(w, "修改");
    EXPECT_EQ(loaded, remark);
    delete w;
  }
}

// An expense added as the treasurer does it, through the real message box: a click on 增加, Return
// to close "添加数据成功！", one more Return. One expense; the focus is back in the date.
TEST_F(Ledgers, AnExpenseAddedWithTheKeyboardIsAddedOnce) {
  // Drives real modal windows in order. The first step fills and saves the dialog. The second
  // answers the success message with Return and records its text in seen.
  tmpl::ManagementWindow *w = open("dll_expenses", "支出管理");
  ASSERT_NE(w, nullptr);
  RealPrompts real;
  QString seen, focused;
  ModalDriver driver({[&](QWidget *modal) {
                        auto *d = qobject_cast<QDialog *>(modal);
                        ASSERT_NE(d, nullptr);
                        type(d, "编辑框_支出金额", "12.50");
                        for (const auto &[name, text] : kLedgers[1].inputs)
                          type(d, name, text);
                        // The helper's result is the name of the widget holding focus, which is
                        // expected to be the date box.
                        focused = saveThenReturnAgain(d);
                      },
                      pressKey(Qt::Key_Return, &seen)});
  command(w, "增加");
  EXPECT_EQ(driver.handled(), 2);
  EXPECT_EQ(driver.unexpected(), 0);
  EXPECT_EQ(seen, QStringLiteral("添加数据成功！"));
  EXPECT_EQ(focused, QStringLiteral("日期框1"));
  // A single row shows the extra Return did not save a second time.
  EXPECT_EQ(count("支出管理"), 1);
}

// A dictionary box takes a shorter new value as typed, whether the box is left with Tab or
// Return: nothing completes it, and an entry that differs only in case is not taken for it. An
// entry picked from the box's list is taken.
TEST_F(Ledgers, ADictionaryBoxKeepsWhatIsTypedUnlessAnEntryIsPicked) {
  // Office is added to the dictionary so that case 丙's typed "office" differs from an entry only
  // in letter case.
  ASSERT_TRUE(db->insert("字典_支出分类", {{"支出分类", "Office"}}));
  tmpl::ManagementWindow *w = open("dll_expenses", "支出管理");
  ASSERT_NE(w, nullptr);
  struct Case {
    const char *purpose, *typed;
    Qt::Key end;          // pressed after typing, as the keyboard sends it
    const char *picked;   // the list opened after typing, this typed into it to find an entry
    const char *left;     // where the focus is then
    const char *saved;
  };
  // Cases 甲 and 丙 leave the box with Tab, so focus moves on to 组合框_经手人. Cases 乙 and 丁 use Return,
  // which keeps focus in the box. Only 丁 opens the list with F4 and types 慈 to find an entry, so
  // what is saved is 慈善救济 instead of the typed 慈善.
  const Case cases[] = {
      {"甲", "慈善", Qt::Key_Tab, nullptr, "组合框_经手人", "慈善"},
      {"乙", "慈善", Qt::Key_Return, nullptr, "组合框_支出分类", "慈善"},
      {"丙", "office", Qt::Key_Tab, nullptr, "组合框_经手人", "office"},
      {"丁", "慈善", Qt::Key_Return, "慈", "组合框_支出分类", "慈善救济"},
  };
  RealPrompts real;
  // messages is sized once to the number of cases. Each pressKey step keeps a pointer to its own
  // slot, which stays valid because the list is never resized afterwards.
  QStringList shown, left, messages(std::size(cases));
  // One step runs all four cases inside a single add dialog. Each save's success message is a
  // separate modal, answered by the Return steps appended below, so the driver should handle 1 + 4
  // modals.
  QList<ModalDriver::Step> steps{[&](QWidget *modal) {
    auto *d = qobject_cast<QDialog *>(modal);
    ASSERT_NE(d, nullptr);
    auto *box = d->findChild<QComboBox *>("组合框_支出分类");
    ASSERT_NE(box, nullptr);
    for (const Case &c : cases) {
      d->activateWindow(); // as a window manager does once a message is gone (offscreen none does)
      ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == d; }));
      type(d, "编辑框_支出金额", "1");
      for (const auto &[name, text] : kLedgers[1].inputs)
        if (name != QStringLiteral("组合框_支出分类"))
          type(d, name, text);
      type(d, "编辑框_支出用途", QString::fromUtf8(c.purpose));
      QTest::mouseClick(box->lineEdit(), Qt::LeftButton);
      ASSERT_TRUE(box->hasFocus());
      // Selects the previous case's text so the new typing replaces it.
      box->lineEdit()->selectAll();
      typeWithInputMethod(box->lineEdit(), QString::fromUtf8(c.typed));
      if (c.picked) {
        // A null widget sends the key to whatever has focus, as the keyboard would.
        QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_F4);
        ASSERT_TRUE(QTest::qWaitFor([&] { return box->view()->isVisible(); }));
        keys(box->view(), QString::fromUtf8(c.picked));
      }
      QTest::keyClick(static_cast<QWidget *>(nullptr), c.end);
      // Recorded before the save click, which raises the message box.
      shown << box->currentText();
      left << focusedName(d);
      click(d, "超级按钮1");
    }
    // Closes the dialog after the last case so the 增加 command returns.
    d->reject();
  }};
  for (QString &m : messages)
    steps << pressKey(Qt::Key_Return, &m);
  ModalDriver driver(steps);
  command(w, "增加");
  EXPECT_EQ(driver.handled(), 1 + int(std::size(cases)));
  EXPECT_EQ(driver.unexpected(), 0);
  QStringList expectShown, expectLeft, expectSaved;
  for (const Case &c : cases) {
    expectShown << QString::fromUtf8(c.saved);
    expectLeft << QString::fromUtf8(c.left);
    expectSaved << QString::fromUtf8(c.purpose) + " " + QString::fromUtf8(c.saved);
  }
  EXPECT_EQ(shown, expectShown);
  EXPECT_EQ(left, expectLeft);
  EXPECT_EQ(messages, QStringList(std::size(cases), QStringLiteral("添加数据成功！")));
  QStringList saved;
  auto rs = db->query("SELECT \"支出用途\", \"支出分类\" FROM \"支出管理\" ORDER BY rowid");
  for (size_t i = 0; rs && i < rs->size(); ++i)
    saved << rs->text(i, 0) + " " + rs->text(i, 1);
  EXPECT_EQ(saved, expectSaved);
}

// Asset tests share one window opener and one full input set. Only the number and the price vary
// between calls.
class Assets : public FinanceTest {
protected:
  tmpl::ManagementWindow *open() { return FinanceTest::open("dll_assets", "资产管理"); }
  QList<QPair<QString, QString>> inputs(const QString &number, const QString &price) {
    return {{"编辑框_编号", number},      {"编辑框_名称", "投影仪"},   {"编辑框_购置价格", price},
            {"编辑框_数量", "2"},         {"编辑框_用途", "聚会"},     {"编辑框_购置日期", "2009年11月8日"},
            {"编辑框_购置人", "张"},      {"编辑框_保管人", "李"},     {"编辑框_使用年限", "5"},
            {"组合框_物品状态", "良好"}};
  }
};

TEST_F(Assets, TheTypedNumberIsWrittenThePriceMustBeMoneyAndCaptionsAreFixed) {
  tmpl::ManagementWindow *w = open();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->findChild<QLabel *>("透明标签1"), nullptr);
  // The first add types the price "abc". It is expected to show only the add dialog and to be
  // refused with a prompt starting with “购置价格”.
  EXPECT_EQ(saveThroughDialog(w, "增加", inputs("ZC-001", "abc")), QStringList{"资产信息增加"});
  EXPECT_TRUE(folder.prompts.lastText().startsWith(QStringLiteral("“购置价格”"))) << folder.prompts.lastText().toStdString();
  EXPECT_EQ(count("资产管理_资产管理"), 0);
  saveThroughDialog(w, "增加", inputs("ZC-001", "1999.5"));
  saveThroughDialog(w, "增加", inputs("ZC-002", "0.1"));
  EXPECT_EQ(folder.prompts.lastText(), QStringLiteral("添加数据成功！"));
  auto rs = db->readTable("资产管理_资产管理");
  ASSERT_EQ(rs->size(), 2u);
  EXPECT_EQ(rs->text(0, "编号"), QStringLiteral("ZC-001"));
  EXPECT_EQ(rs->text(0, "购置日期"), QStringLiteral("2009年11月8日"));
  const int price = w->model().fields().indexOf("购置价格") + 1;
  EXPECT_EQ(w->model().text(0, price), QStringLiteral("1999.50"));

  // Modify goes by the chosen row, not by the typed number.
  ASSERT_TRUE(db->exec("UPDATE \"资产管理_资产管理\" SET \"编号\" = 'ZC-001'"));
  selectRow(w->grid(), 1);
  QString loaded;
  folder.prompts.onDialog = [&](QDialog *d) {
    EXPECT_EQ(d->windowTitle(), QStringLiteral("资产信息修改"));
    loaded = d->findChild<QLineEdit *>("编辑框_购置价格")->text();
    type(d, "编辑框_名称", "音响");
    click(d, "超级按钮1");
    d->reject();
  };
  command(w, "修改");
  folder.prompts.onDialog = nullptr;
  EXPECT_EQ(loaded, QStringLiteral("0.10")); // as the grid shows it
  EXPECT_EQ(folder.prompts.lastText(), QStringLiteral("修改数据成功！"));
  rs = db->readTable("资产管理_资产管理");
  EXPECT_EQ(rs->text(0, "名称"), QStringLiteral("投影仪"));
  EXPECT_EQ(rs->text(1, "名称"), QStringLiteral("音响"));
}

// 购置日期 is a date-entry box in the dialog and the search: a typed date is kept as the box shows
// it, what is no date is refused, and a month typed into the search finds that month's assets.
// Dates stored before as typed text show as they were. The record number's column has a caption.
TEST_F(Assets, ThePurchaseDateIsADateEntryBoxAndTheRecordNumberHasACaption) {
  // Two rows whose dates are free text, one of them no date at all. The grid must show both as
  // stored.
  for (const char *date : {"2009-11-8", "上个月"})
    ASSERT_TRUE(db->insert("资产管理_资产管理", {{"编号", "旧"}, {"名称", "旧"}, {"购置价格", 1}, {"数量", 1},
                                                 {"用途", "x"}, {"购置日期", date}, {"购置人", "a"},
                                                 {"保管人", "b"}, {"使用年限", "3"}, {"物品状态", "良好"}}));
  tmpl::ManagementWindow *w = open();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->model().headerData(1, Qt::Horizontal).toString(), QStringLiteral("序号"));
  const int dateColumn = w->model().fields().indexOf("购置日期") + 1;
  EXPECT_EQ(w->model().text(0, dateColumn), QStringLiteral("2009-11-8"));
  EXPECT_EQ(w->model().text(1, dateColumn), QStringLiteral("上个月"));

  struct Typed {
    const char *text, *stored; // stored nullptr: refused
  };
  // 上个月 is refused. 2009-11-20 is stored in the box's form, 2009年11月20日, and 2009年12月1日 is kept as
  // typed.
  const Typed typed[] = {{"上个月", nullptr}, {"2009-11-20", "2009年11月20日"}, {"2009年12月1日", "2009年12月1日"}};
  for (const Typed &t : typed) {
    SCOPED_TRACE(t.text);
    folder.prompts.log.clear();
    QString focused;
    TC_EXPECT_DIALOG(folder.prompts, [&](QDialog *d) {
      ASSERT_NE(qobject_cast<tmpl::DateBox *>(d->findChild<QWidget *>("编辑框_购置日期")), nullptr);
      auto in = inputs(t.text, "10");
      for (auto &[name, text] : in)
        if (name == QStringLiteral("编辑框_购置日期"))
          text = QString::fromUtf8(t.text);
      for (const auto &[name, text] : in)
        type(d, name, text);
      click(d, "超级按钮1");
      // Read after the save click. For the refused case, focus is expected back in the date box.
      focused = focusedName(d);
    });
    command(w, "增加");
    auto stored = db->scalar("SELECT \"购置日期\" FROM \"资产管理_资产管理\" WHERE \"编号\" = ?1", {QString::fromUtf8(t.text)});
    if (t.stored) {
      EXPECT_EQ(folder.prompts.texts(), QStringList{"添加数据成功！"});
      ASSERT_TRUE(stored.has_value());
      EXPECT_EQ(stored->toString(), QString::fromUtf8(t.stored));
    } else {
      EXPECT_EQ(folder.prompts.texts(), QStringList{"“购置日期”不是有效的日期！请按“2009年10月5日”的形式输入。"});
      EXPECT_EQ(focused, QStringLiteral("编辑框_购置日期"));
      // A refused date must leave either no row or a null date.
      EXPECT_FALSE(stored.has_value() && !stored->isNull());
    }
  }

  struct Search {
    const char *text;
    QStringList numbers; // 编号 of the rows found
  };
  // A month finds only the row dated in November 2009. The empty text finds all four rows in
  // insertion order, the two old rows included.
  const Search searches[] = {{"2009年11月", {"2009-11-20"}},
                             {"2009-12-1", {"2009年12月1日"}},
                             {"", {"旧", "旧", "2009-11-20", "2009年12月1日"}}};
  TC_EXPECT_DIALOG(folder.prompts, [&](QDialog *d) {
    auto *s = qobject_cast<tmpl::SearchWindow *>(d);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->model().headerData(1, Qt::Horizontal).toString(), QStringLiteral("序号"));
    auto *box = qobject_cast<tmpl::DateBox *>(d->findChild<QWidget *>("编辑框_购置日期"));
    ASSERT_NE(box, nullptr);
    const int number = s->model().fields().indexOf("编号") + 1;
    for (const Search &search : searches) {
      SCOPED_TRACE(search.text);
      type(d, "编辑框_购置日期", QString::fromUtf8(search.text));
      QTest::keyClick(box, Qt::Key_Return); // the date counts once it is finished
      QStringList found;
      for (int r = 0; r < s->model().recordCount(); ++r)
        found << s->model().text(r, number);
      EXPECT_EQ(found, search.numbers);
    }
  });
  command(w, "查找");
}

TEST_F(Assets, SearchOffersTheConditionShowsMoneyAndPrintOpensThePreviewAtOnce) {
  // Three chairs at 0.1 and one piano at 12000.5, so the shown prices are 0.10 (three times) and
  // 12000.50.
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(db->insert("资产管理_资产管理", {{"编号", QString("ZC-%1").arg(i)}, {"名称", "椅子"},
                                                 {"购置价格", 0.1}, {"数量", 1}, {"用途", "x"},
                                                 {"购置日期", "2009年1月1日"}, {"购置人", "a"},
                                                 {"保管人", "b"}, {"使用年限", "3"}, {"物品状态", "良好"}}));
  ASSERT_TRUE(db->insert("资产管理_资产管理", {{"编号", "ZC-9"}, {"名称", "钢琴"}, {"购置价格", 12000.5}, {"数量", 1},
                                               {"用途", "x"}, {"购置日期", "2009年1月1日"}, {"购置人", "a"},
                                               {"保管人", "b"}, {"使用年限", "3"}, {"物品状态", "良好"}}));
  tmpl::ManagementWindow *w = open();
  ASSERT_NE(w, nullptr);
  bool searched = false;
  folder.prompts.onDialog = [&](QDialog *d) {
    searched = true;
    EXPECT_EQ(d->windowTitle(), QStringLiteral("资产信息查找"));
    auto *state = d->findChild<QComboBox *>("组合框_物品状态");
    ASSERT_NE(state, nullptr);
    // The state box offers a single item, 良好.
    EXPECT_EQ(state->count(), 1);
    EXPECT_EQ(state->itemText(0), QStringLiteral("良好"));
    auto *s = qobject_cast<tmpl::SearchWindow *>(d);
    EXPECT_EQ(s->model().text(0, s->model().fields().indexOf("购置价格") + 1), QStringLiteral("0.10"));
    type(d, "编辑框_编号", "ZC-1");
    EXPECT_EQ(s->model().recordCount(), 1);
    type(d, "编辑框_编号", "无此编号");
    EXPECT_EQ(s->model().recordCount(), 0);
    // The price typed as the grid shows it, as well as stored.
    type(d, "编辑框_编号", "");
    // Expected counts: 12000.50 finds 1 row and 0.10 finds 3. 0.5 finds 1, since "0.5" occurs only
    // in 12000.50. 0 finds all 4, since "0" occurs in both shown prices.
    for (const auto &[typed, rows] : {std::pair{"12000.50", 1}, {"0.10", 3}, {"0.5", 1}, {"0", 4}}) {
      type(d, "编辑框_购置价格", typed);
      EXPECT_EQ(s->model().recordCount(), rows) << typed;
    }
    d->reject();
  };
  command(w, "查找");
  EXPECT_TRUE(searched);
  EXPECT_TRUE(folder.prompts.log.isEmpty()); // an empty result is no message here

  const QString pdf = tmp.filePath("assets.pdf");
  QStringList dialogs;
  // Records every dialog class the print command opens and writes the preview to a PDF. Only the
  // print preview dialog is expected.
  folder.prompts.onDialog = [&](QDialog *d) {
    dialogs << d->metaObject()->className();
    printPreviewTo(d, pdf);
  };
  command(w, "打印");
  folder.prompts.onDialog = nullptr;
  EXPECT_EQ(dialogs, QStringList{"QPrintPreviewDialog"});
  EXPECT_TRUE(folder.prompts.log.isEmpty());
  const QString text = pdfText(pdf);
  EXPECT_TRUE(text.contains("资产管理表")) << text.toStdString();
  // Each of the three chairs appears once in the printed table.
  EXPECT_EQ(text.count("椅子"), 3) << text.toStdString();
  EXPECT_TRUE(text.contains("12000.80")) << text.toStdString(); // the 合计 of 3 × 0.10 and 12000.50
}

} // namespace
