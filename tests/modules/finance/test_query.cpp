// The income and expense query: its criteria, the day criterion in both forms, rows with empty
// fields, the result grid's form and widths, and 导出结果.
#include "excel.h"
#include "finance_fixture.h"

#include <QGroupBox>
#include <QHeaderView>

using namespace tc;
using namespace tc::test;

namespace {

class Query : public FinanceTest {
protected:
  void SetUp() override {
    FinanceTest::SetUp();
    addIncomes({{"2009-11-08", 15, "奉献", "主日"},
                {"2009-11-08 19:00:00", 50, "什一", nullptr},
                {"2009-11-09", 12, "奉献", "周三"},
                {"2009-11-10", 0.1, nullptr}});
    addExpense({"2009-11-08", 5, "水电"});
    // An entry that differs from a typed criterion only in case.
    ASSERT_TRUE(db->insert("字典_审核", {{"审核", "Office"}}));
    ASSERT_TRUE(db->exec("UPDATE \"菜单表\" SET \"个性列宽\" = '31,32,33,34,35,36,37' WHERE \"编号\" = '1004_01'"));
    ASSERT_TRUE(db->exec("UPDATE \"菜单表\" SET \"个性列宽\" = '41,42,43,44,45,46,47,48' WHERE \"编号\" = '1004_02'"));
    window = open<QWidget>("dll_ledgerquery", "收支查询");
    ASSERT_NE(window, nullptr);
    grid = window->findChild<QTableView *>("高级表格1");
    ASSERT_NE(grid, nullptr);
  }
  // Presses 查询; the values of a field's column in the result.
  QStringList search(const QString &field) {
    click(window, "超级按钮1");
    QStringList out;
    auto *m = grid->model();
    int column = -1;
    for (int c = 0; c < m->columnCount(); ++c)
      if (m->headerData(c, Qt::Horizontal).toString() == field)
        column = c;
    for (int r = 0; r < m->rowCount(); ++r)
      out << m->index(r, column).data().toString();
    return out;
  }
  void choose(const QString &category) { tc::test::choose(window, "组合框_查询分类", category); }

