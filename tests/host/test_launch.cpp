/*
 * Tests how the main window acts on its toolbar entries and roll-up items: loading a module
 * library from the program folder and passing it five arguments, refusing library names that lead
 * out of that folder, opening the help page and the forum address, running the updater, and asking
 * before exit. The Launch fixture points TC_TEST_RECORD at a file in the temporary folder, where
 * the installed test module writes one line per launch; install copies a built test library under
 * the ".so" name that a menu row's ".dll" name leads to. clickItem shows a toolbar entry's roll-up
 * group before clicking an item by its index. Prompts and shell calls go to the folder's recording
 * objects and are asserted from their logs, except in the last test, which drives a real message
 * box.
 */
#include "host_fixture.h"

#include <QMessageBox>
#include "launch.h"
#include "paths.h"
#include "rollupmenu.h"

#include <QDir>
#include <QListWidget>
#include <QToolButton>
#include "picturebox.h"
#include <QFile>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QToolBar>

namespace tc::host::test {
namespace {

class Launch : public HostTest {
protected:
  void SetUp() override {
    HostTest::SetUp();
    record = folder->file("record.txt");
    // Set before any window exists so that every module launched in the test writes to this test's
    // own file; TearDown unsets it.
    qputenv("TC_TEST_RECORD", record.toLocal8Bit());
  }
  void TearDown() override {
    qunsetenv("TC_TEST_RECORD");
    HostTest::TearDown();
  }
  void install(const char *built, const QString &as) {
    // QFile::copy does not overwrite an existing file, so any earlier copy is removed first.
    QFile::remove(folder->file(as));
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(built), folder->file(as))) << as.toStdString();
  }
  // An absent file means nothing was launched yet and gives an empty list.
  QStringList recorded() const {
    QFile f(record);
    if (!f.open(QIODevice::ReadOnly))
      return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  }
  // Shows the roll-up group of a toolbar entry and clicks the item with that caption.
  void clickItem(HostWindow &w, const QString &entry, const QString &item) {
    w.toolbarClicked(w.toolbarCaptions().indexOf(entry));
    const int index = w.rollup()->itemCaptions().indexOf(item);
    ASSERT_GE(index, 0) << item.toStdString();
    w.rollupItemClicked(0, index);
  }
  QString record;
};

// Both clicks launch, so two identical lines are recorded, each the five arguments joined by "|",
// the second being the module area's window id as an integer. The apostrophe in the caption must
// not stop its menu row from being found.
TEST_F(Launch, EntryGetsTheFiveArguments) {
  install(TC_TEST_MODULE, "dll_testmodule.so");
  // A caption with an apostrophe still finds its row.
  addMenuRow("1006_90", "测试'模块", "1006", 5, "dll_testmodule.dll");
  auto w = signedInWindow();
  clickItem(*w, "系统管理", "测试'模块");
  clickItem(*w, "系统管理", "测试'模块");
  const QString expected = QStringLiteral("0|%1|超级管理员|0|测试'模块")
                               .arg(static_cast<qint64>(w->moduleArea()->winId()));
  EXPECT_EQ(recorded(), (QStringList{expected, expected}));
  EXPECT_EQ(w->currentCaption(), "测试'模块");
  EXPECT_EQ(w->paneText(1), "  当前操作：测试'模块");
  EXPECT_TRUE(folder->prompts.log.isEmpty());
}

// A missing library or a library without the entry point only sets the status pane: no prompt and
// no shell call. Calling launchModule directly tells the three cases apart, an empty name being
// Refused.
TEST_F(Launch, MissingLibraryOrExportOnlyChangesTheStatusBar) {
  install(TC_TEST_NOEXPORT, "dll_noexport.so");
  addMenuRow("1006_91", "没有文件", "1006", 5, "dll_absent.dll");
  addMenuRow("1006_92", "没有接口", "1006", 5, "dll_noexport.dll");
  auto w = signedInWindow();
  clickItem(*w, "系统管理", "没有文件");
  EXPECT_EQ(w->paneText(1), "  当前操作：没有文件");
  clickItem(*w, "系统管理", "没有接口");
  EXPECT_EQ(w->paneText(1), "  当前操作：没有接口");
  EXPECT_TRUE(folder->prompts.log.isEmpty());
  EXPECT_TRUE(folder->shell.calls.isEmpty());

  LaunchArgs args;
  EXPECT_EQ(launchModule("dll_absent.dll", args), LaunchResult::NotLoaded);
  EXPECT_EQ(launchModule("dll_noexport.dll", args), LaunchResult::NoExport);
  EXPECT_EQ(launchModule("", args), LaunchResult::Refused);
}

