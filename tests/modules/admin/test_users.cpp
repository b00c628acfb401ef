// The user window: changing one's own password, adding a user, the delete list and its refusals.
#include "admin_fixture.h"
#include "userwindow.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>

namespace tc::admin::test {
namespace {

class UserWindowTest : public AdminTest {
protected:
  QDialog *open(const QString &user) {
    signedInAs(user);
    return keep(createUserWindow(module));
  }
  QString text(QWidget *w, const char *name) {
    auto *e = w->findChild<QLineEdit *>(QString::fromUtf8(name));
    return e ? e->text() : QStringLiteral("<none>");
  }
  RecordingPrompts &prompts() { return folder->prompts; }
};

TEST_F(UserWindowTest, OpensOnThePasswordPageShowingTheCurrentUserUnderTheMenuCaption) {
  QDialog *w = open(QStringLiteral("超级管理员"));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->windowTitle(), QStringLiteral("用户管理"));
  EXPECT_EQ(w->objectName(), QStringLiteral("user_window"));
  auto *tabs = w->findChild<QTabWidget *>(QStringLiteral("高级选择夹1"));
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->currentIndex(), 0);
  QStringList pages;
  for (int i = 0; i < tabs->count(); ++i)
    pages << tabs->tabText(i);
  EXPECT_EQ(pages, (QStringList{"修改密码", "添加用户", "删除用户"}));
  EXPECT_EQ(text(w, "编辑框_修改密码_用户名"), QStringLiteral("超级管理员"));
  EXPECT_TRUE(w->findChild<QLineEdit *>(QStringLiteral("编辑框_修改密码_用户名"))->isReadOnly());
  for (const char *name : {"编辑框_修改密码_原密码", "编辑框_修改密码_新密码", "编辑框_修改密码_复核密码",
                           "编辑框_添加用户_密码", "编辑框_添加用户_复核密码"})
    EXPECT_EQ(w->findChild<QLineEdit *>(QString::fromUtf8(name))->echoMode(), QLineEdit::Password) << name;
  EXPECT_TRUE(prompts().log.isEmpty());
}

TEST_F(UserWindowTest, WithoutItsDatabaseTheWindowSaysSoAndDoesNotOpen) {
  ASSERT_TRUE(QFile::remove(folder->file("data/data.dll")));
  signedInAs(QStringLiteral("超级管理员"));
  EXPECT_EQ(createUserWindow(module), nullptr);
  EXPECT_EQ(prompts().texts(), QStringList{"数据库打开失败！"});
  EXPECT_EQ(prompts().log.front().icon, Icon::Error);
}

TEST_F(UserWindowTest, PasswordChangeChecksTheOldPasswordAndTheRepeatThenStoresASaltedHash) {
  const qint64 other = addUser(QStringLiteral("张三"), QStringLiteral("普通用户"), QStringLiteral("zs"));
  ASSERT_NE(other, 0);
  const QString otherHash = userField(QStringLiteral("张三"), QStringLiteral("用户密码"));
  struct Case {
    const char *old, *fresh, *check, *message;
    bool changed;
  };
  const Case cases[] = {
      {"wrong", "n1", "n1", "原始密码输入错误！", false},
      {"", "n1", "n1", "原始密码输入错误！", false},
      {"admin-pass", "n1", "n2", "两次输入的密码不同！", false},
      // Nothing the sign-in could accept: it refuses an empty password.
      {"admin-pass", "", "", "为了保护用户的安全，用户名密码不能为空！", false},
      {"admin-pass", "''", "''", "为了保护用户的安全，用户名密码不能为空！", false},
      {"admin-pass", "  ", "  ", "为了保护用户的安全，用户名密码不能为空！", false},
      // The old password is compared as the sign-in compares it, without its "'".
      {"adm'in-pass", "n'e'w", "n'e'w", "密码修改成功！", true},
  };
  QDialog *w = open(QStringLiteral("超级管理员"));
  ASSERT_NE(w, nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message + std::string(" ") + c.old + "/" + c.fresh);
    const QString before = userField(QStringLiteral("超级管理员"), QStringLiteral("用户密码"));
    prompts().log.clear();
    type(w, "编辑框_修改密码_原密码", QString::fromUtf8(c.old));
    type(w, "编辑框_修改密码_新密码", QString::fromUtf8(c.fresh));
    type(w, "编辑框_修改密码_复核密码", QString::fromUtf8(c.check));
    click(w, "超级按钮1");
    EXPECT_EQ(prompts().texts(), QStringList{QString::fromUtf8(c.message)});
    EXPECT_EQ(prompts().log.value(0).icon, c.changed ? Icon::Information : Icon::Error);
    const QString after = userField(QStringLiteral("超级管理员"), QStringLiteral("用户密码"));
    EXPECT_EQ(after != before, c.changed);
    // The boxes are emptied only after a change.
    EXPECT_EQ(text(w, "编辑框_修改密码_新密码").isEmpty(), c.changed || !*c.fresh);
  }
  const QString stored = userField(QStringLiteral("超级管理员"), QStringLiteral("用户密码"));
  EXPECT_TRUE(stored.startsWith(QStringLiteral("$argon2id$"))) << stored.toStdString();
  EXPECT_TRUE(verifyPassword(stored, QStringLiteral("new")));
  EXPECT_FALSE(verifyPassword(stored, QStringLiteral("n'e'w")));
  EXPECT_EQ(text(w, "编辑框_修改密码_原密码"), QString());
  EXPECT_EQ(text(w, "编辑框_修改密码_复核密码"), QString());
  // No other row changed.
  EXPECT_EQ(userField(QStringLiteral("张三"), QStringLiteral("用户密码")), otherHash);
}

