// Dates and amounts seen whole: the widths date and money columns open and fit with, and the
// date boxes of the dialogs (room for the longest date, a typed whole date replacing the shown one,
// the calendar by keyboard).
#include "datebox.h"
#include "fixture.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDialog>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace tc;
using namespace tc::test;

namespace {

int columnOf(const tmpl::GridModel &m, const QString &field) { return int(m.fields().indexOf(field)) + 1; }

// The deposits table: a date-time field shown as a date, a text field holding dates and two
// money fields.
class DateWidthsTest : public WindowTest {
protected:
  void SetUp() override {
    WindowTest::SetUp();
    profile.table = QStringLiteral("存款管理");
    profile.widthKey = QStringLiteral("1004_05");
    profile.dialogInputs = {tmpl::edit("支票编号")};
    profile.searchInputs = profile.dialogInputs;
    profile.photoField.clear();
    profile.columnFormats = {{"存款日期", tmpl::CellFormat::Date},
                             {"存入金额", tmpl::CellFormat::Money},
                             {"到期日期", tmpl::CellFormat::DateText},
                             {"到期利息", tmpl::CellFormat::Money}};
  }
  void addDeposit(const char *day, double amount, const char *due, double interest) {
    ASSERT_TRUE(db->insert(profile.table, {{"支票编号", "Z"}, {"存款日期", day}, {"存入金额", amount},
                                           {"到期日期", due}, {"到期利息", interest}}));
  }
  void setStoredWidths(const QString &list) {
    ASSERT_TRUE(db->exec(QStringLiteral("UPDATE \"菜单表\" SET \"个性列宽\"=?1 WHERE \"编号\"='1004_05'"), {list}));
  }
  // The grid of the search window opened from the window.
  void withSearchGrid(const std::function<void(QTableView *)> &check) {
    TC_EXPECT_DIALOG(folder.prompts, [&](QDialog *d) {
      auto *grid = d->findChild<QTableView *>(QStringLiteral("高级表格1"));
      ASSERT_NE(grid, nullptr);
      check(grid);
    });
    command(window, "查找");
  }
};

const char *const kMeasured[] = {"存款日期", "存入金额", "到期日期", "到期利息"};

TEST_F(DateWidthsTest, DateAndMoneyColumnsOpenAndFitWideEnoughForTheirLongestValue) {
  // Two Sundays of one month must not both read "2026年11月1…"; the largest amount is whole.
  addDeposit("2026-11-15", 999999999999.99, "2026年11月15日", 12.5);
  addDeposit("2026-11-22", 1, "2027年11月22日", 99999999999.99);
  setStoredWidths(QString());
  open();
  QTableView *grid = window->grid();
  const tmpl::GridModel &m = window->model();
  ASSERT_EQ(m.text(1, columnOf(m, "存款日期")), QStringLiteral("2026年11月22日"));
  ASSERT_EQ(m.text(0, columnOf(m, "存入金额")), QStringLiteral("999999999999.99"));
  for (const char *f : kMeasured)
    expectWholeColumn(grid, columnOf(m, f));
  // A text column keeps the default width.
  EXPECT_EQ(grid->horizontalHeader()->sectionSize(columnOf(m, "支票编号")), tmpl::kDefaultColumnWidth);
  withSearchGrid([&](QTableView *g) {
    for (const char *f : kMeasured)
      expectWholeColumn(g, columnOf(m, f));
  });
  // Fitting never makes them narrower than their values; nor does a reload.
  command(window, "缩放显示");
  for (const char *f : kMeasured)
    expectWholeColumn(grid, columnOf(m, f));
  command(window, "恢复显示");
  for (const char *f : kMeasured)
    expectWholeColumn(grid, columnOf(m, f));
}

TEST_F(DateWidthsTest, StoredWidthsWinAndAnEmptyDateColumnStillHoldsTheLongestDate) {
  // Entries for the record number and the cheque; the others open by their contents.
  setStoredWidths(QStringLiteral("30,40"));
  open();
  QTableView *grid = window->grid();
  const tmpl::GridModel &m = window->model();
  QHeaderView *h = grid->horizontalHeader();
  EXPECT_EQ(h->sectionSize(2), 40);
  const int longestDate = grid->fontMetrics().horizontalAdvance(QStringLiteral("2026年12月14日"));
  EXPECT_GE(h->sectionSize(columnOf(m, "存款日期")), longestDate + 6);
  EXPECT_GE(h->sectionSize(columnOf(m, "到期日期")), longestDate + 6);
  EXPECT_EQ(h->sectionSize(columnOf(m, "存入金额")), tmpl::kDefaultColumnWidth);

  // A stored width narrower than the values is the user's choice.
  addDeposit("2026-11-15", 999999999999.99, "2026年11月15日", 12.5);
  setStoredWidths(QStringLiteral("30,40,20,50,60"));
  open();
  h = window->grid()->horizontalHeader();
  EXPECT_EQ(h->sectionSize(columnOf(window->model(), "存款日期")), 50);
  EXPECT_EQ(h->sectionSize(columnOf(window->model(), "存入金额")), 60);
  expectWholeColumn(window->grid(), columnOf(window->model(), "到期日期"));
}

TEST_F(WindowTest, FitNeverCutsACellOrTheHeader) {
  // The rule's estimate goes by the first character: narrow digits and letters followed by wide
  // ones, and a date, would be cut by it.
  ASSERT_TRUE(db->insert(kTable, {{"姓名", "iiiiWWWWWWWWWWWW"}, {"年龄", "1234567890123456789"},
                                  {"家庭住址", "1号楼东单元门口的小院子里面"}, {"受洗时间", "2026年11月22日"}}));
  addRow("张");
  open();
  command(window, "缩放显示");
  for (int c = 1; c < window->model().columnCount(); ++c)
    expectWholeColumn(window->grid(), c);
  EXPECT_EQ(window->grid()->horizontalHeader()->sectionSize(0), 12) << "the empty column keeps the rule's 12";
}

// ---- date boxes ---------------------------------------------------------------------------------

// A date box in a shown window, with another input above it (clear of the calendar, which opens
// below the box) to move the focus to.
class DateBoxTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto *layout = new QVBoxLayout(&window);
    picker = new tmpl::DatePicker(&window);
    other = new QLineEdit(&window);
    layout->addWidget(other);
    layout->addWidget(picker);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    other->setFocus();
  }
  // The point between the second and the third character of the box's text.
  QPoint inTheYear() {
    picker->setCursorPosition(2);
    picker->repaint();
    return picker->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
  }
  // Keys typed as a person types them: to whatever has the focus.
  void typeKeys(const QString &text) {
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    typeWithInputMethod(focus, text);
  }
  // A key pressed as the keyboard presses it: into an open popup, else where the focus is.
  static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(static_cast<QWidget *>(nullptr), key, modifiers);
  }
  // A click as the window system delivers it to a window, at a point of one of its widgets:
  // while a popup is open, the popup has it.
  static void clickAt(QWidget *w, QPoint at) {
    QTest::mouseClick(w->window()->windowHandle(), Qt::LeftButton, {}, w->mapTo(w->window(), at));
  }
  // The calendar closed, the window system has given the window the keyboard back.
  bool backInTheWindow() {
    return QTest::qWaitFor([&] {
      return !picker->calendar()->isVisible() && QGuiApplication::focusWindow() == window.windowHandle();
    });
  }
  // The calendar button of a box (of the picker when none is given).
  QToolButton *calendarButton(tmpl::DateBox *box = nullptr) {
    const QList<QToolButton *> buttons =
        (box ? box : picker)->findChildren<QToolButton *>(QString(), Qt::FindDirectChildrenOnly);
    EXPECT_EQ(buttons.size(), 1);
    return buttons.value(0);
  }
  // The calendar of a box, once it shows with the keyboard.
  QCalendarWidget *shownCalendar(tmpl::DateBox *box = nullptr) {
    QCalendarWidget *calendar = (box ? box : picker)->calendar();
    return QTest::qWaitFor([&] {
             return calendar->isVisible() && QGuiApplication::focusWindow() == calendar->windowHandle();
           })
               ? calendar
               : nullptr;
  }
  // Clicks a box's calendar button; the calendar, once it shows with the keyboard.
  QCalendarWidget *openCalendar(tmpl::DateBox *box = nullptr) {
    QToolButton *button = calendarButton(box);
    if (!button)
      return nullptr;
    QTest::mouseClick(button, Qt::LeftButton);
    return shownCalendar(box);
  }

  QWidget window;
  tmpl::DatePicker *picker = nullptr;
  QLineEdit *other = nullptr;
};

