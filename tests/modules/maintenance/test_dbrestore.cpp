// Initialising and restoring the database on real encrypted files, with failures injected into
// the live database and into the backups.
#include "dbcopy.h"
#include "maintenance.h"
#include "paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace tc;
using namespace tc::test;

namespace {

// Files this process writes stop growing at the limit (the write fails instead of the process
// being signalled) until the object goes.
class FileSizeLimit {
public:
  // Saves the limits in force, then ignores SIGXFSZ before lowering only the soft limit (the hard
  // limit is kept), so a write past the limit fails with an error instead of the signal ending the
  // whole test process.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Puts the old limit back before the old signal handling, so no write can cross the low limit
  // and raise SIGXFSZ once it is no longer ignored.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, previous_);
  }

private:
  // Both soft and hard limits as found by the constructor; the destructor restores them as one.
  rlimit old_{};
  // The SIGXFSZ handling in place before the constructor replaced it with SIG_IGN.
  void (*previous_)(int) = nullptr;
};

// Used both as the user handed to the window's entry and, in the failure cases below, as the user
// name and group a backup must still hold.
const QString kAdmin = QStringLiteral("超级管理员");
const QString kIncome = QStringLiteral("收入管理");

// SHA-256 of the whole file, compared before and after a command to show the file's bytes did not
// change, for instance that a backup was only read.
QByteArray digest(const QString &file) {
  return QCryptographicHash::hash(readFile(file), QCryptographicHash::Sha256);
}

// Drives the restore window over the temporary program folder; the fixture's own db connection to
// data/data.dll both seeds rows and reads the results after each command.
class RestoreTest : public MaintenanceTest {
protected:
  QString dataFile(const QString &name) { return folder.file("data/" + name); }
  // Sorted so it can be compared with literal lists whatever order the directory gives; QString
  // order puts ASCII before the Chinese names and "b.DLL" before "data.dll".
  QStringList dataFolder() {
    QStringList names = QDir(folder.file("data")).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    names.sort();
    return names;
  }
  // A backup as a user makes one: a copy of the database file (the test's own connection is idle).
  QString copyDatabase(const QString &name) {
    // QFile::copy refuses an existing target, so tests that reuse a backup name remove the earlier
    // file first.
    const QString file = dataFile(name);
    EXPECT_TRUE(QFile::copy(dataFile("data.dll"), file));
    return file;
  }
  // A separate connection to any file, with the program's key unless another is given; a failed
  // open is reported but the object is still returned.
  std::unique_ptr<Db> openFile(const QString &file, const QByteArray &key = kDbPassword) {
    auto d = std::make_unique<Db>();
    QString error;
    EXPECT_TRUE(d->open(file, key, &error)) << error.toStdString();
    return d;
  }
  // Kept in a QPointer so a window deleted by the test reads as null rather than dangling.
  QWidget *openRestore(const QString &user = kAdmin) {
    window = open("dll_dbrestore", QStringLiteral("恢复数据库"), user, QStringLiteral("恢复数据库"));
    return window;
  }
  QListWidget *backups() { return find<QListWidget>("列表框1", window); }
  void addUser(const QString &name, const QString &group) {
    // Users are what the window checks its caller against: the group decides whether a command may
    // run.
    ASSERT_TRUE(db->insert("用户管理", {{"用户名", name}, {"用户密码", "x"}, {"用户组", group}, {"权限", "1000"}}));
  }
  void addIncome(const QString &source, const QString &amount) {
    // The income table numbers its rows itself, so lastInsertRowid after this gives the new
    // record's number.
    ASSERT_TRUE(db->insert(kIncome, {{"收入日期", "2009-10-05"}, {"收入来源", source}, {"收入金额", amount},
                                     {"经手人", "张三"}, {"审核", "已审核"}, {"备注", ""}}))
        << db->lastError().toStdString();
  }
  // Rows in several kinds of table: a register with a photo, money, a dictionary, users, menus.
  void addSampleRows(const QString &tag) {
    // The photo is a blob, which the snapshot shows as its size and a hash prefix rather than raw
    // bytes.
    ASSERT_TRUE(db->insert("人员管理_信徒人员管理", {{"姓名", tag + "信徒"}, {"性别", "女"}, {"照片", pngBytes(4, 4, Qt::red)}}));
    addIncome(tag + "奉献", "12.50");
    ASSERT_TRUE(db->insert("字典_性别", {{"性别", tag + "性别"}}));
    ASSERT_TRUE(db->insert("图书还入管理", {{"书名", tag + "书"}}));
    addUser(tag + "用户", "普通用户");
    // The menu and system-information tables are updated in place rather than given rows, so they
    // change content while their row counts stay fixed.
    ASSERT_TRUE(db->exec("UPDATE \"菜单表\" SET \"个性列宽\" = ?1 WHERE \"编号\" = '1000_01'", {tag}));
    ASSERT_TRUE(db->exec("UPDATE \"系统信息表\" SET \"教会名称\" = ?1", {tag + "教会"}));
  }
  // Clicks a command and gives the texts of the prompts it raised.
  QStringList press(const char *button, QList<Answer> answers = {}) {
    // Clearing the log first makes texts() return only the prompts raised by this one click;
    // answers are given to the questions in order, and with none queued the commands in these
    // tests go ahead.
    folder.prompts.log.clear();
    folder.prompts.answers = answers;
    click(window, button);
    return folder.prompts.texts();
  }

