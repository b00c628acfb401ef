// From the main window to the register libraries and back to the database file: every register
// opens from its menu item; a believer is added, filed, modified, found, kept in widths and
// deleted through the windows the main program opened; a register prints and exports.
#include "registers.h"
#include "excel.h"
#include "grid.h"
#include "e2e_fixture.h"
#include "managementwindow.h"
#include "library.h"
#include "paths.h"
#include "reporttemplate.h"
#include "searchwindow.h"

#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QPointer>
#include <QTableView>
#include <QTemporaryDir>

namespace tc::host::test {
namespace {

using tc::test::believerInputs;
using tc::test::kRegisters;
using tc::test::RegisterLibrary;
using tc::test::registerInputs;
using tc::test::command;
using tc::test::selectRow;
using tc::test::type;

const QString kCommittee = QStringLiteral("人员管理_堂委人员管理");

// Two rows are seeded in every register table before any window opens, so each grid must show
// records that already exist, and two rows per table make the order and rowid checks meaningful.
TEST_F(EndToEnd, EveryRegisterOpensFromItsMenuItemWithItsTableInTheGrid) {
  for (const RegisterLibrary &r : kRegisters)
    for (const char *who : {"甲", "乙"})
      ASSERT_TRUE(db->insert(QString::fromUtf8(r.table),
                             {{"姓名", QString::fromUtf8(r.caption).left(2) + QString::fromUtf8(who)},
                              {"联系电话", "0571-0001"}}));
  // Collects the windows opened so far; finding one already in the list would mean two menu items
  // led to the same window.
  QList<tmpl::ManagementWindow *> opened;
  for (const RegisterLibrary &r : kRegisters) {
    SCOPED_TRACE(r.caption);
    const QString table = QString::fromUtf8(r.table);
    // openFromMenu already checks the roll-up header, the status pane text and that exactly one
    // visible window has this caption; it returns null on a fatal failure, which the next line
    // stops on.
    tmpl::ManagementWindow *w = openFromMenu(QString::fromUtf8(r.entry), QString::fromUtf8(r.caption));
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(opened.contains(w));
    opened << w;
    EXPECT_EQ(w->profile().table, table);

    // The grid holds the table: its fields, and its records in table order with their rowids.
    QStringList fields;
    // The expected field list comes from the database's own schema, so adding a column to a table
    // needs no change here.
    for (const Field &f : db->fields(table))
      fields << f.name;
    EXPECT_EQ(w->model().fields(), fields);
    // rows() reads the table in stored order; the grid must list the same records in that order,
    // matched by rowid and by name.
    auto rs = rows(table);
    ASSERT_EQ(w->model().recordCount(), int(rs->size()));
    for (int row = 0; row < w->model().recordCount(); ++row) {
      EXPECT_EQ(w->model().rowid(row), rs->rows[row].rowid);
      // column() adds one for the grid's empty column 0, so the field at index 0 is grid column 1;
      // a field that is not found gives column 0.
      EXPECT_EQ(w->model().text(row, column(w, "姓名")), rs->text(row, "姓名"));
      EXPECT_EQ(w->model().text(row, column(w, "联系电话")), "0571-0001");
    }
    // The view's model is checked too, so what the QTableView shows matches the window's own
    // record count.
    EXPECT_EQ(w->grid()->model()->rowCount(), int(rs->size()));
  }
  // Opening every register must not raise a single message box.
  EXPECT_TRUE(folder->prompts.log.isEmpty());

  // A second click on an open register brings its window forward instead of opening another.
  EXPECT_EQ(openFromMenu("人员管理", "信徒人员管理"), opened.front());
  EXPECT_EQ(openFromMenu("小组管理", "主日学管理"), opened.back());
}

// Clicks every roll-up item whose module library is missing and expects nothing beyond the status
// pane text.
TEST_F(EndToEnd, MenuItemsWhoseLibraryIsNotBuiltDoNothingHarmful) {
  // Every roll-up item of the delivered menu whose library is not in the program folder; the
  // host's own commands (help, updater) and the entries that act on their toolbar click are
  // tested with the host.
  const QStringList own{"dovad", "联网升级"};
  int clicked = 0;
  for (const QString &entry : host->toolbarCaptions()) {
    if (entry == QStringLiteral("退出系统") || entry == QStringLiteral("交流论坛"))
      continue;
    clickToolbarEntry(*host, entry);
    for (const QString &item : host->rollup()->itemCaptions()) {
      // The library name is the 调用DLL column of the item's 菜单表 row; an item with no such row stops
      // the test.
      const auto library = db->scalar(
          QStringLiteral("SELECT \"调用DLL\" FROM \"菜单表\" WHERE \"菜单名\" = ?1"), {item});
      ASSERT_TRUE(library) << item.toStdString();
      // An empty path and a missing file both count as not built; an item whose file exists opens
      // a real window and is left out.
      const QString path = moduleLibraryPath(library->toString());
      if (own.contains(item) || (!path.isEmpty() && QFileInfo::exists(path)))
        continue;
      SCOPED_TRACE(item.toStdString());
      // Counting the top-level widgets before the click; an equal count afterwards shows that no
      // window or dialog was created.
      const int before = QApplication::topLevelWidgets().size();
      clickRollupItem(*host, item);
      // Counted so that the test skips, rather than passes with nothing checked, when every
      // library is present.
      ++clicked;
      EXPECT_EQ(host->paneText(1), QStringLiteral("  当前操作：") + item);
      EXPECT_EQ(QApplication::topLevelWidgets().size(), before);
    }
  }
  if (clicked == 0)
    GTEST_SKIP() << "every library of the menu is built";
  // No message, no dialog and no shell call: a missing library fails silently, and the main window
  // stays visible.
  EXPECT_TRUE(folder->prompts.log.isEmpty());
  EXPECT_TRUE(folder->prompts.dialogs.isEmpty());
  EXPECT_TRUE(folder->shell.calls.isEmpty());
  EXPECT_TRUE(host->isVisible());
}

// For each register in turn, its own window runs two adds, a live search, a modify, saving widths
// and a delete.
TEST_F(EndToEnd, EveryRegisterFromItsMenuItemAddsSearchesModifiesKeepsWidthsAndDeletes) {
  for (const RegisterLibrary &r : kRegisters) {
    SCOPED_TRACE(r.caption);
    const QString table = QString::fromUtf8(r.table);
    // Every register table is emptied, not only this one, because adding to one register can file
    // a record into another, and leftovers would shift the row indexes used below.
    for (const RegisterLibrary &other : kRegisters)
      ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM %1").arg(Db::quote(QString::fromUtf8(other.table)))));
    // Cleared so that the check after the two adds sees only their two messages.
    folder->prompts.log.clear();
    tmpl::ManagementWindow *w = openFromMenu(QString::fromUtf8(r.entry), QString::fromUtf8(r.caption));
    ASSERT_NE(w, nullptr);

    tc::test::addThroughDialog(folder->prompts, w, registerInputs(*db, table, "赵六"));
    // Added in this order, so 赵六 is row 0 and 钱七 is row 1 in both the table and the grid.
    tc::test::addThroughDialog(folder->prompts, w, registerInputs(*db, table, "钱七"));
    EXPECT_EQ(folder->prompts.texts(), QStringList(2, "添加数据成功！"));
    auto rs = rows(table);
    ASSERT_EQ(rs->size(), 2u);
    // Each input key has a four-character prefix before its field; mid(4) strips it, e.g. 编辑框_姓名
    // becomes 姓名.
    for (const auto &[input, text] : registerInputs(*db, table, "赵六"))
      EXPECT_EQ(rs->text(0, input.mid(4)), text) << input.toStdString();
    EXPECT_EQ(gridColumn(w->model(), column(w, "姓名")), (QStringList{"赵六", "钱七"}));

    // Typing 钱 in the search window must narrow its own grid to 钱七 at once, with no button
    // pressed.
    TC_EXPECT_DIALOG(folder->prompts, [&](QDialog *d) {
      auto *s = qobject_cast<tmpl::SearchWindow *>(d);
      ASSERT_NE(s, nullptr);
      type(d, "编辑框_姓名", "钱");
      EXPECT_EQ(gridColumn(s->model(), s->model().fields().indexOf("姓名") + 1), QStringList{"钱七"});
      d->reject();
    });
    command(w, "查找");

    // Row 0 is 赵六; the handler sets the age to 77, and the table's row 0 must then show it.
    selectRow(w->grid(), 0);
    folder->prompts.onDialog = [&](QDialog *d) {
      type(d, "编辑框_年龄", "77");
      tc::test::click(d, "超级按钮1");
    };
    command(w, "修改");
    folder->prompts.onDialog = nullptr;
    EXPECT_EQ(folder->prompts.lastText(), "修改数据成功！");
    EXPECT_EQ(rows(table)->text(0, "年龄"), "77");

    // Resizing column 2 makes the widths differ from the defaults, and the stored value must equal
    // the grid's current width string.
    w->grid()->horizontalHeader()->resizeSection(2, 150);
    command(w, "保存设置");
    EXPECT_EQ(folder->prompts.lastText(), "保存设置成功！下次登陆生效！");
    // Only this register's menu row may hold widths; the row of every other register must stay
    // empty.
    for (const RegisterLibrary &other : kRegisters)
      EXPECT_EQ(storedWidths(other.code),
                &other == &r ? tmpl::currentColumnWidths(w->grid()) : QString()) << other.code;
    // Cleared again, so that the next register's check that all other rows are empty is not upset
    // by this one.
    ASSERT_TRUE(db->exec(QStringLiteral("UPDATE \"菜单表\" SET \"个性列宽\" = ''")));

    // Row 1 is 钱七; the queued Yes answers the delete confirmation, leaving only 赵六.
    selectRow(w->grid(), 1);
    folder->prompts.answers = {Answer::Yes};
    command(w, "删除");
    rs = rows(table);
    ASSERT_EQ(rs->size(), 1u);
    EXPECT_EQ(rs->text(0, "姓名"), "赵六");
    // Destroying the window takes it out of the top-level widgets, so the next openFromMenu finds
    // only the new window.
    delete w;
  }
}

TEST_F(EndToEnd, EveryRegisterPrintsItsTemplatesWithTheChurchLine) {
  // A 30×40 PNG is stored in 照片, so templates with photos have an image to print.
  const QByteArray photo = tc::test::pngBytes(30, 40, Qt::darkGreen);
  for (const RegisterLibrary &r : kRegisters) {
    SCOPED_TRACE(r.caption);
    const QString table = QString::fromUtf8(r.table);
    const QString caption = QString::fromUtf8(r.caption);
    // For example, the caption 信徒人员管理 gives the name 信徒丙.
    const QString name = caption.left(2) + QStringLiteral("丙");
    ASSERT_TRUE(db->insert(table, {{"姓名", name}, {"联系电话", "0571-0002"}, {"照片", photo}}));
    tmpl::ManagementWindow *w = openFromMenu(QString::fromUtf8(r.entry), caption);
    ASSERT_NE(w, nullptr);

    const QString word = QString::fromUtf8(r.reportWord);
    struct Variant {
      bool photos;
      QString file;
    };
    // A register with no report word has the single template 主日学信息表.grf, which shows photos;
    // otherwise the photo question chooses between the plain template and the _带照片 one.
    const QList<Variant> variants =
        word.isEmpty() ? QList<Variant>{{true, "主日学信息表.grf"}}
                       : QList<Variant>{{false, word + "人员信息表.grf"}, {true, word + "人员信息表_带照片.grf"}};
    for (const Variant &v : variants) {
      SCOPED_TRACE(v.file.toStdString());
      // The template lists the fields of the register's table; the photo only where it is asked for.
      auto parsed = parseReportTemplate(tc::test::readFile(programPath("报表/" + v.file)), nullptr);
      ASSERT_TRUE(parsed);
      QStringList listed, expected;
      for (const ReportColumn &c : parsed->columns)
        listed << c.field;
      for (const Field &f : db->fields(table))
        if (f.name != QStringLiteral("照片") || v.photos)
          expected << f.name;
      EXPECT_EQ(listed, expected);

      const QString pdf = tmp.path() + "/" + v.file + ".pdf";
      folder->prompts.log.clear();
      folder->prompts.dialogs.clear();
      // Yes picks the photo template and No the plain one; for the single-template register no
      // question is expected at all.
      folder->prompts.answers = {v.photos ? Answer::Yes : Answer::No};
      folder->prompts.onDialog = [&](QDialog *d) { tc::test::printPreviewTo(d, pdf); };
      command(w, "打印");
      folder->prompts.onDialog = nullptr;
      // Only the person reports ask about photos; nothing else is said.
      EXPECT_EQ(folder->prompts.texts(), word.isEmpty() ? QStringList()
                                                        : QStringList{"请问：生成的报表是否要带照片？"});
      EXPECT_EQ(folder->prompts.dialogs, QStringList{"报表预览"});
      // The PDF must hold the caption plus 表, the church line from SetUp's 系统信息表 row, and this
      // record's name and phone.
      const QString text = tc::test::pdfText(pdf);
      EXPECT_TRUE(text.contains(caption + "表")) << text.toStdString();
      EXPECT_TRUE(text.contains("教会名称：锡安堂"));
      EXPECT_TRUE(text.contains("联系电话：0571-1234567"));
      EXPECT_TRUE(text.contains(name));
      EXPECT_TRUE(text.contains("0571-0002"));
      EXPECT_EQ(text.contains("照片"), v.photos);
    }
    delete w;
  }
}

// One believer through his whole life: added with the duty 堂委 and so filed into the committee
// register, then modified, searched, given widths and deleted.
TEST_F(EndToEnd, ABelieverThroughTheWindowsTheMainProgramOpened) {
  // Inserted directly, so the window opens on one record and the added believer becomes row 1.
  addBeliever("李四", "0571-2222");
  tmpl::ManagementWindow *w = openBelievers();
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->model().recordCount(), 1);