TEST_F(DateBoxTest, AWholeDateTypedAfterAClickIntoTheYearIsTheDateOrNoDateAtAll) {
  struct Case {
    const char *typed;
    const char *iso; // nullptr: refused (no date)
  } cases[] = {
      {"2025年12月1日", "2025-12-01"}, {"2025-12-1", "2025-12-01"}, {"2025/12/1", "2025-12-01"},
      {"2025年13月1日", nullptr},       {"2025年2月30日", nullptr},  {"明天", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    picker->setDate(QDate(2026, 11, 20));
    other->setFocus();
    QTest::mouseClick(picker, Qt::LeftButton, {}, inTheYear());
    ASSERT_TRUE(picker->hasFocus());
    typeKeys(QString::fromUtf8(c.typed));
    if (c.iso) {
      EXPECT_EQ(picker->isoText(), QString::fromUtf8(c.iso));
    } else {
      EXPECT_FALSE(picker->holdsDate());
      EXPECT_FALSE(picker->date().isValid());
    }
    // Leaving the box keeps the same answer: the grids' form of the date, or the text as typed.
    other->setFocus();
    EXPECT_EQ(picker->isoText(), c.iso ? QString::fromUtf8(c.iso) : QString::fromUtf8(c.typed));
  }
}

TEST_F(DateBoxTest, KeyboardFocusSelectsTheDateAndTypingIntoTheMiddleGivesNoOtherDate) {
  picker->setDate(QDate(2026, 11, 20));
  QTest::keyClick(other, Qt::Key_Backtab);
  ASSERT_TRUE(picker->hasFocus());
  typeKeys(QStringLiteral("2009-10-5"));
  EXPECT_EQ(picker->isoText(), QStringLiteral("2009-10-05"));

  // With the focus already in the box, a click puts the cursor into the date: a whole date typed
  // there is no date, never a mixture read as another one.
  picker->setDate(QDate(2026, 11, 20));
  QTest::mouseClick(picker, Qt::LeftButton, {}, inTheYear());
  QTest::mouseClick(picker, Qt::LeftButton, {}, inTheYear());
  ASSERT_FALSE(picker->hasSelectedText());
  typeKeys(QStringLiteral("2025年12月1日"));
  EXPECT_FALSE(picker->holdsDate()) << picker->text().toStdString();

  // The press that brings the focus selects the date: a closing drop-down list may take the
  // release.
  picker->setDate(QDate(2026, 11, 20));
  other->setFocus();
  QTest::mousePress(picker, Qt::LeftButton, {}, inTheYear());
  ASSERT_TRUE(picker->hasFocus());
  typeKeys(QStringLiteral("2025/12/1"));
  EXPECT_EQ(picker->isoText(), QStringLiteral("2025-12-01"));
  QTest::mouseRelease(picker, Qt::LeftButton, {}, inTheYear());

  // An emptied picker gives no date.
  picker->selectAll();
  QTest::keyClick(picker, Qt::Key_Backspace);
  EXPECT_EQ(picker->isoText(), QString());
  EXPECT_TRUE(picker->holdsDate());
}

// The keys that open a drop-down list open the calendar too, with the keyboard in it.
TEST_F(DateBoxTest, AltDownAndF4OpenTheCalendar) {
  struct Case {
    const char *how;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  } cases[] = {{"Alt+Down", Qt::Key_Down, Qt::AltModifier}, {"F4", Qt::Key_F4, Qt::NoModifier}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.how);
    picker->setDate(QDate(2026, 11, 20));
    QTest::keyClick(other, Qt::Key_Tab);
    ASSERT_TRUE(picker->hasFocus());
    press(c.key, c.modifiers);
    QCalendarWidget *calendar = shownCalendar();
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(calendar->selectedDate(), QDate(2026, 11, 20));
    press(Qt::Key_Right);
    press(Qt::Key_Return);
    ASSERT_TRUE(backInTheWindow());
    EXPECT_EQ(picker->date(), QDate(2026, 11, 21));
    other->setFocus();
  }
}

