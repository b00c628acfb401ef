#pragma once
// What the three administration windows share: the rights rule, the user list, the toolbars and
// the exports of the two libraries that also offer the modal entry.
#include "contract.h"
#include "db.h"

#include <QString>
#include <initializer_list>

class QDialog;
class QToolBar;
class QTreeWidget;
class QWidget;

namespace tc::admin {

// The user delivered with the database, whom no window adds or deletes.
inline const QString kSuperAdmin = QStringLiteral("超级管理员");
inline const QString kAdminGroup = QStringLiteral("管理员");
inline const QString kOrdinaryGroup = QStringLiteral("普通用户");

// A group has administrator rights when its text contains "管理员".
bool hasAdminRights(const QString &group);
// 用户组 of the user of that name; "" when there is no such user or it cannot be read.
QString groupOf(Db &db, const QString &user);
// A typed password the sign-in could accept: something is left once "'" are removed and the
// blanks at both ends are ignored.
bool usablePassword(const QString &typed);

// The users as a list `超级列表框_人员` with the columns 编号, 用户名, 用户组 of those widths.
QTreeWidget *makeUserList(QWidget *parent, std::initializer_list<int> widths);
// Fills it from 用户管理 in id order and widens each column to its longest text in the list's
// own font (never below its first width); false when the table cannot be read.
bool fillUserList(Db &db, QTreeWidget *list);
// The width the list needs to show all its columns without scrolling sideways.
int userListWidth(const QTreeWidget *list);
// The chosen row of the list: its id, 用户名 and 用户组; id 0 and "" when none is chosen.
struct ListedUser {
  qint64 id = 0;
  QString name, group;
};
ListedUser chosenUser(const QTreeWidget *list);

// Toolbar buttons (caption, picture of the big image group); each action is named by its caption.
struct ToolButton {
  const char *caption;
  int picture;
};
void addToolButtons(QToolBar *bar, std::initializer_list<ToolButton> buttons);

// The modal entry 外部接口_用户管理 and 取文本MD5值 of a library whose window is makeDialog's.
const char *modalUserEntry(tmpl::Module &m, int databaseHandle,
                           QDialog *(*makeDialog)(tmpl::Module &));
const char *md5Entry(tmpl::Module &m, const char *text);
// The menu entry's form of such a window: it deletes itself when closed.
QWidget *modeless(QDialog *window);

} // namespace tc::admin

// The exports of the users and the permissions library: the contract, whose entry opens the
// window modeless, the modal entry and the digest.
#define TC_ADMIN_USER_MODULE(number, name, makeDialog)                                            \
  TC_MODULE_EXPORTS(number, name, [](::tc::tmpl::Module &m) -> QWidget * {                        \
    return ::tc::admin::modeless(makeDialog(m));                                                  \
  })                                                                                              \
  extern "C" TC_API const char *外部接口_用户管理(int handle, int, const char *, const char *) { \
    return ::tc::admin::modalUserEntry(tc_this_module(), handle, makeDialog);                     \
  }                                                                                               \
  extern "C" TC_API const char *取文本MD5值(const char *text) {                                   \
    return ::tc::admin::md5Entry(tc_this_module(), text);                                        \
  }                                                                                               \
  static_assert(std::is_same_v<decltype(&外部接口_用户管理), tc_modal_fn>);                       \
  static_assert(std::is_same_v<decltype(&取文本MD5值), tc_md5_fn>);
