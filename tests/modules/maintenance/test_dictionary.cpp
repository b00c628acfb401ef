// The dictionary editor: the dictionaries listed from the database's own table list, and values
// added, modified and deleted in the chosen table.
#include "maintenance.h"

#include <QGroupBox>
#include <QLabel>
#include <QMap>
#include <QRegularExpression>
#include <QLineEdit>

using namespace tc;
using namespace tc::test;

namespace {

// Each test opens the editor through openEditor, finds its widgets by object name inside that
// window, and checks the database directly through stored and fill rather than through the lists.
class DictionaryTest : public MaintenanceTest {
protected:
  // The window is kept in a QPointer, so that ReturnClosesTheWindow can see it become null once
  // the editor deletes itself.
  QWidget *openEditor() {
    window = open("dll_dictionary", QStringLiteral("数据字典"), QStringLiteral("超级管理员"),
                  QStringLiteral("数据字典"));
    return window;
  }
  QListWidget *dictionaries() { return find<QListWidget>("超级列表框_参数管理", window); }
  QListWidget *values() { return find<QListWidget>("列表框1", window); }
  // The caption is the title of the group box that holds the value list. It reads "字典" before any
  // choice and "字典：<field>" after one, and it is empty when the value list cannot be found.
  QString caption() {
    auto *list = values();
    return list ? qobject_cast<QGroupBox *>(list->parentWidget())->title() : QString();
  }
  // The stored values of a dictionary in stored order, NULL as "<null>".
  QStringList stored(const QString &table, const QString &field) {
    QStringList out;
    // Ordering by rowid gives insertion order, which is the order fill writes in. Both names go
    // through Db::quote, so tables such as 字典_引"号 can be read.
    auto rs = db->query(QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid").arg(Db::quote(field), Db::quote(table)));
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_TRUE(rs.has_value());
    // The rs check in the condition makes a failed query yield an empty list. Writing NULL as
    // "<null>" keeps it apart from an empty string, as in {"男", "", "女性", "<null>", "未知"}.
    for (size_t i = 0; rs && i < rs->size(); ++i)
      out << (rs->rows[i].values.value(0).isValid() ? rs->text(i, 0) : QStringLiteral("<null>"));
    return out;
  }
  // Values are bound as ?1, so a QVariant() is stored as NULL, which stored later reports as
  // "<null>". The order of the list becomes the rowid order.
  void fill(const QString &table, const QString &field, const QVariantList &values) {
    ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM %1").arg(Db::quote(table))));
    for (const QVariant &v : values)
      ASSERT_TRUE(db->exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (?1)").arg(Db::quote(table), Db::quote(field)),
                           {v}));
  }

  QPointer<QWidget> window;
};

} // namespace

TEST_F(DictionaryTest, ListsEveryDictionaryByItsFieldNewestFirst) {
  ASSERT_TRUE(db->exec(QStringLiteral("CREATE TABLE \"旧字典\" (\"性别\" TEXT)")));
  ASSERT_TRUE(db->exec(QStringLiteral("CREATE TABLE \"其他表\" (\"名称\" TEXT)")));
  QStringList expected;
  // Prepending each dictionary's first field name, walking the tables in the order db->tables()
  // gives them, builds the list newest first. 其他表 is skipped because its name lacks 字典.
  for (const QString &t : db->tables())
    if (t.contains(QStringLiteral("字典")))
      expected.prepend(db->fields(t).front().name);
  ASSERT_GE(expected.size(), 18);
  ASSERT_EQ(expected.front(), QStringLiteral("性别")); // 旧字典, created last

  ASSERT_NE(openEditor(), nullptr);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("数据字典"));
  // After the extra table is created, the editor's list must equal exactly this newest-first list
  // of field names.
  EXPECT_EQ(items(dictionaries()), expected);
  EXPECT_TRUE(items(values()).isEmpty());
  EXPECT_EQ(caption(), QStringLiteral("字典"));

  // Without a chosen dictionary the buttons do nothing.
  type(window, "编辑框_增加", "值");
  // 超级按钮1, 2 and 3 are add, modify and delete, going by the messages they raise in later tests. An
  // empty log means none of them raised any message.
  click(window, "超级按钮1");
  click(window, "超级按钮2");
  click(window, "超级按钮3");
  EXPECT_TRUE(folder.prompts.log.isEmpty());
}

