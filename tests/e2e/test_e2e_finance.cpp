// From the main window to the finance and asset libraries: every item opens with its caption as
// title, and an income recorded through the window the main program opened is summed by the
// summary report opened from its own menu item.
#include "registers.h"
#include "e2e_fixture.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPointer>

namespace tc::host::test {
namespace {

using tc::test::click;
using tc::test::type;

// Names the toolbar entry and roll-up item that open a window, plus the table its profile must
// report; an empty table marks a window that is opened as a plain QWidget and only checked for
// existing.
struct FinanceItem {
  const char *entry, *caption, *table; // table "" for the windows that are no management window
};
constexpr FinanceItem kItems[] = {
    {"财务管理", "收入管理", "收入管理"},       {"财务管理", "支出管理", "支出管理"},
    {"财务管理", "存款管理", "存款管理"},       {"财务管理", "财务分类汇总报表", ""},
    {"财务管理", "收支查询", ""},               {"固定资产", "资产管理", "资产管理_资产管理"},
};

class FinanceEndToEnd : public EndToEnd {
protected:
  // Deletes every top-level window titled with one of the captions that is not a ManagementWindow,
  // so the next test opens its own; management windows are left to EndToEnd::TearDown, which runs
  // afterwards.
  void TearDown() override {
    // Gathered as QPointer before deleting: if deleting one window also destroys another in the
    // list, its pointer reads null and deleting null does nothing.
    QList<QPointer<QWidget>> open;
    for (QWidget *w : QApplication::topLevelWidgets())
      for (const FinanceItem &i : kItems)
        if (w->windowTitle() == QString::fromUtf8(i.caption) && !qobject_cast<tmpl::ManagementWindow *>(w))
          open << w;
    for (const auto &w : open)
      delete w.data();
    EndToEnd::TearDown();
  }
};

TEST_F(FinanceEndToEnd, EveryFinanceAndAssetItemOpensWithItsCaptionAsTitle) {
  for (const FinanceItem &i : kItems) {
    SCOPED_TRACE(i.caption);
    const QString table = QString::fromUtf8(i.table);
    // Windows without a table (the summary report and the query) have no profile to compare, so
    // reaching a non-null widget is the whole check.
    if (table.isEmpty()) {
      QWidget *w = openFromMenu<QWidget>(QString::fromUtf8(i.entry), QString::fromUtf8(i.caption));
      ASSERT_NE(w, nullptr);
      continue;
    }
    tmpl::ManagementWindow *w = openFromMenu(QString::fromUtf8(i.entry), QString::fromUtf8(i.caption));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->profile().table, table);
  }
  // Not one prompt may appear across all six items; on failure the last prompt's text is printed.
  EXPECT_TRUE(folder->prompts.log.isEmpty()) << folder->prompts.lastText().toStdString();
}

TEST_F(FinanceEndToEnd, AnIncomeRecordedFromTheMenuIsSummedByTheSummaryReport) {
  // Two incomes, 0.1 and 0.2, are added through the same window; their double sum
  // 0.30000000000000004 must still show as 0.30 in the label and the report.
  tmpl::ManagementWindow *income = openFromMenu("财务管理", "收入管理");
  ASSERT_NE(income, nullptr);
  for (const char *amount : {"0.1", "0.2"}) {
    // Fills the add dialog, saves with 超级按钮1, then rejects so the dialog closes. `amount` is
    // captured by reference, which is safe because the command runs within the same loop pass.
    folder->prompts.onDialog = [&](QDialog *d) {
      type(d, "日期框1", "2009-11-8");
      type(d, "编辑框_收入金额", QString::fromUtf8(amount));
      type(d, "组合框_收入来源", "主日奉献");
      type(d, "组合框_经手人", "王");
      type(d, "组合框_审核", "李");
      type(d, "编辑框_备注", "无");
      click(d, "超级按钮1");
      d->reject();
    };
    tc::test::command(income, "增加");
  }
  // Cleared so that later dialogs are not filled with income fields.
  folder->prompts.onDialog = nullptr;
  EXPECT_EQ(folder->prompts.texts(), (QStringList{"添加数据成功！", "添加数据成功！"}));
  EXPECT_EQ(income->findChild<QLabel *>("透明标签1")->text(),
            QStringLiteral("收入笔数为：2 笔     收入总金额为：0.30 元"));

  // Category 收入管理, mode 方式二 and year 2009年 select the two incomes dated 2009-11-8.
  QWidget *summary = openFromMenu<QWidget>("财务管理", "财务分类汇总报表");
  ASSERT_NE(summary, nullptr);
  tc::test::choose(summary, "组合框_分类", "收入管理");
  tc::test::choose(summary, "组合框_方式", "方式二");
  summary->findChild<QComboBox *>("组合框_年份")->setEditText("2009年");
  const QString pdf = tmp.filePath("summary.pdf");
  bool shown = false;
  // The print preview is printed to a PDF instead of being shown, and `shown` records that a
  // preview was reached.
  folder->prompts.onDialog = [&](QDialog *d) {
    shown = true;
    tc::test::printPreviewTo(d, pdf);
  };
  click(summary, "超级按钮2");
  folder->prompts.onDialog = nullptr;
  ASSERT_TRUE(shown) << folder->prompts.lastText().toStdString();
  const QString text = tc::test::pdfText(pdf);
  EXPECT_TRUE(text.contains("财务分类汇总报表表")) << text.toStdString();
  EXPECT_TRUE(text.contains("锡安堂")) << text.toStdString();
  // Both incomes share the source 主日奉献, so its heading must appear exactly once in the report.
  EXPECT_EQ(text.count("收入来源：主日奉献"), 1) << text.toStdString();
  EXPECT_TRUE(text.contains("0.30")) << text.toStdString();
}

} // namespace
} // namespace tc::host::test
