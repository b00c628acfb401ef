// Real workbooks written by other programs, read through the import's own reader: every one is
// read, or refused for one of a few stated reasons; none crashes, hangs or takes more memory than
// a stated bound; the compact table the import window shows and the whole one agree cell by cell.
// The workbooks are read in child processes (this program run as WorkbooksChild.Run), so that a
// crash or a hang is told with the file that caused it, and each file's peak memory is its own.
#include "excel.h"
#include "support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryFile>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <malloc.h>
#include <memory>

using namespace tc;

namespace {

// Where the workbooks are: TC_WORKBOOKS, or the shared folder beside the sources.
QString workbooksFolder() {
  const QString set = qEnvironmentVariable("TC_WORKBOOKS");
  return set.isEmpty() ? QStringLiteral(TC_WORKBOOKS_DEFAULT) : set;
}

// Bounds of one workbook: its reads (the list, then every sheet both ways) end within this time,
// and the process's peak memory grows by no more than this while they run.
constexpr int kSecondsPerWorkbook = 20;
constexpr qint64 kPeakBytesPerWorkbook = 256LL << 20;
constexpr int kChildren = 4;

// The reasons a workbook or sheet may be refused for, each told by its message's fixed part.
struct Reason {
  const char *name;
  QStringList parts;
};
const std::vector<Reason> &reasons() {
  static const std::vector<Reason> all = {
      {"encrypted", {QStringLiteral("已加密（设有密码或保护）")}},
      {"not an Excel workbook", {QStringLiteral("不是Excel工作簿"), QStringLiteral("不是可读的Excel工作簿")}},
      {"an older Excel", {QStringLiteral("是Excel 4.0或更早版本的工作簿")}},
      {"damaged", {QStringLiteral("无法读取，文件可能已损坏"), QStringLiteral("的单元格无法读取")}},
      {"too large", {QStringLiteral("太大，无法读取")}},
      {"no stored result", {QStringLiteral("的公式没有保存计算结果")}},
      {"an error value", {QStringLiteral("是错误值")}},
  };
  return all;
}
QString reasonOf(const QString &message) {
  for (const Reason &r : reasons())
    for (const QString &part : r.parts)
      if (message.contains(part))
        return QString::fromUtf8(r.name);
  return {};
}

// A message on one line of the children's report.
QString oneLine(QString s) { return s.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), QLatin1Char(' ')); }

qint64 statusKb(const char *key) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.startsWith(key))
      return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').first().toLongLong();
  return -1;
}

// The cells where the two tables of a sheet part, or "" when they agree.
QString difference(const excel::SheetTable &whole, const excel::CompactSheet &compact) {
  if (whole.rows.size() != compact.rows || whole.columns != compact.columns ||
      (compact.rows && (whole.firstRow != compact.firstRow || whole.firstColumn != compact.firstColumn)))
    return QStringLiteral("shape %1x%2 against %3x%4").arg(whole.rows.size()).arg(whole.columns).arg(compact.rows).arg(compact.columns);
  for (size_t r = 0; r < compact.rows; ++r)
    for (int c = 0; c < compact.columns; ++c) {
      const std::string_view u = compact.cell(r, c);
      if (QString::fromUtf8(u.data(), qsizetype(u.size())) != whole.rows[r][c])
        return QStringLiteral("cell %1%2").arg(excel::columnLetters(whole.firstColumn + c)).arg(whole.firstRow + qint64(r) + 1);
    }
  return {};
}

} // namespace

