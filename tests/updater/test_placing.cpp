// A transfer killed half-way, and the next start of the updater or of the main program: staged
// files, the placing note and the resume it allows.
#include "fixture.h"
#include "placingnote.h"

#include <linux/fs.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

using namespace tc;
using namespace tc::updater;
using namespace tc::updater::fixture;

namespace {

// ---------------------------------------------------------------------------------------------
// A transfer killed half-way, and the next start

// Run only as the child of KilledWhileFetchingLeavesTheInstallationAsItWas,
// KilledWhilePlacingIsFinishedByTheNextStart and AMainProgramStartedDuringThePlacementWaitsForIt:
// checks, then transfers, and waits to be killed; with TC_CHILD_KILL_AT it kills itself once that
// many files are in place (-1: as the note of the placement is being written); with
// TC_CHILD_HOLD_AT it writes the file TC_CHILD_HELD then and goes on only once the file
// TC_CHILD_RELEASE exists.
TEST(UpdaterChild, TransfersUntilKilled) {
  const QString dir = qEnvironmentVariable("TC_CHILD_FOLDER");
  ASSERT_FALSE(dir.isEmpty());
  setProgramDir(dir);
  if (qEnvironmentVariableIsSet("TC_CHILD_KILL_AT")) {
    const int at = qEnvironmentVariableIntValue("TC_CHILD_KILL_AT");
    setPlacingHook([at](int placed) {
      if (placed == at)
        ::raise(SIGKILL);
    });
  }
  RecordingPrompts prompts;
  if (qEnvironmentVariableIsSet("TC_CHILD_HOLD_AT")) {
    const int at = qEnvironmentVariableIntValue("TC_CHILD_HOLD_AT");
    setPlacingHook([at](int placed) {
      if (placed != at)
        return;
      writeFile(qEnvironmentVariable("TC_CHILD_HELD"), "holding the placement");
      QElapsedTimer t;
      t.start();
      while (!QFile::exists(qEnvironmentVariable("TC_CHILD_RELEASE")) && t.elapsed() < 60000)
        ::usleep(20 * 1000);
    });
    prompts.answers = {Answer::No}; // no restart of the main program at the end
  }
  setPrompts(&prompts);
  Config cfg;
  cfg.host = QStringLiteral("127.0.0.1");
  cfg.ftpUser = QStringLiteral("update");
  cfg.ftpPassword = kFtpPassword;
  cfg.publicKey = qEnvironmentVariable("TC_CHILD_KEY");
  cfg.httpPort = qEnvironmentVariableIntValue("TC_CHILD_HTTP");
  cfg.ftpPort = qEnvironmentVariableIntValue("TC_CHILD_FTP");
  PartialWindow w(cfg);
  w.show();
  QSignalSpy idle(&w, &PartialWindow::idle);
  QTest::mouseClick(test::find<QPushButton>(QStringLiteral("超级按钮_检测更新"), &w), Qt::LeftButton);
  ASSERT_TRUE(idle.wait(60000));
  ASSERT_TRUE(prompts.texts().isEmpty()) << prompts.texts().join(" ").toStdString();
  QTest::mouseClick(test::find<QPushButton>(QStringLiteral("超级按钮_联网升级"), &w), Qt::LeftButton);
  QTest::qWait(120000);
  FAIL() << "not killed during the transfer";
}

TEST_F(UpdaterTest, KilledWhileFetchingLeavesTheInstallationAsItWas) {
  writeFile(local(QStringLiteral("dll_members.so")), "members library, old build");
  writeFile(local(QStringLiteral("dll_income.so")), "income library, old build");
  writeFile(local(QStringLiteral("报表/收入管理.grf")), "{\"income\": \"old\"}");
  // The last file comes in slowly: the child is killed while it arrives, every other file of the
  // transfer fetched already.
  writeFile(ftp(QStringLiteral("TavrinChurch/drip.so")), "placeholder");
  writeList({serve("TavrinChurch/", "dll_members.so", "members library, new build"),
             serve("TavrinChurch/", "dll_income.so", "income library, new build"),
             serve("TavrinChurch/报表/", "收入管理.grf", "{\"income\": \"new\"}"),
             serve("TavrinChurch/报表/", "信徒人员管理.grf", "{\"members\": \"new\"}"),
             serve("TavrinChurch/新目录/", "new.so", "a library in a new folder"),
             QStringLiteral("TavrinChurch/|drip.so|") + md5("drip")});
  auto http = startHttp();
  auto ftpServer = std::make_unique<Server>(
      QStringList{"ftp", server.path() + "/ftp", "update", "--drip", "drip.so"});
  ASSERT_GT(ftpServer->port(), 0) << ftpServer->log();
  const auto before = snapshot(pf.path());

  Child child(QStringLiteral("UpdaterChild.TransfersUntilKilled"),
              {{"TC_CHILD_FOLDER", pf.path()},
               {"TC_CHILD_KEY", QString::fromLatin1(keys.publicKey.toBase64())},
               {"TC_CHILD_HTTP", QString::number(http->port())},
               {"TC_CHILD_FTP", QString::number(ftpServer->port())}});
  ASSERT_GT(child.pid(), 0);
  const auto fetchingTheLast = [&] {
    child.drain();
    for (const QString &name : QDir(pf.path()).entryList(QDir::Files))
      if (name.startsWith(QStringLiteral("drip.so.")) && name.endsWith(QStringLiteral(".tmp")))
        return true;
    return false;
  };
  ASSERT_TRUE(QTest::qWaitFor(fetchingTheLast, 60000)) << child.output.toStdString();
  QTest::qWait(300);
  ASSERT_EQ(::kill(child.pid(), SIGKILL), 0);
  EXPECT_TRUE(WIFSIGNALED(child.wait())) << child.output.toStdString();

  // Nothing of the installation changed; the fetched files wait under the updater's own
  // temporary names only.
  auto after = snapshot(pf.path());
  QStringList leftovers;
  for (const QString &rel : after.keys())
    if (temporaryNameOwner(QFileInfo(rel).fileName()) == child.pid()) {
      leftovers << rel;
      after.remove(rel);
    }
  EXPECT_SAME_FILES(after, before);
  EXPECT_EQ(leftovers.size(), 6) << leftovers.join(" ").toStdString();

  // The next start of the updater removes them.
  startUpdater();
  EXPECT_SAME_FILES(snapshot(pf.path()), before);
  EXPECT_TRUE(pf.prompts.log.isEmpty());
}

// Leaving while the files come in: nothing is put in place and nothing is left behind.
TEST_F(UpdaterTest, ExitDuringTheFetchesPutsNothingInPlace) {
  writeFile(local(QStringLiteral("dll_members.so")), "members library, old build");
  writeFile(ftp(QStringLiteral("TavrinChurch/drip.so")), "placeholder");
  writeList({serve("TavrinChurch/", "dll_members.so", "members library, new build"),
             QStringLiteral("TavrinChurch/|drip.so|") + md5("drip")});
  auto http = startHttp();
  auto ftpServer = std::make_unique<Server>(
      QStringList{"ftp", server.path() + "/ftp", "update", "--drip", "drip.so"});
  ASSERT_GT(ftpServer->port(), 0) << ftpServer->log();
  PartialWindow *w = openPartial(http->port(), ftpServer->port());
  ASSERT_NE(w, nullptr);
  const auto before = snapshot(pf.path());
  run(w, "超级按钮_检测更新");
  ASSERT_EQ(column(w, 4).size(), 2);
  QTest::mouseClick(test::find<QPushButton>(QStringLiteral("超级按钮_联网升级"), w), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (const QString &name : QDir(pf.path()).entryList(QDir::Files))
          if (name.startsWith(QStringLiteral("drip.so.")) && name.endsWith(QStringLiteral(".tmp")))
            return true;
        return false;
      },
      60000));
  QPointer<PartialWindow> alive(w);
  pf.prompts.answers = {Answer::Yes};
  QTest::mouseClick(test::find<QPushButton>(QStringLiteral("超级按钮_退出"), w), Qt::LeftButton);
  EXPECT_EQ(quits, 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 30000));
  EXPECT_SAME_FILES(snapshot(pf.path()), before);
}

