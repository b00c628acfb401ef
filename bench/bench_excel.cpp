// Excel export (both forms) and import of 100,000 income rows, each next to the raw SQLite read of
// the same rows in the same run. The import runs the real dll_excelimport through its export; a
// 100,000 x 16 sheet is imported too, with the import's peak memory. The same income rows as an
// .xls of 65,535 rows (an .xls holds no more), written by xlwt, are read and imported beside them.
#include "bench_support.h"
#include "gridmodel.h"
#include "excel.h"
#include "library.h"
#include "module_abi.h"
#include "paths.h"
#include "prompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <string>
#include <sqlcipher/sqlite3.h>

namespace {

using tc::bench::kRows;
const QString kTable = QStringLiteral("收入管理");
// The widest table of the importable ones: its first 16 fields make the 16-column sheet.
const QString kWide = QStringLiteral("圣工管理_丧事圣工");
constexpr int kWideColumns = 16;
// The data rows of the .xls: its row limit less the header.
constexpr int kXlsRows = 65535;

// A line of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when it cannot be read.
long statusKb(const char *key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0)
      return std::stol(line.substr(prefix.size()));
  return -1;
}

// Peak memory of a piece of work inside this process: the kernel's high-water mark of the
// resident set is reset (clear_refs 5) before it, and the peak after it is taken less what was
// resident before, so the benchmark's own data does not count. Both in MB. What earlier cases
// freed is given back to the system first: the allocator keeps freed pages resident, and work
// that reuses them would not grow the resident set at all (the compact reads showed 0 MB in a
// full run).
struct PeakMemory {
  long before = 0;
  bool reset() {
    malloc_trim(0);
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
    f.close();
    before = statusKb("VmRSS");
    return f.good() && before >= 0;
  }
  double growthMb() const { return (statusKb("VmHWM") - before) / 1024.0; }
  static double peakMb() { return statusKb("VmHWM") / 1024.0; }
};

struct World {
  QTemporaryDir dir;
  sqlite3 *raw = nullptr;
  tc::Db db;
  tc::RecordingPrompts prompts;
  tc_import_fn import = nullptr;
  QString sheetFile, workbookFile, wideFile, xlsFile;
  QStringList wideFields;
};
World *g_world = nullptr;