// The editor must write to the table of the row that was clicked, never to one rebuilt from "字典_"
// plus the shown field name. The cases are built so that such a rebuild would hit another table or
// a table that does not exist.
TEST_F(DictionaryTest, ADictionaryIsReopenedByItsOwnTableWhateverItsFieldIsCalled) {
  // name of the table, its field, the values it holds
  const struct {
    const char *table, *field;
  } cases[] = {{"旧字典", "性别"}, {"字典_引\"号", "引\"号"}, {"字典_a'b", "另一个名字"}};
  // Identifiers are quoted, so table and field names containing a double quote or a single quote
  // are created as written. 旧字典 shares its field name 性别 with 字典_性别.
  for (const auto &c : cases)
    ASSERT_TRUE(db->exec(QStringLiteral("CREATE TABLE %1 (%2 TEXT)")
                             .arg(Db::quote(QString::fromUtf8(c.table)), Db::quote(QString::fromUtf8(c.field)))));
  // 字典_性别 gets known contents, so the last check can prove that no write meant for 旧字典 landed in
  // it.
  fill("字典_性别", "性别", {"男", "女"});
  ASSERT_NE(openEditor(), nullptr);
  for (const auto &c : cases) {
    const QString table = QString::fromUtf8(c.table), field = QString::fromUtf8(c.field);
    SCOPED_TRACE(c.table);
    fill(table, field, {"甲"});
    // The list shows the field name; 旧字典 and 字典_性别 both show 性别: pick the top one.
    const auto rows = dictionaries()->findItems(field, Qt::MatchExactly);
    ASSERT_FALSE(rows.isEmpty());
    // Scrolling first keeps the item inside the viewport. A click at the centre of an item
    // scrolled out of view would miss it.
    dictionaries()->scrollToItem(rows.front());
    QTest::mouseClick(dictionaries()->viewport(), Qt::LeftButton, {},
                      dictionaries()->visualItemRect(rows.front()).center());
    EXPECT_EQ(caption(), QStringLiteral("字典：") + field);
    EXPECT_EQ(items(values()), QStringList{"甲"});

    folder.prompts.log.clear();
    type(window, "编辑框_增加", "乙");
    click(window, "超级按钮1");
    EXPECT_EQ(folder.prompts.texts(), QStringList{"增加成功！"});
    // The new value lands in the case's own table, after the value fill put there.
    EXPECT_EQ(stored(table, field), (QStringList{"甲", "乙"}));
    EXPECT_EQ(items(values()), (QStringList{"甲", "乙"}));
  }
  // Because of the duplicate field name, this would change if 旧字典 were resolved by its field.
  EXPECT_EQ(stored("字典_性别", "性别"), (QStringList{"男", "女"}));
}

TEST_F(DictionaryTest, AnEmptyDictionaryShowsNoValuesUnderItsCaption) {
  // Both an empty table and one holding only "", NULL and spaces must show an empty value list, so
  // blank values are never listed.
  for (const QVariantList &contents : {QVariantList{}, QVariantList{"", QVariant(), "  "}}) {
    fill("字典_出纳", "出纳", contents);
    ASSERT_NE(openEditor(), nullptr);
    ASSERT_NO_FATAL_FAILURE(choose(dictionaries(), "出纳"));
    EXPECT_EQ(caption(), QStringLiteral("字典：出纳"));
    EXPECT_TRUE(items(values()).isEmpty());
    // No value chosen: modify and delete do nothing.
    type(window, "编辑框_修改", "x");
    click(window, "超级按钮2");
    click(window, "超级按钮3");
    EXPECT_TRUE(folder.prompts.log.isEmpty());
    // Deleting the window lets the next pass open a fresh editor.
    delete window;
  }
}