TEST_F(UpdaterTest, NextStartRemovesOnlyTheUpdatersOwnLeftovers) {
  const QString gone = goneProcessId();
  const QString running = QString::number(::getppid()); // another updater, still transferring
  const QString self = QString::number(::getpid());     // this one has not fetched yet
  QTemporaryDir outside;
  writeFile(outside.path() + "/v.so.tc-update-" + gone + "-0.tmp", "outside");
  ASSERT_TRUE(QFile::link(outside.path(), local(QStringLiteral("外部"))));
  writeFile(local(QStringLiteral("target.so")), "a file a link points to");
  const QStringList removed{
      "dll_members.so.tc-update-" + gone + "-0.tmp",
      "报表/sub/信徒人员管理.grf.tc-update-" + gone + "-12.tmp",
      "data/other.dll.tc-update-" + gone + "-1.tmp",
      "dll_income.so.tc-update-" + self + "-0.tmp",
      "x.tc-update-" + gone + "-1.tmp",
  };
  const QStringList kept{
      "notes.tmp",
      "dll_members.so.tmp",   // not of the updater's form
      "联网升级.tmp",         // the new updater waits for the replacer
      "联网升级.tmp.md5",
      "dll_band.so.tc-update-" + running + "-0.tmp",
      "x.so.tc-update-abc-0.tmp",
      ".tc-update-" + gone + "-0.tmp",
      "x.so.tc-update-" + gone + "-0.tmp.bak",
      "报表/x.so.tc-update-" + gone + "-0.TMP",
      "x.tc-update-" + gone + "-1.tmp\n", // the form ends before the line feed, the name does not
  };
  for (const QString &rel : removed + kept)
    writeFile(local(rel), "content of " + rel.toUtf8());
  ASSERT_TRUE(QFile::link(local(QStringLiteral("target.so")), local("z.so.tc-update-" + gone + "-0.tmp")));
  ASSERT_TRUE(QDir(pf.path()).mkpath("w.tc-update-" + gone + "-0.tmp"));
  auto expected = snapshot(pf.path());
  for (const QString &rel : removed)
    expected.remove(rel);
  const auto outsideBefore = snapshot(outside.path());

  startUpdater();
  EXPECT_SAME_FILES(snapshot(pf.path()), expected);
  EXPECT_SAME_FILES(snapshot(outside.path()), outsideBefore); // a folder link is not followed
}

// ---------------------------------------------------------------------------------------------
// A placement cut off, and the next start of the updater or of the main program

// The real programs in the test folder with the libraries they load at their start: copies, so
// that each takes the folder for its program folder and nothing is written through a link.
void installPrograms(const test::ProgramFolder &folder) {
  for (const char *name : {"TavrinChurch", "联网升级", "tc_platform.so", "tc_module_template.so", "dll_signin.so"}) {
    const QString target = folder.file(QString::fromUtf8(name));
    QFile::remove(target);
    ASSERT_TRUE(QFile::copy(test::appDir() + "/" + QString::fromUtf8(name), target)) << name;
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
}

// A program of the test folder started as the user starts it. Its messages are answered by the
// program's scripted stand-in, which writes each to standard error; the main program's
// single-instance guard lives in a runtime folder of the test's own.
class ProgramProcess {
public:
  ProgramProcess(const test::ProgramFolder &folder, const char *name, const QMap<QString, QString> &extra = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = extra.begin(); it != extra.end(); ++it)
      env.insert(it.key(), it.value());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TC_SCRIPTED_PROMPTS"), QStringLiteral("Ok"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    env.remove(QStringLiteral("TC_PROGRAM_DIR"));
    process_.setProcessEnvironment(env);
    process_.start(folder.file(QString::fromUtf8(name)), {});
  }
  ~ProgramProcess() {
    process_.kill();
    process_.waitForFinished(10000);
  }
  // Waits for the program's end; its exit code, -1 when it crashed or did not end.
  int exitCode() {
    // waitForFinished is false for a program that has ended already, while its output was read.
    if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(60000))
      return -1;
    errors_ += QString::fromUtf8(process_.readAllStandardError());
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
  }
  // Waits until the program has shown a message with this text.
  bool says(const QString &text) {
    QElapsedTimer t;
    t.start();
    while (!errors_.contains(QStringLiteral("prompt: ") + text) && t.elapsed() < 60000 &&
           process_.state() != QProcess::NotRunning) {
      process_.waitForReadyRead(200);
      errors_ += QString::fromUtf8(process_.readAllStandardError());
    }
    errors_ += QString::fromUtf8(process_.readAllStandardError());
    return errors_.contains(QStringLiteral("prompt: ") + text);
  }
  // Waits until the program has written this text that many times to standard error.
  bool printed(const QString &text, int times) {
    QElapsedTimer t;
    t.start();
    while (errors_.count(text) < times && t.elapsed() < 60000 && process_.state() != QProcess::NotRunning) {
      process_.waitForReadyRead(200);
      errors_ += QString::fromUtf8(process_.readAllStandardError());
    }
    errors_ += QString::fromUtf8(process_.readAllStandardError());
    return errors_.count(text) >= times;
  }
  const QString &errors() const { return errors_; }
  qint64 pid() const { return process_.processId(); }

private:
  test::RuntimeFolder runtime_;
  QProcess process_;
  QString errors_;
};

// The files of an update that a child transfers and, with TC_CHILD_KILL_AT, cuts off while they
// are put in place: changed files, files for two folders still to be made, and the updater's own.
class PlacingTest : public UpdaterTest {
protected:
  struct File {
    QString target;
    QByteArray oldBytes; // "" : missing
    QByteArray newBytes;
  };

  void SetUp() override {
    UpdaterTest::SetUp();
    installPrograms(pf);
    files = {
        {"dll_members.so", "members library, old build", "members library, new build"},
        {"新目录/子目录/new.so", "", "a library in two new folders"},
        {"报表/收入管理.grf", "{\"income\": \"old\"}", "{\"income\": \"new\"}"},
        {"新目录/子目录/more.so", "", "another library there"},
        {"联网升级", readFile(local(QStringLiteral("联网升级"))), "#!/bin/sh\n# updater, new build\n"},
    };
    QStringList lines;
    for (const File &f : files) {
      const qsizetype slash = f.target.lastIndexOf('/');
      lines << serve("TavrinChurch/" + f.target.left(slash + 1), f.target.mid(slash + 1), f.newBytes);
    }
    writeList(lines);
    http = startHttp();
    ftpServer = startFtp();
    arrange();
    before = snapshot(pf.path());
    expected = before;
    for (const File &f : files)
      expected[installed(f)] = md5(f.newBytes);
    expected[QStringLiteral("联网升级.tmp.md5")] = md5(md5(files.back().newBytes).toLatin1() + "\n");
    expected[QStringLiteral("新目录")] = expected[QStringLiteral("新目录/子目录")] = QStringLiteral("dir");
  }

  // The installation before the update.
  void arrange() {
    for (const File &f : files)
      if (f.oldBytes.isEmpty())
        QFile::remove(local(f.target));
      else if (readFile(local(f.target)) != f.oldBytes)
        writeFile(local(f.target), f.oldBytes);
    QDir(local(QStringLiteral("新目录"))).removeRecursively();
    QFile::remove(local(QStringLiteral("联网升级.tmp")));
    QFile::remove(local(QStringLiteral("联网升级.tmp.md5")));
  }
  // Where a file's new version goes: the updater's own waits for the replacer.
  static QString installed(const File &f) {
    return f.target == QStringLiteral("联网升级") ? QStringLiteral("联网升级.tmp") : f.target;
  }
  bool isNew(const File &f) { return readFile(local(installed(f))) == f.newBytes; }
  // The staged file of a target: its temporary name in the deepest folder that existed.
  QString staged(const QString &folder, const QString &name) {
    const QStringList found = QDir(local(folder)).entryList({name + ".tc-update-*.tmp"}, QDir::Files);
    return found.size() == 1 ? local(folder + "/" + found[0]) : QString();
  }

  // A child checks and transfers, and kills itself with that many files in place.
  void transferUntilKilled(int at) {
    Child child(QStringLiteral("UpdaterChild.TransfersUntilKilled"),
                {{"TC_CHILD_FOLDER", pf.path()},
                 {"TC_CHILD_KEY", QString::fromLatin1(keys.publicKey.toBase64())},
                 {"TC_CHILD_HTTP", QString::number(http->port())},
                 {"TC_CHILD_FTP", QString::number(ftpServer->port())},
                 {"TC_CHILD_KILL_AT", QString::number(at)}});
    ASSERT_GT(child.pid(), 0);
    ASSERT_TRUE(child.readToEnd(120000)) << child.output.toStdString();
    const int status = child.wait();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << child.output.toStdString();
  }

  std::vector<File> files;
  std::unique_ptr<Server> http, ftpServer;
  QMap<QString, QString> before, expected;
  const QString note = local(QStringLiteral("联网升级.placing"));
};

