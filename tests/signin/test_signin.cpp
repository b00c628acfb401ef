#include "digest.h"
#include "instance.h"
#include "library.h"
#include "module_abi.h"
#include "paths.h"
#include "support.h"

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QLockFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using tc::Icon;
using tc::test::kAdminPassword;
using tc::test::ProgramFolder;
const QString kAdmin = QStringLiteral("超级管理员");
const QString kFailed = QStringLiteral("用户名不存在或用户密码错误，登录失败！");
const QString kSuccess = QStringLiteral("用户登录成功！");

template <typename Fn> Fn symbol(const char *name) {
  void *lib = tc::loadLibrary(tc::programPath("dll_signin.so"));
  return lib ? reinterpret_cast<Fn>(tc::findSymbol(lib, name)) : nullptr;
}

// A temporary program folder with the delivered database, a private runtime folder for the
// single-instance lock, and the sign-in library of the build.
class SignIn : public tc::test::ProgramFolderTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ProgramFolderTest::SetUp());
    signInFn = symbol<tc_sign_in_fn>(tc::exports::signIn);
    ASSERT_NE(signInFn, nullptr);
  }

  QString signIn() {
    const char *r = signInFn(0, 0, "", "");
    return QString::fromUtf8(r ? r : "<null>");
  }

  void addUser(const QString &name, const QString &stored) {
    ASSERT_TRUE(db->exec(QStringLiteral("INSERT INTO \"用户管理\" (\"用户名\", \"用户密码\", \"用户组\", "
                                        "\"权限\") VALUES (?1, ?2, '普通用户', '*')"),
                         {name, stored}));
  }
  QString storedPassword(const QString &name) {
    const auto v = folder->open()->scalar(
        QStringLiteral("SELECT \"用户密码\" FROM \"用户管理\" WHERE \"用户名\" = ?1"), {name});
    return v ? v->toString() : QStringLiteral("<none>");
  }

  struct Seen {
    bool stillOpen = false;
    QString passwordAfter;
    QString focus;
  };

  tc_sign_in_fn signInFn = nullptr;
};

TEST_F(SignIn, DialogHasItsControlsAndListsTheUsersInTableOrder) {
  addUser("张三", "");
  addUser(kAdmin + "\u3000", ""); // stored before names were trimmed: shown once, as the name it copies
  addUser(" 李四 ", "");
  QStringList names;
  QString caption;
  TC_EXPECT_DIALOG(folder->prompts, [&](QDialog *d) {
    caption = d->windowTitle();
    for (const char *n : {"图片框1", "高级选择夹1", "组合框_管理员名", "编辑框_密码",
                          "超级按钮_软件说明", "超级按钮_登录", "超级按钮_取消"})
      EXPECT_NE(d->findChild<QWidget *>(QString::fromUtf8(n)), nullptr) << n;
    auto *tabs = d->findChild<QTabWidget *>(QStringLiteral("高级选择夹1"));
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->tabText(0), "用户信息");
    EXPECT_EQ(d->findChild<QLineEdit *>("编辑框_密码")->echoMode(), QLineEdit::Password);
    auto *combo = d->findChild<QComboBox *>(QStringLiteral("组合框_管理员名"));
    for (int i = 0; i < combo->count(); ++i)
      names << combo->itemText(i);
    d->reject();
  });
  EXPECT_EQ(signIn(), "");
  EXPECT_EQ(caption, "用户登陆");
  EXPECT_EQ(names, (QStringList{kAdmin, "张三", "李四"}));
  EXPECT_EQ(folder->prompts.dialogs, QStringList{"用户登陆"});
}

