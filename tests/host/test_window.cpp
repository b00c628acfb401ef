/*
 * Drives HostWindow::startUp, which runs the whole start of the host window. It opens the
 * database, flags deposits matured on the given day, signs in through the library, and then builds
 * the title, the status panes and the menus for the signed-in user. The fixture's prompts record
 * every message and dialog, so each case checks what was shown and in which order. setSignIn
 * replaces the library sign-in with a lambda returning a user name. The failure cases check that
 * startUp returns false, logs at most one error and builds no menu.
 */
#include "host_fixture.h"
#include "paths.h"
#include "picturebox.h"
#include "rollupmenu.h"

#include <QFile>
#include <QLabel>
#include <QFileInfo>
#include <QSettings>
#include <QStatusBar>
#include <QToolBar>

namespace tc::host::test {
namespace {

class StartUp : public HostTest {};

TEST_F(StartUp, SignedInWindowShowsChurchNameUserAndMenus) {
  // A deposit due on the start day is added first, so the final flag check proves that startUp
  // marks deposits using the date passed to it.
  const auto due = db->insert(QStringLiteral("存款管理"),
                              {{QStringLiteral("到期日期"), QStringLiteral("2009年10月5日")}});
  ASSERT_TRUE(due);
  answerSignIn(kAdmin, QString::fromLatin1(kAdminPassword));
  HostWindow w;
  ASSERT_TRUE(w.startUp(QDate(2009, 10, 5)));
  // Exactly one dialog, the sign-in, and one success text.
  EXPECT_EQ(folder->prompts.dialogs, QStringList{"用户登陆"});
  EXPECT_EQ(folder->prompts.texts(), QStringList{"用户登录成功！"});

  EXPECT_EQ(w.windowTitle(), "Tavrin基督教会管理系统 V1.7——Tavrin基督教会");
  EXPECT_EQ(w.currentUser(), kAdmin);
  EXPECT_EQ(w.paneText(0), "  当前操作员：超级管理员");
  EXPECT_EQ(w.paneText(2), "  当前数据库为：【本地数据库】");
  EXPECT_EQ(w.paneText(3), "  测试说明");
  EXPECT_EQ(w.toolbarCaptions().size(), 11);
  EXPECT_EQ(w.rollup()->header(), "人员管理");
  EXPECT_EQ(w.rollup()->itemCount(), 7);

  // The controls carry their names.
  for (const char *name : {"图片框_顶", "工具条", "卷帘菜单", "图片框", "状态条"})
    EXPECT_NE(w.findChild<QWidget *>(QString::fromUtf8(name)), nullptr) << name;
  // Four labels, one for each of panes 0 to 3.
  EXPECT_EQ(w.findChild<QStatusBar *>("状态条")->findChildren<QLabel *>().size(), 4);

  // The pictures of the program folder, when the build drew them.
  if (QFileInfo::exists(programPath("style/1/top.jpg"))) {
    EXPECT_FALSE(w.headerPicture()->picture().isNull());
    EXPECT_FALSE(w.moduleArea()->picture().isNull());
  }
  const auto flag = folder->open()->scalar(
      QStringLiteral("SELECT \"是否已到期\" FROM \"存款管理\" WHERE rowid = ?1"), {*due});
  ASSERT_TRUE(flag);
  EXPECT_EQ(flag->toString(), "√");
}

TEST_F(StartUp, EmptyChurchTableLeavesTheDashes) {
  // With the church table emptied, the title ends at the separator with nothing after it.
  ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM \"系统信息表\"")));
  answerSignIn(kAdmin, QString::fromLatin1(kAdminPassword));
  HostWindow w;
  ASSERT_TRUE(w.startUp());
  EXPECT_EQ(w.windowTitle(), "Tavrin基督教会管理系统 V1.7——");
}

TEST_F(StartUp, ClosedSignInDialogEndsWithoutMenus) {
  // Closing the dialog counts as a cancelled sign-in, so startUp returns false and leaves the
  // operator pane empty.
  folder->prompts.onDialog = [](QDialog *d) { d->close(); };
  HostWindow w;
  EXPECT_FALSE(w.startUp());
  EXPECT_EQ(folder->prompts.dialogs, QStringList{"用户登陆"});
  EXPECT_TRUE(w.toolbarCaptions().isEmpty());
  EXPECT_EQ(w.paneText(0), "");
}

TEST_F(StartUp, CancelEndsWithoutMenus) {
  folder->prompts.onDialog = [](QDialog *d) {
    QTest::mouseClick(d->findChild<QPushButton *>("超级按钮_取消"), Qt::LeftButton);
  };
  HostWindow w;
  EXPECT_FALSE(w.startUp());
  EXPECT_TRUE(w.toolbarCaptions().isEmpty());
  // Cancel shows no message at all, unlike the failure cases below.
  EXPECT_TRUE(folder->prompts.log.isEmpty());
}

TEST(StartUpWithoutDatabase, ShowsTheErrorOnceAndCreatesNoFile) {
  // ProgramFolder(false) builds a folder without the database file. startUp must report this once,
  // without a title, raise no sign-in dialog and create no file.
  ProgramFolder folder(false);
  HostWindow w;
  EXPECT_FALSE(w.startUp());
  ASSERT_EQ(folder.prompts.log.size(), 1);
  EXPECT_EQ(folder.prompts.log[0].icon, Icon::Error);
  EXPECT_EQ(folder.prompts.log[0].title, "");
  EXPECT_FALSE(folder.prompts.log[0].text.isEmpty());
  // The key is never part of the message.
  EXPECT_FALSE(folder.prompts.log[0].text.contains(tc::test::kDbPassword));
  EXPECT_TRUE(folder.prompts.dialogs.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(folder.file("data/data.dll")));
}

