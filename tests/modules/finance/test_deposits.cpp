// Bank deposits: the save's maturity, interest and flag rules, the totals label, the search with
// its date criterion and the period report, through the real library's windows.
#include "finance_fixture.h"

using namespace tc;
using namespace tc::test;

namespace {

const QString kDeposits = QStringLiteral("存款管理");

class Deposits : public FinanceTest {
protected:
  tmpl::ManagementWindow *open() { return FinanceTest::open("dll_deposits", "存款管理"); }
  QList<QPair<QString, QString>> inputs(const QString &amount, const QString &term, const QString &rate,
                                        const QString &note = QStringLiteral("备用金")) {
    return {{"编辑框_支票编号", "ZP001"}, {"编辑框_存入金额", amount}, {"编辑框_存入年限", term},
            {"组合框_存款银行", "工商银行"}, {"编辑框_利率", rate},     {"组合框_存款人", "王会计"},
            {"组合框_存款帐号", "6222"},     {"编辑框_备注", note}};
  }
  qint64 addRow(const QString &date, double amount, const QString &flag = {}) {
    auto id = db->insert(kDeposits, {{"支票编号", "Z"}, {"是否已到期", flag}, {"存款日期", date},
                                      {"存入金额", amount}, {"存入年限", "1"}, {"存款银行", "农行"},
                                      {"利率", "2%"}, {"存款人", "甲"}, {"到期日期", "2000年1月1日"},
                                      {"到期利息", 0.0}, {"存款帐号", "1"}, {"备注", "无"}});
    EXPECT_TRUE(id.has_value());
    return id.value_or(0);
  }
  // Prints the period report of March 2009 into pdf; the number of previews shown.
  int printMarch2009(tmpl::ManagementWindow *w, const QString &pdf) {
    int previews = 0;
    folder.prompts.onDialog = [&](QDialog *d) {
      if (d->objectName() == QStringLiteral("生成报表")) {
        d->findChild<QComboBox *>("组合框_报表类型")->setCurrentText("按月份生成");
        d->findChild<QComboBox *>("组合框_报表年份")->setCurrentText("2009年");
        d->findChild<QComboBox *>("组合框_时间范围")->setCurrentText("3月");
        click(d, "超级按钮1");
        d->reject();
        return;
      }
      ++previews;
      printPreviewTo(d, pdf);
    };
    command(w, "打印");
    folder.prompts.onDialog = nullptr;
    return previews;
  }
};

// Each case saves one deposit through the add dialog on an empty table. A refused case checks only
// the error prompt and that no row was written. An accepted case checks the stored due date, the
// interest in cents, the matured flag, the date, the rate text and the window's row count.
TEST_F(Deposits, SaveWorksOutMaturityInterestAndFlagOrRefusesWhatIsNoNumber) {
  struct Case {
    QDate date;
    const char *term, *amount, *rate;
    const char *due;     // "" when refused
    qint64 interestCents;
    const char *flag;
    const char *refusal; // start of the message when refused
  };
  // Worked interest: 10000 at 2.25% is 225.00 (22500 cents) for both terms 3 and 5. 333.33 at 1.5%
  // is 4.99995, stored as 500 cents. 30 at 1.15% is 0.345, giving 35 cents. 0.10 at 3% is 0.003,
  // giving 0. A term of 0 gives the deposit date back as the due date. At 100% the interest equals
  // the amount.
  const Case cases[] = {
      {{2009, 11, 8}, "3", "10000", "2.25%", "2012年11月8日", 22500, "√", nullptr},
      // Only a trailing "%" or "％" is dropped: "2.25" keeps its last digit.
      {{2009, 11, 8}, "3", "10000", "2.25", "2012年11月8日", 22500, "√", nullptr},
      {{2009, 11, 8}, "3", "10000", "2.25％", "2012年11月8日", 22500, "√", nullptr},
      // The term does not enter the interest.
      {{2009, 11, 8}, "5", "10000", "2.25%", "2014年11月8日", 22500, "√", nullptr},
      {{2008, 2, 29}, "1", "100", "5%", "2009年2月29日", 500, "√", nullptr},
      {{2009, 11, 8}, "0", "10000", "1%", "2009年11月8日", 10000, "√", nullptr},
      {{2009, 11, 8}, "1", "333.33", "1.5%", "2010年11月8日", 500, "√", nullptr},
      {{2098, 1, 5}, "1", "0.10", "3%", "2099年1月5日", 0, "", nullptr},
      // The rate as the exact decimal typed, the half cent rounded up: as a binary double 1.15
      // and 4.35 lie below themselves and gave 0.34, 0.80 and 1.30.
      {{2009, 11, 8}, "1", "30.00", "1.15%", "2010年11月8日", 35, "√", nullptr},
      {{2009, 11, 8}, "1", "70.00", "1.15%", "2010年11月8日", 81, "√", nullptr},
      {{2009, 11, 8}, "1", "30.00", "4.35%", "2010年11月8日", 131, "√", nullptr},
      {{2009, 11, 8}, "1", "10.00", "1.15%", "2010年11月8日", 12, "√", nullptr},
      {{2009, 11, 8}, "1", "4.00", "1.125", "2010年11月8日", 5, "√", nullptr},
      {{2009, 11, 8}, "1", "30", "1.15000000000000000000001％", "2010年11月8日", 35, "√", nullptr},
      {{2009, 11, 8}, "1", "30", "0.0115e2%", "2010年11月8日", 35, "√", nullptr},
      {{2009, 11, 8}, "1", "999999999999.99", "100%", "2010年11月8日", kMaxMoneyCents, "√", nullptr},
      {{2009, 11, 8}, "1", "+10000", "+2.25%", "2010年11月8日", 22500, "√", nullptr},
      // A comma only as a thousands separator in its places.
      {{2009, 11, 8}, "1", "1,000.00", "2%", "2010年11月8日", 2000, "√", nullptr},
      {{2009, 11, 8}, "1", "12,345,678", "1%", "2010年11月8日", 12345678, "√", nullptr},
      {{2009, 11, 8}, "1", "10000", "100%", "2010年11月8日", 1000000, "√", nullptr},
      {{2009, 11, 8}, "1", "10000", "0%", "2010年11月8日", 0, "√", nullptr},
      {{2009, 11, 8}, "3", "10000", "2,25%", "", 0, "", "“利率”"},
      {{2009, 11, 8}, "3", "1,2.5", "2%", "", 0, "", "“存入金额”"},
      {{2009, 11, 8}, "3", "1,0000", "2%", "", 0, "", "“存入金额”"},
      // A rate outside 0 to 100 would overflow the interest or give a negative one.
      {{2009, 11, 8}, "3", "10000", "1e20%", "", 0, "", "“利率”"},
      {{2009, 11, 8}, "3", "10000", "100.01%", "", 0, "", "“利率”"},
      {{2009, 11, 8}, "3", "10000", "-1%", "", 0, "", "“利率”"},
      {{2009, 11, 8}, "3", "10000", "100.0000000000000001%", "", 0, "", "“利率”"},
      {{2009, 11, 8}, "3", "10000", "+-1%", "", 0, "", "“利率”"},
      // One sign at most: "+-5" was stored as -5.00 and "++5" as 5.00.
      {{2009, 11, 8}, "3", "+-5", "2%", "", 0, "", "“存入金额”必须是金额，“+-5”不是有效的金额。"},
      {{2009, 11, 8}, "3", "++5", "2%", "", 0, "", "“存入金额”必须是金额，“++5”不是有效的金额。"},
      {{2009, 11, 8}, "3", "+ 5", "2%", "", 0, "", "“存入金额”必须是金额，“+ 5”不是有效的金额。"},
      {{2009, 11, 8}, "3", "10000", "abc", "", 0, "", "“利率”"},
      {{2009, 11, 8}, "3", "10000", "%", "", 0, "", "“利率”"},
      {{2009, 11, 8}, "3", "10000", "2.25x", "", 0, "", "“利率”"},
      {{2009, 11, 8}, "abc", "10000", "2%", "", 0, "", "“存入年限”"},
      {{2009, 11, 8}, "1.5", "10000", "2%", "", 0, "", "“存入年限”"},
      {{2009, 11, 8}, "-1", "10000", "2%", "", 0, "", "“存入年限”"},
      {{2009, 11, 8}, "3", "abc", "2%", "", 0, "", "“存入金额”"},
      {{2009, 11, 8}, "3", "12.345", "2%", "", 0, "", "“存入金额”"},
  };
  // One window serves all cases. Each case's save goes through the same window, so its model must
  // follow the table after every save.
  tmpl::ManagementWindow *w = open();
  ASSERT_NE(w, nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.term) + " " + c.amount + " " + c.rate);
    // Emptying the table and the prompt log before each case lets the single-row and single-prompt
    // checks see only this case's save.
    ASSERT_TRUE(db->exec("DELETE FROM \"存款管理\""));
    folder.prompts.log.clear();
    const QStringList titles = saveThroughDialog(w, "增加", inputs(c.amount, c.term, c.rate),
                                                 "日期框_存款日期", c.date);
    // Exactly one dialog opens per add command, whether the save is accepted or refused.
    ASSERT_EQ(titles, QStringList{"存款管理——信息增加"});
    ASSERT_EQ(folder.prompts.log.size(), 1);
    if (c.refusal) {
      EXPECT_EQ(folder.prompts.log[0].icon, Icon::Error);
      // Only a prefix is compared. Short refusals such as “利率” pin only the field named, while the
      // sign cases pin the whole message.
      EXPECT_TRUE(folder.prompts.lastText().startsWith(QString::fromUtf8(c.refusal))) << folder.prompts.lastText().toStdString();
      EXPECT_EQ(count(kDeposits), 0);
      continue;
    }
    EXPECT_EQ(folder.prompts.texts(), QStringList{"添加数据成功！"});
    auto rs = db->readTable(kDeposits);
    ASSERT_EQ(rs->size(), 1u);
    EXPECT_EQ(rs->text(0, "到期日期"), QString::fromUtf8(c.due));
    EXPECT_EQ(toCents(rs->rows[0].values[rs->columnIndex("到期利息")]), c.interestCents);
    EXPECT_EQ(rs->text(0, "是否已到期"), QString::fromUtf8(c.flag));
    // The deposit date is stored in ISO form, while the due date is stored as Chinese
    // year-month-day text.
    EXPECT_EQ(rs->text(0, "存款日期"), c.date.toString(Qt::ISODate));
    EXPECT_EQ(rs->text(0, "利率"), QString::fromUtf8(c.rate)); // kept as typed
    // After the save the window's own model already counts the new row, without reopening.
    EXPECT_EQ(w->model().recordCount(), 1);
  }
}