TEST_F(SignIn, ChecksOfNameAndPassword) {
  addUser("abc", *tc::hashPassword("pw"));
  addUser(" lead", *tc::hashPassword("pw"));
  addUser("sp", *tc::hashPassword(" pw "));
  addUser("empty", "");
  // A look-alike of the super administrator stored before names were trimmed.
  addUser(kAdmin + " ", *tc::hashPassword("twin"));
  addUser("twin ", *tc::hashPassword("first"));
  addUser("twin", *tc::hashPassword("second"));
  struct Case {
    const char *name;
    const char *password;
    const char *result;  // what the export returns
    const char *message; // the last message shown
    Icon icon;
  };
  const Case cases[] = {
      {"超级管理员", kAdminPassword, "超级管理员", "用户登录成功！", Icon::Information},
      {"超级管理员", "wrong", "", "用户名不存在或用户密码错误，登录失败！", Icon::Error},
      {"ab'c", "p'w", "abc", "用户登录成功！", Icon::Information},     // apostrophes removed
      {"'a'b'c'", "'pw'", "abc", "用户登录成功！", Icon::Information},
      {"   ", "pw", "", "用户名不能为空，请重新输入！", Icon::Error},
      {"'''", "pw", "", "用户名不能为空，请重新输入！", Icon::Error},
      {"abc", "   ", "", "用户密码不能为空，请重新输入！", Icon::Error},
      {"abc", "''", "", "用户密码不能为空，请重新输入！", Icon::Error},
      // Blanks around a name, ASCII or full-width, are not part of it.
      {" abc", "pw", "abc", "用户登录成功！", Icon::Information},
      {"\u3000abc\t ", "pw", "abc", "用户登录成功！", Icon::Information},
      {"a bc", "pw", "", "用户名不存在或用户密码错误，登录失败！", Icon::Error},
      // A name stored with a blank is still found, and signed in as stored (every window finds
      // the user's row by it).
      {" lead", "pw", " lead", "用户登录成功！", Icon::Information},
      {"lead", "pw", " lead", "用户登录成功！", Icon::Information},
      // The row stored under the exact name comes before a look-alike.
      {"超级管理员 ", kAdminPassword, "超级管理员", "用户登录成功！", Icon::Information},
      {"超级管理员 ", "twin", "", "用户名不存在或用户密码错误，登录失败！", Icon::Error},
      {"twin", "second", "twin", "用户登录成功！", Icon::Information},
      {"twin", "first", "", "用户名不存在或用户密码错误，登录失败！", Icon::Error},
      {"sp", " pw ", "sp", "用户登录成功！", Icon::Information},       // spaces digested
      {"sp", "pw", "", "用户名不存在或用户密码错误，登录失败！", Icon::Error},
      {"empty", "anything", "", "用户名不存在或用户密码错误，登录失败！", Icon::Error},
      {"nobody", "pw", "", "用户名不存在或用户密码错误，登录失败！", Icon::Error},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " / " + c.password);
    folder->prompts.log.clear();
    auto seen = std::make_shared<Seen>();
    const QString name = QString::fromUtf8(c.name), password = QString::fromUtf8(c.password);
    folder->prompts.onDialog = [&, seen](QDialog *d) {
      auto *combo = d->findChild<QComboBox *>(QStringLiteral("组合框_管理员名"));
      auto *edit = d->findChild<QLineEdit *>(QStringLiteral("编辑框_密码"));
      combo->setEditText(name);
      edit->setText(password);
      QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("超级按钮_登录")), Qt::LeftButton);
      QWidget *focus = d->focusWidget();
      *seen = {d->isVisible(), edit->text(), focus ? focus->objectName() : QString()};
    };
    EXPECT_EQ(signIn(), QString::fromUtf8(c.result));
    ASSERT_EQ(folder->prompts.log.size(), 1);
    EXPECT_EQ(folder->prompts.log[0].text, QString::fromUtf8(c.message));
    EXPECT_EQ(folder->prompts.log[0].icon, c.icon);
    EXPECT_EQ(folder->prompts.log[0].title, "");
    const bool success = c.icon == Icon::Information;
    EXPECT_EQ(seen->stillOpen, !success);
    if (QString::fromUtf8(c.message) == kFailed) {
      EXPECT_EQ(seen->passwordAfter, ""); // emptied for the next try
      EXPECT_EQ(seen->focus, "编辑框_密码");
    } else if (QString::fromUtf8(c.message).startsWith("用户名不能为空")) {
      EXPECT_EQ(seen->focus, "组合框_管理员名");
      EXPECT_EQ(seen->passwordAfter, password);
    } else if (QString::fromUtf8(c.message).startsWith("用户密码不能为空")) {
      EXPECT_EQ(seen->focus, "编辑框_密码");
    }
  }
}