// The calendar by keyboard: the highlighted date is taken on Return as a click takes it; a date
// typed while it is open goes into the box. However the calendar closes, the box has the focus
// back with its whole date selected, so that a date typed next replaces it.
TEST_F(DateBoxTest, TheCalendarTakesTheKeyboardsDateAndLeavesTheWholeDateSelected) {
  struct Case {
    const char *how;
    std::function<void(QCalendarWidget *)> close;
    QDate shown;
    int commits;
  } cases[] = {
      {"arrows, Return",
       [](QCalendarWidget *) {
         press(Qt::Key_Right);
         press(Qt::Key_Down);
         press(Qt::Key_Return);
       },
       QDate(2026, 11, 28), 1},
      {"a typed date, Return",
       [this](QCalendarWidget *) {
         // The first key closes the calendar; the rest go where the window system sends them.
         QTest::keyClick(static_cast<QWidget *>(nullptr), '2');
         ASSERT_TRUE(backInTheWindow());
         QTest::keyClicks(static_cast<QWidget *>(nullptr), QStringLiteral("025-4-1"));
         press(Qt::Key_Return);
       },
       QDate(2025, 4, 1), 1},
      {"arrows, Esc",
       [](QCalendarWidget *) {
         press(Qt::Key_Left);
         press(Qt::Key_Escape);
       },
       QDate(2026, 11, 20), 0},
      {"a click beside the inputs",
       [this](QCalendarWidget *) { clickAt(&window, QPoint(1, 1)); }, QDate(2026, 11, 20), 0},
      // It closes the calendar, and does not open it again.
      {"a click on the box's calendar button",
       [this](QCalendarWidget *) {
         QToolButton *button = calendarButton();
         ASSERT_NE(button, nullptr);
         clickAt(button, button->rect().center());
       },
       QDate(2026, 11, 20), 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.how);
    picker->setDate(QDate(2026, 11, 20));
    other->setFocus();
    QSignalSpy commits(picker, &tmpl::DateBox::committed);
    QCalendarWidget *calendar = openCalendar();
    ASSERT_NE(calendar, nullptr);
    ASSERT_EQ(QApplication::activePopupWidget(), calendar);
    ASSERT_NE(calendar->focusWidget(), nullptr);
    c.close(calendar);
    ASSERT_TRUE(backInTheWindow());
    EXPECT_FALSE(calendar->isVisible());
    // The date as the box shows it once finished, and all of it selected.
    EXPECT_EQ(picker->text(), tmpl::DateBox::format(c.shown));
    EXPECT_EQ(commits.size(), c.commits);
    ASSERT_TRUE(picker->hasFocus());
    EXPECT_EQ(picker->selectedText(), picker->text());
    typeKeys(QStringLiteral("2009-10-5"));
    EXPECT_EQ(picker->isoText(), QStringLiteral("2009-10-05"));
  }
}