TEST_F(UserWindowTest, AnOldUnsaltedDigestIsStillAcceptedAndReplacedByTheSaltedForm) {
  ASSERT_TRUE(db->exec(QStringLiteral("UPDATE \"用户管理\" SET \"用户密码\" = ?1 WHERE \"用户名\" = '超级管理员'"),
                       {*textMd5(QStringLiteral("旧密码"))}));
  QDialog *w = open(QStringLiteral("超级管理员"));
  ASSERT_NE(w, nullptr);
  type(w, "编辑框_修改密码_原密码", QStringLiteral("旧密码"));
  type(w, "编辑框_修改密码_新密码", QStringLiteral("新密码"));
  type(w, "编辑框_修改密码_复核密码", QStringLiteral("新密码"));
  click(w, "超级按钮1");
  EXPECT_EQ(prompts().texts(), QStringList{"密码修改成功！"});
  const QString stored = userField(QStringLiteral("超级管理员"), QStringLiteral("用户密码"));
  EXPECT_TRUE(stored.startsWith(QStringLiteral("$argon2id$")));
  EXPECT_TRUE(verifyPassword(stored, QStringLiteral("新密码")));
}

TEST_F(UserWindowTest, AFailedPasswordWriteSaysSoAndKeepsTheBoxes) {
  QDialog *w = open(QStringLiteral("超级管理员"));
  ASSERT_NE(w, nullptr);
  refuseWrites(QStringLiteral("用户管理"));
  const QString before = userField(QStringLiteral("超级管理员"), QStringLiteral("用户密码"));
  type(w, "编辑框_修改密码_原密码", QStringLiteral("admin-pass"));
  type(w, "编辑框_修改密码_新密码", QStringLiteral("n1"));
  type(w, "编辑框_修改密码_复核密码", QStringLiteral("n1"));
  click(w, "超级按钮1");
  EXPECT_EQ(prompts().texts(), QStringList{"密码修改失败！"});
  EXPECT_EQ(prompts().log.value(0).icon, Icon::Error);
  EXPECT_EQ(text(w, "编辑框_修改密码_新密码"), QStringLiteral("n1"));
  EXPECT_EQ(userField(QStringLiteral("超级管理员"), QStringLiteral("用户密码")), before);
}

TEST_F(UserWindowTest, AUserWithoutARowCannotChangeAnyPassword) {
  QDialog *w = open(QString());
  ASSERT_NE(w, nullptr);
  const QString before = userField(QStringLiteral("超级管理员"), QStringLiteral("用户密码"));
  type(w, "编辑框_修改密码_原密码", QStringLiteral("admin-pass"));
  type(w, "编辑框_修改密码_新密码", QStringLiteral("n1"));
  type(w, "编辑框_修改密码_复核密码", QStringLiteral("n1"));
  click(w, "超级按钮1");
  EXPECT_EQ(prompts().texts(), QStringList{"原始密码输入错误！"});
  EXPECT_EQ(userField(QStringLiteral("超级管理员"), QStringLiteral("用户密码")), before);
}

