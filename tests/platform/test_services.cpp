#include "library.h"
#include "paths.h"
#include "settings.h"
#include "shell.h"
#include "translations.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QTranslator>
#include <QWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <gtest/gtest.h>

using namespace tc;

TEST(Library, OnlyBareNamesMapIntoTheProgramFolder) {
  setProgramDir(QStringLiteral("/opt/app"));
  EXPECT_EQ(moduleLibraryPath(QStringLiteral("dll_members.dll")), QStringLiteral("/opt/app/dll_members.so"));
  for (const char *bad : {"", "../x.dll", "sub/dll.dll", "/etc/x.dll", "..\\x.dll", "..", ".dll"})
    EXPECT_EQ(moduleLibraryPath(QString::fromUtf8(bad)), QString()) << bad;
  EXPECT_EQ(loadLibrary(QStringLiteral("relative.so")), nullptr);
  EXPECT_EQ(loadLibrary(QStringLiteral("/opt/app/missing.so")), nullptr);
}

TEST(Settings, CreatedOnceOwnerOnlyWithAGeneratedKey) {
  QTemporaryDir dir;
  const QString ini = dir.path() + "/settings.ini";
  ASSERT_TRUE(ensureSettingsFile(ini));
  EXPECT_EQ(QFile::permissions(ini) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
  Settings first;
  ASSERT_TRUE(loadSettingsFrom(ini, &first));
  EXPECT_GE(first.databasePassword.size(), 16);
  ASSERT_TRUE(ensureSettingsFile(ini)); // an existing file is left alone
  Settings second;
  ASSERT_TRUE(loadSettingsFrom(ini, &second));
  EXPECT_EQ(first.databasePassword, second.databasePassword);
  QString error;
  EXPECT_FALSE(loadSettingsFrom(dir.path() + "/none.ini", &second, &error));
  EXPECT_FALSE(error.isEmpty());
}

// While a program runs and is waited for, the windows keep painting (they are not frozen), but
// input is held back so that nothing re-enters the command that waits.
TEST(Shell, WaitingForAProgramKeepsWindowsPainting) {
  class Counting : public QWidget {
  public:
    int paints = 0;

  protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
  };
  Counting w;
  w.resize(100, 100);
  w.show();
  QTimer repaint;
  QObject::connect(&repaint, &QTimer::timeout, &w, [&w] { w.update(); });
  repaint.start(20);
  QCoreApplication::processEvents();
  w.paints = 0;
  QElapsedTimer timer;
  timer.start();
  ASSERT_TRUE(shell().runAndWait(QStringLiteral("/bin/sleep"), {QStringLiteral("0.5")}));
  EXPECT_GE(timer.elapsed(), 450);
  EXPECT_GT(w.paints, 3);
  EXPECT_FALSE(shell().runAndWait(QStringLiteral("/nonexistent/program"), {}));
}

TEST(Translations, QtsOwnDialogsSpeakChinese) {
  ASSERT_TRUE(loadQtTranslations());
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "&Open"), QStringLiteral("打开(&O)"));
  EXPECT_EQ(QCoreApplication::translate("QPrintPreviewDialog", "Print Preview"), QStringLiteral("打印预览"));
  // Other tests read Qt's English texts: the translator goes again.
  for (QTranslator *t : QCoreApplication::instance()->findChildren<QTranslator *>())
    QCoreApplication::removeTranslator(t);
}

// The desktop's opener is run as a child: one that starts and then finds nothing to open with
// (no browser) is reported through the callback, one that opens is not, and the address reaches
// it as one argument.
TEST(Shell, OpenTellsWhenTheDesktopsOpenerFails) {
  QTemporaryDir bin;
  ASSERT_TRUE(bin.isValid());
  const QByteArray oldPath = qgetenv("PATH");
  qputenv("PATH", bin.path().toUtf8());
  struct Case {
    int exitCode;
    bool toldFailed;
  };
  for (const Case c : {Case{3, true}, Case{0, false}}) {
    SCOPED_TRACE(c.exitCode);
    const QString seen = bin.path() + "/seen";
    QFile::remove(seen);
    QFile opener(bin.path() + "/xdg-open");
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly | QIODevice::Truncate));
    opener.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\nexit %2\n").arg(seen).arg(c.exitCode).toUtf8());
    opener.close();
    opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QObject context;
    bool failed = false;
    ASSERT_TRUE(shell().open(QStringLiteral("https://forum.example.org/a b?x=1"), &context, [&] { failed = true; }));
    ASSERT_EQ(openersNotJudged(), 1);
    // The opener's end judged: whatever the service decided has happened.
    ASSERT_TRUE(QTest::qWaitFor([] { return openersNotJudged() == 0; }, 10000));
    EXPECT_EQ(failed, c.toldFailed);
    QFile f(seen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.size() > 0; }, 5000));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("https://forum.example.org/a b?x=1"));
  }
  // A window closed before the opener gave up is not called back.
  {
    auto context = std::make_unique<QObject>();
    bool failed = false;
    QFile opener(bin.path() + "/xdg-open");
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly | QIODevice::Truncate));
    opener.write("#!/bin/sh\n/bin/sleep 0.3\nexit 3\n");
    opener.close();
    ASSERT_TRUE(shell().open(QStringLiteral("https://forum.example.org/"), context.get(), [&] { failed = true; }));
    context.reset();
    ASSERT_EQ(openersNotJudged(), 1);
    ASSERT_TRUE(QTest::qWaitFor([] { return openersNotJudged() == 0; }, 10000));
    EXPECT_FALSE(failed);
  }
  qputenv("PATH", oldPath);
}
