// The service records and the canteen group: every field through the dialog and back, the
// people pickers, the date-entry boxes, the searches and a save after an export.
#include "services.h"
#include "datebox.h"
#include "skin.h"

#include <QFileInfo>
#include <QLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QAction>
#include <QCalendarWidget>
#include <QToolBar>

using namespace tc;
using namespace tc::test;

namespace {

// One input of a round trip: what is typed, what the field then holds and what the dialog shows
// when the record is loaded again.
struct Cell {
  // input is the widget's object name, a four-character prefix ("编辑框_" or "组合框_") before the field
  // name, so input.mid(4) gives the field back. typed is passed to type(), stored is compared with
  // the table's text, and shown with what the modify dialog displays.
  QString input, typed, stored, shown;
};

// Every field but the number: a text of its own (two lines in a multi-line box), or a date in
// another form than it is kept.
QList<Cell> everyField(Db &db, const QString &table, QWidget *dialog, const QString &suffix,
                       const QString &typedDate, const QString &storedDate, const QString &shownDate) {
  QList<Cell> out;
  // Walks the table's fields in the order db.fields() gives them. AutoNumber fields are skipped
  // because the dialog fills the number itself; the add test only reads that box.
  for (const Field &f : db.fields(table)) {
    if (f.kind == FieldKind::AutoNumber)
      continue;
    // The line-edit name is tried first. The combo-box name is used when no child carries the
    // line-edit name.
    QString name = QStringLiteral("编辑框_") + f.name;
    if (!dialog->findChild<QWidget *>(name))
      name = QStringLiteral("组合框_") + f.name;
    // Only the two date fields get the date triple. Every other field gets its own name plus the
    // suffix, so each value is distinct and a swapped column shows up. For example, field 备注 with
    // suffix 甲 gives "备注甲".
    if (f.name == QStringLiteral("日期") || f.name == QStringLiteral("成立日期"))
      out.append({name, typedDate, storedDate, shownDate});
    else if (qobject_cast<QPlainTextEdit *>(dialog->findChild<QWidget *>(name))) {
      // A multi-line box gets text with a newline. Typed, stored and shown are all the same
      // string, so the round trip must keep the line break.
      const QString lines = f.name + suffix + QStringLiteral("\n张伟、刘芳、赵丽等12人");
      out.append({name, lines, lines, lines});
    } else {
      out.append({name, f.name + suffix, f.name + suffix, f.name + suffix});
    }
  }
  return out;
}

// One library's round trip. The add part is typedDate, the stored text and the grid text. The
// modify part is typedDate2 and its stored text. gridDate also serves as what the modify dialog
// shows for a date input.
struct RoundTrip {
  const char *file;
  const char *typedDate, *storedDate, *gridDate; // add
  const char *typedDate2, *storedDate2;          // modify
};

TEST_F(ServiceTest, EveryFieldOfARecordGoesThroughTheDialogAndBack) {
  const RoundTrip cases[] = {
      {"dll_sundayservice", "2009-10-4", "2009年10月4日", "2009年10月4日", "2010/1/31", "2010年1月31日"},
      {"dll_funerals", "2009年10月4日", "2009年10月4日", "2009年10月4日", "2010-01-31", "2010年1月31日"},
      {"dll_visitwork", "2009.10.4", "2009年10月4日", "2009年10月4日", "2010年1月31日", "2010年1月31日"},
      // A date-time field keeps the value; the grid shows it as a date.
      {"dll_canteen", "2009-10-4", "2009-10-04", "2009年10月4日", "2010年1月31日", "2010-01-31"},
  };
  // Each library writes its own table, so the row counts below start at zero for every case, even
  // though the fixture database is shared.
  for (const RoundTrip &c : cases) {
    SCOPED_TRACE(c.file);
    tmpl::ManagementWindow *w = openGrid(c.file);
    ASSERT_NE(w, nullptr);
    const QString table = w->profile().table;
    QList<Cell> added, modified;
    // Cleared so that texts() afterwards holds only the message of this save.
    folder.prompts.log.clear();
    ASSERT_TRUE(withDialog(w, "增加", [&](QDialog *d) {
      EXPECT_EQ(d->windowTitle(), w->windowTitle() + QStringLiteral("——信息增加"));
      // The number box proposes 1 for a table that is still empty.
      EXPECT_EQ(d->findChild<QLineEdit *>("编辑框_编号")->text(), QStringLiteral("1"));
      // Kept outside the lambda because the stored values are checked after withDialog has closed
      // the dialog.
      added = everyField(*db, table, d, "甲", c.typedDate, c.storedDate, c.gridDate);
      for (const Cell &cell : added)
        type(d, cell.input, cell.typed);
      // The save button. The add dialog stays open after a save, and withDialog then rejects it
      // because it is still visible.
      click(d, "超级按钮1");
      EXPECT_TRUE(d->isVisible()); // the dialog stays open
    }));
    EXPECT_EQ(folder.prompts.texts(), QStringList{"添加数据成功！"});
    RecordSet rs = rows(table);
    ASSERT_EQ(rs.size(), 1u);
    // Remembered so the modify can be shown to update this same row rather than add one.
    const QString number = rs.text(0, "编号");
    for (const Cell &cell : added)
      EXPECT_EQ(rs.text(0, cell.input.mid(4)), cell.stored) << cell.input.toStdString();
    // The grid is reloaded after the save and after a fresh open alike.
    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_EQ(w->model().recordCount(), 1);
      // The grid column of a field is its index in fields() plus one. If 日期 is field 1, its text
      // is read from column 2.
      const int dateColumn = w->model().fields().indexOf(table == kCanteen ? "成立日期" : "日期") + 1;
      EXPECT_EQ(w->model().text(0, dateColumn), QString::fromUtf8(c.gridDate));
      w->close();
      delete w;
      w = openGrid(c.file);
      ASSERT_NE(w, nullptr);
    }

    // A row must be selected before 修改 so the dialog loads that record.
    selectRow(w->grid(), 0);
    folder.prompts.log.clear();
    ASSERT_TRUE(withDialog(w, "修改", [&](QDialog *d) {
      EXPECT_EQ(d->windowTitle(), w->windowTitle() + QStringLiteral("——信息修改"));
      // Cast to RecordDialog so any input's text can be read by object name, whatever widget type
      // it is.
      auto *dialog = qobject_cast<tmpl::RecordDialog *>(d);
      ASSERT_NE(dialog, nullptr);
      for (const Cell &cell : added)
        EXPECT_EQ(dialog->text(cell.input), cell.input.endsWith("日期") ? QString::fromUtf8(c.gridDate) : cell.shown)
            << cell.input.toStdString();
      // The empty shownDate is never read, since modified cells are only compared with the stored
      // values.
      modified = everyField(*db, table, d, "乙", c.typedDate2, c.storedDate2, "");
      for (const Cell &cell : modified)
        type(d, cell.input, cell.typed);
      click(d, "超级按钮1");
    }));
    EXPECT_EQ(folder.prompts.texts(), QStringList{"修改数据成功！"});
    rs = rows(table);
    ASSERT_EQ(rs.size(), 1u);
    // The same number after the modify means the existing record was rewritten.
    EXPECT_EQ(rs.text(0, "编号"), number);
    for (const Cell &cell : modified)
      EXPECT_EQ(rs.text(0, cell.input.mid(4)), cell.stored) << cell.input.toStdString();
    // Deleted before the next library so each case has a single window of its own.
    delete w;
  }
}

