// Excel files: which reader a workbook needs, and the two writers (libxlsxwriter).
#include "excel.h"
#include "excel_internal.h"
#include "regularfile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <new>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <xlsxwriter.h>

namespace tc::excel {

namespace {

bool setError(QString *error, const QString &m) {
  if (error)
    *error = m;
  return false;
}

// Excel 2.1 to 4.0 kept a workbook as a bare stream of records, with no compound document
// around it: it begins with a BOF of its own (its id, its length, a version and the kind of sheet).
bool olderExcelHead(const QByteArray &head) {
  if (head.size() < 8)
    return false;
  const auto *p = reinterpret_cast<const uchar *>(head.constData());
  const int id = p[0] | p[1] << 8, size = p[2] | p[3] << 8, kind = p[6] | p[7] << 8;
  return (id == 0x0009 || id == 0x0209 || id == 0x0409) && size >= 4 && size <= 16 &&
         (kind == 0x0010 || kind == 0x0020 || kind == 0x0040 || kind == 0x0100);
}

QString tooLargeFileMessage(const QString &path) {
  return QStringLiteral("“%1”太大，无法读取。").arg(messageExcerpt(QFileInfo(path).fileName()));
}

// The whole file, and its kind; nullopt with a message when it is no workbook to read. Only a
// regular file is read: a FIFO or a device would block a plain open, or never end.
std::optional<QByteArray> readHead(const QString &path, FileKind *kind, QString *error) {
  const QString file = QFileInfo(path).fileName();
  const QString shown = messageExcerpt(file);
  const int fd = openRegularAt(AT_FDCWD, path, true);
  if (fd < 0) {
    const int why = errno;
    setError(error, why == 0 ? QStringLiteral("“%1”不是普通文件，不能作为Excel工作簿读取。").arg(shown)
                             : QStringLiteral("无法打开“%1”：%2").arg(shown, qt_error_string(why)));
    return std::nullopt;
  }
  QFile f;
  if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    setError(error, QStringLiteral("无法打开“%1”：%2").arg(shown, f.errorString()));
    return std::nullopt;
  }
  const QByteArray head = f.read(8);
  *kind = fileKind(head);
  if (*kind == FileKind::Unknown) {
    setError(error, olderExcelHead(head) ? detail::olderExcelMessage(file)
                                         : QStringLiteral("“%1”不是Excel工作簿（.xls 或 .xlsx）。").arg(shown));
    return std::nullopt;
  }
  if (f.size() > kMaxFileBytes) {
    setError(error, tooLargeFileMessage(path));
    return std::nullopt;
  }
  f.seek(0);
  return f.readAll();
}

// Runs a read. Memory running out anywhere in it, past what the bounds foresee, refuses it with
// `tooLarge` instead of ending the program (the import window reads on a thread of its own, where
// an exception left to itself ends the whole program).
template <typename Read>
auto guarded(QString *error, const QString &tooLarge, Read &&read) -> decltype(read()) {
  try {
    return read();
  } catch (const std::bad_alloc &) {
  } catch (const std::length_error &) {
  }
  setError(error, tooLarge);
  return {};
}

// Writes a new workbook into a temporary file beside `path` and puts it in place when complete.
class NewWorkbook {
public:
  explicit NewWorkbook(const QString &path) : path_(path), tmp_(QFileInfo(path).absolutePath() + "/.xlsx-XXXXXX") {}
  ~NewWorkbook() {
    if (wb_)
      workbook_close(wb_); // only after a failure; the temporary file is removed with tmp_
  }
  bool open(QString *error) {
    if (!tmp_.open())
      return setError(error, QStringLiteral("无法写入“%1”所在的文件夹。").arg(QFileInfo(path_).fileName()));
    tmp_.close();
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_FALSE;
    wb_ = workbook_new_opt(QFile::encodeName(tmp_.fileName()).constData(), &options);
    if (!wb_)
      return setError(error, QStringLiteral("无法创建Excel工作簿。"));
    return true;
  }
  lxw_workbook *workbook() { return wb_; }
  bool finish(QString *error) {
    const lxw_error rc = workbook_close(wb_);
    wb_ = nullptr;
    if (rc != LXW_NO_ERROR)
      return setError(error, QStringLiteral("写入“%1”失败：%2").arg(QFileInfo(path_).fileName(),
                                                                     QString::fromUtf8(lxw_strerror(rc))));
    if (QFileInfo::exists(path_))
      QFile::setPermissions(tmp_.fileName(), QFile::permissions(path_));
    else
      QFile::setPermissions(tmp_.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                 QFile::ReadOther);
    if (std::rename(QFile::encodeName(tmp_.fileName()).constData(), QFile::encodeName(path_).constData()) != 0)
      return setError(error, QStringLiteral("写入“%1”失败。").arg(QFileInfo(path_).fileName()));
    tmp_.setAutoRemove(false);
    return true;
  }

private:
  QString path_;
  QTemporaryFile tmp_;
  lxw_workbook *wb_ = nullptr;
};

// Excel keeps at most 32,767 characters in a cell.
bool tooLong(const QString &s) { return s.size() > 32767; }

// A cell's UTF-8 text made ready for the writer: NUL-terminated, with a literal "_xHHHH_"
// protected. Reused from cell to cell, so an export makes no copy per cell beyond this one.
class CellText {
public:
  // False when the text is longer than a cell may hold.
  bool set(std::string_view u) {
    // Only a text holding "_x" can need protecting, and only one of over 32,767 bytes can be
    // too long; both are rare, so the common cell takes neither detour.
    const bool escapes = u.find("_x") != std::string_view::npos;
    if (escapes || u.size() > 32767) {
      const QString s = QString::fromUtf8(u.data(), qsizetype(u.size()));
      if (tooLong(s))
        return false;
      if (escapes) {
        const QByteArray p = detail::protectEscapes(s).toUtf8();
        buffer_.assign(p.constData(), size_t(p.size()));
        return true;
      }
    }
    buffer_.assign(u.data(), u.size());
    return true;
  }
  const char *c_str() const { return buffer_.c_str(); }

private:
  std::string buffer_;
};

// A new sheet of typed cells (the sheet form): the formats its cells use, the header row of field
// names, and one cell at a time.
struct TypedSheet {
  lxw_worksheet *ws = nullptr;
  lxw_format *money = nullptr, *date = nullptr, *dateTime = nullptr;

