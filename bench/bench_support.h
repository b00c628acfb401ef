#pragma once
// What the benchmarks share: a program folder with 100,000 rows, the raw SQLite read they are
// measured against, and the main that prepares the data before any benchmark runs.
#include "db.h"
#include "delivered.h"
#include "managementwindow.h"
#include "paths.h"
#include "prompts.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>
#include <functional>
#include <sqlcipher/sqlite3.h>

namespace tc::bench {

inline constexpr int kRows = 100000;
inline constexpr char kKey[] = "bench-db-key";
// The page cache of a window's connection. Every
// benchmark's own connection and every raw read it is measured against use it, so that a figure
// and its baseline read the database alike and the baselines of all benchmarks are the same.
inline constexpr int kPageCacheKiB = tmpl::ManagementWindow::kPageCacheKiB;
inline const QString kPageCachePragma = QStringLiteral("PRAGMA cache_size = -%1").arg(kPageCacheKiB);

// Makes root the program folder: settings.ini with the key and a delivered database, which db
// opens. linkBuilt also links the build's program folder in (pictures, templates, libraries).
// The path of the database file, or "" after a message on stderr.
inline QString makeProgramFolder(const QString &root, bool linkBuilt, Db &db) {
  if (linkBuilt) {
    const QDir app(QString::fromLocal8Bit(qgetenv("TC_APP_DIR")));
    for (const QFileInfo &fi : app.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
      if (fi.fileName() != QLatin1String("data") && fi.fileName() != QLatin1String("settings.ini"))
        QFile::link(fi.absoluteFilePath(), root + "/" + fi.fileName());
  }
  setProgramDir(root);
  {
    QSettings ini(root + "/settings.ini", QSettings::IniFormat);
    ini.setValue("database/password", QString::fromLatin1(kKey));
  }
  QString error;
  const QString file = root + "/data/data.dll";
  QDir(root).mkpath("data");
  if (!buildDeliveredDatabase(file, kKey, QStringLiteral("x"), &error) || !db.open(file, kKey, &error) ||
      !db.exec(kPageCachePragma, {}, &error)) {
    std::fprintf(stderr, "database: %s\n", qPrintable(error));
    return QString();
  }
  return file;
}

// Appends the rows row(0) .. row(n - 1) to a table in one transaction; false after a message.
inline bool fillTable(Db &db, const QString &table, int n,
                      const std::function<QList<QPair<QString, QVariant>>(int)> &row) {
  QString error;
  Transaction tx(db);
  for (int i = 0; i < n; ++i)
    if (!db.insert(table, row(i), &error)) {
      std::fprintf(stderr, "insert: %s\n", qPrintable(error));
      return false;
    }
  if (!tx.commit(&error)) {
    std::fprintf(stderr, "commit: %s\n", qPrintable(error));
    return false;
  }
  return true;
}

// A raw connection to the database file with the same key, page cache and SQL functions (the
// program's queries call them); nullptr when it cannot be opened.
inline sqlite3 *openRaw(const QString &file) {
  sqlite3 *raw = nullptr;
  if (sqlite3_open_v2(file.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
      sqlite3_key(raw, kKey, int(sizeof kKey - 1)) != SQLITE_OK ||
      sqlite3_exec(raw, kPageCachePragma.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK ||
      !registerSqlFunctions(raw)) {
    sqlite3_close_v2(raw);
    return nullptr;
  }
  return raw;
}

// Steps through a statement reading every column as the grid shows it (text); the bytes read.
inline size_t rawRead(sqlite3 *db, const QString &sql, const QStringList &params = {}) {
  sqlite3_stmt *st = nullptr;
  const QByteArray u = sql.toUtf8();
  if (sqlite3_prepare_v2(db, u.constData(), int(u.size()), &st, nullptr) != SQLITE_OK)
    return 0;
  QList<QByteArray> bound;
  for (int i = 0; i < params.size(); ++i) {
    bound << params[i].toUtf8();
    sqlite3_bind_text(st, i + 1, bound.back().constData(), int(bound.back().size()), SQLITE_STATIC);
  }
  size_t bytes = 0;
  const int n = sqlite3_column_count(st);
  while (sqlite3_step(st) == SQLITE_ROW)
    for (int c = 0; c < n; ++c) {
      benchmark::DoNotOptimize(sqlite3_column_text(st, c));
      bytes += size_t(sqlite3_column_bytes(st, c));
    }
  sqlite3_finalize(st);
  return bytes;
}

// Names the raw read this benchmark is measured against; scripts/bench prints the ratio.
inline void versus(benchmark::State &state, const char *raw) { state.SetLabel(std::string("vs ") + raw); }
// What a benchmark's world holds at least: its program folder, a raw connection to measure
// against, the program's own connection and the recording prompts that answer for the user.
struct WorldBase {
  QTemporaryDir dir;
  sqlite3 *raw = nullptr;
  Db db;
  RecordingPrompts prompts;
};

inline void finishWorld(WorldBase &w) {
  setPrompts(nullptr);
  sqlite3_close_v2(w.raw);
}

// The benchmarks' main: builds the world, points global at it, runs, then finish() cleans up.
template <typename World>
int run(int argc, char **argv, World *&global, bool (*build)(World &), void (*finish)(World &)) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  World world;
  if (!build(world)) {
    std::fprintf(stderr, "could not prepare the benchmark data\n");
    return 1;
  }
  global = &world;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  finish(world);
  return 0;
}

} // namespace tc::bench
