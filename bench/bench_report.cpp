// The believers' report with photos, as the 打印 command builds it: 300 believers each with a
// camera photo of about 0.9 MB, rendered to PDF and into the print preview, next to the raw
// SQLite read of the same rows. Time and peak memory are reported per row.
#include "bench_support.h"
#include "paths.h"
#include "prompts.h"
#include "report.h"

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <malloc.h>
#include <sqlcipher/sqlite3.h>

namespace {

constexpr int kPhotoRows = 300;
const QString kTable = QStringLiteral("人员管理_信徒人员管理");
const QString kQuery = QStringLiteral("SELECT * FROM \"人员管理_信徒人员管理\" ");

struct World : tc::bench::WorldBase {
  qint64 photoBytes = 0;
};
World *g_world = nullptr;

// A photo-like JPEG of about 0.9 MB: a gradient with fine noise, as a camera gives.
QByteArray cameraPhoto() {
  QImage img(1600, 2000, QImage::Format_RGB32);
  QRandomGenerator rng(2009);
  for (int y = 0; y < img.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      const int n = int(rng.bounded(32));
      line[x] = qRgb((x * 255 / img.width() + n) & 255, (y * 255 / img.height() + n) & 255, (128 + n) & 255);
    }
  }
  QByteArray jpeg;
  QBuffer buf(&jpeg);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "JPEG", 80);
  return jpeg;
}

bool buildWorld(World &w) {
  const QString file = tc::bench::makeProgramFolder(w.dir.path(), true, w.db);
  if (file.isEmpty())
    return false;
  const QByteArray photo = cameraPhoto();
  w.photoBytes = photo.size();
  const bool filled = tc::bench::fillTable(w.db, kTable, kPhotoRows, [&](int i) -> QList<QPair<QString, QVariant>> {
    return {{"姓名", QStringLiteral("信徒%1号").arg(i + 1)},
            {"性别", i % 2 ? QStringLiteral("女") : QStringLiteral("男")},
            {"联系电话", QStringLiteral("0571-8888%1").arg(i + 1, 4, 10, QLatin1Char('0'))},
            {"家庭住址", QStringLiteral("平安街%1号").arg(i + 1)},
            {"照片", photo}};
  });
  if (!filled)
    return false;
  w.raw = tc::bench::openRaw(file);
  tc::setPrompts(&w.prompts);
  return w.raw != nullptr;
}

qint64 statusKiB(const char *key) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly))
    return 0;
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.startsWith(key))
      return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
  return 0;
}

// Returns freed memory to the system and resets the process's peak resident size, so that the
// peak measures from here on.
void resetPeak() {
  malloc_trim(0);
  QFile f(QStringLiteral("/proc/self/clear_refs"));
  if (f.open(QIODevice::WriteOnly))
    f.write("5");
}

void report(benchmark::State &state, qint64 startKiB) {
  const qint64 peak = statusKiB("VmHWM:") - startKiB;
  state.counters["rows"] = kPhotoRows;
  state.counters["photo_KiB"] = double(g_world->photoBytes) / 1024;
  state.counters["peak_MiB"] = double(peak) / 1024;
  state.counters["KiB_per_row"] = double(peak) / kPhotoRows;
  // Shown in seconds with an SI prefix ("21.3ms" is 21.3 milliseconds a row).
  state.counters["time_per_row"] = benchmark::Counter(kPhotoRows, benchmark::Counter::kIsIterationInvariantRate |
                                                                      benchmark::Counter::kInvert);
}

void BM_RawRead_BelieversWithPhotos(benchmark::State &state) {
  resetPeak();
  const qint64 start = statusKiB("VmRSS:");
  for (auto _ : state)
    benchmark::DoNotOptimize(tc::bench::rawRead(g_world->raw, kQuery));
  report(state, start);
}

void prepare(tc::Report &r) {
  r.load(tc::programPath(QStringLiteral("报表/信徒人员信息表_带照片.grf")));
  tc::setReportHeader(r, g_world->db, QStringLiteral("信徒人员管理"));
  r.setConnection(&g_world->db);
  r.setTitle(QStringLiteral("信徒人员管理"));
  r.setQuery(kQuery);
}

void BM_PersonReportWithPhotos_Pdf(benchmark::State &state) {
  const QString pdf = g_world->dir.path() + "/photos.pdf";
  resetPeak();
  const qint64 start = statusKiB("VmRSS:");
  for (auto _ : state) {
    tc::Report r;
    prepare(r);
    QString error;
    if (!r.renderPdf(pdf, &error))
      state.SkipWithError(qPrintable(error));
  }
  tc::bench::versus(state, "BM_RawRead_BelieversWithPhotos/iterations:3/real_time");
  report(state, start);
}

// What the user waits for after 打印: the rows read (in the progress window, as a report this
// long is), the preview dialog built and every page painted into it once (showing the dialog
// paints its pages).
void BM_PersonReportWithPhotos_Preview(benchmark::State &state) {
  resetPeak();
  const qint64 start = statusKiB("VmRSS:");
  for (auto _ : state) {
    tc::Report r;
    prepare(r);
    bool painted = false;
    g_world->prompts.onDialog = [&](QDialog *d) {
      if (d->objectName() == QStringLiteral("报表进度")) {
        // The rows are read on a worker while the progress window waits; it closes itself.
        if (!QTest::qWaitFor([d] { return !d->isVisible(); }, 600000))
          state.SkipWithError("the rows were not read within ten minutes");
        return;
      }
      if (auto *w = d->findChild<QPrintPreviewWidget *>())
        painted = w->pageCount() > 0 && w->pageCount() == r.pageCount();
      d->reject();
    };
    r.preview(nullptr);
    g_world->prompts.onDialog = nullptr;
    if (!painted)
      state.SkipWithError(qPrintable(QStringLiteral("the preview painted no page: %1 %2")
                                         .arg(g_world->prompts.dialogs.join(','), g_world->prompts.lastText())));
  }
  tc::bench::versus(state, "BM_RawRead_BelieversWithPhotos/iterations:3/real_time");
  report(state, start);
}

} // namespace

BENCHMARK(BM_RawRead_BelieversWithPhotos)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PersonReportWithPhotos_Pdf)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PersonReportWithPhotos_Preview)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char **argv) {
  return tc::bench::run<World>(argc, argv, g_world, buildWorld, [](World &w) { tc::bench::finishWorld(w); });
}