  bool open(NewWorkbook &nw, const QString &sheet, const std::vector<Field> &fields, QString *error) {
    lxw_workbook *wb = nw.workbook();
    ws = workbook_add_worksheet(wb, sheet.toUtf8().constData());
    if (!ws)
      return setError(error, QStringLiteral("“%1”不能作为Excel工作表的名称。").arg(sheet));
    money = workbook_add_format(wb);
    format_set_num_format(money, "0.00");
    date = workbook_add_format(wb);
    format_set_num_format(date, "yyyy-mm-dd");
    dateTime = workbook_add_format(wb);
    format_set_num_format(dateTime, "yyyy-mm-dd hh:mm:ss");
    CellText name;
    for (size_t c = 0; c < fields.size(); ++c) {
      const QByteArray u = fields[c].name.toUtf8();
      name.set({u.constData(), size_t(u.size())});
      worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), name.c_str(), nullptr);
    }
    return true;
  }
  // A String cell's text is the one given, already made ready by CellText.
  lxw_error write(lxw_row_t row, lxw_col_t col, const detail::TypedCell &cell, const char *text) {
    switch (cell.kind) {
    case detail::TypedCell::Empty:
      return LXW_NO_ERROR;
    case detail::TypedCell::String:
      return worksheet_write_string(ws, row, col, text, nullptr);
    case detail::TypedCell::Number:
      return worksheet_write_number(ws, row, col, cell.number, nullptr);
    case detail::TypedCell::Money:
      return worksheet_write_number(ws, row, col, cell.number, money);
    case detail::TypedCell::Date:
    case detail::TypedCell::DateTime: {
      lxw_datetime dt{cell.when.date().year(), cell.when.date().month(), cell.when.date().day(),
                      cell.when.time().hour(), cell.when.time().minute(),
                      static_cast<double>(cell.when.time().second())};
      return worksheet_write_datetime(ws, row, col, &dt, cell.kind == detail::TypedCell::Date ? date : dateTime);
    }
    }
    return LXW_NO_ERROR;
  }
};