  // Add: a believer whose duty is 堂委.
  tc::test::addThroughDialog(folder->prompts, w, believerInputs("王堂委", "堂委", "无"));
  EXPECT_EQ(folder->prompts.texts(), QStringList{"添加数据成功！"});
  auto believers = rows(kBelievers);
  ASSERT_EQ(believers->size(), 2u);
  EXPECT_EQ(believers->text(1, "姓名"), "王堂委");
  EXPECT_EQ(believers->text(1, "职务"), "堂委");
  EXPECT_EQ(believers->text(1, "联系电话"), "555");
  // His rowid; later steps find his grid row through rowOf instead of assuming row 1.
  const qint64 id = believers->rows[1].rowid;
  ASSERT_EQ(w->model().recordCount(), 2);
  EXPECT_EQ(w->model().text(w->model().rowOf(id), column(w, "姓名")), "王堂委");

  // He is filed into the committee register, and its window from the menu shows him.
  auto committee = rows(kCommittee);
  // The add in the believers' window alone must have put exactly one record, with the same name
  // and duty, into the committee table.
  ASSERT_EQ(committee->size(), 1u);
  EXPECT_EQ(committee->text(0, "姓名"), "王堂委");
  EXPECT_EQ(committee->text(0, "职务"), "堂委");
  // Opened from the committee's own menu item and deleted at once, so that only the believers'
  // window stays open.
  tmpl::ManagementWindow *c = openFromMenu("人员管理", "堂委人员管理");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(gridColumn(c->model(), column(c, "姓名")), QStringList{"王堂委"});
  delete c;