  // Each loop that deletes the window opens a new one next time, so every case starts from a
  // freshly listed backup folder.
  QPointer<QWidget> window;
};

// Object names of the window's buttons; which command each runs is fixed only by these constants.
const char *const kDeleteButton = "超级按钮4";
const char *const kInitButton = "超级按钮1";
const char *const kRestoreButton = "超级按钮2";

} // namespace

// Any case of ".dll" counts as a backup, the database under any case is left out, and a directory
// or a name merely containing ".dll" is not listed; the listing is sorted because its order is not
// what is tested.
TEST_F(RestoreTest, ListsTheBackupFilesOfTheDataFolderButNeverTheDatabase) {
  // The contents are never opened just to list the names.
  for (const char *name : {"a.dll", "z.DLL", "备份.Dll", "Data.Dll", "DATA.DLL", "notes.txt", "x.dll.txt"})
    writeFile(dataFile(QString::fromUtf8(name)), "x");
  ASSERT_TRUE(QDir(folder.file("data")).mkdir("dir.dll"));
  ASSERT_NE(openRestore(), nullptr);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("恢复数据库"));
  QStringList listed = items(backups());
  listed.sort();
  EXPECT_EQ(listed, (QStringList{"a.dll", "z.DLL", "备份.Dll"}));
}

TEST_F(RestoreTest, ARestoreBringsBackTheBackupsRowsExactlyEvenWhenRunTwice) {
  addSampleRows("旧");
  const QString backup = copyDatabase("备份1.dll");
  // The expected rows come from the backup itself, read through its own connection before the
  // database changes.
  const Snapshot expected = snapshot(*openFile(backup));
  // Compared at the end to show that neither restore wrote to the backup.
  const QByteArray before = digest(backup);

  // Changes after the backup: rows deleted, others added, users and menus changed.
  ASSERT_TRUE(db->exec("DELETE FROM \"人员管理_信徒人员管理\""));
  addSampleRows("新");
  ASSERT_TRUE(db->exec("DELETE FROM \"用户管理\" WHERE \"用户名\" = '旧用户'"));
  // Without this difference the later equality would prove nothing about the restore.
  ASSERT_NE(snapshot(*db), expected);

  ASSERT_NE(openRestore(), nullptr);
  // The second run restores over data already restored, so a restore must give the same rows
  // whatever the database held before.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_NO_FATAL_FAILURE(choose(backups(), "备份1.dll"));
    EXPECT_EQ(press(kRestoreButton), (QStringList{"您确定要恢复数据库吗？", "数据库恢复成功！请重新启动程序！"}));
    // The first prompt is the confirming question, the second the result.
    EXPECT_EQ(folder.prompts.log[0].title, QStringLiteral("提示"));
    EXPECT_EQ(folder.prompts.log[1].icon, Icon::Information);
    EXPECT_EQ(snapshot(*db), expected);
  }
  // The backup was read as it is, never re-keyed or written; the database keeps its journal mode.
  EXPECT_EQ(digest(backup), before);
  // The restore must not leave the database in another journal mode.
  EXPECT_EQ(db->scalar("PRAGMA journal_mode")->toString(), QStringLiteral("delete"));
  // New records are numbered after the restored ones.
  const qint64 last = db->scalar("SELECT max(\"编号\") FROM \"收入管理\"")->toLongLong();
  addIncome("之后", "1");
  EXPECT_GT(db->lastInsertRowid(), last);

  // Answered No: nothing happens.
  addIncome("不恢复", "2");
  // Taken after a row the backup lacks, so a restore that ran anyway would show up.
  const Snapshot now = snapshot(*db);
  // Answering No to the question ends the command: no result prompt and no change.
  EXPECT_EQ(press(kRestoreButton, {Answer::No}), QStringList{"您确定要恢复数据库吗？"});
  EXPECT_EQ(snapshot(*db), now);
}

