// The two rosters: the preaching roster's date picker, communion mark, date search and period
// report; the weekly meeting roster's own window.
#include "services.h"

#include "datebox.h"

#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTableWidget>

using namespace tc;
using namespace tc::test;

namespace {

void setPicker(QDialog *d, const QDate &date) {
  // An ASSERT inside a void helper returns only from the helper, not from the calling test.
  auto *picker = d->findChild<tmpl::DatePicker *>("日期框1");
  ASSERT_NE(picker, nullptr);
  picker->setDate(date);
}

// What the roster dialog's inputs get: the field's name and a suffix; the remark, a multi-line
// box, a second line.
QString rosterText(const QString &field, const QString &suffix) {
  // For example, ("上午主礼", "甲") gives "上午主礼甲", while ("备注", "甲") gives "备注甲\n第二行" for the
  // multi-line box.
  return field + suffix + (field == QStringLiteral("备注") ? QStringLiteral("\n第二行") : QString());
}

// The four people and the remark of the roster dialog.
void typeRosterInputs(QDialog *d, const QString &suffix) {
  // mid(4) strips the four-character prefix, so each input gets its own field name plus the
  // suffix.
  for (const char *name : {"组合框_上午主礼", "组合框_上午证道", "组合框_晚上主礼", "组合框_晚上证道", "编辑框_备注"})
    type(d, name, rosterText(QString::fromUtf8(name).mid(4), suffix));
}

TEST_F(ServiceTest, TheRosterRecordGoesThroughTheDialogAndBack) {
  tmpl::ManagementWindow *w = openGrid("dll_preachroster");
  ASSERT_NE(w, nullptr);
  // The grid's first header section is 20 pixels wide.
  EXPECT_EQ(w->grid()->horizontalHeader()->sectionSize(0), 20);
  ASSERT_TRUE(withDialog(w, "增加", [&](QDialog *d) {
    EXPECT_EQ(d->findChild<QLineEdit *>("编辑框_编号"), nullptr); // the roster frame shows no number
    setPicker(d, QDate(2009, 10, 4));
    typeRosterInputs(d, "甲");
    click(d, "超级按钮1");
  }));
  EXPECT_EQ(folder.prompts.texts(), QStringList{"添加数据成功！"});
  RecordSet rs = rows(kPreaching);
  ASSERT_EQ(rs.size(), 1u);
  // The picker's date is stored in ISO form. Day 4 sets the communion mark, and the grid shows the
  // date in the 年月日 form.
  EXPECT_EQ(rs.text(0, "日期"), QStringLiteral("2009-10-04"));
  EXPECT_EQ(rs.text(0, "是否圣餐"), QStringLiteral("√"));
  for (const char *f : {"上午主礼", "上午证道", "晚上主礼", "晚上证道", "备注"})
    EXPECT_EQ(rs.text(0, f), rosterText(QString::fromUtf8(f), "甲"));
  ASSERT_EQ(w->model().recordCount(), 1);
  EXPECT_EQ(w->model().text(0, 2), QStringLiteral("2009年10月4日"));

  selectRow(w->grid(), 0);
  folder.prompts.log.clear();
  ASSERT_TRUE(withDialog(w, "修改", [&](QDialog *d) {
    EXPECT_EQ(d->findChild<tmpl::DatePicker *>("日期框1")->date(), QDate(2009, 10, 4));
    EXPECT_EQ(d->findChild<QComboBox *>("组合框_晚上证道")->currentText(), QStringLiteral("晚上证道甲"));
    EXPECT_EQ(d->findChild<QPlainTextEdit *>("编辑框_备注")->toPlainText(), QStringLiteral("备注甲\n第二行"));
    // Moving the date to day 18 clears the mark that day 4 had set.
    setPicker(d, QDate(2009, 10, 18));
    typeRosterInputs(d, "乙");
    click(d, "超级按钮1");
  }));
  EXPECT_EQ(folder.prompts.texts(), QStringList{"修改数据成功！"});
  rs = rows(kPreaching);
  ASSERT_EQ(rs.size(), 1u);
  EXPECT_EQ(rs.text(0, "日期"), QStringLiteral("2009-10-18"));
  EXPECT_EQ(rs.text(0, "是否圣餐"), QString());
  for (const char *f : {"上午主礼", "上午证道", "晚上主礼", "晚上证道", "备注"})
    EXPECT_EQ(rs.text(0, f), rosterText(QString::fromUtf8(f), "乙"));
  EXPECT_EQ(w->model().text(0, 2), QStringLiteral("2009年10月18日"));

  // An empty input stops the save; the date needs no check.
  folder.prompts.log.clear();
  // The add dialog's picker already holds a date, so only the emptied combo can cause the refusal.
  ASSERT_TRUE(withDialog(w, "增加", [&](QDialog *d) {
    typeRosterInputs(d, "丙");
    type(d, "组合框_晚上主礼", "");
    click(d, "超级按钮1");
  }));
  EXPECT_EQ(folder.prompts.texts(),
            QStringList{"输入的信息不能有空！若信息不确定，则可用“无”或“未知”填写！"});
  // Still the single record from before.
  EXPECT_EQ(count(kPreaching), 1);
}

TEST_F(ServiceTest, TheCommunionMarkFollowsTheDayOfTheMonth) {
  tmpl::ManagementWindow *w = openGrid("dll_preachroster");
  ASSERT_NE(w, nullptr);
  // Days 1 and 7 get the mark, and days 8 and 31 do not. The boundary lies between day 7 and day
  // 8.
  const QList<QPair<int, QString>> days{{1, "√"}, {7, "√"}, {8, ""}, {31, ""}};
  for (const auto &[day, mark] : days) {
    SCOPED_TRACE(day);
    // Emptied on every pass so rows() holds only the record just added.
    ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM \"事工安排_主日事工\"")));
    ASSERT_TRUE(withDialog(w, "增加", [&](QDialog *d) {
      setPicker(d, QDate(2009, 10, day));
      // An empty suffix still gives non-empty inputs (the bare field names), so the save is not
      // refused.
      typeRosterInputs(d, "");
      click(d, "超级按钮1");
    }));
    RecordSet rs = rows(kPreaching);
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs.text(0, "日期"), QDate(2009, 10, day).toString(Qt::ISODate));
    EXPECT_EQ(rs.text(0, "是否圣餐"), mark);
  }

  // Moving a communion Sunday to day 10 clears its mark.
  ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM \"事工安排_主日事工\"")));
  ASSERT_TRUE(withDialog(w, "增加", [&](QDialog *d) {
    setPicker(d, QDate(2009, 10, 3));
    typeRosterInputs(d, "");
    click(d, "超级按钮1");
  }));
  ASSERT_EQ(rows(kPreaching).text(0, "是否圣餐"), QStringLiteral("√"));
  selectRow(w->grid(), 0);
  // Only the picker changes. The other inputs are loaded from the record and already filled, so
  // the save goes through.
  ASSERT_TRUE(withDialog(w, "修改", [&](QDialog *d) {
    setPicker(d, QDate(2009, 10, 10));
    click(d, "超级按钮1");
  }));
  EXPECT_EQ(rows(kPreaching).text(0, "日期"), QStringLiteral("2009-10-10"));
  EXPECT_EQ(rows(kPreaching).text(0, "是否圣餐"), QString());
}

