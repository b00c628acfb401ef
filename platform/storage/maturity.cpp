/*
 * Writes and reads deposit maturity dates of the form year年month月day日 and marks deposits whose
 * date has come. isMatured compares the parsed numbers with today's as plain year, month, day
 * triples. flagMaturedDeposits applies that rule to each row of 存款管理 inside a single transaction.
 */
#include "maturity.h"
#include "db.h"

#include <QRegularExpression>

namespace tc {

QString maturityDateText(const QDate &deposited, int years) {
  // The numbers are not zero-padded: a deposit on 2008-03-05 for 2 years gives 2010年3月5日.
  return QStringLiteral("%1年%2月%3日").arg(deposited.year() + years).arg(deposited.month()).arg(deposited.day());
}


std::optional<DateNumbers> parseMaturityDate(const QString &text) {
  static const QRegularExpression form(
      QStringLiteral("^\\s*(\\d{1,4})年(\\d{1,2})月(\\d{1,2})日\\s*$"));
  const auto m = form.match(text);
  if (!m.hasMatch())
    return std::nullopt;
  // Up to four digits per field keeps toInt in range, and "0009" reads as 9.
  DateNumbers d{m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()};
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31)
    return std::nullopt;
  return d;
}

bool isMatured(const QString &text, const QDate &today) {
  const auto d = parseMaturityDate(text);
  if (!d || !today.isValid())
    return false;
  // The defaulted comparison orders by year, then month, then day. So 2009年2月30日 counts as matured
  // on 2009-03-01, because 2 < 3.
  return *d <= DateNumbers{today.year(), today.month(), today.day()};
}

int flagMaturedDeposits(Db &db, const QDate &today, QString *error) {
  const auto rs = db.query(QStringLiteral(
      "SELECT rowid AS rowid, \"到期日期\", \"是否已到期\" FROM \"存款管理\" ORDER BY rowid"),
      {}, error);
  if (!rs)
    return -1;
  Transaction tx(db);
  if (!tx.ok()) {
    if (error)
      *error = db.lastError();
    return -1;
  }
  const QString mark = QStringLiteral("√");
  int marked = 0;
  for (const Row &row : rs->rows) {
    const QString due = row.values.value(0).toString();
    // Rows already marked are skipped, so the count only covers rows marked by this call.
    if (row.values.value(1).toString() == mark || !isMatured(due, today))
      continue;
    if (!db.exec(QStringLiteral("UPDATE \"存款管理\" SET \"是否已到期\" = ?1 WHERE rowid = ?2"),
                 {mark, row.rowid}, error))
      return -1;
    ++marked;
  }
  // The count is returned only once every update has been committed together.
  if (!tx.commit(error))
    return -1;
  return marked;
}

} // namespace tc