// Killed after each number of files put in place: the next start, of the updater or of the main
// program, puts the others in place from the note before anything else, and leaves nothing behind.
TEST_F(PlacingTest, KilledWhilePlacingIsFinishedByTheNextStart) {
  for (const char *start : {"updater", "main program"})
    for (int at = -1; at <= int(files.size()); ++at) {
      SCOPED_TRACE(std::string(start) + ", killed with " + std::to_string(at) + " files in place");
      arrange();
      ASSERT_SAME_FILES(snapshot(pf.path()), before);
      transferUntilKilled(at);
      if (HasFatalFailure())
        return;
      // Cut off: the first files are new, the others wait beside the note.
      EXPECT_EQ(QFile::exists(note), at >= 0);
      for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(isNew(files[i]), int(i) < at) << files[i].target.toStdString();

      pf.prompts.log.clear();
      if (std::strcmp(start, "updater") == 0) {
        startUpdater();
      } else {
        ProgramProcess main(pf, "TavrinChurch");
        EXPECT_EQ(main.exitCode(), 0) << main.errors().toStdString(); // the sign-in cancelled
        EXPECT_FALSE(main.errors().contains(QStringLiteral("prompt:"))) << main.errors().toStdString();
      }
      EXPECT_TRUE(pf.prompts.log.isEmpty()) << pf.prompts.texts().join(" ").toStdString();
      // All new, no note, no temporary file; a note never written under its name put nothing in.
      EXPECT_SAME_FILES(snapshot(pf.path()), at >= 0 ? expected : before);
    }
}

// The libraries a program loaded on its way to main() may be among the files a resumed update
// put in place: the program then starts afresh, once, so that it runs on the new ones.
TEST_F(PlacingTest, AProgramThatPutFilesInPlaceStartsAfreshOnce) {
  // The dynamic loader reports each library it initialises; a fresh start initialises them anew.
  const QString platformInit = QStringLiteral("calling init: ") + local(QStringLiteral("tc_platform.so"));
  for (const char *name : {"TavrinChurch", "联网升级"}) {
    SCOPED_TRACE(name);
    arrange();
    transferUntilKilled(1);
    if (HasFatalFailure())
      return;
    {
      ProgramProcess program(pf, name, {{QStringLiteral("LD_DEBUG"), QStringLiteral("files")}});
      EXPECT_TRUE(program.printed(platformInit, 2)) << program.errors().toStdString();
      if (std::strcmp(name, "TavrinChurch") == 0) {
        EXPECT_EQ(program.exitCode(), 0); // the sign-in cancelled
        EXPECT_EQ(program.errors().count(platformInit), 2);
      }
    }
    EXPECT_SAME_FILES(snapshot(pf.path()), expected);
    // Nothing left to put in place: one start only.
    ProgramProcess again(pf, "TavrinChurch", {{QStringLiteral("LD_DEBUG"), QStringLiteral("files")}});
    EXPECT_EQ(again.exitCode(), 0);
    EXPECT_EQ(again.errors().count(platformInit), 1) << again.errors().toStdString();
  }
}

// A main program started while a transfer puts files in place waits for the transfer to let go
// of the folder, then starts afresh on the new files.
TEST_F(PlacingTest, AMainProgramStartedDuringThePlacementWaitsForIt) {
  const QString platformInit = QStringLiteral("calling init: ") + local(QStringLiteral("tc_platform.so"));
  QTemporaryDir flags;
  const QString held = flags.filePath(QStringLiteral("held"));
  const QString release = flags.filePath(QStringLiteral("release"));
  Child child(QStringLiteral("UpdaterChild.TransfersUntilKilled"),
              {{"TC_CHILD_FOLDER", pf.path()},
               {"TC_CHILD_KEY", QString::fromLatin1(keys.publicKey.toBase64())},
               {"TC_CHILD_HTTP", QString::number(http->port())},
               {"TC_CHILD_FTP", QString::number(ftpServer->port())},
               {"TC_CHILD_HOLD_AT", "2"},
               {"TC_CHILD_HELD", held},
               {"TC_CHILD_RELEASE", release}});
  ASSERT_GT(child.pid(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { child.drain(); return QFile::exists(held); }, 60000))
      << child.output.toStdString();
  ASSERT_TRUE(QFile::exists(note));

  ProgramProcess main(pf, "TavrinChurch", {{QStringLiteral("LD_DEBUG"), QStringLiteral("files")}});
  // It has opened the program folder to lock it: it waits for the transfer.
  const QString folder = QFileInfo(pf.path()).canonicalFilePath();
  const auto locking = [&] {
    const QString fds = QStringLiteral("/proc/%1/fd").arg(main.pid());
    for (const QString &fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
      char target[4096];
      const ssize_t n = ::readlink(QFile::encodeName(fds + "/" + fd).constData(), target, sizeof target);
      if (n > 0 && QFile::decodeName(QByteArray(target, int(n))) == folder)
        return true;
    }
    return false;
  };
  ASSERT_TRUE(QTest::qWaitFor(locking, 60000)) << main.errors().toStdString();
  writeFile(release, "go on");
  ASSERT_TRUE(QTest::qWaitFor([&] { child.drain(); return !QFile::exists(note); }, 60000))
      << child.output.toStdString();
  EXPECT_TRUE(main.printed(platformInit, 2)) << main.errors().toStdString();
  EXPECT_EQ(main.exitCode(), 0) << main.errors().toStdString(); // the sign-in cancelled
  EXPECT_EQ(main.errors().count(platformInit), 2);
  EXPECT_SAME_FILES(snapshot(pf.path()), expected);
}

// A staged file gone or changed since the cut: the others are put in place, and the message at
// the start names the files that stay old.
TEST_F(PlacingTest, AStagedFileGoneOrChangedIsNamedAndTheRestPutInPlace) {
  const QString message = QStringLiteral("上次更新没有完成，以下文件仍是旧版本：\n"
                                         "报表/收入管理.grf\n"
                                         "新目录/子目录/more.so\n"
                                         "请重新运行“检测更新”。");
  auto after = expected;
  after[QStringLiteral("报表/收入管理.grf")] = before[QStringLiteral("报表/收入管理.grf")];
  after.remove(QStringLiteral("新目录/子目录/more.so"));
  for (const char *start : {"updater", "main program"}) {
    SCOPED_TRACE(start);
    arrange();
    transferUntilKilled(1);
    if (HasFatalFailure())
      return;
    const QString gone = staged(QStringLiteral("报表"), QStringLiteral("收入管理.grf"));
    const QString changed = staged(QString(), QStringLiteral("more.so")); // its folders are still to be made
    ASSERT_TRUE(QFile::remove(gone));
    writeFile(changed, "another library there, altered");

    ProgramProcess program(pf, std::strcmp(start, "updater") == 0 ? "联网升级" : "TavrinChurch");
    ASSERT_TRUE(program.says(message)) << program.errors().toStdString();
    if (std::strcmp(start, "main program") == 0)
      EXPECT_EQ(program.exitCode(), 0) << program.errors().toStdString();
    // The updater goes on to its start window: what it did before the message is what counts.
    EXPECT_SAME_FILES(snapshot(pf.path()), after);
  }
}