// The click that closes the calendar reaches the input it was aimed at, as it would with the
// calendar closed, in this window or in another: the focus and the typing go there, and the box's
// edit is finished.
TEST_F(DateBoxTest, AClickOnAnotherInputClosesTheCalendarAndReachesThatInput) {
  QWidget second;
  auto *elsewhere = new QLineEdit(&second);
  second.setGeometry(window.geometry().right() + 300, window.geometry().top(), 200, 40);
  second.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
  struct Case {
    const char *where;
    QLineEdit *input;
  } cases[] = {{"in the window", other}, {"in another window", elsewhere}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.where);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    picker->setDate(QDate(2026, 11, 20));
    c.input->setText(QStringLiteral("甲乙"));
    QSignalSpy commits(picker, &tmpl::DateBox::committed);
    QCalendarWidget *calendar = openCalendar();
    ASSERT_NE(calendar, nullptr);
    ASSERT_FALSE(calendar->frameGeometry().intersects(second.frameGeometry()));
    press(Qt::Key_Right); // moves the highlight only
    // At the end of the input's text, where its cursor then stands.
    c.input->setCursorPosition(0);
    clickAt(c.input, QPoint(c.input->width() - 4, c.input->height() / 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !calendar->isVisible(); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == c.input->window()->windowHandle(); }));
    ASSERT_EQ(QApplication::focusWidget(), c.input);
    EXPECT_EQ(c.input->cursorPosition(), 2);
    typeKeys(QStringLiteral("丙"));
    EXPECT_EQ(c.input->text(), QStringLiteral("甲乙丙"));
    EXPECT_EQ(picker->date(), QDate(2026, 11, 20));
    EXPECT_EQ(commits.size(), 1);
  }
}