TEST_F(DictionaryTest, ModifyAndDeleteHitTheChosenRecordBesideEmptyValues) {
  // Blanks between real values make list rows differ from record positions. For example, 女 is list
  // row 1 but the third record, so a modify that followed list position would hit "".
  fill("字典_性别", "性别", {"男", "", "女", QVariant(), "未知"});
  ASSERT_NE(openEditor(), nullptr);
  ASSERT_NO_FATAL_FAILURE(choose(dictionaries(), "性别"));
  EXPECT_EQ(items(values()), (QStringList{"男", "女", "未知"}));

  ASSERT_NO_FATAL_FAILURE(choose(values(), "女"));
  EXPECT_EQ(find<QLineEdit>("编辑框_修改", window)->text(), QStringLiteral("女"));
  type(window, "编辑框_修改", "女性");
  click(window, "超级按钮2");
  EXPECT_EQ(folder.prompts.texts(), QStringList{"修改成功！"});
  // Only the third record changed. The empty and NULL records around it are untouched.
  EXPECT_EQ(stored("字典_性别", "性别"), (QStringList{"男", "", "女性", "<null>", "未知"}));
  EXPECT_EQ(items(values()), (QStringList{"男", "女性", "未知"}));
  EXPECT_TRUE(find<QLineEdit>("编辑框_修改", window)->text().isEmpty());

  // The question answered No changes nothing; Yes deletes only the chosen record.
  folder.prompts.log.clear();
  // The recorder answers the first question No. One prompt and five records afterwards show that
  // refusing deletes nothing.
  folder.prompts.answers = {Answer::No};
  ASSERT_NO_FATAL_FAILURE(choose(values(), "未知"));
  click(window, "超级按钮3");
  ASSERT_EQ(folder.prompts.log.size(), 1);
  EXPECT_EQ(folder.prompts.log[0].title, QStringLiteral("删除提示"));
  EXPECT_EQ(folder.prompts.log[0].text, QStringLiteral("你确定要删除这条记录吗？"));
  EXPECT_EQ(folder.prompts.log[0].buttons, Buttons::YesNo);
  EXPECT_EQ(stored("字典_性别", "性别").size(), 5);

  folder.prompts.log.clear();
  // The answer list is now used up, and this time the delete goes through: the confirmation and
  // then "删除成功！" are logged.
  click(window, "超级按钮3");
  EXPECT_EQ(folder.prompts.texts(), (QStringList{"你确定要删除这条记录吗？", "删除成功！"}));
  EXPECT_EQ(stored("字典_性别", "性别"), (QStringList{"男", "", "女性", "<null>"}));
  EXPECT_EQ(items(values()), (QStringList{"男", "女性"}));

  // A record deleted elsewhere since the list was filled: the chosen item's record is gone, and
  // no other record is changed in its place.
  ASSERT_NO_FATAL_FAILURE(choose(values(), "男"));
  // The chosen record is removed behind the editor's back. The modify must then fail with an error
  // rather than change some other record, and the list is refilled from what remains.
  ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM \"字典_性别\" WHERE \"性别\" = '男'")));
  folder.prompts.log.clear();
  type(window, "编辑框_修改", "男性");
  click(window, "超级按钮2");
  ASSERT_EQ(folder.prompts.log.size(), 1);
  EXPECT_EQ(folder.prompts.log[0].icon, Icon::Error);
  EXPECT_TRUE(folder.prompts.log[0].text.startsWith(QStringLiteral("修改失败！")));
  EXPECT_EQ(stored("字典_性别", "性别"), (QStringList{"", "女性", "<null>"}));
  EXPECT_EQ(items(values()), QStringList{"女性"});
}

TEST_F(DictionaryTest, EmptyValuesAreRefusedAndValuesAreStoredTrimmed) {
  fill("字典_性别", "性别", {"男"});
  ASSERT_NE(openEditor(), nullptr);
  ASSERT_NO_FATAL_FAILURE(choose(dictionaries(), "性别"));
  // Empty text, ASCII spaces and the full-width space are each refused by both add and modify.
  for (const char *typed : {"", "   ", "\u3000"}) { // \u3000: the full-width space
    SCOPED_TRACE(typed);
    folder.prompts.log.clear();
    type(window, "编辑框_增加", QString::fromUtf8(typed));
    click(window, "超级按钮1");
    // 男 is chosen before the modify, because without a chosen value modify raises no message at
    // all.
    ASSERT_NO_FATAL_FAILURE(choose(values(), "男"));
    type(window, "编辑框_修改", QString::fromUtf8(typed));
    click(window, "超级按钮2");
    // Two warnings per pass, one for the add and one for the modify, and the table still holds
    // only 男.
    ASSERT_EQ(folder.prompts.log.size(), 2);
    EXPECT_EQ(folder.prompts.log[0].icon, Icon::Warning);
    EXPECT_EQ(folder.prompts.log[1].icon, Icon::Warning);
    EXPECT_EQ(stored("字典_性别", "性别"), QStringList{"男"});
  }
  folder.prompts.log.clear();
  // Surrounding spaces are trimmed, so "  女 " is stored as 女, and the add box is cleared
  // afterwards.
  type(window, "编辑框_增加", "  女 ");
  click(window, "超级按钮1");
  EXPECT_EQ(folder.prompts.texts(), QStringList{"增加成功！"});
  EXPECT_EQ(stored("字典_性别", "性别"), (QStringList{"男", "女"}));
  EXPECT_TRUE(find<QLineEdit>("编辑框_增加", window)->text().isEmpty());
}

TEST_F(DictionaryTest, AFailedWriteSaysSoAndLeavesTheTableAsItWas) {
  fill("字典_性别", "性别", {"男"});
  // The trigger aborts every insert with its own message. The error prompt must carry that
  // database text, and neither the table nor the list may change.
  ASSERT_TRUE(db->exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON \"字典_性别\" "
                                      "BEGIN SELECT RAISE(ABORT, '写入被拒绝'); END")));
  ASSERT_NE(openEditor(), nullptr);
  ASSERT_NO_FATAL_FAILURE(choose(dictionaries(), "性别"));
  type(window, "编辑框_增加", "女");
  click(window, "超级按钮1");
  ASSERT_EQ(folder.prompts.log.size(), 1);
  EXPECT_EQ(folder.prompts.log[0].icon, Icon::Error);
  EXPECT_TRUE(folder.prompts.log[0].text.contains(QStringLiteral("写入被拒绝")));
  EXPECT_EQ(stored("字典_性别", "性别"), QStringList{"男"});
  EXPECT_EQ(items(values()), QStringList{"男"});
}