// Both rows start flagged √ and dated 2001-03-04. Because addRow writes directly, their due date
// is the placeholder 2000年1月1日 until a modify recomputes it.
TEST_F(Deposits, AMaturedDepositKeepsItsMarkWhenModifiedAndAFutureOneGetsNone) {
  const qint64 matured = addRow("2001-03-04", 500.0, "√");
  const qint64 future = addRow("2001-03-04", 500.0, "√");
  tmpl::ManagementWindow *w = open();
  ASSERT_NE(w, nullptr);
  // Grid row 0 is the first inserted row; the later rowid check of the 改过 note relies on this.
  selectRow(w->grid(), 0);
  QString loadedAmount;
  folder.prompts.onDialog = [&](QDialog *d) {
    EXPECT_EQ(d->windowTitle(), QStringLiteral("存款管理——信息修改"));
    // The dialog exists only while the command runs, so its loaded amount is captured here and
    // checked afterwards.
    loadedAmount = d->findChild<QLineEdit *>("编辑框_存入金额")->text();
    type(d, "编辑框_备注", "改过");
    click(d, "超级按钮1");
    d->reject();
  };
  command(w, "修改");
  // The 500.0 stored as a double comes back in the dialog with two decimals.
  EXPECT_EQ(loadedAmount, QStringLiteral("500.00")); // as the grid shows it
  // The other row is moved to a date whose maturity lies ahead: the same rule clears its mark.
  selectRow(w->grid(), 1);
  folder.prompts.onDialog = [&](QDialog *d) {
    // Moving the date to 2097-06-01 with addRow's term "1" gives a due date of 2098年6月1日. That
    // date is still ahead, so the save leaves the flag empty.
    setDate(d, "日期框_存款日期", QDate(2097, 6, 1));
    click(d, "超级按钮1");
    d->reject();
  };
  command(w, "修改");
  folder.prompts.onDialog = nullptr;
  // Each modify produces one success prompt, so two in total.
  EXPECT_EQ(folder.prompts.texts(), (QStringList{"修改数据成功！", "修改数据成功！"}));
  // Aliasing rowid makes it land in each row's rowid, and ORDER BY rowid lines the rows up with
  // the two saved ids.
  auto rs = db->query("SELECT rowid AS rowid, \"是否已到期\", \"备注\", \"到期日期\" FROM \"存款管理\" ORDER BY rowid");
  ASSERT_EQ(rs->size(), 2u);
  EXPECT_EQ(rs->rows[0].rowid, matured);
  EXPECT_EQ(rs->text(0, "是否已到期"), QStringLiteral("√"));
  EXPECT_EQ(rs->text(0, "备注"), QStringLiteral("改过"));
  EXPECT_EQ(rs->rows[1].rowid, future);
  EXPECT_EQ(rs->text(1, "是否已到期"), QString());
  EXPECT_EQ(rs->text(1, "到期日期"), QStringLiteral("2098年6月1日"));
}