// A window that a modal dialog blocks takes no click, not even the one that closes the calendar
// of a date box in the dialog.
TEST_F(DateBoxTest, TheClickThatClosesTheCalendarDoesNotReachAWindowThatAModalDialogBlocks) {
  picker->setFocus();
  other->setText(QStringLiteral("甲乙"));
  other->setCursorPosition(0);
  QDialog dialog(&window);
  auto *box = new tmpl::DatePicker(&dialog);
  (new QVBoxLayout(&dialog))->addWidget(box);
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.setGeometry(window.geometry().right() + 300, window.geometry().top(), 200, 40);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  QCalendarWidget *calendar = openCalendar(box);
  ASSERT_NE(calendar, nullptr);
  clickAt(other, QPoint(other->width() - 4, other->height() / 2));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !calendar->isVisible(); }));
  // The input neither took the focus of its window nor placed its cursor.
  EXPECT_EQ(window.focusWidget(), picker);
  EXPECT_EQ(other->cursorPosition(), 0);
}

// A dialog that opens in its date box, opened for real: the whole date is selected, so a date
// typed at once replaces it; the calendar's date chosen by keyboard is the one saved. The number
// it only shows comes first, where the window system would put the focus by itself.
class DateDialogTest : public WindowTest {
protected:
  void SetUp() override {
    WindowTest::SetUp();
    profile.table = QStringLiteral("存款管理");
    profile.widthKey = QStringLiteral("1004_05");
    profile.dialogInputs = {tmpl::edit(QStringLiteral("编号")),
                            tmpl::datePicker(QStringLiteral("日期框1"), QStringLiteral("存款日期")),
                            tmpl::edit(QStringLiteral("支票编号"))};
    profile.searchInputs = profile.dialogInputs;
    profile.photoField.clear();
  }
  QStringList saved() {
    QStringList out;
    auto rs = db->query(QStringLiteral("SELECT \"支票编号\", \"存款日期\" FROM \"存款管理\" ORDER BY rowid"));
    for (size_t i = 0; rs && i < rs->size(); ++i)
      out << rs->text(i, 0) + QLatin1Char(' ') + rs->text(i, 1);
    return out;
  }
};

TEST_F(DateDialogTest, TheDateBoxADialogOpensInTakesATypedDateAndTheCalendarsKeyboardChoice) {
  open();
  RealPrompts real;
  QString openedIn, selected, fromCalendar;
  QStringList messages(2);
  ModalDriver driver({[&](QWidget *w) {
                        auto *d = qobject_cast<QDialog *>(w);
                        ASSERT_NE(d, nullptr);
                        auto *box = d->findChild<tmpl::DatePicker *>(QStringLiteral("日期框1"));
                        ASSERT_NE(box, nullptr);
                        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == d; }));
                        openedIn = focusedName(d);
                        ASSERT_EQ(QApplication::focusWidget(), box);
                        selected = box->selectedText();
                        typeWithInputMethod(box, QStringLiteral("2009-10-5"));
                        type(d, QStringLiteral("编辑框_支票编号"), QStringLiteral("甲"));
                        click(d, QStringLiteral("超级按钮1"));

                        // The next record's date from the calendar, by keyboard, a week and a day on.
                        type(d, QStringLiteral("编辑框_支票编号"), QStringLiteral("乙"));
                        const QList<QToolButton *> buttons =
                            box->findChildren<QToolButton *>(QString(), Qt::FindDirectChildrenOnly);
                        ASSERT_EQ(buttons.size(), 1);
                        QTest::mouseClick(buttons[0], Qt::LeftButton);
                        ASSERT_TRUE(QTest::qWaitFor([&] {
                          return QApplication::activePopupWidget() == box->calendar() &&
                                 QGuiApplication::focusWindow() == box->calendar()->windowHandle();
                        }));
                        for (Qt::Key key : {Qt::Key_Right, Qt::Key_Down, Qt::Key_Return})
                          QTest::keyClick(static_cast<QWidget *>(nullptr), key);
                        fromCalendar = box->text();
                        click(d, QStringLiteral("超级按钮1"));
                        d->reject();
                      },
                      pressKey(Qt::Key_Return, &messages[0]), pressKey(Qt::Key_Return, &messages[1])});
  command(window, "增加");
  EXPECT_EQ(driver.handled(), 3);
  EXPECT_EQ(driver.unexpected(), 0);
  EXPECT_EQ(openedIn, QStringLiteral("日期框1"));
  EXPECT_EQ(selected, tmpl::DateBox::format(QDate::currentDate()));
  EXPECT_EQ(fromCalendar, QStringLiteral("2009年10月13日"));
  EXPECT_EQ(messages, (QStringList{"添加数据成功！", "添加数据成功！"}));
  EXPECT_EQ(saved(), (QStringList{"甲 2009-10-05", "乙 2009-10-13"}));
}

} // namespace