TEST_F(RestoreTest, ABackupThatCannotBeRestoredChangesNothingAndSaysSo) {
  addSampleRows("旧");
  // One way of spoiling a backup, with the message the restore must give for it.
  struct Case {
    const char *what;
    std::function<void(const QString &file)> prepare;
    QString message; // the whole error text, or its start for errors from the file itself
  };
  // Gives a prepare step that runs SQL on the copied backup through a connection that closes as
  // soon as the step ends.
  const auto changeBackup = [this](const QString &sql) {
    return [this, sql](const QString &file) { ASSERT_TRUE(openFile(file)->execScript(sql)) << sql.toStdString(); };
  };
  // The full message when a table is refused: table name, reason, then a second line saying the
  // database is unchanged.
  const auto refused = [](const QString &table, const QString &why) {
    return QStringLiteral("数据库恢复失败！数据表“%1”不能恢复：%2\r\n数据库没有任何改变。").arg(table, why);
  };
  // Every way of losing the super administrator, whether removed, regrouped or renamed, must end
  // in this same refusal.
  const QString noAdmin = refused("用户管理", "备份文件中没有用户组为“超级管理员”的用户“超级管理员”，恢复后将无法管理系统");
  const QString failed = QStringLiteral("数据库连接失败！");
  // Files that cannot be opened as the database (wrong key, not a database, no tables) give only
  // the connection error; files that open but differ in tables or columns name the table at fault.
  const Case cases[] = {
      {"another key", [this](const QString &file) { ASSERT_TRUE(openFile(file)->rekey("another-key")); }, failed},
      {"not a database", [](const QString &file) { writeFile(file, QByteArray(4096, 'x')); }, failed},
      {"no tables", [](const QString &file) { QFile::remove(file); Db d; ASSERT_TRUE(d.create(file, kDbPassword)); }, failed},
      {"no table in common",
       [](const QString &file) {
         // Removed first so that create makes a new file instead of working on the copied
         // database.
         QFile::remove(file);
         Db d;
         ASSERT_TRUE(d.create(file, kDbPassword));
         ASSERT_TRUE(d.execScript("CREATE TABLE \"别的表\" (\"内容\" TEXT); INSERT INTO \"别的表\" VALUES ('x');"));
       },
       refused("菜单表", "备份文件中没有这个表")},
      {"income table missing", changeBackup("DROP TABLE \"收入管理\";"), refused("收入管理", "备份文件中没有这个表")},
      {"users with a further column", changeBackup("ALTER TABLE \"用户管理\" ADD COLUMN \"备注\" TEXT;"),
       refused("用户管理", "备份文件中这个表多了程序没有的字段“备注”")},
      {"users with other columns",
       changeBackup("DROP TABLE \"用户管理\"; CREATE TABLE \"用户管理\" (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                    "\"用户名\" TEXT, \"口令\" TEXT, \"用户组\" TEXT, \"权限\" TEXT);"
                    "INSERT INTO \"用户管理\" VALUES (1, '超级管理员', 'x', '超级管理员', '*');"),
       refused("用户管理", "备份文件中这个表没有字段“用户密码”")},
      {"a book table without its columns",
       changeBackup("DROP TABLE \"图书还入管理\"; CREATE TABLE \"图书还入管理\" (\"x\" TEXT);"),
       refused("图书还入管理", "备份文件中这个表没有字段“编号”")},
      {"no users at all", changeBackup("DELETE FROM \"用户管理\";"), noAdmin},
      {"the super administrator removed, another of his group kept",
       changeBackup("INSERT INTO \"用户管理\" (\"用户名\",\"用户密码\",\"用户组\",\"权限\") VALUES ('甲','x','超级管理员','*');"
                    "DELETE FROM \"用户管理\" WHERE \"用户名\" = '超级管理员';"),
       noAdmin},
      {"the super administrator in another group",
       changeBackup("UPDATE \"用户管理\" SET \"用户组\" = '管理员' WHERE \"用户名\" = '超级管理员';"), noAdmin},
      {"a look-alike super administrator",
       changeBackup("UPDATE \"用户管理\" SET \"用户名\" = '超级管理员 ' WHERE \"用户名\" = '超级管理员';"), noAdmin},
  };
  // Each case copies a fresh backup under the same name and removes it at the end, since the copy
  // will not overwrite.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const QString backup = copyDatabase("坏备份.dll");
    // Assertions inside the step only leave the lambda, so this check is what stops the case.
    ASSERT_NO_FATAL_FAILURE(c.prepare(backup));
    const QByteArray backupBytes = digest(backup);
    // The database differs from the backup in the menus (restored first) and everything else.
    addSampleRows(QStringLiteral("新") + QString::fromUtf8(c.what));
    const Snapshot before = snapshot(*db);

    ASSERT_NE(openRestore(), nullptr);
    ASSERT_NO_FATAL_FAILURE(choose(backups(), "坏备份.dll"));
    const QStringList texts = press(kRestoreButton);
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[0], QStringLiteral("您确定要恢复数据库吗？"));
    EXPECT_EQ(folder.prompts.log[1].icon, Icon::Error);
    // Only the start is compared, because errors from the file itself may carry more text after
    // it.
    EXPECT_TRUE(texts[1].startsWith(c.message)) << texts[1].toStdString();
    EXPECT_EQ(snapshot(*db), before);
    // Even a refused restore must leave the backup's bytes as they were.
    EXPECT_EQ(digest(backup), backupBytes);
    // A new window each case, so the list is read afresh with the new backup.
    delete window;
    QFile::remove(backup);
  }
}

TEST_F(RestoreTest, TheDeliveredTablesAreRequiredEvenWhenTheDatabaseLacksThemToo) {
  // A database that lost a table and a backup made from it: restoring would bring back all but
  // that table, so the delivered schema decides, not the database's own table list.
  addSampleRows("旧");
  // The table's CREATE statement, kept so it can be put back into a backup later.
  const QString expenses = db->scalar("SELECT sql FROM sqlite_master WHERE name = '支出管理'")->toString();
  ASSERT_TRUE(db->exec("DROP TABLE \"支出管理\""));
  // This backup lacks the table just as the database does; it must still be refused.
  copyDatabase("备份.dll");
  addSampleRows("新");
  const Snapshot before = snapshot(*db);
  ASSERT_NE(openRestore(), nullptr);
  ASSERT_NO_FATAL_FAILURE(choose(backups(), "备份.dll"));
  EXPECT_EQ(press(kRestoreButton).value(1),
            QStringLiteral("数据库恢复失败！数据表“支出管理”不能恢复：备份文件中没有这个表\r\n数据库没有任何改变。"));
  EXPECT_EQ(snapshot(*db), before);

  // A whole backup cannot fill a database without the table either.
  ASSERT_TRUE(QFile::remove(dataFile("备份.dll")));
  // A new backup without the table is given the table, so now only the database lacks it and the
  // message says so.
  ASSERT_TRUE(openFile(copyDatabase("备份.dll"))->execScript(expenses));
  EXPECT_EQ(press(kRestoreButton).value(1),
            QStringLiteral("数据库恢复失败！数据表“支出管理”不能恢复：数据库中没有这个表\r\n数据库没有任何改变。"));
  EXPECT_EQ(snapshot(*db), before);
}