QString tooLongMessage(lxw_row_t row, const Field &field) {
  return QStringLiteral("第%1行“%2”的内容超过Excel单元格的长度上限。").arg(row + 1).arg(field.name);
}
QString unwritableMessage(lxw_row_t row, const Field &field) {
  return QStringLiteral("第%1行“%2”无法写入。").arg(row + 1).arg(field.name);
}

} // namespace

bool validSheetName(const QString &name) {
  if (name.isEmpty() || name.size() > 31 || name.startsWith(QLatin1Char('\'')) || name.endsWith(QLatin1Char('\'')))
    return false;
  for (QChar c : name)
    if (QStringLiteral("[]:*?/\\").contains(c) || c.unicode() < 0x20)
      return false;
  return true;
}

QStringList listSheets(const QString &path, QString *error) {
  return guarded(error, tooLargeFileMessage(path), [&]() -> QStringList {
    FileKind kind;
    auto data = readHead(path, &kind, error);
    if (!data)
      return {};
    if (kind == FileKind::Xls) {
      detail::XlsWorkbook book;
      if (!book.open(*data, QFileInfo(path).fileName(), error))
        return {};
      return book.sheets();
    }
    QStringList out = listXlsxSheets(*data, error);
    if (out.isEmpty() && error && !error->isEmpty())
      *error = QStringLiteral("“%1”%2").arg(messageExcerpt(QFileInfo(path).fileName()), *error);
    return out;
  });
}

namespace {

// Hands the sheet's cells to `sink` as the workbook's reader reads them, within the bounds of
// one read; false with its message. Every form of a read takes this step.
bool streamSheet(const QString &path, const QString &sheet, const detail::CellSink &sink, QString *error,
                 const ReadProgress &progress) {
  FileKind kind;
  auto data = readHead(path, &kind, error);
  if (!data)
    return false;
  detail::ReadBudget budget(sink);
  if (kind == FileKind::Xlsx)
    return detail::streamXlsxSheet(*data, sheet, budget.sink(), error, progress);
  detail::XlsWorkbook book;
  const bool opened = book.open(*data, QFileInfo(path).fileName(), error);
  data.reset(); // the workbook keeps its stream alone
  return opened && book.readSheet(sheet, budget.sink(), error, progress);
}

} // namespace

std::optional<SheetTable> readSheet(const QString &path, const QString &sheet, QString *error) {
  return guarded(error, detail::tooLargeSheetMessage(sheet), [&]() -> std::optional<SheetTable> {
    SheetTable table;
    table.name = sheet;
    std::vector<detail::CellAt> cells;
    const bool read = streamSheet(
        path, sheet,
        [&](quint32 row, quint32 col, std::string_view text, qint64) {
          cells.push_back({row, col, QString::fromUtf8(text.data(), qsizetype(text.size()))});
          return true;
        },
        error, {});
    if (!read || !detail::buildTable(cells, &table, error))
      return std::nullopt;
    return table;
  });
}

std::optional<CompactSheet> readSheetCompact(const QString &path, const QString &sheet, QString *error,
                                             const ReadProgress &progress, std::optional<int> maxColumns) {
  return guarded(error, detail::tooLargeSheetMessage(sheet), [&]() -> std::optional<CompactSheet> {
    CompactSheet out;
    out.name = sheet;
    detail::CompactCells cells;
    if (!streamSheet(
            path, sheet,
            [&](quint32 row, quint32 col, std::string_view text, qint64 shared) {
              cells.add(row, col, text, shared);
              return true;
            },
            error, progress) ||
        !cells.finish(&out, error, maxColumns))
      return std::nullopt;
    return out;
  });
}

