/*
 * Builds the database the program ships with from two embedded SQL scripts, a schema and its rows,
 * and reports the tables and fields that schema defines. buildDeliveredDatabase checks its inputs
 * and creates the keyed file. In one transaction it runs both scripts, stores the super
 * administrator's hashed password and writes any church details given, and on failure it removes
 * the files it made. deliveredTables runs the schema script once in an in-memory SQLite database
 * and keeps the table and field lists for the rest of the process.
 */
#include "delivered.h"
#include "db.h"
#include "digest.h"

#include <QFile>
#include <QFileInfo>
#include <sqlcipher/sqlite3.h>

namespace tc {
namespace {

// An unreadable resource gives an empty string, which both callers treat as a missing script.
QString resourceText(const QString &name) {
  QFile f(name);
  if (!f.open(QIODevice::ReadOnly))
    return {};
  return QString::fromUtf8(f.readAll());
}

// A half-built file must not stay behind: the next setup would take it for a finished one.
void removeDatabaseFiles(const QString &path) {
  // The empty suffix removes the database file itself; the others are the rollback journal and the
  // WAL and shared-memory files SQLite may leave beside it.
  for (const char *suffix : {"", "-journal", "-wal", "-shm"})
    QFile::remove(path + QLatin1String(suffix));
}

// Always returns false, so each check can end with a single return refuse(...).
bool refuse(QString *error, const QString &message) {
  if (error)
    *error = message;
  return false;
}

} // namespace

QString deliveredSchemaScript() { return resourceText(QStringLiteral(":/tc_data/schema.sql")); }
QString deliveredRowsScript() { return resourceText(QStringLiteral(":/tc_data/rows.sql")); }

const QList<DeliveredTable> &deliveredTables() {
  // SQLite itself reads the script into a private in-memory database (no file, no key), so
  // the fields are exactly those a database built from it has.
  static const QList<DeliveredTable> tables = [] {
    QList<DeliveredTable> out;
    const QByteArray schema = deliveredSchemaScript().toUtf8();
    sqlite3 *mem = nullptr;
    if (schema.isEmpty() || sqlite3_open_v2(":memory:", &mem, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_exec(mem, schema.constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      sqlite3_close_v2(mem);
      return out;
    }
    const auto column = [](sqlite3_stmt *st, int i) {
      return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i)));
    };
    sqlite3_stmt *list = nullptr;
    // ESCAPE makes '_' literal, so only names starting with "sqlite_" (SQLite's own tables) are
    // left out; ORDER BY rowid keeps the creation order.
    sqlite3_prepare_v2(mem,
                       "SELECT name FROM sqlite_master WHERE type = 'table' "
                       "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid",
                       -1, &list, nullptr);
    while (list && sqlite3_step(list) == SQLITE_ROW)
      out.append({column(list, 0), {}});
    sqlite3_finalize(list);
    for (DeliveredTable &t : out) {
      sqlite3_stmt *info = nullptr;
      // Column 1 of table_info is the field name, and its rows come in field order.
      const QByteArray sql = QStringLiteral("PRAGMA table_info(%1)").arg(Db::quote(t.name)).toUtf8();
      sqlite3_prepare_v2(mem, sql.constData(), -1, &info, nullptr);
      while (info && sqlite3_step(info) == SQLITE_ROW)
        t.fields << column(info, 1);
      sqlite3_finalize(info);
    }
    sqlite3_close_v2(mem);
    return out;
  }();
  return tables;
}

bool buildDeliveredDatabase(const QString &path, const QByteArray &key, const QString &adminPassword,
                            QString *error, const ChurchDetails &church) {
  if (path.isEmpty())
    return refuse(error, QStringLiteral("没有给出数据库文件的路径"));
  // The link test is needed because exists follows links and is false for a dangling one, which
  // would otherwise be written through.
  if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
    return refuse(error, QStringLiteral("数据库文件已存在，不会覆盖：%1").arg(path));
  if (key.isEmpty())
    return refuse(error, QStringLiteral("数据库密码不能为空"));
  if (adminPassword.isEmpty())
    return refuse(error, QStringLiteral("超级管理员的初始密码不能为空"));

  const QString schema = deliveredSchemaScript();
  const QString rows = deliveredRowsScript();
  if (schema.isEmpty() || rows.isEmpty())
    return refuse(error, QStringLiteral("数据库的建表脚本缺失"));
  const std::optional<QString> hash = hashPassword(adminPassword);
  if (!hash)
    return refuse(error, QStringLiteral("超级管理员的初始密码含有无法使用的字符"));

  QString why;
  bool ok = false;
  {
    Db db;
    if (!db.create(path, key, &why)) {
      // The open may already have made an empty file; a file with content is not ours.
      if (QFileInfo(path).isFile() && QFileInfo(path).size() == 0)
        removeDatabaseFiles(path);
      return refuse(error, QStringLiteral("无法建立数据库：%1").arg(why));
    }
    // The chain stops at the first failure, so why holds the first error; changes() then refers to
    // the password UPDATE.
    ok = db.begin(&why) && db.execScript(schema, &why) && db.execScript(rows, &why) &&
         db.exec(QStringLiteral("UPDATE \"用户管理\" SET \"用户密码\" = ?1 WHERE \"用户名\" = ?2"),
                 {*hash, QString::fromUtf8(superAdministrator)}, &why);
    if (ok && db.changes() != 1) {
      why = QStringLiteral("超级管理员的记录缺失");
      ok = false;
    }
    const std::pair<const char *, QString> details[] = {
        {"教会名称", church.name}, {"教会地址", church.address}, {"联系电话", church.phone}};
    for (const auto &[field, value] : details) {
      // A blank detail keeps the placeholder from rows.sql, and once ok is false the remaining
      // details are skipped.
      if (!ok || value.trimmed().isEmpty())
        continue;
      ok = db.exec(QStringLiteral("UPDATE \"系统信息表\" SET %1 = ?1").arg(Db::quote(QString::fromUtf8(field))),
                   {value.trimmed()}, &why);
      // The UPDATE has no WHERE, so a count other than 1 means the table holds no row or several.
      if (ok && db.changes() != 1) {
        why = QStringLiteral("系统信息表的记录缺失");
        ok = false;
      }
    }
    if (ok)
      ok = db.commit(&why);
    if (!ok)
      db.rollback();
    db.close();
  }
  if (!ok) {
    // Every failure after create ends here, so no half-built file is left for the exists check
    // above to refuse on the next run.
    removeDatabaseFiles(path);
    return refuse(error, QStringLiteral("无法建立数据库：%1").arg(why));
  }
  return true;
}

} // namespace tc
