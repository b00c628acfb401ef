// The summary report by category: the checks in order, the three ways with their periods and
// subtitles, one group per category with its subtotal, and the modal export.
#include "finance_fixture.h"

#include <QGroupBox>
#include <QRadioButton>

using namespace tc;
using namespace tc::test;

namespace {

const QString kCaption = QStringLiteral("财务分类汇总报表");

class Summary : public FinanceTest {
protected:
  void SetUp() override {
    FinanceTest::SetUp();
    // Categories interleaved in table order; amounts that are binary fractions.
    addIncomes({{"2008-01-31", 0.05, "丙"}, {"2008-02-28", 0.1, "甲"}, {"2008-02-29", 1.0, "乙"},
                {"2008-02-29 10:00:00", 0.2, "甲"}, {"2008-03-01", 2.0, "乙"}, {"2008-03-31", 0.4, "甲"},
                {"2008-04-01", 50.0, "乙"}});
    addExpense({"2008-02-10", 9.99, "水电"});
    window = open<QDialog>("dll_financesummary", kCaption);
    ASSERT_NE(window, nullptr);
  }
  // Presses 生成报表 of a way (1..3); the text of the report when one was shown, else "".
  QString generate(int way) {
    const QString pdf = tmp.filePath(QStringLiteral("summary%1.pdf").arg(++reports));
    bool shown = false;
    folder.prompts.onDialog = [&](QDialog *d) {
      shown = true;
      printPreviewTo(d, pdf);
    };
    click(window, QStringLiteral("超级按钮%1").arg(way));
    folder.prompts.onDialog = nullptr;
    return shown ? pdfText(pdf) : QString();
  }
  void setYear(const QString &text) { window->findChild<QComboBox *>("组合框_年份")->setEditText(text); }
  void clickRadio(const QString &caption) { QTest::mouseClick(window->findChild<QRadioButton *>(caption), Qt::LeftButton); }