bool writeTextWorkbook(const QString &path, const std::vector<QStringList> &rows, QString *error,
                       const QString &sheetName) {
  int columns = 0;
  for (const QStringList &row : rows)
    columns = std::max(columns, int(row.size()));
  QByteArray held;
  return writeTextWorkbook(
      path, rows.size(), columns,
      [&](size_t r, int c) -> std::string_view {
        if (c >= rows[r].size())
          return {};
        held = rows[r][c].toUtf8();
        return {held.constData(), size_t(held.size())};
      },
      error, sheetName);
}

bool writeTextWorkbook(const QString &path, size_t rowCount, int columnCount, const TextCellSource &cell,
                       QString *error, const QString &sheetName) {
  return writeGridWorkbook(path, rowCount, columnCount, cell, {}, error, sheetName);
}

bool writeGridWorkbook(const QString &path, size_t rowCount, int columnCount, const TextCellSource &cell,
                       const std::vector<ColumnKind> &kinds, QString *error, const QString &sheetName) {
  if (rowCount > LXW_ROW_MAX)
    return setError(error, QStringLiteral("行数超过Excel工作表的上限。"));
  if (columnCount > LXW_COL_MAX)
    return setError(error, QStringLiteral("列数超过Excel工作表的上限。"));
  NewWorkbook nw(path);
  if (!nw.open(error))
    return false;
  lxw_worksheet *ws = workbook_add_worksheet(
      nw.workbook(), validSheetName(sheetName) ? sheetName.toUtf8().constData() : "Sheet1");
  if (!ws)
    return setError(error, QStringLiteral("无法创建Excel工作表。"));
  // Text cells keep "@" (text) format so that Excel does not offer to turn them into numbers.
  lxw_format *text = workbook_add_format(nw.workbook());
  format_set_num_format(text, "@");
  lxw_format *money = workbook_add_format(nw.workbook());
  format_set_num_format(money, "0.00");
  // Dates read as the grids show them.
  lxw_format *date = workbook_add_format(nw.workbook());
  format_set_num_format(date, "yyyy\"年\"m\"月\"d\"日\"");
  lxw_format *dateTime = workbook_add_format(nw.workbook());
  format_set_num_format(dateTime, "yyyy\"年\"m\"月\"d\"日\" hh:mm:ss");
  CellText out;
  for (size_t r = 0; r < rowCount; ++r)
    for (int c = 0; c < columnCount; ++c) {
      const std::string_view u = cell(r, c);
      if (u.empty())
        continue;
      const ColumnKind kind = r > 0 && size_t(c) < kinds.size() ? kinds[size_t(c)] : ColumnKind::Text;
      const auto row = static_cast<lxw_row_t>(r);
      const auto col = static_cast<lxw_col_t>(c);
      detail::TypedCell typed;
      if (detail::typeAsShown(kind, u, &typed)) {
        lxw_error written = LXW_NO_ERROR;
        if (typed.kind == detail::TypedCell::Money) {
          written = worksheet_write_number(ws, row, col, typed.number, money);
        } else {
          const QDateTime &when = typed.when;
          lxw_datetime dt{when.date().year(), when.date().month(), when.date().day(),
                          when.time().hour(), when.time().minute(), static_cast<double>(when.time().second())};
          written = worksheet_write_datetime(ws, row, col, &dt, typed.kind == detail::TypedCell::DateTime ? dateTime : date);
        }
        if (written != LXW_NO_ERROR)
          return setError(error, QStringLiteral("第%1行第%2列无法写入。").arg(r + 1).arg(c + 1));
        continue;
      }
      if (!out.set(u))
        return setError(error, QStringLiteral("第%1行第%2列的内容超过Excel单元格的长度上限。").arg(r + 1).arg(c + 1));
      if (worksheet_write_string(ws, row, col, out.c_str(), text) != LXW_NO_ERROR)
        return setError(error, QStringLiteral("第%1行第%2列无法写入。").arg(r + 1).arg(c + 1));
    }
  return nw.finish(error);
}

