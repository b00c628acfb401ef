// The real main program, started as a process on a temporary program folder: its exit code
// after each way a start can end. Prompts are answered by the program's scripted stand-in
// (TC_SCRIPTED_PROMPTS), which writes every message to standard error and rejects every dialog,
// so the sign-in always ends as cancelled.
#include "db.h"
#include "instance.h"
#include "support.h"

#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {

using tc::test::ProgramFolder;

struct MainRun {
  int exitCode = -1;
  QString errors;
};

// Starts the folder's own copy of TavrinChurch (so that it takes the folder as its program
// folder) and waits for it.
MainRun runMain(const ProgramFolder &folder, const QString &runtime) {
  const QString exe = folder.file(QStringLiteral("TavrinChurch"));
  QFile::remove(exe);
  EXPECT_TRUE(QFile::copy(tc::test::appDir() + "/TavrinChurch", exe));
  QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("TC_SCRIPTED_PROMPTS"), QStringLiteral("Ok"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
  p.setProcessEnvironment(env);
  p.start(exe, {});
  MainRun run;
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    ADD_FAILURE() << "the program did not end";
    return run;
  }
  run.errors = QString::fromUtf8(p.readAllStandardError());
  run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return run;
}

TEST(MainProgram, ExitCodeTellsAFailedStartFromACancelledSignIn) {
  struct Case {
    const char *name;
    std::function<void(ProgramFolder &, const QString &runtime, std::unique_ptr<QLockFile> &held)> prepare;
    int exitCode;
    const char *says; // part of the message shown, "" for none
  };
  const Case cases[] = {
      {"cancelled sign-in", [](ProgramFolder &, const QString &, auto &) {}, 0, ""},
      {"no database",
       [](ProgramFolder &f, const QString &, auto &) { QFile::remove(f.file("data/data.dll")); }, 1,
       "数据库文件不存在"},
      {"zero-byte database",
       [](ProgramFolder &f, const QString &, auto &) {
         QFile::remove(f.file("data/data.dll"));
         tc::test::writeFile(f.file("data/data.dll"), QByteArray());
       },
       1, "文件已损坏"},
      {"database without tables",
       [](ProgramFolder &f, const QString &, auto &) {
         QFile::remove(f.file("data/data.dll"));
         tc::Db db;
         ASSERT_TRUE(db.create(f.file("data/data.dll"), tc::test::kDbPassword));
         ASSERT_TRUE(db.exec(QStringLiteral("PRAGMA user_version = 7")));
       },
       1, "文件已损坏"},
      {"damaged settings",
       [](ProgramFolder &f, const QString &, auto &) {
         QFile::remove(f.file("settings.ini"));
         tc::test::writeFile(f.file("settings.ini"), "\x01\x02 not settings\n[x\n");
       },
       1, "数据库连接失败"},
      {"missing sign-in library",
       [](ProgramFolder &f, const QString &, auto &) { QFile::remove(f.file("dll_signin.so")); }, 1,
       "dll_signin"},
      {"another copy running",
       [](ProgramFolder &, const QString &runtime, std::unique_ptr<QLockFile> &held) {
         held = std::make_unique<QLockFile>(runtime + "/" + QString::fromUtf8(tc::instanceLockName));
         ASSERT_TRUE(held->tryLock(0));
       },
       1, "禁止重复运行程序"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ProgramFolder folder;
    tc::test::RuntimeFolder runtime;
    std::unique_ptr<QLockFile> held;
    c.prepare(folder, runtime.path(), held);
    const MainRun run = runMain(folder, runtime.path());
    EXPECT_EQ(run.exitCode, c.exitCode) << run.errors.toStdString();
    if (*c.says)
      EXPECT_TRUE(run.errors.contains(QString::fromUtf8(c.says))) << run.errors.toStdString();
    else
      EXPECT_FALSE(run.errors.contains(QStringLiteral("prompt:"))) << run.errors.toStdString();
  }
}

} // namespace