// With the program folder moved to "inner", "../x.dll" and "a/b.dll" would lead to the installed
// copies, so an empty record file proves each name was refused before any load; the folder is set
// back before the menu part.
TEST_F(Launch, PathsOutsideTheProgramFolderAreRefusedUnloaded) {
  // Working copies of the recording module where the refused names would lead.
  const QString inner = folder->file("inner");
  ASSERT_TRUE(QDir().mkpath(inner + "/a"));
  install(TC_TEST_MODULE, "x.so");
  install(TC_TEST_MODULE, "inner/a/b.so");
  setProgramDir(inner);
  LaunchArgs args;
  args.caption = "x";
  for (const char *name : {"../x.dll", "a/b.dll", "a\\b.dll", "..", "/abs/x.dll"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(launchModule(QString::fromUtf8(name), args), LaunchResult::Refused);
  }
  setProgramDir(folder->path());
  EXPECT_TRUE(recorded().isEmpty());

  // The same names in a menu row do nothing either.
  addMenuRow("1006_93", "越界", "1006", 5, "../x.dll");
  auto w = signedInWindow();
  clickItem(*w, "系统管理", "越界");
  EXPECT_TRUE(recorded().isEmpty());
  EXPECT_TRUE(folder->prompts.log.isEmpty());
}

// Only the first item click launches: the header button and an index of -1 leave the record at one
// line and the status pane as it was.
TEST_F(Launch, GroupHeaderClickChangesNothing) {
  install(TC_TEST_MODULE, "dll_testmodule.so");
  addMenuRow("1000_90", "测试模块", "1000", 5, "dll_testmodule.dll");
  auto w = signedInWindow();
  clickItem(*w, "人员管理", "测试模块");
  QTest::mouseClick(w->rollup()->headerButton(), Qt::LeftButton);
  w->rollupItemClicked(0, -1);
  EXPECT_EQ(recorded().size(), 1);
  EXPECT_EQ(w->paneText(1), "  当前操作：测试模块");
}

// A real mouse click needs the window shown; the item is scrolled into view so that its rectangle
// lies inside the viewport.
TEST_F(Launch, ClickingAnItemInTheListLaunchesIt) {
  install(TC_TEST_MODULE, "dll_testmodule.so");
  addMenuRow("1000_90", "测试模块", "1000", 5, "dll_testmodule.dll");
  auto w = signedInWindow();
  w->show();
  clickRollupItem(*w, "测试模块");
  EXPECT_EQ(recorded().size(), 1);
}

// The page is written only if the delivered folder lacks it; the shell is asked to open it by its
// full path under the program folder.
TEST_F(Launch, HelpOpensThePageThenLaunchesNothing) {
  if (!QFile::exists(folder->file("dovad.html")))
    ASSERT_NO_FATAL_FAILURE(tc::test::writeFile(folder->file("dovad.html"), "<html></html>"));
  auto w = signedInWindow();
  clickItem(*w, "系统管理", "dovad");
  ASSERT_EQ(folder->shell.calls.size(), 1);
  EXPECT_EQ(folder->shell.calls[0].what, "open");
  EXPECT_EQ(folder->shell.calls[0].target, programPath("dovad.html"));
  EXPECT_TRUE(folder->prompts.log.isEmpty());
  EXPECT_EQ(w->paneText(1), "  当前操作：dovad");
}

TEST_F(Launch, MissingHelpPageIsReported) {
  QFile::remove(folder->file("dovad.html"));
  auto w = signedInWindow();
  clickItem(*w, "系统管理", "dovad");
  EXPECT_TRUE(folder->shell.calls.isEmpty());
  ASSERT_EQ(folder->prompts.log.size(), 1);
  EXPECT_EQ(folder->prompts.log[0].icon, Icon::Error);
}

// Each click first shows the advice. With the updater absent an error follows and nothing runs;
// with an executable file present the shell waits on it by absolute path with no arguments; when
// the shell cannot start it, the error follows again.
TEST_F(Launch, UpdaterIsAdvisedThenRunByAbsolutePath) {
  QFile::remove(folder->file("联网升级"));
  auto w = signedInWindow();
  clickItem(*w, "系统管理", "联网升级");
  // Not there: the advice, then a clear message; nothing is run.
  ASSERT_EQ(folder->prompts.log.size(), 2);
  EXPECT_EQ(folder->prompts.log[0].icon, Icon::Information);
  EXPECT_EQ(folder->prompts.log[0].title, "");
  EXPECT_EQ(folder->prompts.log[0].text,
            "建议使用联网升级时，不要在主程序中使用！请单独运行联网升级程序，\n"
            "以免当主程序有更新时，造成主程序无法更新的错误！");
  EXPECT_EQ(folder->prompts.log[1].icon, Icon::Error);
  EXPECT_TRUE(folder->prompts.log[1].text.contains("联网升级"));
  EXPECT_TRUE(folder->shell.calls.isEmpty());

  QFile updater(folder->file("联网升级"));
  ASSERT_TRUE(updater.open(QIODevice::WriteOnly));
  updater.write("#!/bin/sh\nexit 0\n");
  updater.close();
  updater.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  folder->prompts.log.clear();
  clickItem(*w, "系统管理", "联网升级");
  ASSERT_EQ(folder->prompts.log.size(), 1);
  ASSERT_EQ(folder->shell.calls.size(), 1);
  EXPECT_EQ(folder->shell.calls[0].what, "wait");
  EXPECT_EQ(folder->shell.calls[0].target, folder->file("联网升级"));
  EXPECT_TRUE(folder->shell.calls[0].args.isEmpty());

  // A program that cannot be started is reported too.
  folder->shell.result = false;
  folder->prompts.log.clear();
  clickItem(*w, "系统管理", "联网升级");
  ASSERT_EQ(folder->prompts.log.size(), 2);
  EXPECT_EQ(folder->prompts.log[1].icon, Icon::Error);
}

// Only http and https addresses with a host are opened, the scheme in any case; anything else,
// empty included, gives one warning and no shell call.
TEST_F(Launch, ForumOpensOnlyWebAddresses) {
  struct Case {
    const char *url;
    bool opened;
  };
  const Case cases[] = {
      {"https://forum.example.org/", true},
      {"http://forum.example.org/bbs?id=3", true},
      {"HTTPS://forum.example.org/", true},
      {"", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://forum.example.org/", false},
      {"/usr/bin/xterm", false},
      {"http://", false},
  };
  auto w = signedInWindow();
  const int forum = w->toolbarCaptions().indexOf("交流论坛");
  ASSERT_GE(forum, 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.url);
    {
      // The inner scope destroys this QSettings, which writes the value to the file before the
      // click reads it.
      QSettings ini(folder->file("settings.ini"), QSettings::IniFormat);
      ini.setValue("forum/url", QString::fromUtf8(c.url));
    }
    folder->shell.calls.clear();
    folder->prompts.log.clear();
    w->toolbarClicked(forum);
    // The roll-up group follows the caption either way.
    EXPECT_EQ(w->rollup()->header(), "交流论坛");
    if (c.opened) {
      ASSERT_EQ(folder->shell.calls.size(), 1);
      EXPECT_EQ(folder->shell.calls[0].what, "open");
      EXPECT_TRUE(folder->shell.calls[0].target.startsWith("http", Qt::CaseInsensitive));
      EXPECT_TRUE(folder->prompts.log.isEmpty());
    } else {
      EXPECT_TRUE(folder->shell.calls.isEmpty());
      ASSERT_EQ(folder->prompts.log.size(), 1);
      EXPECT_EQ(folder->prompts.log[0].icon, Icon::Warning);
    }
  }
  // A web address that the desktop cannot open is told, not dropped.
  QSettings(folder->file("settings.ini"), QSettings::IniFormat).setValue("forum/url", "https://forum.example.org/");
  // The address is acceptable but the shell reports failure, so the user gets the error instead of
  // nothing.
  folder->shell.result = false;
  folder->shell.calls.clear();
  folder->prompts.log.clear();
  w->toolbarClicked(forum);
  EXPECT_EQ(folder->shell.calls.size(), 1);
  ASSERT_EQ(folder->prompts.log.size(), 1);
  EXPECT_EQ(folder->prompts.log[0].text, "无法打开交流论坛网页！");
  EXPECT_EQ(folder->prompts.log[0].icon, Icon::Error);
}

// The desktop's opener starts but finds no browser: the user is told, for the forum and the help
// page alike, once the opener has given up.
TEST_F(Launch, ForumAndHelpTellWhenTheOpenerGivesUp) {
  if (!QFile::exists(folder->file("dovad.html")))
    ASSERT_NO_FATAL_FAILURE(tc::test::writeFile(folder->file("dovad.html"), "<html></html>"));
  QSettings(folder->file("settings.ini"), QSettings::IniFormat).setValue("forum/url", "https://forum.example.org/");
  auto w = signedInWindow();
  // The shell call itself succeeds and the failure arrives afterwards, so each case waits up to
  // 5000 ms for the error prompt.
  folder->shell.openFailsLater = true;
  struct Case {
    const char *what;
    std::function<void()> run;
    QString message;
  };
  const Case cases[] = {
      {"forum", [&] { w->toolbarClicked(w->toolbarCaptions().indexOf("交流论坛")); },
       QStringLiteral("无法打开交流论坛网页！")},
      {"help", [&] { clickItem(*w, "系统管理", "dovad"); }, QStringLiteral("无法打开帮助文件“dovad.html”！")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    folder->prompts.log.clear();
    folder->shell.calls.clear();
    c.run();
    ASSERT_EQ(folder->shell.calls.size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !folder->prompts.log.isEmpty(); }, 5000));
    EXPECT_EQ(folder->prompts.log[0].text, c.message);
    EXPECT_EQ(folder->prompts.log[0].icon, Icon::Error);
  }
}

