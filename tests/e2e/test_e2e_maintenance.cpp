// From the main window to the data-maintenance libraries: the dictionary editor changes what the
// registers offer, and the database is initialised with a safety copy and brought back from it.
#include "registers.h" // the fixture closes the register windows with its helper
#include "e2e_fixture.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QListWidget>
#include <QPointer>
#include <QTest>

namespace tc::host::test {
namespace {

using tc::test::click;
using tc::test::command;
using tc::test::type;

// Fixture for the data-maintenance windows. It adds a list-click helper and a column reader, and
// closes the dictionary and restore windows after each test.
class MaintenanceEndToEnd : public EndToEnd {
protected:
  void TearDown() override {
    // These windows hold no grid; they are closed here so that the next test opens its own.
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->objectName() == QStringLiteral("数据字典") || w->objectName() == QStringLiteral("恢复数据库"))
        delete w;
    EndToEnd::TearDown();
  }
  // Scrolls the item into view first so that its visual rect lies inside the viewport, then clicks
  // like a user. The ASSERTs only leave this helper, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  static void choose(QListWidget *list, const QString &text) {
    ASSERT_NE(list, nullptr);
    const auto found = list->findItems(text, Qt::MatchExactly);
    ASSERT_FALSE(found.isEmpty()) << text.toStdString();
    list->scrollToItem(found.front());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.front()).center());
  }
  // Reads one field in rowid order with both names quoted; a failed query gives an empty list
  // instead of a failure here.
  QStringList column(const QString &table, const QString &field) {
    QStringList out;
    auto rs = db->query(QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid").arg(Db::quote(field), Db::quote(table)));
    for (size_t i = 0; rs && i < rs->size(); ++i)
      out << rs->text(i, 0);
    return out;
  }
};

TEST_F(MaintenanceEndToEnd, ADictionaryValueAddedInTheEditorIsOfferedByTheRegisters) {
  QWidget *editor = openFromMenu<QWidget>("系统管理", "数据字典");
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->objectName(), QStringLiteral("数据字典"));
  ASSERT_NO_FATAL_FAILURE(choose(editor->findChild<QListWidget *>("超级列表框_参数管理"), "性别"));
  type(editor, "编辑框_增加", "未说明");
  click(editor, "超级按钮1");
  EXPECT_EQ(folder->prompts.texts(), QStringList{"增加成功！"});
  // A value added in the editor is appended, so it is the last row of the dictionary table.
  EXPECT_EQ(column("字典_性别", "性别").last(), QStringLiteral("未说明"));
  click(editor, "超级按钮4");

  tmpl::ManagementWindow *believers = openBelievers();
  ASSERT_NE(believers, nullptr);
  QStringList offered;
  // Copies every entry the add dialog's 性别 box offers, then rejects the dialog without saving.
  folder->prompts.onDialog = [&](QDialog *d) {
    auto *sex = d->findChild<QComboBox *>("组合框_性别");
    ASSERT_NE(sex, nullptr);
    for (int i = 0; i < sex->count(); ++i)
      offered << sex->itemText(i);
    d->reject();
  };
  command(believers, "增加");
  ASSERT_EQ(folder->prompts.dialogs.size(), 1);
  // The register offers the dictionary rows in the table's order, the new 未说明 included.
  EXPECT_EQ(offered, column("字典_性别", "性别"));
  EXPECT_TRUE(offered.contains(QStringLiteral("未说明")));
}

TEST_F(MaintenanceEndToEnd, TheAdministratorInitialisesWithASafetyCopyAndRestoresFromIt) {
  addBeliever("张三", "0571-1");
  addBeliever("李四", "0571-2");
  const auto believersBefore = rows(kBelievers);
  const QStringList usersBefore = column("用户管理", "用户名");

  QWidget *restore = openFromMenu<QWidget>("系统管理", "恢复数据库");
  ASSERT_NE(restore, nullptr);
  EXPECT_EQ(restore->objectName(), QStringLiteral("恢复数据库"));
  auto *list = restore->findChild<QListWidget *>("列表框1");
  ASSERT_NE(list, nullptr);
  // No backup exists yet, so initialising must first ask whether to go on without one.
  EXPECT_EQ(list->count(), 0);

  click(restore, "超级按钮1");
  EXPECT_EQ(folder->prompts.texts(),
            (QStringList{"您现在没有数据库备份文件，是否还要继续初始化数据库？", "初始化数据库成功！"}));
  EXPECT_EQ(rows(kBelievers)->size(), 0u);
  // Initialising empties the believers but keeps the users, so a login still works afterwards.
  EXPECT_EQ(column("用户管理", "用户名"), usersBefore);
  ASSERT_EQ(list->count(), 1);
  // Initialising leaves exactly one backup, listed by name and present under data/.
  EXPECT_TRUE(QFile::exists(folder->file("data/" + list->item(0)->text())));

  // Work goes on in the emptied database; then the copy is restored.
  addBeliever("王五", "0571-3");
  folder->prompts.log.clear();
  ASSERT_NO_FATAL_FAILURE(choose(list, list->item(0)->text()));
  click(restore, "超级按钮2");
  EXPECT_EQ(folder->prompts.texts(), (QStringList{"您确定要恢复数据库吗？", "数据库恢复成功！请重新启动程序！"}));
  const auto believersAfter = rows(kBelievers);
  // Restoring brings back the two believers from before initialising, row by row with equal
  // values.
  ASSERT_EQ(believersAfter->size(), believersBefore->size());
  for (size_t i = 0; i < believersAfter->size(); ++i)
    EXPECT_EQ(believersAfter->rows[i].values, believersBefore->rows[i].values);

  // 超级按钮3 hides the restore window.
  click(restore, "超级按钮3");
  EXPECT_FALSE(restore->isVisible());
}

} // namespace
} // namespace tc::host::test