  // Modify: his own record changes, the other stays.
  folder->prompts.log.clear();
  selectRow(w->grid(), w->model().rowOf(id));
  TC_EXPECT_DIALOG(folder->prompts, [&](QDialog *d) {
    EXPECT_EQ(d->windowTitle(), "信徒人员管理——信息修改");
    type(d, "编辑框_年龄", "45");
    type(d, "编辑框_家庭住址", "城西");
    tc::test::click(d, "超级按钮1");
  });
  command(w, "修改");
  folder->prompts.onDialog = nullptr;
  EXPECT_EQ(folder->prompts.texts(), QStringList{"修改数据成功！"});
  believers = rows(kBelievers);
  EXPECT_EQ(believers->text(1, "年龄"), "45");
  EXPECT_EQ(believers->text(1, "家庭住址"), "城西");
  // Row 0 is 李四, whose address 城北 was set by addBeliever.
  EXPECT_EQ(believers->text(0, "家庭住址"), "城北");
  EXPECT_EQ(w->model().text(w->model().rowOf(id), column(w, "家庭住址")), "城西");

  // Search as one types: every keystroke narrows or widens the result.
  int searches = 0;
  TC_EXPECT_DIALOG(folder->prompts, [&](QDialog *d) {
    ++searches;
    EXPECT_EQ(d->windowTitle(), "信徒人员信息查找");
    auto *s = qobject_cast<tmpl::SearchWindow *>(d);
    ASSERT_NE(s, nullptr);
    const int name = s->model().fields().indexOf("姓名") + 1;
    // Each longer prefix still matches only 王堂委; 李四 never matches because it contains no 王.
    for (const char *typed : {"王", "王堂", "王堂委"}) {
      SCOPED_TRACE(typed);
      type(d, "编辑框_姓名", QString::fromUtf8(typed));
      EXPECT_EQ(gridColumn(s->model(), name), QStringList{"王堂委"});
    }
    // A string longer than the name matches nothing; clearing the box brings both records back in
    // table order.
    type(d, "编辑框_姓名", "王堂委乙");
    EXPECT_EQ(s->model().recordCount(), 0);
    type(d, "编辑框_姓名", "");
    EXPECT_EQ(gridColumn(s->model(), name), (QStringList{"李四", "王堂委"}));
    // Criteria combine: the duty 堂委 leaves 王堂委, and the address 城北 then empties the result,
    // because his address became 城西 above.
    type(d, "组合框_职务", "堂委");
    EXPECT_EQ(gridColumn(s->model(), name), QStringList{"王堂委"});
    type(d, "编辑框_家庭住址", "城北");
    EXPECT_EQ(s->model().recordCount(), 0);
    d->reject();
  });
  command(w, "查找");
  folder->prompts.onDialog = nullptr;
  EXPECT_EQ(searches, 1);

