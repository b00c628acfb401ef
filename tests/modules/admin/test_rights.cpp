// Who may add, give permissions to and delete whom: one table over the user window and the
// permission window, each step checked in the database.
#include "admin_fixture.h"
#include "permissionwindow.h"
#include "userwindow.h"

#include <QAction>
#include <QToolBar>

namespace tc::admin::test {
namespace {

// Expected prompt texts. Each Case stores these same pointers, so checks such as c.add == kAdded
// compare addresses, not text; a row written with an equal literal would count as a refusal.
const char *const kAdded = "添加用户成功！";
const char *const kSaved = "设置保存成功！";
const char *const kDeleted = "删除用户成功！";
const char *const kSuperExists = "超级管理员已经存在不能再添加！";
const char *const kSuperTop = "超级管理员为最高权限，你无权给他设置权限！";
const char *const kSuperKept = "“超级管理员”不可以删除！";
const char *const kGroups = "用户组只能是：“普通用户名”或“管理员”！";
const char *const kNoAdd = "当前用户没有添加用户的权限，只有超级管理员或指定的用户组才能添加！";
const char *const kNoSave = "当前用户所在用户组没有权限管理的操作权！请联系超级管理员提升你的用户权限！";
const char *const kNoDelete = "当前用户没有删除用户的权限，只有超级管理员或指定的用户组才能删除！";
const char *const kPeerSave = "你无权给自己或其它管理员设置权限，只能给普通用户设置权限！若要给管理员设置权限，请联系超级管理员！";
const char *const kPeerDelete = "你无权删除自己或其它管理员，只能删除普通用户！若要删除，请联系超级管理员！";
// These are the confirmation questions. Each one comes before the outcome prompt only when an
// action gets past its refusals.
const QString kQuestionSave = QStringLiteral("注：请确保树形框的表项都处在展开的情况下再保存设置！如果没有请展开后再保存设置！");
const QString kQuestionDelete = QStringLiteral("你确定要删除此用户吗？");

// Operator is the user who is signed in, with the group his row is created in.
struct Operator {
  const char *name, *group;
};
const Operator kSuper{"超级管理员", "超级管理员"};
const Operator kSuperGroup{"副超", "超级管理员"}; // of the super administrator's group, not named so
const Operator kAdmin{"管甲", "管理员"};
const Operator kOrdinary{"普乙", "普通用户"};

// Case is one table row: an operator acts on a target of a group. add, save and remove are the
// single outcome prompt expected from adding, giving permissions and deleting.
struct Case {
  Operator op;
  const char *target, *group;
  const char *add, *save, *remove;
};
const Case kCases[] = {
    {kSuper, "张三", "普通用户", kAdded, kSaved, kDeleted},
    {kSuper, "李四", "管理员", kAdded, kSaved, kDeleted},
    {kSuper, "超级管理员", "超级管理员", kSuperExists, kSuperTop, kSuperKept},
    {kSuper, "王五", "超级管理员", kGroups, kSuperTop, kPeerDelete},
    {kSuperGroup, "张三", "普通用户", kAdded, kSaved, kDeleted},
    {kSuperGroup, "李四", "管理员", kAdded, kSaved, kDeleted},
    {kSuperGroup, "超级管理员", "超级管理员", kSuperExists, kSuperTop, kSuperKept},
    {kAdmin, "张三", "普通用户", kAdded, kSaved, kDeleted},
    {kAdmin, "李四", "管理员", kAdded, kPeerSave, kPeerDelete},
    {kAdmin, "超级管理员", "超级管理员", kSuperExists, kSuperTop, kSuperKept},
    // The users window knows the super administrator by name only: another user of his group
    // is no peer of an administrator.
    {kAdmin, "王五", "超级管理员", kGroups, kSuperTop, kDeleted},
    {kOrdinary, "张三", "普通用户", kNoAdd, kNoSave, kNoDelete},
    {kOrdinary, "李四", "管理员", kNoAdd, kNoSave, kNoDelete},
    {kOrdinary, "超级管理员", "超级管理员", kSuperExists, kSuperTop, kSuperKept},
};

class RightsTest : public AdminTest {
protected:
  bool exists(const QString &name) { return userNames().contains(name); }
  // Run clears the prompt log, performs the action, then deletes the window. Each window serves
  // one step. Prompts raised while the window is torn down are still returned.
  QStringList run(QDialog *w, const std::function<void()> &act) {
    folder->prompts.log.clear();
    act();
    delete w;
    return folder->prompts.texts();
  }
};

TEST_F(RightsTest, OperatorGroupAgainstTargetGroupForAddingSavingAndDeleting) {
  for (const Case &c : kCases) {
    const QString op = QString::fromUtf8(c.op.name), target = QString::fromUtf8(c.target);
    SCOPED_TRACE(op.toStdString() + " -> " + c.target + " (" + c.group + ")");
    // Every row but the super administrator's is removed, so rows from the previous case cannot
    // change this one.
    ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM \"用户管理\" WHERE \"用户名\" <> '超级管理员'")));
    ASSERT_TRUE(db->exec(QStringLiteral("UPDATE \"用户管理\" SET \"权限\" = '*'")));
    // The super administrator's row is always present. Any other operator needs a row in his
    // group.
    if (op != kSuperAdmin)
      addUser(op, QString::fromUtf8(c.op.group));
    signedInAs(op);