TEST_F(ServiceTest, ARosterRecordWithoutADateKeepsItEmptyThroughAModify) {
  // The record has a null date and an empty mark. The modify must not turn the null into text or a
  // date.
  insertFull(kPreaching, {{"日期", QVariant()}, {"是否圣餐", ""}, {"备注", "日期未定"}});
  tmpl::ManagementWindow *w = openGrid("dll_preachroster");
  ASSERT_NE(w, nullptr);
  selectRow(w->grid(), 0);
  ASSERT_TRUE(withDialog(w, "修改", [&](QDialog *d) {
    auto *picker = d->findChild<tmpl::DatePicker *>("日期框1");
    ASSERT_NE(picker, nullptr);
    // A null date shows as an empty picker rather than a default date.
    EXPECT_EQ(picker->text(), QString());
    type(d, "编辑框_备注", "改过");
    click(d, "超级按钮1");
  }));
  EXPECT_EQ(folder.prompts.texts(), QStringList{"修改数据成功！"});
  RecordSet rs = rows(kPreaching);
  ASSERT_EQ(rs.size(), 1u);
  // isNull is checked, not the text, since an empty string would also read back as empty text.
  EXPECT_TRUE(rs.rows[0].values[rs.columnIndex("日期")].isNull()) << rs.text(0, "日期").toStdString();
  EXPECT_EQ(rs.text(0, "是否圣餐"), QString());
  EXPECT_EQ(rs.text(0, "备注"), QStringLiteral("改过"));

  // A new Sunday starts on today's date, which the user may change or empty.
  ASSERT_TRUE(withDialog(w, "增加", [&](QDialog *d) {
    EXPECT_EQ(d->findChild<tmpl::DatePicker *>("日期框1")->date(), QDate::currentDate());
    // Typing "" into the picker clears the proposed date. The new record is then saved with a null
    // date.
    type(d, "日期框1", "");
    typeRosterInputs(d, "乙");
    click(d, "超级按钮1");
  }));
  rs = rows(kPreaching);
  ASSERT_EQ(rs.size(), 2u);
  EXPECT_TRUE(rs.rows[1].values[rs.columnIndex("日期")].isNull()) << rs.text(1, "日期").toStdString();
}