TEST_F(SignIn, AnotherTryInTheSameDialogSucceeds) {
  int tries = 0;
  folder->prompts.onDialog = [&](QDialog *d) {
    auto *combo = d->findChild<QComboBox *>(QStringLiteral("组合框_管理员名"));
    auto *edit = d->findChild<QLineEdit *>(QStringLiteral("编辑框_密码"));
    auto *button = d->findChild<QPushButton *>(QStringLiteral("超级按钮_登录"));
    for (const QString &pw : {QStringLiteral("x"), QStringLiteral("y"), QString::fromLatin1(kAdminPassword)}) {
      if (!d->isVisible())
        break;
      ++tries;
      combo->setCurrentIndex(combo->findText(kAdmin));
      edit->setText(pw);
      QTest::mouseClick(button, Qt::LeftButton);
    }
  };
  EXPECT_EQ(signIn(), kAdmin);
  EXPECT_EQ(tries, 3);
  EXPECT_EQ(folder->prompts.texts(), (QStringList{kFailed, kFailed, kSuccess}));
}

TEST_F(SignIn, LegacyDigestIsAcceptedAndRewritten) {
  addUser("老用户", *tc::textMd5("旧密码"));
  addUser("另一个", *tc::textMd5("别的"));
  auto enter = [this](const QString &name, const QString &password) {
    folder->prompts.onDialog = [name, password](QDialog *d) {
      d->findChild<QComboBox *>(QStringLiteral("组合框_管理员名"))->setEditText(name);
      d->findChild<QLineEdit *>(QStringLiteral("编辑框_密码"))->setText(password);
      QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("超级按钮_登录")), Qt::LeftButton);
    };
    return signIn();
  };
  // A wrong password leaves the old form alone.
  EXPECT_EQ(enter("另一个", "错的"), "");
  EXPECT_EQ(storedPassword("另一个"), *tc::textMd5("别的"));

  EXPECT_EQ(enter("老用户", "旧密码"), "老用户");
  const QString stored = storedPassword("老用户");
  EXPECT_TRUE(stored.startsWith("$argon2id$")) << stored.toStdString();
  EXPECT_TRUE(tc::verifyPassword(stored, "旧密码"));
  // The new form signs in too, and a wrong password still fails against it.
  EXPECT_EQ(enter("老用户", "旧密码"), "老用户");
  EXPECT_EQ(enter("老用户", "旧密码2"), "");
}

TEST_F(SignIn, ClosingTheDialogNeverReturnsAnEarlierUser) {
  folder->prompts.onDialog = [](QDialog *d) {
    d->findChild<QComboBox *>(QStringLiteral("组合框_管理员名"))->setEditText(QStringLiteral("超级管理员"));
    d->findChild<QLineEdit *>(QStringLiteral("编辑框_密码"))->setText(QString::fromLatin1(kAdminPassword));
    QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("超级按钮_登录")), Qt::LeftButton);
  };
  ASSERT_EQ(signIn(), kAdmin);
  // The next call is closed with the title-bar button: nobody signed in this time.
  folder->prompts.onDialog = [](QDialog *d) { d->close(); };
  EXPECT_EQ(signIn(), "");
}

TEST_F(SignIn, ModuleEntryCannotSetTheUserForTheSignIn) {
  auto entry = symbol<tc_signin_entry_fn>(tc::exports::entry);
  if (!entry)
    GTEST_SKIP() << "the module entry is not part of this build";
  const QByteArray admin = kAdmin.toUtf8();
  ASSERT_TRUE(entry(0, 0, admin.constData(), false));
  // Close the modeless dialog with its title-bar button, then sign in and close again.
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("用户登陆") && w->isVisible())
      w->close();
  folder->prompts.onDialog = [](QDialog *d) { d->close(); };
  EXPECT_EQ(signIn(), "");
}