TEST_F(RestoreTest, WithNothingChosenTheUserIsAskedToChoose) {
  addSampleRows("旧");
  copyDatabase("备份.dll");
  const Snapshot before = snapshot(*db);
  ASSERT_NE(openRestore(), nullptr);
  // Opening the window must not select a backup by itself.
  ASSERT_TRUE(backups()->selectedItems().isEmpty());
  // With nothing chosen only a warning appears: no question, no restore.
  EXPECT_EQ(press(kRestoreButton), QStringList{"请选择要恢复的备份文件！"});
  EXPECT_EQ(folder.prompts.log[0].icon, Icon::Warning);
  EXPECT_EQ(snapshot(*db), before);

  // Chosen by keyboard, the restore goes ahead.
  backups()->setFocus();
  // The key press alone makes the choice; the check after it confirms exactly one item was
  // selected.
  QTest::keyClick(backups(), Qt::Key_Down);
  ASSERT_EQ(backups()->selectedItems().size(), 1);
  // With the choice made by keyboard and no answers queued, the restore succeeds.
  EXPECT_EQ(press(kRestoreButton).value(1), QStringLiteral("数据库恢复成功！请重新启动程序！"));
}

TEST_F(RestoreTest, TheDatabaseUnderAnotherNameIsRefusedAsTheSameFile) {
  addSampleRows("旧");
  // A hard link is the same file under another name, so only a check of the file itself, not of
  // the name, can refuse it.
  ASSERT_EQ(::link(QFile::encodeName(dataFile("data.dll")).constData(),
                   QFile::encodeName(dataFile("硬链接.dll")).constData()),
            0);
  // A symbolic link to the database is the second disguise.
  ASSERT_TRUE(QFile::link(dataFile("data.dll"), dataFile("链接.dll")));
  const Snapshot before = snapshot(*db);
  const QByteArray live = digest(dataFile("data.dll"));
  ASSERT_NE(openRestore(), nullptr);
  for (const QString name : {"硬链接.dll", "链接.dll"}) {
    SCOPED_TRACE(name.toStdString());
    ASSERT_NO_FATAL_FAILURE(choose(backups(), name));
    EXPECT_EQ(press(kRestoreButton),
              (QStringList{"您确定要恢复数据库吗？", QStringLiteral("数据库恢复失败！备份文件“%1”就是现在的数据库文件，"
                                                                  "不能用它恢复。\r\n数据库没有任何改变。")
                                                      .arg(name)}));
    EXPECT_EQ(snapshot(*db), before);
    // The database file's bytes stay the same, not only its rows.
    EXPECT_EQ(digest(dataFile("data.dll")), live);
  }
}

TEST_F(RestoreTest, AFailureHalfwayRollsBackEveryTableAlreadyRestored) {
  addSampleRows("旧");
  copyDatabase("备份.dll");
  // The backup "备份2.dll" made next holds the book row "第二本", which "备份.dll" lacks.
  addSampleRows("新");
  // The book-return table is the last one restored; a trigger refuses its second row.
  ASSERT_TRUE(db->insert("图书还入管理", {{"书名", "第二本"}}));
  copyDatabase("备份2.dll");
  // Created after both copies, so the trigger lives only in the database and refuses just the row
  // that "备份2.dll" brings.
  ASSERT_TRUE(db->exec("CREATE TRIGGER refuse BEFORE INSERT ON \"图书还入管理\" "
                       "WHEN NEW.\"书名\" = '第二本' BEGIN SELECT RAISE(ABORT, '写入被拒绝'); END"));
  // Menus are changed after both backups, so a restore that kept the already restored menu table
  // would differ from this snapshot.
  ASSERT_TRUE(db->exec("DELETE FROM \"菜单表\" WHERE \"编号\" LIKE '1001%'"));
  const Snapshot before = snapshot(*db);

  ASSERT_NE(openRestore(), nullptr);
  ASSERT_NO_FATAL_FAILURE(choose(backups(), "备份2.dll"));
  const QStringList texts = press(kRestoreButton);
  ASSERT_EQ(texts.size(), 2);
  EXPECT_TRUE(texts[1].startsWith(QStringLiteral("数据库恢复失败！数据表“图书还入管理”"))) << texts[1].toStdString();
  EXPECT_TRUE(texts[1].contains(QStringLiteral("写入被拒绝")));
  // Every table, menus included, is as before: the failure undid all tables restored before the
  // book table.
  EXPECT_EQ(snapshot(*db), before);

  // The same trigger lets the first backup through.
  ASSERT_NO_FATAL_FAILURE(choose(backups(), "备份.dll"));
  EXPECT_EQ(press(kRestoreButton).value(1), QStringLiteral("数据库恢复成功！请重新启动程序！"));
  // The trigger does not stop a backup without the refused row, and the database then holds
  // exactly the backup's rows.
  EXPECT_EQ(snapshot(*db), snapshot(*openFile(dataFile("备份.dll"))));
}

