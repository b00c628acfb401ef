#pragma once
// Deposit maturity: the date text the deposits module writes and the rule by which a deposit
// counts as matured, shared by that module's save and the main program's marking at start-up.
#include "tc_export.h"
#include <QDate>
#include <QString>
#include <optional>

namespace tc {
class Db;
}

namespace tc {

// The maturity date of a deposit made on that day for a term of whole years: the year plus the
// term, month and day copied as they are (2008年2月29日 plus one year is 2009年2月29日).
TC_API QString maturityDateText(const QDate &deposited, int years);

// A maturity date as the deposits module writes it: year年month月day日 in decimal.
struct DateNumbers {
  int year = 0, month = 0, day = 0;
  auto operator<=>(const DateNumbers &) const = default;
};

// Reads "2009年10月5日" (surrounding spaces and leading zeros allowed). The numbers are compared
// as they stand, so 2009年2月30日 reads even though that day does not exist; an empty text,
// another form, a month outside 1..12 or a day outside 1..31 gives nullopt.
TC_API std::optional<DateNumbers> parseMaturityDate(const QString &text);

// True when the text is a maturity date on or before today. Texts that are not maturity dates
// (empty or nonsense) never count as matured: the mark is only set on a readable date.
TC_API bool isMatured(const QString &text, const QDate &today);

// Sets 是否已到期 to "√" on every row of 存款管理 whose 到期日期 is today or earlier, in one
// transaction. Never clears a mark. Returns the number of rows marked, or -1 on a database error.
TC_API int flagMaturedDeposits(Db &db, const QDate &today, QString *error = nullptr);

} // namespace tc
