/*
 * Wraps one SQLCipher connection in Db and adds the value rules the platform applies to stored
 * data: numbers and money as typed, dates as typed, exact decimals and amounts in cents. A
 * connection comes from open, openProgramDatabase or create, which all go through openKeyed; it
 * keys the file, makes sure the library really encrypts, and registers the day_of SQL function.
 * insert and update send each (field, value) pair through convertAll, which looks up the table's
 * fields in fieldCache_ and converts each value with convertForField; exec then prepares the SQL,
 * binds the values with bindValue and steps it. Any exec of ALTER, DROP or CREATE, and any
 * execScript or renameTable, clears fieldCache_, so fields() reads the schema again. Reads come
 * back through query as RecordSet rows: a column named rowid goes to Row::rowid, and the other
 * cells become QVariants through columnValue. Transaction pairs begin with either commit or an
 * automatic rollback.
 */
#include "db.h"
#include "paths.h"
#include "settings.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>
#include <sqlcipher/sqlite3.h>

namespace tc {
namespace {

// The kind's name as it appears in a refusal message. AutoNumber shares Integer's name, and Text
// falls out of the switch to the name returned at the end.
QString kindName(FieldKind k) {
  switch (k) {
  case FieldKind::Integer:
  case FieldKind::AutoNumber:
    return QStringLiteral("整数");
  case FieldKind::Number:
    return QStringLiteral("数字");
  case FieldKind::Money:
    return QStringLiteral("金额");
  case FieldKind::DateTime:
    return QStringLiteral("日期");
  case FieldKind::Bytes:
    return QStringLiteral("图片");
  case FieldKind::Text:
    break;
  }
  return QStringLiteral("文本");
}

FieldKind kindFromDeclared(const QString &declared, bool primaryKey) {
  const QString t = declared.trimmed().toUpper();
  if (t == QLatin1String("INTEGER"))
    return primaryKey ? FieldKind::AutoNumber : FieldKind::Integer;
  if (t == QLatin1String("REAL"))
    return FieldKind::Number;
  if (t == QLatin1String("MONEY"))
    return FieldKind::Money;
  if (t == QLatin1String("DATETIME"))
    return FieldKind::DateTime;
  if (t == QLatin1String("BLOB"))
    return FieldKind::Bytes;
  return FieldKind::Text;
}

// A number as typed: blanks around it, one sign at most, and commas only as thousands separators
// in their places ("1,000.00", "12,345,678"). A comma anywhere else ("2,25", "1,2.5") makes the
// text no number rather than being dropped, which would read it as another number. Returns the
// number without its blanks and commas, or nullopt.
std::optional<QString> numberText(const QString &text) {
  QString t = text.trimmed();
  if (t.contains(QLatin1Char(','))) {
    // At most three leading digits, then groups of exactly three; no exponent is allowed in a
    // grouped number. "1,000.00" becomes "1000.00" before the general check below.
    static const QRegularExpression grouped(QStringLiteral("^[+-]?[0-9]{1,3}(?:,[0-9]{3})+(?:\\.[0-9]*)?$"));
    if (!grouped.match(t).hasMatch())
      return std::nullopt;
    t.remove(QLatin1Char(','));
  }
  // Written out, so that a second sign ("+-5", "++5") or a blank after the sign ("+ 5") is no
  // number: dropping a "+" first and leaving the rest to toDouble took "+-5" as -5.
  static const QRegularExpression number(
      QStringLiteral("^[+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?$"));
  // Accepts "5.", ".5" and "1e3". Refuses "." alone, "e5" and any word such as "inf" or "nan",
  // since at least one digit must come before the exponent.
  if (!number.match(t).hasMatch())
    return std::nullopt;
  return t;
}

std::optional<double> parseNumber(const QString &text) {
  const std::optional<QString> t = numberText(text);
  if (!t)
    return std::nullopt;
  bool ok = false;
  const double d = t->toDouble(&ok); // refuses what lies beyond a double either way (1e400, 1e-400)
  if (!ok || !std::isfinite(d))
    return std::nullopt;
  return d;
}

// Binds v to the 1-based parameter index by its Qt type. Null or invalid values become SQL NULL,
// integer types become int64, floats become doubles and byte arrays become blobs. Everything else
// is bound as UTF-8 text. SQLITE_TRANSIENT makes SQLite copy the bytes, so the local QByteArray
// may go away as soon as the call returns.
bool bindValue(sqlite3_stmt *st, int index, const QVariant &v) {
  if (!v.isValid() || v.isNull())
    return sqlite3_bind_null(st, index) == SQLITE_OK;
  switch (v.typeId()) {
  case QMetaType::Bool:
  case QMetaType::Int:
  case QMetaType::UInt:
  case QMetaType::Long:
  case QMetaType::LongLong:
  case QMetaType::Short:
  case QMetaType::UShort:
    return sqlite3_bind_int64(st, index, v.toLongLong()) == SQLITE_OK;
  case QMetaType::ULongLong:
    return sqlite3_bind_int64(st, index, static_cast<sqlite3_int64>(v.toULongLong())) == SQLITE_OK;
  case QMetaType::Double:
  case QMetaType::Float:
    return sqlite3_bind_double(st, index, v.toDouble()) == SQLITE_OK;
  case QMetaType::QByteArray: {
    const QByteArray b = v.toByteArray();
    return sqlite3_bind_blob64(st, index, b.constData(), static_cast<sqlite3_uint64>(b.size()),
                               SQLITE_TRANSIENT) == SQLITE_OK;
  }
  case QMetaType::QDate:
    // A date is bound as its ISO text "yyyy-MM-dd" by calling this function again with a string,
    // which reaches the text branch.
    return bindValue(st, index, v.toDate().toString(Qt::ISODate));
  case QMetaType::QDateTime:
    // The same text form that convertForField stores for a DateTime field, so bound and stored
    // values compare as equal strings.
    return bindValue(st, index, v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
  default: {
    const QByteArray u = v.toString().toUtf8();
    return sqlite3_bind_text64(st, index, u.constData(), static_cast<sqlite3_uint64>(u.size()),
                               SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
  }
  }
}

// Converts a cell to the QVariant of its storage class. NULL, and any class not listed, gives an
// invalid QVariant, which RecordSet::text shows as empty.
QVariant columnValue(sqlite3_stmt *st, int i) {
  switch (sqlite3_column_type(st, i)) {
  case SQLITE_INTEGER:
    return QVariant(static_cast<qint64>(sqlite3_column_int64(st, i)));
  case SQLITE_FLOAT:
    return QVariant(sqlite3_column_double(st, i));
  case SQLITE_TEXT:
    return QVariant(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i)),
                                      sqlite3_column_bytes(st, i)));
  case SQLITE_BLOB: {
    // The pointer is fetched before the byte count. An empty blob may give a null pointer, and
    // with a count of 0 that makes an empty QByteArray.
    const void *p = sqlite3_column_blob(st, i);
    return QVariant(QByteArray(static_cast<const char *>(p), sqlite3_column_bytes(st, i)));
  }
  default:
    return QVariant();
  }
}


} // namespace

