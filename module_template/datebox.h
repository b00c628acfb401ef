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
  // The calendar that the box's button opens.
  QCalendarWidget *calendar() const { return calendar_; }

  // How the grids show a date.
  static QString format(const QDate &date);

signals:
  // The user finished typing (Return or leaving the box) or picked a date.
  void committed();

private:
  void showCalendar();
  QCalendarWidget *calendar_ = nullptr;
};

} // namespace tc::tmpl
