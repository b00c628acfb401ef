/*
 * Turns the texts of the report window's lists into a Period, a Period into a half-open date
 * range, and a range into a display text or an SQL condition. parsePeriod checks the texts,
 * periodBounds derives the first day and the day after the last, and periodCondition appends those
 * two dates to the caller's parameter list. Failures return nullopt and, when an error pointer is
 * given, a message; texts that are none of the offered items give an empty message.
 */
#include "period.h"
#include "db.h"

#include <QRegularExpression>

namespace tc {

namespace {
const QString kNoYear = QStringLiteral("请选择相应的年份！");
const QString kNoType = QStringLiteral("请选择相应的报表类型！");

// Sets the message only when a pointer was passed and returns an empty optional of the requested
// type, so each check in the callers stays one line.
template <typename T> std::optional<T> refuse(QString *error, const QString &message) {
  if (error)
    *error = message;
  return std::nullopt;
}
} // namespace

std::optional<PeriodRange> periodBounds(const Period &p, QString *error) {
  if (error)
    error->clear();
  PeriodRange r;
  // An "all records" period returns the default range with all set, without looking at the year or
  // part.
  if (p.type == PeriodType::All)
    return r;
  // Keeps the year within 1..9999 so the QDate built below is valid.
  if (p.year < 1 || p.year > 9999)
    return refuse<PeriodRange>(error, kNoYear);
  r.all = false;
  // Part 0 is the whole year: year 2009 gives the range from 2009-01-01 up to, but not including,
  // 2010-01-01.
  if (p.part == 0) {
    r.first = QDate(p.year, 1, 1);
    r.next = r.first.addYears(1);
    return r;
  }
  if (p.type == PeriodType::Month) {
    if (p.part < 1 || p.part > 12)
      return refuse<PeriodRange>(error, QString());
    r.first = QDate(p.year, p.part, 1);
    r.next = r.first.addMonths(1);
  } else {
    if (p.part < 1 || p.part > 4)
      return refuse<PeriodRange>(error, QString());
    // Quarter q starts in month (q-1)*3+1: quarter 2 gives April 1, and next is three months
    // later, July 1.
    r.first = QDate(p.year, (p.part - 1) * 3 + 1, 1);
    r.next = r.first.addMonths(3);
  }
  return r;
}

std::optional<Period> parsePeriod(const QString &typeText, const QString &yearText,
                                  const QString &rangeText, QString *error) {
  if (error)
    error->clear();
  Period p;
  if (typeText.isEmpty())
    return refuse<Period>(error, kNoType);
  if (typeText == QStringLiteral("全部生成"))
    return p;
  if (typeText == QStringLiteral("按月份生成"))
    p.type = PeriodType::Month;
  else if (typeText == QStringLiteral("按季度生成"))
    p.type = PeriodType::Quarter;
  else
    return refuse<Period>(error, QString());

  // Takes one to four digits with an optional year mark and spaces; "0" matches the pattern but
  // the check below refuses it.
  static const QRegularExpression yearRe(QStringLiteral("^\\s*(\\d{1,4})\\s*年?\\s*$"));
  const auto y = yearRe.match(yearText);
  if (!y.hasMatch() || y.captured(1).toInt() < 1)
    return refuse<Period>(error, kNoYear);
  p.year = y.captured(1).toInt();

  // A blank range leaves part at 0, which periodBounds reads as the whole year.
  if (rangeText.trimmed().isEmpty())
    return p;
  static const QRegularExpression monthRe(QStringLiteral("^\\s*(\\d{1,2})\\s*月?\\s*$"));
  // Only one digit is captured, so "5" matches here and is then refused by the range check below.
  static const QRegularExpression quarterRe(QStringLiteral("^\\s*第?\\s*(\\d)\\s*(?:季度)?\\s*$"));
  const auto m = (p.type == PeriodType::Month ? monthRe : quarterRe).match(rangeText);
  if (!m.hasMatch())
    return refuse<Period>(error, QString());
  p.part = m.captured(1).toInt();
  if (p.part < 1 || p.part > (p.type == PeriodType::Month ? 12 : 4))
    return refuse<Period>(error, QString());
  return p;
}

QString periodText(const Period &p) {
  if (p.type == PeriodType::All)
    return QStringLiteral("全部记录");
  QString t = QStringLiteral("%1年").arg(p.year);
  if (p.part == 0)
    return t;
  if (p.type == PeriodType::Month)
    return t + QStringLiteral("%1月").arg(p.part);
  return t + QStringLiteral("第%1季度").arg(p.part);
}

QString periodCondition(const QString &field, const PeriodRange &range, QVariantList *params) {
  if (range.all)
    return {};
  // Placeholders are numbered after the parameters already in the list: with two parameters
  // present the condition uses ?3 and ?4.
  const int n = static_cast<int>(params->size());
  params->append(range.first.toString(Qt::ISODate));
  params->append(range.next.toString(Qt::ISODate));
  const QString f = Db::quote(field);
  return QStringLiteral("%1 >= ?%2 AND %1 < ?%3").arg(f).arg(n + 1).arg(n + 2);
}

} // namespace tc
