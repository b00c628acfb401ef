#include "datebox.h"

#include "db.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QStyle>
#include <QWindow>
#include <algorithm>

namespace tc::tmpl {

DateBox::DateBox(QWidget *parent) : QLineEdit(parent) {
  setPlaceholderText(QStringLiteral("年月日"));
  calendar_ = new QCalendarWidget(this);
  calendar_->setWindowFlags(Qt::Popup);
  calendar_->setObjectName(QStringLiteral("日历"));
  calendar_->setGridVisible(true);
  calendar_->setLocale(QLocale(QLocale::Chinese, QLocale::China));
  calendar_->setFirstDayOfWeek(Qt::Sunday);
  calendar_->hide();
  QAction *pick = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
  pick->setObjectName(QStringLiteral("选择日期"));
  pick->setToolTip(QStringLiteral("选择日期"));
  connect(pick, &QAction::triggered, this, [this] { showCalendar(); });
  // Return in the calendar, after the arrow keys, takes its date as a click does.
  auto take = [this](const QDate &d) {
    if (!calendar_->isVisible())
      return; // a double click: its first click took the date
    setText(format(d));
    calendar_->hide();
    emit committed();
  };
  connect(calendar_, &QCalendarWidget::clicked, this, take);
  connect(calendar_, &QCalendarWidget::activated, this, take);
  calendar_->installEventFilter(this);
  // Qt's own typing of a date into the calendar starts from today instead of the highlighted
  // date and cannot finish a one-digit month of the Chinese form ("2025/3/9"): a date typed
  // there goes into the box instead (see eventFilter), where Return or leaving takes it.
  calendar_->setDateEditEnabled(false);
  if (auto *days = calendar_->findChild<QAbstractItemView *>())
    days->installEventFilter(this);
  connect(this, &QLineEdit::editingFinished, this, [this] {
    // Typed dates take the grids' form once the user is done with the box.
    setDateText(text());
    // Finished with Return, the box keeps the focus: a date typed next replaces this one.
    if (hasFocus())
      selectAll();
    emit committed();
  });
}

bool DateBox::event(QEvent *event) {
  const bool handled = QLineEdit::event(event);
  // Measured once the box wears its final font and style (a layout may have set a smaller
  // minimum meanwhile): "2026年11月20日" must not lose its first digit.
  if (event->type() == QEvent::Polish || event->type() == QEvent::FontChange ||
      event->type() == QEvent::StyleChange)
    setMinimumWidth(std::max(minimumWidth(), widthForLongestDate()));
  return handled;
}

int DateBox::widthForLongestDate() const {
  // A line edit's size hint is room for 17 "x" plus its frame, margins and the button beside the
  // text; the same with the longest date, and the cursor, in place of the x's.
  const QFontMetrics fm = fontMetrics();
  return sizeHint().width() - 17 * fm.horizontalAdvance(QLatin1Char('x')) +
         fm.horizontalAdvance(QStringLiteral("0000年00月00日")) + 2;
}

bool DateBox::eventFilter(QObject *watched, QEvent *event) {
  if (watched == calendar_ && event->type() == QEvent::MouseButtonPress) {
    // While it is open the calendar has every click; one beside it closes it and goes on to
    // where it was aimed.
    const auto *press = static_cast<QMouseEvent *>(event);
    if (!calendar_->rect().contains(press->position().toPoint())) {
      closeCalendarForClick(*press);
      return true;
    }
  } else if (watched == calendar_ && event->type() == QEvent::Hide) {
    // However the calendar closes (a date taken, Esc, a click elsewhere), the focus comes back
    // to the box with its whole date selected, so that a date typed next replaces it.
    selectAll();
  } else if (watched != calendar_ && event->type() == QEvent::KeyPress) {
    // A date typed into the calendar's days closes it and goes into the box. The keys typed
    // after it may still reach the closed calendar until the window system has given the focus
    // back: they belong to the box too.
    const auto *key = static_cast<QKeyEvent *>(event);
    const bool typing = !key->text().trimmed().isEmpty() && key->text().at(0).isPrint() &&
                        !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (typing || !calendar_->isVisible()) {
      calendar_->hide();
      QKeyEvent typed(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
      QApplication::sendEvent(this, &typed);
      return true;
    }
  }
  return QLineEdit::eventFilter(watched, event);
}

void DateBox::focusInEvent(QFocusEvent *event) {
  QLineEdit::focusInEvent(event);
  // The whole date is selected when the box gets the focus, so that a date typed next replaces
  // it wherever the cursor would stand; the click that brings the focus selects it once it has
  // placed the cursor. (The calendar selects the date itself when it closes.)
  if (event->reason() == Qt::MouseFocusReason)
    selectOnPress_ = true;
  else if (event->reason() != Qt::PopupFocusReason)
    selectAll();
}

void DateBox::keyPressEvent(QKeyEvent *event) {
  // The keys that open a drop-down list open the calendar.
  const bool altDown = event->key() == Qt::Key_Down && event->modifiers() == Qt::AltModifier;
  const bool f4 = event->key() == Qt::Key_F4 && event->modifiers() == Qt::NoModifier;
  if (altDown || f4) {
    showCalendar();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void DateBox::mousePressEvent(QMouseEvent *event) {
  QLineEdit::mousePressEvent(event);
  if (selectOnPress_ && event->button() == Qt::LeftButton)
    selectAll();
  selectOnPress_ = false;
}

QString DateBox::format(const QDate &date) {
  return QStringLiteral("%1年%2月%3日").arg(date.year()).arg(date.month()).arg(date.day());
}

void DateBox::setDateText(const QString &text) {
  const auto iso = parseDateText(text);
  const QString shown = iso ? format(QDate::fromString(iso->left(10), Qt::ISODate)) : text;
  if (shown != this->text())
    setText(shown);
}

QDate DateBox::date() const {
  const auto iso = parseDateText(text());
  return iso ? QDate::fromString(iso->left(10), Qt::ISODate) : QDate();
}

bool DateBox::holdsDate() const { return text().isEmpty() || date().isValid(); }

void DateBox::showCalendar() {
  const QDate d = date();
  calendar_->setSelectedDate(d.isValid() ? d : QDate::currentDate());
  calendar_->adjustSize();
  calendar_->move(mapToGlobal(QPoint(0, height())));
  // The keyboard goes to the calendar as it opens, as a popup's own focus: the box is not left
  // and its edit is not finished.
  calendar_->setFocus(Qt::PopupFocusReason);
  calendar_->show();
}

namespace {
// Whether a modal dialog keeps the user from the window: it is neither the dialog nor one of its
// own windows.
bool blockedByModal(QWidget *window) {
  QWidget *modal = QApplication::activeModalWidget();
  for (QWidget *w = window; modal && w; w = w->parentWidget())
    if (w == modal)
      return false;
  return modal != nullptr;
}
} // namespace

void DateBox::closeCalendarForClick(const QMouseEvent &press) {
  const QPointF global = press.globalPosition();
  QWidget *aimed = QApplication::widgetAt(global.toPoint());
  // Qt's own replay of the click, on the platforms that have one, would deliver it twice.
  calendar_->setAttribute(Qt::WA_NoMouseReplay);
  calendar_->hide();
  // A click on the box itself (its calendar button too) only closes the calendar.
  if (!aimed || aimed == this || isAncestorOf(aimed))
    return;
  QWidget *window = aimed->window();
  QWindow *handle = window->windowHandle();
  if (!handle || blockedByModal(window))
    return;
  if (!window->isActiveWindow())
    window->activateWindow();
  // Through the window, as the window system delivers a click: it goes to the widget under it,
  // gives that the focus, and its release follows it there.
  const QPointF at = window->mapFromGlobal(global);
  QMouseEvent replay(QEvent::MouseButtonPress, at, at, global, press.button(), press.buttons(), press.modifiers(),
                     press.pointingDevice());
  replay.setTimestamp(press.timestamp());
  QCoreApplication::sendEvent(handle, &replay);
}

DatePicker::DatePicker(QWidget *parent) : DateBox(parent) { setDate(QDate::currentDate()); }

void DatePicker::setDate(const QDate &date) { setText(date.isValid() ? format(date) : QString()); }

QString DatePicker::isoText() const {
  const QDate d = date();
  return d.isValid() ? d.toString(Qt::ISODate) : text();
}

} // namespace tc::tmpl
