/*
 * Builds a fixed-size dialog with three tabs over the program database table 用户管理: change the
 * signed-in user's password, add a user, and delete a user. createUserWindow constructs the window
 * and then calls prepare, which opens the database and fills the read-only name box; if that
 * fails, the window is deleted and nullptr returned. Each page's confirm button runs one handler.
 * It validates the inputs, checks rights through the current user's group, writes with
 * parameterised SQL on db_, and reports through fail or inform. Switching tabs moves the default
 * button to that page's confirm button and, on the delete page, reloads the user list.
 */
#include "userwindow.h"
#include "admin.h"
#include "dictionarybox.h"
#include "digest.h"
#include "facebutton.h"
#include "paths.h"
#include "prompts.h"
#include "shell.h"
#include "skin.h"
#include "username.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QTabWidget>
#include <QTreeWidget>

namespace tc::admin {
namespace {

// The captions double as the pages' object names; tabChanged also recognises the delete page by
// comparing the current tab's text with kDeletePage.
const QString kChangePage = QStringLiteral("修改密码");
const QString kAddPage = QStringLiteral("添加用户");
const QString kDeletePage = QStringLiteral("删除用户");
const QString kOpenFailed = QStringLiteral("数据库打开失败！");

class UserWindow : public QDialog {
public:
  // Every widget is parented to this dialog or to one of its pages, so deleting the window frees
  // them all.
  explicit UserWindow(tmpl::Module &module) : module_(module) {
    setObjectName(QStringLiteral("user_window"));
    setWindowTitle(module.state().title);
    setGeometry(50, 50, 353, 250);
    setFixedSize(353, 250);

    auto *header = new QLabel(this);
    header->setObjectName(QStringLiteral("图片框1"));
    header->setGeometry(0, 0, 353, 52);
    header->setScaledContents(true);
    header->setPixmap(QPixmap(programPath(QString::fromUtf8(names::headerPicture))));

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("高级选择夹1"));
    tabs_->setGeometry(8, 56, 330, 155);

    auto *change = page(kChangePage);
    label(change, "用户名：", 32);
    changeName_ = edit(change, "编辑框_修改密码_用户名", 32, false);
    changeName_->setReadOnly(true);
    label(change, "原密码：", 62);
    oldPassword_ = edit(change, "编辑框_修改密码_原密码", 62, true);
    label(change, "新密码：", 92);
    newPassword_ = edit(change, "编辑框_修改密码_新密码", 92, true);
    label(change, "复核密码：", 122);
    checkPassword_ = edit(change, "编辑框_修改密码_复核密码", 122, true);
    auto *b1 = button(change, "超级按钮1", "确定", 224, 56);
    auto *b2 = button(change, "超级按钮2", "取消", 224, 96);

    auto *add = page(kAddPage);
    label(add, "用户名：", 32);
    addName_ = edit(add, "编辑框_添加用户_用户名", 32, false);
    label(add, "输入密码：", 62);
    addPassword_ = edit(add, "编辑框_添加用户_密码", 62, true);
    label(add, "复核密码：", 92);
    addCheck_ = edit(add, "编辑框_添加用户_复核密码", 92, true);
    label(add, "用户组：", 122);
    group_ = new QComboBox(add);
    group_->setObjectName(QStringLiteral("组合框_用户组"));
    group_->setGeometry(88, pageTop(122), 112, 20);
    // No inline completion: it takes a Return over selected text (as Tab leaves it) for accepting
    // a completion, and 确定 would need a second Return.
    makeDictionaryBox(group_);
    group_->addItems({kOrdinaryGroup, kAdminGroup});
    // The combo starts with no group chosen, so its text is empty until the user picks one;
    // addUser refuses an empty group because it matches neither allowed group.
    group_->setCurrentIndex(-1);
    auto *b3 = button(add, "超级按钮3", "确定", 224, 56);
    auto *b4 = button(add, "超级按钮4", "取消", 224, 96);

    auto *remove = page(kDeletePage);
    list_ = makeUserList(remove, {40, 100, 80});
    list_->setGeometry(8, pageTop(29), 225, 120);
    auto *b5 = button(remove, "超级按钮5", "删除", 240, 56);
    auto *b6 = button(remove, "超级按钮6", "取消", 240, 104);