TEST_F(RestoreTest, TablesTheDeliveredSchemaDoesNotKnowAreLeftAlone) {
  addSampleRows("旧");
  const QString backup = copyDatabase("备份.dll");
  // The backup gains a table the program does not know and a dictionary-prefixed table it does not
  // know either.
  ASSERT_TRUE(openFile(backup)->execScript("CREATE TABLE \"外来表\" (\"内容\" TEXT); INSERT INTO \"外来表\" VALUES ('x');"
                                           "CREATE TABLE \"字典_新\" (\"新\" TEXT); INSERT INTO \"字典_新\" VALUES ('备份的');"));
  ASSERT_TRUE(db->execScript("CREATE TABLE \"字典_新\" (\"新\" TEXT); INSERT INTO \"字典_新\" VALUES ('现在的');"));
  addSampleRows("新");
  // Expected: the backup's rows without its unknown table, and "字典_新" keeping the database's own
  // row, since neither unknown table is created or overwritten.
  Snapshot expected = snapshot(*openFile(backup));
  expected.erase("外来表");
  expected["字典_新"] = snapshot(*db)["字典_新"];

  ASSERT_NE(openRestore(), nullptr);
  ASSERT_NO_FATAL_FAILURE(choose(backups(), "备份.dll"));
  EXPECT_EQ(press(kRestoreButton).value(1), QStringLiteral("数据库恢复成功！请重新启动程序！"));
  EXPECT_EQ(snapshot(*db), expected);
  EXPECT_FALSE(db->hasTable("外来表"));
}

TEST_F(RestoreTest, ARestoredMenuTableNamesOnlyLibrariesTheMainProgramLoads) {
  const struct {
    const char *library;
    bool accepted;
  } cases[] = {{"dll_new.dll", true}, {"", true},           {"../evil.dll", false},
               {"/tmp/evil.dll", false}, {"sub\\evil.dll", false}, {"..", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.library);
    const QString backup = copyDatabase("菜单.dll");
    ASSERT_TRUE(openFile(backup)->exec("UPDATE \"菜单表\" SET \"调用DLL\" = ?1 WHERE \"编号\" = '1000_01'",
                                       {QString::fromUtf8(c.library)}));
    const Snapshot expected = snapshot(*openFile(backup));
    // Changes a second menu row in the database so that a refused restore and an accepted one give
    // different snapshots.
    ASSERT_TRUE(db->exec("UPDATE \"菜单表\" SET \"个性列宽\" = '50' WHERE \"编号\" = '1000_02'"));
    const Snapshot before = snapshot(*db);
    ASSERT_NE(openRestore(), nullptr);
    ASSERT_NO_FATAL_FAILURE(choose(backups(), "菜单.dll"));
    const QString result = press(kRestoreButton).value(1);
    if (c.accepted) {
      EXPECT_EQ(result, QStringLiteral("数据库恢复成功！请重新启动程序！"));
      EXPECT_EQ(snapshot(*db), expected);
    } else {
      EXPECT_TRUE(result.startsWith(QStringLiteral("数据库恢复失败！数据表“菜单表”"))) << result.toStdString();
      EXPECT_EQ(snapshot(*db), before);
    }
    // A fresh window and a fresh backup for each library name.
    delete window;
    QFile::remove(backup);
  }
}

TEST_F(RestoreTest, InitialiseWritesASafetyCopyThenEmptiesAllButUsersAndMenus) {
  addSampleRows("旧");
  const Snapshot before = snapshot(*db);
  // The highest income number before emptying, to show that emptying does not restart the
  // numbering.
  const qint64 lastIncome = db->scalar("SELECT max(\"编号\") FROM \"收入管理\"")->toLongLong();

  ASSERT_NE(openRestore(), nullptr);
  // With no backups the first question is the one about having no backup file.
  ASSERT_TRUE(items(backups()).isEmpty());
  EXPECT_EQ(press(kInitButton), (QStringList{"您现在没有数据库备份文件，是否还要继续初始化数据库？", "初始化数据库成功！"}));
  EXPECT_EQ(folder.prompts.log[0].title, QStringLiteral("提示"));
  EXPECT_EQ(folder.prompts.log[1].icon, Icon::Information);

  // The safety copy is listed like any backup and opens with the key, holding the old rows.
  const QStringList listed = items(backups());
  // Exactly one safety copy appears, named so that the window lists it.
  ASSERT_EQ(listed.size(), 1);
  EXPECT_TRUE(listed[0].endsWith(".dll"));
  EXPECT_EQ(snapshot(*openFile(dataFile(listed[0]))), before);

  const Snapshot after = snapshot(*db);
  // The same tables remain: initialising deletes rows, never tables.
  ASSERT_EQ(after.size(), before.size());
  for (const auto &[table, rows] : after) {
    SCOPED_TRACE(table.toStdString());
    // Only the menu and user tables keep their rows.
    if (table == "菜单表" || table == "用户管理")
      EXPECT_EQ(rows, before.at(table));
    else
      EXPECT_TRUE(rows.empty());
  }
  // Tables keep their structure and numbering.
  EXPECT_EQ(db->fields(kIncome).front().kind, FieldKind::AutoNumber);
  addIncome("之后", "3");
  // The new record is numbered above the old highest, so the table's numbering survived the
  // emptying.
  EXPECT_GT(db->lastInsertRowid(), lastIncome);
  EXPECT_EQ(db->scalar("PRAGMA journal_mode")->toString(), QStringLiteral("delete"));

  // The safety copy is the way back.
  ASSERT_NO_FATAL_FAILURE(choose(backups(), listed[0]));
  // Restoring the safety copy brings every row back.
  EXPECT_EQ(press(kRestoreButton).value(1), QStringLiteral("数据库恢复成功！请重新启动程序！"));
  EXPECT_EQ(snapshot(*db), before);
}

