#pragma once
// The date-entry box: an edit box that shows a date the way the grids do ("2009年10月5日"),
// takes typed dates in the usual forms or a date picked from its calendar, and may stay empty.
#include "tc_export.h"

#include <QDate>
#include <QLineEdit>

class QCalendarWidget;

namespace tc::tmpl {

class TC_API DateBox : public QLineEdit {
  Q_OBJECT
public:
  explicit DateBox(QWidget *parent = nullptr);

  // A date text ("2009-10-05", "2009/10/5", "2009年10月5日", with or without a time) is shown
  // as "2009年10月5日"; any other text is shown as it is.
  void setDateText(const QString &text);
  // The shown date; invalid when the box is empty or holds no date.
  QDate date() const;
  // Empty, or a real date.
  bool holdsDate() const;
  // The calendar that the box's button, Alt+Down or F4 opens.
  QCalendarWidget *calendar() const { return calendar_; }

  // How the grids show a date.
  static QString format(const QDate &date);

signals:
  // The user finished typing (Return or leaving the box) or picked a date.
  void committed();

protected:
  bool event(QEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;

private:
  void showCalendar();
  // Closes the calendar for a click beside it and passes the click on to what it was aimed at.
  void closeCalendarForClick(const QMouseEvent &press);
  // The width that shows the whole of the longest date beside the calendar button.
  int widthForLongestDate() const;
  QCalendarWidget *calendar_ = nullptr;
  bool selectOnPress_ = false;
};

// The date picker of the add/edit dialogs: a date box that opens on today's date and gives its
// field an ISO date. A record without a date shows it empty and keeps it so unless the user gives
// one; a text that is no date stays as typed, and the dialog's save refuses it.
class TC_API DatePicker : public DateBox {
  Q_OBJECT
public:
  explicit DatePicker(QWidget *parent = nullptr);

  // Shows the date; an invalid date empties the picker.
  void setDate(const QDate &date);
  // "2009-10-05" for a date, "" when empty, else the text as it stands.
  QString isoText() const;
};

} // namespace tc::tmpl
