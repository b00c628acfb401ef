// The summary report by category over a year of 100,000 income rows (query, grouping, laying
// out and drawing every page into a PDF, nothing shown), and the deposits label's total over
// 100,000 deposits, each next to the raw SQLite read of the same rows in the same run.
#include "bench_support.h"
#include "finance.h"
#include "report.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <sqlcipher/sqlite3.h>

namespace {

using tc::bench::kRows;

struct World {
  QTemporaryDir dir;
  tc::Db db;
  sqlite3 *raw = nullptr;
  QString summarySql;
  QVariantList summaryParams;
};
World *g_world = nullptr;

const char *kSources[] = {"主日奉献", "什一奉献", "感恩奉献", "建堂奉献", "宣教奉献",
                          "慈惠奉献", "节期奉献", "利息",     "租金",     "其他"};

bool buildWorld(World &w) {
  const QString file = tc::bench::makeProgramFolder(w.dir.path(), true, w.db);
  if (file.isEmpty())
    return false;
  QString error;
  tc::Transaction tx(w.db);
  const QDate first(2009, 1, 1);
  for (int i = 0; i < kRows; ++i) {
    // Amounts with cents that are binary fractions; categories interleaved in table order.
    const double amount = (i % 50000) / 100.0 + 0.1;
    if (!w.db.insert("收入管理", {{"收入日期", first.addDays(i % 365)}, {"收入金额", amount},
                                  {"收入来源", QString::fromUtf8(kSources[i % 10])}, {"经手人", "王会计"},
                                  {"审核", "李执事"}, {"备注", QStringLiteral("第%1笔").arg(i)}},
                     &error) ||
        !w.db.insert("存款管理", {{"支票编号", QString::number(i)}, {"存款日期", first.addDays(i % 365)},
                                  {"存入金额", amount}, {"存入年限", "3"}, {"存款银行", "工商银行"},
                                  {"利率", "2.25%"}, {"存款人", "王会计"}, {"到期日期", "2012年1月1日"},
                                  {"到期利息", 1.0}, {"存款帐号", "6222"}, {"备注", "无"}},
                     &error)) {
      std::fprintf(stderr, "insert: %s\n", qPrintable(error));
      return false;
    }
  }
  if (!tx.commit(&error))
    return false;
  const auto range = tc::periodBounds({tc::PeriodType::Month, 2009, 0});
  w.summarySql = tc::finance::summaryQuery(tc::finance::incomeLedger(), QStringLiteral("收入来源"), *range,
                                           &w.summaryParams);
  w.raw = tc::bench::openRaw(file);
  return w.raw != nullptr;
}

QStringList textParams(const QVariantList &params) {
  QStringList out;
  for (const QVariant &v : params)
    out << v.toString();
  return out;
}

// The summary of the year's income as the summary window sets it up.
void prepareSummary(tc::Report &report) {
  report.load(tc::programPath(QStringLiteral("报表/") + tc::finance::incomeLedger().summaryTemplate));
  report.setConnection(&g_world->db);
  report.setText(QStringLiteral("主标题"), QStringLiteral("财务分类汇总报表表"));
  report.setText(QStringLiteral("副标题"), QStringLiteral("2009年"));
  report.setQuery(g_world->summarySql, g_world->summaryParams);
}

void BM_RawRead_YearOfIncome(benchmark::State &state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(tc::bench::rawRead(g_world->raw, g_world->summarySql, textParams(g_world->summaryParams)));
  state.counters["rows"] = kRows;
}

void BM_SummaryReport_YearOfIncome(benchmark::State &state) {
  const QString pdf = g_world->dir.filePath("summary.pdf");
  int pages = 0;
  for (auto _ : state) {
    tc::Report report;
    prepareSummary(report);
    QString error;
    if (!report.renderPdf(pdf, &error)) {
      state.SkipWithError(qPrintable(error));
      return;
    }
    pages = report.pageCount();
  }
  tc::bench::versus(state, "BM_RawRead_YearOfIncome");
  state.counters["pages"] = pages;
}

// The same report generated and laid out on its pages without drawing them: what the report
// costs before anything is shown.
void BM_SummaryLayout_YearOfIncome(benchmark::State &state) {
  int pages = 0;
  for (auto _ : state) {
    tc::Report report;
    prepareSummary(report);
    QString error;
    if (!report.paginate(&error)) {
      state.SkipWithError(qPrintable(error));
      return;
    }
    pages = report.pageCount();
  }
  tc::bench::versus(state, "BM_RawRead_YearOfIncome");
  state.counters["pages"] = pages;
}

void BM_RawSum_Deposits(benchmark::State &state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(tc::bench::rawRead(g_world->raw, "SELECT sum(\"存入金额\") FROM \"存款管理\""));
}

void BM_DepositsLabelTotal(benchmark::State &state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(tc::finance::columnTotalCents(g_world->db, "存款管理", "存入金额"));
  tc::bench::versus(state, "BM_RawSum_Deposits");
}

} // namespace

BENCHMARK(BM_RawRead_YearOfIncome)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummaryReport_YearOfIncome)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SummaryLayout_YearOfIncome)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RawSum_Deposits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DepositsLabelTotal)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  return tc::bench::run<World>(argc, argv, g_world, buildWorld, [](World &w) { sqlite3_close_v2(w.raw); });
}
