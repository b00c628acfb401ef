#include "datebox.h"

#include "db.h"

#include <QAction>
#include <QCalendarWidget>
#include <QLocale>
#include <QStyle>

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
  // Room for the longest date the box shows, beside its button.
  setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("2009年10月15日")) + 36);
  connect(pick, &QAction::triggered, this, [this] { showCalendar(); });
  connect(calendar_, &QCalendarWidget::clicked, this, [this](const QDate &d) {
    calendar_->hide();
    setText(format(d));
    emit committed();
  });
  connect(calendar_, &QCalendarWidget::activated, calendar_, &QWidget::hide);
  connect(this, &QLineEdit::editingFinished, this, [this] {
    // Typed dates take the grids' form once the user is done with the box.
    setDateText(text());
    emit committed();
  });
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
  calendar_->show();
  calendar_->setFocus();
}

} // namespace tc::tmpl
