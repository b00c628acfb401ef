#pragma once
#include "db.h"
#include "excel_limits.h"
#include "tc_export.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tc::excel {

// A sheet read as a table: the used range from its first used row and column on, every cell as
// the text a grid shows (numbers without trailing zeros, dates styled as dates as ISO
// "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS"); missing cells are "". Every row has `columns` cells.
struct SheetTable {
  QString name;
  int firstRow = 0;    // 0-based row and column of the sheet where the table starts
  int firstColumn = 0;
  int columns = 0;
  std::vector<QStringList> rows;
};

// The same table kept compactly, for sheets of many rows: every cell's text as UTF-8 in one
// buffer, row by row with `columns` cells a row; cell k ends at ends[k]. Without begins the
// texts stand back to back (cell k begins where cell k - 1 ends); with them cell k begins at
// begins[k], so that cells showing one shared text all point at its one copy.
struct CompactSheet {
  QString name;
  int firstRow = 0;
  int firstColumn = 0;
  int columns = 0;
  size_t rows = 0;
  std::string pool;
  std::vector<quint32> ends;
  std::vector<quint32> begins; // empty, or one per cell
  std::string_view cell(size_t row, int column) const {
    const size_t k = row * size_t(columns) + size_t(column);
    const size_t from = !begins.empty() ? begins[k] : k == 0 ? 0 : ends[k - 1];
    return std::string_view(pool).substr(from, ends[k] - from);
  }
};

// Told how far a long read is (done of total, in bytes of the sheet); returning false stops it.
using ReadProgress = std::function<bool(qint64 done, qint64 total)>;

// A 0-based sheet column as a spreadsheet names it: A .. Z, AA ..
inline QString columnLetters(int column) {
  QString s;
  for (int n = column + 1; n > 0; n = (n - 1) / 26)
    s.prepend(QChar(u'A' + (n - 1) % 26));
  return s;
}

// Kind of a workbook file by its first bytes.
enum class FileKind { Unknown, Xlsx, Xls };
TC_API FileKind fileKind(const QByteArray &head);

// The names of a workbook's worksheets in workbook order (.xlsx or .xls, told by content; chart,
// macro and dialog sheets are left out). Empty with a message when the file cannot be read,
// which only a regular file can be.
TC_API QStringList listSheets(const QString &path, QString *error = nullptr);
// One worksheet as a table; nullopt with a message when the file or sheet cannot be read. A
// formula cell reads as the result the workbook stores for it; a formula stored without its
// result, a cell holding an error value (#DIV/0!, #N/A ...) or one whose record cannot be read
// refuses the sheet with a message naming the sheet, row and column. A sheet of more cells, text
// or places than the limits allow, or one that memory cannot hold, is refused as too large: a
// read never ends the program.
TC_API std::optional<SheetTable> readSheet(const QString &path, const QString &sheet,
                                           QString *error = nullptr);

// The same table read as the sheet streams in, kept compactly: memory follows the cells, not the
// size of the sheet's XML or records, and a sheet whose texts come to more than the bound on a
// part is refused as too large. When progress stops the read: nullopt with an empty message.
// A sheet whose used range is wider than maxColumns comes back as its shape alone (firstRow,
// firstColumn and columns; no rows), however many places its table would have.
TC_API std::optional<CompactSheet> readSheetCompact(const QString &path, const QString &sheet,
                                                   QString *error = nullptr, const ReadProgress &progress = {},
                                                   std::optional<int> maxColumns = std::nullopt);

// The worksheets of an .xlsx held in memory, as listSheets gives them (also fuzzed).
TC_API QStringList listXlsxSheets(const QByteArray &data, QString *error = nullptr);
// Workbook form: a new .xlsx with one sheet holding `rows` cell by cell, every cell written as
// text (so "0571...", "001" and 18-digit numbers stay as typed). Replaces an existing file only
// once the new one is complete.
TC_API bool writeTextWorkbook(const QString &path, const std::vector<QStringList> &rows,
                              QString *error = nullptr, const QString &sheetName = QStringLiteral("Sheet1"));
// The same from a source of cells, without a copy of them: the UTF-8 text of cell (row, column)
// for rows 0..rowCount-1 and columns 0..columnCount-1; the text need live only until the next call.
using TextCellSource = std::function<std::string_view(size_t row, int column)>;
TC_API bool writeTextWorkbook(const QString &path, size_t rowCount, int columnCount,
                              const TextCellSource &cell, QString *error = nullptr,
                              const QString &sheetName = QStringLiteral("Sheet1"));

// Workbook form with its columns typed as a grid shows them: a Money column holds numbers with
// two decimals and a Date column dates shown as "2009年10月5日", so that a spreadsheet can sum
// and sort them; every other column, the header row, and a cell that reads as no amount or date
// stay text (telephone numbers, "0571...", long IDs). kinds gives each column's kind (Text for
// columns beyond it).
enum class ColumnKind { Text, Money, Date };
TC_API bool writeGridWorkbook(const QString &path, size_t rowCount, int columnCount, const TextCellSource &cell,
                              const std::vector<ColumnKind> &kinds, QString *error = nullptr,
                              const QString &sheetName = QStringLiteral("Sheet1"));

// Sheet form: a sheet named `sheet` with the field names in row 1 and one typed row per record
// (numbers and money as numbers, dates as dates, text as text; pictures are left out). A new
// file is created; into an existing .xlsx the sheet is added. It refuses, leaving the file
// byte-identical, when the workbook already has a sheet of that name (compared as Excel does,
// without regard to case) or the file is not a readable workbook. kinds gives each field's
// column kind as the grids show it: a text field shown as dates (or money) has the values that
// read whole as one typed as the workbook form types them.
TC_API bool writeTableSheet(const QString &path, const QString &sheet, const std::vector<Field> &fields,
                            const RecordSet &rows, QString *error = nullptr,
                            const std::vector<ColumnKind> &kinds = {});
// The same cells straight from a query over the table (its columns named as the fields), read as
// they are written instead of held in memory.
TC_API bool writeQuerySheet(const QString &path, const QString &sheet, const std::vector<Field> &fields,
                            Db &db, const QString &sql, QString *error = nullptr,
                            const std::vector<ColumnKind> &kinds = {});

// Whether Excel accepts the name for a sheet (1 to 31 characters, none of []:*?/\).
TC_API bool validSheetName(const QString &name);

} // namespace tc::excel