    FaceButton::setButtonFaces({b1, b2, b3, b4, b5, b6}, QStringLiteral("80X20"));
    connect(b1, &QPushButton::clicked, this, [this] { changePassword(); });
    connect(b3, &QPushButton::clicked, this, [this] { addUser(); });
    connect(b5, &QPushButton::clicked, this, [this] { deleteUser(); });
    for (auto *b : {b2, b4, b6})
      connect(b, &QPushButton::clicked, this, [this] { close(); });
    // Return presses the page's own first button.
    okButtons_ = {b1, b3, b5};
    connect(tabs_, &QTabWidget::currentChanged, this, [this] { tabChanged(); });
    // Page 0 became current when the first tab was added, before the connection above existed, and
    // setting the same index again does not signal, so tabChanged has not run and b1 is made the
    // default directly.
    tabs_->setCurrentIndex(0);
    b1->setDefault(true);
    oldPassword_->setFocus();
    applySkin(this);
  }

  // Must run before the window is shown. A false return means the message has already been shown
  // and the caller should discard the window.
  bool prepare() {
    if (!db_.openProgramDatabase()) {
      fail(this, kOpenFailed);
      return false;
    }
    changeName_->setText(module_.state().currentUser);
    trimMemory();
    return true;
  }

private:
  // The page is created without a parent; addTab reparents it into the tab widget.
  QWidget *page(const QString &caption) {
    auto *w = new QWidget;
    w->setObjectName(caption);
    tabs_->addTab(w, caption);
    return w;
  }
  // Page controls are placed against the tab control's top; the page starts below the tab bar,
  // so the rows move up and close up a little to fit the four of them.
  static int pageTop(int top) { return std::max(4, (top - 32) * 28 / 30 + 7); }
  void label(QWidget *page, const char *text, int top) {
    auto *l = new QLabel(QString::fromUtf8(text), page);
    l->setGeometry(24, pageTop(top), 64, 20);
  }
  QLineEdit *edit(QWidget *page, const char *name, int top, bool password) {
    auto *e = new QLineEdit(page);
    e->setObjectName(QString::fromUtf8(name));
    e->setGeometry(88, pageTop(top), 112, 20);
    if (password)
      e->setEchoMode(QLineEdit::Password);
    return e;
  }
  FaceButton *button(QWidget *page, const char *name, const char *caption, int left, int top) {
    auto *b = new FaceButton(QString::fromUtf8(caption), page);
    b->setObjectName(QString::fromUtf8(name));
    b->setGeometry(left, pageTop(top), 80, 20);
    // With auto-default off, focusing a button does not make it the default, so Return reaches
    // only the button that tabChanged chose.
    b->setAutoDefault(false);
    return b;
  }

  QString currentUser() const { return module_.state().currentUser; }

  // Verifies the old password against the first row (lowest id) carrying the current user's name,
  // then writes the new hash to that same row by id.
  void changePassword() {
    auto row = db_.query(QStringLiteral("SELECT \"id\", \"用户密码\" FROM \"用户管理\" "
                                        "WHERE \"用户名\" = ?1 ORDER BY \"id\" LIMIT 1"),
                         {currentUser()});
    // A failed query (null) and a missing user (no rows) are both reported as a wrong original
    // password.
    const bool found = row && !row->empty();
    const QString stored = found ? row->text(0, 1) : QString();
    // The old password is checked with apostrophes removed, matching the form the new password is
    // hashed in below.
    if (!found || !verifyPassword(stored, withoutApostrophes(oldPassword_->text()))) {
      fail(this, QStringLiteral("原始密码输入错误！"));
      return;
    }
    if (newPassword_->text() != checkPassword_->text()) {
      fail(this, QStringLiteral("两次输入的密码不同！"));
      return;
    }
    // The sign-in refuses an empty password, so such a password would lock the user out.
    if (!usablePassword(newPassword_->text())) {
      fail(this, QStringLiteral("为了保护用户的安全，用户名密码不能为空！"));
      return;
    }
    const auto hash = hashPassword(withoutApostrophes(newPassword_->text()));
    // Updating by the id read above changes only the row whose password was just verified. If that
    // row has vanished in the meantime, no row changes and the failure message is shown.
    if (!hash || !db_.exec(QStringLiteral("UPDATE \"用户管理\" SET \"用户密码\" = ?1 WHERE \"id\" = ?2"),
                           {*hash, row->rows.front().values.value(0)}) ||
        db_.changes() != 1) {
      fail(this, QStringLiteral("密码修改失败！"));
      return;
    }
    inform(this, QStringLiteral("密码修改成功！"));
    oldPassword_->clear();
    newPassword_->clear();
    checkPassword_->clear();
  }