TEST_F(Deposits, AWholeDateTypedIntoTheYearOfTheDatePickerIsSavedWithItsMaturityOrRefused) {
  struct Case {
    const char *typed;
    bool focused; // the picker had the focus before the click
    const char *stored, *due; // nullptr: refused
  };
  // An impossible month and a date typed into an already focused picker must both be refused. The
  // other spellings are accepted with a due date three years later, since the inputs use term "3".
  const Case cases[] = {
      {"2025年12月1日", false, "2025-12-01", "2028年12月1日"},
      {"2025-12-1", false, "2025-12-01", "2028年12月1日"},
      {"2025/12/1", false, "2025-12-01", "2028年12月1日"},
      {"2025年13月1日", false, nullptr, nullptr},
      // A click into a picker that has the focus puts the cursor into the year: the whole date
      // typed there is refused, never read as 2026年12月1日.
      {"2025年12月1日", true, nullptr, nullptr},
  };
  tmpl::ManagementWindow *w = open();
  ASSERT_NE(w, nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.typed) + (c.focused ? " into the focused picker" : ""));
    ASSERT_TRUE(db->exec("DELETE FROM \"存款管理\""));
    folder.prompts.log.clear();
    folder.prompts.onDialog = [&](QDialog *d) {
      for (const auto &[name, text] : inputs("10000", "3", "2.25%"))
        type(d, name, text);
      auto *picker = d->findChild<QWidget *>("日期框_存款日期");
      ASSERT_NE(picker, nullptr);
      QApplication::setActiveWindow(d);
      // The user clicks into the year of the date shown and types the whole date.
      const QPoint year(6 + picker->fontMetrics().horizontalAdvance(QStringLiteral("20")), picker->height() / 2);
      // The first click gives the picker focus, so the second click lands in an already focused
      // picker, as the focused case needs.
      if (c.focused)
        QTest::mouseClick(picker, Qt::LeftButton, {}, year);
      QTest::mouseClick(picker, Qt::LeftButton, {}, year);
      ASSERT_TRUE(picker->hasFocus());
      // The text goes through the input method to whichever widget holds focus after the clicks.
      typeWithInputMethod(QApplication::focusWidget(), QString::fromUtf8(c.typed));
      click(d, "超级按钮1");
      d->reject();
    };
    command(w, "增加");
    folder.prompts.onDialog = nullptr;
    ASSERT_EQ(folder.prompts.log.size(), 1);
    // A refused date yields one error prompt naming the 存款日期 field, and the table stays empty.
    if (!c.stored) {
      EXPECT_EQ(folder.prompts.log[0].icon, Icon::Error);
      EXPECT_TRUE(folder.prompts.lastText().startsWith(QStringLiteral("“存款日期”不是有效的日期！")))
          << folder.prompts.lastText().toStdString();
      EXPECT_EQ(count(kDeposits), 0);
      continue;
    }
    EXPECT_EQ(folder.prompts.texts(), QStringList{"添加数据成功！"});
    auto rs = db->readTable(kDeposits);
    ASSERT_EQ(rs->size(), 1u);
    EXPECT_EQ(rs->text(0, "存款日期"), QString::fromUtf8(c.stored));
    EXPECT_EQ(rs->text(0, "到期日期"), QString::fromUtf8(c.due));
  }
}