// The note lies on disk between two starts: whatever it says, nothing is written outside the
// program folder, through a link, or over a protected file, and only a staged file of the
// updater's own form for that very target is put in place.
TEST_F(UpdaterTest, ANoteThatReachesOutsideOrThroughALinkPutsNothingThere) {
  const QString gone = goneProcessId();
  const auto temp = [&](const QString &name, int serial = 0) {
    return name + ".tc-update-" + gone + "-" + QString::number(serial) + ".tmp";
  };
  const QByteArray bytes = "a staged library";
  const QString d = md5(bytes);
  QTemporaryDir outside;
  writeFile(outside.path() + "/" + temp("y.so"), bytes);
  writeFile(outside.path() + "/linked.so", bytes);
  // A staged file that is a link to a file of the right digest: read through the link, it would
  // put the link itself in place.
  ASSERT_TRUE(QFile::link(outside.path() + "/linked.so", local(temp("dll_link.so"))));
  ASSERT_TRUE(QFile::link(outside.path(), local(QStringLiteral("外部"))));
  ASSERT_TRUE(QFile::link(pf.path(), local(QStringLiteral("conf"))));
  writeFile(local(QStringLiteral("dll_members.so")), "members library, old build");
  for (const QString &rel :
       {temp("dll_members.so"), temp("x.so"), temp("settings.ini", 1), temp("evil.so"), temp("abs.so"),
        "data/" + temp("data.dll"), temp("settings.ini", 2), "sub/" + temp("a.so"), "data/" + temp("c.so"),
        temp("dll_band.so")})
    writeFile(local(rel), bytes);
  struct Entry {
    QString target, staged, md5;
  };
  const Entry entries[] = {
      {"dll_members.so", temp("dll_members.so"), d},                // the one that goes in
      {"外部/x.so", temp("x.so"), d},                                // a link on the target's way
      {"conf/settings.ini", temp("settings.ini", 1), d},            // the settings through a link
      {"外部/y.so", "外部/" + temp("y.so"), d},                      // a staged file through a link
      {"../evil.so", temp("evil.so"), d},                           // outside
      {outside.path() + "/abs.so", temp("abs.so"), d},              // an absolute path
      {"data/data.dll", "data/" + temp("data.dll"), d},             // the database
      {"dll_band.so", "settings.ini", md5(readFile(local(QStringLiteral("settings.ini"))))}, // not staged
      {"dll_band.so", temp("settings.ini", 2), d},                  // staged for another file
      {"a.so", "sub/" + temp("a.so"), d},                           // staged below the target
      {"报表/c.so", "data/" + temp("c.so"), d},                      // staged beside its way
      {"dll_band.so", temp("dll_band.so"), "not a digest"},
      {"dll_link.so", temp("dll_link.so"), d},                      // a staged file that is a link
  };
  QJsonArray list;
  for (const Entry &e : entries)
    list.append(QJsonObject{{"target", e.target}, {"staged", e.staged}, {"md5", e.md5}});
  writeFile(local(QStringLiteral("联网升级.placing")), QJsonDocument(QJsonObject{{"files", list}}).toJson());
  auto expected = snapshot(pf.path());
  expected[QStringLiteral("dll_members.so")] = d;
  for (const QString &rel : expected.keys())
    if (rel.endsWith(".tmp") || rel == QStringLiteral("联网升级.placing"))
      expected.remove(rel); // put in place, or left by a process that has ended
  const auto outsideBefore = snapshot(outside.path());

  const Resumed r = resumeInterruptedUpdate(pf.path());
  EXPECT_EQ(r.placed, QStringList{QStringLiteral("dll_members.so")});
  EXPECT_EQ(r.stillOld, (QStringList{"外部/x.so", "conf/settings.ini", "外部/y.so", "dll_link.so"}));
  EXPECT_EQ(r.unusable, 8);
  EXPECT_SAME_FILES(snapshot(pf.path()), expected);
  EXPECT_SAME_FILES(snapshot(outside.path()), outsideBefore);
  EXPECT_EQ(resumedMessage(r), QStringLiteral("上次更新没有完成，以下文件仍是旧版本：\n外部/x.so\nconf/settings.ini\n"
                                              "外部/y.so\ndll_link.so\n请重新运行“检测更新”。"));

  // A note that cannot be read, or is a link to one elsewhere, is not acted on, and goes; a link
  // is not a note at all.
  QTemporaryDir elsewhere;
  writeFile(local(temp("dll_band.so")), bytes);
  const QJsonObject good{{"target", "dll_band.so"}, {"staged", temp("dll_band.so")}, {"md5", d}};
  writeFile(elsewhere.path() + "/note", QJsonDocument(QJsonObject{{"files", QJsonArray{good}}}).toJson());
  for (const char *kind : {"a link", "not a note"}) {
    SCOPED_TRACE(kind);
    if (std::strcmp(kind, "a link") == 0)
      ASSERT_TRUE(QFile::link(elsewhere.path() + "/note", local(QStringLiteral("联网升级.placing"))));
    else
      writeFile(local(QStringLiteral("联网升级.placing")), "{\"files\": ");
    const Resumed bad = resumeInterruptedUpdate(pf.path());
    EXPECT_TRUE(bad.placed.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(local(QStringLiteral("联网升级.placing"))));
    EXPECT_FALSE(QFile::exists(local(QStringLiteral("dll_band.so"))));
    EXPECT_EQ(resumedMessage(bad),
              std::strcmp(kind, "a link") == 0
                  ? QStringLiteral("程序文件夹中的“联网升级.placing”不是普通文件，已删除。如果上次更新没有完成，请重新运行“检测更新”。")
                  : QStringLiteral("上次更新没有完成，部分文件可能仍是旧版本。请重新运行“检测更新”。"));
  }
  EXPECT_TRUE(QFile::exists(elsewhere.path() + "/note"));
}

// A FIFO where the updater reads (the note, a staged file, a target) is never opened to wait for a
// writer: both programs come up and say what is wrong, and a transfer refuses to replace one.
TEST_F(UpdaterTest, AFifoInTheProgramFolderHoldsNothingAndIsNamed) {
  installPrograms(pf);
  if (HasFatalFailure())
    return;
  const QString gone = goneProcessId();
  const auto temp = [&](const QString &name) { return name + ".tc-update-" + gone + "-0.tmp"; };
  const auto fifo = [&](const QString &rel) {
    return ::mkfifo(QFile::encodeName(local(rel)).constData(), 0644) == 0;
  };
  const auto writeNote = [&](const QString &target, const QString &digest) {
    writePlacingNote(target, temp(target), digest);
  };
  const QByteArray bytes = "a library, new build";
  writeFile(local(QStringLiteral("dll_members.so")), "members library, old build");
  struct Case {
    const char *where;
    std::function<bool()> arrange;
    QString message;
  };
  const Case cases[] = {
      {"the note", [&] { return fifo(QStringLiteral("联网升级.placing")); },
       QStringLiteral("程序文件夹中的“联网升级.placing”不是普通文件，已删除。如果上次更新没有完成，请重新运行“检测更新”。")},
      {"a staged file",
       [&] {
         writeNote(QStringLiteral("dll_members.so"), md5(bytes));
         return fifo(temp(QStringLiteral("dll_members.so")));
       },
       QStringLiteral("上次更新没有完成，以下文件仍是旧版本：\ndll_members.so\n请重新运行“检测更新”。")},
      {"a target",
       [&] {
         writeNote(QStringLiteral("dll_band.so"), md5(bytes));
         writeFile(local(temp(QStringLiteral("dll_band.so"))), bytes);
         return fifo(QStringLiteral("dll_band.so"));
       },
       QStringLiteral("程序文件夹中的以下项目妨碍在线升级，请删除：\ndll_band.so：命名管道，不是普通文件\n\n"
                      "上次更新没有完成，以下文件仍是旧版本：\ndll_band.so\n请重新运行“检测更新”。")},
  };
  for (const Case &c : cases)
    for (const char *program : {"联网升级", "TavrinChurch"}) {
      SCOPED_TRACE(std::string("a FIFO at ") + c.where + ", " + program);
      QFile::remove(local(QStringLiteral("dll_band.so")));
      ASSERT_TRUE(c.arrange());
      // The note and the staged file go; a FIFO where a file goes is left to the user.
      auto expected = snapshot(pf.path());
      for (const QString &rel : expected.keys())
        if (rel.endsWith(".tmp") || rel == QStringLiteral("联网升级.placing"))
          expected.remove(rel);
      ProgramProcess started(pf, program);
      ASSERT_TRUE(started.says(c.message)) << started.errors().toStdString();
      if (std::strcmp(program, "TavrinChurch") == 0)
        EXPECT_EQ(started.exitCode(), 0) << started.errors().toStdString(); // the sign-in cancelled
      EXPECT_SAME_FILES(snapshot(pf.path()), expected);
    }

  // The check reads no FIFO for its digest, and the transfer puts nothing in its place.
  QFile::remove(local(QStringLiteral("dll_band.so")));
  ASSERT_TRUE(fifo(QStringLiteral("dll_band.so")));
  writeList({serve("TavrinChurch/", "dll_band.so", bytes), serve("TavrinChurch/", "dll_members.so", bytes)});
  auto http = startHttp();
  auto ftpServer = startFtp();
  PartialWindow *w = openPartial(http->port(), ftpServer->port());
  ASSERT_NE(w, nullptr);
  const auto before = snapshot(pf.path());
  run(w, "超级按钮_检测更新");
  ASSERT_EQ(column(w, 4), (QStringList{"dll_band.so", "dll_members.so"}));
  pf.prompts.log.clear();
  run(w, "超级按钮_联网升级");
  EXPECT_EQ(pf.prompts.texts(), QStringList{QStringLiteral("有1个文件更新失败，没有更新任何文件！"
                                                           "程序文件夹中的以下项目妨碍在线升级，请删除后再试：\n"
                                                           "dll_band.so：命名管道，不是普通文件")});
  EXPECT_SAME_FILES(snapshot(pf.path()), before);
}

// A folder, or a file that cannot be removed, where the note is written: the message names it and
// asks for it to go, at the start and when a transfer cannot write its note.
class InTheWayTest : public UpdaterTest {
protected:
  // what: what the thing is, as the message says it; "" when the message names it alone.
  void expectNamedAndNothingChanged(const QString &name, const QString &what) {
    const auto before = snapshot(pf.path());
    const Resumed r = resumeInterruptedUpdate(pf.path());
    EXPECT_EQ(r.inTheWay, QList<Obstacle>{(Obstacle{name, what})});
    const QString line = what.isEmpty() ? name : name + "：" + what;
    EXPECT_EQ(resumedMessage(r), "程序文件夹中的以下项目妨碍在线升级，请删除：\n" + line);
    EXPECT_SAME_FILES(snapshot(pf.path()), before);

    writeFile(local(QStringLiteral("dll_members.so")), "members library, old build");
    writeList({serve("TavrinChurch/", "dll_members.so", "members library, new build")});
    auto http = startHttp();
    auto ftpServer = startFtp();
    PartialWindow *w = openPartial(http->port(), ftpServer->port());
    ASSERT_NE(w, nullptr);
    const auto beforeTransfer = snapshot(pf.path());
    run(w, "超级按钮_检测更新");
    ASSERT_EQ(column(w, 4).size(), 1);
    pf.prompts.log.clear();
    run(w, "超级按钮_联网升级");
    EXPECT_EQ(pf.prompts.texts(),
              QStringList{"程序文件夹中的以下项目妨碍在线升级，没有更新任何文件！请删除后再试：\n" + line});
    EXPECT_SAME_FILES(snapshot(pf.path()), beforeTransfer); // no staged file left either
    delete w;
  }
};