  // Personal widths go to the believers' menu row and come back with the next window.
  folder->prompts.log.clear();
  w->grid()->horizontalHeader()->resizeSection(2, 160);
  w->grid()->horizontalHeader()->resizeSection(5, 70);
  const QString widths = tmpl::currentColumnWidths(w->grid());
  command(w, "保存设置");
  ASSERT_EQ(folder->prompts.log.size(), 1);
  EXPECT_EQ(folder->prompts.log[0].icon, Icon::Information);
  EXPECT_EQ(folder->prompts.lastText(), "保存设置成功！下次登陆生效！");
  EXPECT_EQ(storedWidths("1000_01"), widths);
  // The string starts at grid column 1: 100 for column 1, 160 for column 2, 100 for columns 3 and
  // 4, and 70 for column 5.
  EXPECT_TRUE(widths.startsWith("100,160,100,100,70,"));
  // The committee register's row, 1000_02, must receive nothing.
  EXPECT_EQ(storedWidths("1000_02"), ""); // no other register's row
  // After 退出, the window opened next must read the stored widths back, as the sizes of sections 2
  // and 5 show.
  command(w, "退出");
  w = openBelievers();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->grid()->horizontalHeader()->sectionSize(2), 160);
  EXPECT_EQ(w->grid()->horizontalHeader()->sectionSize(5), 70);
  EXPECT_EQ(tmpl::currentColumnWidths(w->grid()), widths);