// Owns a prepared statement and finalizes it when it goes out of scope, so every early return in
// prepare, query and streamText releases it. A statement that never got prepared stays null, and
// finalizing null does nothing.
struct Stmt {
  sqlite3_stmt *st = nullptr;
  ~Stmt() { sqlite3_finalize(st); }
};

// A linear search by exact, case-sensitive name; the first field with that name wins.
std::optional<FieldKind> fieldKind(const std::vector<Field> &fields, const QString &name) {
  for (const Field &f : fields)
    if (f.name == name)
      return f.kind;
  return std::nullopt;
}

// Empty for a row or column out of range, for null, and for bytes such as pictures. A double is
// printed with 15 significant digits, so a stored 0.1 + 0.2 shows "0.3".
QString RecordSet::text(size_t row, int column) const {
  if (row >= rows.size() || column < 0 || column >= rows[row].values.size())
    return {};
  const QVariant &v = rows[row].values[column];
  if (!v.isValid() || v.isNull() || v.typeId() == QMetaType::QByteArray)
    return {};
  if (v.typeId() == QMetaType::Double)
    return QString::number(v.toDouble(), 'g', 15);
  return v.toString();
}

namespace {

// A date text as the date box reads it, on its UTF-8 bytes: four digits of the year, one or two
// of the month and of the day, each followed by 年/月 or one of "-", "/", "."; 日 after the day;
// then perhaps a time, " 8:05" or "T08:05:30". Blanks may stand around each piece. The bytes
// are read by hand, without a copy: a search runs this over every row of a table.
bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// ASCII digits only; full-width digits are no digits to the date reader.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Walks index i over the bytes with the lambdas below; a lambda advances i only over what it
// reads. Parts that are not read keep the values of a default DateTextParts, and realDateText
// takes a negative hour to mean no time. True only when the whole text is used.
bool readDateParts(const char *p, size_t n, DateTextParts *out) {
  size_t i = 0;
  auto blanks = [&] {
    while (i < n && isBlank(p[i]))
      ++i;
  };
  auto word = [&](const char *w) {
    // Compares raw bytes, so 年, 月 and 日 match their UTF-8 sequences as written in this source.
    // Because i never passes n, n - i cannot wrap.
    const size_t len = std::char_traits<char>::length(w);
    if (n - i < len || std::char_traits<char>::compare(p + i, w, len) != 0)
      return false;
    i += len;
    return true;
  };
  // Reads at most `most` digits and fails on fewer than `least`. With two digits at most, a month
  // written "123" is read as 12, and the "3" left over then fails as a separator.
  auto digits = [&](size_t least, size_t most, int *value) {
    const size_t from = i;
    int v = 0;
    while (i < n && i - from < most && isDigit(p[i]))
      v = v * 10 + (p[i++] - '0');
    *value = v;
    return i - from >= least;
  };
  // Each separator is chosen on its own, so mixed forms pass: "2024年3-5" and "2024/3月5" both read
  // as March 5.
  auto separator = [&](const char *unit) {
    if (i < n && (p[i] == '-' || p[i] == '/' || p[i] == '.')) {
      ++i;
      return true;
    }
    return word(unit);
  };
  DateTextParts d;
  blanks();
  // Exactly four digits: "24-3-5" fails here, and in "20245-3-5" the fifth digit fails as a
  // separator.
  if (!digits(4, 4, &d.year))
    return false;
  blanks();
  if (!separator("年"))
    return false;
  blanks();
  if (!digits(1, 2, &d.month))
    return false;
  blanks();
  if (!separator("月"))
    return false;
  blanks();
  if (!digits(1, 2, &d.day))
    return false;
  // What may follow the day: blanks and 日, then perhaps a time. Before the hour stand spaces
  // and T's, at least one; without 日, other white space may come first.
  const size_t afterDay = i;
  blanks();
  const bool unit = word("日");
  const size_t beforeTime = i;
  blanks();
  if (i < n) {
    // Rewinds over the blanks just skipped, so that the run check below sees every character
    // between the day (or 日) and the hour.
    i = unit ? beforeTime : afterDay;
    size_t run = i;
    while (run < n && (isBlank(p[run]) || p[run] == 'T'))
      ++run;
    // An empty run means the hour touches the date, or that something other than a blank or T
    // follows it.
    if (run == i || (p[run - 1] != ' ' && p[run - 1] != 'T'))
      return false;
    // After 日, only spaces and T's may stand before the hour: "5日\t8:05" fails.
    bool spacesOnly = unit; // from here on only spaces and T's
    for (size_t k = i; k < run; ++k) {
      spacesOnly = spacesOnly || p[k] == 'T';
      if (spacesOnly && p[k] != ' ' && p[k] != 'T')
        return false;
    }
    i = run;
    // Hour and minute take one or two digits each, with a colon between them: "8:05" and "08:05"
    // both pass.
    if (!digits(1, 2, &d.hour) || !word(":") || !digits(1, 2, &d.minute))
      return false;
    // A colon must be followed by seconds, so "8:05:" fails.
    if (word(":") && !digits(1, 2, &d.second))
      return false;
    blanks();
    // Nothing may follow the time except blanks: "8:05 PM" is no date.
    if (i < n)
      return false;
  }
  *out = d;
  return true;
}

// The table allows February 29, and the last line keeps that day only for leap years. 2000-02-29
// passes, 1900-02-29 fails because 1900 is divisible by 100 but not by 400, and year 0 is refused.
bool isRealDate(int year, int month, int day) {
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1])
    return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month != 2 || day <= 28 || leap;
}

// "YYYY-MM-DD" into out (10 bytes).
void writeIsoDay(const DateTextParts &d, char *out) {
  // Writes digits right to left, padding with zeros: a month of 3 gives "03". There is no
  // terminator, so callers always pass the length 10.
  auto put = [&](int at, int value, int width) {
    for (int k = width - 1; k >= 0; --k, value /= 10)
      out[at + k] = char('0' + value % 10);
  };
  put(0, d.year, 4);
  out[4] = '-';
  put(5, d.month, 2);
  out[7] = '-';
  put(8, d.day, 2);
}

// The day and time of a date text; false when the text is no real date, or its time no real time.
bool realDateText(const char *p, size_t n, DateTextParts *parts) {
  if (!readDateParts(p, n, parts) || !isRealDate(parts->year, parts->month, parts->day))
    return false;
  // A negative hour means no time was read. Otherwise hours run 0–23 and minutes and seconds 0–59,
  // so "24:00" and "23:59:60" are refused.
  return parts->hour < 0 || (parts->hour <= 23 && parts->minute <= 59 && parts->second <= 59);
}