    // Adding.
    QDialog *w = keep(createUserWindow(module));
    ASSERT_NE(w, nullptr);
    QStringList texts = run(w, [&] {
      addThroughWindow(w, target, QStringLiteral("pw"), QStringLiteral("pw"), QString::fromUtf8(c.group));
    });
    EXPECT_EQ(texts, QStringList{QString::fromUtf8(c.add)});
    // The target exists only after a successful add, or when it is the super administrator who was
    // never removed. For example, 超级管理员 added by 管甲 is refused but still exists.
    EXPECT_EQ(exists(target), c.add == kAdded || target == kSuperAdmin);

    // Giving permissions, to a target that exists now.
    if (!exists(target))
      addUser(target, QString::fromUtf8(c.group));
    // The target gets '*' again, because a refused or successful add leaves it with a group
    // default list.
    ASSERT_TRUE(db->exec(QStringLiteral("UPDATE \"用户管理\" SET \"权限\" = '*' WHERE \"用户名\" = ?1"), {target}));
    w = keep(createPermissionWindow(module));
    ASSERT_NE(w, nullptr);
    texts = run(w, [&] {
      // A failing ASSERT returns only from the lambda. run still deletes the window and returns
      // what was logged.
      ASSERT_TRUE(clickListRow(w->findChild<QTreeWidget *>(QStringLiteral("超级列表框_人员")), 1, target));
      QToolBar *bar = w->findChild<QToolBar *>(QStringLiteral("工具条_导航"));
      QTest::mouseClick(bar->widgetForAction(bar->findChild<QAction *>(QStringLiteral("保存设置"))), Qt::LeftButton);
    });
    // The save question always comes before the outcome, even when the outcome is a refusal.
    EXPECT_EQ(texts, (QStringList{kQuestionSave, QString::fromUtf8(c.save)}));
    EXPECT_EQ(userField(target, QStringLiteral("权限")) != QStringLiteral("*"), c.save == kSaved);

    // Deleting.
    w = keep(createUserWindow(module));
    ASSERT_NE(w, nullptr);
    texts = run(w, [&] {
      showPage(w, QStringLiteral("删除用户"));
      ASSERT_TRUE(clickListRow(w->findChild<QTreeWidget *>(QStringLiteral("超级列表框_人员")), 1, target));
      click(w, "超级按钮5");
    });
    // Only a delete that goes through asks first. Refusals come alone.
    if (c.remove == kDeleted)
      EXPECT_EQ(texts, (QStringList{kQuestionDelete, QString::fromUtf8(kDeleted)}));
    else
      EXPECT_EQ(texts, QStringList{QString::fromUtf8(c.remove)});
    EXPECT_EQ(exists(target), c.remove != kDeleted);
    // No case may remove the super administrator.
    EXPECT_TRUE(exists(kSuperAdmin));
  }
}

} // namespace
} // namespace tc::admin::test
