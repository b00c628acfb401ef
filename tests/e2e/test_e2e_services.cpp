// From the main window to the service, group and roster libraries: each opens from its menu
// item, adds, modifies, searches, prints, exports and deletes, with the effects in the file.
#include "registers.h"
#include "e2e_fixture.h"
#include "editdialog.h"
#include "managementwindow.h"
#include "searchwindow.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QTableWidget>

namespace tc::host::test {
namespace {

using tc::test::command;
using tc::test::selectRow;
using tc::test::type;

struct ServiceItem {
  const char *entry, *caption, *table;
};
const ServiceItem kItems[] = {
    {"圣工管理", "主日圣工管理", "圣工管理_主日圣工"},
    {"圣工管理", "丧事圣工管理", "圣工管理_丧事圣工"},
    {"圣工管理", "探访圣工管理", "圣工管理_探访圣工"},
    {"小组管理", "食堂小组管理", "小组管理_食堂"},
    {"事工安排", "主日证道事工安排", "事工安排_主日事工"},
};

// Runs a window command; the driver sees each modal dialog it opens.
void withDialogs(RecordingPrompts &prompts, QWidget *w, const QString &caption,
                 const std::function<void(QDialog *)> &drive) {
  prompts.onDialog = drive;
  command(w, caption);
  prompts.onDialog = nullptr;
}

// Opening checks only the wiring: the window's model columns must equal the table's fields in the
// database's order, and its toolbar must carry 11 actions.
TEST_F(EndToEnd, EveryServiceGroupAndRosterItemOpensItsWindow) {
  for (const ServiceItem &item : kItems) {
    SCOPED_TRACE(item.caption);
    tmpl::ManagementWindow *w = openFromMenu(QString::fromUtf8(item.entry), QString::fromUtf8(item.caption));
    ASSERT_NE(w, nullptr);
    QStringList fields;
    for (const Field &f : db->fields(QString::fromUtf8(item.table)))
      fields << f.name;
    EXPECT_EQ(w->model().fields(), fields);
    EXPECT_EQ(w->toolbar()->actions().size(), 11);
  }
  // The weekly roster opens as a plain QWidget with its own grid named "高级表格1" rather than a
  // management window, so it is only checked for that grid here and exercised in the last test.
  QWidget *roster = openFromMenu<QWidget>("事工安排", "每周聚会事工安排");
  ASSERT_NE(roster, nullptr);
  EXPECT_NE(roster->findChild<QTableWidget *>("高级表格1"), nullptr);
  delete roster;
}

// Each step acts on the single row the add leaves, so the order matters: modify, search, print and
// export all read that row, and the delete must empty the table again.
TEST_F(EndToEnd, EveryServiceWindowAddsModifiesSearchesPrintsExportsAndDeletes) {
  for (const ServiceItem &item : kItems) {
    SCOPED_TRACE(item.caption);
    const QString table = QString::fromUtf8(item.table);
    // Cleared per item so that the texts() check after the add sees only this window's prompts,
    // exactly {"添加数据成功！"}.
    folder->prompts.log.clear();
    tmpl::ManagementWindow *w = openFromMenu(QString::fromUtf8(item.entry), QString::fromUtf8(item.caption));
    ASSERT_NE(w, nullptr);
    const QList<tmpl::Input> &inputs = w->profile().dialogInputs;
    // The last dialog input is the one modified and searched, and its field is the column read
    // back from the table.
    const tmpl::Input &last = inputs.back();

    // Add: every input typed (the roster's picker keeps its date).
    bool opened = false;
    withDialogs(folder->prompts, w, "增加", [&](QDialog *d) {
      opened = true;
      for (const tmpl::Input &in : inputs)
        if (in.kind == tmpl::InputKind::DateBox)
          type(d, in.name, "2009年10月4日");
        else if ((in.kind == tmpl::InputKind::ByName || in.kind == tmpl::InputKind::MultiLine) &&
                 in.name != QStringLiteral("编辑框_编号"))
          type(d, in.name, in.field + "值");
      tc::test::click(d, "超级按钮1");
    });
    // Without this guard a command that opened no dialog would pass through to confusing row-count
    // failures.
    ASSERT_TRUE(opened);
    EXPECT_EQ(folder->prompts.texts(), QStringList{"添加数据成功！"});
    ASSERT_EQ(rows(table)->size(), 1u);
    EXPECT_EQ(rows(table)->text(0, last.field), last.field + "值");

    // Modify the last input.
    selectRow(w->grid(), 0);
    // Row 0 is selected first because modify, like the later delete, works on the grid's selected
    // row.
    withDialogs(folder->prompts, w, "修改", [&](QDialog *d) {
      type(d, last.name, "改过");
      tc::test::click(d, "超级按钮1");
    });
    EXPECT_EQ(folder->prompts.lastText(), "修改数据成功！");
    EXPECT_EQ(rows(table)->text(0, last.field), "改过");

    // Search on it.
    QList<int> found;
    // The search window filters as text is typed, so the count is read after each entry: "改"
    // matches "改过" for 1 record, "未改" matches nothing for 0.
    withDialogs(folder->prompts, w, "查找", [&](QDialog *d) {
      auto *s = qobject_cast<tmpl::SearchWindow *>(d);
      ASSERT_NE(s, nullptr);
      type(d, last.name, "改");
      found << s->model().recordCount();
      type(d, last.name, "未改");
      found << s->model().recordCount();
    });
    EXPECT_EQ(found, (QList<int>{1, 0}));

    // Print: a preview of the table with the title and the church line.
    const QString pdf = tmp.path() + "/" + item.caption + ".pdf";
    // Printing may first open the "生成报表" dialog, which is set to "全部生成" and confirmed; the dialog
    // after it, the preview, is written to the PDF. Both reach the same driver, so it branches on
    // the object name.
    withDialogs(folder->prompts, w, "打印", [&](QDialog *d) {
      if (d->objectName() == QStringLiteral("生成报表")) {
        auto *type = d->findChild<QComboBox *>("组合框_报表类型");
        type->setCurrentIndex(type->findText("全部生成"));
        tc::test::click(d, "超级按钮1");
        return;
      }
      tc::test::printPreviewTo(d, pdf);
    });
    const QString text = tc::test::pdfText(pdf);
    EXPECT_TRUE(text.contains(QString::fromUtf8(item.caption) + "表")) << text.toStdString();
    EXPECT_TRUE(text.contains("和平路1号"));
    EXPECT_TRUE(text.contains("改过"));

    // Export the table into a workbook, then delete in the same window.
    const QString xlsx = tmp.path() + "/" + item.caption + ".xlsx";
    // The queued file name answers the save prompt, so the export writes to the temporary folder.
    folder->prompts.files = {xlsx};
    command(w, "导出数据");
    // The message names the table, not the caption, and ends with "\r\n".
    EXPECT_EQ(folder->prompts.lastText(), QStringLiteral("“%1”导出成功！\r\n").arg(table));
    EXPECT_TRUE(QFileInfo::exists(xlsx));
    selectRow(w->grid(), 0);
    // Delete asks before it acts; the queued Yes lets it go through.
    folder->prompts.answers = {Answer::Yes};
    command(w, "删除");
    EXPECT_EQ(folder->prompts.lastText(), "删除成功！");
    EXPECT_EQ(rows(table)->size(), 0u);
    delete w;
  }
}

// The roster window has no command toolbar; its buttons act directly: 超级按钮1 adds, 2 modifies, 3
// deletes, 4 prints and 5 closes, as the messages checked after each click show.
TEST_F(EndToEnd, TheWeeklyRosterFromItsMenuItemAddsModifiesPrintsAndDeletes) {
  const QString table = QStringLiteral("事工安排_每周聚会");
  QWidget *w = openFromMenu<QWidget>("事工安排", "每周聚会事工安排");
  ASSERT_NE(w, nullptr);
  auto *grid = w->findChild<QTableWidget *>("高级表格1");
  auto *weekday = w->findChild<QComboBox *>("组合框_星期");
  ASSERT_TRUE(grid && weekday);
  type(w, "编辑框_聚会名称", "主日崇拜");
  type(w, "编辑框_时间", "上午 9:00");
  // Index 0 of the weekday box is the "星期日" column and index 6 the "星期六" one: after the modify
  // only "星期六" holds "√" and "星期日" is empty.
  weekday->setCurrentIndex(0);
  tc::test::click(w, "超级按钮1");
  EXPECT_EQ(folder->prompts.lastText(), "添加数据成功！");
  ASSERT_EQ(grid->rowCount(), 1);

  selectRow(grid, 0);
  weekday->setCurrentIndex(6);
  tc::test::click(w, "超级按钮2");
  EXPECT_EQ(folder->prompts.lastText(), "修改数据成功！");
  auto rs = rows(table);
  ASSERT_EQ(rs->size(), 1u);
  // The name and time are stored together in one column, joined by a single space.
  EXPECT_EQ(rs->text(0, "聚会名称、时间"), "主日崇拜 上午 9:00");
  EXPECT_EQ(rs->text(0, "星期日"), "");
  EXPECT_EQ(rs->text(0, "星期六"), "√");

  const QString pdf = tmp.path() + "/week.pdf";
  // The hook is set by hand because the print is a button click, not a window command that
  // withDialogs could run.
  folder->prompts.onDialog = [&](QDialog *d) { tc::test::printPreviewTo(d, pdf); };
  tc::test::click(w, "超级按钮4");
  folder->prompts.onDialog = nullptr;
  const QString text = tc::test::pdfText(pdf);
  EXPECT_TRUE(text.contains("每周聚会事工安排表")) << text.toStdString();
  EXPECT_TRUE(text.contains("主日崇拜 上午 9:00"));

  selectRow(grid, 0);
  folder->prompts.answers = {Answer::Yes};
  tc::test::click(w, "超级按钮3");
  EXPECT_EQ(folder->prompts.lastText(), "删除数据成功！");
  EXPECT_EQ(rows(table)->size(), 0u);
  tc::test::click(w, "超级按钮5");
  // The close button only hides the window, so the test still deletes it.
  EXPECT_FALSE(w->isVisible());
  delete w;
}

} // namespace
} // namespace tc::host::test