// The day of a date text as "YYYY-MM-DD" into out (its time, if any, into parts).
bool dayOfText(const char *p, size_t n, DateTextParts *parts, char *out) {
  if (!realDateText(p, n, parts))
    return false;
  writeIsoDay(*parts, out);
  return true;
}

// day_of(value): see registerSqlFunctions.
void sqlDayOf(sqlite3_context *context, int, sqlite3_value **argv) {
  // Returning without setting a result gives SQL NULL.
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT)
    return; // NULL: numbers, pictures and NULL name no day
  const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
  const int n = sqlite3_value_bytes(argv[0]);
  DateTextParts parts;
  char iso[10];
  // The time is dropped: "2024/3/5 8:05" gives "2024-03-05". An impossible day such as "2024-2-30"
  // gives NULL. The result is copied because iso lives on this stack.
  if (p && dayOfText(p, size_t(n), &parts, iso))
    sqlite3_result_text(context, iso, 10, SQLITE_TRANSIENT);
}

} // namespace

// Normalises a typed date to "YYYY-MM-DD", and when a time was typed appends it with hour, minute
// and second padded to two digits. "2024年3月5日" gives "2024-03-05".
std::optional<QString> parseDateText(const QString &text) {
  const QByteArray u = text.toUtf8();
  DateTextParts d;
  char iso[10];
  if (!dayOfText(u.constData(), size_t(u.size()), &d, iso))
    return std::nullopt;
  QString out = QString::fromLatin1(iso, 10);
  if (d.hour >= 0)
    out += QStringLiteral(" %1:%2:%3")
               .arg(d.hour, 2, 10, QLatin1Char('0'))
               .arg(d.minute, 2, 10, QLatin1Char('0'))
               .arg(d.second, 2, 10, QLatin1Char('0'));
  return out;
}

// The same checks as parseDateText, run on UTF-8 without a conversion, returning the separate
// parts instead of text.
std::optional<DateTextParts> readDateText(std::string_view utf8) {
  DateTextParts parts;
  if (!realDateText(utf8.data(), utf8.size(), &parts))
    return std::nullopt;
  return parts;
}

// Must run on each connection; openKeyed calls it. SQLITE_DETERMINISTIC declares that equal
// arguments always give equal results, which SQLite needs before it allows day_of in indexes and
// constraints.
bool registerSqlFunctions(sqlite3 *db) {
  return sqlite3_create_function(db, "day_of", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, &sqlDayOf, nullptr,
                                 nullptr) == SQLITE_OK;
}

// Only the stored ISO form with a two-digit month and day matches; any other text comes back
// unchanged. toInt drops leading zeros and the time is not shown, so "2024-03-05 08:05:00" becomes
// "2024年3月5日".
QString displayDate(const QString &iso) {
  static const QRegularExpression re(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})(?:[ T].*)?$"));
  const auto m = re.match(iso);
  if (!m.hasMatch())
    return iso;
  return QStringLiteral("%1年%2月%3日")
      .arg(m.captured(1).toInt())
      .arg(m.captured(2).toInt())
      .arg(m.captured(3).toInt());
}

QString maxMoneyText() {
  // The bound in cents, written as whole units and two decimals.
  return QStringLiteral("%1.%2").arg(kMaxMoneyCents / 100).arg(kMaxMoneyCents % 100, 2, 10, QLatin1Char('0'));
}

std::optional<qint64> moneyCents(const QVariant &value) {
  if (!value.isValid() || value.isNull() || value.typeId() == QMetaType::QByteArray)
    return std::nullopt;
  std::optional<double> d;
  if (value.typeId() == QMetaType::QString)
    d = parseNumber(value.toString());
  else if (value.canConvert<double>())
    d = value.toDouble();
  // Checked before rounding: llround of a value past the 64-bit range is undefined. The
  // comparison is false for NaN too.
  if (!d || !(std::fabs(*d) * 100.0 <= static_cast<double>(kMaxMoneyCents) + 1.0))
    return std::nullopt;
  // llround rounds halves away from zero: 12.345 × 100 may land just under or over 1234.5 in
  // binary. The check above leaves one cent of slack, so the exact bound is enforced here on the
  // rounded cents.
  const qint64 cents = std::llround(*d * 100.0);
  if (cents > kMaxMoneyCents || cents < -kMaxMoneyCents)
    return std::nullopt;
  return cents;
}

// On refusal *total keeps its old value. A single amount past the bound is refused even when the
// sum would fit.
bool addMoneyCents(qint64 *total, qint64 cents) {
  if (cents > kMaxMoneyCents || cents < -kMaxMoneyCents)
    return false;
  const qint64 sum = *total + cents; // both within the bound: no overflow
  if (sum > kMaxMoneyCents || sum < -kMaxMoneyCents)
    return false;
  *total = sum;
  return true;
}

namespace {

// Magnitudes compared: the place of the leading digit first, then digit by digit.
int compareMagnitude(const Decimal &a, const Decimal &b) {
  // Zero is below every nonzero magnitude. The next step needs a nonzero leading digit, which
  // normalise guarantees.
  if (a.isZero() || b.isZero())
    return int(!a.isZero()) - int(!b.isZero());
  // A value is its digits × 10^exponent, so this is the place just above the leading digit. 123
  // ("123", 0) gives 3, and 45.6 ("456", −1) gives 2.
  const qint64 placeA = a.digits.size() + a.exponent, placeB = b.digits.size() + b.exponent;
  if (placeA != placeB)
    return placeA < placeB ? -1 : 1;
  for (qsizetype i = 0; i < std::max(a.digits.size(), b.digits.size()); ++i) {
    // With equal places the digits line up from the left. The shorter number is padded with zeros
    // on the right, so 1.5 against 1.50 compares equal.
    const char x = i < a.digits.size() ? a.digits[i] : '0', y = i < b.digits.size() ? b.digits[i] : '0';
    if (x != y)
      return x < y ? -1 : 1;
  }
  return 0;
}

// Strips leading zeros and moves trailing zeros into the exponent: ("1200", 0) becomes ("12", 2).
// All zeros, including "-0", reset to a default Decimal.
void normalise(Decimal *d) {
  qsizetype lead = 0;
  while (lead < d->digits.size() && d->digits[lead] == '0')
    ++lead;
  d->digits.remove(0, lead);
  while (d->digits.endsWith('0')) {
    d->digits.chop(1);
    ++d->exponent;
  }
  if (d->digits.isEmpty())
    *d = Decimal{};
}

} // namespace

