// From the main window to the library: two copies of a book are lent from the delivered stock and
// returned one at a time, and the stock in the database file comes back to the copies owned; the
// loans print by period.
#include "registers.h"
#include "bookdriver.h"
#include "e2e_fixture.h"
#include "managementwindow.h"

#include <QComboBox>
#include <QTableView>

namespace tc::host::test {
namespace {

using tc::test::command;
using tc::test::DialogRun;
using tc::test::loanInputs;
using tc::test::returnInputs;
using tc::test::runDialog;
using tc::test::stockCounts;

const QString kTitle = QStringLiteral("荒漠甘泉");

TEST_F(EndToEnd, ABookLentAndReturnedFromTheMenusLeavesTheStockAsItWas) {
  const QList<qint64> delivered = stockCounts(*db);
  auto stock = db->readTable(tc::test::kStock);
  ASSERT_TRUE(stock.has_value());
  int row = -1;
  for (size_t r = 0; r < stock->size(); ++r)
    if (stock->text(r, "书名") == kTitle)
      row = int(r);
  ASSERT_GE(row, 0);
  ASSERT_EQ(delivered[row], 3);

  tmpl::ManagementWindow *lending = openFromMenu("图书管理", "图书借出管理");
  ASSERT_NE(lending, nullptr);
  DialogRun lend{row, loanInputs("2", "赵六")};
  runDialog(folder->prompts, lending, "增加", lend);
  EXPECT_EQ(lend.opened, (QStringList{"edit_dialog", "stock_picker"}));
  EXPECT_EQ(folder->prompts.texts(), QStringList{"添加数据成功！"});
  QList<qint64> expected = delivered;
  expected[row] = 1;
  EXPECT_EQ(stockCounts(*db), expected);
  ASSERT_EQ(lending->model().recordCount(), 1);
  EXPECT_EQ(lending->model().text(0, column(lending, "书名")), kTitle);
  EXPECT_EQ(lending->model().text(0, column(lending, "借书日期")), "2009年12月1日");

  // The loans of the year print with the module title and the borrower.
  const QString pdf = tmp.path() + "/loans.pdf";
  bool periodOpened = false;
  folder->prompts.onDialog = [&](QDialog *d) {
    if (d->objectName() == "报表预览") {
      tc::test::printPreviewTo(d, pdf);
      return;
    }
    periodOpened = d->objectName() == "生成报表";
    auto *type = d->findChild<QComboBox *>("组合框_报表类型");
    ASSERT_NE(type, nullptr);
    type->setCurrentIndex(type->findText("全部生成"));
    tc::test::click(d, "超级按钮1");
    d->reject();
  };
  command(lending, "打印");
  folder->prompts.onDialog = nullptr;
  EXPECT_TRUE(periodOpened);
  const QString text = tc::test::pdfText(pdf);
  EXPECT_TRUE(text.contains("图书借出管理表")) << text.toStdString();
  EXPECT_TRUE(text.contains("赵六")) << text.toStdString();

  tmpl::ManagementWindow *returns = openFromMenu("图书管理", "图书还入管理");
  ASSERT_NE(returns, nullptr);
  // One copy comes back: the loan keeps it, marked, and the other copy stays out on an open loan.
  folder->prompts.log.clear();
  DialogRun giveBack{0, returnInputs("1")};
  runDialog(folder->prompts, returns, "增加", giveBack);
  EXPECT_EQ(giveBack.opened, (QStringList{"edit_dialog", "loan_picker"}));
  EXPECT_EQ(giveBack.focusAfterPick, "编辑框_数量");
  EXPECT_EQ(folder->prompts.texts(), QStringList{"添加数据成功！"});
  expected[row] = 2;
  EXPECT_EQ(stockCounts(*db), expected);
  auto loans = rows(tc::test::kLoans);
  ASSERT_EQ(loans->size(), 2u);
  EXPECT_EQ(loans->text(0, "是否已还"), "√");
  EXPECT_EQ(loans->text(1, "是否已还"), "");
  EXPECT_EQ(loans->text(1, "姓名"), "赵六");
  EXPECT_EQ(loans->text(1, "数量"), "1");

  // The other copy, picked from the open loan.
  folder->prompts.log.clear();
  DialogRun theOther{1, returnInputs("1")};
  runDialog(folder->prompts, returns, "增加", theOther);
  EXPECT_EQ(folder->prompts.texts(), QStringList{"添加数据成功！"});
  EXPECT_EQ(stockCounts(*db), delivered);
  loans = rows(tc::test::kLoans);
  ASSERT_EQ(loans->size(), 2u);
  EXPECT_EQ(loans->text(1, "是否已还"), "√");
  auto back = rows(tc::test::kReturns);
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ(back->text(1, "书名"), kTitle);
  EXPECT_EQ(back->text(1, "姓名"), "赵六");
  EXPECT_EQ(back->text(1, "还书日期"), "2009-12-20");

  // Neither part can come back twice.
  for (int loan : {0, 1}) {
    folder->prompts.log.clear();
    DialogRun again{loan, returnInputs("1")};
    runDialog(folder->prompts, returns, "增加", again);
    EXPECT_EQ(folder->prompts.texts().value(0), "此书已经归还了！不能重复归还！");
  }
  EXPECT_EQ(stockCounts(*db), delivered);
  EXPECT_EQ(rows(tc::test::kReturns)->size(), 2u);
}

} // namespace
} // namespace tc::host::test