TEST_F(RestoreTest, InitialiseAsksAccordingToTheBackupsAndStopsOnNo) {
  addSampleRows("旧");
  copyDatabase("备份.dll");
  const Snapshot before = snapshot(*db);
  ASSERT_NE(openRestore(), nullptr);
  // With a backup present the question is a different one; answering No writes no safety copy and
  // changes nothing.
  EXPECT_EQ(press(kInitButton, {Answer::No}), QStringList{"您确定要初始化数据库吗？"});
  EXPECT_EQ(snapshot(*db), before);
  EXPECT_EQ(dataFolder(), (QStringList{"data.dll", "备份.dll"}));
}

TEST_F(RestoreTest, AFailureWhileEmptyingLeavesEveryTableAndNoCopy) {
  addSampleRows("旧");
  // The book-return table comes last; by then every other table has been emptied.
  ASSERT_TRUE(db->exec("CREATE TRIGGER refuse BEFORE DELETE ON \"图书还入管理\" "
                       "BEGIN SELECT RAISE(ABORT, '清空被拒绝'); END"));
  const Snapshot before = snapshot(*db);
  ASSERT_NE(openRestore(), nullptr);
  const QStringList texts = press(kInitButton);
  ASSERT_EQ(texts.size(), 2);
  EXPECT_EQ(folder.prompts.log[1].icon, Icon::Error);
  EXPECT_TRUE(texts[1].startsWith(QStringLiteral("初始化数据库失败！数据表“图书还入管理”"))) << texts[1].toStdString();
  // The earlier tables are back as they were and the safety copy already written is gone.
  EXPECT_EQ(snapshot(*db), before);
  EXPECT_EQ(dataFolder(), QStringList{"data.dll"});
  EXPECT_TRUE(items(backups()).isEmpty());
}

TEST_F(RestoreTest, ASafetyCopyThatCannotBeWrittenStopsTheInitialise) {
  addSampleRows("旧");
  // A large photo makes the database bigger than any file this process may now write.
  ASSERT_TRUE(db->insert("人员管理_信徒人员管理", {{"姓名", "大照片"}, {"照片", QByteArray(512 * 1024, 'p')}}));
  const Snapshot before = snapshot(*db);
  ASSERT_NE(openRestore(), nullptr);
  QStringList texts;
  {
    // The limit covers only the click, so the fixture's own reads and later writes are not
    // affected.
    FileSizeLimit limit(256 * 1024);
    texts = press(kInitButton);
  }
  ASSERT_EQ(texts.size(), 2);
  EXPECT_TRUE(texts[1].startsWith(QStringLiteral("初始化数据库失败！不能写入备份文件"))) << texts[1].toStdString();
  EXPECT_EQ(snapshot(*db), before);
  EXPECT_EQ(dataFolder(), QStringList{"data.dll"});
}

TEST_F(RestoreTest, ASafetyCopyThatFailsItsCheckEmptiesNothing) {
  addSampleRows("旧");
  // A 256 KiB photo makes the file span many 4096-byte pages, so the middle of the file lies
  // inside the data.
  ASSERT_TRUE(db->insert("人员管理_信徒人员管理", {{"姓名", "大照片"}, {"照片", QByteArray(256 * 1024, 'p')}}));
  const Snapshot before = snapshot(*db);
  const struct {
    const char *what;
    std::function<void(const QString &copy)> damage;
  } cases[] = {
      {"rows lost", [](const QString &copy) {
         Db d;
         ASSERT_TRUE(d.open(copy, kDbPassword));
         ASSERT_TRUE(d.exec("DELETE FROM \"收入管理\""));
       }},
      {"pages overwritten", [](const QString &copy) {
         QFile f(copy);
         ASSERT_TRUE(f.open(QIODevice::ReadWrite));
         // Half the size rounded down to a 4096-byte boundary: for a 300000-byte file, 150000 /
         // 4096 = 36, so the block at offset 147456 is overwritten with zeros.
         ASSERT_TRUE(f.seek(f.size() / 2 / 4096 * 4096));
         ASSERT_EQ(f.write(QByteArray(4096, '\0')), 4096);
       }},
  };
  // Clears the hook however the test ends, so no later test has its copies damaged.
  const auto unhook = qScopeGuard([] { setCopyCheckHook(nullptr); });
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    int damaged = 0;
    // The hook gets the safety copy's path; damage done there must be found, and the hook must run
    // exactly once per initialise.
    setCopyCheckHook([&](const QString &copy) {
      ++damaged;
      c.damage(copy);
    });
    ASSERT_NE(openRestore(), nullptr);
    const QStringList texts = press(kInitButton);
    EXPECT_EQ(damaged, 1);
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(folder.prompts.log[1].icon, Icon::Error);
    EXPECT_TRUE(texts[1].startsWith(QStringLiteral("初始化数据库失败！不能写入备份文件“初始化前备份_")))
        << texts[1].toStdString();
    // The message names the safety copy and ends by saying the database is unchanged; the damaged
    // copy is removed too.
    EXPECT_TRUE(texts[1].endsWith(QStringLiteral("数据库没有任何改变。")));
    EXPECT_EQ(snapshot(*db), before);
    EXPECT_EQ(dataFolder(), QStringList{"data.dll"});
    EXPECT_TRUE(items(backups()).isEmpty());
    delete window;
  }
}

