// Filling the believers grid with 100,000 rows and search keystrokes over them, each next to the
// raw SQLite read of the same rows (same connection kind, same columns, same query).
#include "bench_support.h"
#include "editdialog.h"
#include "grid.h"
#include "managementwindow.h"
#include "paths.h"
#include "searchwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <sqlcipher/sqlite3.h>

namespace {

using tc::bench::kRows;
const QString kTable = QStringLiteral("人员管理_信徒人员管理");

struct World {
  QTemporaryDir dir;
  std::unique_ptr<tc::tmpl::Module> module;
  tc::tmpl::ManagementWindow *window = nullptr;
  tc::tmpl::SearchWindow *search = nullptr;
  sqlite3 *raw = nullptr;
  QString gridSql;
};
World *g_world = nullptr;

// The believers' profile as far as the grid and the search need it.
tc::tmpl::ModuleProfile profile() {
  using tc::tmpl::combo;
  using tc::tmpl::edit;
  tc::tmpl::ModuleProfile p;
  p.table = kTable;
  p.widthKey = QStringLiteral("1000_01");
  p.searchTitle = QStringLiteral("信徒人员信息查找");
  p.searchInputs = {edit("编号"),      edit("姓名"),     combo("性别"), combo("职务"),
                    edit("年龄"),      edit("联系电话"), edit("家庭住址"), combo("婚姻情况"),
                    combo("籍贯"),     combo("学历"),    combo("职业"), combo("侍奉类别"),
                    combo("受洗情况"), edit("受洗时间")};
  // As the believers' register has it: its column opens as wide as its longest date.
  p.columnFormats = {{QStringLiteral("受洗时间"), tc::tmpl::CellFormat::DateText}};
  return p;
}

bool buildWorld(World &w) {
  const QString root = w.dir.path();
  tc::Db db;
  const QString file = tc::bench::makeProgramFolder(root, false, db);
  if (file.isEmpty())
    return false;
  QString error;
  // Most believers keep the default photo, a few KB; one in a hundred here, the rest none.
  QFile photoFile(QString::fromLocal8Bit(qgetenv("TC_APP_DIR")) + "/style/1/touxiang.jpg");
  QByteArray photo = photoFile.open(QIODevice::ReadOnly) ? photoFile.readAll() : QByteArray(3000, 'p');
  const char *surnames[] = {"张", "王", "李", "赵", "刘", "陈", "杨", "黄", "周", "吴",
                            "徐", "孙", "胡", "朱", "高", "林", "何", "郭", "马", "罗"};
  const char *given[] = {"明", "华", "英", "伟", "芳", "军", "丽", "强", "静", "杰"};
  tc::Transaction tx(db);
  for (int i = 0; i < kRows; ++i) {
    const QString name = QString::fromUtf8(surnames[i % 20]) + QString::fromUtf8(given[(i / 20) % 10]) +
                         QString::fromUtf8(given[(i / 200) % 10]);
    if (!db.insert(kTable, {{"姓名", name}, {"性别", i % 2 ? "男" : "女"}, {"职务", "无"},
                            {"年龄", QString::number(18 + i % 60)},
                            {"联系电话", QString::number(13800000000LL + i)},
                            {"家庭住址", QStringLiteral("城东区第%1街").arg(i % 300)},
                            {"婚姻情况", "已婚"}, {"籍贯", "本地"}, {"学历", "高中"}, {"职业", "工人"},
                            {"侍奉类别", i % 7 ? "无" : "诗班"}, {"受洗情况", "已受洗"},
                            // Whole days (one in 840 rows each), spelled as typed and as imports
                            // leave them.
                            {"受洗时间", QString::fromUtf8(i / 840 % 3 == 0   ? "%1年%2月%3日"
                                                           : i / 840 % 3 == 1 ? "%1/%2/%3"
                                                                              : "%1-%2-%3")
                                             .arg(1980 + i % 40)
                                             .arg(1 + i % 12)
                                             .arg(1 + i % 28)},
                            {"照片", i % 100 ? QByteArray() : photo}},
                   &error)) {
      std::fprintf(stderr, "insert: %s\n", qPrintable(error));
      return false;
    }
  }
  if (!tx.commit(&error))
    return false;
  w.gridSql = QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid").arg(tc::tmpl::gridSelectList(db, kTable), tc::Db::quote(kTable));
  db.close();

  w.raw = tc::bench::openRaw(file);
  if (!w.raw)
    return false;

  w.module = std::make_unique<tc::tmpl::Module>(QStringLiteral("009"), QStringLiteral("信徒人员管理"), nullptr);
  w.module->entry(0, 0, "bench", false, "信徒人员管理");
  w.window = new tc::tmpl::ManagementWindow(profile(), *w.module);
  w.window->show();
  w.search = new tc::tmpl::SearchWindow(*w.window);
  w.search->show();
  QApplication::processEvents();
  return w.window->model().recordCount() == kRows;
}

void BM_RawRead_AllBelievers(benchmark::State &state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(tc::bench::rawRead(g_world->raw, g_world->gridSql));
  state.counters["rows"] = kRows;
}

void BM_GridFill_AllBelievers(benchmark::State &state) {
  for (auto _ : state) {
    g_world->window->restoreDisplay();
    benchmark::DoNotOptimize(g_world->window->model().recordCount());
  }
  tc::bench::versus(state, "BM_RawRead_AllBelievers");
  state.counters["rows"] = g_world->window->model().recordCount();
}

// A keystroke into a criterion: the text the criterion held before it and the text it makes.
// "张" matches one row in twenty; deleting it again brings back all 100,000 rows, the slowest
// keystroke there is; a whole date is compared by its day in every row, however it is spelled.
struct Keystroke {
  const char *input, *before, *typed, *raw;
};
const Keystroke kTypeZhang{"编辑框_姓名", "", "张", "BM_RawSearch/type_zhang"};
const Keystroke kDeleteBackToAll{"编辑框_姓名", "张", "", "BM_RawSearch/delete_back_to_all"};
const Keystroke kTypeWholeDate{"编辑框_受洗时间", "1982/3/", "1982/3/3", "BM_RawSearch/type_whole_date"};

// One keystroke: the query runs and the result grid is rebuilt.
void BM_SearchKeystroke(benchmark::State &state, Keystroke k) {
  auto *input = g_world->search->findChild<QLineEdit *>(k.input);
  for (auto _ : state) {
    state.PauseTiming();
    input->setText(QString::fromUtf8(k.before));
    state.ResumeTiming();
    input->setText(QString::fromUtf8(k.typed));
    benchmark::DoNotOptimize(g_world->search->model().recordCount());
  }
  tc::bench::versus(state, k.raw);
  state.counters["rows"] = g_world->search->model().recordCount();
  input->clear();
  g_world->search->model();
}

// The longest stretch the window's thread is busy for one keystroke, from the keystroke until
// its result is in the grid: typing, each event handled meanwhile, and showing the result. The
// time column is that longest stretch (aim: under 50 ms); total_ms is until the result shows.
void BM_SearchKeystrokeBusy(benchmark::State &state, Keystroke k) {
  auto *input = g_world->search->findChild<QLineEdit *>(k.input);
  bool shown = false;
  auto connection =
      QObject::connect(&g_world->search->model(), &QAbstractItemModel::modelReset, [&] { shown = true; });
  double total = 0;
  for (auto _ : state) {
    input->setText(QString::fromUtf8(k.before));
    g_world->search->model(); // settled before the keystroke
    QElapsedTimer clock, step;
    shown = false;
    clock.start();
    step.start();
    input->setText(QString::fromUtf8(k.typed));
    qint64 longest = step.nsecsElapsed();
    while (!shown && clock.elapsed() < 10000) {
      step.restart();
      QCoreApplication::processEvents();
      longest = std::max(longest, step.nsecsElapsed());
    }
    total += double(clock.nsecsElapsed()) / 1e6;
    state.SetIterationTime(double(longest) / 1e9);
  }
  QObject::disconnect(connection);
  state.counters["total_ms"] = total / double(state.iterations());
  state.counters["rows"] = g_world->search->model().recordCount();
  input->clear();
  g_world->search->model();
}

// The same query as the search window runs for that keystroke, read with the raw API.
void BM_RawSearch(benchmark::State &state, Keystroke k) {
  auto *input = g_world->search->findChild<QLineEdit *>(k.input);
  input->setText(QString::fromUtf8(k.typed));
  QVariantList bound;
  const QString sql = g_world->search->query(&bound);
  QStringList params;
  for (const QVariant &v : bound)
    params << v.toString();
  for (auto _ : state)
    benchmark::DoNotOptimize(tc::bench::rawRead(g_world->raw, sql, params));
  input->clear();
  g_world->search->model();
}

} // namespace

BENCHMARK(BM_RawRead_AllBelievers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridFill_AllBelievers)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawSearch, type_zhang, kTypeZhang)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchKeystroke, type_zhang, kTypeZhang)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawSearch, delete_back_to_all, kDeleteBackToAll)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchKeystroke, delete_back_to_all, kDeleteBackToAll)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawSearch, type_whole_date, kTypeWholeDate)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchKeystroke, type_whole_date, kTypeWholeDate)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchKeystrokeBusy, type_zhang, kTypeZhang)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_SearchKeystrokeBusy, delete_back_to_all, kDeleteBackToAll)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char **argv) {
  return tc::bench::run<World>(argc, argv, g_world, buildWorld, [](World &w) {
    delete w.window;
    sqlite3_close_v2(w.raw);
  });
}