TEST_F(ServiceTest, TheRosterSearchFindsTheDayWhateverItsTime) {
  // One date carries a time, one is a plain date, and one is null. The grid and the search must
  // treat each as its day.
  insertFull(kPreaching, {{"日期", "2009-10-04 10:00:00"}, {"上午证道", "丁"}});
  insertFull(kPreaching, {{"日期", "2009-10-11"}, {"上午证道", "戊"}});
  insertFull(kPreaching, {{"上午证道", "己"}, {"备注", "日期未定"}, {"日期", QVariant()}});
  tmpl::ManagementWindow *w = openGrid("dll_preachroster");
  ASSERT_NE(w, nullptr);
  // A missing date shows as nothing.
  EXPECT_EQ((QStringList{w->model().text(0, 2), w->model().text(1, 2), w->model().text(2, 2)}),
            (QStringList{"2009年10月4日", "2009年10月11日", ""}));

  struct Step {
    const char *input, *text;
    QStringList found; // 上午证道 of the rows found
  };
  // The steps run in order on one window, each replacing its input's text. A 年月日 date and an ISO
  // date both find their day, an empty date box lifts the condition, and "未定" matches a part of
  // 备注.
  const Step steps[] = {
      {"编辑框_日期", "2009年10月4日", {"丁"}},
      {"编辑框_日期", "2009-10-11", {"戊"}},
      {"编辑框_日期", "", {"丁", "戊", "己"}},
      {"组合框_上午证道", "己", {"己"}},
      {"组合框_上午证道", "", {"丁", "戊", "己"}},
      {"编辑框_备注", "未定", {"己"}},
  };
  QStringList messages;
  int rowsAfterBadDate = -1;
  ASSERT_TRUE(withDialog(w, "查找", [&](QDialog *d) {
    EXPECT_EQ(d->windowTitle(), QStringLiteral("主日证道事工信息查找"));
    auto *s = qobject_cast<tmpl::SearchWindow *>(d);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->grid()->horizontalHeader()->sectionSize(0), 20);
    auto found = [&] {
      QStringList out;
      const int column = s->model().fields().indexOf("上午证道") + 1;
      for (int r = 0; r < s->model().recordCount(); ++r)
        out << s->model().text(r, column);
      return out;
    };
    EXPECT_EQ(found(), (QStringList{"丁", "戊", "己"}));
    for (const Step &step : steps) {
      SCOPED_TRACE(std::string(step.input) + "=" + step.text);
      // typeDate is used for every step. Return is sent only when a QLineEdit has the step's name,
      // so the combo steps are just typed.
      typeDate(d, step.input, step.text);
      EXPECT_EQ(found(), step.found);
    }
    EXPECT_TRUE(folder.prompts.log.isEmpty());
    // "备注 未定" still applies; a date that is no date runs no query at all.
    type(d, "编辑框_备注", "");
    typeDate(d, "编辑框_日期", "2009年13月1日");
    rowsAfterBadDate = s->model().recordCount();
    for (const auto &e : folder.prompts.log)
      messages << e.text;
    EXPECT_EQ(folder.prompts.log.value(0).icon, Icon::Error);
  }));
  // A date that is no date leaves the three rows of the previous result.
  EXPECT_EQ(rowsAfterBadDate, 3);
  EXPECT_EQ(messages, QStringList{"查询失败!"});
}

