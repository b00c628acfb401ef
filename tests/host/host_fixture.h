#pragma once
#include "hostwindow.h"
#include "rollupmenu.h"
#include "support.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>
#include <memory>

namespace tc::host::test {

using tc::test::kAdminPassword;
using tc::test::ProgramFolder;
inline const QString kAdmin = QStringLiteral("超级管理员");

// A temporary program folder with the delivered database and a private runtime folder.
class HostTest : public tc::test::ProgramFolderTest {
protected:
  void setPermissions(const QString &user, const QString &list) {
    ASSERT_TRUE(db->exec(QStringLiteral("UPDATE \"用户管理\" SET \"权限\" = ?1 WHERE \"用户名\" = ?2"),
                         {list, user}));
  }
  void addUser(const QString &user, const QString &stored, const QString &list) {
    ASSERT_TRUE(db->exec(QStringLiteral("INSERT INTO \"用户管理\" (\"用户名\", \"用户密码\", \"用户组\", "
                                        "\"权限\") VALUES (?1, ?2, '普通用户', ?3)"),
                         {user, stored, list}));
  }
  void addMenuRow(const QString &code, const QString &caption, const QString &parent, int icon,
                  const QString &library) {
    ASSERT_TRUE(db->exec(QStringLiteral("INSERT INTO \"菜单表\" (\"编号\", \"菜单名\", \"上级编号\", "
                                        "\"图标\", \"调用DLL\", \"菜单类别\", \"个性列宽\") "
                                        "VALUES (?1, ?2, ?3, ?4, ?5, '卷帘菜单', '')"),
                         {code, caption, parent, icon, library}));
  }

  // A main window on the folder's database with the user set, as after the sign-in.
  std::unique_ptr<HostWindow> signedInWindow(const QString &user = kAdmin) {
    auto w = std::make_unique<HostWindow>();
    EXPECT_TRUE(w->openDatabase());
    w->setCurrentUser(user);
    w->loadPictures();
    w->buildToolbar();
    w->toolbarClicked(0);
    return w;
  }

  // Clicks the toolbar entry with that caption, as a user would (the window must be shown).
  void clickToolbarEntry(HostWindow &w, const QString &caption) {
    QAction *action = nullptr;
    for (QAction *a : w.toolbar()->actions())
      if (a->text() == caption)
        action = a;
    ASSERT_NE(action, nullptr) << caption.toStdString();
    QWidget *button = w.toolbar()->widgetForAction(action);
    ASSERT_TRUE(button && button->isVisible()) << caption.toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
  }
  // Clicks the roll-up item with that caption in the list, as a user would.
  void clickRollupItem(HostWindow &w, const QString &caption) {
    const int index = w.rollup()->itemCaptions().indexOf(caption);
    ASSERT_GE(index, 0) << caption.toStdString();
    QListWidget *list = w.rollup()->list();
    list->scrollToItem(list->item(index));
    const QRect rect = list->visualItemRect(list->item(index));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
  }

  // Makes the recording prompts drive the sign-in dialog with a name and password.
  void answerSignIn(const QString &name, const QString &password) {
    folder->prompts.onDialog = [name, password](QDialog *d) {
      auto *combo = d->findChild<QComboBox *>(QStringLiteral("组合框_管理员名"));
      auto *edit = d->findChild<QLineEdit *>(QStringLiteral("编辑框_密码"));
      auto *button = d->findChild<QPushButton *>(QStringLiteral("超级按钮_登录"));
      ASSERT_TRUE(combo && edit && button);
      combo->setEditText(name);
      edit->setText(password);
      QTest::mouseClick(button, Qt::LeftButton);
    };
  }
};

} // namespace tc::host::test