// Lists of people and remarks are boxes several lines high in the dialogs, at least as large as
// their forms have them; as search criteria they are one line.
TEST_F(ServiceTest, ListsAndRemarksAreMultiLineBoxesAsLargeAsTheirForms) {
  struct Case {
    const char *file, *input;
    QSize size;
  };
  // Minimum sizes in pixels. The box may be larger but not smaller.
  const Case cases[] = {
      {"dll_sundayservice", "编辑框_参加晨祷人员", {396, 40}},
      {"dll_canteen", "编辑框_食堂小组成员", {480, 75}},
      {"dll_preachroster", "编辑框_备注", {415, 60}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    tmpl::ManagementWindow *w = openGrid(c.file);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(withDialog(w, "增加", [&](QDialog *d) {
      auto *box = d->findChild<QPlainTextEdit *>(QString::fromUtf8(c.input));
      ASSERT_NE(box, nullptr);
      // Forces the layout to run so the box has its real size before it is measured.
      d->layout()->activate();
      EXPECT_GE(box->width(), c.size.width());
      EXPECT_GE(box->height(), c.size.height());
      // With tabChangesFocus, Tab moves to the next input instead of inserting a tab character.
      EXPECT_TRUE(box->tabChangesFocus());
      // Two lines show whole, without scrolling.
      type(d, QString::fromUtf8(c.input), QStringLiteral("张伟、刘芳\n赵丽等12人"));
      // A scroll bar maximum of 0 means both typed lines fit without scrolling.
      EXPECT_EQ(box->verticalScrollBar()->maximum(), 0);
      // Inside the dialog: nothing of the box is cut off.
      EXPECT_TRUE(d->rect().contains(QRect(box->mapTo(d, QPoint(0, 0)), box->size())));
    }));
    // The search window carries an input under the same name, but as a single-line QLineEdit.
    ASSERT_TRUE(withDialog(w, "查找", [&](QDialog *d) {
      EXPECT_NE(d->findChild<QLineEdit *>(QString::fromUtf8(c.input)), nullptr);
    }));
    delete w;
  }
}

TEST_F(ServiceTest, ADialogDateMustBeADateAndNothingMayBeEmpty) {
  struct Case {
    const char *file, *input, *text, *message;
  };
  // The cases are an empty date, month 13, a year only, a word instead of a date, and an empty
  // combo box. Each expects the matching refusal text.
  const Case cases[] = {
      {"dll_sundayservice", "编辑框_日期", "", "输入的信息不能有空！若信息不确定，则可用“无”或“未知”填写！"},
      {"dll_sundayservice", "编辑框_日期", "2009年13月1日", "“日期”不是有效的日期！请按“2009年10月5日”的形式输入。"},
      {"dll_funerals", "编辑框_日期", "2009年", "“日期”不是有效的日期！请按“2009年10月5日”的形式输入。"},
      {"dll_canteen", "编辑框_成立日期", "去年", "“成立日期”不是有效的日期！请按“2009年10月5日”的形式输入。"},
      {"dll_visitwork", "组合框_性别", "", "输入的信息不能有空！若信息不确定，则可用“无”或“未知”填写！"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.input + " " + c.text);
    tmpl::ManagementWindow *w = openGrid(c.file);
    ASSERT_NE(w, nullptr);
    const QString table = w->profile().table;
    folder.prompts.log.clear();
    ASSERT_TRUE(withDialog(w, "增加", [&](QDialog *d) {
      // Every input gets a valid value, with "2009年10月4日" for dates, except the one under test,
      // which gets c.text. Only that input can cause the refusal. The empty stored and shown dates
      // are never read here.
      for (const Cell &cell : everyField(*db, table, d, "值", "2009年10月4日", "", ""))
        type(d, cell.input, cell.input == QString::fromUtf8(c.input) ? QString::fromUtf8(c.text) : cell.typed);
      click(d, "超级按钮1");
      EXPECT_TRUE(d->isVisible());
      // The user is taken to the input to fill or mend.
      EXPECT_EQ(focusedName(d), QString::fromUtf8(c.input));
    }));
    // Exactly one message, with the error icon. The count of 0 shows the refusal stored nothing.
    ASSERT_EQ(folder.prompts.log.size(), 1);
    EXPECT_EQ(folder.prompts.log[0].icon, Icon::Error);
    EXPECT_EQ(folder.prompts.log[0].text, QString::fromUtf8(c.message));
    EXPECT_EQ(count(table), 0);
    delete w;
  }
}

TEST_F(ServiceTest, PeoplePickersOfferTheRegistersNamesInOrderWithDuplicates) {
  // Duplicates go into the registers so the pickers can be shown to keep both repeats and
  // insertion order.
  addPeople(kCommitteeTable, {"甲", "乙", "甲"});
  addPeople(kChoirTable, {"乙", "丙"});
  addPeople(kPreachersTable, {"丁", "丁"});
  const QStringList committee{"甲", "乙", "甲"}, choir{"乙", "丙"}, preachers{"丁", "丁"};
  // Committee names followed by choir names, with repeats across the lists kept: 甲, 乙, 甲, 乙, 丙.
  const QStringList committeeThenChoir = committee + choir;
  QStringList sexes;
  // The expected sexes come from the first column of the dictionary table. The non-empty assertion
  // keeps the comparison from passing on two empty lists.
  for (const Row &r : rows(QStringLiteral("字典_性别")).rows)
    sexes << r.values[0].toString();
  ASSERT_FALSE(sexes.isEmpty());
  struct Case {
    const char *file;
    QList<QPair<QString, QStringList>> lists; // combo -> its items
  };
  const QList<Case> cases{
      {"dll_sundayservice",
       {{"是否圣餐记念", {"是", "否"}},
        {"晨祷领会人", committeeThenChoir},
        {"早上教唱诗歌人", choir},
        {"早上弹琴", choir},
        {"早上领会", committee},
        {"早上证道", preachers},
        {"早上结束祷告", committeeThenChoir},
        {"晚上教唱诗歌人", choir},
        {"晚上弹琴", choir},
        {"晚上领会", committee},
        {"晚上证道", preachers},
        {"晚上结束祷告", committeeThenChoir}}},
      {"dll_funerals", {{"性别", sexes}, {"丧事礼拜证道", preachers}, {"丧事领会", committee}}},
      {"dll_visitwork", {{"性别", sexes}}},
      {"dll_canteen", {{"食堂小组名称", {}}, {"组长", {}}, {"副组长", {}}}},
      {"dll_preachroster",
       {{"上午主礼", committee}, {"上午证道", preachers}, {"晚上主礼", committee}, {"晚上证道", preachers}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    tmpl::ManagementWindow *w = openGrid(c.file);
    ASSERT_NE(w, nullptr);
    // The same checks run in the add dialog and in the search window.
    for (const char *command : {"增加", "查找"}) {
      SCOPED_TRACE(command);
      ASSERT_TRUE(withDialog(w, command, [&](QDialog *d) {
        for (const auto &[field, expected] : c.lists) {
          auto *combo = d->findChild<QComboBox *>(QStringLiteral("组合框_") + field);
          ASSERT_NE(combo, nullptr) << field.toStdString();
          EXPECT_EQ(items(combo), expected) << field.toStdString();
          // No item is preselected, and each combo stays editable so a name outside the list can
          // be typed.
          EXPECT_EQ(combo->currentText(), QString()) << field.toStdString();
          EXPECT_TRUE(combo->isEditable());
        }
      }));
    }
    delete w;
  }
}

TEST_F(ServiceTest, SearchesMatchWhatTheGridShows) {
  // insertFull fills the other fields with their own names. Only the date and the field that
  // identifies a row are chosen here.
  insertFull(kSundayService, {{"日期", "2009年10月4日"}, {"早上证道", "丁"}});
  insertFull(kSundayService, {{"日期", "2009年10月11日"}, {"早上证道", "戊"}});
  insertFull(kFunerals, {{"日期", "2009年10月4日"}, {"丧者姓名", "甲"}});
  insertFull(kFunerals, {{"日期", "2010年1月5日"}, {"丧者姓名", "乙"}});
  insertFull(kVisits, {{"日期", "2009年10月4日"}, {"被探访人姓名", "丙"}});
  insertFull(kVisits, {{"日期", "2009年10月14日"}, {"被探访人姓名", "丁"}});
  // A visit with a null date, used to show an empty date box adds no condition.
  insertFull(kVisits, {{"被探访人姓名", "无日期"}, {"日期", QVariant()}});
  insertFull(kCanteen, {{"食堂小组名称", "一组"}, {"成立日期", "2009-10-04"}});
  // Stored with a time of day, yet the searches below match it by the date the grid shows.
  insertFull(kCanteen, {{"食堂小组名称", "二组"}, {"成立日期", "2010-01-05 08:00:00"}});

  struct Step {
    const char *input, *text;
    bool date; // a date-entry box: finished with Return
    // The search model's column 2, which holds the date for the three service libraries and the
    // group name for the canteen.
    QStringList found; // the second field of every row found
  };
  struct Case {
    const char *file;
    QStringList all; // the search window opens with these
    QList<Step> steps;
  };
  const QList<Case> cases{
      {"dll_sundayservice", {"2009年10月4日", "2009年10月11日"},
       {{"组合框_早上证道", "戊", false, {"2009年10月11日"}},
        {"组合框_早上证道", "", false, {"2009年10月4日", "2009年10月11日"}},
        {"编辑框_日期", "2009-10-4", true, {"2009年10月4日"}}}},
      // A part of a date finds every date text that holds it.
      {"dll_funerals", {"2009年10月4日", "2010年1月5日"},
       {{"编辑框_日期", "2010", false, {"2010年1月5日"}}, {"编辑框_日期", "10月", false, {"2009年10月4日"}}}},
      // An empty date box puts no condition on the date: a record without one is found too.
      {"dll_visitwork", {"2009年10月4日", "2009年10月14日", ""},
       {{"编辑框_日期", "2009年10月4日", true, {"2009年10月4日"}},
        {"编辑框_日期", "", true, {"2009年10月4日", "2009年10月14日", ""}}}},
      {"dll_canteen", {"一组", "二组"},
       {{"编辑框_成立日期", "2010年1月5日", false, {"二组"}},
        {"编辑框_成立日期", "年10月", false, {"一组"}},
        {"编辑框_成立日期", "2010-01", false, {}}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    tmpl::ManagementWindow *w = openGrid(c.file);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(withDialog(w, "查找", [&](QDialog *d) {
      auto *s = qobject_cast<tmpl::SearchWindow *>(d);
      ASSERT_NE(s, nullptr);
      auto found = [&] {
        QStringList out;
        for (int r = 0; r < s->model().recordCount(); ++r)
          out << s->model().text(r, 2);
        return out;
      };
      // Before any input is changed, the search window lists every record.
      EXPECT_EQ(found(), c.all);
      for (const Step &step : c.steps) {
        SCOPED_TRACE(std::string(step.input) + "=" + step.text);
        // Steps apply one after another to the same window. Each replaces the text of its own
        // input, and earlier inputs keep theirs. The canteen shows the matching is on displayed
        // text: "2010年1月5日" finds the row stored as "2010-01-05 08:00:00", while "2010-01" finds
        // nothing.
        if (step.date)
          typeDate(d, step.input, step.text);
        else
          type(d, step.input, step.text);
        EXPECT_EQ(found(), step.found);
      }
    }));
    // None of the searches may raise a message.
    EXPECT_TRUE(folder.prompts.log.isEmpty());
    delete w;
  }
}

TEST_F(ServiceTest, AFailedSearchSaysSoAndKeepsTheGrid) {
  ASSERT_TRUE(db->insert(kSundayService, {{"日期", "2009年10月4日"}, {"早上证道", "丁"}}).has_value());
  tmpl::ManagementWindow *w = openGrid("dll_sundayservice");
  ASSERT_NE(w, nullptr);
  int rowsAfter = -1;
  ASSERT_TRUE(withDialog(w, "查找", [&](QDialog *d) {
    auto *s = qobject_cast<tmpl::SearchWindow *>(d);
    ASSERT_EQ(s->model().recordCount(), 1);
    // The table goes away under the open window: its query can no longer be prepared.
    ASSERT_TRUE(db->renameTable(kSundayService, "改名"));
    type(d, "组合框_早上证道", "戊");
    rowsAfter = s->model().recordCount();
    ASSERT_TRUE(db->renameTable("改名", kSundayService));
  }));
  // The search grid keeps the one row it had before the failed query.
  EXPECT_EQ(rowsAfter, 1);
  ASSERT_EQ(folder.prompts.log.size(), 1);
  EXPECT_EQ(folder.prompts.log[0].text, QStringLiteral("查询失败！"));
  EXPECT_EQ(folder.prompts.log[0].icon, Icon::Error);
}

TEST_F(ServiceTest, AFailedWriteIsReportedAndChangesNothing) {
  ASSERT_TRUE(db->insert(kSundayService, {{"日期", "2009年10月4日"}, {"早上证道", "丁"}}).has_value());
  // The trigger aborts every UPDATE on the table with a known message. Inserts are unaffected, so
  // the record above is already in place.
  ASSERT_TRUE(db->exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON \"圣工管理_主日圣工\" "
                                      "BEGIN SELECT RAISE(ABORT, '写入被拒绝'); END")));
  tmpl::ManagementWindow *w = openGrid("dll_sundayservice");
  ASSERT_NE(w, nullptr);
  selectRow(w->grid(), 0);
  ASSERT_TRUE(withDialog(w, "修改", [&](QDialog *d) {
    type(d, "组合框_早上证道", "戊");
    // The record holds only two set fields. Every empty named input gets "无" so the empty-input
    // check passes and the save reaches the database. Unnamed line edits are skipped, since type()
    // finds inputs by name.
    for (auto *e : d->findChildren<QLineEdit *>())
      if (e->text().isEmpty() && !e->objectName().isEmpty())
        type(d, e->objectName(), "无");
    for (auto *e : d->findChildren<QPlainTextEdit *>())
      if (e->toPlainText().isEmpty())
        type(d, e->objectName(), "无");
    for (auto *c : d->findChildren<QComboBox *>())
      if (c->currentText().isEmpty())
        type(d, c->objectName(), "无");
    click(d, "超级按钮1");
  }));
  ASSERT_EQ(folder.prompts.log.size(), 1);
  EXPECT_EQ(folder.prompts.log[0].icon, Icon::Error);
  EXPECT_TRUE(folder.prompts.log[0].text.startsWith("修改数据失败！")) << folder.prompts.log[0].text.toStdString();
  EXPECT_TRUE(folder.prompts.log[0].text.contains("写入被拒绝"));
  // The refused update leaves the stored value as it was.
  EXPECT_EQ(rows(kSundayService).text(0, "早上证道"), QStringLiteral("丁"));
}

TEST_F(ServiceTest, TheWindowKeepsWorkingAfterAnExport) {
  for (const char *file : {"dll_sundayservice", "dll_canteen", "dll_preachroster"}) {
    SCOPED_TRACE(file);
    tmpl::ManagementWindow *w = openGrid(file);
    ASSERT_NE(w, nullptr);
    const QString table = w->profile().table;
    // The table is emptied and one default row inserted directly. restoreDisplay reloads the grid
    // so it shows that row before the export.
    ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM %1").arg(Db::quote(table))));
    ASSERT_TRUE(db->exec(QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(Db::quote(table))));
    w->restoreDisplay();
    // Every input a user types into; date-entry boxes get a date.
    auto fill = [&](QDialog *d, const QString &text) {
      // Only date boxes, by-name inputs and multi-line boxes are typed, and the number box is left
      // alone. Date boxes get a fixed date so the date check passes.
      for (const tmpl::Input &in : w->profile().dialogInputs)
        if (in.kind == tmpl::InputKind::DateBox)
          type(d, in.name, "2010年1月3日");
        else if ((in.kind == tmpl::InputKind::ByName || in.kind == tmpl::InputKind::MultiLine) &&
                 in.name != QStringLiteral("编辑框_编号"))
          type(d, in.name, text);
      click(d, "超级按钮1");
    };
    // The field of the last dialog input. Its value tells the modified row ("改") from the added
    // one ("新").
    const QString lastField = w->profile().dialogInputs.back().field;
    const QString path = tmp.path() + "/" + file + ".xlsx";
    // The file path the export's save prompt will answer with.
    folder.prompts.files = {path};
    folder.prompts.log.clear();
    command(w, "导出数据");
    EXPECT_EQ(folder.prompts.texts(), QStringList{QStringLiteral("“%1”导出成功！\r\n").arg(table)});
    EXPECT_TRUE(QFileInfo::exists(path));

    // Add, modify and delete in the same window are all stored.
    folder.prompts.log.clear();
    ASSERT_TRUE(withDialog(w, "增加", [&](QDialog *d) { fill(d, "新"); }));
    EXPECT_EQ(folder.prompts.texts(), QStringList{"添加数据成功！"});
    // Two rows: the default row plus the added one.
    ASSERT_EQ(count(table), 2);
    selectRow(w->grid(), 0);
    ASSERT_TRUE(withDialog(w, "修改", [&](QDialog *d) { fill(d, "改"); }));
    EXPECT_EQ(folder.prompts.lastText(), QStringLiteral("修改数据成功！"));
    EXPECT_EQ(rows(table).text(0, lastField), QStringLiteral("改"));
    EXPECT_EQ(rows(table).text(1, lastField), QStringLiteral("新"));
    // Row 1 is the added record. After the delete both the table and the grid hold one row.
    selectRow(w->grid(), 1);
    command(w, "删除");
    EXPECT_EQ(folder.prompts.lastText(), QStringLiteral("删除成功！"));
    ASSERT_EQ(count(table), 1);
    EXPECT_EQ(w->model().recordCount(), 1);
    delete w;
  }
}

TEST_F(ServiceTest, PrintingAOneTemplateReportShowsItsRows) {
  // 系统信息表 is replaced with a single known row so the report header can be looked for in the PDF.
  ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM \"系统信息表\"")));
  ASSERT_TRUE(db->exec(QStringLiteral("INSERT INTO \"系统信息表\" VALUES ('锡安堂', '和平路1号', '0571-1234567')")));
  ASSERT_TRUE(db->insert(kSundayService, {{"日期", "2009年10月4日"}, {"早上证道", "丁牧师"}}).has_value());
  ASSERT_TRUE(db->insert(kFunerals, {{"日期", "2009年10月4日"}, {"丧者姓名", "王老伯"}}).has_value());
  ASSERT_TRUE(db->insert(kVisits, {{"日期", "2009年10月4日"}, {"被探访人姓名", "李姊妹"}}).has_value());
  ASSERT_TRUE(db->insert(kCanteen, {{"食堂小组名称", "第一组"}, {"成立日期", "2009-10-04"}}).has_value());
  const QList<QPair<const char *, QString>> cases{{"dll_sundayservice", "丁牧师"},
                                                  {"dll_funerals", "王老伯"},
                                                  {"dll_visitwork", "李姊妹"},
                                                  {"dll_canteen", "第一组"}};
  for (const auto &[file, row] : cases) {
    SCOPED_TRACE(file);
    tmpl::ManagementWindow *w = openGrid(file);
    ASSERT_NE(w, nullptr);
    const QString pdf = tmp.path() + "/" + file + ".pdf";
    // printPreviewTo writes the preview dialog's pages to the PDF, and pdfText reads the text
    // back.
    ASSERT_TRUE(withDialog(w, "打印", [&](QDialog *d) { printPreviewTo(d, pdf); }));
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains(w->windowTitle() + "表")) << text.toStdString();
    EXPECT_TRUE(text.contains("和平路1号"));
    EXPECT_TRUE(text.contains(row));
    delete w;
  }
}

} // namespace