bool buildWorld(World &w) {
  const QString root = w.dir.path();
  const QString file = tc::bench::makeProgramFolder(root, true, w.db);
  if (file.isEmpty())
    return false;
  QString error;
  const char *sources[] = {"主日奉献", "什一奉献", "感恩奉献", "建堂奉献", "其他"};
  tc::Transaction tx(w.db);
  for (int i = 0; i < kRows; ++i)
    if (!w.db.insert(kTable, {{"收入日期", QDate(2000, 1, 1).addDays(i % 4000).toString(Qt::ISODate)},
                              {"收入金额", QString::number((i % 100000) / 100.0 + 1, 'f', 2)},
                              {"收入来源", QString::fromUtf8(sources[i % 5])},
                              {"经手人", QStringLiteral("经手人%1").arg(i % 50)},
                              {"审核", QStringLiteral("审核人")},
                              {"备注", QStringLiteral("第%1笔，编号0%2").arg(i).arg(i)}},
                     &error)) {
      std::fprintf(stderr, "insert: %s\n", qPrintable(error));
      return false;
    }
  if (!tx.commit(&error))
    return false;
  // The 16-column rows: a value of each field's kind, different in every row.
  const std::vector<tc::Field> wide = w.db.fields(kWide);
  if (int(wide.size()) < kWideColumns)
    return false;
  std::vector<QStringList> sheet(1);
  for (int c = 0; c < kWideColumns; ++c)
    w.wideFields << wide[size_t(c)].name;
  sheet[0] = w.wideFields;
  tc::Transaction wtx(w.db);
  for (int i = 0; i < kRows; ++i) {
    QStringList row{QString::number(i + 1)};
    QList<QPair<QString, QVariant>> values;
    for (int c = 1; c < kWideColumns; ++c) {
      const tc::Field &f = wide[size_t(c)];
      QString v;
      switch (f.kind) {
      case tc::FieldKind::DateTime:
        v = QDate(2000, 1, 1).addDays(i % 4000).toString(Qt::ISODate);
        break;
      case tc::FieldKind::Integer:
      case tc::FieldKind::Number:
      case tc::FieldKind::Money:
        v = QString::number(i % 1000 + c);
        break;
      default:
        v = QStringLiteral("第%1行%2").arg(i).arg(f.name);
      }
      row << v;
      values.append({f.name, v});
    }
    sheet.push_back(row);
    if (!w.db.insert(kWide, values, &error))
      return false;
  }
  if (!wtx.commit(&error))
    return false;
  w.wideFile = root + "/wide.xlsx";
  if (!tc::excel::writeTextWorkbook(w.wideFile, sheet, &error)) {
    std::fprintf(stderr, "wide sheet: %s\n", qPrintable(error));
    return false;
  }
  w.raw = tc::bench::openRaw(file);
  if (!w.raw)
    return false;
  void *lib = tc::loadLibrary(tc::programPath(QStringLiteral("dll_excelimport.so")), &error);
  w.import = lib ? reinterpret_cast<tc_import_fn>(tc::findSymbol(lib, tc::exports::importExcel)) : nullptr;
  if (!w.import) {
    std::fprintf(stderr, "dll_excelimport: %s\n", qPrintable(error));
    return false;
  }
  w.sheetFile = root + "/sheet.xlsx";
  w.workbookFile = root + "/workbook.xlsx";
  // The first 65,535 income rows as xlwt writes them: numbers for 编号 and 收入金额, date cells
  // for 收入日期, texts for the rest, as the sheet form types them.
  w.xlsFile = root + "/sheet.xls";
  QProcess py;
  py.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral(R"py(
import sys, datetime, xlwt
wb = xlwt.Workbook(encoding="utf-8")
ws = wb.add_sheet("收入管理")
date = xlwt.easyxf(num_format_str="YYYY-MM-DD")
sources = ["主日奉献", "什一奉献", "感恩奉献", "建堂奉献", "其他"]
for c, h in enumerate(["编号", "收入日期", "收入金额", "收入来源", "经手人", "审核", "备注"]):
    ws.write(0, c, h)
start = datetime.date(2000, 1, 1)
for i in range(int(sys.argv[2])):
    row = ws.row(i + 1)
    row.write(0, i + 1)
    row.write(1, start + datetime.timedelta(days=i % 4000), date)
    row.write(2, round((i % 100000) / 100.0 + 1, 2))
    row.write(3, sources[i % 5])
    row.write(4, "经手人%d" % (i % 50))
    row.write(5, "审核人")
    row.write(6, "第%d笔，编号0%d" % (i, i))
    if i % 1000 == 0:
        ws.flush_row_data()
wb.save(sys.argv[1])
)py"),
                                                w.xlsFile, QString::number(kXlsRows)});
  if (!py.waitForFinished(600000) || py.exitCode() != 0 || !QFile::exists(w.xlsFile)) {
    std::fprintf(stderr, "the .xls was not written (python3-xlwt)\n");
    return false;
  }
  tc::setPrompts(&w.prompts);
  return true;
}

// The size of a compact table: its texts and where they end and begin.
double tableMb(const tc::excel::CompactSheet &t) {
  return double(t.pool.size() + (t.ends.size() + t.begins.size()) * sizeof(quint32)) / (1024.0 * 1024.0);
}

// The raw read of income rows by `sql`, which gives `rows` of them.
void rawIncome(benchmark::State &state, const QString &sql, int rows) {
  // Once untimed: the first read after the rows were written fills the connection's page cache.
  tc::bench::rawRead(g_world->raw, sql);
  for (auto _ : state)
    benchmark::DoNotOptimize(tc::bench::rawRead(g_world->raw, sql));
  state.counters["rows"] = rows;
}
void BM_RawRead_Income(benchmark::State &state) {
  rawIncome(state, QStringLiteral("SELECT * FROM \"收入管理\" ORDER BY rowid"), kRows);
}

// Sheet form: the whole table, typed, into a new file.
void BM_Export_SheetForm(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    QFile::remove(g_world->sheetFile);
    state.ResumeTiming();
    QString error;
    if (!tc::excel::writeQuerySheet(g_world->sheetFile, kTable, g_world->db.fields(kTable), g_world->db,
                                    QStringLiteral("SELECT * FROM \"收入管理\" ORDER BY rowid"), &error))
      state.SkipWithError(qPrintable(error));
  }
  tc::bench::versus(state, "BM_RawRead_Income");
  state.counters["rows"] = kRows;
}

