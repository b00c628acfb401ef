#include "updater.h"
#include "db.h"
#include "digest.h"
#include "netio.h"
#include "paths.h"
#include "settings.h"
#include "shell.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

// The replacer image lives in a resource of this static library; it must be pulled in by name.
static void initReplacerResource() { Q_INIT_RESOURCE(replacer); }

namespace tc::updater {

namespace {
std::function<void()> &quitHandler() {
  static std::function<void()> handler;
  return handler;
}

constexpr QFile::Permissions kProgramMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                            QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                            QFile::ExeOther;

QString fromUtf8(const char *s) { return QString::fromUtf8(s); }
} // namespace

bool loadConfig(Config *config, QString *error) {
  Settings settings;
  if (!loadSettings(&settings, error))
    return false;
  Db db;
  if (!db.openProgramDatabase(error))
    return false;
  Config c;
  c.ftpPassword = settings.ftpPassword;
  const auto rs = db.query(QStringLiteral(
      "SELECT \"FTP地址\", \"FTP用户名\" FROM \"联网升级配置表\" ORDER BY rowid LIMIT 1"));
  if (rs && !rs->empty()) {
    c.host = rs->text(0, 0);
    c.ftpUser = rs->text(0, 1);
  }
  *config = c;
  return true;
}

void setQuitHandler(std::function<void()> handler) { quitHandler() = std::move(handler); }

void requestQuit() {
  if (quitHandler())
    quitHandler()();
  else
    QCoreApplication::quit();
}

QString selfPath() { return programPath(fromUtf8(names::updater)); }
QString selfTmpPath() { return selfPath() + QStringLiteral(".tmp"); }
QString selfTmpDigestPath() { return selfTmpPath() + QStringLiteral(".md5"); }
QString replacerPath() { return programPath(fromUtf8(names::replacer)); }

void removeLeftoverReplacer() { QFile::remove(replacerPath()); }

bool startReplacer() {
  initReplacerResource();
  QFile image(QStringLiteral(":/updater/replacer"));
  if (!image.open(QIODevice::ReadOnly))
    return false;
  const QByteArray bytes = image.readAll();
  if (bytes.isEmpty())
    return false;
  // Written under another name and renamed: a replacer that still runs keeps its old file.
  QSaveFile out(replacerPath());
  out.setDirectWriteFallback(false);
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
    return false;
  if (!out.setPermissions(kProgramMode) || !out.commit())
    return false;
  return shell().start(replacerPath(), {});
}

bool isInside(const QString &folder, const QString &dir) {
  const QString root = QFileInfo(dir).canonicalFilePath();
  if (root.isEmpty())
    return false;
  // Resolve the deepest folder that exists; the parts below it are plain names (checked by the
  // list parser) and cannot climb back out.
  QString existing = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  QString rest;
  while (!QFileInfo::exists(existing)) {
    const int slash = existing.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
      return false;
    rest.prepend(existing.mid(slash));
    existing = existing.left(slash);
  }
  const QString canonical = QFileInfo(existing).canonicalFilePath();
  if (canonical.isEmpty() || !QFileInfo(canonical).isDir())
    return false;
  const QString full = canonical + rest;
  return full == root || full.startsWith(root + QLatin1Char('/'));
}

std::vector<Candidate> findCandidates(const UpdateList &list, const QString &dir,
                                      const std::atomic_bool *cancel) {
  std::vector<Candidate> out;
  for (const ListEntry &e : list.entries) {
    if (cancel && cancel->load())
      break;
    Candidate c;
    c.entry = e;
    c.localDir = e.localFolder.isEmpty() ? dir : dir + QLatin1Char('/') + e.localFolder;
    c.localPath = c.localDir + QLatin1Char('/') + e.name;
    const QFileInfo fi(c.localPath);
    if (fi.isFile()) {
      if (const auto digest = fileMd5(c.localPath))
        c.localDigest = *digest;
      if (c.localDigest == e.digest)
        continue;
    }
    out.push_back(std::move(c));
  }
  return out;
}

Outcome fetchAndPlace(FtpLink &link, const Candidate &c, const QString &dir,
                      const std::atomic_bool *cancel) {
  if (!isInside(c.localDir, dir) || !QDir().mkpath(c.localDir) || !isInside(c.localDir, dir))
    return Outcome::PlaceFailed;
  const bool self = c.entry.localFolder.isEmpty() && c.entry.name == fromUtf8(names::updater);
  const QString tmp = c.localPath + QStringLiteral(".tmp");
  const QByteArray tmpName = QFile::encodeName(tmp);
  if (self)
    QFile::remove(c.localPath + QStringLiteral(".tmp.md5"));
  ::unlink(tmpName.constData()); // a stale file or link of that name is never written through
  const int fd = ::open(tmpName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0644);
  if (fd < 0)
    return Outcome::FetchFailed;
  bool ok = link.fetch(c.entry.serverFolder, c.entry.name, fd, nullptr, cancel);
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(tmpName.constData());
    return Outcome::FetchFailed;
  }
  const auto digest = fileMd5(tmp);
  if (!digest || *digest != c.entry.digest) {
    ::unlink(tmpName.constData());
    return Outcome::BadDigest;
  }
  if (self) {
    // The running updater is replaced by the replacer, which checks the file against this digest.
    QSaveFile note(c.localPath + QStringLiteral(".tmp.md5"));
    const QByteArray line = digest->toLatin1() + '\n';
    if (!QFile::setPermissions(tmp, kProgramMode) || !note.open(QIODevice::WriteOnly) ||
        note.write(line) != line.size() || !note.commit()) {
      ::unlink(tmpName.constData());
      return Outcome::PlaceFailed;
    }
    return Outcome::KeptAsTmp;
  }
  // The new file keeps the mode of the one it replaces (programs stay executable).
  const QFileInfo old(c.localPath);
  if (old.exists())
    QFile::setPermissions(tmp, old.permissions());
  else if (c.entry.localFolder.isEmpty() && (c.entry.name == fromUtf8(names::mainProgram) ||
                                             c.entry.name == fromUtf8(names::replacer)))
    QFile::setPermissions(tmp, kProgramMode);
  // rename() replaces the old file in one step: there is never a moment without it.
  if (std::rename(tmpName.constData(), QFile::encodeName(c.localPath).constData()) != 0) {
    ::unlink(tmpName.constData());
    return Outcome::PlaceFailed;
  }
  return Outcome::Placed;
}

} // namespace tc::updater
