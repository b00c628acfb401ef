// The start after a cut-off update: finishing a placing note whose staged files are gone and whose
// target already holds its new version, or whose staged files are many names of one file, against
// reading that file once. Every entry of such a note used to read the file again (400 entries
// naming a 15 MB library: 14 s; 4,096 links of one: 182 s).
#include "paths.h"
#include "placingnote.h"
#include "updatelist.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr qint64 kTargetBytes = 16 * 1024 * 1024; // about the size of the largest library
const QString kTarget = QStringLiteral("tc_platform.so");

struct World {
  QTemporaryDir dir;
  QString digest;
};
World *world = nullptr;

QString md5Of(const QString &path) {
  QFile f(path);
  QCryptographicHash h(QCryptographicHash::Md5);
  if (!f.open(QIODevice::ReadOnly) || !h.addData(&f))
    return {};
  return QString::fromLatin1(h.result().toHex());
}

void BM_ReadTargetOnce(benchmark::State &state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(md5Of(world->dir.filePath(kTarget)));
}
BENCHMARK(BM_ReadTargetOnce)->Unit(benchmark::kMillisecond);

void BM_ResumeNoteOfOneTarget(benchmark::State &state) {
  const int entries = int(state.range(0));
  QJsonArray files;
  for (int i = 0; i < entries; ++i)
    files.append(QJsonObject{{"target", kTarget},
                             {"staged", kTarget + ".tc-update-999999-" + QString::number(i) + ".tmp"},
                             {"md5", world->digest}});
  const QByteArray note = QJsonDocument(QJsonObject{{"files", files}}).toJson();
  const QString notePath = world->dir.filePath(QString::fromUtf8(tc::updater::placingNoteName));
  for (auto _ : state) {
    state.PauseTiming();
    QFile f(notePath);
    if (!f.open(QIODevice::WriteOnly) || f.write(note) != note.size()) {
      state.SkipWithError("cannot write the note");
      break;
    }
    f.close();
    state.ResumeTiming();
    const tc::updater::Resumed r = tc::updater::resumeInterruptedUpdate(world->dir.path());
    if (!r.stillOld.isEmpty() || QFile::exists(notePath)) {
      state.SkipWithError("the note was not finished");
      break;
    }
  }
  state.SetLabel("vs BM_ReadTargetOnce");
  state.counters["entries"] = entries;
}
BENCHMARK(BM_ResumeNoteOfOneTarget)->Arg(400)->Arg(tc::updater::maxListEntries)->Unit(benchmark::kMillisecond);

// A note whose staged files are names of one file (hard links), each for another target: the file
// is read once, and each name is only looked at before it is renamed. Every name used to be read
// (4,096 links of a 15 MB library: 182 s).
void BM_ResumeNoteOfHardLinks(benchmark::State &state) {
  const int entries = int(state.range(0));
  const QString source = world->dir.filePath(kTarget);
  const auto target = [](int i) { return QStringLiteral("lib%1.so").arg(i, 4, 10, QLatin1Char('0')); };
  const auto staged = [&](int i) { return target(i) + ".tc-update-999999-" + QString::number(i) + ".tmp"; };
  QJsonArray files;
  for (int i = 0; i < entries; ++i)
    files.append(QJsonObject{{"target", target(i)}, {"staged", staged(i)}, {"md5", world->digest}});
  const QByteArray note = QJsonDocument(QJsonObject{{"files", files}}).toJson();
  const QString notePath = world->dir.filePath(QString::fromUtf8(tc::updater::placingNoteName));
  for (auto _ : state) {
    state.PauseTiming();
    bool ready = true;
    for (int i = 0; i < entries && ready; ++i) {
      QFile::remove(world->dir.filePath(target(i)));
      ready = ::link(QFile::encodeName(source).constData(), QFile::encodeName(world->dir.filePath(staged(i))).constData()) == 0;
    }
    QFile f(notePath);
    if (!ready || !f.open(QIODevice::WriteOnly) || f.write(note) != note.size()) {
      state.SkipWithError("cannot write the note and its links");
      break;
    }
    f.close();
    state.ResumeTiming();
    const tc::updater::Resumed r = tc::updater::resumeInterruptedUpdate(world->dir.path());
    if (r.placed.size() != entries || QFile::exists(notePath)) {
      state.SkipWithError("the note was not finished");
      break;
    }
  }
  state.SetLabel("vs BM_ReadTargetOnce");
  state.counters["entries"] = entries;
}
BENCHMARK(BM_ResumeNoteOfHardLinks)->Arg(tc::updater::maxListEntries)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  World w;
  QFile target(w.dir.filePath(kTarget));
  QByteArray bytes(kTargetBytes, Qt::Uninitialized);
  QRandomGenerator gen(42);
  gen.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
  if (!target.open(QIODevice::WriteOnly) || target.write(bytes) != bytes.size()) {
    std::fprintf(stderr, "could not write the target\n");
    return 1;
  }
  target.close();
  tc::setProgramDir(w.dir.path());
  w.digest = md5Of(target.fileName());
  world = &w;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