namespace {

TEST_F(ServiceTest, ADatePickedFromTheCalendarFillsTheBoxAndSearches) {
  insertFull(kVisits, {{"日期", "2009年10月4日"}, {"被探访人姓名", "丙"}});
  insertFull(kVisits, {{"日期", "2009年10月14日"}, {"被探访人姓名", "丁"}});
  tmpl::ManagementWindow *w = openGrid("dll_visitwork");
  ASSERT_NE(w, nullptr);
  QStringList shown;
  int found = -1;
  ASSERT_TRUE(withDialog(w, "查找", [&](QDialog *d) {
    auto *box = d->findChild<tmpl::DateBox *>("编辑框_日期");
    ASSERT_NE(box, nullptr);
    // The typed date makes the calendar open on 2009-10-1.
    type(d, "编辑框_日期", "2009-10-1");
    QAction *pick = box->findChild<QAction *>("选择日期");
    ASSERT_NE(pick, nullptr);
    // The action opens the calendar. Emitting clicked then acts as a user's pick, which closes the
    // calendar and fills the box.
    pick->trigger();
    ASSERT_TRUE(box->calendar()->isVisible());
    EXPECT_EQ(box->calendar()->selectedDate(), QDate(2009, 10, 1));
    emit box->calendar()->clicked(QDate(2009, 10, 14));
    EXPECT_FALSE(box->calendar()->isVisible());
    // Read inside the lambda, because the window is closed once withDialog returns.
    shown << box->text();
    found = qobject_cast<tmpl::SearchWindow *>(d)->model().recordCount();
  }));
  // The picked date shows in the 年月日 form, and the search then finds only the record of 14
  // October.
  EXPECT_EQ(shown, QStringList{"2009年10月14日"});
  EXPECT_EQ(found, 1);
}

TEST_F(ServiceTest, TwoSundaysOfAMonthAreToldApartInEveryGridAndADialogShowsItsWholeDate) {
  // The Sunday service keeps its date as the date box showed it, the preaching roster as a date.
  struct Case {
    const char *file;
    QString table;
    QVariant first, second;
  };
  // The roster stores ISO dates, and the other three store the shown text. All must display
  // "2026年11月22日" with its two-digit day.
  const Case cases[] = {
      {"dll_sundayservice", kSundayService, "2026年11月15日", "2026年11月22日"},
      {"dll_funerals", kFunerals, "2026年11月15日", "2026年11月22日"},
      {"dll_visitwork", kVisits, "2026年11月15日", "2026年11月22日"},
      {"dll_preachroster", kPreaching, "2026-11-15", "2026-11-22"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    insertFull(c.table, {{"日期", c.first}});
    insertFull(c.table, {{"日期", c.second}});
    tmpl::ManagementWindow *w = openGrid(c.file);
    ASSERT_NE(w, nullptr);
    // Grid column is the field index plus one, as elsewhere.
    const int column = int(w->model().fields().indexOf("日期")) + 1;
    ASSERT_EQ(w->model().text(1, column), QStringLiteral("2026年11月22日"));
    // The column must show whole dates at normal size, after 缩放显示, and in the search window's
    // grid.
    expectWholeColumn(w->grid(), column);
    command(w, "缩放显示");
    expectWholeColumn(w->grid(), column);
    ASSERT_TRUE(withDialog(w, "查找", [&](QDialog *d) {
      auto *grid = d->findChild<QTableView *>("高级表格1");
      ASSERT_NE(grid, nullptr);
      expectWholeColumn(grid, column);
    }));
    // All module windows are removed so the next library opens fresh. Each case writes only its
    // own table.
    w->close();
    deleteModuleWindows();
  }

  // The funeral dialog's date box shows the whole of a two-digit month and day.
  tmpl::ManagementWindow *w = openGrid("dll_funerals");
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(withDialog(w, "增加", [&](QDialog *d) {
    auto *box = d->findChild<tmpl::DateBox *>("编辑框_日期");
    ASSERT_NE(box, nullptr);
    type(d, "编辑框_日期", "2026-11-20");
    // Return ends typing and turns "2026-11-20" into the 年月日 form.
    QTest::keyClick(box, Qt::Key_Return); // done typing: the box shows the grids' form
    ASSERT_EQ(box->text(), QStringLiteral("2026年11月20日"));
    expectWholeText(box);
    // Dressed in the skin (a frame and padding of its own), it still does.
    ASSERT_TRUE(applySkin(d));
    QApplication::sendPostedEvents();
    expectWholeText(box);
  }));
}

} // namespace