bool writeTableSheet(const QString &path, const QString &sheet, const std::vector<Field> &fields,
                     const RecordSet &rows, QString *error, const std::vector<ColumnKind> &kinds) {
  if (!validSheetName(sheet))
    return setError(error, QStringLiteral("“%1”不能作为Excel工作表的名称。").arg(sheet));
  if (fields.size() > LXW_COL_MAX || rows.size() + 1 > LXW_ROW_MAX)
    return setError(error, QStringLiteral("数据超过Excel工作表的大小。"));
  if (QFileInfo::exists(path))
    return detail::addSheetToXlsx(path, sheet, fields, rows, error, kinds);

  NewWorkbook nw(path);
  TypedSheet out;
  if (!nw.open(error) || !out.open(nw, sheet, fields, error))
    return false;
  CellText text;
  for (size_t r = 0; r < rows.size(); ++r) {
    const lxw_row_t row = static_cast<lxw_row_t>(r + 1);
    for (size_t c = 0; c < fields.size(); ++c) {
      const detail::TypedCell cell =
          detail::typedCell(fields[c], rows.rows[r].values.value(static_cast<int>(c)), detail::kindOf(kinds, c));
      if (cell.kind == detail::TypedCell::String) {
        const QByteArray u = cell.text.toUtf8();
        if (!text.set({u.constData(), size_t(u.size())}))
          return setError(error, tooLongMessage(row, fields[c]));
      }
      if (out.write(row, static_cast<lxw_col_t>(c), cell, text.c_str()) != LXW_NO_ERROR)
        return setError(error, unwritableMessage(row, fields[c]));
    }
  }
  return nw.finish(error);
}

bool writeQuerySheet(const QString &path, const QString &sheet, const std::vector<Field> &fields, Db &db,
                     const QString &sql, QString *error, const std::vector<ColumnKind> &kinds) {
  if (!validSheetName(sheet))
    return setError(error, QStringLiteral("“%1”不能作为Excel工作表的名称。").arg(sheet));
  if (fields.size() > LXW_COL_MAX)
    return setError(error, QStringLiteral("数据超过Excel工作表的大小。"));
  if (QFileInfo::exists(path)) {
    // Adding to an existing workbook rewrites it whole anyway.
    auto rs = db.query(sql, {}, error);
    return rs && writeTableSheet(path, sheet, fields, *rs, error, kinds);
  }
  NewWorkbook nw(path);
  TypedSheet out;
  if (!nw.open(error) || !out.open(nw, sheet, fields, error))
    return false;
  CellText text;
  QStringList columns;
  std::vector<int> from;
  lxw_row_t row = 0;
  QString failed; // the first cell that could not be written; later rows are passed over
  const bool read = db.streamText(
      sql, {}, &columns,
      [&](qint64, const char *const *texts, const int *sizes) {
        if (from.empty())
          for (const Field &f : fields)
            from.push_back(int(columns.indexOf(f.name)));
        ++row;
        if (!failed.isEmpty())
          return;
        if (row >= LXW_ROW_MAX) {
          failed = QStringLiteral("数据超过Excel工作表的大小。");
          return;
        }
        for (size_t c = 0; c < fields.size(); ++c) {
          const int i = from[c];
          if (i < 0 || !texts[i] || sizes[i] == 0)
            continue;
          const std::string_view u(texts[i], size_t(sizes[i]));
          const detail::TypedCell cell = detail::typedCell(fields[c], u, detail::kindOf(kinds, c));
          if (cell.kind == detail::TypedCell::String && !text.set(u)) {
            failed = tooLongMessage(row, fields[c]);
            return;
          }
          if (out.write(row, static_cast<lxw_col_t>(c), cell, text.c_str()) != LXW_NO_ERROR) {
            failed = unwritableMessage(row, fields[c]);
            return;
          }
        }
      },
      error);
  if (!read)
    return false;
  if (!failed.isEmpty())
    return setError(error, failed);
  return nw.finish(error);
}

} // namespace tc::excel