TEST_F(SignIn, CancelReturnsNothingAndLeavesTheProcessRunning) {
  folder->prompts.onDialog = [](QDialog *d) {
    d->findChild<QComboBox *>(QStringLiteral("组合框_管理员名"))->setEditText(QStringLiteral("超级管理员"));
    d->findChild<QLineEdit *>(QStringLiteral("编辑框_密码"))->setText(QString::fromLatin1(kAdminPassword));
    QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("超级按钮_取消")), Qt::LeftButton);
  };
  EXPECT_EQ(signIn(), "");
  EXPECT_TRUE(folder->prompts.log.isEmpty());
}

TEST_F(SignIn, SoftwareNotesOpenTheTextFile) {
  if (!QFile::exists(folder->file("软件说明.txt")))
    ASSERT_NO_FATAL_FAILURE(tc::test::writeFile(folder->file("软件说明.txt"), "说明"));
  TC_EXPECT_DIALOG(folder->prompts, [](QDialog *d) {
    QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("超级按钮_软件说明")), Qt::LeftButton);
    EXPECT_TRUE(d->isVisible());
    d->reject();
  });
  EXPECT_EQ(signIn(), "");
  ASSERT_EQ(folder->shell.calls.size(), 1);
  EXPECT_EQ(folder->shell.calls[0].what, "open");
  EXPECT_EQ(folder->shell.calls[0].target, folder->file("软件说明.txt"));
  EXPECT_TRUE(folder->prompts.log.isEmpty());

  // Without the file: a clear message, nothing opened.
  QFile::remove(folder->file("软件说明.txt"));
  folder->shell.calls.clear();
  EXPECT_EQ(signIn(), "");
  EXPECT_TRUE(folder->shell.calls.isEmpty());
  ASSERT_EQ(folder->prompts.log.size(), 1);
  EXPECT_EQ(folder->prompts.log[0].icon, Icon::Error);
}

TEST_F(SignIn, MissingUserTableKeepsTheDialogWithAnEmptyList) {
  ASSERT_TRUE(db->exec(QStringLiteral("DROP TABLE \"用户管理\"")));
  int items = -1;
  TC_EXPECT_DIALOG(folder->prompts, [&](QDialog *d) {
    items = d->findChild<QComboBox *>(QStringLiteral("组合框_管理员名"))->count();
    // Signing in now cannot query the users: the dialog closes.
    d->findChild<QComboBox *>(QStringLiteral("组合框_管理员名"))->setEditText(QStringLiteral("超级管理员"));
    d->findChild<QLineEdit *>(QStringLiteral("编辑框_密码"))->setText(QStringLiteral("x"));
    QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("超级按钮_登录")), Qt::LeftButton);
    EXPECT_FALSE(d->isVisible());
  });
  EXPECT_EQ(signIn(), "");
  EXPECT_EQ(items, 0);
  ASSERT_EQ(folder->prompts.log.size(), 2);
  EXPECT_EQ(folder->prompts.log[0].icon, Icon::Error);
  EXPECT_EQ(folder->prompts.log[1].text, "数据库查询失败！");
}

TEST(SignInWithoutDatabase, ShowsTheErrorAndReturnsNothing) {
  tc::test::RuntimeFolder runtime;
  ASSERT_TRUE(runtime.use());
  ProgramFolder folder(false);
  auto fn = symbol<tc_sign_in_fn>(tc::exports::signIn);
  ASSERT_NE(fn, nullptr);
  EXPECT_STREQ(fn(0, 0, "", ""), "");
  EXPECT_TRUE(folder.prompts.dialogs.isEmpty());
  ASSERT_EQ(folder.prompts.log.size(), 1);
  EXPECT_EQ(folder.prompts.log[0].icon, Icon::Error);
  EXPECT_FALSE(QFile::exists(folder.file("data/data.dll")));
}

