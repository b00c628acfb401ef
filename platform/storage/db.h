#pragma once
#include "tc_export.h"
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

struct sqlite3;

namespace tc {

// Kinds of fields, from the declared column types of the schema:
//   TEXT -> Text, INTEGER -> Integer, REAL -> Number, MONEY -> Money,
//   DATETIME -> DateTime (ISO "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS"), BLOB -> Bytes.
// The autonumber key is "INTEGER PRIMARY KEY AUTOINCREMENT" (kind AutoNumber).
enum class FieldKind { Text, Integer, Number, Money, DateTime, Bytes, AutoNumber };

struct Field {
  QString name;
  FieldKind kind = FieldKind::Text;
};

// The kind of the field of that name among fields (names match exactly); nullopt when none has it.
TC_API std::optional<FieldKind> fieldKind(const std::vector<Field> &fields, const QString &name);

// One record as read: its rowid (the address used for update and delete) and its values in
// field order. Text comes back as QString, numbers as qint64/double, bytes as QByteArray,
// NULL as an invalid QVariant.
struct Row {
  qint64 rowid = 0;
  QVariantList values;
};

// A result held in memory, in the order the query gave.
struct TC_API RecordSet {
  QStringList columns;
  std::vector<Row> rows;
  int columnIndex(const QString &name) const { return columns.indexOf(name); }
  // Value as display text ("" for NULL); by column name or index.
  QString text(size_t row, int column) const;
  QString text(size_t row, const QString &column) const { return text(row, columnIndex(column)); }
  bool empty() const { return rows.empty(); }
  size_t size() const { return rows.size(); }
};

// Converts a typed value for a field of the given kind: text for a number, money or date field
// is parsed ("12.50", "2009-10-05", "2009年10月5日", "2009/10/5", "2009-10-05 08:30:00");
// an empty text becomes NULL. A comma is taken only as a thousands separator in its places
// ("1,000.00"); money takes at most two decimals of its value (typed text as the exact decimal
// written, so "42470e-3" is 42.47; a double as it shows with 15 significant digits) and stays
// within the money bound. Returns nullopt and a message
// naming the field when the value is not of the kind.
TC_API std::optional<QVariant> convertForField(const Field &field, const QVariant &value,
                                               QString *error = nullptr);

// A value as a message quotes it: past 40 UTF-16 units cut short with "……" at the last character
// boundary before (never between a letter and its accent, nor inside a surrogate pair); control
// characters, line and paragraph separators and direction controls shown as spaces, so that a long
// cell or typed text can neither stretch a message box past the screen nor turn its text around.
TC_API QString messageExcerpt(const QString &value);

// A typed date criterion or date text ("2009年10月5日", "2009-10-5", "2009/10/05") as ISO
// "2009-10-05"; nullopt when it is not a real date.
TC_API std::optional<QString> parseDateText(const QString &text);
// The same reading straight from UTF-8 bytes, without a copy, for readers that meet many texts
// (day_of, the export's date cells): the day and the time, if the text has one.
struct DateTextParts {
  int year = 0, month = 0, day = 0;
  int hour = -1, minute = 0, second = 0; // hour -1: no time
};
TC_API std::optional<DateTextParts> readDateText(std::string_view utf8);
// Adds this program's SQL functions to a connection (every Db connection has them):
// day_of(text) is the day a date text names, read exactly as parseDateText reads it, as
// "YYYY-MM-DD" (a time is left out); NULL for anything else. Searches compare days with it, so
// that "2024/2/29", "2024-2-29" and "2024年2月29日" are one day.
TC_API bool registerSqlFunctions(sqlite3 *db);
// ISO date (or date-time) as the grids show it: "2009年10月5日"; other text is returned as is.
TC_API QString displayDate(const QString &iso);
// Money as shown: two decimals. Sums of money are taken in whole cents.
TC_API QString displayMoney(const QVariant &value);
// Money as an input offers it to be changed: as displayMoney shows it when the amount has at most
// two decimals (counted as convertForField counts them), else as stored ("33.335"), so that a
// record saved unchanged meets the two-decimal rule instead of being rounded without a word.
TC_API QString editableMoney(const QVariant &value);
// Cents of a money value; 0 for one that is not a number or lies beyond the money bound (sums
// use moneyCents and addMoneyCents, which refuse it instead).
TC_API qint64 toCents(const QVariant &value);

// The money bound: no amount and no total may pass 999,999,999,999.99 either way. Within it
// every amount in cents is exact in a double, and a total checked at each step never overflows.
inline constexpr qint64 kMaxMoneyCents = 99'999'999'999'999;
// "999999999999.99", for messages.
TC_API QString maxMoneyText();
// Cents of a money value (number or typed text), rounded to the nearest cent; nullopt when it
// is not a number or lies beyond the bound.
TC_API std::optional<qint64> moneyCents(const QVariant &value);
// Adds an amount in cents to a total; false, and the total unchanged, when the sum would pass
// the bound.
TC_API bool addMoneyCents(qint64 *total, qint64 cents);

// A number held exactly as written, for amounts worked out from a typed factor (a rate): the
// value is digits × 10^exponent, negative when `negative`. digits has no leading or trailing
// zeros and is empty for zero (then negative is false).
struct Decimal {
  bool negative = false;
  QByteArray digits;
  qint64 exponent = 0;
  bool isZero() const { return digits.isEmpty(); }
};
// Typed text as an exact decimal: the texts convertForField takes as a number (blanks, one sign,
// thousands commas, an exponent), no others; nullopt for an empty text or one that is no number.
TC_API std::optional<Decimal> parseDecimal(const QString &text);
// -1, 0 or 1 as the decimal is below, equal to or above a whole number.
TC_API int compareDecimal(const Decimal &d, qint64 whole);
// cents × factor ÷ 10^shift (shift 2: a percentage), worked out exactly and rounded half away
// from zero to the cent; nullopt when the amount or the result lies beyond the money bound.
TC_API std::optional<qint64> multiplyCents(qint64 cents, const Decimal &factor, int shift);

struct Stmt;
class Db;

// A statement without rows, prepared once and run again with other values (the batches of a
// long insert). It belongs to its connection and must not outlive it.
class TC_API Statement {
public:
  ~Statement();
  Statement(const Statement &) = delete;
  Statement &operator=(const Statement &) = delete;
  // Runs the statement with params bound to ?1, ?2, ...
  bool run(const QVariantList &params, QString *error = nullptr);

private:
  friend class Db;
  Statement(Db &db, std::unique_ptr<Stmt> s);
  Db &db_;
  std::unique_ptr<Stmt> s_;
};

// A connection to an SQLCipher database file. Identifiers are double-quoted by the helpers and
// come from constants or the database's own table list; values are always bound parameters.
class TC_API Db {
public:
  Db();
  ~Db();
  Db(const Db &) = delete;
  Db &operator=(const Db &) = delete;