  // Checks run in a fixed order and the first failure stops the add: reserved name, rights, empty
  // name, invisible characters, group, empty passwords, then mismatch.
  void addUser() {
    // Checked and stored without blanks at either end: the sign-in list would show a name with
    // a trailing blank exactly like the user it copies.
    const QString name = trimmedUserName(addName_->text());
    const QString group = group_->currentText();
    if (name == kSuperAdmin)
      return fail(this, QStringLiteral("超级管理员已经存在不能再添加！"));
    // The current user's group is read from the database on every attempt, not taken from the
    // module state.
    if (!hasAdminRights(groupOf(db_, currentUser())))
      return fail(this, QStringLiteral("当前用户没有添加用户的权限，只有超级管理员或指定的用户组才能添加！"));
    if (name.isEmpty())
      return fail(this, QStringLiteral("用户名不能为空！"));
    if (hasInvisibleCharacters(name))
      return fail(this, QStringLiteral("用户名不能包含不可见字符或控制字符！"));
    // Any other text, including the empty text of an unchosen combo, is refused.
    if (group != kOrdinaryGroup && group != kAdminGroup)
      return fail(this, QStringLiteral("用户组只能是：“普通用户名”或“管理员”！"));
    if (!usablePassword(addPassword_->text()) || !usablePassword(addCheck_->text()))
      return fail(this, QStringLiteral("为了保护用户的安全，用户名密码不能为空！"));
    if (addPassword_->text() != addCheck_->text())
      return fail(this, QStringLiteral("两次输入的密码不同！"));
    QString lookAlike;
    // An empty lookAlike means some other refusal in insertUser: an apostrophe, a duplicate name,
    // a failed query, an incomplete look-alike check, a failed hash or a failed insert.
    if (!insertUser(name, group, &lookAlike))
      return fail(this, lookAlike.isEmpty()
                            ? QStringLiteral("添加用户失败！")
                            : QStringLiteral("用户名与已有用户“%1”相似，不能添加！").arg(lookAlike));
    inform(this, QStringLiteral("添加用户成功！"));
    addName_->clear();
    addPassword_->clear();
    addCheck_->clear();
  }

  // *lookAlike is set to the existing user whose name the new one could pass for.
  bool insertUser(const QString &name, const QString &group, QString *lookAlike) {
    // A name with "'" could never be typed at the sign-in (which removes it); a second row of
    // the same name would share its rights checks with the first.
    if (name.contains(QLatin1Char('\'')))
      return false;
    // A name stored earlier with blanks around it is the same name.
    auto names = db_.query(QStringLiteral("SELECT \"用户名\" FROM \"用户管理\" ORDER BY \"id\""));
    if (!names)
      return false;
    QStringList existing;
    for (size_t i = 0; i < names->size(); ++i)
      existing << trimmedUserName(names->text(i, 0));
    // Stored names are trimmed before the comparison, so "abc " already in the table blocks adding
    // "abc".
    if (existing.contains(name))
      return false;
    // A look-alike would be signed in and listed as the user he imitates.
    bool checked = false;
    if (const auto other = lookAlikeUserName(name, existing, &checked)) {
      *lookAlike = *other;
      return false;
    }
    // When lookAlikeUserName reports that its check did not complete, the user is refused rather
    // than added unchecked.
    if (!checked)
      return false;
    const auto hash = hashPassword(withoutApostrophes(addPassword_->text()));
    if (!hash)
      return false;
    return db_.insert(QStringLiteral("用户管理"), {{QStringLiteral("用户名"), name},
                                                 {QStringLiteral("用户密码"), *hash},
                                                 {QStringLiteral("用户组"), group},
                                                 {QStringLiteral("权限"), defaultPermissions(group)}})
        .has_value();
  }