TEST_F(Deposits, LabelAndGridShowExactCentsOverTheWholeTable) {
  tmpl::ManagementWindow *w = open();
  ASSERT_NE(w, nullptr);
  // With an empty table the label still shows a count of 0 and an amount of 0.00.
  EXPECT_EQ(label(w), QStringLiteral("存款笔数为：0 笔     存款总金额为：0.00 元"));
  EXPECT_EQ(w->toolbar()->actions().size(), 11);
  // Deleting the window before adding rows means the next open must find a newly built window,
  // whose label reads the new rows.
  delete w;

  // The doubles 0.1 and 0.2 must total exactly 0.30 in the label.
  addRow("2009-11-08", 0.1);
  addRow("2009-11-09", 0.2);
  w = open();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(label(w), QStringLiteral("存款笔数为：2 笔     存款总金额为：0.30 元"));
  // Model columns are offset by one from the field list, so each field's column is its index plus
  // one.
  const int date = w->model().fields().indexOf("存款日期") + 1;
  const int amount = w->model().fields().indexOf("存入金额") + 1;
  EXPECT_EQ(w->model().text(0, date), QStringLiteral("2009年11月8日"));
  EXPECT_EQ(w->model().text(0, amount), QStringLiteral("0.10"));
  // Amount cells are right-aligned; only the AlignRight bit is tested, so other alignment flags
  // may be set.
  EXPECT_EQ(w->model().data(w->model().index(0, amount), Qt::TextAlignmentRole).toInt() & Qt::AlignRight,
            Qt::AlignRight);
  delete w;

  // A thousand cents, each a binary fraction: the sum is still whole.
  ASSERT_TRUE(db->exec("DELETE FROM \"存款管理\""));
  {
    // The thousand inserts run inside one transaction and are committed once. A failed commit
    // stops the test before the window opens.
    Transaction tx(*db);
    for (int i = 0; i < 1000; ++i)
      addRow("2009-01-01", 0.01);
    ASSERT_TRUE(tx.commit());
  }
  w = open();
  ASSERT_NE(w, nullptr);
  // A thousand rows of 0.01 must total exactly 10.00, with no binary drift.
  EXPECT_EQ(label(w), QStringLiteral("存款笔数为：1000 笔     存款总金额为：10.00 元"));
}