  // Delete: "no" keeps the row, "yes" takes it from the table and the grid.
  folder->prompts.log.clear();
  // Selected again through rowOf, because this is a new window whose grid was loaded afresh.
  selectRow(w->grid(), w->model().rowOf(id));
  // Answered No: one Question prompt titled 删除提示, and both the table and the grid keep two
  // records.
  folder->prompts.answers = {Answer::No};
  command(w, "删除");
  ASSERT_EQ(folder->prompts.log.size(), 1);
  EXPECT_EQ(folder->prompts.log[0].icon, Icon::Question);
  EXPECT_EQ(folder->prompts.log[0].title, "删除提示");
  EXPECT_EQ(folder->prompts.log[0].text, "你确定要删除这条记录吗？");
  EXPECT_EQ(rows(kBelievers)->size(), 2u);
  EXPECT_EQ(w->model().recordCount(), 2);

  folder->prompts.answers = {Answer::Yes};
  command(w, "删除");
  EXPECT_EQ(folder->prompts.lastText(), "删除成功！");
  believers = rows(kBelievers);
  ASSERT_EQ(believers->size(), 1u);
  EXPECT_EQ(believers->text(0, "姓名"), "李四");
  EXPECT_EQ(gridColumn(w->model(), column(w, "姓名")), QStringList{"李四"});
}

