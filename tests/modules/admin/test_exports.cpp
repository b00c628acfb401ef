// The built libraries: their exports, the modal entry, the digest export, and a password set in
// the user window signing in through the real sign-in library.
#include "admin_fixture.h"
#include "library.h"
#include "module_abi.h"
#include "userwindow.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QProcess>

namespace tc::admin::test {
namespace {

// Loads the built module library by appending ".dll" to the name. A load failure is recorded as a
// non-fatal expectation with the loader's error text, and null is still returned, so each caller
// checks the handle itself.
void *library(const char *file) {
  QString error;
  void *h = loadLibrary(moduleLibraryPath(QString::fromUtf8(file) + ".dll"), &error);
  EXPECT_NE(h, nullptr) << error.toStdString();
  return h;
}

// The dynamic symbols a library defines, from nm.
QStringList definedSymbols(const char *file) {
  // Asks nm for the dynamic, defined-only symbols of the same file. Only three-field lines of type
  // "T" (code symbols) are kept, and the list is sorted so the comparison ignores nm's order.
  QProcess nm;
  nm.start(QStringLiteral("nm"), {"-D", "--defined-only", moduleLibraryPath(QString::fromUtf8(file) + ".dll")});
  EXPECT_TRUE(nm.waitForFinished());
  QStringList out;
  for (const QString &line : QString::fromUtf8(nm.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
    const QStringList parts = line.split(' ', Qt::SkipEmptyParts);
    if (parts.size() == 3 && parts[1] == QStringLiteral("T"))
      out << parts[2];
  }
  out.sort();
  return out;
}

// Adds nothing to AdminTest; it only gives these tests their own suite name.
class ExportsTest : public AdminTest {};

TEST_F(ExportsTest, EachLibraryExportsItsContractAndTheTwoUserLibrariesTheModalEntryAndTheDigest) {
  struct Lib {
    const char *file, *number, *name;
    bool modal;
  };
  // The two libraries marked modal must also export the user-management entry and the digest
  // function, while 034 exports only the four contract functions.
  const Lib libs[] = {{"dll_users", "002", "用户管理", true},
                      {"dll_permissions", "027", "权限管理", true},
                      {"dll_menuprefs", "034", "个性菜单管理", false}};
  for (const Lib &l : libs) {
    SCOPED_TRACE(l.file);
    void *h = library(l.file);
    ASSERT_NE(h, nullptr);
    QStringList expected{"系统接口_取版本信息", "系统接口_取接口信息", "外部接口_统一调用接口", "外部接口_统一移动窗口"};
    if (l.modal)
      expected << "外部接口_用户管理" << "取文本MD5值";
    expected.sort();
    // Exact equality means an extra exported function fails as surely as a missing one.
    EXPECT_EQ(definedSymbols(l.file), expected);
    auto version = reinterpret_cast<tc_text_fn>(findSymbol(h, exports::versionInfo));
    ASSERT_NE(version, nullptr);
    // For example, the users library must begin "模块编号：002\r\n模块名称：用户管理\r\n", with CRLF after each
    // line.
    EXPECT_TRUE(QString::fromUtf8(version()).startsWith(
        QStringLiteral("模块编号：%1\r\n模块名称：%2\r\n").arg(QString::fromUtf8(l.number), QString::fromUtf8(l.name))));
  }
}

TEST_F(ExportsTest, TheDigestExportIsThePlainDigestOfTheGbkBytesInBothLibraries) {
  // The sign-in library's digest is the reference that both user libraries must match.
  auto signIn = reinterpret_cast<tc_md5_fn>(findSymbol(library("dll_signin"), exports::textMd5));
  ASSERT_NE(signIn, nullptr);
  for (const char *file : {"dll_users", "dll_permissions"}) {
    SCOPED_TRACE(file);
    auto md5 = reinterpret_cast<tc_md5_fn>(findSymbol(library(file), exports::textMd5));
    ASSERT_NE(md5, nullptr);
    EXPECT_STREQ(md5(""), "d41d8cd98f00b204e9800998ecf8427e");
    // A null pointer is treated like empty text and gives the digest of zero bytes.
    EXPECT_STREQ(md5(nullptr), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_STREQ(md5("中文"), "bcce109775e8e1972e9f5fcda3e12895");
    EXPECT_EQ(QByteArray(md5("中文")), QByteArray(signIn("中文")));
    EXPECT_EQ(QByteArray(md5("a'b")), QByteArray(signIn("a'b"))); // no "'" removal here
    // Text that the GBK conversion cannot carry, such as this emoji, yields an empty string rather
    // than a digest.
    EXPECT_STREQ(md5("😀"), "");
  }
}

TEST_F(ExportsTest, TheModalEntryRefusesHandleZeroAndOtherwiseRunsTheWindowAndReturnsTheCurrentUser) {
  struct Lib {
    const char *file, *window, *caption;
  };
  const Lib libs[] = {{"dll_users", "user_window", "用户管理"}, {"dll_permissions", "permission_window", "权限管理"}};
  for (const Lib &l : libs) {
    SCOPED_TRACE(l.file);
    void *h = library(l.file);
    auto modal = reinterpret_cast<tc_modal_fn>(findSymbol(h, exports::userManagement));
    auto entry = reinterpret_cast<tc_entry_fn>(findSymbol(h, exports::entry));
    ASSERT_TRUE(modal && entry);
    folder->prompts.log.clear();
    folder->prompts.dialogs.clear();
    // Handle 0 is refused with exactly one prompt and no dialog, and the result is an empty
    // string.
    EXPECT_STREQ(modal(0, 0, nullptr, nullptr), "");
    EXPECT_EQ(folder->prompts.texts(), QStringList{"数据库句柄不可为0！"});
    EXPECT_TRUE(folder->prompts.dialogs.isEmpty());

    // The menu entry opens the window modeless; the modal entry then returns its current user.
    ASSERT_TRUE(entry(0, 0, "超级管理员", false, l.caption));
    QWidget *modeless = tc::test::findAny(QString::fromUtf8(l.window));
    ASSERT_NE(modeless, nullptr);
    EXPECT_TRUE(modeless->isVisible());
    EXPECT_EQ(modeless->windowTitle(), QString::fromUtf8(l.caption));
    QString seenTitle;
    // Rejecting the modal dialog at once lets modal() return, and it returns the user set by the
    // entry call above.
    folder->prompts.onDialog = [&](QDialog *d) {
      seenTitle = d->windowTitle();
      d->reject();
    };
    EXPECT_STREQ(modal(1, 0, nullptr, nullptr), "超级管理员");
    folder->prompts.onDialog = nullptr;
    EXPECT_EQ(folder->prompts.dialogs, QStringList{QString::fromUtf8(l.window)});
    EXPECT_EQ(seenTitle, QString::fromUtf8(l.caption));
    // Closed so that this library's window does not stay visible while the next library is tested.
    modeless->close();
  }
}

TEST_F(ExportsTest, APasswordSetInTheUserWindowSignsInThroughTheRealSignInLibrary) {
  auto signIn = reinterpret_cast<tc_sign_in_fn>(findSymbol(library("dll_signin"), exports::signIn));
  ASSERT_NE(signIn, nullptr);
  // The sign-in export runs its own dialog. This callback fills in the name and password and
  // clicks login. If the dialog is still visible, the login was refused, so it is rejected to let
  // signIn return an empty name.
  auto trySignIn = [&](const QString &name, const QString &password) {
    folder->prompts.log.clear();
    folder->prompts.onDialog = [&](QDialog *d) {
      d->findChild<QComboBox *>(QStringLiteral("组合框_管理员名"))->setEditText(name);
      d->findChild<QLineEdit *>(QStringLiteral("编辑框_密码"))->setText(password);
      QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("超级按钮_登录")), Qt::LeftButton);
      if (d->isVisible())
        d->reject();
    };
    const QString user = QString::fromUtf8(signIn(1, 0, "", ""));
    folder->prompts.onDialog = nullptr;
    return user;
  };

  signedInAs(kSuperAdmin);
  QDialog *w = keep(createUserWindow(module));
  ASSERT_NE(w, nullptr);
  addThroughWindow(w, QStringLiteral("小王"), QStringLiteral("春'天"), QStringLiteral("春'天"), QStringLiteral("普通用户"));
  ASSERT_EQ(folder->prompts.texts(), QStringList{"添加用户成功！"});
  // Deleted before sign-in. The QPointer kept by keep() becomes null, so TearDown skips it.
  delete w;
  EXPECT_EQ(trySignIn(QStringLiteral("小王"), QStringLiteral("春'天")), QStringLiteral("小王"));
  // The spelling without the apostrophe also signs in, so the apostrophe makes no difference to
  // the password check; 秋天 fails with an empty name.
  EXPECT_EQ(trySignIn(QStringLiteral("小王"), QStringLiteral("春天")), QStringLiteral("小王"));
  EXPECT_EQ(trySignIn(QStringLiteral("小王"), QStringLiteral("秋天")), QString());

  // He changes his own password; the old one no longer works.
  signedInAs(QStringLiteral("小王"));
  w = keep(createUserWindow(module));
  ASSERT_NE(w, nullptr);
  folder->prompts.log.clear();
  type(w, "编辑框_修改密码_原密码", QStringLiteral("春天"));
  type(w, "编辑框_修改密码_新密码", QStringLiteral("it's-mine"));
  type(w, "编辑框_修改密码_复核密码", QStringLiteral("it's-mine"));
  // No page is chosen, so the change-password fields are on the page the window shows first, and
  // 超级按钮1 submits them.
  click(w, "超级按钮1");
  ASSERT_EQ(folder->prompts.texts(), QStringList{"密码修改成功！"});
  EXPECT_EQ(trySignIn(QStringLiteral("小王"), QStringLiteral("it's-mine")), QStringLiteral("小王"));
  // After the change, only the new password signs in.
  EXPECT_EQ(trySignIn(QStringLiteral("小王"), QStringLiteral("春天")), QString());
}

} // namespace
} // namespace tc::admin::test