TEST_F(DictionaryTest, ReturnClosesTheWindow) {
  ASSERT_NE(openEditor(), nullptr);
  click(window, "超级按钮4");
  // Pending deferred deletions are processed here, so a window closed with deleteLater is already
  // gone when the QPointer is checked.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
}

TEST_F(DictionaryTest, TheChosenDictionaryAndValueAreTheListsCurrentRowsHoweverTheyBecameCurrent) {
  fill("字典_性别", "性别", {"男", "女"});
  ASSERT_NE(openEditor(), nullptr);
  QListWidget *list = dictionaries();
  const QStringList shown = items(list);
  const int sexRow = int(shown.indexOf(QStringLiteral("性别")));
  // 性别 must have a row above it, so that Up can move the current row away from it.
  ASSERT_GE(sexRow, 1);
  // A dictionary whose first letter no other one shares, to be reached by typing it.
  QString typed;
  // A dictionary qualifies when only it starts with its first character, so typing that character
  // in the list can only land on it. If several qualify, the last one wins.
  for (const QString &d : shown)
    if (d != QStringLiteral("性别") && shown.filter(QRegularExpression(QLatin1Char('^') + d.left(1))).size() == 1)
      typed = d;
  ASSERT_FALSE(typed.isEmpty());

  struct Case {
    const char *name;
    QString target;
    std::function<void()> reach; // makes the target current after 性别 was clicked
  };
  // Each case reaches its target without a mouse click: one by the Up arrow, one by typing a first
  // character.
  const Case cases[] = {
      {"arrow up", shown.at(sexRow - 1), [&] { QTest::keyClick(list, Qt::Key_Up); }},
      {"typed", typed, [&] { keys(list, typed.left(1)); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The target's table is taken to be "字典_" plus its shown field name.
    const QString table = QStringLiteral("字典_") + c.target;
    const QStringList before = stored(table, c.target);
    // 性别 is clicked first, so the target becomes current only through the key press in reach.
    ASSERT_NO_FATAL_FAILURE(choose(list, "性别"));
    c.reach();
    ASSERT_EQ(list->selectedItems().value(0)->text(), c.target);
    EXPECT_EQ(caption(), QStringLiteral("字典：") + c.target);
    folder.prompts.log.clear();
    type(window, "编辑框_增加", QStringLiteral("键入值"));
    click(window, "超级按钮1");
    EXPECT_EQ(folder.prompts.texts(), QStringList{"增加成功！"});
    // The add goes to the dictionary made current by the key, and 性别, clicked before it, keeps its
    // two values.
    EXPECT_EQ(stored(table, c.target), before + QStringList{"键入值"});
    EXPECT_EQ(stored("字典_性别", "性别"), (QStringList{"男", "女"}));
  }

  // In the value list the arrow keys choose the value that 修改 changes, and its box shows it.
  ASSERT_NO_FATAL_FAILURE(choose(list, "性别"));
  ASSERT_NO_FATAL_FAILURE(choose(values(), "男"));
  // Down moves from 男 to 女, and the modify box follows the current row, not only clicks.
  QTest::keyClick(values(), Qt::Key_Down);
  EXPECT_EQ(find<QLineEdit>("编辑框_修改", window)->text(), QStringLiteral("女"));
  folder.prompts.log.clear();
  type(window, "编辑框_修改", "女性");
  click(window, "超级按钮2");
  EXPECT_EQ(folder.prompts.texts(), QStringList{"修改成功！"});
  // The record changed is the one reached by the key.
  EXPECT_EQ(stored("字典_性别", "性别"), (QStringList{"男", "女性"}));
}

TEST_F(DictionaryTest, EachInputHasItsLabel) {
  ASSERT_NE(openEditor(), nullptr);
  QMap<QString, QString> labels; // input -> the text of the label whose buddy it is
  // Only labels with a buddy are collected, keyed by the buddy's object name, so each input's
  // label text can be checked.
  for (QLabel *l : window->findChildren<QLabel *>())
    if (l->buddy())
      labels[l->buddy()->objectName()] = l->text();
  EXPECT_EQ(labels.value(QStringLiteral("编辑框_增加")), QStringLiteral("增加内容："));
  EXPECT_EQ(labels.value(QStringLiteral("编辑框_修改")), QStringLiteral("修改内容："));
}
