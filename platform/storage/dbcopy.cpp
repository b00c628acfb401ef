#include "dbcopy.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tc {

namespace {

std::function<void(const QString &)> &checkHook() {
  static std::function<void(const QString &)> hook;
  return hook;
}

bool refuse(QString *error, const QString &message) {
  if (error)
    *error = message;
  return false;
}

void removeUnfinished(const QString &unfinished) {
  for (const char *suffix : {"", "-journal"})
    ::unlink(QFile::encodeName(unfinished + QLatin1String(suffix)).constData());
}

// fsync on a file or a folder, opened read-only.
bool flushToDisk(const QString &path, bool folder) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
  if (fd < 0)
    return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Gives the unfinished file its final name, never replacing a file that has it.
bool renameNoReplace(const QString &from, const QString &to) {
  const QByteArray f = QFile::encodeName(from), t = QFile::encodeName(to);
  if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS)
    return false;
  // A file system without the no-replace rename: a hard link fails as well when `to` exists.
  if (::link(f.constData(), t.constData()) != 0)
    return false;
  ::unlink(f.constData());
  return true;
}

// The copy counts only when it opens with the key, reads back whole, and holds every table of
// the database with the same number of rows.
bool checkCopy(Db &db, const QString &unfinished, const QByteArray &key, QString *why) {
  Db copy;
  if (!copy.open(unfinished, key, why))
    return false;
  const auto checked = copy.scalar(QStringLiteral("PRAGMA quick_check"), {}, why);
  if (!checked || checked->toString() != QLatin1String("ok")) {
    *why = QStringLiteral("备份文件已损坏");
    return false;
  }
  const QStringList theirs = copy.tables();
  for (const QString &table : db.tables()) {
    const QString count = QStringLiteral("SELECT count(*) FROM %1").arg(Db::quote(table));
    QString ignored;
    const auto here = db.scalar(count, {}, &ignored);
    const auto there = theirs.contains(table) ? copy.scalar(count, {}, &ignored) : std::nullopt;
    if (!here || !there || here->toLongLong() != there->toLongLong()) {
      *why = QStringLiteral("数据表“%1”没有完整写入").arg(table);
      return false;
    }
  }
  return true;
}

} // namespace

QString copyInProgressName(const QString &file) { return file + QStringLiteral(".tmp"); }

bool isUnfinishedCopyName(const QString &name) {
  return name.endsWith(QLatin1String(".tmp")) || name.endsWith(QLatin1String(".tmp-journal"));
}

void setCopyCheckHook(std::function<void(const QString &)> hook) { checkHook() = std::move(hook); }

bool writeCheckedCopy(Db &db, const QString &file, const QByteArray &key, QString *error) {
  const QString unfinished = copyInProgressName(file);
  if (QFileInfo::exists(file) || QFileInfo(file).isSymLink())
    return refuse(error, QStringLiteral("文件已存在"));
  // A copy killed earlier under the same name is no copy at all.
  removeUnfinished(unfinished);
  const auto failed = [&](const QString &why) {
    removeUnfinished(unfinished);
    return refuse(error, why);
  };

  QString why;
  {
    Db created;
    if (!created.create(unfinished, key, &why))
      return failed(why);
  }
  const QString alias = QStringLiteral("copy_in_progress");
  if (!db.attach(unfinished, alias, key, &why))
    return failed(why);
  const bool exported = db.query(QStringLiteral("SELECT sqlcipher_export(?1)"), {alias}, &why).has_value();
  db.detach(alias);
  if (!exported)
    return failed(why);

  if (checkHook())
    checkHook()(unfinished);
  if (!checkCopy(db, unfinished, key, &why))
    return failed(why);

  // On disk before it gets the name under which it is offered, and the name on disk before the
  // caller goes on to change anything.
  const QString folder = QFileInfo(file).absolutePath();
  if (!flushToDisk(unfinished, false) || !flushToDisk(folder, true))
    return failed(QStringLiteral("备份文件不能写入磁盘"));
  if (!renameNoReplace(unfinished, file))
    return failed(QStringLiteral("备份文件不能改名：%1").arg(QString::fromLocal8Bit(std::strerror(errno))));
  if (!flushToDisk(folder, true)) {
    ::unlink(QFile::encodeName(file).constData());
    return failed(QStringLiteral("备份文件不能写入磁盘"));
  }
  return true;
}

} // namespace tc