  // Opens an existing file read-write (never creates one), sets the key with sqlite3_key,
  // checks that the library really encrypts (cipher_version) and reads once, so a wrong key
  // fails here. The error text never contains the key.
  bool open(const QString &file, const QByteArray &key, QString *error = nullptr);
  // Opens the program folder's database with the password from settings.ini.
  bool openProgramDatabase(QString *error = nullptr);
  // Creates a new, empty encrypted file (setup and tests only).
  bool create(const QString &file, const QByteArray &key, QString *error = nullptr);
  void close();
  bool isOpen() const { return db_ != nullptr; }
  // True when the open file can only be read (its mode or its file system refuses writes).
  bool isReadOnly() const;
  sqlite3 *handle() const { return db_; }
  QString lastError() const { return lastError_; }

  // Statement without rows; params bind to ?1, ?2, ...
  bool exec(const QString &sql, const QVariantList &params = {}, QString *error = nullptr);
  // A statement without rows to run many times; nullptr (and *error) when it cannot be prepared.
  std::unique_ptr<Statement> prepare(const QString &sql, QString *error = nullptr);
  // Several statements without parameters (schema scripts).
  bool execScript(const QString &sql, QString *error = nullptr);
  // Query with rows; nullopt on error. The rowid of each row is taken from a column named
  // "rowid" when the query selects one as "rowid AS rowid" (a table with an INTEGER PRIMARY KEY
  // otherwise names it after that key); it is then not part of columns. Else 0.
  std::optional<RecordSet> query(const QString &sql, const QVariantList &params = {},
                                 QString *error = nullptr);
  // As query(), each row passed to `keep` as soon as it is read, before it is kept: the place
  // to shrink large values (photos) so that the whole result never holds them at once.
  using RowHook = std::function<void(const QStringList &columns, Row &row)>;
  std::optional<RecordSet> query(const QString &sql, const QVariantList &params, const RowHook &keep,
                                 QString *error = nullptr);
  // Streams a query's rows without holding them, for readers that keep many rows compactly:
  // per row the rowid (taken as query() takes it, else 0) and every other column as UTF-8 text
  // (nullptr for NULL and for columns declared BLOB) with its byte size. The texts live until
  // the sink returns.
  using TextRowSink = std::function<void(qint64 rowid, const char *const *texts, const int *sizes)>;
  bool streamText(const QString &sql, const QVariantList &params, QStringList *columns,
                  const TextRowSink &sink, QString *error = nullptr);
  // Whether a query would run, without reading its rows: it runs as SELECT * FROM (query)
  // LIMIT 0, which also meets a schema changed by another connection.
  bool check(const QString &sql, const QVariantList &params = {}, QString *error = nullptr);
  // First column of the first row, or nullopt (no row or error).
  std::optional<QVariant> scalar(const QString &sql, const QVariantList &params = {},
                                 QString *error = nullptr);