TEST_F(ServiceTest, TheRosterPrintsTheChosenQuarter) {
  ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM \"系统信息表\"")));
  ASSERT_TRUE(db->exec(QStringLiteral("INSERT INTO \"系统信息表\" VALUES ('锡安堂', '和平路1号', '0571-1234567')")));
  // Two Sundays fall in 2009 Q4, one of them with a time of day. The others fall in Q3 2009 and Q1
  // 2010, so the report must hold exactly the middle two.
  const QList<QPair<QString, QString>> sundays{{"2009-09-27", "九月讲员"},
                                               {"2009-10-04 10:00:00", "十月讲员"},
                                               {"2009-12-27", "腊月讲员"},
                                               {"2010-01-03", "新年讲员"}};
  for (const auto &[date, who] : sundays)
    ASSERT_TRUE(db->insert(kPreaching, {{"日期", date}, {"上午证道", who}, {"是否圣餐", ""}}).has_value());
  tmpl::ManagementWindow *w = openGrid("dll_preachroster");
  ASSERT_NE(w, nullptr);
  const QString pdf = tmp.path() + "/quarter.pdf";
  bool previewed = false;
  ASSERT_TRUE(withDialog(w, "打印", [&](QDialog *d) {
    // onDialog is called for each dialog in turn: first the report settings, then the preview
    // opened by its button.
    if (d->objectName() == QStringLiteral("报表预览")) {
      previewed = true;
      printPreviewTo(d, pdf);
      return;
    }
    ASSERT_EQ(d->objectName(), QStringLiteral("生成报表"));
    for (const auto &[combo, text] : QList<QPair<QString, QString>>{
             {"组合框_报表类型", "按季度生成"}, {"组合框_报表年份", "2009年"}, {"组合框_时间范围", "第4季度"}}) {
      auto *c = d->findChild<QComboBox *>(combo);
      ASSERT_NE(c, nullptr);
      const int i = c->findText(text);
      ASSERT_GE(i, 0) << text.toStdString();
      c->setCurrentIndex(i);
      // setCurrentIndex does not emit activated, so it is emitted explicitly to run what reacts to
      // a user's choice.
      emit c->activated(i);
    }
    click(d, "超级按钮1");
  }));
  // Proves the second dialog appeared and the PDF was written.
  ASSERT_TRUE(previewed);
  const QString text = pdfText(pdf);
  EXPECT_TRUE(text.contains(w->windowTitle() + "表")) << text.toStdString();
  EXPECT_TRUE(text.contains("2009年第4季度"));
  EXPECT_TRUE(text.contains("和平路1号"));
  EXPECT_TRUE(text.contains("十月讲员") && text.contains("腊月讲员"));
  EXPECT_FALSE(text.contains("九月讲员") || text.contains("新年讲员"));
}