TEST_F(StartUp, MissingSignInLibraryEndsWithAMessage) {
  QFile::remove(folder->file("dll_signin.so"));
  HostWindow w;
  EXPECT_FALSE(w.startUp());
  ASSERT_EQ(folder->prompts.log.size(), 1);
  EXPECT_EQ(folder->prompts.log[0].icon, Icon::Error);
  EXPECT_TRUE(folder->prompts.log[0].text.contains("dll_signin"));
  EXPECT_TRUE(w.toolbarCaptions().isEmpty());
}

TEST_F(StartUp, SignInLibraryWithoutTheExportEndsWithAMessage) {
  QFile::remove(folder->file("dll_signin.so"));
  // The copied library loads but lacks the sign-in export, and the message must name the missing
  // entry.
  ASSERT_TRUE(QFile::copy(TC_TEST_NOEXPORT, folder->file("dll_signin.so")));
  HostWindow w;
  EXPECT_FALSE(w.startUp());
  ASSERT_EQ(folder->prompts.log.size(), 1);
  EXPECT_EQ(folder->prompts.log[0].icon, Icon::Error);
  EXPECT_TRUE(folder->prompts.log[0].text.contains("外部接口_用户登录"));
  EXPECT_TRUE(w.toolbarCaptions().isEmpty());
}

TEST_F(StartUp, StatusPaneFollowsTheSignedInUser) {
  HostWindow w;
  // The lambda skips the dialog. The user only needs to exist before startUp, where the
  // permissions and the operator pane are filled in.
  w.setSignIn([](QString *) { return std::optional<QString>(QStringLiteral("李四")); });
  addUser("李四", "", ",1005,1005_02,");
  ASSERT_TRUE(w.startUp());
  EXPECT_EQ(w.paneText(0), "  当前操作员：李四");
  EXPECT_EQ(w.toolbarCaptions(), QStringList{"图书管理"});
  EXPECT_EQ(w.rollup()->itemCaptions(), QStringList{"图书借出管理"});
}

// The maker's note in the last pane is read whole at the window's first size, not only once the
// window is maximised: it takes further lines when the room beside the other panes is short.
TEST_F(StartUp, StatusNoteIsWholeAtTheFirstWindowSize) {
  const QString note = QStringLiteral("本软件由 Tavrin 制作，联系电话：0571-88886666，欢迎提出建议和问题。");
  {
    // Closing the block destroys the QSettings, which writes the value to the file before the
    // window reads it.
    QSettings ini(programPath("settings.ini"), QSettings::IniFormat);
    ini.setValue("maker/status_note", note);
  }
  auto w = signedInWindow();
  w->show();
  // The window's first size and a wider one are checked. At each size the wrapped note must fit
  // the pane's height, and the pane must end inside the status bar.
  for (const QSize size : {QSize(725, 544), QSize(1024, 700)}) {
    SCOPED_TRACE(size.width());
    w->resize(size);
    // Delivering the posted layout requests makes the status bar lay out its panes before their
    // geometry is read.
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    auto *pane = w->findChild<QLabel *>(QStringLiteral("状态条_窗格3"));
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->isVisible());
    EXPECT_EQ(pane->text(), QStringLiteral("  ") + note);
    const QRect room = pane->contentsRect();
    ASSERT_GT(room.width(), 0);
    // A word-wrapped bounding rect at the pane's width gives the height the whole note needs. The
    // 10000 only leaves room for any number of lines.
    const QRect needed =
        pane->fontMetrics().boundingRect(QRect(0, 0, room.width(), 10000), Qt::TextWordWrap, pane->text());
    EXPECT_LE(needed.height(), room.height()) << needed.height() << " in " << room.height();
    EXPECT_LE(pane->geometry().right(), w->findChild<QStatusBar *>(QStringLiteral("状态条"))->width());
  }
}

TEST_F(StartUp, ReadOnlyDatabaseIsToldOnceAtStartUp) {
  // The fixture's connection is closed before the file is made read-only. A user whose writes
  // ignore file permissions cannot show the case, so the test skips.
  db.reset();
  const QString file = folder->file("data/data.dll");
  ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
  if (QFileInfo(file).isWritable())
    GTEST_SKIP() << "this user writes read-only files (root)";
  HostWindow w;
  w.setSignIn([](QString *) { return std::optional<QString>(kAdmin); });
  ASSERT_TRUE(w.startUp());
  ASSERT_EQ(folder->prompts.log.size(), 1);
  // A read-only file still lets the program start. It gives one warning that mentions 只读 and still
  // builds the menus.
  EXPECT_EQ(folder->prompts.log[0].icon, Icon::Warning);
  EXPECT_TRUE(folder->prompts.log[0].text.contains("只读")) << folder->prompts.log[0].text.toStdString();
  EXPECT_FALSE(w.toolbarCaptions().isEmpty());
}

TEST_F(StartUp, WritableDatabaseStartsWithoutAWord) {
  HostWindow w;
  w.setSignIn([](QString *) { return std::optional<QString>(kAdmin); });
  ASSERT_TRUE(w.startUp());
  EXPECT_TRUE(folder->prompts.log.isEmpty());
  // A clean start leaves exit code 0 and shows no message.
  EXPECT_EQ(w.startUpExitCode(), 0);
}

} // namespace
} // namespace tc::host::test