// Runs in the child: initialises the database of the program folder the parent names, through
// the window, answering Yes.
class RestoreChild : public RestoreTest {};
TEST_F(RestoreChild, Initialises) {
  // The parent sets this to its own program folder; in a normal run it is empty and the test is
  // skipped.
  const QString dir = qEnvironmentVariable("TC_RESTORE_CHILD_FOLDER");
  if (dir.isEmpty())
    GTEST_SKIP() << "runs only as the child of the kill test";
  // Points the window at the parent's folder instead of this fixture's own temporary one.
  setProgramDir(dir);
  ASSERT_NE(openRestore(), nullptr);
  // No answers are queued, so the initialise goes ahead until the parent kills the process.
  press(kInitButton);
}

TEST_F(RestoreTest, ASafetyCopyKilledWhileWrittenIsNeverOfferedAndIsRemoved) {
  // Large enough that the copy takes a while: a book's worth of income rows and photos.
  addSampleRows("旧");
  // About 100000 income rows and, below, 24 photos of 1 MiB each, so writing the copy lasts long
  // enough to be caught halfway.
  ASSERT_TRUE(db->exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
      "INSERT INTO \"收入管理\" (\"收入日期\",\"收入来源\",\"收入金额\",\"经手人\",\"审核\",\"备注\") "
      "SELECT '2009-10-05', '奉献' || i, i / 100.0, '张三', '已审核', '' FROM n"));
  ASSERT_TRUE(db->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 24) "
                       "INSERT INTO \"人员管理_信徒人员管理\" (\"姓名\",\"照片\") "
                       "SELECT '照片' || i, randomblob(1048576) FROM n"));
  const Snapshot before = snapshot(*db);
  // The size the safety copy reaches when whole, halved below for the second kill point.
  const qint64 liveSize = QFileInfo(dataFile("data.dll")).size();

  // Killed as soon as the copy's file appears, and when it is half written.
  for (const qint64 killAt : {qint64(0), liveSize / 2}) {
    SCOPED_TRACE(killAt);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TC_RESTORE_CHILD_FOLDER", folder.path());
    child.setProcessEnvironment(env);
    child.setStandardOutputFile(folder.file("child.log"));
    child.setStandardErrorFile(folder.file("child.log"), QIODevice::Append);
    // Runs this same test binary again, filtered to the child test only.
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=RestoreChild.Initialises"});
    ASSERT_TRUE(child.waitForStarted());
    QString copy;
    bool ended = false;
    QElapsedTimer waited;
    waited.start();
    // Polled every millisecond; the wait on the child sees at once a child that ended early.
    while (!ended && waited.elapsed() < 120000) {
      const QStringList names = QDir(folder.file("data")).entryList({"初始化前备份_*"}, QDir::Files);
      if (!names.isEmpty() && QFileInfo(dataFile(names.front())).size() >= std::max<qint64>(killAt, 1)) {
        copy = names.front();
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        break;
      }
      ended = child.waitForFinished(1);
    }
    // No copy was caught in time: the child is ended and the reason is reported with its log.
    if (copy.isEmpty()) {
      child.kill();
      child.waitForFinished(60000);
      FAIL() << (ended ? "the child ended before its safety copy was written far enough"
                       : "no safety copy was written within two minutes")
             << ":\n" << readFile(folder.file("child.log")).toStdString();
    }
    ASSERT_TRUE(child.waitForFinished(60000));
    // A crash exit shows the kill hit a running child; a normal exit means the initialise finished
    // first.
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << "the copy was finished before the kill";

    // Whatever has a name the window offers is a whole copy (normally the kill leaves none); the
    // database is as it was.
    QStringList left = dataFolder(), offered;
    left.removeAll("data.dll");
    // The kill always leaves something behind in the data folder.
    EXPECT_FALSE(left.isEmpty());
    for (const QString &name : left)
      if (name.endsWith(".dll", Qt::CaseInsensitive)) {
        offered << name;
        EXPECT_EQ(snapshot(*openFile(dataFile(name))), before) << name.toStdString() << " is not a whole copy";
      }
    EXPECT_EQ(snapshot(*db), before);

    // The window neither lists nor keeps what the killed copy left.
    ASSERT_NE(openRestore(), nullptr);
    // The window lists only the whole copies, and on opening removes everything else the killed
    // copy left.
    EXPECT_EQ(items(backups()), offered);
    EXPECT_EQ(dataFolder(), QStringList{"data.dll"} + offered);
    // Removed so the next kill point starts from a folder holding only the database.
    for (const QString &name : offered)
      QFile::remove(dataFile(name));
    delete window;
  }
}