// The weekly meeting roster's window and its widgets.
class MeetingTest : public ServiceTest {
protected:
  QWidget *openRoster() {
    // Opened with the caption of menu row 1002_02. grid is set for the tests and stays null if no
    // window opened.
    QWidget *w = open("dll_weeklyroster", caption("1002_02"));
    EXPECT_NE(w, nullptr);
    if (w)
      grid = w->findChild<QTableWidget *>("高级表格1");
    return w;
  }
  void fill(QWidget *w, const QString &name, const QString &weekday, const QString &time) {
    type(w, "编辑框_聚会名称", name);
    type(w, "编辑框_时间", time);
    auto *c = w->findChild<QComboBox *>("组合框_星期");
    // With "" no item matches, findText gives -1, and the combo is left with no current item. The
    // empty-weekday cases rely on this.
    c->setCurrentIndex(c->findText(weekday));
  }
  // The weekday fields holding a mark, and the text of the name-and-time field.
  QStringList marks(size_t row) {
    // The table is re-read on every call. Each non-empty weekday field must hold √, and its day
    // name is returned.
    RecordSet rs = rows(kMeetings);
    QStringList out;
    for (const char *day : {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"})
      if (!rs.text(row, day).isEmpty()) {
        EXPECT_EQ(rs.text(row, day), QStringLiteral("√"));
        out << QString::fromUtf8(day);
      }
    return out;
  }
  QString nameTime(size_t row) { return rows(kMeetings).text(row, "聚会名称、时间"); }

  QTableWidget *grid = nullptr;
};

TEST_F(MeetingTest, AddAndModifyLeaveExactlyOneMarkAndKeepTheBlanks) {
  QWidget *w = openRoster();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->windowTitle(), QStringLiteral("每周聚会事工安排"));
  ASSERT_NE(grid, nullptr);
  QStringList headers;
  for (int c = 0; c < grid->columnCount(); ++c)
    headers << grid->horizontalHeaderItem(c)->text();
  EXPECT_EQ(headers, (QStringList{"编号", "聚会名称、时间", "星期日", "星期一", "星期二", "星期三", "星期四",
                                  "星期五", "星期六"}));
  // Only the 星期日 header (column 2) is red.
  EXPECT_EQ(grid->horizontalHeaderItem(2)->foreground().color(), QColor(255, 0, 0));
  EXPECT_NE(grid->horizontalHeaderItem(3)->foreground().color(), QColor(255, 0, 0));
  EXPECT_EQ(grid->rowCount(), 0);

  // The double blank inside the name is kept. The stored text is the name, one blank, then the
  // time.
  fill(w, "青年  团契", "星期日", "19:00");
  click(w, "超级按钮1");
  EXPECT_EQ(folder.prompts.texts(), QStringList{"添加数据成功！"});
  ASSERT_EQ(count(kMeetings), 1);
  EXPECT_EQ(nameTime(0), QStringLiteral("青年  团契 19:00"));
  EXPECT_EQ(marks(0), QStringList{"星期日"});
  ASSERT_EQ(grid->rowCount(), 1);
  EXPECT_EQ(grid->item(0, 2)->text(), QStringLiteral("√"));
  EXPECT_EQ(grid->item(0, 1)->text(), QStringLiteral("青年  团契 19:00"));

  // Choosing the row: the name up to the first blank, the rest as the time, its weekday.
  auto *weekday = w->findChild<QComboBox *>("组合框_星期");
  // The weekday and name are changed first so the selection can be seen to refill them.
  weekday->setCurrentIndex(4);
  type(w, "编辑框_聚会名称", "");
  selectRow(grid, 0);
  // Split at the first blank: "青年" becomes the name and " 团契 19:00", leading blank included,
  // becomes the time.
  EXPECT_EQ(w->findChild<QLineEdit *>("编辑框_聚会名称")->text(), QStringLiteral("青年"));
  EXPECT_EQ(w->findChild<QLineEdit *>("编辑框_时间")->text(), QStringLiteral(" 团契 19:00"));
  EXPECT_EQ(weekday->currentText(), QStringLiteral("星期日"));

  // A modify of only the weekday writes back what was stored and moves the mark.
  weekday->setCurrentIndex(weekday->findText("星期三"));
  folder.prompts.log.clear();
  // Name plus blank plus time rebuilds "青年  团契 19:00" exactly, so only the weekday mark moves.
  click(w, "超级按钮2");
  EXPECT_EQ(folder.prompts.texts(), QStringList{"修改数据成功！"});
  EXPECT_EQ(nameTime(0), QStringLiteral("青年  团契 19:00"));
  EXPECT_EQ(marks(0), QStringList{"星期三"});
  EXPECT_EQ(grid->item(0, 2)->text(), QString());
  // Weekday columns run from 2 (星期日) to 8 (星期六), so 星期三 is column 5.
  EXPECT_EQ(grid->item(0, 5)->text(), QStringLiteral("√"));

  // A second meeting: modify addresses the chosen row only.
  fill(w, "祷告会", "星期五", "07:30");
  click(w, "超级按钮1");
  ASSERT_EQ(count(kMeetings), 2);
  selectRow(grid, 1);
  type(w, "编辑框_时间", "08:00");
  click(w, "超级按钮2");
  EXPECT_EQ(nameTime(1), QStringLiteral("祷告会 08:00"));
  EXPECT_EQ(marks(1), QStringList{"星期五"});
  EXPECT_EQ(nameTime(0), QStringLiteral("青年  团契 19:00"));
  EXPECT_EQ(marks(0), QStringList{"星期三"});
}

TEST_F(MeetingTest, EmptyInputsAndNoChosenRowChangeNothing) {
  QWidget *w = openRoster();
  ASSERT_NE(w, nullptr);
  const QString empty = QStringLiteral("输入的信息不能有空！若信息不确定，则可用“无”或“未知”填写！");
  struct Case {
    const char *name, *weekday, *time;
  };
  // Each case leaves exactly one of the three inputs empty.
  for (const Case &c : {Case{"", "星期一", "9:00"}, Case{"主日", "", "9:00"}, Case{"主日", "星期一", ""}}) {
    folder.prompts.log.clear();
    fill(w, c.name, c.weekday, c.time);
    click(w, "超级按钮1");
    EXPECT_EQ(folder.prompts.texts(), QStringList{empty});
    EXPECT_EQ(folder.prompts.log.value(0).icon, Icon::Error);
  }
  EXPECT_EQ(count(kMeetings), 0);

  // An empty table: nothing to modify or delete.
  for (const char *button : {"超级按钮2", "超级按钮3"}) {
    folder.prompts.log.clear();
    fill(w, "主日", "星期一", "9:00");
    click(w, button);
    EXPECT_EQ(folder.prompts.texts(), QStringList{"请选择要修改的数据！"});
    EXPECT_EQ(folder.prompts.log.value(0).icon, Icon::Warning);
  }
  EXPECT_EQ(count(kMeetings), 0);

  // Delete asks first; No keeps the record, Yes removes it.
  ASSERT_TRUE(db->insert(kMeetings, {{"聚会名称、时间", "主日 9:00"}, {"星期一", "√"}}).has_value());
  ASSERT_TRUE(db->insert(kMeetings, {{"聚会名称、时间", "查经 19:30"}, {"星期四", "√"}}).has_value());
  fill(w, "x", "星期一", "y");
  click(w, "超级按钮1"); // the add refills the grid with the rows written meanwhile
  ASSERT_EQ(grid->rowCount(), 3);
  // Row 1 is "查经 19:30". After the delete, "主日 9:00" and "x y" remain.
  selectRow(grid, 1);
  folder.prompts.log.clear();
  // The queued answer the confirmation will receive.
  folder.prompts.answers = {Answer::No};
  click(w, "超级按钮3");
  ASSERT_EQ(folder.prompts.log.size(), 1);
  EXPECT_EQ(folder.prompts.log[0].text, QStringLiteral("你真的确定要删除此条记录吗?"));
  EXPECT_EQ(folder.prompts.log[0].buttons, Buttons::YesNo);
  // The confirmation has no icon and an empty title.
  EXPECT_EQ(folder.prompts.log[0].icon, Icon::None);
  EXPECT_EQ(folder.prompts.log[0].title, QString());
  EXPECT_EQ(count(kMeetings), 3);
  folder.prompts.answers = {Answer::Yes};
  click(w, "超级按钮3");
  EXPECT_EQ(folder.prompts.lastText(), QStringLiteral("删除数据成功！"));
  ASSERT_EQ(count(kMeetings), 2);
  EXPECT_EQ(nameTime(0), QStringLiteral("主日 9:00"));
  EXPECT_EQ(nameTime(1), QStringLiteral("x y"));
  EXPECT_EQ(grid->rowCount(), 2);
}

// After an add the focus leaves 添加 for the name, its text selected: the Return that closes the
// message and one more add nothing, and the next meeting is typed over the last one. A refusal
// for an empty input puts the focus there.
TEST_F(MeetingTest, TheKeyboardAddsOnceAndARefusalFocusesTheEmptyInput) {
  QWidget *w = openRoster();
  ASSERT_NE(w, nullptr);
  // The window must be active for focus changes and key clicks to reach its widgets.
  w->show();
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == w; }));
  fill(w, "祷告会", "星期五", "07:30");
  auto *add = w->findChild<QPushButton *>("超级按钮1");
  ASSERT_NE(add, nullptr);
  add->setFocus();
  // The first Return adds the meeting and is also recorded as the answer to the success message.
  QTest::keyClick(add, Qt::Key_Return); // the recorder answers the message as Return does
  ASSERT_EQ(count(kMeetings), 1);
  QWidget *focused = QApplication::focusWidget();
  ASSERT_NE(focused, nullptr);
  // Focus moves to the name box with its text selected, so the next meeting types over the last
  // one.
  ASSERT_EQ(focused->objectName(), QStringLiteral("编辑框_聚会名称"));
  EXPECT_EQ(w->findChild<QLineEdit *>("编辑框_聚会名称")->selectedText(), QStringLiteral("祷告会"));
  // A Return in the name box must not add a second record.
  QTest::keyClick(focused, Qt::Key_Return);
  EXPECT_EQ(count(kMeetings), 1);

  struct Case {
    const char *name, *weekday, *time, *focus;
  };
  // A refusal focuses the input that is empty. The count stays at the one meeting added above.
  for (const Case &c : {Case{"", "星期一", "9:00", "编辑框_聚会名称"}, Case{"主日", "", "9:00", "组合框_星期"},
                        Case{"主日", "星期一", "", "编辑框_时间"}}) {
    SCOPED_TRACE(c.focus);
    fill(w, c.name, c.weekday, c.time);
    add->setFocus();
    QTest::keyClick(add, Qt::Key_Return);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QString::fromUtf8(c.focus));
  }
  EXPECT_EQ(count(kMeetings), 1);
}

