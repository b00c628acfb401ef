// .xls reading through freexl (BIFF5/BIFF8 workbooks); formula cells from excel_biff.cpp.
#include "excel.h"
#include "excel_internal.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <freexl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tc::excel {

namespace {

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

// freexl has faulted on damaged files, so it reads in a child process: a damaged workbook ends
// that child, never the program. The child sends back its result (a QDataStream) through a pipe.
constexpr int kChildSeconds = 120;

QString damaged(const QString &path) {
  return QStringLiteral("“%1”无法读取，文件可能已损坏。").arg(QFileInfo(path).fileName());
}

void (*g_childHook)() = nullptr;

template <typename Work> std::optional<QByteArray> inChild(const QString &path, Work work, QString *error) {
  int fds[2];
  if (pipe(fds) != 0) {
    if (error)
      *error = damaged(path);
    return std::nullopt;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    if (error)
      *error = damaged(path);
    return std::nullopt;
  }
  if (pid == 0) {
    close(fds[0]);
    if (g_childHook)
      g_childHook();
    const QByteArray out = work();
    const char *p = out.constData();
    qsizetype left = out.size();
    while (left > 0) {
      const ssize_t n = write(fds[1], p, static_cast<size_t>(left));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        _exit(2);
      p += n;
      left -= n;
    }
    _exit(0);
  }
  close(fds[1]);
  QByteArray result;
  QElapsedTimer timer;
  timer.start();
  bool timedOut = false;
  char buf[65536];
  for (;;) {
    pollfd pfd{fds[0], POLLIN, 0};
    const int remaining = kChildSeconds * 1000 - static_cast<int>(timer.elapsed());
    if (remaining <= 0) {
      timedOut = true;
      break;
    }
    const int r = poll(&pfd, 1, remaining);
    if (r < 0 && errno == EINTR)
      continue;
    if (r <= 0) {
      timedOut = r == 0;
      break;
    }
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    result.append(buf, static_cast<qsizetype>(n));
    if (result.size() > kMaxPartBytes) {
      timedOut = true;
      break;
    }
  }
  close(fds[0]);
  if (timedOut)
    kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (error)
      *error = damaged(path);
    return std::nullopt;
  }
  return result;
}

QStringList listInProcess(const QString &path, QString *error);
std::optional<SheetTable> readInProcess(const QString &path, const QString &sheet, QString *error);

} // namespace

void setXlsChildHook(void (*hook)()) { g_childHook = hook; }

QStringList listXlsSheets(const QString &path, QString *error) {
  auto bytes = inChild(path, [&] {
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    QString why;
    const QStringList names = listInProcess(path, &why);
    s << names << why;
    return out;
  }, error);
  if (!bytes)
    return {};
  QDataStream s(*bytes);
  QStringList names;
  QString why;
  s >> names >> why;
  if (s.status() != QDataStream::Ok) {
    if (error)
      *error = damaged(path);
    return {};
  }
  if (error && !why.isEmpty())
    *error = why;
  return names;
}

std::optional<SheetTable> readXlsSheet(const QString &path, const QString &sheet, QString *error) {
  auto bytes = inChild(path, [&] {
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    QString why;
    const auto t = readInProcess(path, sheet, &why);
    s << bool(t) << why;
    if (t) {
      s << t->name << qint32(t->firstRow) << qint32(t->firstColumn) << qint32(t->columns)
        << quint64(t->rows.size());
      for (const QStringList &r : t->rows)
        s << r;
    }
    return out;
  }, error);
  if (!bytes)
    return std::nullopt;
  QDataStream s(*bytes);
  bool ok = false;
  QString why;
  s >> ok >> why;
  if (!ok) {
    if (error)
      *error = why.isEmpty() ? damaged(path) : why;
    return std::nullopt;
  }
  SheetTable t;
  qint32 firstRow = 0, firstColumn = 0, columns = 0;
  quint64 n = 0;
  s >> t.name >> firstRow >> firstColumn >> columns >> n;
  t.firstRow = firstRow;
  t.firstColumn = firstColumn;
  t.columns = columns;
  for (quint64 i = 0; i < n && s.status() == QDataStream::Ok; ++i) {
    QStringList r;
    s >> r;
    t.rows.push_back(std::move(r));
  }
  if (s.status() != QDataStream::Ok || t.rows.size() != n) {
    if (error)
      *error = damaged(path);
    return std::nullopt;
  }
  return t;
}

namespace {

QStringList listInProcess(const QString &path, QString *error) {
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

// freexl gives no formula cells: they come from the workbook's records, or refuse the sheet
// where they cannot.
bool addFormulaCells(const QString &path, int index, const QString &sheet,
                     std::vector<detail::CellAt> *cells, QString *error) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxFileBytes) {
    if (error)
      *error = damaged(path);
    return false;
  }
  const auto stream = detail::xlsWorkbookStream(f.readAll());
  if (!stream) {
    if (error)
      *error = QStringLiteral("工作表“%1”无法读取，文件可能已损坏。").arg(sheet);
    return false;
  }
  return detail::xlsFormulaCells(*stream, index, sheet, cells, error);
}

std::optional<SheetTable> readInProcess(const QString &path, const QString &sheet, QString *error) {
  Handle h;
  if (!openXls(path, &h, error))
    return std::nullopt;
  unsigned int count = 0;
  freexl_get_info(h.h, FREEXL_BIFF_SHEET_COUNT, &count);
  int index = -1;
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
  if (static_cast<qint64>(rows) * cols > kMaxCells) {
    if (error)
      *error = QStringLiteral("工作表“%1”太大，无法读取。").arg(sheet);
    return std::nullopt;
  }
  std::vector<detail::CellAt> cells;
  for (unsigned int r = 0; r < rows; ++r)
    for (unsigned short c = 0; c < cols; ++c) {
      FreeXL_CellValue v;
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
      case FREEXL_CELL_DATE:
      case FREEXL_CELL_DATETIME:
      case FREEXL_CELL_TIME:
        if (v.value.text_value)
          text = QString::fromUtf8(v.value.text_value);
        break;
      default:
        break;
      }
      if (!text.isEmpty())
        cells.push_back({r, c, std::move(text)});
    }
  if (!addFormulaCells(path, index, sheet, &cells, error))
    return std::nullopt;
  if (!detail::buildTable(cells, &table, error))
    return std::nullopt;
  return table;
}

} // namespace
} // namespace tc::excel