  // A whole table in natural order (ORDER BY rowid), every field, with rowids.
  std::optional<RecordSet> readTable(const QString &table, QString *error = nullptr);
  // Fields of a table in order with their kinds (cached per connection); empty when unknown.
  std::vector<Field> fields(const QString &table);
  // User tables in creation order (sqlite_* tables left out).
  QStringList tables(QString *error = nullptr);
  bool hasTable(const QString &table);

  // Append a record: values by field name; each is converted to its field's kind first and a
  // value that does not convert fails the whole call with a message naming the field.
  // Returns the new rowid.
  std::optional<qint64> insert(const QString &table, const QList<QPair<QString, QVariant>> &values,
                               QString *error = nullptr);
  // Set fields of the record with that rowid. False when no row has it.
  bool update(const QString &table, qint64 rowid, const QList<QPair<QString, QVariant>> &values,
              QString *error = nullptr);
  bool remove(const QString &table, qint64 rowid, QString *error = nullptr);

  bool renameTable(const QString &from, const QString &to, QString *error = nullptr);
  // Changes the database key (the password-change statement of the original system).
  bool rekey(const QByteArray &newKey, QString *error = nullptr);
  // Attaches another encrypted file under alias with its own key (key bound, never spliced).
  bool attach(const QString &file, const QString &alias, const QByteArray &key,
              QString *error = nullptr);
  bool detach(const QString &alias, QString *error = nullptr);

  // Makes the statement running on this connection (on another thread) stop at once; it fails
  // as interrupted. Safe to call from any thread while the connection is open.
  void interrupt();

  bool begin(QString *error = nullptr);
  bool commit(QString *error = nullptr);
  bool rollback();
  qint64 changes() const;
  qint64 lastInsertRowid() const;

  // "name" -> "\"name\"" with inner quotes doubled.
  static QString quote(const QString &identifier);

private:
  friend class Statement;
  bool fail(QString *error, const QString &message);
  bool prepare(Stmt *s, const QString &sql, const QVariantList &params, QString *error);
  sqlite3 *db_ = nullptr;
  QString lastError_;
  QHash<QString, std::vector<Field>> fieldCache_;
};

// Rolls back unless committed: for writes that touch several rows or tables.
class TC_API Transaction {
public:
  explicit Transaction(Db &db);
  ~Transaction();
  bool ok() const { return ok_; }
  bool commit(QString *error = nullptr);
private:
  Db &db_;
  bool ok_ = false;
  bool done_ = false;
};

} // namespace tc