TEST_F(MeetingTest, AFailedWriteIsReportedAndNotCalledASuccess) {
  // Every insert into the meeting table is aborted with a known message, so the add must report
  // failure.
  ASSERT_TRUE(db->exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON \"事工安排_每周聚会\" "
                                      "BEGIN SELECT RAISE(ABORT, '写入被拒绝'); END")));
  QWidget *w = openRoster();
  ASSERT_NE(w, nullptr);
  fill(w, "主日", "星期日", "9:00");
  click(w, "超级按钮1");
  ASSERT_EQ(folder.prompts.log.size(), 1);
  EXPECT_EQ(folder.prompts.log[0].icon, Icon::Error);
  EXPECT_TRUE(folder.prompts.log[0].text.startsWith("添加数据失败！"));
  EXPECT_TRUE(folder.prompts.log[0].text.contains("写入被拒绝"));
  EXPECT_EQ(count(kMeetings), 0);
}

TEST_F(MeetingTest, ADatabaseThatCannotBeOpenedClosesTheWindow) {
  // With data/data.dll removed, opening the roster shows the connection message and no
  // meeting_window may remain.
  ASSERT_TRUE(QFile::remove(folder.file("data/data.dll")));
  EXPECT_EQ(open("dll_weeklyroster", caption("1002_02")), nullptr);
  EXPECT_EQ(folder.prompts.texts(), QStringList{"数据库连接失败！"});
  for (QWidget *w : QApplication::topLevelWidgets())
    EXPECT_NE(w->objectName(), QStringLiteral("meeting_window"));
}

TEST_F(MeetingTest, TheReportListsTheMeetings) {
  ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM \"系统信息表\"")));
  ASSERT_TRUE(db->exec(QStringLiteral("INSERT INTO \"系统信息表\" VALUES ('锡安堂', '和平路1号', '0571-1234567')")));
  ASSERT_TRUE(db->insert(kMeetings, {{"聚会名称、时间", "查经 19:30"}, {"星期四", "√"}}).has_value());
  QWidget *w = openRoster();
  ASSERT_NE(w, nullptr);
  const QString pdf = tmp.path() + "/week.pdf";
  // onDialog is set directly because the report is started by a button, not by a window command.
  folder.prompts.onDialog = [&](QDialog *d) { printPreviewTo(d, pdf); };
  click(w, "超级按钮4");
  folder.prompts.onDialog = nullptr;
  // The only dialog run is the preview, named 报表预览.
  ASSERT_EQ(folder.prompts.dialogs, QStringList{"报表预览"});
  const QString text = pdfText(pdf);
  EXPECT_TRUE(text.contains("每周聚会事工安排表")) << text.toStdString();
  EXPECT_TRUE(text.contains("和平路1号"));
  EXPECT_TRUE(text.contains("查经 19:30"));
}

} // namespace