TEST(TextDigestExport, DigestsGbkBytes) {
  ProgramFolder folder(false);
  auto md5 = symbol<tc_md5_fn>(tc::exports::textMd5);
  ASSERT_NE(md5, nullptr);
  struct Case {
    const char *text;
    const char *digest;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"中文", "bcce109775e8e1972e9f5fcda3e12895"}, // over the GBK bytes D6 D0 CE C4
      {" a'b ", "3beb584f17ca48db2a953ad7ce93dd0c"},
      {"\xF0\x9F\x98\x80", ""}, // not a GBK character
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_STREQ(md5(c.text), c.digest);
  }
  EXPECT_STREQ(md5(nullptr), "d41d8cd98f00b204e9800998ecf8427e");
  // The returned text stays valid until the next call.
  const char *first = md5("abc");
  EXPECT_STREQ(first, "900150983cd24fb0d6963f7d28e17f72");
}

// ----- a second copy of the program, in a child process -----

// Runs in the child: the sign-in of a second copy, reporting what it saw on stdout.
TEST(SignInChild, Run) {
  const QByteArray mode = qgetenv("TC_SIGNIN_CHILD");
  if (mode.isEmpty())
    GTEST_SKIP() << "runs only as the child of the instance tests";
  if (mode == "crash") {
    // A copy that holds the guard and dies without cleaning up.
    QLockFile lock(tc::instanceLockPath());
    ASSERT_TRUE(lock.tryLock(0));
    std::fflush(stdout);
    _exit(3);
  }
  ProgramFolder folder;
  folder.prompts.onDialog = [](QDialog *d) { d->reject(); };
  auto fn = symbol<tc_sign_in_fn>(tc::exports::signIn);
  ASSERT_NE(fn, nullptr);
  const QString result = QString::fromUtf8(fn(0, 0, "", ""));
  std::printf("CHILD-RESULT:%s\n", result.toUtf8().constData());
  std::printf("CHILD-DIALOGS:%s\n", folder.prompts.dialogs.join('|').toUtf8().constData());
  std::printf("CHILD-TEXTS:%s\n", folder.prompts.texts().join('|').toUtf8().constData());
  std::fflush(stdout);
}

class SecondInstance : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(runtime.use()); }
  // Runs the child mode; returns its CHILD- lines by key.
  QHash<QString, QString> runChild(const QByteArray &mode, int *exitCode = nullptr) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TC_SIGNIN_CHILD", QString::fromLatin1(mode));
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=SignInChild.Run"});
    EXPECT_TRUE(p.waitForFinished(120000));
    if (exitCode)
      *exitCode = p.exitCode();
    QHash<QString, QString> out;
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
      if (!line.startsWith("CHILD-"))
        continue;
      const int colon = line.indexOf(':');
      out.insert(line.mid(6, colon - 6), line.mid(colon + 1));
    }
    return out;
  }
  tc::test::RuntimeFolder runtime;
};

TEST_F(SecondInstance, IsRefusedWhileTheFirstRuns) {
  // This process stands for the first copy: it holds the guard.
  QLockFile first(tc::instanceLockPath());
  ASSERT_TRUE(first.tryLock(0));
  const auto out = runChild("signin");
  ASSERT_TRUE(out.contains("RESULT"));
  EXPECT_EQ(out["RESULT"], "");
  EXPECT_EQ(out["TEXTS"], "禁止重复运行程序！");
  EXPECT_EQ(out["DIALOGS"], ""); // the dialog never ran
  EXPECT_TRUE(first.isLocked());
}