TEST_F(UserWindowTest, AddingAUserRunsItsChecksInOrderAndShowsOnlyTheFirstRefusal) {
  addUser(QStringLiteral("管甲"), QStringLiteral("管理员"));
  addUser(QStringLiteral("普乙"), QStringLiteral("普通用户"));
  addUser(QStringLiteral("张三"), QStringLiteral("普通用户"));
  addUser(QStringLiteral("王五 "), QStringLiteral("普通用户")); // stored before names were trimmed
  addUser(QStringLiteral("张3"), QStringLiteral("普通用户"));
  struct Case {
    const char *operatorName, *name, *password, *check, *group, *message;
  };
  const char *rights = "当前用户没有添加用户的权限，只有超级管理员或指定的用户组才能添加！";
  const char *groups = "用户组只能是：“普通用户名”或“管理员”！";
  const char *empty = "为了保护用户的安全，用户名密码不能为空！";
  const Case cases[] = {
      {"普乙", "超级管理员", "", "", "", "超级管理员已经存在不能再添加！"},
      // Blanks at the ends, ASCII or full-width, make no other name.
      {"普乙", "超级管理员 ", "", "", "", "超级管理员已经存在不能再添加！"},
      {"管甲", "\u3000超级管理员 ", "a", "a", "普通用户", "超级管理员已经存在不能再添加！"},
      {"管甲", "\u3000 ", "a", "a", "普通用户", "用户名不能为空！"},
      {"管甲", "张三 ", "a", "a", "普通用户", "添加用户失败！"},
      {"管甲", "王五", "a", "a", "普通用户", "添加用户失败！"},
      {"普乙", "李四", "a", "a", "普通用户", rights},
      {"", "李四", "a", "a", "普通用户", rights},
      {"管甲", "", "", "", "", "用户名不能为空！"},
      {"管甲", "   ", "a", "a", "普通用户", "用户名不能为空！"},
      {"管甲", "李四", "", "", "", groups},
      {"管甲", "李四", "a", "a", "超级管理员", groups},
      {"管甲", "李四", "a", "a", "经理", groups},
      {"管甲", "李四", "", "a", "普通用户", empty},
      {"管甲", "李四", "a", "", "普通用户", empty},
      {"管甲", "李四", "''", "''", "普通用户", empty},
      {"管甲", "李四", "a", "b", "普通用户", "两次输入的密码不同！"},
      {"管甲", "张三", "a", "a", "普通用户", "添加用户失败！"},
      {"管甲", "o'neil", "a", "a", "普通用户", "添加用户失败！"},
      // An administrator cannot add a name that shows as the super administrator's either.
      {"管甲", "超级管理员\u0301", "a", "a", "普通用户", "用户名不能包含不可见字符或控制字符！"},
      {"管甲", "超级管理员\uFFFC", "a", "a", "普通用户", "用户名不能包含不可见字符或控制字符！"},
      {"管甲", "张\uFF13", "a", "a", "普通用户", "用户名与已有用户“张3”相似，不能添加！"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.operatorName) + " adds " + c.name + " -> " + c.message);
    QDialog *w = open(QString::fromUtf8(c.operatorName));
    ASSERT_NE(w, nullptr);
    showPage(w, QStringLiteral("添加用户"));
    const QStringList before = userNames();
    prompts().log.clear();
    addThroughWindow(w, QString::fromUtf8(c.name), QString::fromUtf8(c.password), QString::fromUtf8(c.check), QString::fromUtf8(c.group));
    EXPECT_EQ(prompts().texts(), QStringList{QString::fromUtf8(c.message)});
    EXPECT_EQ(prompts().log.value(0).icon, Icon::Error);
    EXPECT_EQ(userNames(), before);
    EXPECT_EQ(text(w, "编辑框_添加用户_用户名"), QString::fromUtf8(c.name));
    delete w;
  }
}

TEST_F(UserWindowTest, ANewUserGetsHisGroupsDefaultListAndASaltedPasswordAndTheBoxesEmpty) {
  QDialog *w = open(QStringLiteral("超级管理员"));
  ASSERT_NE(w, nullptr);
  showPage(w, QStringLiteral("添加用户"));
  const std::pair<const char *, QString> cases[] = {{"普通用户", kOrdinaryList}, {"管理员", kAdminList}};
  int n = 0;
  for (const auto &[group, list] : cases) {
    SCOPED_TRACE(group);
    const QString name = QStringLiteral("新人%1").arg(++n);
    prompts().log.clear();
    addThroughWindow(w, name, QStringLiteral("p'w"), QStringLiteral("p'w"), QString::fromUtf8(group));
    EXPECT_EQ(prompts().texts(), QStringList{"添加用户成功！"});
    EXPECT_EQ(prompts().log.value(0).icon, Icon::Information);
    EXPECT_EQ(userField(name, QStringLiteral("用户组")), QString::fromUtf8(group));
    EXPECT_EQ(userField(name, QStringLiteral("权限")), list);
    const QString stored = userField(name, QStringLiteral("用户密码"));
    EXPECT_TRUE(stored.startsWith(QStringLiteral("$argon2id$")));
    EXPECT_TRUE(verifyPassword(stored, QStringLiteral("pw"))); // stored without its "'"
    for (const char *box : {"编辑框_添加用户_用户名", "编辑框_添加用户_密码", "编辑框_添加用户_复核密码"})
      EXPECT_EQ(text(w, box), QString()) << box;
    EXPECT_EQ(w->findChild<QComboBox *>(QStringLiteral("组合框_用户组"))->currentText(), QString::fromUtf8(group));
  }
  EXPECT_TRUE(kOrdinaryList.endsWith(QStringLiteral(",2000,")));
}