std::optional<Decimal> parseDecimal(const QString &text) {
  // The texts parseNumber takes, so that no field reads a text as a number that another refuses.
  const std::optional<QString> t = numberText(text);
  // Checking parseNumber also refuses text past a double, such as "1e400".
  if (!t || !parseNumber(*t))
    return std::nullopt;
  const QByteArray a = t->toLatin1();
  Decimal d;
  qsizetype i = 0;
  // a is never empty here, because numberText refuses text without a digit.
  if (a[i] == '+' || a[i] == '-')
    d.negative = a[i++] == '-';
  auto digit = [&] { return i < a.size() && a[i] >= '0' && a[i] <= '9'; };
  // Every digit is kept, with no rounding. "-1,234.50" gives digits "123450" and exponent −2,
  // which normalise turns into "12345" and −1.
  for (; digit(); ++i)
    d.digits += a[i];
  if (i < a.size() && a[i] == '.')
    for (++i; digit(); ++i) {
      d.digits += a[i];
      --d.exponent;
    }
  if (i < a.size() && (a[i] == 'e' || a[i] == 'E')) {
    ++i;
    const bool down = i < a.size() && a[i] == '-';
    if (i < a.size() && (a[i] == '+' || a[i] == '-'))
      ++i;
    // Counted up to 10^12 only: a number other than zero with a larger exponent is beyond a
    // double and was refused above; zero drops its exponent.
    qint64 e = 0;
    for (; digit(); ++i)
      if (e < 1'000'000'000'000)
        e = e * 10 + (a[i] - '0');
    d.exponent += down ? -e : e;
  }
  normalise(&d);
  return d;
}

// Compares by sign first, then by magnitude with the result flipped for negatives. −2.5 against −3
// compares magnitudes as −1, times −1 gives 1. Negating in unsigned arithmetic keeps the lowest
// qint64 from overflowing.
int compareDecimal(const Decimal &d, qint64 whole) {
  Decimal w;
  w.negative = whole < 0;
  w.digits = QByteArray::number(whole < 0 ? 0 - quint64(whole) : quint64(whole));
  normalise(&w);
  const int signD = d.isZero() ? 0 : (d.negative ? -1 : 1), signW = w.isZero() ? 0 : (w.negative ? -1 : 1);
  if (signD != signW)
    return signD < signW ? -1 : 1;
  return signD * compareMagnitude(d, w);
}

// The result is cents × factor ÷ 10^shift, rounded half up on its magnitude, with the sign set at
// the end. Worked through: 1999 cents × 1.5 ("15", exponent −1, shift 0) builds product "58992"
// lowest first, which is 29985. scale is −1, so lowest is 1, the whole part read is 2998, and the
// dropped digit 5 rounds it to 2999.
std::optional<qint64> multiplyCents(qint64 cents, const Decimal &factor, int shift) {
  if (cents > kMaxMoneyCents || cents < -kMaxMoneyCents)
    return std::nullopt;
  if (cents == 0 || factor.isZero())
    return 0;
  // The product's digits, lowest first: the amount times each digit of the factor plus the
  // carry. The amount has at most 14 digits, so a step stays far inside 64 bits, and the factor
  // may have any number of decimals.
  const quint64 amount = quint64(cents < 0 ? -cents : cents);
  QByteArray product;
  product.reserve(factor.digits.size() + 16);
  quint64 carry = 0;
  for (qsizetype i = factor.digits.size(); i-- > 0;) {
    const quint64 step = amount * quint64(factor.digits[i] - '0') + carry;
    product += char('0' + step % 10);
    carry = step / 10;
  }
  for (; carry; carry /= 10)
    product += char('0' + carry % 10);
  // The result is product × 10^scale cents: the digits below the cent are dropped and the first
  // of them rounds. Its leading digit is not zero, so 15 whole digits or more pass the bound.
  const qint64 scale = factor.exponent - shift, size = product.size();
  const qint64 lowest = scale < 0 ? -scale : 0; // the place in product of the last whole cent
  // Counts the whole digits, including the zeros a positive scale adds. Refusing more than 14 here
  // keeps the loops below inside 64 bits.
  if (size - lowest + (scale > 0 ? scale : 0) > 14)
    return std::nullopt;
  quint64 whole = 0;
  // When the factor is so small that lowest passes size, this loop reads nothing and the whole
  // part is 0.
  for (qint64 i = size - 1; i >= lowest; --i)
    whole = whole * 10 + quint64(product[qsizetype(i)] - '0');
  for (qint64 i = 0; i < scale; ++i)
    whole *= 10;
  // Only the first dropped digit decides the rounding, and only when it exists in product.
  if (lowest > 0 && lowest <= size && product[qsizetype(lowest - 1)] >= '5')
    ++whole;
  if (whole > quint64(kMaxMoneyCents))
    return std::nullopt;
  // Negative when exactly one of amount and factor is negative.
  return (cents < 0) != factor.negative ? -qint64(whole) : qint64(whole);
}

// Shortens a value for an error message to 40 UTF-16 units plus "……". The cut moves back to a
// grapheme boundary so it never splits a surrogate pair or a combining sequence. Control
// characters, line and paragraph separators, and bidirectional marks, embeddings and isolates
// become spaces, so the quoted value cannot break the message's lines or change the text direction
// around it.
QString messageExcerpt(const QString &value) {
  constexpr qsizetype kMost = 40;
  QString s = value;
  if (value.size() > kMost) {
    // A few units past the cut are enough to tell whether a character goes on there.
    const QString head = value.left(kMost + 8);
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, head);
    characters.setPosition(kMost);
    // toPreviousBoundary gives −1 when no boundary lies before; the max below turns that into an
    // empty head.
    const qsizetype cut = characters.isAtBoundary() ? kMost : characters.toPreviousBoundary();
    s = value.left(std::max<qsizetype>(cut, 0)) + QStringLiteral("……");
  }
  for (QChar &c : s) {
    const char16_t u = c.unicode();
    const QChar::Category category = c.category();
    if (category == QChar::Other_Control || category == QChar::Separator_Line ||
        category == QChar::Separator_Paragraph || u == 0x061C || u == 0x200E || u == 0x200F ||
        (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069))
      c = QLatin1Char(' ');
  }
  return s;
}

// Null, text that is no number, and amounts past the bound all count as 0, so a sum over cells
// never fails.
qint64 toCents(const QVariant &value) {
  if (!value.isValid() || value.isNull())
    return 0;
  return moneyCents(value).value_or(0);
}

// Shows an amount with exactly two decimals: 12.5 gives "12.50".
QString displayMoney(const QVariant &value) {
  if (!value.isValid() || value.isNull())
    return {};
  const std::optional<qint64> cents = moneyCents(value);
  if (!cents) // not a number, or an amount stored before the bound: shown whole, as it is
    return value.typeId() == QMetaType::Double
               ? QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest)
               : value.toString();
  const qint64 c = *cents;
  // The sign is written apart from the whole part: −5 cents gives a / 100 = 0, which is shown
  // "-0.05".
  const qint64 a = c < 0 ? -c : c;
  return QStringLiteral("%1%2.%3")
      .arg(c < 0 ? QStringLiteral("-") : QString())
      .arg(a / 100)
      .arg(a % 100, 2, 10, QLatin1Char('0'));
}

