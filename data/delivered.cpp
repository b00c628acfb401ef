#include "delivered.h"
#include "db.h"
#include "digest.h"

#include <QFile>
#include <QFileInfo>

namespace tc {
namespace {

QString resourceText(const QString &name) {
  QFile f(name);
  if (!f.open(QIODevice::ReadOnly))
    return {};
  return QString::fromUtf8(f.readAll());
}

// A half-built file must not stay behind: the next setup would take it for a finished one.
void removeDatabaseFiles(const QString &path) {
  for (const char *suffix : {"", "-journal", "-wal", "-shm"})
    QFile::remove(path + QLatin1String(suffix));
}

bool refuse(QString *error, const QString &message) {
  if (error)
    *error = message;
  return false;
}

} // namespace

QString deliveredSchemaScript() { return resourceText(QStringLiteral(":/tc_data/schema.sql")); }
QString deliveredRowsScript() { return resourceText(QStringLiteral(":/tc_data/rows.sql")); }

bool buildDeliveredDatabase(const QString &path, const QByteArray &key, const QString &adminPassword,
                            QString *error) {
  if (path.isEmpty())
    return refuse(error, QStringLiteral("没有给出数据库文件的路径"));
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
    ok = db.begin(&why) && db.execScript(schema, &why) && db.execScript(rows, &why) &&
         db.exec(QStringLiteral("UPDATE \"用户管理\" SET \"用户密码\" = ?1 WHERE \"用户名\" = ?2"),
                 {*hash, QString::fromUtf8(superAdministrator)}, &why);
    if (ok && db.changes() != 1) {
      why = QStringLiteral("超级管理员的记录缺失");
      ok = false;
    }
    if (ok)
      ok = db.commit(&why);
    if (!ok)
      db.rollback();
    db.close();
  }
  if (!ok) {
    removeDatabaseFiles(path);
    return refuse(error, QStringLiteral("无法建立数据库：%1").arg(why));
  }
  return true;
}

} // namespace tc
