// .xls reading through freexl (BIFF5/BIFF8 workbooks).
#include "excel.h"
#include "excel_internal.h"

#include <QFile>
#include <QFileInfo>
#include <freexl.h>

namespace tc::excel {

namespace {

// Closes the freexl handle on every return path of the function that holds it.
struct Handle {
  const void *h = nullptr;
  ~Handle() {
    if (h)
      freexl_close(h);
  }
};

bool openXls(const QString &path, Handle *handle, QString *error) {
  const QString file = QFileInfo(path).fileName();
  if (QFileInfo(path).size() > kMaxFileBytes) {
    if (error)
      *error = QStringLiteral("“%1”太大，无法读取。").arg(file);
    return false;
  }
  const int rc = freexl_open(QFile::encodeName(path).constData(), &handle->h);
  unsigned int password = 0;
  // A failed open and a failed info read produce the same message.
  if (rc != FREEXL_OK || freexl_get_info(handle->h, FREEXL_BIFF_PASSWORD, &password) != FREEXL_OK) {
    if (error)
      *error = QStringLiteral("“%1”不是可读的Excel工作簿（.xls）。").arg(file);
    return false;
  }
  if (password == FREEXL_BIFF_OBFUSCATED) {
    if (error)
      *error = QStringLiteral("“%1”设有密码，无法读取。").arg(file);
    return false;
  }
  return true;
}

} // namespace

// Returns the names of at most kMaxSheets sheets. A failed sheet count gives an empty list without
// an error, and a name that cannot be read is skipped.
QStringList listXlsSheets(const QString &path, QString *error) {
  QStringList out;
  Handle h;
  if (!openXls(path, &h, error))
    return out;
  unsigned int count = 0;
  if (freexl_get_info(h.h, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK)
    return out;
  for (unsigned int i = 0; i < count && i < static_cast<unsigned>(kMaxSheets); ++i) {
    const char *name = nullptr;
    if (freexl_get_worksheet_name(h.h, static_cast<unsigned short>(i), &name) == FREEXL_OK && name)
      out << QString::fromUtf8(name);
  }
  return out;
}

std::optional<SheetTable> readXlsSheet(const QString &path, const QString &sheet, QString *error) {
  Handle h;
  if (!openXls(path, &h, error))
    return std::nullopt;
  unsigned int count = 0;
  // The result here is unchecked; if the count fails it stays 0, so no sheet matches and the
  // not-found message follows.
  freexl_get_info(h.h, FREEXL_BIFF_SHEET_COUNT, &count);
  int index = -1;
  // The sheet is matched by exact name, and only among the first kMaxSheets sheets.
  for (unsigned int i = 0; i < count && i < static_cast<unsigned>(kMaxSheets); ++i) {
    const char *name = nullptr;
    if (freexl_get_worksheet_name(h.h, static_cast<unsigned short>(i), &name) == FREEXL_OK && name &&
        QString::fromUtf8(name) == sheet) {
      index = static_cast<int>(i);
      break;
    }
  }
  if (index < 0) {
    if (error)
      *error = QStringLiteral("工作簿中没有工作表“%1”。").arg(sheet);
    return std::nullopt;
  }
  unsigned int rows = 0;
  unsigned short cols = 0;
  if (freexl_select_active_worksheet(h.h, static_cast<unsigned short>(index)) != FREEXL_OK ||
      freexl_worksheet_dimensions(h.h, &rows, &cols) != FREEXL_OK) {
    if (error)
      *error = QStringLiteral("工作表“%1”无法读取，文件可能已损坏。").arg(sheet);
    return std::nullopt;
  }
  SheetTable table;
  table.name = sheet;
  // The product is computed in 64 bits, so it cannot wrap. For example, 65536 rows × 256 columns =
  // 16,777,216 cells, compared against kMaxCells.
  if (static_cast<qint64>(rows) * cols > kMaxCells) {
    if (error)
      *error = QStringLiteral("工作表“%1”太大，无法读取。").arg(sheet);
    return std::nullopt;
  }
  std::vector<detail::CellAt> cells;
  for (unsigned int r = 0; r < rows; ++r)
    for (unsigned short c = 0; c < cols; ++c) {
      FreeXL_CellValue v;
      // A cell that cannot be read is skipped, just as an empty one is.
      if (freexl_get_cell_value(h.h, r, c, &v) != FREEXL_OK)
        continue;
      QString text;
      switch (v.type) {
      case FREEXL_CELL_INT:
        text = QString::number(v.value.int_value);
        break;
      case FREEXL_CELL_DOUBLE:
        text = detail::numberText(v.value.double_value);
        break;
      case FREEXL_CELL_TEXT:
      case FREEXL_CELL_SST_TEXT:
      // Dates and times arrive as the text that freexl gives for them.
      case FREEXL_CELL_DATE:
      case FREEXL_CELL_DATETIME:
      case FREEXL_CELL_TIME:
        if (v.value.text_value)
          text = QString::fromUtf8(v.value.text_value);
        break;
      default:
        break;
      }
      // Only non-empty cells are kept; buildTable lays the table out from this sparse list.
      if (!text.isEmpty())
        cells.push_back({r, c, std::move(text)});
    }
  if (!detail::buildTable(cells, &table, error))
    return std::nullopt;
  return table;
}

} // namespace tc::excel