// Cancel keeps the window, though the roll-up header still follows the entry; Ok hides it and
// emits quitRequested once, and the log size of 2 shows the close after Ok asks no second
// question.
TEST_F(Launch, ExitCommandAsksAndEndsOnlyOnOk) {
  auto w = signedInWindow();
  w->show();
  QSignalSpy quit(w.get(), &HostWindow::quitRequested);
  const int exit = w->toolbarCaptions().indexOf("退出系统");
  ASSERT_GE(exit, 0);

  folder->prompts.answers = {Answer::Cancel};
  w->toolbarClicked(exit);
  ASSERT_EQ(folder->prompts.log.size(), 1);
  EXPECT_EQ(folder->prompts.log[0].icon, Icon::Question);
  EXPECT_EQ(folder->prompts.log[0].title, "温馨提示");
  EXPECT_EQ(folder->prompts.log[0].text, "您真的要退出系统吗？");
  EXPECT_EQ(folder->prompts.log[0].buttons, Buttons::OkCancel);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->rollup()->header(), "退出系统");
  EXPECT_EQ(quit.count(), 0);

  folder->prompts.answers = {Answer::Ok};
  w->toolbarClicked(exit);
  EXPECT_EQ(folder->prompts.log.size(), 2); // no second question from the close
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(quit.count(), 1);
}