TEST_F(RestoreTest, DeletingABackupRemovesOnlyThatFile) {
  copyDatabase("a.dll");
  copyDatabase("b.DLL");
  ASSERT_NE(openRestore(), nullptr);

  // Nothing chosen: the question, then nothing.
  EXPECT_EQ(press(kDeleteButton), QStringList{"您确定要此数据库备份文件吗？"});
  ASSERT_NO_FATAL_FAILURE(choose(backups(), "b.DLL"));
  EXPECT_EQ(press(kDeleteButton, {Answer::No}), QStringList{"您确定要此数据库备份文件吗？"});
  EXPECT_EQ(folder.prompts.log[0].title, QStringLiteral("提示"));
  EXPECT_EQ(dataFolder(), (QStringList{"a.dll", "b.DLL", "data.dll"}));

  // Answered Yes by default, only the chosen file goes and the list drops it.
  EXPECT_EQ(press(kDeleteButton), (QStringList{"您确定要此数据库备份文件吗？", "数据库备份文件删除成功！"}));
  EXPECT_EQ(dataFolder(), (QStringList{"a.dll", "data.dll"}));
  EXPECT_EQ(items(backups()), QStringList{"a.dll"});
}

TEST_F(RestoreTest, OnlyPlainBackupNamesOfTheDataFolderCanBeDeletedOrRestored) {
  // Decoys outside the data folder, in a subfolder, and the database under another case.
  writeFile(folder.file("outside.dll"), "x");
  writeFile(dataFile("sub/x.dll"), "x");
  writeFile(dataFile("DATA.DLL"), "x");
  const QByteArray live = digest(dataFile("data.dll"));
  ASSERT_NE(openRestore(), nullptr);
  for (const char *name : {"../outside.dll", "sub/x.dll", "data.dll", "DATA.DLL", "./data.dll", "sub"}) {
    SCOPED_TRACE(name);
    // Names the window would never list are added by hand to try both delete and restore on them.
    backups()->addItem(QString::fromUtf8(name));
    ASSERT_NO_FATAL_FAILURE(choose(backups(), QString::fromUtf8(name)));
    const QStringList deleted = press(kDeleteButton);
    EXPECT_EQ(folder.prompts.log.value(1).icon, Icon::Error);
    EXPECT_TRUE(deleted.value(1).startsWith(QStringLiteral("数据库备份文件删除失败！"))) << deleted.value(1).toStdString();
    // choose requires a single match, so adding the name again relies on the failed delete having
    // left the list without it.
    backups()->addItem(QString::fromUtf8(name));
    ASSERT_NO_FATAL_FAILURE(choose(backups(), QString::fromUtf8(name)));
    // Restoring from any of these names gives only the connection error.
    EXPECT_EQ(press(kRestoreButton).value(1), QStringLiteral("数据库连接失败！"));
  }
  EXPECT_TRUE(QFile::exists(folder.file("outside.dll")));
  EXPECT_TRUE(QFile::exists(dataFile("sub/x.dll")));
  EXPECT_TRUE(QFile::exists(dataFile("DATA.DLL")));
  EXPECT_EQ(digest(dataFile("data.dll")), live);
}

TEST_F(RestoreTest, AnOrdinaryUserIsRefusedBeforeAnythingHappens) {
  addUser("李四", "普通用户");
  addUser("王五", "管理员组");
  addSampleRows("旧");
  copyDatabase("备份.dll");
  const Snapshot before = snapshot(*db);
  // A plain user, an unknown name and an empty name are each refused by every command.
  for (const char *user : {"李四", "不存在的人", ""}) {
    for (const char *button : {kInitButton, kRestoreButton, kDeleteButton}) {
      SCOPED_TRACE(std::string(user) + " " + button);
      ASSERT_NE(openRestore(QString::fromUtf8(user)), nullptr);
      // A backup is chosen so the refusal cannot be the warning about choosing one.
      ASSERT_NO_FATAL_FAILURE(choose(backups(), "备份.dll"));
      EXPECT_EQ(press(button), QStringList{"只有管理员才能初始化数据库、恢复数据库或删除备份文件！"});
      EXPECT_EQ(folder.prompts.log[0].icon, Icon::Warning);
      EXPECT_EQ(snapshot(*db), before);
      EXPECT_EQ(dataFolder(), (QStringList{"data.dll", "备份.dll"}));
      delete window;
    }
  }
  // A group that contains "管理员" may.
  ASSERT_NE(openRestore("王五"), nullptr);
  ASSERT_NO_FATAL_FAILURE(choose(backups(), "备份.dll"));
  EXPECT_EQ(press(kDeleteButton).value(1), QStringLiteral("数据库备份文件删除成功！"));
}