// Typed through by keyboard: Tab into the group box selects its text, and Return there adds the
// user at once.
TEST_F(UserWindowTest, TheKeyboardAddsAUserFromTheGroupBox) {
  QDialog *w = open(QStringLiteral("超级管理员"));
  ASSERT_NE(w, nullptr);
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == w; }));
  addThroughWindow(w, QStringLiteral("Paul"), QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("普通用户"));
  ASSERT_EQ(prompts().texts(), QStringList{"添加用户成功！"});
  prompts().log.clear();
  auto *name = w->findChild<QLineEdit *>(QStringLiteral("编辑框_添加用户_用户名"));
  name->setFocus();
  for (const char *text : {"PAUL", "a", "a"}) {
    tc::test::keys(QApplication::focusWidget(), QString::fromUtf8(text));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  auto *group = w->findChild<QComboBox *>(QStringLiteral("组合框_用户组"));
  ASSERT_EQ(QApplication::focusWidget(), group);
  ASSERT_EQ(group->lineEdit()->selectedText(), QStringLiteral("普通用户"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(prompts().texts(), QStringList{"用户名与已有用户“Paul”相似，不能添加！"});
  EXPECT_EQ(userNames(), (QStringList{"超级管理员", "Paul"}));
}

TEST_F(UserWindowTest, ANewNameIsStoredWithoutTheBlanksAroundIt) {
  QDialog *w = open(QStringLiteral("超级管理员"));
  ASSERT_NE(w, nullptr);
  addThroughWindow(w, QStringLiteral(" 赵六\u3000"), QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("普通用户"));
  EXPECT_EQ(prompts().texts(), QStringList{"添加用户成功！"});
  EXPECT_EQ(userNames(), (QStringList{"超级管理员", "赵六"}));
}

// A name that shows as another user's would stand in every list, and in its owner's status bar,
// exactly as that user. Each case is typed into the window, one key per character.
TEST_F(UserWindowTest, ANewNameMustNotShowLikeAnotherOrHoldWhatShowsNothing) {
  addUser(QStringLiteral("Paul"), QStringLiteral("普通用户"));
  addUser(QStringLiteral("王玉"), QStringLiteral("普通用户"));
  const QString invisible = QStringLiteral("用户名不能包含不可见字符或控制字符！");
  const auto like = [](const char *user) {
    return QStringLiteral("用户名与已有用户“%1”相似，不能添加！").arg(QString::fromUtf8(user));
  };
  const QString added = QStringLiteral("添加用户成功！");
  struct Case {
    QString name, message;
  };
  const Case cases[] = {
      // Characters that draw nothing: variation selectors (one beyond the BMP), the grapheme
      // joiner, the Hangul fillers, a blank Braille cell and a blank hieroglyph.
      {QStringLiteral("超级管理员\uFE0F"), invisible},
      {QStringLiteral("超级管理员\u034F"), invisible},
      {QStringLiteral("超级管理员\u3164"), invisible},
      {QStringLiteral("超级管理员\U000E0101"), invisible},
      {QStringLiteral("超级管理员\u115F"), invisible},
      {QStringLiteral("超级管理员\uFFA0"), invisible},
      {QStringLiteral("超级管理员\u2800"), invisible},
      {QStringLiteral("张\U00013441三"), invisible},
      {QStringLiteral("\u3164"), invisible},
      {QStringLiteral("\u3164\u3164"), invisible},
      {QStringLiteral("\u2800"), invisible},
      // Format characters: zero width, soft hyphen, byte-order mark, direction marks, embeddings
      // and isolates, a language tag beyond the BMP.
      {QStringLiteral("超级\u200B管理员"), invisible},
      {QStringLiteral("超级\u200C管理员"), invisible},
      {QStringLiteral("超级\u200D管理员"), invisible},
      {QStringLiteral("超级\u00AD管理员"), invisible},
      {QStringLiteral("超级\u2060管理员"), invisible},
      {QStringLiteral("超级\uFEFF管理员"), invisible},
      {QStringLiteral("超级\u200E管理员"), invisible},
      {QStringLiteral("超级\u200F管理员"), invisible},
      {QStringLiteral("超级\u202A管理员"), invisible},
      {QStringLiteral("超级\u202B管理员"), invisible},
      {QStringLiteral("超级\u202C管理员"), invisible},
      {QStringLiteral("超级\u202D管理员"), invisible},
      {QStringLiteral("超级\u202E管理员"), invisible},
      {QStringLiteral("超级\u2066管理员"), invisible},
      {QStringLiteral("超级\u2067管理员"), invisible},
      {QStringLiteral("超级\u2068管理员"), invisible},
      {QStringLiteral("超级\u2069管理员"), invisible},
      {QStringLiteral("超级\U000E0001管理员"), invisible},
      // Inside a name only a single ordinary space.
      {QStringLiteral("Li  Ming"), invisible},
      {QStringLiteral("张\u3000三"), invisible},
      {QStringLiteral("Li\u00A0Ming"), invisible},
      {QStringLiteral("张\u2002三"), invisible},
      // Look-alikes of existing users: a compatibility ideograph for 理, a Cyrillic а, a capital I
      // for l.
      {QStringLiteral("超级管\uF9E4员"), like("超级管理员")},
      {QStringLiteral("P\u0430ul"), like("Paul")},
      {QStringLiteral("PauI"), like("Paul")},
      // Width and case make no new name.
      {QStringLiteral("\uFF30\uFF41\uFF55\uFF4C"), like("Paul")},
      {QStringLiteral("PAUL"), like("Paul")},
      {QStringLiteral("paul"), like("Paul")},
      {QStringLiteral("\uFF30au\uFF29"), like("Paul")},
      // A Greek capital Rho in capitals: a look-alike only once case is gone.
      {QStringLiteral("\u03A1AUL"), like("Paul")},
      // Marks drawn inside an ideograph, a Hangul syllable, kana, Bopomofo or Yi, or on nothing.
      {QStringLiteral("超级管理员\u0301"), invisible},
      {QStringLiteral("超级管理员\u0300"), invisible},
      {QStringLiteral("超级管理员\u0302"), invisible},
      {QStringLiteral("超级管理员\u0308"), invisible},
      {QStringLiteral("超级管理员\u0336"), invisible},
      {QStringLiteral("超级管理员\u3099"), invisible},
      {QStringLiteral("超级管理员\u0308\u0336"), invisible},
      {QStringLiteral("超级管理员\u20DD"), invisible},
      {QStringLiteral("超\u0301级管理员"), invisible},
      {QStringLiteral("김민준\u0301"), invisible},
      {QStringLiteral("さくら\u0300"), invisible},
      {QStringLiteral("\u304B\u309A"), invisible}, // か takes no semi-voiced mark: it stays one
      {QStringLiteral("サクラ\u0302"), invisible},
      {QStringLiteral("\u3105\u0301"), invisible},
      {QStringLiteral("\uA000\u0301"), invisible},
      {QStringLiteral("\u0301Paul"), invisible},
      {QStringLiteral("Li \u0301Ming"), invisible},
      {QStringLiteral("Paul2\u0301"), invisible},
      {QStringLiteral("Paul\u2605\u20DD"), invisible},
      // On a letter: no more than two, and not the same one twice, nor one that is inside the
      // letter already (ú holds U+0301).
      {QStringLiteral("Pau\u030D\u0302\u0303l"), invisible},
      {QStringLiteral("Pau\u0301\u0301l"), invisible},
      // The object replacement character and private-use characters, one beyond the BMP.
      {QStringLiteral("超级管理员\uFFFC"), invisible},
      {QStringLiteral("\uFFFC"), invisible},
      {QStringLiteral("超级管理员\uE202"), invisible},
      {QStringLiteral("超级管理员\uE25C"), invisible},
      {QStringLiteral("超级管理员\uE47F"), invisible},
      {QStringLiteral("超级管理员\U000F0041"), invisible},
      // Names that show as themselves, of every script, an extension-B ideograph among them.
      {QStringLiteral("张三丰"), added},
      {QStringLiteral("张 三"), added},
      {QStringLiteral("Li Ming"), added},
      {QStringLiteral("\U00020BB7田"), added},
      {QStringLiteral("김민준"), added},
      {QStringLiteral("约翰·卫斯理"), added},
      {QStringLiteral("王五"), added},
      {QStringLiteral("Nguy\u1EC5n V\u0103n An"), added},
      // Marks a letter takes: two stacked in Vietnamese and Thai, and an Indic vowel sign (a
      // spacing mark) before a nonspacing one.
      {QStringLiteral("Thu Nguye\u0302\u0303n"), added},
      {QStringLiteral("\u0E01\u0E34\u0E48\u0E07"), added},
      {QStringLiteral("\u092A\u094D\u0930\u093F\u092F\u0902\u0915\u093E"), added},
      {QStringLiteral("\u092E\u094B\u0902\u091F\u0942"), added},
      // One name composed or decomposed: either goes in alone, the other is its look-alike.
      {QStringLiteral("Jos\u00E9"), added},
      {QStringLiteral("Jose\u0301"), like("Jos\u00E9")},
      {QStringLiteral("Rene\u0301"), added},
      {QStringLiteral("Ren\u00E9"), like("Rene\u0301")},
      {QStringLiteral("REN\u00C9"), like("Rene\u0301")},
      {QStringLiteral("Nguye\u0302\u0303n Va\u0306n An"), like("Nguy\u1EC5n V\u0103n An")},
  };
  QDialog *w = open(QStringLiteral("超级管理员"));
  ASSERT_NE(w, nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name.toStdString() + " -> " + c.message.toStdString());
    QStringList expected = userNames();
    if (c.message == added)
      expected << c.name;
    prompts().log.clear();
    addThroughWindow(w, c.name, QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("普通用户"));
    EXPECT_EQ(prompts().texts(), QStringList{c.message});
    EXPECT_EQ(prompts().log.value(0).icon, c.message == added ? Icon::Information : Icon::Error);
    EXPECT_EQ(userNames(), expected);
    EXPECT_EQ(text(w, "编辑框_添加用户_用户名"), c.message == added ? QString() : c.name);
  }
}

// Another user's name with a dot, a symbol or a space beside it draws as that name with a speck.
// Names that differ in their letters stay apart, and marks are judged on the letters they compose
// with, as the name is drawn.
TEST_F(UserWindowTest, ANameThatIsAnothersPlusPunctuationIsRefusedAndComposedMarksAreAccepted) {
  for (const char *name : {"管理员", "张三", "Paul", "王玉", "李四.", "דוד", "山田さら"})
    addUser(QString::fromUtf8(name), QStringLiteral("普通用户"));
  const QString invisible = QStringLiteral("用户名不能包含不可见字符或控制字符！");
  const auto like = [](const char *user) {
    return QStringLiteral("用户名与已有用户“%1”相似，不能添加！").arg(QString::fromUtf8(user));
  };
  const QString added = QStringLiteral("添加用户成功！");
  struct Case {
    QString name, message;
  };
  const Case cases[] = {
      // Punctuation, symbols and spaces before or after the name, or inside it; a dot that is a
      // letter of another script (Canadian Syllabics) or a digit (Arabic-Indic zero).
      {QStringLiteral("超级管理员."), like("超级管理员")},
      {QStringLiteral("超级管理员\u2027"), like("超级管理员")},
      {QStringLiteral("\u05BE超级管理员"), like("超级管理员")},
      {QStringLiteral("管理员\u1427"), like("管理员")},
      {QStringLiteral("超级管理员\u3002"), like("超级管理员")},
      {QStringLiteral("\u00B7超级管理员"), like("超级管理员")},
      {QStringLiteral("超级管理员\u30FB"), like("超级管理员")},
      {QStringLiteral("超级管理员\u2605"), like("超级管理员")},
      {QStringLiteral("超级 管理员"), like("超级管理员")},
      {QStringLiteral("张 三"), like("张三")},
      {QStringLiteral("Paul\u0660"), like("Paul")},
      {QStringLiteral("P.aul"), like("Paul")},
      {QStringLiteral("PAUL!"), like("Paul")},
      // A spacing accent, which folding turns into a space and a mark on the l; a Latin letter
      // drawn as a dot that is in no common use.
      {QStringLiteral("Paul\u00A8"), like("Paul")},
      {QStringLiteral("Paul\uA78F"), like("Paul")},
      // After the punctuation is gone the confusables still count: a Cyrillic а.
      {QStringLiteral("P.\u0430ul"), like("Paul")},
      // An existing name with a dot and a new one without.
      {QStringLiteral("李四"), like("李四.")},
      // Other letters make other names, also beside names the rule compares without their dots.
      {QStringLiteral("王五"), added},
      {QStringLiteral("李五"), added},
      {QStringLiteral("Jos\u00E9"), added},
      {QStringLiteral("Nguy\u1EC5n V\u0103n An"), added},
      {QStringLiteral("约翰·卫斯理"), added},
      // A letter drawn as punctuation among letters of its own script is a letter of the name:
      // the yod of דויד, the く of さくら.
      {QStringLiteral("דויד"), added},
      {QStringLiteral("山田さくら"), added},
      // Marks that compose with their letters: がくと typed with the combining voiced mark, and
      // decomposed polytonic Greek, three marks on one alpha among them.
      {QStringLiteral("\u304B\u3099\u304F\u3068"), added},
      {QStringLiteral("\u0391\u0313\u03B8\u03B7\u03BD\u03B1\u0342"), added},
      {QStringLiteral("\u03B1\u0313\u0301\u0345\u03B4\u03C9"), added},
      // Pointed Hebrew, the points in the order they are typed: shin dot before its vowel,
      // dagesh after it; שָּׂ carries three (dagesh, sin dot, vowel).
      {QStringLiteral("\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD"), added},
      {QStringLiteral("\u05D9\u05B4\u05E9\u05C2\u05B0\u05E8\u05B8\u05D0\u05B5\u05DC"), added},
      {QStringLiteral("\u05D3\u05B8\u05BC\u05D5\u05B4\u05D3"), added},
      {QStringLiteral("\u05D9\u05B4\u05E9\u05B8\u05BC\u05C2\u05E9\u05C2\u05DB\u05B8\u05E8"), added},
      // Tibetan སྒྲོལ་མ: two subjoined letters and a vowel on one letter.
      {QStringLiteral("\u0F66\u0F92\u0FB2\u0F7C\u0F63\u0F0B\u0F58"), added},
      // What the mark rule is for stays refused after composing.
      {QStringLiteral("超级管理员\u0301"), invisible},
      {QStringLiteral("超级管理员\u3099"), invisible},
      {QStringLiteral("\u05B8\u05E9\u05DC\u05D5\u05DD"), invisible},
      {QStringLiteral("\u05E9\u05B8\u05B8\u05DC\u05D5\u05DD"), invisible},
      {QStringLiteral("\u05E9\u05BC\u05C1\u05B8\u05BD\u05DC\u05D5\u05DD"), invisible}, // a fourth point
      {QStringLiteral("\u05E9\u05BC\u05C1\u0301\u05DC\u05D5\u05DD"), invisible}, // an accent as a third
      {QStringLiteral("Pau\u030D\u0302\u0303l"), invisible},
      {QStringLiteral("超级管理员\uFFFC"), invisible},
      // ú is one letter: two marks on it are two.
      {QStringLiteral("Pau\u0301\u0302\u0303l"), added},
  };
  QDialog *w = open(QStringLiteral("超级管理员"));
  ASSERT_NE(w, nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name.toStdString() + " -> " + c.message.toStdString());
    QStringList expected = userNames();
    if (c.message == added)
      expected << c.name;
    prompts().log.clear();
    addThroughWindow(w, c.name, QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("普通用户"));
    EXPECT_EQ(prompts().texts(), QStringList{c.message});
    EXPECT_EQ(prompts().log.value(0).icon, c.message == added ? Icon::Information : Icon::Error);
    EXPECT_EQ(userNames(), expected);
  }
}