TEST_F(Deposits, SearchComparesTheDayWhenTheDateBoxIsLeftAndSaysWhenNothingIsFound) {
  addRow("2009-11-08", 100);
  // A timestamp on the same day must still match a search for 2009-11-08, which is why two rows
  // match below.
  addRow("2009-11-08 09:30:00", 200);
  addRow("2009-11-09", 300);
  tmpl::ManagementWindow *w = open();
  ASSERT_NE(w, nullptr);
  // The main window's label is kept so the end of the test can show that searching does not change
  // it.
  const QString before = label(w);
  bool opened = false;
  folder.prompts.onDialog = [&](QDialog *d) {
    opened = true;
    EXPECT_EQ(d->windowTitle(), QStringLiteral("存款信息查找"));
    auto *s = qobject_cast<tmpl::SearchWindow *>(d);
    ASSERT_NE(s, nullptr);
    // The search dialog starts unfiltered, with all three rows.
    EXPECT_EQ(s->model().recordCount(), 3);
    auto *day = d->findChild<QLineEdit *>("编辑框_存款日期");
    ASSERT_NE(day, nullptr);
    for (const char *typed : {"2009年11月8日", "2009-11-8", "2009-11-08"}) {
      SCOPED_TRACE(typed);
      type(d, "编辑框_存款日期", QString::fromUtf8(typed));
      // Typing alone does not filter by date; only Return, which leaves the box, applies the
      // criterion.
      EXPECT_EQ(s->model().recordCount(), 3); // not yet: the box has not been left
      QTest::keyClick(day, Qt::Key_Return);
      // All three spellings of 8 November find the same two rows, including the one at 09:30.
      EXPECT_EQ(s->model().recordCount(), 2);
      type(d, "编辑框_存款日期", "");
      QTest::keyClick(day, Qt::Key_Return);
      EXPECT_EQ(s->model().recordCount(), 3);
    }
    folder.prompts.log.clear();
    // An impossible month matches nothing and produces the not-found prompt, rather than an error
    // about the date.
    type(d, "编辑框_存款日期", "2009年13月8日");
    QTest::keyClick(day, Qt::Key_Return);
    EXPECT_EQ(s->model().recordCount(), 0);
    EXPECT_EQ(folder.prompts.texts(), QStringList{"查询失败！共查到：0条记录！"});
    type(d, "编辑框_存款日期", "");
    QTest::keyClick(day, Qt::Key_Return);
    // Unlike the date box, the amount box filters as it is typed. "3" leaves only the 300.00 row.
    type(d, "编辑框_存入金额", "3");
    EXPECT_EQ(s->model().recordCount(), 1);
    EXPECT_EQ(s->model().text(0, s->model().fields().indexOf("存入金额") + 1), QStringLiteral("300.00"));
    type(d, "编辑框_存入金额", "9");
    EXPECT_EQ(s->model().recordCount(), 0);
    EXPECT_EQ(folder.prompts.lastText(), QStringLiteral("查询失败！共查到：0条记录！"));
    d->reject();
  };
  command(w, "查找");
  folder.prompts.onDialog = nullptr;
  EXPECT_TRUE(opened);
  // Closing the search leaves the main window's totals label as it was.
  EXPECT_EQ(label(w), before);
}