namespace {

// Whether an amount has at most two decimals, counted in its value, not its spelling: "12.500"
// and "42470e-3" (42.47) have two, "100.005" and "42471e-3" three. A number that comes as a
// double (a workbook cell, a computed value) counts as the decimal it shows with 15 significant
// digits, as spreadsheets show numbers: binary noise such as 0.1 + 0.2 = 0.30000000000000004
// reads 0.3, while 0.125 keeps its third decimal.
bool atMostTwoDecimals(const QVariant &value, double number) {
  QString written;
  if (value.typeId() == QMetaType::QString)
    written = value.toString();
  else if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
    written = QString::number(number, 'g', 15);
  else
    return true; // whole numbers
  const std::optional<Decimal> d = parseDecimal(written);
  // After normalise, an exponent of −2 or more means at most two digits after the point: "12.500"
  // becomes "125" with −1. Text that is no number gives false.
  return d && d->exponent >= -2;
}

} // namespace

QString editableMoney(const QVariant &value) {
  if (!value.isValid() || value.isNull())
    return {};
  const bool binary = value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
  if (atMostTwoDecimals(value, binary ? value.toDouble() : 0.0))
    return displayMoney(value);
  // As a grid cell reads a stored double, with the digits the rule counts.
  return binary ? QString::number(value.toDouble(), 'g', 15) : value.toString();
}

// Converts value into what the field's column stores, or gives nullopt with a message in *error.
// Null or invalid input becomes a null QVariant for every kind, and blank text does the same for
// every kind but Text.
std::optional<QVariant> convertForField(const Field &field, const QVariant &value, QString *error) {
  // Sets the message naming the field, its kind and a shortened copy of the refused value.
  auto refuse = [&](const QString &shown) -> std::optional<QVariant> {
    if (error)
      *error = QStringLiteral("“%1”必须是%2，“%3”不是有效的%2。")
                   .arg(field.name, kindName(field.kind), messageExcerpt(shown));
    return std::nullopt;
  };
  if (!value.isValid() || value.isNull())
    return QVariant();
  const bool isText = value.typeId() == QMetaType::QString;
  const QString text = isText ? value.toString() : QString();
  switch (field.kind) {
  case FieldKind::Text:
    // Bytes stored into a text field are decoded as UTF-8.
    if (value.typeId() == QMetaType::QByteArray)
      return QVariant(QString::fromUtf8(value.toByteArray()));
    return QVariant(value.toString());
  case FieldKind::Bytes:
    if (value.typeId() == QMetaType::QByteArray)
      return value;
    // Empty text clears a picture; any other value that is not bytes is refused.
    if (isText && text.isEmpty())
      return QVariant();
    return refuse(value.toString());
  case FieldKind::Integer:
  case FieldKind::AutoNumber: {
    if (isText && text.trimmed().isEmpty())
      return QVariant();
    std::optional<double> d = isText ? parseNumber(text) : std::optional<double>(value.toDouble());
    bool numeric = isText || value.canConvert<double>();
    // Values past 9.0e15 are refused, which keeps the integer below 2^53, where every whole double
    // is exact. 2.5 and "abc" are refused here.
    if (!numeric || !d || std::floor(*d) != *d || std::fabs(*d) > 9.0e15)
      return refuse(value.toString());
    // The double rounds "0.99999999999999999999" to a whole 1: typed text must be whole as written.
    if (isText && parseDecimal(text).value_or(Decimal{}).exponent < 0)
      return refuse(value.toString());
    return QVariant(static_cast<qint64>(*d));
  }
  case FieldKind::Number:
  case FieldKind::Money: {
    if (isText && text.trimmed().isEmpty())
      return QVariant();
    std::optional<double> d;
    if (isText)
      d = parseNumber(text);
    else if (value.canConvert<double>() && value.typeId() != QMetaType::QByteArray)
      d = value.toDouble();
    if (!d)
      return refuse(value.toString());
    if (field.kind == FieldKind::Money) {
      const std::optional<qint64> cents = moneyCents(QVariant(*d));
      if (!cents) {
        // refuse writes the base message and its nullopt is dropped; the bound is then added to
        // the same message.
        refuse(value.toString());
        if (error)
          *error += QStringLiteral("金额不能超过%1。").arg(maxMoneyText());
        return std::nullopt;
      }
      // One rule for typing and importing: a third decimal is refused, never rounded away.
      if (!atMostTwoDecimals(value, *d)) {
        if (error)
          *error = QStringLiteral("“%1”最多只能有两位小数，“%2”不是有效的金额。")
                       .arg(field.name, messageExcerpt(value.toString()));
        return std::nullopt;
      }
      // Stored as a double of the rounded cents: "1,234.5" becomes 1234.5.
      return QVariant(static_cast<double>(*cents) / 100.0);
    }
    return QVariant(*d);
  }
  case FieldKind::DateTime: {
    if (value.typeId() == QMetaType::QDate)
      return QVariant(value.toDate().toString(Qt::ISODate));
    if (value.typeId() == QMetaType::QDateTime)
      return QVariant(value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    if (isText && text.trimmed().isEmpty())
      return QVariant();
    // Non-text values are read as their string form, so an integer 20240305 is no date and is
    // refused.
    auto iso = parseDateText(value.toString());
    if (!iso)
      return refuse(value.toString());
    return QVariant(*iso);
  }
  }
  // Reached only for a kind value outside those listed in the switch.
  return value;
}

Db::Db() = default;
Db::~Db() { close(); }

// Doubles every embedded quote and wraps the whole name: a"b becomes "a""b". Table and field names
// go into SQL text this way, since they cannot be bound as parameters.
QString Db::quote(const QString &identifier) {
  QString q = identifier;
  q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + q + QLatin1Char('"');
}

// Records the message as lastError_ and gives false, so callers can write return fail(...).
bool Db::fail(QString *error, const QString &message) {
  lastError_ = message;
  if (error)
    *error = message;
  return false;
}

void Db::close() {
  if (db_) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  // The cached fields describe the file just closed, so they go with it.
  fieldCache_.clear();
}

// Opens, keys, checks that encryption is available, sets the busy timeout and registers day_of, in
// that order. Any failure closes the handle, fills *why and leaves *out untouched. An empty key is
// refused outright.
static bool openKeyed(sqlite3 **out, const QString &file, const QByteArray &key, int flags,
                      QString *why) {
  sqlite3 *db = nullptr;
  const QByteArray path = QFileInfo(file).absoluteFilePath().toUtf8();
  if (sqlite3_open_v2(path.constData(), &db, flags, nullptr) != SQLITE_OK) {
    *why = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
    sqlite3_close_v2(db);
    return false;
  }
  if (key.isEmpty() || sqlite3_key(db, key.constData(), static_cast<int>(key.size())) != SQLITE_OK) {
    *why = QStringLiteral("数据库密码无效");
    sqlite3_close_v2(db);
    return false;
  }
  // A plain SQLite build accepts sqlite3_key silently and would write an unencrypted file.
  bool cipher = false;
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA cipher_version", -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0) &&
      *sqlite3_column_text(st, 0))
    cipher = true;
  sqlite3_finalize(st);
  if (!cipher) {
    *why = QStringLiteral("数据库库不支持加密");
    sqlite3_close_v2(db);
    return false;
  }
  // A locked file is waited on for up to 5000 ms before a statement fails as busy.
  sqlite3_busy_timeout(db, 5000);
  if (!registerSqlFunctions(db)) {
    *why = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_close_v2(db);
    return false;
  }
  *out = db;
  return true;
}