// Control and unassigned characters cannot be typed into the box, but they can be pasted into it.
TEST_F(UserWindowTest, ANamePastedWithAControlOrUnassignedCharacterIsRefused) {
  QDialog *w = open(QStringLiteral("超级管理员"));
  ASSERT_NE(w, nullptr);
  addThroughWindow(w, QString(), QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("普通用户"));
  auto *box = w->findChild<QLineEdit *>(QStringLiteral("编辑框_添加用户_用户名"));
  ASSERT_NE(box, nullptr);
  // Unassigned: a gap in the Greek block, a noncharacter, a code point of an empty plane.
  for (const char32_t c : {0x0009, 0x000A, 0x000D, 0x001F, 0x007F, 0x0085, 0x0378, 0xFDD0, 0x50000}) {
    const QString name = QStringLiteral("超级") + QStringView(QChar::fromUcs4(c)).toString() + QStringLiteral("管理员");
    SCOPED_TRACE(QString::number(c, 16).toStdString());
    prompts().log.clear();
    box->setFocus();
    box->selectAll();
    QGuiApplication::clipboard()->setText(name);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(box->text(), name);
    click(w, "超级按钮3");
    EXPECT_EQ(prompts().texts(), QStringList{"用户名不能包含不可见字符或控制字符！"});
    EXPECT_EQ(userNames(), QStringList{"超级管理员"});
  }
}