  // Any group other than the administrator group gets the ordinary list. Both lists start and end
  // with a comma; the administrator list adds 1002 with its items, 1003_01 to 1003_03, 1006_01 and
  // 1006_06.
  static QString defaultPermissions(const QString &group) {
    if (group == kAdminGroup)
      return QStringLiteral(",1000,1000_01,1000_02,1000_03,1000_04,1000_05,1000_06,1000_07,1001,"
                            "1001_01,1001_02,1001_03,1002,1002_01,1002_02,1003,1003_01,1003_02,"
                            "1003_03,1006,1006_01,1006_02,1006_03,1006_04,1006_05,1006_06,1006_07,"
                            "2000,");
    return QStringLiteral(",1000,1000_01,1000_02,1000_03,1000_04,1000_05,1000_06,1000_07,1001,"
                          "1001_01,1001_02,1001_03,1003,1006,1006_02,1006_03,1006_04,1006_05,"
                          "1006_07,2000,");
  }

  // Refusals come before the confirmation prompt, so the user is asked only about a deletion that
  // passed every check.
  void deleteUser() {
    const ListedUser chosen = chosenUser(list_);
    if (chosen.name == kSuperAdmin)
      return fail(this, QStringLiteral("“超级管理员”不可以删除！"));
    if (chosen.name.isEmpty())
      return fail(this, QStringLiteral("请选择要删除的用户？"));
    const QString group = groupOf(db_, currentUser());
    if (!hasAdminRights(group))
      return fail(this, QStringLiteral("当前用户没有删除用户的权限，只有超级管理员或指定的用户组才能删除！"));
    // Equal groups are refused, so an administrator can remove neither himself nor another
    // administrator, only users of a different group.
    if (group == chosen.group)
      return fail(this, QStringLiteral("你无权删除自己或其它管理员，只能删除普通用户！若要删除，请联系超级管理员！"));
    if (prompts().message(this, Icon::None, QString(), QStringLiteral("你确定要删除此用户吗？"),
                          Buttons::YesNo) != Answer::Yes)
      return;
    // The row is addressed by its id; name and group must still be those the checks saw.
    if (!db_.exec(QStringLiteral("DELETE FROM \"用户管理\" WHERE \"id\" = ?1 AND \"用户名\" = ?2 "
                                 "AND \"用户组\" = ?3 AND \"用户名\" <> ?4"),
                  {chosen.id, chosen.name, chosen.group, kSuperAdmin}) ||
        db_.changes() != 1) {
      // The list is reloaded on failure as well, so it shows the table as it now stands.
      fail(this, QStringLiteral("删除用户失败！"));
      fillList();
      return;
    }
    inform(this, QStringLiteral("删除用户成功！"));
    fillList();
  }

  // okButtons_ holds the confirm buttons in tab order, so index i is page i's button.
  void tabChanged() {
    for (int i = 0; i < okButtons_.size(); ++i)
      okButtons_[i]->setDefault(i == tabs_->currentIndex());
    // The delete page's list is reloaded on every visit, so users added on the add page show up
    // there.
    if (tabs_->tabText(tabs_->currentIndex()) == kDeletePage)
      fillList();
  }

  void fillList() {
    // An unreadable list closes the whole window after the message.
    if (!fillUserList(db_, list_)) {
      fail(this, kOpenFailed);
      close();
    }
  }

  // The module must outlive the window; its state supplies the title and the signed-in user's
  // name.
  tmpl::Module &module_;
  // One database handle per window, opened in prepare and used by every handler.
  Db db_;
  QTabWidget *tabs_ = nullptr;
  QLineEdit *changeName_ = nullptr, *oldPassword_ = nullptr, *newPassword_ = nullptr,
            *checkPassword_ = nullptr;
  QLineEdit *addName_ = nullptr, *addPassword_ = nullptr, *addCheck_ = nullptr;
  QComboBox *group_ = nullptr;
  QTreeWidget *list_ = nullptr;
  QList<FaceButton *> okButtons_;
};

} // namespace

// The window is built first and prepared after, because prepare shows its failure message with the
// window as parent.
QDialog *createUserWindow(tmpl::Module &module) {
  auto *w = new UserWindow(module);
  if (!w->prepare()) {
    delete w;
    return nullptr;
  }
  return w;
}

} // namespace tc::admin