TEST_F(InTheWayTest, AFolderAtTheNotesNameOrItsTemporaryName) {
  for (const QString &name : {QStringLiteral("联网升级.placing"), QStringLiteral("联网升级.placing.tmp")}) {
    SCOPED_TRACE(name.toStdString());
    writeFile(local(name + "/left.txt"), "a folder that is not empty");
    expectNamedAndNothingChanged(name, QStringLiteral("文件夹，不是普通文件"));
    ASSERT_TRUE(QDir(local(name)).removeRecursively());
  }
}

TEST_F(InTheWayTest, ANoteThatCannotBeRemoved) {
  const QString note = local(QStringLiteral("联网升级.placing"));
  writeFile(note, "{\"files\": []}");
  // Immutable, which holds for root too.
  const int fd = ::open(QFile::encodeName(note).constData(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int flags = 0;
  const bool immutable = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                         (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  const auto release = qScopeGuard([&] {
    flags &= ~FS_IMMUTABLE_FL;
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    ::close(fd);
  });
  if (!immutable)
    GTEST_SKIP() << "this file system or user cannot make a file immutable (needs CAP_LINUX_IMMUTABLE)";
  expectNamedAndNothingChanged(QStringLiteral("联网升级.placing"), QString());
}

// Makes what a test puts in an update's way; false when it could not be made.
bool makeThing(const QString &path, mode_t kind) {
  const QByteArray p = QFile::encodeName(path);
  QDir().mkpath(QFileInfo(path).path());
  if (S_ISDIR(kind))
    return QDir().mkpath(path);
  if (S_ISREG(kind))
    return writeFile(path, "a file of that name"), true;
  if (S_ISFIFO(kind))
    return ::mkfifo(p.constData(), 0644) == 0;
  if (S_ISCHR(kind))
    return ::mknod(p.constData(), S_IFCHR | 0644, makedev(1, 3)) == 0; // as /dev/null
  // A socket: its file stays when the socket is closed.
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (size_t(p.size()) >= sizeof a.sun_path)
    return false;
  std::memcpy(a.sun_path, p.constData(), size_t(p.size()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  if (fd >= 0)
    ::close(fd);
  return bound;
}

// Something only the user can remove where an update must put a file or make a folder: trying
// again later cannot help, nor can running the check again. When fetching, when placing and at the
// next start the message names it once, however many files it keeps out, says what it is and asks
// for it to go.
TEST_F(UpdaterTest, WhatStandsInTheWayIsNamedOnceWithWhatItIs) {
  const auto bytes = [](const QString &name) { return "new " + name.toUtf8(); };
  writeList({serve("TavrinChurch/", "a.so", bytes("a.so")), serve("TavrinChurch/新目录/子目录/", "b.so", bytes("b.so")),
             serve("TavrinChurch/新目录/子目录/", "c.so", bytes("c.so")), serve("TavrinChurch/", "d.so", bytes("d.so"))});
  auto http = startHttp();
  auto ftpServer = startFtp();
  const QString retry = QStringLiteral("程序文件夹中的以下项目妨碍在线升级，请删除后再试：\n");
  struct Thing {
    QString path;
    mode_t kind;
  };
  struct Case {
    const char *what;
    std::vector<Thing> things;
    QString message;
  } cases[] = {
      {"a folder where a file goes", {{"d.so", S_IFDIR}},
       "有1个文件更新失败，没有更新任何文件！" + retry + "d.so：文件夹，不是普通文件"},
      {"a socket where a file goes", {{"d.so", S_IFSOCK}},
       "有1个文件更新失败，没有更新任何文件！" + retry + "d.so：套接字，不是普通文件"},
      {"a device where a file goes", {{"d.so", S_IFCHR}},
       "有1个文件更新失败，没有更新任何文件！" + retry + "d.so：设备文件，不是普通文件"},
      {"a file where a folder goes", {{"新目录", S_IFREG}},
       "有2个文件更新失败，没有更新任何文件！" + retry + "新目录：文件，不是文件夹"},
      {"a FIFO where a folder goes", {{"新目录/子目录", S_IFIFO}},
       "有2个文件更新失败，没有更新任何文件！" + retry + "新目录/子目录：命名管道，不是文件夹"},
      {"a socket where a folder goes, a FIFO where a file goes", {{"新目录", S_IFSOCK}, {"d.so", S_IFIFO}},
       "有3个文件更新失败，没有更新任何文件！" + retry + "新目录：套接字，不是文件夹\nd.so：命名管道，不是普通文件"},
  };
  const auto arrange = [&] {
    for (const QString &name : {QStringLiteral("a.so"), QStringLiteral("d.so"), QStringLiteral("新目录")}) {
      QDir(local(name)).removeRecursively();
      QFile::remove(local(name));
    }
    writeFile(local(QStringLiteral("a.so")), "old a.so");
  };
  const auto transfer = [&] {
    PartialWindow *w = openPartial(http->port(), ftpServer->port());
    EXPECT_NE(w, nullptr);
    run(w, "超级按钮_检测更新");
    EXPECT_EQ(column(w, 4), (QStringList{"a.so", "b.so", "c.so", "d.so"}));
    pf.prompts.log.clear();
    pf.prompts.answers = {Answer::No};
    run(w, "超级按钮_联网升级");
    delete w;
  };

  // Found while the files are fetched: nothing is put in place.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    arrange();
    for (const Thing &t : c.things)
      ASSERT_TRUE(makeThing(local(t.path), t.kind)) << t.path.toStdString() << ": " << std::strerror(errno);
    const auto before = snapshot(pf.path());
    transfer();
    EXPECT_EQ(pf.prompts.texts(), QStringList{c.message});
    EXPECT_SAME_FILES(snapshot(pf.path()), before);
  }

  // Made while the files are put in place: the others go in.
  SCOPED_TRACE("a file made where a folder goes while the files are put in place");
  arrange();
  setPlacingHook([&](int placed) {
    if (placed == 1)
      makeThing(local(QStringLiteral("新目录")), S_IFREG);
  });
  const auto unhook = qScopeGuard([] { setPlacingHook(nullptr); });
  transfer();
  EXPECT_EQ(pf.prompts.texts(), QStringList{"有2个文件更新失败！" + retry + "新目录：文件，不是文件夹\n以下文件已更新：\na.so\nd.so"});
  EXPECT_EQ(readFile(local(QStringLiteral("d.so"))), bytes("d.so"));
  QDirIterator it(pf.path(), {QStringLiteral("*.tmp"), QStringLiteral("联网升级.placing")}, QDir::Files,
                  QDirIterator::Subdirectories);
  EXPECT_FALSE(it.hasNext()) << it.next().toStdString();
}

// The same at the start after a cut-off placement: the thing in the way is named with what it is,
// beside the files it keeps old.
TEST_F(UpdaterTest, WhatStandsInTheWayOfACutOffPlacementIsNamedAtTheNextStart) {
  const QString gone = goneProcessId();
  const QByteArray bytes = "a staged library";
  const auto entry = [&](const QString &target, const QString &stagedFolder) {
    const QString name = QFileInfo(target).fileName();
    const QString staged = (stagedFolder.isEmpty() ? QString() : stagedFolder + "/") + name + ".tc-update-" + gone + "-0.tmp";
    writeFile(local(staged), bytes);
    return QJsonObject{{"target", target}, {"staged", staged}, {"md5", md5(bytes)}};
  };
  const QString start = QStringLiteral("程序文件夹中的以下项目妨碍在线升级，请删除：\n");
  const QString old = QStringLiteral("\n\n上次更新没有完成，以下文件仍是旧版本：\n");
  struct Case {
    const char *what;
    std::function<QJsonArray()> arrange;
    QString message;
  } cases[] = {
      {"a folder where a file goes",
       [&] {
         makeThing(local(QStringLiteral("d.so")), S_IFDIR);
         return QJsonArray{entry(QStringLiteral("d.so"), {})};
       },
       start + "d.so：文件夹，不是普通文件" + old + "d.so\n请重新运行“检测更新”。"},
      {"a folder where a file goes, its staged file gone",
       [&] {
         makeThing(local(QStringLiteral("d.so")), S_IFDIR);
         const QJsonArray files{entry(QStringLiteral("d.so"), {})};
         QFile::remove(local("d.so.tc-update-" + gone + "-0.tmp"));
         return files;
       },
       start + "d.so：文件夹，不是普通文件" + old + "d.so\n请重新运行“检测更新”。"},
      {"a file where a folder goes, for two files",
       [&] {
         makeThing(local(QStringLiteral("新目录")), S_IFREG);
         return QJsonArray{entry(QStringLiteral("新目录/b.so"), {}), entry(QStringLiteral("新目录/c.so"), {})};
       },
       start + "新目录：文件，不是文件夹" + old + "新目录/b.so\n新目录/c.so\n请重新运行“检测更新”。"},
      {"a FIFO where a folder goes, the staged files gone",
       [&] {
         QDir().mkpath(local(QStringLiteral("新目录")));
         makeThing(local(QStringLiteral("新目录/子目录")), S_IFIFO);
         const QJsonArray files{entry(QStringLiteral("新目录/子目录/b.so"), QStringLiteral("新目录")),
                                entry(QStringLiteral("新目录/子目录/c.so"), QStringLiteral("新目录"))};
         QFile::remove(local("新目录/b.so.tc-update-" + gone + "-0.tmp"));
         QFile::remove(local("新目录/c.so.tc-update-" + gone + "-0.tmp"));
         return files;
       },
       start + "新目录/子目录：命名管道，不是文件夹" + old + "新目录/子目录/b.so\n新目录/子目录/c.so\n请重新运行“检测更新”。"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (const QString &name : {QStringLiteral("d.so"), QStringLiteral("新目录")}) {
      QDir(local(name)).removeRecursively();
      QFile::remove(local(name));
    }
    const QJsonArray files = c.arrange();
    writeFile(local(QStringLiteral("联网升级.placing")), QJsonDocument(QJsonObject{{"files", files}}).toJson());
    auto expected = snapshot(pf.path());
    for (const QString &rel : expected.keys())
      if (rel.endsWith(".tmp") || rel == QStringLiteral("联网升级.placing"))
        expected.remove(rel);
    const Resumed r = resumeInterruptedUpdate(pf.path());
    EXPECT_EQ(resumedMessage(r), c.message);
    EXPECT_SAME_FILES(snapshot(pf.path()), expected);
  }
}

// A note is held to the bound of a list: a longer one is not acted on. And a target that many
// entries name, already holding its new version, is read once: 400 entries naming a 15 MB
// library held a start for 14 s.
TEST_F(UpdaterTest, ALongNoteIsRefusedAndATargetIsReadOnce) {
  const QString gone = goneProcessId();
  const QByteArray bytes = "members library, new build";
  const auto entry = [&](const QString &target, int serial) {
    return QJsonObject{{"target", target},
                       {"staged", target + ".tc-update-" + gone + "-" + QString::number(serial) + ".tmp"},
                       {"md5", md5(bytes)}};
  };
  const QString note = local(QStringLiteral("联网升级.placing"));
  for (const int entries : {maxListEntries, maxListEntries + 1}) {
    SCOPED_TRACE(entries);
    writeFile(local(QStringLiteral("dll_members.so")), "members library, old build");
    writeFile(local("dll_members.so.tc-update-" + gone + "-0.tmp"), bytes);
    QJsonArray files{entry(QStringLiteral("dll_members.so"), 0)};
    for (int i = 1; i < entries; ++i)
      files.append(entry(QStringLiteral("dll_band.so"), i)); // staged files long gone
    writeFile(note, QJsonDocument(QJsonObject{{"files", files}}).toJson());
    const Resumed r = resumeInterruptedUpdate(pf.path());
    const bool used = entries <= maxListEntries;
    EXPECT_EQ(r.placed, used ? QStringList{QStringLiteral("dll_members.so")} : QStringList());
    EXPECT_EQ(readFile(local(QStringLiteral("dll_members.so"))) == bytes, used);
    EXPECT_EQ(resumedMessage(r), used ? QStringLiteral("上次更新没有完成，以下文件仍是旧版本：\ndll_band.so\n请重新运行“检测更新”。")
                                      : QStringLiteral("上次更新没有完成，部分文件可能仍是旧版本。请重新运行“检测更新”。"));
    EXPECT_FALSE(QFile::exists(note));
  }

  // Fifty entries whose target holds its new version already: the file is opened once.
  writeFile(local(QStringLiteral("dll_band.so")), bytes);
  QJsonArray files;
  for (int i = 0; i < 50; ++i)
    files.append(entry(QStringLiteral("dll_band.so"), i));
  writeFile(note, QJsonDocument(QJsonObject{{"files", files}}).toJson());
  const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watcher, 0);
  const auto closeWatcher = qScopeGuard([&] { ::close(watcher); });
  // Closes are watched as well: otherwise the kernel merges back-to-back opens into one event.
  ASSERT_GE(::inotify_add_watch(watcher, QFile::encodeName(local(QStringLiteral("dll_band.so"))).constData(),
                                IN_OPEN | IN_CLOSE_NOWRITE),
            0);
  const Resumed r = resumeInterruptedUpdate(pf.path());
  EXPECT_TRUE(r.stillOld.isEmpty()) << r.stillOld.join(' ').toStdString();
  EXPECT_EQ(resumedMessage(r), QString());
  int opened = 0;
  alignas(inotify_event) char buffer[4096];
  for (ssize_t n; (n = ::read(watcher, buffer, sizeof buffer)) > 0;)
    for (ssize_t at = 0; at < n; at += ssize_t(sizeof(inotify_event) + reinterpret_cast<inotify_event *>(buffer + at)->len))
      opened += (reinterpret_cast<inotify_event *>(buffer + at)->mask & IN_OPEN) ? 1 : 0;
  EXPECT_EQ(opened, 1);
}

// Many entries whose staged files are names of one file (hard links, each for another target):
// the file is read once, not once a name. 4,096 links of one 15 MB file held a start for 182 s.
TEST_F(UpdaterTest, AStagedFileOfManyNamesIsReadOnce) {
  constexpr int kNames = 200;
  const QString gone = goneProcessId();
  const QByteArray bytes(1024 * 1024, 'L');
  const auto target = [](int i) { return QStringLiteral("lib%1.so").arg(i, 3, 10, QLatin1Char('0')); };
  const auto staged = [&](int i) { return target(i) + ".tc-update-" + gone + "-" + QString::number(i) + ".tmp"; };
  const QByteArray first = QFile::encodeName(local(staged(0)));
  writeFile(local(staged(0)), bytes);
  QJsonArray files;
  for (int i = 0; i < kNames; ++i) {
    if (i > 0)
      ASSERT_EQ(::link(first.constData(), QFile::encodeName(local(staged(i))).constData()), 0);
    files.append(QJsonObject{{"target", target(i)}, {"staged", staged(i)}, {"md5", md5(bytes)}});
  }
  writeFile(local(QStringLiteral("联网升级.placing")), QJsonDocument(QJsonObject{{"files", files}}).toJson());
  // The file's reads, whatever its name: reads one after another make one event, and the opens
  // and closes of each name part them.
  const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watcher, 0);
  const auto closeWatcher = qScopeGuard([&] { ::close(watcher); });
  ASSERT_GE(::inotify_add_watch(watcher, first.constData(), IN_ACCESS | IN_OPEN | IN_CLOSE_NOWRITE), 0);

  const Resumed r = resumeInterruptedUpdate(pf.path());
  int reads = 0, opens = 0;
  alignas(inotify_event) char buffer[64 * 1024];
  for (ssize_t n; (n = ::read(watcher, buffer, sizeof buffer)) > 0;)
    for (ssize_t at = 0; at < n; at += ssize_t(sizeof(inotify_event) + reinterpret_cast<inotify_event *>(buffer + at)->len)) {
      const uint32_t mask = reinterpret_cast<inotify_event *>(buffer + at)->mask;
      ASSERT_FALSE(mask & IN_Q_OVERFLOW);
      reads += (mask & IN_ACCESS) ? 1 : 0;
      opens += (mask & IN_OPEN) ? 1 : 0;
    }
  EXPECT_EQ(reads, 1);
  EXPECT_GE(opens, kNames); // every name was looked at
  EXPECT_EQ(r.placed.size(), kNames);
  EXPECT_EQ(resumedMessage(r), QString());
  for (int i = 0; i < kNames; i += 37)
    EXPECT_EQ(readFile(local(target(i))), bytes) << i;
  EXPECT_FALSE(QFile::exists(local(QStringLiteral("联网升级.placing"))));
}

// A staged file swapped or changed after its digest was taken: what stands at its name is put in
// place only when it is the very file that was digested (its device, inode, size and time of
// change), so a swap is refused as tampered, at the next start and in a transfer alike.
TEST_F(UpdaterTest, AStagedFileSwappedAfterItsDigestIsNotPutInPlace) {
  const QString gone = goneProcessId();
  const QByteArray bytes = "members library, new build";
  const QByteArray other = "members library, tampered!";
  ASSERT_EQ(bytes.size(), other.size());
  const QByteArray oldBytes = "members library, old build";
  const QString staged = "dll_members.so.tc-update-" + gone + "-0.tmp";
  QTemporaryDir outside;
  writeFile(outside.path() + "/copy.so", bytes);
  struct Case {
    const char *what;
    std::function<void(const QString &path)> swap;
  } cases[] = {
      {"another file renamed over it",
       [&](const QString &path) {
         writeFile(path + ".other", other);
         ASSERT_TRUE(::rename(QFile::encodeName(path + ".other").constData(), QFile::encodeName(path).constData()) == 0);
       }},
      {"rewritten in place at its size",
       [&](const QString &path) {
         // A change within the tick of the file's clock would keep its time: the tick passes first.
         struct stat st;
         ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
         ASSERT_TRUE(QTest::qWaitFor([&] {
           timespec now;
           ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
           return now.tv_sec > st.st_mtim.tv_sec ||
                  (now.tv_sec == st.st_mtim.tv_sec && now.tv_nsec > st.st_mtim.tv_nsec);
         }, 5000));
         QFile f(path);
         ASSERT_TRUE(f.open(QIODevice::ReadWrite));
         ASSERT_EQ(f.write(other), other.size());
       }},
      {"a link to a file of the same bytes",
       [&](const QString &path) {
         ASSERT_TRUE(QFile::remove(path));
         ASSERT_TRUE(QFile::link(outside.path() + "/copy.so", path));
       }},
  };
  const auto unhook = qScopeGuard([] {
    setResumeHook(nullptr);
    setPlacingHook(nullptr);
  });
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(local(QStringLiteral("dll_members.so")), oldBytes);
    writeFile(local(staged), bytes);
    writePlacingNote(QStringLiteral("dll_members.so"), staged, md5(bytes));
    int swapped = 0;
    setResumeHook([&](const QString &name) {
      ++swapped;
      c.swap(local(name));
    });
    const Resumed r = resumeInterruptedUpdate(pf.path());
    EXPECT_EQ(swapped, 1);
    EXPECT_TRUE(r.placed.isEmpty());
    EXPECT_EQ(resumedMessage(r),
              QStringLiteral("上次更新没有完成，以下文件仍是旧版本：\ndll_members.so\n请重新运行“检测更新”。"));
    EXPECT_EQ(readFile(local(QStringLiteral("dll_members.so"))), oldBytes);
    EXPECT_FALSE(QFileInfo::exists(local(staged)));
    EXPECT_FALSE(QFile::exists(local(QStringLiteral("联网升级.placing"))));
  }
  setResumeHook(nullptr);
  EXPECT_EQ(readFile(outside.path() + "/copy.so"), bytes);

  // In a transfer, between the digest and the rename.
  writeFile(local(QStringLiteral("dll_members.so")), oldBytes);
  writeFile(local(QStringLiteral("dll_band.so")), "band library, old build");
  writeList({serve("TavrinChurch/", "dll_members.so", bytes), serve("TavrinChurch/", "dll_band.so", "band library, new build")});
  auto http = startHttp();
  auto ftpServer = startFtp();
  PartialWindow *w = openPartial(http->port(), ftpServer->port());
  ASSERT_NE(w, nullptr);
  run(w, "超级按钮_检测更新");
  ASSERT_EQ(column(w, 4), (QStringList{"dll_members.so", "dll_band.so"}));
  setPlacingHook([&](int placed) {
    if (placed != 0)
      return;
    const QStringList found = QDir(pf.path()).entryList({QStringLiteral("dll_members.so.tc-update-*.tmp")}, QDir::Files);
    ASSERT_EQ(found.size(), 1);
    cases[0].swap(local(found[0]));
  });
  pf.prompts.log.clear();
  run(w, "超级按钮_联网升级");
  EXPECT_EQ(pf.prompts.texts(), QStringList{QStringLiteral("有1个文件更新失败！请稍后再试……\n"
                                                           "dll_members.so：文件校验值不符\n"
                                                           "以下文件已更新：\ndll_band.so")});
  EXPECT_EQ(readFile(local(QStringLiteral("dll_members.so"))), oldBytes);
  EXPECT_EQ(readFile(local(QStringLiteral("dll_band.so"))), QByteArray("band library, new build"));
  QDirIterator it(pf.path(), {QStringLiteral("*.tmp"), QStringLiteral("联网升级.placing")}, QDir::Files,
                  QDirIterator::Subdirectories);
  EXPECT_FALSE(it.hasNext()) << it.next().toStdString();
}

// While a transfer puts its files in place, a program that starts meanwhile waits as long as it
// was asked to, then leaves them to it and says so; one that sees the transfer let go finishes
// what is left and knows that files may have changed.
TEST_F(UpdaterTest, APlacementUnderWayIsWaitedForABoundedTime) {
  // Staged by a transfer that still runs.
  const QString staged = "dll_members.so.tc-update-" + QString::number(::getppid()) + "-0.tmp";
  writeFile(local(QStringLiteral("dll_members.so")), "members library, old build");
  writeFile(local(staged), "members library, new build");
  writePlacingNote(QStringLiteral("dll_members.so"), staged, md5("members library, new build"));
  const auto before = snapshot(pf.path());
  // The transfer's hold on the folder.
  const auto hold = [&] {
    const int fd = ::open(QFile::encodeName(pf.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_EQ(::flock(fd, LOCK_EX), 0);
    return fd;
  };
  for (const int waitMs : {0, 300}) {
    SCOPED_TRACE(waitMs);
    const int held = hold();
    QElapsedTimer timer;
    timer.start();
    const Resumed r = resumeInterruptedUpdate(pf.path(), waitMs);
    EXPECT_GE(timer.elapsed(), waitMs);
    ::close(held);
    EXPECT_TRUE(r.busy);
    EXPECT_FALSE(r.waited);
    EXPECT_EQ(resumedMessage(r),
              waitMs == 0 ? QString()
                          : QStringLiteral("联网升级正在更新文件，本软件没有等到它完成。请在更新完成后重新启动本软件。"));
    EXPECT_SAME_FILES(snapshot(pf.path()), before);
  }
  // Let go of once this start waits for it: the folder is its own then.
  int held = hold();
  setFolderWaitHook([&] {
    ::close(held);
    held = -1;
  });
  const auto unhook = qScopeGuard([] { setFolderWaitHook(nullptr); });
  const Resumed r = resumeInterruptedUpdate(pf.path(), 60000);
  EXPECT_EQ(held, -1);
  EXPECT_FALSE(r.busy);
  EXPECT_TRUE(r.waited);
  EXPECT_EQ(r.placed, QStringList{QStringLiteral("dll_members.so")});
  EXPECT_EQ(readFile(local(QStringLiteral("dll_members.so"))), QByteArray("members library, new build"));
  EXPECT_FALSE(QFile::exists(local(QStringLiteral("联网升级.placing"))));
}

// A placement that outlasts the main program's wait for the folder: the program says so and goes
// on to its sign-in, leaving the placement to the transfer that holds the folder. The wait is
// 20 s; TC_PLACEMENT_WAIT_MS shortens it for a test, and the default is waited out once.
TEST_F(UpdaterTest, AMainProgramOutlastedByAPlacementSaysSoAndGoesOn) {
  installPrograms(pf);
  if (HasFatalFailure())
    return;
  const QString staged = "dll_members.so.tc-update-" + QString::number(::getpid()) + "-0.tmp";
  writeFile(local(QStringLiteral("dll_members.so")), "members library, old build");
  writeFile(local(staged), "members library, new build");
  writePlacingNote(QStringLiteral("dll_members.so"), staged, md5("members library, new build"));
  const auto before = snapshot(pf.path());
  // Another process holds the folder as a transfer does while it places files, until its input ends.
  QProcess holder;
  holder.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"), QStringLiteral("import fcntl, os, sys\n"
                                                     "fd = os.open(sys.argv[1], os.O_RDONLY | os.O_DIRECTORY)\n"
                                                     "fcntl.flock(fd, fcntl.LOCK_EX)\n"
                                                     "print('held', flush=True)\n"
                                                     "sys.stdin.read()\n"),
                pf.path()});
  const auto release = qScopeGuard([&] {
    holder.closeWriteChannel();
    if (!holder.waitForFinished(10000))
      holder.kill();
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return holder.canReadLine() || holder.state() == QProcess::NotRunning; }, 30000));
  ASSERT_EQ(holder.readLine().trimmed(), QByteArray("held"));

  for (const int waitMs : {1500, 20000}) {
    SCOPED_TRACE(waitMs);
    QMap<QString, QString> env;
    if (waitMs != 20000)
      env[QStringLiteral("TC_PLACEMENT_WAIT_MS")] = QString::number(waitMs);
    QElapsedTimer timer;
    timer.start();
    ProgramProcess main(pf, "TavrinChurch", env);
    ASSERT_TRUE(main.says(QStringLiteral("联网升级正在更新文件，本软件没有等到它完成。请在更新完成后重新启动本软件。")))
        << main.errors().toStdString();
    EXPECT_GE(timer.elapsed(), waitMs);
    if (waitMs != 20000)
      EXPECT_LT(timer.elapsed(), 20000); // the shorter wait is the one taken
    EXPECT_EQ(main.exitCode(), 0) << main.errors().toStdString(); // on to the sign-in, cancelled
    EXPECT_SAME_FILES(snapshot(pf.path()), before);
  }
}