TEST_F(Launch, ClosingTheWindowAsksFirst) {
  auto w = signedInWindow();
  w->show();
  QSignalSpy quit(w.get(), &HostWindow::quitRequested);
  folder->prompts.answers = {Answer::Cancel};
  // close() returns false while the answer is Cancel, so the window stays shown.
  EXPECT_FALSE(w->close());
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(quit.count(), 0);
  folder->prompts.answers = {Answer::Ok};
  EXPECT_TRUE(w->close());
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(quit.count(), 1);
  EXPECT_EQ(folder->prompts.log.size(), 2);
}

// The exit question through the real message box: its 确定 (clicked or Return) ends the
// program, its 取消 (clicked or Esc) keeps it, from the toolbar and from the close button alike.
TEST_F(Launch, RealExitQuestionEndsOnItsOkButton) {
  struct Case {
    const char *name;
    bool fromToolbar;
    tc::test::ModalDriver::Step press;
    bool ends;
  };
  const Case cases[] = {
      {"toolbar, 确定 clicked", true, tc::test::pressButton(QMessageBox::Ok), true},
      {"toolbar, Return", true, tc::test::pressKey(Qt::Key_Return), true},
      {"toolbar, 取消 clicked", true, tc::test::pressButton(QMessageBox::Cancel), false},
      {"close button, 确定 clicked", false, tc::test::pressButton(QMessageBox::Ok), true},
      {"close button, Return", false, tc::test::pressKey(Qt::Key_Return), true},
      {"close button, Esc", false, tc::test::pressKey(Qt::Key_Escape), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto w = signedInWindow();
    w->show();
    QSignalSpy quit(w.get(), &HostWindow::quitRequested);
    tc::test::RealPrompts real;
    QString question;
    // The driver records the question's text when the box is a QMessageBox, empty otherwise, then
    // presses the case's button or key; handled and unexpected then prove exactly one box
    // appeared.
    tc::test::ModalDriver driver({[&](QWidget *box) {
      question = qobject_cast<QMessageBox *>(box) ? qobject_cast<QMessageBox *>(box)->text() : QString();
      c.press(box);
    }});
    if (c.fromToolbar)
      clickToolbarEntry(*w, QStringLiteral("退出系统"));
    else
      w->close();
    EXPECT_EQ(driver.handled(), 1);
    EXPECT_EQ(driver.unexpected(), 0); // one question, not a second one from the close
    EXPECT_EQ(question, QStringLiteral("您真的要退出系统吗？"));
    EXPECT_EQ(w->isVisible(), !c.ends);
    EXPECT_EQ(quit.count(), c.ends ? 1 : 0);
  }
}

} // namespace
} // namespace tc::host::test