TEST_F(Deposits, PeriodReportTotalsTheChosenRowsToTheCent) {
  // Two rows on the first and last days of March, plus one in April that the March report must
  // leave out.
  addRow("2009-03-01", 0.1);
  addRow("2009-03-31", 0.2);
  addRow("2009-04-01", 7.0);
  tmpl::ManagementWindow *w = open();
  ASSERT_NE(w, nullptr);
  const QString pdf = tmp.filePath("deposits.pdf");
  // Choosing the report opens exactly one preview, which is printed to the pdf.
  ASSERT_EQ(printMarch2009(w, pdf), 1);
  const QString text = pdfText(pdf);
  EXPECT_TRUE(text.contains("存款管理表")) << text.toStdString();
  EXPECT_TRUE(text.contains("2009年3月")) << text.toStdString();
  // 0.1 and 0.2 must total 0.30, without extra digits from double arithmetic; 7.00 would mean the
  // April row was counted.
  EXPECT_TRUE(text.contains("0.30")) << text.toStdString();
  EXPECT_FALSE(text.contains("7.00")) << text.toStdString();
  EXPECT_FALSE(text.contains("0.30000")) << text.toStdString();
}

// Deposits saved through the dialog, each interest on an exact half cent: the report's 合计
// carries the cents as saved (it read 2.56 when each half cent was rounded down).
TEST_F(Deposits, PeriodReportTotalsTheInterestOfHalfCentsRoundedUp) {
  // The four half-cent cases of the save test are repeated here, all dated 2009-03-10 so that they
  // fall inside the March report.
  tmpl::ManagementWindow *w = open();
  ASSERT_NE(w, nullptr);
  for (const auto &[amount, rate] : {std::pair{"30.00", "1.15%"}, {"70.00", "1.15%"}, {"30.00", "4.35%"}, {"10.00", "1.15%"}}) {
    folder.prompts.log.clear();
    saveThroughDialog(w, "增加", inputs(amount, "1", rate), "日期框_存款日期", QDate(2009, 3, 10));
    ASSERT_EQ(folder.prompts.texts(), QStringList{"添加数据成功！"}) << amount << " " << rate;
  }
  auto rs = db->readTable(kDeposits);
  std::vector<qint64> interest;
  for (const Row &row : rs->rows)
    interest.push_back(toCents(row.values[rs->columnIndex("到期利息")]));
  // Rows come back in insert order. 35 + 81 + 131 + 12 cents makes the 2.59 interest total, and
  // the amounts 30 + 70 + 30 + 10 make 140.00.
  EXPECT_EQ(interest, (std::vector<qint64>{35, 81, 131, 12}));
  EXPECT_EQ(label(w), QStringLiteral("存款笔数为：4 笔     存款总金额为：140.00 元"));
  const QString pdf = tmp.filePath("interest.pdf");
  ASSERT_EQ(printMarch2009(w, pdf), 1);
  const QString text = pdfText(pdf);
  // The report must list each interest as saved, the 合计 line, the amount total and the interest
  // total 2.59, and must not show 2.56.
  for (const char *shown : {"0.35", "0.81", "1.31", "0.12", "合计", "140.00", "2.59"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(shown))) << shown << "\n" << text.toStdString();
  EXPECT_FALSE(text.contains("2.56")) << text.toStdString();
}

} // namespace
