#pragma once
// Pieces shared by the Excel readers and writers (not part of the platform's interface).
#include "db.h"
#include "excel.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace tc::excel::detail {

// A value as the sheet form writes it.
struct TypedCell {
  enum Kind { Empty, String, Number, Money, Date, DateTime } kind = Empty;
  QString text;
  double number = 0;
  QDateTime when;
};

// "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS" (parsed by hand: this runs once per cell of an export).
std::optional<QDateTime> isoDateTime(const QString &s);

// An amount as a grid shows it ("12.50", "-0.29"), in whole cents within the money bound.
std::optional<double> shownAmount(std::string_view u);

// A date as a grid shows it ("2009年10月5日", or ISO with or without a time), or in any other
// spelling the date box and day_of read ("2009/10/5"), read by their reader from the bytes (this
// runs once per cell of an export); nullopt for other texts and days before 1900.
std::optional<QDateTime> shownDate(std::string_view u);

// The kind a column is shown in: kinds[column], Text beyond the list.
ColumnKind kindOf(const std::vector<ColumnKind> &kinds, size_t column);

// A cell of a column shown as money or as dates, typed as such when its text reads whole as an
// amount or a date: a Money, Date or DateTime cell. False (cell untouched) for a Text column and
// for a text that reads as neither, which stays text. Both forms of the export decide by it.
bool typeAsShown(ColumnKind shown, std::string_view u, TypedCell *cell);

// shown: how the grids show the field (a text field that holds dates as typed is a Date column);
// a value the field's kind leaves as text is typed by it as the workbook form types it.
TypedCell typedCell(const Field &field, const QVariant &v, ColumnKind shown = ColumnKind::Text);

// The same for a stored value read as UTF-8 text (a query streamed straight into a sheet): a
// number field's text is a number when it reads whole as one, a date field's when it is ISO.
// The text itself is left to the caller, which writes the bytes as they are.
TypedCell typedCell(const Field &field, std::string_view u, ColumnKind shown = ColumnKind::Text);

// Excel's day count (1900 system, with its 29 February 1900) of a date-time.
double excelSerial(const QDateTime &dt);

// The date (and time, when it has one) of an Excel day count; "" when out of range.
QString serialText(double serial, bool date1904);

// What a number format shows of a number: the number itself, or as a day count its date, its
// time of day, or both; or as a duration its whole length in hours, minutes and seconds.
enum class Shows { Number, Date, Time, DateTime, Elapsed };

// By the format's code: day, month and year parts show a date, hours and seconds a time ("m"
// beside them is minutes), and hours, minutes or seconds in brackets ([h], [mm], [ss]) a duration.
Shows formatShows(const QString &code);

// By the number of a built-in format, which the workbook names without its code.
Shows builtinFormatShows(int id);

// A number as a cell of that format shows it: a date format gives the date alone and a time
// format the time of day alone, as a spreadsheet shows them; a duration its hours, however many,
// minutes and seconds ("36:00:00" for a day and a half, "-06:00:00"). "" for a number, or a day
// count out of range.
QString serialShown(double serial, Shows shows, bool date1904);

// A cell's number as its format shows it, as UTF-8 into a buffer the caller reuses from cell to
// cell: a day count as serialShown gives it, any other number as a grid shows it (integers without
// a decimal point, others with up to 15 digits). Both readers show plain cells and formula results
// through it.
void shownNumberUtf8(double d, Shows shows, bool date1904, std::string *out);

// Excel reads "_xHHHH_" in a cell text as an escaped character; a text that holds such a
// sequence literally gets its "_" escaped as "_x005F_" so that it reads back as written.
QString protectEscapes(const QString &s);

// Adds a sheet to an existing .xlsx file (excel_xlsx_write.cpp).
bool addSheetToXlsx(const QString &path, const QString &sheet, const std::vector<Field> &fields,
                    const RecordSet &rows, QString *error, const std::vector<ColumnKind> &kinds);

// Receives the non-empty cells of a sheet as they are read: 0-based row and column of the sheet,
// the cell's text as UTF-8 (valid for the call only), and which of the workbook's shared strings
// it is (-1 for a text of the cell's own); false stops the read as too large.
using CellSink = std::function<bool(quint32 row, quint32 col, std::string_view text, qint64 shared)>;
// Reads one sheet of an .xlsx held in memory, parsing its parts as they are inflated (excel_xlsx_read.cpp).
// False with the reader's message; with "" when progress asked to stop.
bool streamXlsxSheet(const QByteArray &data, const QString &sheet, const CellSink &sink, QString *error,
                     const ReadProgress &progress = {});

