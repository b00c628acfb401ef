// Excel export (both forms) and import of 100,000 income rows, each next to the raw SQLite read of
// the same rows in the same run. The import runs the real dll_excelimport through its export.
#include "bench_support.h"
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
#include <QSettings>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <sqlcipher/sqlite3.h>

namespace {

using tc::bench::kRows;
const QString kTable = QStringLiteral("收入管理");

struct World {
  QTemporaryDir dir;
  sqlite3 *raw = nullptr;
  tc::Db db;
  tc::RecordingPrompts prompts;
  tc_import_fn import = nullptr;
  QString sheetFile, workbookFile;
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
  tc::setPrompts(&w.prompts);
  return true;
}

void BM_RawRead_Income(benchmark::State &state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(tc::bench::rawRead(g_world->raw, QStringLiteral("SELECT * FROM \"收入管理\" ORDER BY rowid")));
  state.counters["rows"] = kRows;
}

// Sheet form: the whole table, typed, into a new file.
void BM_Export_SheetForm(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    QFile::remove(g_world->sheetFile);
    state.ResumeTiming();
    auto rs = g_world->db.query(QStringLiteral("SELECT * FROM \"收入管理\" ORDER BY rowid"));
    QString error;
    if (!rs || !tc::excel::writeTableSheet(g_world->sheetFile, kTable, g_world->db.fields(kTable), *rs, &error))
      state.SkipWithError(qPrintable(error));
  }
  state.counters["rows"] = kRows;
}

// Workbook form: the grid's texts (column 0 empty) cell by cell.
void BM_Export_WorkbookForm(benchmark::State &state) {
  auto rs = g_world->db.query(QStringLiteral("SELECT * FROM \"收入管理\" ORDER BY rowid"));
  std::vector<QStringList> rows;
  rows.push_back(QStringList{QString()} + rs->columns);
  for (size_t r = 0; r < rs->size(); ++r) {
    QStringList row{QString()};
    for (int c = 0; c < rs->columns.size(); ++c)
      row << rs->text(r, c);
    rows.push_back(row);
  }
  for (auto _ : state) {
    QString error;
    if (!tc::excel::writeTextWorkbook(g_world->workbookFile, rows, &error))
      state.SkipWithError(qPrintable(error));
  }
  state.counters["rows"] = kRows;
}

// The reading part of the import alone: the sheet as a table.
void BM_Import_ReadSheetOnly(benchmark::State &state) {
  if (!QFile::exists(g_world->sheetFile)) {
    auto rs = g_world->db.query(QStringLiteral("SELECT * FROM \"收入管理\" ORDER BY rowid"));
    tc::excel::writeTableSheet(g_world->sheetFile, kTable, g_world->db.fields(kTable), *rs);
  }
  for (auto _ : state) {
    auto t = tc::excel::readSheet(g_world->sheetFile, kTable);
    if (!t || t->rows.size() != kRows + 1)
      state.SkipWithError("sheet not read");
  }
  state.counters["rows"] = kRows;
}

// Import: the real library reads the sheet, shows it, checks every cell and appends all rows.
void BM_Import_SheetForm(benchmark::State &state) {
  if (!QFile::exists(g_world->sheetFile)) {
    auto rs = g_world->db.query(QStringLiteral("SELECT * FROM \"收入管理\" ORDER BY rowid"));
    tc::excel::writeTableSheet(g_world->sheetFile, kTable, g_world->db.fields(kTable), *rs);
  }
  const QByteArray widths = QByteArray("100,100,100,100,100,100,100");
  const QByteArray table = kTable.toUtf8();
  for (auto _ : state) {
    state.PauseTiming();
    g_world->db.exec(QStringLiteral("DELETE FROM \"收入管理\""));
    g_world->prompts.files = {g_world->sheetFile};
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
  if (!n || n->toLongLong() != kRows)
    state.SkipWithError(qPrintable(g_world->prompts.lastText()));
  state.counters["rows"] = kRows;
}

} // namespace

BENCHMARK(BM_RawRead_Income)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export_SheetForm)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Export_WorkbookForm)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Import_ReadSheetOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Import_SheetForm)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv) {
  return tc::bench::run<World>(argc, argv, g_world, buildWorld, [](World &w) {
    tc::setPrompts(nullptr);
    sqlite3_close_v2(w.raw);
  });
}
