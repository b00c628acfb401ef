/*
 * Backs the database-restore window, which lists the backup files of the data folder and offers
 * three commands. Each command checks on a fresh connection that the signed-in user's group
 * contains the administrator word, and asks the user before acting. Initialising first writes a
 * timestamped safety copy through writeCheckedCopy. It then empties every table except the menu
 * and user tables in one transaction, and deletes the copy again if emptying fails. Restoring
 * attaches the chosen backup under the alias "backup", lets checkBackup refuse it before any
 * write, refills each delivered table from it in one transaction and detaches. Deleting removes
 * one listed file after its name passes isBackupName again.
 */
#include "dbrestore.h"

#include "contract.h"
#include "dbcopy.h"
#include "delivered.h"
#include "facebutton.h"
#include "library.h"
#include "paths.h"
#include "prompts.h"
#include "settings.h"
#include "shell.h"
#include "widgets.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QScopeGuard>
#include <sys/stat.h>

namespace tc::dbrestore {

namespace {

const QString kMenus = QStringLiteral("菜单表");
const QString kUsers = QStringLiteral("用户管理");
const QString kConnectFailed = QStringLiteral("数据库连接失败！");
const QString kNothingChanged = QStringLiteral("\r\n数据库没有任何改变。");

// Only the final name component of the configured database path, so that isBackupName can compare
// it with a bare file name from the list.
QString liveDatabaseName() { return QFileInfo(QString::fromUtf8(names::database)).fileName(); }

QStringList columnNames(Db &db, const QString &schema, const QString &table) {
  QStringList out;
  auto rs = db.query(QStringLiteral("PRAGMA %1.table_info(%2)").arg(Db::quote(schema), Db::quote(table)));
  for (size_t i = 0; rs && i < rs->size(); ++i)
    out << rs->text(i, 1);
  return out;
}

Outcome failed(const QString &message) { return {false, message}; }

// Each restore refusal gets the same prefix and ends with kNothingChanged; tableFailed nests
// inside it, so its text reads prefix, table and reason, then the closing note.
Outcome restoreFailed(const QString &why) {
  return failed(QStringLiteral("数据库恢复失败！%1").arg(why) + kNothingChanged);
}

Outcome tableFailed(const QString &table, const QString &why) {
  return restoreFailed(QStringLiteral("数据表“%1”不能恢复：%2").arg(table, why));
}

// The first of `wanted` that `present` lacks, or "".
QString firstMissing(const QStringList &wanted, const QStringList &present) {
  // Goes in the order of wanted, so wanted {a,b,c} against present {a,c} gives "b", the first gap
  // only.
  for (const QString &name : wanted)
    if (!present.contains(name))
      return name;
  return {};
}

// Whether two paths name one file (the same file under another name, a link to it, or itself).
bool sameFile(const QString &a, const QString &b) {
  // Device and inode from stat are compared, so a hard link or another spelling of the path counts
  // as the same file; if either path cannot be stat'ed (for instance it does not exist) the result
  // is false and the later attach decides.
  struct stat sa {}, sb {};
  return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The file of the connection's main database.
QString mainFile(Db &db) {
  auto rs = db.query(QStringLiteral("PRAGMA database_list"));
  for (size_t i = 0; rs && i < rs->size(); ++i)
    if (rs->text(i, 1) == QLatin1String("main"))
      return rs->text(i, 2);
  return {};
}

// The restored menu table may only name libraries that the main program would load.
bool menuLibrariesAccepted(Db &db, const QString &schema, QString *why) {
  // Each distinct library name in the backup's menu table is tested: blank names pass, any other
  // must resolve through moduleLibraryPath, and the first one that does not becomes the reason in
  // *why.
  auto rs = db.query(QStringLiteral("SELECT DISTINCT \"调用DLL\" FROM %1.\"菜单表\"").arg(Db::quote(schema)), {},
                     why);
  if (!rs)
    return false;
  for (size_t i = 0; i < rs->size(); ++i) {
    const QString name = rs->text(i, 0);
    if (!name.trimmed().isEmpty() && moduleLibraryPath(name).isEmpty()) {
      *why = QStringLiteral("调用DLL“%1”不是可以载入的模块名").arg(name);
      return false;
    }
  }
  return true;
}

// Before anything changes: the backup holds every table of the delivered schema with exactly its
// fields and the super administrator, so that a restore brings back the whole office and
// somebody can still sign in; the database has every delivered field to take the rows.
Outcome checkBackup(Db &db, const QString &alias, const QStringList &backupTables) {
  // The tables are checked in delivered order and the first problem ends the check, so the user
  // sees one reason at a time.
  const QList<DeliveredTable> &delivered = deliveredTables();
  if (delivered.isEmpty())
    return restoreFailed(QStringLiteral("程序中的数据库结构不能读取"));
  const QStringList live = db.tables();
  for (const DeliveredTable &table : delivered) {
    if (!backupTables.contains(table.name))
      return tableFailed(table.name, QStringLiteral("备份文件中没有这个表"));
    // The backup's columns must match the delivered fields in both directions (order is not
    // compared): a missing field and an extra field are both refusals.
    const QStringList theirs = columnNames(db, alias, table.name);
    if (const QString field = firstMissing(table.fields, theirs); !field.isEmpty())
      return tableFailed(table.name, QStringLiteral("备份文件中这个表没有字段“%1”").arg(field));
    if (const QString field = firstMissing(theirs, table.fields); !field.isEmpty())
      return tableFailed(table.name, QStringLiteral("备份文件中这个表多了程序没有的字段“%1”").arg(field));
    if (!live.contains(table.name))
      return tableFailed(table.name, QStringLiteral("数据库中没有这个表"));
    // The live table only has to hold every delivered field; extra live columns are allowed
    // because the copy names just the delivered ones.
    if (const QString field = firstMissing(table.fields, columnNames(db, QStringLiteral("main"), table.name));
        !field.isEmpty())
      return tableFailed(table.name, QStringLiteral("数据库中这个表没有字段“%1”").arg(field));
  }
  QString error;
  const QString admin = QString::fromUtf8(superAdministrator);
  // One bound value ?1 stands for both the user name and the group, so only a row whose name and
  // group both equal superAdministrator is counted.
  const auto admins = db.scalar(QStringLiteral("SELECT count(*) FROM %1.%2 WHERE %3 = ?1 AND %4 = ?1")
                                    .arg(Db::quote(alias), Db::quote(kUsers), Db::quote(QStringLiteral("用户名")),
                                         Db::quote(QStringLiteral("用户组"))),
                                {admin}, &error);
  if (!admins)
    return tableFailed(kUsers, error);
  if (admins->toLongLong() == 0)
    return tableFailed(kUsers, QStringLiteral("备份文件中没有用户组为“%1”的用户“%1”，恢复后将无法管理系统").arg(admin));
  if (!menuLibrariesAccepted(db, alias, &error))
    return tableFailed(kMenus, error);
  return {true, {}};
}

} // namespace

// QDir::Name sorts the entries, and since QDir::Hidden is not passed, hidden files are not listed;
// each name must then pass isBackupName.
QStringList backupFiles(const QString &dataDir) {
  QStringList out;
  const QStringList names = QDir(dataDir).entryList(QDir::Files, QDir::Name);
  for (const QString &name : names)
    if (isBackupName(name))
      out << name;
  return out;
}

bool isBackupName(const QString &name) {
  // For example, "a.DLL" passes; "sub/a.dll" fails because its fileName is only "a.dll"; "a\b.dll"
  // fails on the backslash; the live database's own name fails in any letter case.
  return !name.isEmpty() && QFileInfo(name).fileName() == name && !name.contains(QLatin1Char('\\')) &&
         !name.contains(QChar(0)) && name.endsWith(QLatin1String(".dll"), Qt::CaseInsensitive) &&
         name.compare(liveDatabaseName(), Qt::CaseInsensitive) != 0;
}

bool isAdministrator(Db &db, const QString &user) {
  if (user.isEmpty())
    return false;
  // When a user name occurs more than once, the earliest row by rowid decides; an unknown user or
  // a failed query yields no value and so false.
  auto group = db.scalar(
      QStringLiteral("SELECT \"用户组\" FROM \"用户管理\" WHERE \"用户名\" = ?1 ORDER BY rowid LIMIT 1"), {user});
  return group && group->toString().contains(QStringLiteral("管理员"));
}

Outcome writeSafetyCopy(Db &db, const QString &file, const QByteArray &key) {
  QString why;
  if (!writeCheckedCopy(db, file, key, &why))
    return failed(QStringLiteral("不能写入备份文件“%1”：%2").arg(QFileInfo(file).fileName(), why));
  return {true, {}};
}

void removeUnfinishedCopies(const QString &dataDir) {
  const QDir dir(dataDir);
  // Unlike backupFiles, hidden and system entries are included; only names with the safety-copy
  // prefix that isUnfinishedCopyName accepts are removed, and a failed remove is ignored.
  for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
    if (name.startsWith(kSafetyCopyPrefix) && isUnfinishedCopyName(name))
      QFile::remove(dir.filePath(name));
}

Outcome emptyTables(Db &db) {
  QString error;
  // All deletes share this transaction; every return before commit leaves it uncommitted, which is
  // why each message adds that nothing changed.
  Transaction t(db);
  if (!t.ok())
    return failed(QStringLiteral("初始化数据库失败！%1").arg(db.lastError()) + kNothingChanged);
  for (const QString &table : db.tables()) {
    // The match is by substring, so any table whose name contains the menu or user table's name is
    // kept as well.
    if (table.contains(kMenus) || table.contains(kUsers))
      continue;
    // DELETE keeps the table as it was built: columns, keys and the last record number.
    if (!db.exec(QStringLiteral("DELETE FROM %1").arg(Db::quote(table)), {}, &error))
      return failed(QStringLiteral("初始化数据库失败！数据表“%1”不能清空：%2").arg(table, error) +
                    kNothingChanged);
  }
  if (!t.commit(&error))
    return failed(QStringLiteral("初始化数据库失败！%1").arg(error) + kNothingChanged);
  return {true, {}};
}

Outcome restoreFrom(Db &db, const QString &backup, const QByteArray &key) {
  // The live file under another name would be read and written at once: refused by identity
  // before it is attached.
  if (sameFile(backup, mainFile(db)))
    return restoreFailed(
        QStringLiteral("备份文件“%1”就是现在的数据库文件，不能用它恢复。").arg(QFileInfo(backup).fileName()));
  // This alias names the attached schema in every query below and in checkBackup.
  const QString alias = QStringLiteral("backup");
  QString error;
  // Any attach failure, a wrong key included, is reported as the plain connection failure.
  if (!db.attach(backup, alias, key, &error))
    return failed(kConnectFailed);
  // Declared before the transaction: the rollback has to come first, a detach needs none open.
  const auto detach = qScopeGuard([&] { db.detach(alias); });

  // Lists the backup's own tables in rowid order of sqlite_master, leaving out SQLite's internal
  // ones; the ESCAPE makes the underscore literal, so only names that really begin with "sqlite_"
  // are dropped.
  auto listed = db.query(QStringLiteral("SELECT name FROM %1.sqlite_master WHERE type='table' "
                                        "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid")
                             .arg(Db::quote(alias)));
  // A backup that yields no tables at all is treated like one that could not be opened.
  if (!listed || listed->empty())
    return failed(kConnectFailed);
  QStringList backupTables;
  for (size_t i = 0; i < listed->size(); ++i)
    backupTables << listed->text(i, 0);
  // checkBackup runs before the transaction starts, so any refusal leaves both files untouched.
  if (const Outcome checked = checkBackup(db, alias, backupTables); !checked.ok)
    return checked;

  Transaction t(db);
  if (!t.ok())
    return restoreFailed(db.lastError());
  // Every delivered table, by the delivered field names; tables the program does not know stay
  // as they are in both files.
  for (const DeliveredTable &table : deliveredTables()) {
    QStringList columns;
    for (const QString &c : table.fields)
      columns << Db::quote(c);
    const QString list = columns.join(QLatin1Char(','));
    // DELETE, then INSERT … SELECT with the delivered column list named on both sides; ORDER BY
    // rowid keeps the backup's row order, and rowid itself is copied only if it is a delivered
    // field. The first failing table returns before commit.
    if (!db.exec(QStringLiteral("DELETE FROM main.%1").arg(Db::quote(table.name)), {}, &error) ||
        !db.exec(QStringLiteral("INSERT INTO main.%1 (%2) SELECT %2 FROM %3.%1 ORDER BY rowid")
                     .arg(Db::quote(table.name), list, Db::quote(alias)),
                 {}, &error))
      return tableFailed(table.name, error);
  }
  if (!t.commit(&error))
    return restoreFailed(error);
  return {true, {}};
}

// Builds the fixed-geometry layout and wires the four buttons, then clears the leftovers of
// interrupted safety copies before the list is filled for the first time.
RestoreWindow::RestoreWindow(const QString &title, const QString &user, QWidget *parent)
    : QWidget(parent), user_(user) {
  setObjectName(QStringLiteral("恢复数据库"));
  setWindowTitle(title);
  resize(380, 250);

  auto *group = new QGroupBox(QStringLiteral("备份文件列表"), this);
  group->setGeometry(7, 5, 360, 230);
  backups_ = maintenance::choiceList("列表框1", group, QRect(10, 20, 255, 135));

  const auto button = [group](const char *name, const char *text, int y) {
    return maintenance::faceButton(name, text, group, QRect(272, y, 80, 20));
  };
  auto *remove = button("超级按钮4", "删除备份文件", 24);
  auto *init = button("超级按钮1", "初始化数据库", 58);
  auto *restoreButton = button("超级按钮2", "恢复数据库", 92);
  auto *cancel = button("超级按钮3", "取消", 128);
  FaceButton::setButtonFaces({remove, init, restoreButton, cancel}, QStringLiteral("80X20"));

  auto *label = new QLabel(QStringLiteral("第1步：初始化数据库；第2步：选择欲恢复的文件；第3步：点恢复数据库按钮！"
                                          "注：如没有数据库备份，请不要初始化数据库，以免数据丢失！"),
                           group);
  label->setObjectName(QStringLiteral("透明标签1"));
  // Three lines of the note need more than the 40 pixels the old window gave them.
  label->setGeometry(10, 160, 343, 62);
  label->setWordWrap(true);

  connect(remove, &QPushButton::clicked, this, [this] { deleteBackup(); });
  connect(init, &QPushButton::clicked, this, [this] { initialise(); });
  connect(restoreButton, &QPushButton::clicked, this, [this] { restore(); });
  connect(cancel, &QPushButton::clicked, this, &QWidget::close);

  removeUnfinishedCopies(programPath(QString::fromUtf8(names::dataDir)));
  listBackups();
  trimMemory();
}

void RestoreWindow::listBackups() {
  backups_->clear();
  backups_->addItems(backupFiles(programPath(QString::fromUtf8(names::dataDir))));
}

QString RestoreWindow::chosenBackup() const {
  // Only the first selected item counts; with nothing selected the name is "", which restore warns
  // about and deleteBackup ignores.
  const QList<QListWidgetItem *> chosen = backups_->selectedItems();
  return chosen.isEmpty() ? QString() : chosen.front()->text();
}

bool RestoreWindow::allowed() {
  // A fresh connection for each command, so the group is read as it is when the button is pressed,
  // not when the window opened.
  Db db;
  if (!db.openProgramDatabase() || !isAdministrator(db, user_)) {
    warn(this, QStringLiteral("只有管理员才能初始化数据库、恢复数据库或删除备份文件！"));
    return false;
  }
  return true;
}

bool RestoreWindow::confirmed(const QString &question) {
  // allowed() runs first, so a user who is not an administrator gets the warning and never the
  // question.
  return allowed() && askYesNo(this, QStringLiteral("提示"), question);
}

QString RestoreWindow::backupPath(const QString &name) {
  // No check happens here; both callers test the name with isBackupName before the file is
  // touched.
  return programPath(QString::fromUtf8(names::dataDir)) + QLatin1Char('/') + name;
}

void RestoreWindow::initialise() {
  // The question is put more strongly when the list is empty, because after emptying there would
  // be no backup to restore from.
  if (!confirmed(backups_->count() > 0 ? QStringLiteral("您确定要初始化数据库吗？")
                                        : QStringLiteral("您现在没有数据库备份文件，是否还要继续初始化数据库？")))
    return;
  Settings settings;
  Db db;
  if (!loadSettings(&settings) || !db.open(programPath(QString::fromUtf8(names::database)),
                                           settings.databasePassword.toUtf8())) {
    fail(this, kConnectFailed);
    return;
  }
  const QByteArray key = settings.databasePassword.toUtf8();

  // The way back: a copy of the database as it is now, listed with the other backups.
  const QString dir = programPath(QString::fromUtf8(names::dataDir));
  // The safety copy is named from the prefix, the local time to the second and ".dll", so it
  // appears in the backup list; if "stamp.dll" exists, "stamp_2.dll", "stamp_3.dll" and so on are
  // tried until a name is free.
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
  QString copy = QStringLiteral("%1/%2%3.dll").arg(dir, kSafetyCopyPrefix, stamp);
  for (int n = 2; QFileInfo::exists(copy); ++n)
    copy = QStringLiteral("%1/%2%3_%4.dll").arg(dir, kSafetyCopyPrefix, stamp).arg(n);
  // The copy is written before any table is emptied; if writing fails, nothing else happens.
  const Outcome copied = writeSafetyCopy(db, copy, key);
  if (!copied.ok) {
    fail(this, QStringLiteral("初始化数据库失败！") + copied.message + kNothingChanged);
    return;
  }
  const Outcome emptied = emptyTables(db);
  // The connection is closed before the copy may be removed and before the list is read again.
  db.close();
  if (!emptied.ok) {
    QFile::remove(copy); // nothing was emptied, so nothing needs the copy
    listBackups();
    fail(this, emptied.message);
    return;
  }
  listBackups();
  inform(this, QStringLiteral("初始化数据库成功！"));
  trimMemory();
}

// Order: permission, a chosen name, the question, then the name is tested again with isBackupName
// before the live file is opened with the configured password.
void RestoreWindow::restore() {
  if (!allowed())
    return;
  const QString name = chosenBackup();
  if (name.isEmpty()) {
    warn(this, QStringLiteral("请选择要恢复的备份文件！"));
    return;
  }
  if (!askYesNo(this, QStringLiteral("提示"), QStringLiteral("您确定要恢复数据库吗？")))
    return;
  const QString live = programPath(QString::fromUtf8(names::database));
  const QString backup = backupPath(name);
  Settings settings;
  Db db;
  // A name that fails isBackupName, unreadable settings and an unopened database all end in the
  // same connection-failure message.
  if (!isBackupName(name) || !loadSettings(&settings) || !db.open(live, settings.databasePassword.toUtf8())) {
    fail(this, kConnectFailed);
    return;
  }
  // The backup is attached with the same password as the live database.
  const Outcome restored = restoreFrom(db, backup, settings.databasePassword.toUtf8());
  db.close();
  if (!restored.ok) {
    fail(this, restored.message);
    return;
  }
  inform(this, QStringLiteral("数据库恢复成功！请重新启动程序！"));
}

void RestoreWindow::deleteBackup() {
  // The question comes before the selection is read, so with nothing selected the user answers and
  // then nothing happens.
  if (!confirmed(QStringLiteral("您确定要此数据库备份文件吗？")))
    return;
  const QString name = chosenBackup();
  if (name.isEmpty())
    return;
  const QString file = backupPath(name);
  QFile f(file);
  // The name is tested again and the file must still be a regular file; the list is read again
  // after every outcome so that it matches the folder.
  if (!isBackupName(name) || !QFileInfo(file).isFile()) {
    fail(this, QStringLiteral("数据库备份文件删除失败！“%1”不是数据文件夹中的备份文件。").arg(name));
    listBackups();
    return;
  }
  if (!f.remove()) {
    fail(this, QStringLiteral("数据库备份文件删除失败！%1").arg(f.errorString()));
    listBackups();
    return;
  }
  inform(this, QStringLiteral("数据库备份文件删除成功！"));
  listBackups();
}

} // namespace tc::dbrestore

// Creates the window with the shell's title and signed-in user; WA_DeleteOnClose frees it when it
// closes.
TC_MODULE_EXPORTS("022", "恢复数据库", [](tc::tmpl::Module &m) -> QWidget * {
  auto *w = new tc::dbrestore::RestoreWindow(m.state().title, m.state().currentUser);
  w->setAttribute(Qt::WA_DeleteOnClose);
  return w;
})