  QDialog *window = nullptr;
  int reports = 0;
};

TEST_F(Summary, ChecksComeInOrderAndABadYearIsRefused) {
  auto *year = window->findChild<QComboBox *>("组合框_年份");
  ASSERT_NE(year, nullptr);
  EXPECT_EQ(year->count(), 22); // 2009年 .. 2030年
  EXPECT_EQ(generate(2), QString());
  choose(window, "组合框_分类", "收入管理");
  EXPECT_EQ(window->findChild<QLineEdit *>("编辑框_分类名称")->text(), QStringLiteral("收入来源"));
  EXPECT_EQ(generate(2), QString());
  choose(window, "组合框_方式", "方式二");
  setYear("");
  EXPECT_EQ(generate(2), QString());
  setYear("二〇〇八");
  EXPECT_EQ(generate(2), QString());
  setYear("2008年");
  // A button whose way is not the chosen one does nothing.
  EXPECT_EQ(generate(3), QString());
  EXPECT_EQ(folder.prompts.texts(), (QStringList{"请选择相应的分类！", "请选择相应的方式！",
                                                 "请选择相应的年份！", "请选择相应的年份！"}));
  for (const auto &e : folder.prompts.log)
    EXPECT_EQ(e.icon, Icon::Error);
  // 方式一 needs no year and disables the year box and the other ways.
  choose(window, "组合框_方式", "方式一");
  EXPECT_FALSE(year->isEnabled());
  EXPECT_FALSE(window->findChild<QAbstractButton *>("超级按钮2")->isEnabled());
  // The category must be a field of the ledger; another ledger puts its own back.
  folder.prompts.log.clear();
  type(window, "编辑框_分类名称", "来源\" ; DROP TABLE x");
  EXPECT_EQ(generate(1), QString());
  ASSERT_EQ(folder.prompts.log.size(), 1);
  EXPECT_TRUE(folder.prompts.lastText().startsWith(QStringLiteral("分类名称"))) << folder.prompts.lastText().toStdString();
  choose(window, "组合框_分类", "支出管理");
  EXPECT_EQ(window->findChild<QLineEdit *>("编辑框_分类名称")->text(), QStringLiteral("支出分类"));
  // A date box holding no date is refused, the start before the end.
  folder.prompts.log.clear();
  type(window, "日期框_起始日期", "2008年2月30日");
  type(window, "日期框_截止日期", "");
  EXPECT_EQ(generate(1), QString());
  type(window, "日期框_起始日期", "2008-2-29");
  EXPECT_EQ(generate(1), QString());
  EXPECT_EQ(folder.prompts.texts(), (QStringList{"“起始日期”不是有效的日期！请按“2009年10月5日”的形式输入。",
                                                 "“截止日期”不是有效的日期！请按“2009年10月5日”的形式输入。"}));
}

TEST_F(Summary, EveryWayGivesOneGroupPerCategoryWithExactSubtotals) {
  choose(window, "组合框_分类", "收入管理");
  struct Case {
    const char *name;
    std::function<void()> choose;
    int way;
    const char *subtitle;
    QStringList groups, sums, absent;
  };
  const Case cases[] = {
      {"February of a leap year includes the 29th", [&] { setYear("2008年"); clickRadio("2月"); }, 2,
       "2008年2月", {"甲", "乙"}, {"0.30", "1.00", "1.30"}, {"丙", "2.00"}},
      {"March leaves the 29th of February out", [&] { setYear("2008"); clickRadio("3月"); }, 2, "2008年3月",
       {"甲", "乙"}, {"0.40", "2.00", "2.40"}, {"丙", "1.00"}},
      {"both ends of a range count", [&] {
         type(window, "日期框_起始日期", "2008-2-29");
         type(window, "日期框_截止日期", "2008年3月1日");
       }, 1, "2008年2月29日 至 2008年3月1日", {"甲", "乙"}, {"0.20", "3.00", "3.20"}, {"丙", "0.10"}},
      {"the first quarter", [&] { setYear("2008年"); clickRadio("第1季度"); }, 3, "2008年 第1季度",
       {"甲", "乙", "丙"}, {"0.70", "3.00", "0.05", "3.75"}, {"50.00"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    choose(window, "组合框_方式", QStringList{"方式一", "方式二", "方式三"}[c.way - 1]);
    c.choose();
    const QString text = generate(c.way);
    ASSERT_FALSE(text.isEmpty()) << folder.prompts.lastText().toStdString();
    EXPECT_TRUE(text.contains(kCaption + "表")) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8(c.subtitle))) << text.toStdString();
    for (const QString &g : c.groups)
      EXPECT_EQ(text.count("收入来源：" + g), 1) << g.toStdString() << "\n" << text.toStdString();
    for (const QString &s : c.sums)
      EXPECT_TRUE(text.contains(s)) << s.toStdString() << "\n" << text.toStdString();
    for (const QString &a : c.absent)
      EXPECT_FALSE(text.contains(a)) << a.toStdString() << "\n" << text.toStdString();
    EXPECT_EQ(text.count("小计"), c.groups.size());
  }
  // The year box shows the year without "年" after a report.
  EXPECT_EQ(window->findChild<QComboBox *>("组合框_年份")->currentText(), QStringLiteral("2008"));
}

TEST_F(Summary, AThousandCentsSumToTenInTheSubtotalAndTheTotal) {
  {
    Transaction tx(*db);
    for (int i = 0; i < 1000; ++i)
      addIncome(QStringLiteral("2009-05-%1").arg(1 + i % 31, 2, 10, QLatin1Char('0')), 0.01, QStringLiteral("丁"));
    ASSERT_TRUE(tx.commit());
  }
  choose(window, "组合框_分类", "收入管理");
  choose(window, "组合框_方式", "方式二");
  setYear("2009年");
  clickRadio("5月");
  const QString text = generate(2);
  EXPECT_EQ(text.count("10.00"), 2) << text.right(400).toStdString(); // 小计 and 合计
  EXPECT_EQ(text.count("小计"), 1);
  EXPECT_FALSE(text.contains("9.99")) << text.right(400).toStdString();
}

TEST_F(Summary, WithoutAMonthOrQuarterTheWholeYearIsReported) {
  choose(window, "组合框_分类", "支出管理");
  choose(window, "组合框_方式", "方式三");
  setYear("2008年");
  const QString text = generate(3);
  EXPECT_TRUE(text.contains("2008年 所有季度")) << text.toStdString();
  EXPECT_TRUE(text.contains("支出分类：水电")) << text.toStdString();
  EXPECT_TRUE(text.contains("9.99")) << text.toStdString();
}

// The year list opens on this year when the dictionary holds it, as the period reports' does.
TEST_F(Summary, TheYearListOpensOnThisYearWhenTheDictionaryHoldsIt) {
  delete window;
  const QString thisYear = QStringLiteral("%1年").arg(QDate::currentDate().year());
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "held" : "not held");
    ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM \"字典_年份\" WHERE \"年份\" = ?1"), {thisYear}));
    if (held)
      ASSERT_TRUE(db->insert(QStringLiteral("字典_年份"), {{"年份", thisYear}}));
    auto *w = open<QDialog>("dll_financesummary", kCaption);
    ASSERT_NE(w, nullptr);
    auto *year = w->findChild<QComboBox *>("组合框_年份");
    ASSERT_NE(year, nullptr);
    EXPECT_EQ(year->currentText(), held ? thisYear : QString());
    EXPECT_EQ(year->findText(thisYear) >= 0, held);
    delete w;
  }
}

