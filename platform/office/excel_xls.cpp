// .xls reading (BIFF5/BIFF8 workbooks). freexl has faulted on damaged files, so it reads in the
// reader program (xlsreader) started for each read: a damaged workbook ends that program, never
// this one. The formula cells, which freexl leaves out, are read here from the workbook stream
// (excel_biff.cpp).
#include "excel.h"
#include "excel_internal.h"
#include "paths.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>

namespace tc::excel {

namespace {

constexpr int kReaderSeconds = 120;

QMutex g_readerMutex;
QString g_readerProgram; // "": the one beside the platform library
int g_readerSeconds = kReaderSeconds;

QString fileName(const QString &path) { return QFileInfo(path).fileName(); }
QString damaged(const QString &path) { return QStringLiteral("“%1”无法读取，文件可能已损坏。").arg(fileName(path)); }
QString notWorkbook(const QString &path) {
  return QStringLiteral("“%1”不是可读的Excel工作簿（.xls）。").arg(fileName(path));
}

bool setError(QString *error, const QString &m) {
  if (error)
    *error = m;
  return false;
}

// The workbook stream of the file; nullopt with a message when there is none to read, before
// anything else is started.
std::optional<QByteArray> workbookStream(const QString &path, QString *error) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    setError(error, QStringLiteral("无法打开“%1”：%2").arg(fileName(path), f.errorString()));
    return std::nullopt;
  }
  if (f.size() > kMaxFileBytes) {
    setError(error, QStringLiteral("“%1”太大，无法读取。").arg(fileName(path)));
    return std::nullopt;
  }
  auto stream = detail::xlsWorkbookStream(f.readAll());
  if (!stream)
    setError(error, notWorkbook(path));
  return stream;
}

// Runs the reader program on the file and reads its reply. The program runs without a shell,
// its output bounded, for at most the reader's time; a program that faults, ends otherwise than
// by finishing, or answers with no whole reply leaves the damaged-file message.
bool runReader(const QString &path, const QStringList &args, xlsreply::Reply *reply,
               std::vector<detail::CellAt> *cells, QString *error) {
  QString program;
  int seconds;
  {
    QMutexLocker lock(&g_readerMutex);
    program = g_readerProgram.isEmpty() ? platformPath(QString::fromUtf8(names::xlsReader)) : g_readerProgram;
    seconds = g_readerSeconds;
  }
  // Called from the import's worker thread, which runs no event loop: QProcess is driven by its
  // waitFor* calls alone.
  QProcess p;
  p.setStandardInputFile(QProcess::nullDevice());
  p.setStandardErrorFile(QProcess::nullDevice());
  p.start(program, args, QIODevice::ReadOnly);
  if (!p.waitForStarted())
    return setError(error, QStringLiteral("无法读取“%1”：读取程序“%2”无法启动。").arg(fileName(path), program));
  QDeadlineTimer deadline(qint64(seconds) * 1000);
  QByteArray out;
  bool cut = false; // ended here: too slow, or too much
  while (!cut && p.state() != QProcess::NotRunning) {
    p.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 1000)));
    out += p.readAllStandardOutput();
    cut = out.size() > kMaxPartBytes || (deadline.hasExpired() && p.state() != QProcess::NotRunning);
  }
  if (cut) {
    p.kill();
    p.waitForFinished(-1);
    return setError(error, damaged(path));
  }
  out += p.readAllStandardOutput();
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || out.size() > kMaxPartBytes ||
      !detail::xlsReaderReply(out, reply, cells))
    return setError(error, damaged(path));
  return true;
}

// The message of a reply that refuses the workbook or sheet (none for a sheet list: `sheet` "");
// "" for one that does not.
QString refusal(xlsreply::Status status, const QString &path, const QString &sheet) {
  using xlsreply::Status;
  switch (status) {
  case Status::Ok:
    return {};
  case Status::NotWorkbook:
    return notWorkbook(path);
  case Status::Password:
    return QStringLiteral("“%1”设有密码，无法读取。").arg(fileName(path));
  case Status::NoSheet:
    if (sheet.isEmpty())
      break;
    return QStringLiteral("工作簿中没有工作表“%1”。").arg(sheet);
  case Status::TooLarge:
    if (sheet.isEmpty())
      break;
    return QStringLiteral("工作表“%1”太大，无法读取。").arg(sheet);
  case Status::Damaged:
    if (sheet.isEmpty())
      break;
    return detail::damagedSheetMessage(sheet);
  }
  return damaged(path);
}

} // namespace

void setXlsReader(const QString &program, int seconds) {
  QMutexLocker lock(&g_readerMutex);
  g_readerProgram = program;
  g_readerSeconds = seconds > 0 ? seconds : kReaderSeconds;
}

QStringList listXlsSheets(const QString &path, QString *error) {
  if (!workbookStream(path, error))
    return {};
  xlsreply::Reply reply;
  std::vector<detail::CellAt> cells;
  if (!runReader(path, {QStringLiteral("list"), path}, &reply, &cells, error))
    return {};
  if (const QString refused = refusal(reply.status, path, QString()); !refused.isEmpty()) {
    setError(error, refused);
    return {};
  }
  QStringList names;
  for (const std::string &n : reply.names)
    names << QString::fromStdString(n);
  return names;
}

std::optional<SheetTable> readXlsSheet(const QString &path, const QString &sheet, QString *error) {
  const auto stream = workbookStream(path, error);
  if (!stream)
    return std::nullopt;
  xlsreply::Reply reply;
  std::vector<detail::CellAt> cells;
  if (!runReader(path, {QStringLiteral("read"), path, sheet}, &reply, &cells, error))
    return std::nullopt;
  if (const QString refused = refusal(reply.status, path, sheet); !refused.isEmpty()) {
    setError(error, refused);
    return std::nullopt;
  }
  if (!detail::xlsFormulaCells(*stream, int(reply.index), sheet, &cells, error))
    return std::nullopt;
  SheetTable table;
  table.name = sheet;
  if (!detail::buildTable(cells, &table, error))
    return std::nullopt;
  return table;
}

} // namespace tc::excel