TEST_F(SecondInstance, LockOfACrashedCopyDoesNotBlock) {
  int code = 0;
  runChild("crash", &code);
  EXPECT_EQ(code, 3);
  ASSERT_TRUE(QFile::exists(tc::instanceLockPath())); // left behind
  const auto out = runChild("signin");
  ASSERT_TRUE(out.contains("RESULT"));
  EXPECT_EQ(out["DIALOGS"], "用户登陆");
  EXPECT_EQ(out["TEXTS"], "");
}

TEST_F(SecondInstance, LockIsFreedWhenACopyEnds) {
  const auto out = runChild("signin");
  ASSERT_EQ(out["DIALOGS"], "用户登陆");
  QLockFile next(tc::instanceLockPath());
  EXPECT_TRUE(next.tryLock(0));
}

} // namespace

namespace {

// The name of the widget with the keyboard focus; an editable drop-down's own line edit counts
// as the drop-down.
QString focusName() {
  QWidget *f = QApplication::focusWidget();
  if (!f)
    return QString();
  if (f->objectName().isEmpty() && qobject_cast<QComboBox *>(f->parentWidget()))
    return f->parentWidget()->objectName();
  return f->objectName();
}

} // namespace

// Through the real dialog and message box: the dialog opens in the name box, Return in an input
// signs in, and Return on a focused button presses that button, not the default one.
TEST_F(SignIn, OpensInTheNameBoxAndReturnPressesTheFocusedButton) {
  struct Case {
    const char *focus; // where Return is pressed
    QString result;
    int boxes; // message boxes answered after the dialog
  };
  const Case cases[] = {
      {"超级按钮_取消", QString(), 0},
      {"编辑框_密码", kAdmin, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.focus);
    tc::test::RealPrompts real;
    QString atStart;
    QList<tc::test::ModalDriver::Step> steps{[&](QWidget *d) {
      atStart = focusName();
      tc::test::type(d, QStringLiteral("组合框_管理员名"), kAdmin);
      tc::test::type(d, QStringLiteral("编辑框_密码"), QString::fromLatin1(kAdminPassword));
      QWidget *target = d->findChild<QWidget *>(QString::fromUtf8(c.focus));
      ASSERT_NE(target, nullptr);
      target->setFocus();
      QTest::keyClick(target, Qt::Key_Return);
    }};
    for (int i = 0; i < c.boxes; ++i)
      steps << tc::test::pressButton(QMessageBox::Ok);
    tc::test::ModalDriver driver(steps);
    EXPECT_EQ(signIn(), c.result);
    EXPECT_EQ(driver.handled(), 1 + c.boxes);
    EXPECT_EQ(driver.unexpected(), 0);
    EXPECT_EQ(atStart, QStringLiteral("组合框_管理员名"));
  }
}

// A name typed whole is the name signed in with, though a longer name listed before it begins
// with it: the list offers names, it never lengthens the one typed.
TEST_F(SignIn, ATypedNameIsNotCompletedToALongerOne) {
  addUser(QStringLiteral("张三丰"), *tc::hashPassword("other"));
  addUser(QStringLiteral("张三"), *tc::hashPassword("pw"));
  tc::test::RealPrompts real;
  QString typed, seen;
  auto signInByKeyboard = [&](QWidget *d) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == d; }));
    ASSERT_EQ(focusName(), QStringLiteral("组合框_管理员名"));
    tc::test::typeWithInputMethod(QApplication::focusWidget(), QStringLiteral("张三"));
    QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Tab);
    typed = d->findChild<QComboBox *>(QStringLiteral("组合框_管理员名"))->currentText();
    ASSERT_EQ(focusName(), QStringLiteral("编辑框_密码"));
    QTest::keyClicks(QApplication::focusWidget(), "pw");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  };
  tc::test::ModalDriver driver({signInByKeyboard, tc::test::pressButton(QMessageBox::Ok, &seen)});
  EXPECT_EQ(signIn(), QStringLiteral("张三"));
  EXPECT_EQ(typed, QStringLiteral("张三"));
  EXPECT_EQ(seen, kSuccess);
  EXPECT_EQ(driver.handled(), 2);
  EXPECT_EQ(driver.unexpected(), 0);
}