// Workbook form: the grid's texts (column 0 empty) cell by cell, from the grid's own store; the
// date and amount columns typed as the export types them.
void BM_Export_WorkbookForm(benchmark::State &state) {
  tc::tmpl::GridModel grid;
  grid.loadQuery(g_world->db, QStringLiteral("SELECT rowid AS rowid, * FROM \"收入管理\" ORDER BY rowid"));
  std::vector<QByteArray> header;
  for (int c = 0; c < grid.columnCount(); ++c)
    header.push_back(grid.header(c).toUtf8());
  std::vector<tc::excel::ColumnKind> kinds(size_t(grid.columnCount()), tc::excel::ColumnKind::Text);
  kinds[size_t(grid.fields().indexOf(QStringLiteral("收入日期")) + 1)] = tc::excel::ColumnKind::Date;
  kinds[size_t(grid.fields().indexOf(QStringLiteral("收入金额")) + 1)] = tc::excel::ColumnKind::Money;
  for (auto _ : state) {
    QString error;
    if (!tc::excel::writeGridWorkbook(
            g_world->workbookFile, size_t(grid.recordCount()) + 1, grid.columnCount(),
            [&](size_t r, int c) -> std::string_view {
              return r == 0 ? std::string_view(header[size_t(c)].constData(), size_t(header[size_t(c)].size()))
                            : *grid.storedUtf8(int(r - 1), c);
            },
            kinds, &error))
      state.SkipWithError(qPrintable(error));
  }
  tc::bench::versus(state, "BM_RawRead_Income");
  state.counters["rows"] = kRows;
}

// The sheet-form .xlsx of the income rows, written once.
void ensureSheetFile() {
  if (!QFile::exists(g_world->sheetFile)) {
    auto rs = g_world->db.query(QStringLiteral("SELECT * FROM \"收入管理\" ORDER BY rowid"));
    tc::excel::writeTableSheet(g_world->sheetFile, kTable, g_world->db.fields(kTable), *rs);
  }
}

// The reading part of the import alone: the sheet as a table.
void wholeRead(benchmark::State &state, const QString &file, int rows, const char *raw) {
  for (auto _ : state) {
    auto t = tc::excel::readSheet(file, kTable);
    if (!t || t->rows.size() != size_t(rows) + 1)
      state.SkipWithError("sheet not read");
  }
  tc::bench::versus(state, raw);
  state.counters["rows"] = rows;
}
void BM_Import_ReadSheetOnly(benchmark::State &state) {
  ensureSheetFile();
  wholeRead(state, g_world->sheetFile, kRows, "BM_RawRead_Income");
}

// The raw read of the rows the .xls holds.
void BM_RawRead_Income65535(benchmark::State &state) {
  rawIncome(state, QStringLiteral("SELECT * FROM \"收入管理\" ORDER BY rowid LIMIT %1").arg(kXlsRows), kXlsRows);
}

// The reading part of an .xls import alone: its 65,535 rows as a table, as the .xlsx above.
void BM_Import_ReadXlsOnly(benchmark::State &state) {
  wholeRead(state, g_world->xlsFile, kXlsRows, "BM_RawRead_Income65535");
}

// The compact read the import window makes, of the .xls and of the .xlsx: the most the process
// grew during one read (peak_MB) against the table it gave (table_MB).
void compactRead(benchmark::State &state, const QString &file, int rows, const char *raw) {
  double growth = 0, table = 0;
  for (auto _ : state) {
    state.PauseTiming();
    PeakMemory peak;
    peak.reset();
    state.ResumeTiming();
    auto t = tc::excel::readSheetCompact(file, kTable);
    if (!t || t->rows != size_t(rows) + 1)
      state.SkipWithError("sheet not read");
    state.PauseTiming();
    growth = std::max(growth, peak.growthMb());
    if (t)
      table = tableMb(*t);
    t.reset();
    state.ResumeTiming();
  }
  tc::bench::versus(state, raw);
  state.counters["rows"] = rows;
  state.counters["peak_MB"] = growth;
  state.counters["table_MB"] = table;
  state.counters["peak_per_table"] = table > 0 ? growth / table : 0;
}
void BM_Import_ReadXlsCompact(benchmark::State &state) {
  compactRead(state, g_world->xlsFile, kXlsRows, "BM_RawRead_Income65535");
}
void BM_Import_ReadXlsxCompact(benchmark::State &state) {
  ensureSheetFile();
  compactRead(state, g_world->sheetFile, kRows, "BM_RawRead_Income");
}