// Prints with and without photos, exports the grid and a search result to workbooks, then imports
// the exported grid into the emptied table.
TEST_F(EndToEnd, ARegisterPrintsItsPreviewWithTheChurchLineAndExportsBothForms) {
  addBeliever("赵一", "0571-88886666");
  // The phone 001 must come back from the exports as exactly 001.
  addBeliever("钱二", "001");
  tmpl::ManagementWindow *w = openBelievers();
  ASSERT_NE(w, nullptr);

  // Print: the photo question, then the preview of the chosen template, printed to a PDF.
  for (bool photos : {false, true}) {
    SCOPED_TRACE(photos ? "with photos" : "without photos");
    const QString pdf = tmp.path() + (photos ? "/photos.pdf" : "/plain.pdf");
    folder->prompts.log.clear();
    folder->prompts.dialogs.clear();
    // The answer picks the template, and the handler records the preview dialog's title before
    // printing it to the PDF.
    folder->prompts.answers = {photos ? Answer::Yes : Answer::No};
    QString previewTitle;
    folder->prompts.onDialog = [&](QDialog *d) {
      previewTitle = d->windowTitle();
      tc::test::printPreviewTo(d, pdf);
    };
    command(w, "打印");
    folder->prompts.onDialog = nullptr;
    ASSERT_EQ(folder->prompts.log.size(), 1);
    EXPECT_EQ(folder->prompts.log[0].text, "请问：生成的报表是否要带照片？");
    EXPECT_EQ(folder->prompts.dialogs, QStringList{"报表预览"});
    EXPECT_EQ(previewTitle, "信徒人员管理");
    const QString text = tc::test::pdfText(pdf);
    EXPECT_TRUE(text.contains("信徒人员管理表")) << text.toStdString();
    for (const char *part : {"教会名称：锡安堂", "地址：和平路1号", "联系电话：0571-1234567"})
      EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << "\n" << text.toStdString();
    EXPECT_TRUE(text.contains("赵一") && text.contains("钱二"));
    EXPECT_EQ(text.contains("照片"), photos);
  }

  // Workbook form of the main grid: the grid as text, every cell, the empty column 0 in column A.
  const QString grid = tmp.path() + "/信徒名单";
  folder->prompts.log.clear();
  // The path has no extension; the export writes it with .xlsx added, as the next checks expect.
  folder->prompts.files = {grid};
  command(w, "导出数据");
  EXPECT_TRUE(folder->prompts.log.isEmpty());
  ASSERT_TRUE(QFile::exists(grid + ".xlsx"));
  QString error;
  EXPECT_EQ(excel::listSheets(grid + ".xlsx", &error), QStringList{"Sheet1"});
  auto sheet = excel::readSheet(grid + ".xlsx", "Sheet1", &error);
  ASSERT_TRUE(sheet) << error.toStdString();
  EXPECT_EQ(sheet->firstColumn, 1);
  const tmpl::GridModel &m = w->model();
  ASSERT_EQ(int(sheet->rows.size()), m.recordCount() + 1);
  ASSERT_EQ(sheet->columns, m.columnCount() - 1);
  // With column A left empty, the data begin at firstColumn 1, so grid column c is index c-1 of
  // each sheet row; grid column 1 is index 0.
  for (int c = 1; c < m.columnCount(); ++c) {
    EXPECT_EQ(sheet->rows[0][c - 1], m.header(c));
    for (int r = 0; r < m.recordCount(); ++r)
      EXPECT_EQ(sheet->rows[size_t(r) + 1][c - 1], m.text(r, c)) << r << "," << c;
  }
  // fields().indexOf without the +1 is that field's sheet index, since the sheet index is the grid
  // column minus one.
  EXPECT_EQ(sheet->rows[1][m.fields().indexOf("联系电话")], "0571-88886666");
  EXPECT_EQ(sheet->rows[2][m.fields().indexOf("联系电话")], "001");

  // Workbook form of a search result.
  const QString found = tmp.path() + "/查找结果.xlsx";
  // The search keeps only names containing 钱, so the result sheet holds a header row and the
  // single row of 钱二.
  exportSearchResult(w, found, [&](QDialog *d) { type(d, "编辑框_姓名", "钱"); });
  ASSERT_TRUE(QFile::exists(found));
  auto result = excel::readSheet(found, "Sheet1", &error);
  ASSERT_TRUE(result) << error.toStdString();
  ASSERT_EQ(result->rows.size(), 2u);
  EXPECT_EQ(result->rows[0][m.fields().indexOf("姓名")], "姓名");
  EXPECT_EQ(result->rows[1][m.fields().indexOf("姓名")], "钱二");
  EXPECT_EQ(result->rows[1][m.fields().indexOf("联系电话")], "001");

  // The exported grid imports back into the emptied table through the window's import command.
  const auto before = rows(kBelievers);
  // Emptied after the snapshot was taken; the import must rebuild the same records.
  ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM \"人员管理_信徒人员管理\"")));
  folder->prompts.log.clear();
  folder->prompts.files = {grid + ".xlsx"};
  TC_EXPECT_DIALOG(folder->prompts, [&](QDialog *d) {
    EXPECT_EQ(d->windowTitle(), "信徒人员管理——导入EXCEL数据");
    tc::test::click(d, "超级按钮1");
    tc::test::click(d, "超级按钮3");
    tc::test::click(d, "超级按钮2");
  });
  command(w, "导入数据");
  folder->prompts.onDialog = nullptr;
  EXPECT_TRUE(folder->prompts.lastText().startsWith("导入数据成功！")) << folder->prompts.lastText().toStdString();
  const auto after = rows(kBelievers);
  // The imported rows are compared with the snapshot cell by cell, leaving column 0 out.
  ASSERT_EQ(after->size(), before->size());
  for (size_t r = 0; r < before->size(); ++r)
    for (int c = 1; c < before->columns.size(); ++c)
      EXPECT_EQ(after->text(r, c), before->text(r, c)) << before->columns[c].toStdString();
}

} // namespace
} // namespace tc::host::test