  QWidget *window = nullptr;
  QTableView *grid = nullptr;
};

TEST_F(Query, CriteriaFindTheirRowsAndEmptyOnesKeepRowsWithEmptyFields) {
  click(window, "超级按钮1");
  EXPECT_EQ(folder.prompts.texts(), QStringList{"请选择相应的分类！"});
  choose("收入管理");
  EXPECT_FALSE(window->findChild<QLineEdit *>("编辑框_支出用途")->isEnabled());
  // Every row, those with an empty source or note included; dates and money in their form.
  EXPECT_EQ(search("收入金额"), (QStringList{"15.00", "50.00", "12.00", "0.10"}));
  EXPECT_EQ(search("收入日期"), (QStringList{"2009年11月8日", "2009年11月8日", "2009年11月9日", "2009年11月10日"}));
  EXPECT_EQ(grid->columnWidth(1), 31);
  EXPECT_EQ(grid->columnWidth(7), 37);

  struct Case {
    const char *input, *typed;
    QStringList amounts;
  };
  const Case cases[] = {
      {"编辑框_收入日期", "2009年11月8日", {"15.00", "50.00"}},
      {"编辑框_收入日期", "2009-11-8", {"15.00", "50.00"}},
      {"编辑框_收入金额", "5", {"15.00", "50.00"}},
      // An amount typed as the grid shows it, though the stored number reads 12 and 0.1.
      {"编辑框_收入金额", "12.00", {"12.00"}},
      {"编辑框_收入金额", "0.10", {"0.10"}},
      {"编辑框_收入金额", "5.00", {"15.00"}},
      {"组合框_收入来源", "奉献", {"15.00", "12.00"}},
      {"编辑框_收入备注", "%", {}}, // a plain character, not a wildcard
      {"编辑框_收入编号", "4", {"0.10"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.input) + " " + c.typed);
    folder.prompts.log.clear();
    type(window, c.input, QString::fromUtf8(c.typed));
    EXPECT_EQ(search("收入金额"), c.amounts);
    EXPECT_EQ(folder.prompts.texts(),
              c.amounts.isEmpty() ? QStringList{"查询失败！共查到：0条记录！"} : QStringList());
    type(window, c.input, "");
  }
  // The other group's criteria are ignored; a day that is no date finds nothing.
  type(window, "编辑框_支出金额", "999");
  EXPECT_EQ(search("收入金额").size(), 4);
  folder.prompts.log.clear();
  type(window, "编辑框_收入日期", "2009年2月30日");
  EXPECT_EQ(search("收入金额"), QStringList());
  EXPECT_EQ(folder.prompts.texts(), QStringList{"查询失败！共查到：0条记录！"});
}

TEST_F(Query, TheOtherLedgerBringsItsFieldsAndWidths) {
  choose("支出管理");
  EXPECT_FALSE(window->findChild<QLineEdit *>("编辑框_收入金额")->isEnabled());
  EXPECT_EQ(search("支出金额"), QStringList{"5.00"});
  EXPECT_EQ(grid->model()->columnCount(), 9);
  EXPECT_EQ(grid->columnWidth(8), 48);
  choose("收入管理");
  EXPECT_EQ(search("收入金额").size(), 4);
  EXPECT_EQ(grid->model()->columnCount(), 8);
  EXPECT_EQ(grid->columnWidth(1), 31);
}

// The category typed as a user types it: a ledger's name counts as picked, however the box is
// left; any other text (no completion makes "支出" a ledger) leaves no criterion to type that
// the query would ignore.
TEST_F(Query, ATypedCategoryIsALedgerOnlyWhenItNamesOne) {
  addExpense({"2009-11-09", 12, "办公"});
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  auto *category = window->findChild<QComboBox *>("组合框_查询分类");
  ASSERT_NE(category, nullptr);
  auto *incomeAmount = window->findChild<QLineEdit *>("编辑框_收入金额");
  auto *expenseAmount = window->findChild<QLineEdit *>("编辑框_支出金额");
  ASSERT_TRUE(incomeAmount && expenseAmount);
  auto typeCategory = [&](const QString &text, Qt::Key end) { typeIntoBox(category, text, end); };
  // An amount typed into a box, as a user clicks into it and types.
  auto typeAmount = [&](QLineEdit *box, const QString &text) {
    QTest::mouseClick(box, Qt::LeftButton);
    box->selectAll();
    QTest::keyClicks(box, text);
  };
  EXPECT_FALSE(incomeAmount->isEnabled()) << "no ledger chosen yet";
  EXPECT_FALSE(expenseAmount->isEnabled());

  typeCategory("支出", Qt::Key_Tab);
  EXPECT_FALSE(category->hasFocus());
  EXPECT_EQ(category->currentText(), QStringLiteral("支出"));
  EXPECT_FALSE(incomeAmount->isEnabled());
  EXPECT_FALSE(expenseAmount->isEnabled());
  typeAmount(incomeAmount, "12");
  EXPECT_EQ(incomeAmount->text(), QString());
  EXPECT_EQ(search("支出金额"), QStringList());
  EXPECT_EQ(folder.prompts.texts(), QStringList{"查询失败！共查到：0条记录！"});

  struct Case {
    const char *typed;
    Qt::Key end;
    QLineEdit *enabled, *disabled;
    const char *amountField, *amount;
    QStringList found;
  } cases[] = {
      {"支出管理", Qt::Key_Tab, expenseAmount, incomeAmount, "支出金额", "5", {"5.00"}},
      {"收入管理", Qt::Key_Return, incomeAmount, expenseAmount, "收入金额", "12", {"12.00"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    folder.prompts.log.clear();
    typeCategory(QString::fromUtf8(c.typed), c.end);
    EXPECT_EQ(category->currentText(), QString::fromUtf8(c.typed));
    EXPECT_TRUE(c.enabled->isEnabled());
    EXPECT_FALSE(c.disabled->isEnabled());
    typeAmount(c.enabled, QString::fromUtf8(c.amount));
    EXPECT_EQ(search(QString::fromUtf8(c.amountField)), c.found);
    EXPECT_EQ(folder.prompts.texts(), QStringList());
    typeAmount(c.enabled, QString());
  }
  // An item chosen with the arrow keys is chosen from the list.
  QTest::mouseClick(category->lineEdit(), Qt::LeftButton);
  QTest::keyClick(category, Qt::Key_Down);
  QTest::keyClick(category, Qt::Key_Up);
  EXPECT_EQ(category->currentText(), QStringLiteral("收入管理"));
  EXPECT_TRUE(incomeAmount->isEnabled());
  EXPECT_FALSE(expenseAmount->isEnabled());
  // Neither ledger: no group, and the query finds nothing.
  folder.prompts.log.clear();
  type(window, "组合框_查询分类", "收支");
  EXPECT_EQ(category->currentText(), QStringLiteral("收支"));
  EXPECT_FALSE(incomeAmount->isEnabled());
  EXPECT_FALSE(expenseAmount->isEnabled());
  EXPECT_EQ(search("收入金额"), QStringList());
  EXPECT_EQ(folder.prompts.texts(), QStringList{"查询失败！共查到：0条记录！"});
}

// The criteria drop-downs keep what is typed, and the query takes it so: the beginning of an
// entry ("主日" of "主日奉献") finds every row holding it, and an entry that differs only in case
// ("Office") does not take the place of the typed text when the box is left.
TEST_F(Query, ACriterionBoxKeepsWhatIsTyped) {
  addIncomes({{"2009-11-11", 7, "主日奉献"}, {"2009-11-12", 8, "主日"}});
  addExpense({"2009-11-09", 20, "慈善救济"});
  addExpense({"2009-11-10", 30, "慈善"});
  ASSERT_TRUE(db->exec("UPDATE \"收入管理\" SET \"审核\" = 'office' WHERE \"收入金额\" = 50"));
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  struct Case {
    const char *category, *box, *typed, *amountField;
    QStringList found;
  } cases[] = {
      {"收入管理", "组合框_收入来源", "主日", "收入金额", {"7.00", "8.00"}},
      {"收入管理", "组合框_收入审核", "office", "收入金额", {"50.00"}},
      {"支出管理", "组合框_支出分类", "慈善", "支出金额", {"20.00", "30.00"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.box);
    choose(QString::fromUtf8(c.category));
    auto *box = window->findChild<QComboBox *>(QString::fromUtf8(c.box));
    ASSERT_NE(box, nullptr);
    ASSERT_GE(box->findText(QString::fromUtf8(c.typed), Qt::MatchStartsWith), 0) << "no entry to complete it";
    typeIntoBox(box, QString::fromUtf8(c.typed), Qt::Key_Tab);
    EXPECT_FALSE(box->hasFocus());
    EXPECT_EQ(box->currentText(), QString::fromUtf8(c.typed));
    EXPECT_EQ(search(QString::fromUtf8(c.amountField)), c.found);
    type(window, QString::fromUtf8(c.box), "");
  }
}

TEST_F(Query, ExportWritesTheResultAsShown) {
  choose("收入管理");
  type(window, "编辑框_收入金额", "5");
  ASSERT_EQ(search("收入金额").size(), 2);
  const QString path = tmp.filePath("结果.xlsx");
  folder.prompts.files << path;
  click(window, "超级按钮2");
  QString error;
  const QStringList sheets = excel::listSheets(path, &error);
  ASSERT_EQ(sheets.size(), 1) << error.toStdString();
  const auto table = excel::readSheet(path, sheets[0], &error);
  ASSERT_TRUE(table.has_value()) << error.toStdString();
  // The header row, then the two rows the grid shows.
  ASSERT_EQ(table->rows.size(), 3u);
  EXPECT_TRUE(table->rows[0].contains("收入金额"));
  EXPECT_TRUE(table->rows[1].contains("15"));
  EXPECT_TRUE(table->rows[2].contains("50"));
  EXPECT_TRUE(table->rows[2].contains("2009-11-08")); // the day the grid shows
}

// The workbook keeps texts that must stay texts and types the money and date columns, so that a
// spreadsheet sums the amounts: what openpyxl reads, and what LibreOffice calculates.
TEST_F(Query, ExportedAmountsAreNumbersAndDatesAreDatesWhileTextsStayTexts) {
  ASSERT_TRUE(db->exec("UPDATE \"收入管理\" SET \"备注\" = '0571-88886666' WHERE \"收入金额\" = 15"));
  ASSERT_TRUE(db->exec("UPDATE \"收入管理\" SET \"备注\" = '330102198001011234' WHERE \"收入金额\" = 12"));
  addIncomes({{"2009-11-11", 0.29, "奉献", "007"}, {"2009-11-12", 19.99, "奉献", "x"}});
  choose("收入管理");
  ASSERT_EQ(search("收入金额"), (QStringList{"15.00", "50.00", "12.00", "0.10", "0.29", "19.99"}));
  const QString path = tmp.filePath("结果.xlsx");
  folder.prompts.files << path;
  click(window, "超级按钮2");
  ASSERT_TRUE(QFile::exists(path));

  // Per cell of columns B (编号), C (日期), D (金额) and H (备注): its type, value and number format.
  const QString cells = python(QStringLiteral(R"py(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
for row in ws.iter_rows(min_row=1, max_row=ws.max_row):
    print("|".join("%s:%s:%s" % (type(c.value).__name__, c.value, c.number_format)
                   for c in (row[1], row[2], row[3], row[7])))
)py"),
                               {path});
  const QStringList rows = cells.trimmed().split('\n');
  ASSERT_EQ(rows.size(), 7) << cells.toStdString();
  EXPECT_EQ(rows[0], QStringLiteral("str:编号:@|str:收入日期:@|str:收入金额:@|str:备注:@"));
  EXPECT_EQ(rows[1], QStringLiteral("str:1:@|datetime:2009-11-08 00:00:00:yyyy\"年\"m\"月\"d\"日\"|int:15:0.00|"
                                    "str:0571-88886666:@"));
  EXPECT_EQ(rows[3], QStringLiteral("str:3:@|datetime:2009-11-09 00:00:00:yyyy\"年\"m\"月\"d\"日\"|int:12:0.00|"
                                    "str:330102198001011234:@"));
  EXPECT_TRUE(rows[5].startsWith(QStringLiteral("str:5:@|datetime:2009-11-11"))) << rows[5].toStdString();
  EXPECT_TRUE(rows[5].endsWith(QStringLiteral("|float:0.29:0.00|str:007:@"))) << rows[5].toStdString();

  // A sum over the amount column, as a treasurer adds it below the rows.
  const QString summed = tmp.filePath("合计.xlsx");
  python(QStringLiteral(R"py(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
wb.active["D8"] = "=SUM(D2:D7)"
wb.save(sys.argv[2])
)py"),
         {path, summed});
  const auto shown = calcShownCells(summed);
  if (!shown)
    GTEST_SKIP() << "soffice (LibreOffice) is not installed: the sum is not checked; "
                    "scripts/setup installs libreoffice-calc-nogui";
  ASSERT_EQ(shown->size(), 8u);
  EXPECT_EQ((*shown)[7].value(3), QStringLiteral("97.38"));
  EXPECT_EQ((*shown)[1].value(2), QStringLiteral("2009年11月8日"));
  EXPECT_EQ((*shown)[1].value(7), QStringLiteral("0571-88886666"));
}

} // namespace