// Refusals of a cell whose value the workbook does not hold: a formula saved without its result
// (some programs write them so, and a spreadsheet program calculates and saves them), or an
// error value (#DIV/0!, #N/A ...) in the cell. The cell's place is 0-based.
QString noResultMessage(const QString &sheet, quint32 row, quint32 col);
QString errorValueMessage(const QString &sheet, quint32 row, quint32 col, const QString &value);
QString damagedSheetMessage(const QString &sheet);
// A cell whose record the reader cannot read in the form its kind has.
QString unreadableCellMessage(const QString &sheet, quint32 row, quint32 col);
// A sheet larger than a sheet may be: too many cells or places, or too much text.
QString tooLargeSheetMessage(const QString &sheet);
QString noSuchSheetMessage(const QString &sheet);
// Workbooks that cannot be read as they are, with what the user can do: one encrypted (with a
// password of its own or the spreadsheet's built-in one), one of Excel 4.0 or older. `file` is
// the file's name, shortened here.
QString encryptedMessage(const QString &file);
QString olderExcelMessage(const QString &file);

// The bounds of one read, kept in the step every read of a sheet takes, whichever reader hands the
// cells on and whatever table takes them: the cells there are, and the text they show (a shared
// one in every cell that shows it, since all of it is handed on). Cells go on to `sink` until a
// bound is passed or the sink runs out of memory; then it answers false, which the readers take
// as too large.
class ReadBudget {
public:
  explicit ReadBudget(CellSink sink) : sink_(std::move(sink)) {}
  bool operator()(quint32 row, quint32 col, std::string_view text, qint64 shared);
  // A sink that hands the cells to this budget (which must outlive it).
  CellSink sink() {
    return [this](quint32 row, quint32 col, std::string_view text, qint64 shared) {
      return (*this)(row, col, text, shared);
    };
  }

private:
  CellSink sink_;
  qint64 cells_ = 0;
  qint64 shown_ = 0;
};

// Rectangle of used cells -> table rows, starting at the first used row and column.
struct CellAt {
  quint32 row;
  quint32 col;
  QString text;
};
bool buildTable(std::vector<CellAt> &cells, SheetTable *out, QString *error);

// The table of a sheet made as its cells are handed over (the compact read of .xls and .xlsx
// alike). Each text is kept once, in the order the cells come, and a shared string once however
// many cells show it; that buffer becomes the table's own without a copy. When the cells come row
// by row, left to right, as writers put them, and no shared string comes twice, the table's texts
// stand back to back as the cells came, and it needs no begins.
class CompactCells {
public:
  // shared: the index of the workbook's shared string the text is, or -1. The cells come through
  // a ReadBudget, which bounds them and their texts.
  void add(quint32 row, quint32 col, std::string_view text, qint64 shared = -1);
  // The used range as a table (out->name already set); a later cell at the same place replaces
  // an earlier one. False with the too-large message when the range has too many places. A
  // range wider than maxColumns comes back as its shape alone: its columns, and no rows.
  bool finish(CompactSheet *out, QString *error, std::optional<int> maxColumns = std::nullopt);

private:
  // A cell's end: where the text appended for it ends in pool_, or kKept | the shared string it
  // shows, kept for an earlier cell (pool_ stays below 2 GiB, so the bit is free).
  static constexpr quint32 kKept = 0x80000000u;
  struct At {
    quint32 row, col, end;
  };
  struct Span {
    quint32 begin = 0, end = 0;
  };
  std::vector<At> at_;
  std::string pool_;
  std::vector<Span> shared_; // per shared string: where its copy stands in pool_ (end 0: none yet)
  bool ordered_ = true;
  bool reused_ = false; // some cell shows a text kept for an earlier one
};

// An .xls workbook (BIFF5 of Excel 5.0/95, BIFF8 of Excel 97 on) held in memory: the workbook
// stream of its compound document, read record by record. Every length read from the file is
// checked against the bytes that are there.
class XlsWorkbook {
public:
  XlsWorkbook();
  ~XlsWorkbook();
  XlsWorkbook(const XlsWorkbook &) = delete;
  XlsWorkbook &operator=(const XlsWorkbook &) = delete;

  // The file's bytes; false with a message naming `file` when they hold no workbook this reads
  // (no compound document or workbook stream, Excel 4.0 or older, encrypted, damaged globals).
  bool open(const QByteArray &fileBytes, const QString &file, QString *error);
  // The same from the workbook stream itself.
  bool openStream(QByteArray stream, const QString &file, QString *error);
  // The names of its worksheets in workbook order, from the workbook's globals: chart, macro and
  // dialog sheets are left out.
  QStringList sheets() const;
  // Hands the sheet's non-empty cells to `sink` as they are read, each as a grid shows it
  // (numbers, texts, TRUE/FALSE, day counts by the cell's format, a formula's stored result).
  // False with a message naming the sheet and, where one is to blame, the cell: no such sheet, a
  // formula without its result or an error value, too large, damaged; with "" when progress
  // (told the bytes of the sheet's records read) asked to stop.
  bool readSheet(const QString &sheet, const CellSink &sink, QString *error,
                 const ReadProgress &progress = {}) const;

  struct Book; // what the globals say, with the stream (excel_biff.cpp)

private:
  std::unique_ptr<Book> book_;
};

} // namespace tc::excel::detail