// Opens an existing file only (no CREATE flag). Any failure leaves db_ null, because close runs
// first and on a failed read.
bool Db::open(const QString &file, const QByteArray &key, QString *error) {
  close();
  if (!QFileInfo(file).isFile())
    return fail(error, QStringLiteral("数据库文件不存在：%1").arg(QFileInfo(file).fileName()));
  QString why;
  if (!openKeyed(&db_, file, key, SQLITE_OPEN_READWRITE, &why))
    return fail(error, QStringLiteral("数据库连接失败！%1").arg(why));
  // A wrong key shows at the first read.
  char *msg = nullptr;
  if (sqlite3_exec(db_, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &msg) != SQLITE_OK) {
    sqlite3_free(msg);
    close();
    return fail(error, QStringLiteral("数据库连接失败！数据库密码错误或文件已损坏。"));
  }
  return true;
}

bool Db::openProgramDatabase(QString *error) {
  Settings s;
  QString why;
  if (!loadSettings(&s, &why))
    return fail(error, QStringLiteral("数据库连接失败！%1").arg(why));
  if (!open(programPath(names::database), s.databasePassword.toUtf8(), error))
    return false;
  // An empty file (or one whose tables are gone) keys and reads like a new database: it is
  // the program's database damaged, never a database to work on.
  const auto tables = scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table'"));
  if (!tables || tables->toLongLong() == 0) {
    close();
    return fail(error, QStringLiteral("数据库连接失败！数据库密码错误或文件已损坏。"));
  }
  return true;
}

// sqlite3_db_readonly gives −1 for an unknown schema name, so only 1 counts as read-only.
bool Db::isReadOnly() const { return db_ && sqlite3_db_readonly(db_, "main") == 1; }

// Refuses an existing path, so a new key is never laid over a file that already holds data.
bool Db::create(const QString &file, const QByteArray &key, QString *error) {
  close();
  if (QFileInfo::exists(file))
    return fail(error, QStringLiteral("文件已存在：%1").arg(QFileInfo(file).fileName()));
  QString why;
  if (!openKeyed(&db_, file, key, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &why))
    return fail(error, QStringLiteral("无法创建数据库：%1").arg(why));
  return true;
}

// Binds params in list order to ?1, ?2, and so on. Only the first statement in sql is compiled;
// execScript runs several. On a failure s->st may already be set, and Stmt finalizes it.
bool Db::prepare(Stmt *s, const QString &sql, const QVariantList &params, QString *error) {
  if (!db_)
    return fail(error, QStringLiteral("数据库未连接"));
  const QByteArray u = sql.toUtf8();
  if (sqlite3_prepare_v2(db_, u.constData(), static_cast<int>(u.size()), &s->st, nullptr) != SQLITE_OK)
    return fail(error, QString::fromUtf8(sqlite3_errmsg(db_)));
  for (int i = 0; i < params.size(); ++i)
    if (!bindValue(s->st, i + 1, params[i]))
      return fail(error, QString::fromUtf8(sqlite3_errmsg(db_)));
  return true;
}

bool Db::check(const QString &sql, const QVariantList &params, QString *error) {
  Stmt s;
  // Wrapping sql as a subquery with LIMIT 0 compiles and runs it without producing a row. Anything
  // that cannot stand as a subquery, such as an INSERT, fails to prepare.
  if (!prepare(&s, QStringLiteral("SELECT * FROM (%1) LIMIT 0").arg(sql), params, error))
    return false;
  if (sqlite3_step(s.st) != SQLITE_DONE)
    return fail(error, QString::fromUtf8(sqlite3_errmsg(db_)));
  return true;
}