// A start date that is no date is refused through the real message box; the box has the focus
// back with its whole text selected, so the date typed next replaces it.
TEST_F(Summary, ARefusedDateIsSelectedWholeForTheNextTry) {
  choose(window, "组合框_分类", "收入管理");
  choose(window, "组合框_方式", "方式一");
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  auto *start = window->findChild<tmpl::DatePicker *>("日期框_起始日期");
  ASSERT_NE(start, nullptr);
  type(window, "日期框_起始日期", "2008年2月30日");
  type(window, "日期框_截止日期", "2008-3-1");
  RealPrompts real;
  QString seen;
  ModalDriver driver({pressKey(Qt::Key_Return, &seen)});
  click(window, "超级按钮1");
  EXPECT_EQ(driver.handled(), 1);
  EXPECT_EQ(seen, QStringLiteral("“起始日期”不是有效的日期！请按“2009年10月5日”的形式输入。"));
  window->activateWindow(); // as a window manager does once the message is gone (offscreen none does)
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }));
  ASSERT_TRUE(start->hasFocus());
  EXPECT_EQ(start->selectedText(), QStringLiteral("2008年2月30日"));
  typeWithInputMethod(QApplication::focusWidget(), QStringLiteral("2008-2-29"));
  EXPECT_EQ(start->isoText(), QStringLiteral("2008-02-29"));
}

TEST_F(Summary, TheModalExportRefusesNoDatabaseAndReturnsTheLastCaption) {
  auto modal = reinterpret_cast<tc_modal_fn>(findSymbol(financeLibrary("dll_financesummary"), exports::financeSummary));
  ASSERT_NE(modal, nullptr);
  folder.prompts.log.clear();
  EXPECT_STREQ(modal(0, 0, nullptr, nullptr), "");
  EXPECT_EQ(folder.prompts.texts(), QStringList{"数据库句柄不可为0！"});
  QStringList opened;
  folder.prompts.onDialog = [&](QDialog *d) {
    opened << d->windowTitle();
    d->reject();
  };
  EXPECT_EQ(QString::fromUtf8(modal(1, 0, "", "")), kCaption);
  folder.prompts.onDialog = nullptr;
  EXPECT_EQ(opened, QStringList{kCaption});
}

} // namespace