// Import: the real library reads the sheet, shows it, checks every cell and appends all rows.
void importThroughLibrary(benchmark::State &state, const QString &file, int rows, const char *raw) {
  const QByteArray widths = QByteArray("100,100,100,100,100,100,100");
  const QByteArray table = kTable.toUtf8();
  for (auto _ : state) {
    state.PauseTiming();
    g_world->db.exec(QStringLiteral("DELETE FROM \"收入管理\""));
    g_world->prompts.files = {file};
    g_world->prompts.log.clear();
    g_world->prompts.onDialog = [](QDialog *d) {
      for (const char *b : {"超级按钮1", "超级按钮3"})
        d->findChild<QAbstractButton *>(QString::fromUtf8(b))->click();
      d->close();
    };
    state.ResumeTiming();
    g_world->import("收入管理", widths.constData(), table.constData());
  }
  const auto n = g_world->db.scalar(QStringLiteral("SELECT count(*) FROM \"收入管理\""));
  if (!n || n->toLongLong() != rows)
    state.SkipWithError(qPrintable(g_world->prompts.lastText()));
  tc::bench::versus(state, raw);
  state.counters["rows"] = rows;
}
void BM_Import_SheetForm(benchmark::State &state) {
  ensureSheetFile();
  importThroughLibrary(state, g_world->sheetFile, kRows, "BM_RawRead_Income");
}
// The same import from the .xls.
void BM_Import_Xls(benchmark::State &state) {
  importThroughLibrary(state, g_world->xlsFile, kXlsRows, "BM_RawRead_Income65535");
}

// The raw read of the 16 columns that the wide sheet fills.
void BM_RawRead_Wide(benchmark::State &state) {
  QStringList quoted;
  for (const QString &f : g_world->wideFields)
    quoted << tc::Db::quote(f);
  const QString sql = QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid").arg(quoted.join(','), tc::Db::quote(kWide));
  for (auto _ : state)
    benchmark::DoNotOptimize(tc::bench::rawRead(g_world->raw, sql));
  state.counters["rows"] = kRows;
}

// Reading the 100,000 x 16 sheet alone, as the import window reads it.
void BM_Import_ReadWideSheet(benchmark::State &state) {
  double growth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    PeakMemory peak;
    peak.reset();
    state.ResumeTiming();
    auto t = tc::excel::readSheetCompact(g_world->wideFile, QStringLiteral("Sheet1"));
    if (!t || t->rows != kRows + 1)
      state.SkipWithError("sheet not read");
    state.PauseTiming();
    t.reset();
    growth = std::max(growth, peak.growthMb());
    state.ResumeTiming();
  }
  tc::bench::versus(state, "BM_RawRead_Wide");
  state.counters["rows"] = kRows;
  state.counters["peak_MB"] = growth;
}

// The whole import of the 100,000 x 16 sheet: read, shown, checked and saved through the real
// window; peak_MB is the most the process grew during one import.
void BM_Import_WideSheet(benchmark::State &state) {
  const QByteArray widths = QByteArray("100,").repeated(kWideColumns + 1);
  const QByteArray table = kWide.toUtf8();
  double growth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    g_world->db.exec(QStringLiteral("DELETE FROM %1").arg(tc::Db::quote(kWide)));
    g_world->prompts.files = {g_world->wideFile};
    g_world->prompts.log.clear();
    g_world->prompts.onDialog = [](QDialog *d) {
      for (const char *b : {"超级按钮1", "超级按钮3"})
        d->findChild<QAbstractButton *>(QString::fromUtf8(b))->click();
      d->close();
    };
    PeakMemory peak;
    peak.reset();
    state.ResumeTiming();
    g_world->import("丧事圣工", widths.constData(), table.constData());
    state.PauseTiming();
    growth = std::max(growth, peak.growthMb());
    state.ResumeTiming();
  }
  const auto n = g_world->db.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(tc::Db::quote(kWide)));
  if (!n || n->toLongLong() != kRows)
    state.SkipWithError(qPrintable(g_world->prompts.lastText()));
  tc::bench::versus(state, "BM_RawRead_Wide");
  state.counters["rows"] = kRows;
  state.counters["peak_MB"] = growth;
  state.counters["process_peak_MB"] = PeakMemory::peakMb();
}

} // namespace

BENCHMARK(BM_RawRead_Wide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import_ReadWideSheet)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Import_WideSheet)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RawRead_Income)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export_SheetForm)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Export_WorkbookForm)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Import_ReadSheetOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Import_SheetForm)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Import_ReadXlsxCompact)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RawRead_Income65535)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import_ReadXlsOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Import_ReadXlsCompact)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Import_Xls)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv) {
  return tc::bench::run<World>(argc, argv, g_world, buildWorld, [](World &w) {
    tc::setPrompts(nullptr);
    sqlite3_close_v2(w.raw);
  });
}