bool Db::exec(const QString &sql, const QVariantList &params, QString *error) {
  Stmt s;
  if (!prepare(&s, sql, params, error))
    return false;
  int rc;
  while ((rc = sqlite3_step(s.st)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE)
    return fail(error, QString::fromUtf8(sqlite3_errmsg(db_)));
  // The leading keyword is matched after trimming and ignoring case, so "  create table" also
  // clears the cache.
  if (sql.trimmed().startsWith(QLatin1String("ALTER"), Qt::CaseInsensitive) ||
      sql.trimmed().startsWith(QLatin1String("DROP"), Qt::CaseInsensitive) ||
      sql.trimmed().startsWith(QLatin1String("CREATE"), Qt::CaseInsensitive))
    fieldCache_.clear();
  return true;
}

// A statement meant for many runs with Statement::run; nullptr when it does not compile, with the
// reason in *error.
std::unique_ptr<Statement> Db::prepare(const QString &sql, QString *error) {
  auto s = std::make_unique<Stmt>();
  if (!prepare(s.get(), sql, {}, error))
    return nullptr;
  return std::unique_ptr<Statement>(new Statement(*this, std::move(s)));
}

Statement::Statement(Db &db, std::unique_ptr<Stmt> s) : db_(db), s_(std::move(s)) {}
Statement::~Statement() = default;

bool Statement::run(const QVariantList &params, QString *error) {
  // Resetting and clearing first means a shorter params list leaves the remaining parameters NULL
  // instead of their values from the last run.
  sqlite3_reset(s_->st);
  sqlite3_clear_bindings(s_->st);
  for (int i = 0; i < params.size(); ++i)
    if (!bindValue(s_->st, i + 1, params[i]))
      return db_.fail(error, QString::fromUtf8(sqlite3_errmsg(db_.handle())));
  int rc;
  while ((rc = sqlite3_step(s_->st)) == SQLITE_ROW) {
  }
  const QString why = rc == SQLITE_DONE ? QString() : QString::fromUtf8(sqlite3_errmsg(db_.handle()));
  // Reset at once, so that a finished statement holds no lock until its next run.
  sqlite3_reset(s_->st);
  // fail runs only when the step did not finish.
  return rc == SQLITE_DONE || db_.fail(error, why);
}

bool Db::execScript(const QString &sql, QString *error) {
  if (!db_)
    return fail(error, QStringLiteral("数据库未连接"));
  char *msg = nullptr;
  const QByteArray u = sql.toUtf8();
  // sqlite3_exec runs each statement in turn and stops at the first error; statements already run
  // stay applied unless a transaction is rolled back.
  if (sqlite3_exec(db_, u.constData(), nullptr, nullptr, &msg) != SQLITE_OK) {
    const QString m = QString::fromUtf8(msg ? msg : sqlite3_errmsg(db_));
    sqlite3_free(msg);
    return fail(error, m);
  }
  // A script may change any table, so every cached field list is dropped.
  fieldCache_.clear();
  return true;
}

// May be called from another thread; the running statement then ends with an interrupt error,
// which the caller reports as a failure.
void Db::interrupt() {
  if (db_)
    sqlite3_interrupt(db_);
}

std::optional<RecordSet> Db::query(const QString &sql, const QVariantList &params, QString *error) {
  return query(sql, params, RowHook(), error);
}

// Reads every row into memory. The first column named rowid, in any case, goes to Row::rowid and
// is left out of columns and values; a second one stays an ordinary column. keep sees each row
// before it is stored.
std::optional<RecordSet> Db::query(const QString &sql, const QVariantList &params, const RowHook &keep,
                                   QString *error) {
  Stmt s;
  if (!prepare(&s, sql, params, error))
    return std::nullopt;
  RecordSet rs;
  const int n = sqlite3_column_count(s.st);
  int rowidColumn = -1;
  for (int i = 0; i < n; ++i) {
    const QString name = QString::fromUtf8(sqlite3_column_name(s.st, i));
    if (rowidColumn < 0 && name.compare(QLatin1String("rowid"), Qt::CaseInsensitive) == 0)
      rowidColumn = i;
    else
      rs.columns << name;
  }
  int rc;
  while ((rc = sqlite3_step(s.st)) == SQLITE_ROW) {
    Row row;
    row.values.reserve(rs.columns.size());
    for (int i = 0; i < n; ++i) {
      if (i == rowidColumn)
        row.rowid = sqlite3_column_int64(s.st, i);
      else
        row.values << columnValue(s.st, i);
    }
    if (keep)
      keep(rs.columns, row);
    rs.rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) {
    // An error mid-way drops the rows already read.
    fail(error, QString::fromUtf8(sqlite3_errmsg(db_)));
    return std::nullopt;
  }
  return rs;
}

// Like query, but hands each row to sink as raw UTF-8 pointers and byte counts, with no copies.
// The pointers hold only during that sink call, since the next step reuses them. A NULL cell gives
// a null pointer with size 0, and rowid is 0 when no rowid column is selected.
bool Db::streamText(const QString &sql, const QVariantList &params, QStringList *columns,
                    const TextRowSink &sink, QString *error) {
  Stmt s;
  if (!prepare(&s, sql, params, error))
    return false;
  const int n = sqlite3_column_count(s.st);
  int rowidColumn = -1;
  QStringList names;
  for (int i = 0; i < n; ++i) {
    const QString name = QString::fromUtf8(sqlite3_column_name(s.st, i));
    if (rowidColumn < 0 && name.compare(QLatin1String("rowid"), Qt::CaseInsensitive) == 0)
      rowidColumn = i;
    else
      names << name;
  }
  if (columns)
    *columns = names;
  std::vector<const char *> texts(static_cast<size_t>(names.size()));
  std::vector<int> sizes(static_cast<size_t>(names.size()));
  // Columns declared BLOB (photos) are never read; each call below takes the connection's lock,
  // so a cell costs two of them, no more.
  std::vector<bool> skip(static_cast<size_t>(n), false);
  for (int i = 0; i < n; ++i) {
    const char *declared = sqlite3_column_decltype(s.st, i);
    // Only the declared type counts: an expression has no declared type, so it is read even when
    // it yields a blob.
    skip[static_cast<size_t>(i)] = declared && sqlite3_stricmp(declared, "BLOB") == 0;
  }
  int rc;
  while ((rc = sqlite3_step(s.st)) == SQLITE_ROW) {
    qint64 rowid = 0;
    size_t k = 0;
    for (int i = 0; i < n; ++i) {
      if (i == rowidColumn) {
        rowid = sqlite3_column_int64(s.st, i);
        continue;
      }
      if (skip[static_cast<size_t>(i)]) {
        texts[k] = nullptr;
        sizes[k] = 0;
      } else {
        texts[k] = reinterpret_cast<const char *>(sqlite3_column_text(s.st, i));
        sizes[k] = texts[k] ? sqlite3_column_bytes(s.st, i) : 0;
      }
      ++k;
    }
    sink(rowid, texts.data(), sizes.data());
  }
  if (rc != SQLITE_DONE)
    return fail(error, QString::fromUtf8(sqlite3_errmsg(db_)));
  return true;
}

// The first column of the first row. An error and an empty result both give nullopt, while a SQL
// NULL gives an invalid QVariant inside the optional.
std::optional<QVariant> Db::scalar(const QString &sql, const QVariantList &params, QString *error) {
  auto rs = query(sql, params, error);
  if (!rs || rs->rows.empty() || rs->rows[0].values.isEmpty())
    return std::nullopt;
  return rs->rows[0].values[0];
}

std::optional<RecordSet> Db::readTable(const QString &table, QString *error) {
  // Naming the column "rowid" makes query move it into Row::rowid.
  return query(QStringLiteral("SELECT rowid AS rowid, * FROM %1 ORDER BY rowid").arg(quote(table)), {}, error);
}

std::vector<Field> Db::fields(const QString &table) {
  auto it = fieldCache_.constFind(table);
  if (it != fieldCache_.constEnd())
    return *it;
  std::vector<Field> out;
  auto rs = query(QStringLiteral("PRAGMA table_info(%1)").arg(quote(table)));
  if (!rs)
    return out;
  for (const Row &r : rs->rows) {
    Field f;
    f.name = r.values.value(1).toString();
    f.kind = kindFromDeclared(r.values.value(2).toString(), r.values.value(5).toLongLong() == 1);
    out.push_back(f);
  }
  if (!out.empty())
    fieldCache_.insert(table, out);
  return out;
}

QStringList Db::tables(QString *error) {
  QStringList out;
  auto rs = query(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' "
                                 "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid"),
                  {}, error);
  if (rs)
    for (const Row &r : rs->rows)
      out << r.values.value(0).toString();
  return out;
}

bool Db::hasTable(const QString &table) {
  // The name is bound as a parameter rather than written into the SQL, so it needs no quoting.
  auto v = scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' AND name=?1"),
                  {table});
  return v && v->toLongLong() > 0;
}