// Runs in a child of the test below: reads the workbooks listed in the file it is given, one
// after another, and reports on standard output, a line at a time:
//   BEGIN <n>                          before the n-th workbook of the list is touched
//   LIST <message>                     the list of sheets refused ("" when it read)
//   SHEET READ <cells>                 a sheet read both ways, the tables agreeing
//   SHEET REFUSED <message>            a sheet both reads refused with one message
//   SHEET DIFFER <what>                the two reads did not agree
//   END <n> <peak bytes> <milliseconds>
TEST(WorkbooksChild, Run) {
  const QString listFile = qEnvironmentVariable("TC_WORKBOOKS_CHILD");
  if (listFile.isEmpty())
    GTEST_SKIP() << "runs only as a child of Workbooks.EveryOneIsReadOrRefusedForAStatedReason";
  QFile list(listFile);
  ASSERT_TRUE(list.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  auto say = [](const QString &line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
  };
  for (const QString &line : lines) {
    const int tab = int(line.indexOf(QLatin1Char('\t')));
    const QString index = line.left(tab), path = line.mid(tab + 1);
    malloc_trim(0);
    {
      QFile clear(QStringLiteral("/proc/self/clear_refs"));
      if (clear.open(QIODevice::WriteOnly))
        clear.write("5"); // the peak starts again from what the process holds now
    }
    const qint64 base = statusKb("VmRSS:");
    say(QStringLiteral("BEGIN\t") + index);
    QElapsedTimer time;
    time.start();
    QString error;
    const QStringList sheets = excel::listSheets(path, &error);
    say(QStringLiteral("LIST\t") + oneLine(error));
    for (const QString &sheet : sheets) {
      QString wholeError, compactError;
      const auto whole = excel::readSheet(path, sheet, &wholeError);
      const auto compact = excel::readSheetCompact(path, sheet, &compactError);
      if (bool(whole) != bool(compact) || wholeError != compactError) {
        say(QStringLiteral("SHEET\tDIFFER\t%1: whole \"%2\", compact \"%3\"").arg(sheet, oneLine(wholeError), oneLine(compactError)));
      } else if (!whole) {
        say(QStringLiteral("SHEET\tREFUSED\t") + oneLine(wholeError));
      } else if (const QString where = difference(*whole, *compact); !where.isEmpty()) {
        say(QStringLiteral("SHEET\tDIFFER\t%1: %2").arg(sheet, where));
      } else {
        qint64 cells = 0;
        for (const QStringList &row : whole->rows)
          for (const QString &cell : row)
            cells += !cell.isEmpty();
        say(QStringLiteral("SHEET\tREAD\t%1").arg(cells));
      }
    }
    const qint64 peak = std::max<qint64>(0, statusKb("VmHWM:") - base) * 1024;
    say(QStringLiteral("END\t%1\t%2\t%3").arg(index).arg(peak).arg(time.elapsed()));
  }
}

namespace {

// What became of one workbook.
struct Result {
  QString list;            // the list's refusal, "" when it read
  QStringList refusals;    // its sheets' refusals
  QStringList differences; // sheets whose two reads did not agree
  qint64 sheetsRead = 0, cells = 0, peak = 0, ms = 0;
  QString failure; // crashed or hung
  bool done = false;
};

// One child reading a share of the workbooks; when it crashes or hangs, the workbook it was on is
// marked and a new child goes on after it.
class Reader {
public:
  Reader(const QStringList &files, std::vector<int> share, std::vector<Result> &results, const QString &folder)
      : files_(files), share_(std::move(share)), results_(results), folder_(folder) {}
  bool finished() const { return !process_ && next_ >= share_.size(); }

  // Starts a child when none runs, and takes in what it said.
  void poll() {
    if (!process_) {
      if (next_ >= share_.size())
        return;
      start();
    }
    process_->waitForReadyRead(20);
    while (process_->canReadLine())
      line(QString::fromUtf8(process_->readLine()).chopped(1));
    if (current_ >= 0 && clock_.elapsed() > kSecondsPerWorkbook * 1000) {
      results_[size_t(current_)].failure = QStringLiteral("hung (over %1 s)").arg(kSecondsPerWorkbook);
      process_->kill();
      process_->waitForFinished(5000);
      restartAfterCurrent();
      return;
    }
    if (process_->state() == QProcess::NotRunning) {
      while (process_->canReadLine())
        line(QString::fromUtf8(process_->readLine()).chopped(1));
      if (current_ >= 0) {
        results_[size_t(current_)].failure = process_->exitStatus() == QProcess::CrashExit
                                                  ? QStringLiteral("crashed")
                                                  : QStringLiteral("ended its child (exit %1)").arg(process_->exitCode());
        restartAfterCurrent();
        return;
      }
      process_.reset();
      next_ = share_.size();
    }
  }

private:
  void start() {
    list_ = std::make_unique<QTemporaryFile>();
    if (!list_->open())
      return;
    for (size_t i = next_; i < share_.size(); ++i)
      list_->write(QStringLiteral("%1\t%2\n").arg(share_[i]).arg(folder_ + "/" + files_[share_[i]]).toUtf8());
    list_->flush();
    process_ = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TC_WORKBOOKS_CHILD"), list_->fileName());
    process_->setProcessEnvironment(env);
    process_->setStandardErrorFile(QProcess::nullDevice());
    process_->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=WorkbooksChild.Run")});
    process_->waitForStarted();
    current_ = -1;
  }
  void restartAfterCurrent() {
    const auto at = std::find(share_.begin(), share_.end(), current_);
    next_ = at == share_.end() ? share_.size() : size_t(at - share_.begin()) + 1;
    current_ = -1;
    process_.reset();
  }
  void line(const QString &text) {
    const QStringList f = text.split(QLatin1Char('\t'));
    if (f.first() == QLatin1String("BEGIN")) {
      current_ = f.value(1).toInt();
      clock_.start();
    } else if (current_ < 0) {
      return;
    } else if (f.first() == QLatin1String("LIST")) {
      results_[size_t(current_)].list = f.value(1);
    } else if (f.first() == QLatin1String("SHEET")) {
      Result &r = results_[size_t(current_)];
      if (f.value(1) == QLatin1String("READ")) {
        ++r.sheetsRead;
        r.cells += f.value(2).toLongLong();
      } else if (f.value(1) == QLatin1String("REFUSED")) {
        r.refusals << f.value(2);
      } else {
        r.differences << f.value(2);
      }
    } else if (f.first() == QLatin1String("END")) {
      Result &r = results_[size_t(current_)];
      r.peak = f.value(2).toLongLong();
      r.ms = f.value(3).toLongLong();
      r.done = true;
      current_ = -1;
    }
  }

  const QStringList &files_;
  std::vector<int> share_;
  std::vector<Result> &results_;
  QString folder_;
  std::unique_ptr<QTemporaryFile> list_;
  std::unique_ptr<QProcess> process_;
  size_t next_ = 0;
  int current_ = -1;
  QElapsedTimer clock_;
};

} // namespace

TEST(Workbooks, EveryOneIsReadOrRefusedForAStatedReason) {
  const QString folder = workbooksFolder();
  QStringList files;
  for (const QFileInfo &f : QDir(folder).entryInfoList(QDir::Files, QDir::Name))
    if (f.suffix() != QLatin1String("md"))
      files << f.fileName();
  if (files.isEmpty())
    GTEST_SKIP() << "no workbooks in " << folder.toStdString()
                 << " (the shared folder of real workbooks; TC_WORKBOOKS names another)";

  QElapsedTimer whole;
  whole.start();
  std::vector<Result> results(size_t(files.size()));
  std::vector<std::unique_ptr<Reader>> readers;
  for (int k = 0; k < kChildren; ++k) {
    std::vector<int> share;
    for (int i = k; i < files.size(); i += kChildren)
      share.push_back(i);
    readers.push_back(std::make_unique<Reader>(files, share, results, folder));
  }
  while (std::any_of(readers.begin(), readers.end(), [](const auto &r) { return !r->finished(); }))
    for (auto &r : readers)
      r->poll();

  // The counts, by what became of each workbook and each sheet.
  QMap<QString, int> workbooks, sheets;
  qint64 sheetsRead = 0, cells = 0, peak = 0, slowest = 0;
  QString peakFile, slowestFile;
  for (int i = 0; i < files.size(); ++i) {
    const Result &r = results[size_t(i)];
    SCOPED_TRACE(files[i].toStdString());
    if (!r.failure.isEmpty()) {
      ADD_FAILURE() << r.failure.toStdString();
      continue;
    }
    EXPECT_TRUE(r.done);
    for (const QString &d : r.differences)
      ADD_FAILURE() << "the compact and whole reads differ: " << d.toStdString();
    if (!r.list.isEmpty()) {
      const QString reason = reasonOf(r.list);
      EXPECT_FALSE(reason.isEmpty()) << "refused for no stated reason: " << r.list.toStdString();
      ++workbooks[QStringLiteral("refused: ") + (reason.isEmpty() ? QStringLiteral("?") : reason)];
    } else if (r.sheetsRead + r.refusals.size() == 0) {
      ++workbooks[QStringLiteral("without a worksheet")];
    } else {
      ++workbooks[r.refusals.isEmpty() ? QStringLiteral("read whole") : QStringLiteral("read, some sheets refused")];
    }
    for (const QString &m : r.refusals) {
      const QString reason = reasonOf(m);
      EXPECT_FALSE(reason.isEmpty()) << "a sheet refused for no stated reason: " << m.toStdString();
      ++sheets[QStringLiteral("refused: ") + (reason.isEmpty() ? QStringLiteral("?") : reason)];
    }
    sheetsRead += r.sheetsRead;
    cells += r.cells;
    EXPECT_LE(r.peak, kPeakBytesPerWorkbook) << "peak memory of its reads";
    if (r.peak > peak)
      peak = r.peak, peakFile = files[i];
    if (r.ms > slowest)
      slowest = r.ms, slowestFile = files[i];
  }
  std::printf("%lld workbooks in %.1f s:\n", static_cast<long long>(files.size()), whole.elapsed() / 1000.0);
  for (auto it = workbooks.cbegin(); it != workbooks.cend(); ++it)
    std::printf("  %5d %s\n", it.value(), it.key().toUtf8().constData());
  std::printf("%lld sheets read (%lld cells, the two reads agreeing on each):\n", static_cast<long long>(sheetsRead),
              static_cast<long long>(cells));
  for (auto it = sheets.cbegin(); it != sheets.cend(); ++it)
    std::printf("  %5d sheets %s\n", it.value(), it.key().toUtf8().constData());
  std::printf("the most memory a workbook took: %.1f MB (%s); the longest: %lld ms (%s)\n", peak / 1048576.0,
              peakFile.toUtf8().constData(), static_cast<long long>(slowest), slowestFile.toUtf8().constData());
  std::fflush(stdout);
}
