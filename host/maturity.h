#pragma once
#include <QDate>
#include <QString>
#include <optional>

namespace tc {
class Db;
}

namespace tc::host {

// A maturity date as the deposits module writes it: year年month月day日 in decimal.
struct DateNumbers {
  int year = 0, month = 0, day = 0;
  auto operator<=>(const DateNumbers &) const = default;
};

// Reads "2009年10月5日" (surrounding spaces and leading zeros allowed). The numbers are compared
// as they stand, so 2009年2月30日 reads even though that day does not exist; an empty text,
// another form, a month outside 1..12 or a day outside 1..31 gives nullopt.
std::optional<DateNumbers> parseMaturityDate(const QString &text);

// True when the text is a maturity date on or before today. Texts that are not maturity dates
// (empty or nonsense) never count as matured: the mark is only set on a readable date.
bool isMatured(const QString &text, const QDate &today);

// Sets 是否已到期 to "√" on every row of 存款管理 whose 到期日期 is today or earlier, in one
// transaction. Never clears a mark. Returns the number of rows marked, or -1 on a database error.
int flagMaturedDeposits(Db &db, const QDate &today, QString *error = nullptr);

} // namespace tc::host