// A file refused while the others go in: the message names it with its reason, and the files that
// are new now.
TEST_F(UpdaterTest, AFileRefusedWhileOthersArePutInPlaceIsNamedWithThoseThatWent) {
  writeFile(local(QStringLiteral("dll_a.so")), "a, old");
  writeFile(local(QStringLiteral("dll_b.so")), "b, old");
  writeFile(local(QStringLiteral("dll_d.so")), "d, old");
  writeList({serve("TavrinChurch/", "dll_a.so", "a, new"), serve("TavrinChurch/", "dll_b.so", "b, new"),
             serve("TavrinChurch/新目录/", "n.so", "n, new"), serve("TavrinChurch/", "dll_d.so", "d, new")});
  QTemporaryDir outside;
  const auto outsideBefore = snapshot(outside.path());
  // Between the checks and the renames: a folder where dll_b.so goes, a link where the new folder
  // would be made.
  setPlacingHook([&](int placed) {
    if (placed == 1) {
      QFile::remove(local(QStringLiteral("dll_b.so")));
      writeFile(local(QStringLiteral("dll_b.so/readme")), "a folder of that name");
    } else if (placed == 2) {
      QFile::link(outside.path(), local(QStringLiteral("新目录")));
    }
  });
  const auto unhook = qScopeGuard([] { setPlacingHook(nullptr); });
  auto http = startHttp();
  auto ftpServer = startFtp();
  PartialWindow *w = openPartial(http->port(), ftpServer->port());
  ASSERT_NE(w, nullptr);
  run(w, "超级按钮_检测更新");
  ASSERT_EQ(column(w, 4).size(), 4);
  pf.prompts.log.clear();
  run(w, "超级按钮_联网升级");
  EXPECT_EQ(pf.prompts.texts(), QStringList{QStringLiteral("有2个文件更新失败！请稍后再试……\n"
                                                           "新目录/n.so：目标路径中有链接\n"
                                                           "程序文件夹中的以下项目妨碍在线升级，请删除后再试：\n"
                                                           "dll_b.so：文件夹，不是普通文件\n"
                                                           "以下文件已更新：\n"
                                                           "dll_a.so\n"
                                                           "dll_d.so")});
  EXPECT_EQ(pf.prompts.log[0].icon, Icon::Error);
  EXPECT_EQ(column(w, 2), (QStringList{QStringLiteral("更新成功"), QStringLiteral("需要更新"),
                                      QStringLiteral("需要更新"), QStringLiteral("更新成功")}));
  EXPECT_EQ(readFile(local(QStringLiteral("dll_a.so"))), QByteArray("a, new"));
  EXPECT_EQ(readFile(local(QStringLiteral("dll_d.so"))), QByteArray("d, new"));
  EXPECT_SAME_FILES(snapshot(outside.path()), outsideBefore);
  QDirIterator it(pf.path(), {QStringLiteral("*.tmp"), QStringLiteral("联网升级.placing")}, QDir::Files,
                  QDirIterator::Subdirectories);
  EXPECT_FALSE(it.hasNext()) << it.next().toStdString();
}

