#pragma once
// Initialising and restoring the database (恢复数据库): the backups of the data folder listed,
// the tables emptied after a safety copy, the database brought back to a backup's rows, and a
// backup file deleted. Every step that changes data is one transaction.
#include "db.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QWidget>

class QListWidget;

namespace tc::dbrestore {

// The backup files of a data folder: every file whose name ends in ".dll" in any letter case,
// except the live database, by name.
QStringList backupFiles(const QString &dataDir);
// Whether a name chosen from the list is a backup this window may touch: a plain file name of
// the data folder ending in ".dll" that is not the live database.
bool isBackupName(const QString &name);
// The name of every safety copy that initialising writes begins with this.
inline const QString kSafetyCopyPrefix = QStringLiteral("初始化前备份_");

// Whether the user belongs to a group whose name contains "管理员".
bool isAdministrator(Db &db, const QString &user);

// The outcome of a data-changing step: ok, or the message that tells why nothing changed.
struct Outcome {
  bool ok = false;
  QString message;
};

// Writes an encrypted copy of the open database (same key) as a new file; the copy is written
// under a name the backup list never shows, opened again and checked table by table, and has
// its final name on disk before this returns true.
Outcome writeSafetyCopy(Db &db, const QString &file, const QByteArray &key);
// Removes what safety copies killed while being written left in the data folder.
void removeUnfinishedCopies(const QString &dataDir);
// Empties every table except the menu table and the users in one transaction; the tables keep
// their structure and the numbering of their record numbers.
Outcome emptyTables(Db &db);
// Replaces the rows of every table of the delivered schema by the backup's rows, in one
// transaction. Refused before anything changes unless the backup holds every delivered table
// with its fields and the super administrator in his group; never from the live file under
// another name. The backup is read with the key as it is and never written.
Outcome restoreFrom(Db &db, const QString &backup, const QByteArray &key);

class RestoreWindow : public QWidget {
public:
  // user: the signed-in user, whose group decides whether the three commands may run.
  RestoreWindow(const QString &title, const QString &user, QWidget *parent = nullptr);

  void listBackups();
  void initialise();
  void restore();
  void deleteBackup();

private:
  // Whether the user belongs to an administrators' group; warns him when not.
  bool allowed();
  // Only a user of an administrators' group gets the question; true when he answers Yes.
  bool confirmed(const QString &question);
  static QString backupPath(const QString &name);
  QString chosenBackup() const;

  QString user_;
  QListWidget *backups_ = nullptr;
};

} // namespace tc::dbrestore