TEST_F(UserWindowTest, AFailedInsertSaysSo) {
  QDialog *w = open(QStringLiteral("超级管理员"));
  ASSERT_NE(w, nullptr);
  refuseWrites(QStringLiteral("用户管理"));
  addThroughWindow(w, QStringLiteral("李四"), QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("普通用户"));
  EXPECT_EQ(prompts().texts(), QStringList{"添加用户失败！"});
  EXPECT_EQ(userNames(), QStringList{"超级管理员"});
}

TEST_F(UserWindowTest, TheDeleteListShowsEveryUserAndTwoDeletionsInARowBothWork) {
  const qint64 a = addUser(QStringLiteral("张三"), QStringLiteral("普通用户"));
  addUser(QStringLiteral("李四"), QStringLiteral("普通用户"));
  addUser(QStringLiteral("王五"), QStringLiteral("管理员"));
  QDialog *w = open(QStringLiteral("超级管理员"));
  ASSERT_NE(w, nullptr);
  auto *list = w->findChild<QTreeWidget *>(QStringLiteral("超级列表框_人员"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->topLevelItemCount(), 0); // filled when its page is shown
  showPage(w, QStringLiteral("删除用户"));
  EXPECT_EQ(listColumn(list, 1), (QStringList{"超级管理员", "张三", "李四", "王五"}));
  EXPECT_EQ(listColumn(list, 2), (QStringList{"超级管理员", "普通用户", "普通用户", "管理员"}));
  EXPECT_EQ(listColumn(list, 0).value(1), QString::number(a));

  // Nothing chosen.
  click(w, "超级按钮5");
  EXPECT_EQ(prompts().texts(), QStringList{"请选择要删除的用户？"});

  // No keeps the user; the question has no icon and no title of its own.
  prompts().log.clear();
  prompts().answers = {Answer::No};
  ASSERT_TRUE(clickListRow(list, 1, QStringLiteral("张三")));
  click(w, "超级按钮5");
  ASSERT_EQ(prompts().texts(), QStringList{"你确定要删除此用户吗？"});
  EXPECT_EQ(prompts().log.front().icon, Icon::None);
  EXPECT_EQ(prompts().log.front().buttons, Buttons::YesNo);
  EXPECT_EQ(prompts().log.front().title, QString());
  EXPECT_EQ(userNames().size(), 4);

  for (const char *name : {"张三", "王五"}) {
    SCOPED_TRACE(name);
    prompts().log.clear();
    ASSERT_TRUE(clickListRow(list, 1, QString::fromUtf8(name)));
    click(w, "超级按钮5");
    EXPECT_EQ(prompts().texts(), (QStringList{"你确定要删除此用户吗？", "删除用户成功！"}));
    EXPECT_FALSE(userNames().contains(QString::fromUtf8(name)));
    EXPECT_EQ(listColumn(list, 1), userNames()); // refilled
  }
  EXPECT_EQ(userNames(), (QStringList{"超级管理员", "李四"}));
}

TEST_F(UserWindowTest, AStaleListRowDeletesNobodyEvenWhenItsNameNowBelongsToAnotherUser) {
  addUser(QStringLiteral("张三"), QStringLiteral("普通用户"));
  addUser(QStringLiteral("管甲"), QStringLiteral("管理员"));
  QDialog *w = open(QStringLiteral("管甲"));
  ASSERT_NE(w, nullptr);
  showPage(w, QStringLiteral("删除用户"));
  auto *list = w->findChild<QTreeWidget *>(QStringLiteral("超级列表框_人员"));
  // Meanwhile the ordinary 张三 was removed and an administrator of that name was added.
  ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM \"用户管理\" WHERE \"用户名\" = '张三'")));
  addUser(QStringLiteral("张三"), QStringLiteral("管理员"));
  ASSERT_TRUE(clickListRow(list, 1, QStringLiteral("张三")));
  click(w, "超级按钮5");
  EXPECT_EQ(prompts().texts(), (QStringList{"你确定要删除此用户吗？", "删除用户失败！"}));
  EXPECT_EQ(prompts().log.back().icon, Icon::Error);
  EXPECT_EQ(userField(QStringLiteral("张三"), QStringLiteral("用户组")), QStringLiteral("管理员"));
  EXPECT_EQ(listColumn(list, 2).value(2), QStringLiteral("管理员")); // the list shows the truth again

  // Made an administrator after the list was filled: the row the checks passed is no longer
  // that of an ordinary user.
  const qint64 li = addUser(QStringLiteral("李四"), QStringLiteral("普通用户"));
  showPage(w, QStringLiteral("修改密码"));
  showPage(w, QStringLiteral("删除用户"));
  ASSERT_TRUE(db->exec(QStringLiteral("UPDATE \"用户管理\" SET \"用户组\" = '管理员' WHERE \"id\" = ?1"), {li}));
  prompts().log.clear();
  ASSERT_TRUE(clickListRow(list, 1, QStringLiteral("李四")));
  click(w, "超级按钮5");
  EXPECT_EQ(prompts().texts(), (QStringList{"你确定要删除此用户吗？", "删除用户失败！"}));
  EXPECT_TRUE(userNames().contains(QStringLiteral("李四")));
}

TEST_F(UserWindowTest, TheCancelButtonOfEveryPageClosesTheWindow) {
  const std::pair<const char *, const char *> buttons[] = {
      {"修改密码", "超级按钮2"}, {"添加用户", "超级按钮4"}, {"删除用户", "超级按钮6"}};
  for (const auto &[page, button] : buttons) {
    SCOPED_TRACE(button);
    QDialog *w = open(QStringLiteral("超级管理员"));
    ASSERT_NE(w, nullptr);
    showPage(w, QString::fromUtf8(page));
    click(w, button);
    EXPECT_FALSE(w->isVisible());
  }
  EXPECT_TRUE(prompts().log.isEmpty());
}

} // namespace
} // namespace tc::admin::test