// A message that lists files names ten of them, each name at most about forty characters, and
// how many there are; the box's details hold the whole list. 150 names in the text made a box
// taller than the screen.
TEST_F(UpdaterTest, MessagesNameTenFilesAndHoldEveryOneInTheirDetails) {
  const QString longName = QStringLiteral("a-library-whose-name-is-far-too-long-for-a-message-box.so");
  const QString longShown = QStringLiteral("a-library-whose-na…for-a-message-box.so");
  QStringList names{longName};
  for (int i = 1; i < 150; ++i)
    names << QStringLiteral("lib%1.so").arg(i, 3, 10, QLatin1Char('0'));
  const auto lines = [](const QStringList &files, const QString &why) {
    QStringList out;
    for (const QString &f : files)
      out << (why.isEmpty() ? f : f + QStringLiteral("：") + why);
    return out.join('\n');
  };

  // The start after a cut-off placement whose staged files are all gone.
  const QString gone = goneProcessId();
  QJsonArray entries;
  for (const QString &name : names)
    entries.append(QJsonObject{{"target", name},
                               {"staged", name + ".tc-update-" + gone + "-0.tmp"},
                               {"md5", md5("new " + name.toUtf8())}});
  writeFile(local(QStringLiteral("联网升级.placing")), QJsonDocument(QJsonObject{{"files", entries}}).toJson());
  tellResumed(resumeInterruptedUpdate(pf.path()));
  ASSERT_EQ(pf.prompts.log.size(), 1);
  EXPECT_EQ(pf.prompts.log[0].text, "上次更新没有完成，以下文件仍是旧版本：\n" + longShown + "\n" +
                                        lines(names.mid(1, 9), {}) +
                                        "\n……（共150个文件，点“显示详情”可查看全部）\n请重新运行“检测更新”。");
  EXPECT_EQ(pf.prompts.log[0].details, "仍是旧版本的文件：\n" + lines(names, {}));

  // A transfer in which twelve files arrive with another digest: nothing is put in place.
  const auto serveAll = [&](int altered) {
    QStringList list;
    for (qsizetype i = 0; i < names.size(); ++i) {
      const QByteArray bytes = "new " + names[i].toUtf8();
      list << serve("TavrinChurch/", names[i], i < altered ? bytes + " altered" : bytes);
      if (i < altered)
        list.back() = "TavrinChurch/|" + names[i] + "|" + md5(bytes);
    }
    writeList(list);
  };
  serveAll(12);
  auto http = startHttp();
  auto ftpServer = startFtp();
  PartialWindow *w = openPartial(http->port(), ftpServer->port());
  ASSERT_NE(w, nullptr);
  run(w, "超级按钮_检测更新");
  ASSERT_EQ(column(w, 4).size(), 150);
  pf.prompts.log.clear();
  run(w, "超级按钮_联网升级");
  ASSERT_EQ(pf.prompts.log.size(), 1);
  EXPECT_EQ(pf.prompts.log[0].text, "有12个文件更新失败，没有更新任何文件！请稍后再试……\n" + longShown +
                                        "：文件校验值不符\n" + lines(names.mid(1, 9), "文件校验值不符") +
                                        "\n……（共12个文件，点“显示详情”可查看全部）");
  EXPECT_EQ(pf.prompts.log[0].details, lines(names.mid(0, 12), "文件校验值不符"));

  // Twelve refused while the others go in: both lists are cut in the text and whole in the details.
  serveAll(0);
  run(w, "超级按钮_检测更新");
  ASSERT_EQ(column(w, 4).size(), 150);
  setPlacingHook([&](int placed) {
    if (placed == 0)
      for (qsizetype i = 138; i < names.size(); ++i)
        writeFile(local(names[i] + "/readme"), "a folder of that name");
  });
  const auto unhook = qScopeGuard([] { setPlacingHook(nullptr); });
  pf.prompts.log.clear();
  pf.prompts.answers = {Answer::No};
  run(w, "超级按钮_联网升级");
  ASSERT_EQ(pf.prompts.log.size(), 1);
  EXPECT_EQ(pf.prompts.log[0].text, "有12个文件更新失败！程序文件夹中的以下项目妨碍在线升级，请删除后再试：\n" +
                                        lines(names.mid(138, 10), "文件夹，不是普通文件") +
                                        "\n……（共12项，点“显示详情”可查看全部）\n以下文件已更新：\n" + longShown +
                                        "\n" + lines(names.mid(1, 9), {}) + "\n……（共138个文件，点“显示详情”可查看全部）");
  EXPECT_EQ(pf.prompts.log[0].details, "妨碍在线升级的项目：\n" + lines(names.mid(138), "文件夹，不是普通文件") +
                                           "\n\n已更新的文件：\n" + lines(names.mid(0, 138), {}));
}

} // namespace