namespace {
// Converts each pair in order, appending the quoted field name and the converted value. It stops
// at the first unknown field or refused value, and names and converted may then hold the entries
// already done.
bool convertAll(Db &db, const QString &table, const QList<QPair<QString, QVariant>> &values,
                QStringList *names, QVariantList *converted, QString *error) {
  const std::vector<Field> fields = db.fields(table);
  if (fields.empty()) {
    if (error)
      *error = QStringLiteral("数据表“%1”不存在").arg(table);
    return false;
  }
  for (const auto &entry : values) {
    // Plain references: clang before 16 cannot capture a structured binding in a lambda.
    const QString &name = entry.first;
    const QVariant &value = entry.second;
    auto f = std::find_if(fields.begin(), fields.end(), [&](const Field &x) { return x.name == name; });
    if (f == fields.end()) {
      if (error)
        *error = QStringLiteral("数据表“%1”没有字段“%2”").arg(table, name);
      return false;
    }
    auto c = convertForField(*f, value, error);
    if (!c)
      return false;
    *names << Db::quote(name);
    *converted << *c;
  }
  return true;
}
} // namespace

std::optional<qint64> Db::insert(const QString &table, const QList<QPair<QString, QVariant>> &values,
                                 QString *error) {
  QStringList names;
  QVariantList params;
  QString why;
  if (!convertAll(*this, table, values, &names, &params, &why)) {
    fail(error, why);
    return std::nullopt;
  }
  QString sql;
  if (names.isEmpty()) {
    // With no values, every column takes its default.
    sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quote(table));
  } else {
    QStringList marks;
    // The marks ?1…?n follow the order of names and params.
    for (int i = 1; i <= names.size(); ++i)
      marks << QStringLiteral("?%1").arg(i);
    sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
              .arg(quote(table), names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
  }
  if (!exec(sql, params, error))
    return std::nullopt;
  // The rowid of the row just inserted on this connection.
  return lastInsertRowid();
}

bool Db::update(const QString &table, qint64 rowid, const QList<QPair<QString, QVariant>> &values,
                QString *error) {
  QStringList names;
  QVariantList params;
  QString why;
  if (!convertAll(*this, table, values, &names, &params, &why))
    return fail(error, why);
  // Nothing to change succeeds without touching the file.
  if (names.isEmpty())
    return true;
  QStringList sets;
  for (int i = 0; i < names.size(); ++i)
    sets << QStringLiteral("%1=?%2").arg(names[i]).arg(i + 1);
  // The rowid is bound last: with two fields the SQL reads UPDATE t SET "a"=?1,"b"=?2 WHERE
  // rowid=?3.
  params << rowid;
  const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE rowid=?%3")
                          .arg(quote(table), sets.join(QLatin1Char(',')))
                          .arg(params.size());
  if (!exec(sql, params, error))
    return false;
  // No changed row means the rowid no longer exists.
  if (changes() != 1)
    return fail(error, QStringLiteral("要修改的记录已不存在"));
  return true;
}

bool Db::remove(const QString &table, qint64 rowid, QString *error) {
  if (!exec(QStringLiteral("DELETE FROM %1 WHERE rowid=?1").arg(quote(table)), {rowid}, error))
    return false;
  if (changes() != 1)
    return fail(error, QStringLiteral("要删除的记录已不存在"));
  return true;
}

bool Db::renameTable(const QString &from, const QString &to, QString *error) {
  const bool ok = exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(quote(from), quote(to)), {}, error);
  // Cleared whether or not the rename worked.
  fieldCache_.clear();
  return ok;
}

// Re-encrypts the open file under newKey; an empty key is refused, as in openKeyed.
bool Db::rekey(const QByteArray &newKey, QString *error) {
  if (!db_)
    return fail(error, QStringLiteral("数据库未连接"));
  if (newKey.isEmpty())
    return fail(error, QStringLiteral("数据库密码不能为空"));
  if (sqlite3_rekey(db_, newKey.constData(), static_cast<int>(newKey.size())) != SQLITE_OK)
    return fail(error, QStringLiteral("数据库密码修改失败"));
  return true;
}

bool Db::attach(const QString &file, const QString &alias, const QByteArray &key, QString *error) {
  if (!QFileInfo(file).isFile())
    return fail(error, QStringLiteral("文件不存在：%1").arg(QFileInfo(file).fileName()));
  // The key is bound as parameter ?2 rather than written into the SQL.
  if (!exec(QStringLiteral("ATTACH DATABASE ?1 AS %1 KEY ?2").arg(quote(alias)),
            {QFileInfo(file).absoluteFilePath(), key}, error))
    return false;
  // A wrong key shows at the first read of the attached file.
  QString why;
  if (!query(QStringLiteral("SELECT count(*) FROM %1.sqlite_master").arg(quote(alias)), {}, &why)) {
    // Detaches again so a failed attach leaves no alias behind.
    detach(alias);
    return fail(error, QStringLiteral("备份文件无法打开：密码错误或文件已损坏。"));
  }
  return true;
}

bool Db::detach(const QString &alias, QString *error) {
  return exec(QStringLiteral("DETACH DATABASE %1").arg(quote(alias)), {}, error);
}

// IMMEDIATE takes the write lock at once, waiting up to the busy timeout, so writes inside the
// transaction do not meet a busy lock halfway through.
bool Db::begin(QString *error) { return exec(QStringLiteral("BEGIN IMMEDIATE"), {}, error); }
bool Db::commit(QString *error) { return exec(QStringLiteral("COMMIT"), {}, error); }
bool Db::rollback() {
  // With no connection or no open transaction (autocommit on) there is nothing to undo, so a
  // rollback after a failed begin or a second rollback does no harm.
  if (!db_ || sqlite3_get_autocommit(db_))
    return true;
  return exec(QStringLiteral("ROLLBACK"));
}
// Rows changed by the most recent INSERT, UPDATE or DELETE on this connection.
qint64 Db::changes() const { return db_ ? sqlite3_changes(db_) : 0; }
qint64 Db::lastInsertRowid() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }

// Begins at construction; ok_ records whether the transaction opened. The destructor rolls back
// unless commit ran.
Transaction::Transaction(Db &db) : db_(db) { ok_ = db_.begin(); }
Transaction::~Transaction() {
  if (ok_ && !done_)
    db_.rollback();
}
bool Transaction::commit(QString *error) {
  if (!ok_) {
    // The reason begin failed, kept by Db as its last error.
    if (error)
      *error = db_.lastError();
    return false;
  }
  // Set before committing, so the destructor does not roll back a second time after a failed
  // commit has already done so.
  done_ = true;
  if (!db_.commit(error)) {
    db_.rollback();
    return false;
  }
  return true;
}

} // namespace tc
