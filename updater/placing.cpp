#include "placing.h"
#include "placingnote.h"
#include "placingshared.h"
#include "paths.h"
#include "prompts.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tc::updater {

using detail::FolderWalk;
using detail::isSelf;
using detail::temporaryPattern;
using detail::writeFailure;
using detail::writeSelfDigestNote;

namespace {
QString fromUtf8(const char *s) { return QString::fromUtf8(s); }
} // namespace

QString selfPath() { return programPath(fromUtf8(names::updater)); }
QString selfTmpPath() { return selfPath() + QStringLiteral(".tmp"); }
QString selfTmpDigestPath() { return selfTmpPath() + QStringLiteral(".md5"); }

QString describe(Outcome o) {
  switch (o) {
  case Outcome::Placed:
  case Outcome::KeptAsTmp:
    return QStringLiteral("更新成功");
  case Outcome::FetchFailed:
    return QStringLiteral("下载失败");
  case Outcome::TooLarge:
    return QStringLiteral("文件超过大小限制");
  case Outcome::TooSlow:
    return QStringLiteral("下载超时或速度过慢");
  case Outcome::BadDigest:
    return QStringLiteral("文件校验值不符");
  case Outcome::Refused:
    return QStringLiteral("受保护的文件或目录");
  case Outcome::Link:
    return QStringLiteral("目标路径中有链接");
  case Outcome::PlaceFailed:
    return QStringLiteral("无法写入文件");
  case Outcome::InTheWay:
    return QStringLiteral("有项目妨碍更新，请删除");
  case Outcome::DiskFull:
    return QStringLiteral("磁盘空间不足");
  }
  return {};
}

namespace {
Outcome outcomeOf(NetResult r) {
  switch (r) {
  case NetResult::Ok:
    return Outcome::Placed;
  case NetResult::TooLarge:
    return Outcome::TooLarge;
  case NetResult::TooSlow:
    return Outcome::TooSlow;
  case NetResult::DiskFull:
    return Outcome::DiskFull;
  default:
    return Outcome::FetchFailed;
  }
}
} // namespace

QString describe(NetResult r) { return describe(outcomeOf(r)); }

namespace {
constexpr int kNamedFiles = 10;
constexpr int kNameChars = 40;

// A long name keeps its beginning and its end, where the file's own name is.
QString shortName(const QString &name) {
  if (name.size() <= kNameChars)
    return name;
  qsizetype head = kNameChars / 2 - 2, tail = kNameChars / 2;
  if (name.at(head).isLowSurrogate())
    --head;
  if (name.at(name.size() - tail).isLowSurrogate())
    --tail;
  return name.left(head) + QStringLiteral("…") + name.right(tail);
}

NamedFiles nameSome(const QStringList &files, const QStringList &reasons, const QString &counted) {
  const auto line = [&](qsizetype i, const QString &name) {
    return i < reasons.size() && !reasons[i].isEmpty() ? name + QStringLiteral("：") + reasons[i] : name;
  };
  NamedFiles out;
  QStringList shown, whole;
  for (qsizetype i = 0; i < files.size(); ++i) {
    whole << line(i, files[i]);
    if (i < kNamedFiles) {
      shown << line(i, shortName(files[i]));
      out.cut = out.cut || shortName(files[i]) != files[i];
    }
  }
  if (files.size() > kNamedFiles) {
    shown << QStringLiteral("……（共%1%2，点“显示详情”可查看全部）").arg(files.size()).arg(counted);
    out.cut = true;
  }
  out.shown = shown.join(QLatin1Char('\n'));
  out.whole = whole.join(QLatin1Char('\n'));
  return out;
}

} // namespace

NamedFiles nameFiles(const QStringList &files, const QStringList &reasons) {
  return nameSome(files, reasons, QStringLiteral("个文件"));
}

NamedFiles nameObstacles(const QList<Obstacle> &obstacles) {
  QStringList paths, whats;
  for (const Obstacle &o : obstacles) {
    paths << o.path;
    whats << o.what;
  }
  return nameSome(paths, whats, QStringLiteral("项"));
}

namespace {

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
};
std::optional<FileId> idOf(const QString &path) {
  struct stat st;
  if (::stat(QFile::encodeName(path).constData(), &st) != 0)
    return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}
bool same(const struct stat &st, const std::optional<FileId> &id) {
  return id && st.st_dev == id->dev && st.st_ino == id->ino;
}

// The list parser already refuses these by name; this asks the file system itself, so that no
// other spelling of the database's or the settings' folder (letter case, a mount) reaches them.
bool protectedTarget(int dirFd, const QString &name) {
  struct stat dir;
  if (::fstat(dirFd, &dir) != 0)
    return true;
  for (const char *rel : {names::database, names::settings, placingNoteName}) {
    const QString path = programPath(QString::fromUtf8(rel));
    const QFileInfo info(path);
    if (same(dir, idOf(info.absolutePath())) && name.startsWith(info.fileName(), Qt::CaseInsensitive))
      return true;
    struct stat file;
    if (::fstatat(dirFd, QFile::encodeName(name).constData(), &file, 0) == 0 && same(file, idOf(path)))
      return true;
  }
  return false;
}

// Why a walk down to a file's folder failed.
Outcome refusal(const FolderWalk &walk, Obstacle *obstacle) {
  if (walk.linkMet())
    return Outcome::Link;
  if (!walk.obstacle().path.isEmpty()) {
    if (obstacle)
      *obstacle = walk.obstacle();
    return Outcome::InTheWay;
  }
  return noRoomLeft(walk.error()) ? Outcome::DiskFull : Outcome::Refused;
}

QString joined(const QString &folder, const QString &name) {
  return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

// What is neither a file, a folder nor a link: reading it may wait for ever.
bool special(mode_t mode) { return S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode) || S_ISBLK(mode); }

std::optional<QString> md5OfFd(int fd) {
  if (::lseek(fd, 0, SEEK_SET) != 0)
    return std::nullopt;
  QFile file;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
    return std::nullopt;
  QCryptographicHash hash(QCryptographicHash::Md5);
  if (!hash.addData(&file))
    return std::nullopt;
  return QString::fromLatin1(hash.result().toHex());
}

std::optional<QString> regularMd5(int dirFd, const QString &name, bool followLink, FileAt *kind) {
  const int fd = openRegularAt(dirFd, name, followLink, kind);
  if (fd < 0)
    return std::nullopt;
  const std::optional<QString> digest = md5OfFd(fd);
  ::close(fd);
  return digest;
}

// What stands at name, when a file is to go there and the user must remove it first.
std::optional<Obstacle> obstacleAt(int dirFd, const QString &name, const QString &path) {
  struct stat st;
  if (::fstatat(dirFd, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return std::nullopt;
  if (!S_ISDIR(st.st_mode) && !special(st.st_mode))
    return std::nullopt;
  return Obstacle{path, detail::obstacleWhat(st.st_mode, false)};
}

} // namespace

std::optional<QString> regularFileMd5(const QString &path) { return regularMd5(AT_FDCWD, path, true, nullptr); }

namespace detail {

QString obstacleWhat(mode_t mode, bool folderWanted) {
  const QString kind = S_ISDIR(mode)                    ? QStringLiteral("文件夹")
                       : S_ISREG(mode)                  ? QStringLiteral("文件")
                       : S_ISFIFO(mode)                 ? QStringLiteral("命名管道")
                       : S_ISSOCK(mode)                 ? QStringLiteral("套接字")
                       : S_ISCHR(mode) || S_ISBLK(mode) ? QStringLiteral("设备文件")
                       : S_ISLNK(mode)                  ? QStringLiteral("链接")
                                                        : QStringLiteral("特殊文件");
  return kind + (folderWanted ? QStringLiteral("，不是文件夹") : QStringLiteral("，不是普通文件"));
}

std::optional<QString> Digests::at(int dirFd, const QString &name, FileAt *kind, FileStamp *stamp) {
  const int fd = openRegularAt(dirFd, name, false, kind);
  if (fd < 0)
    return std::nullopt;
  struct stat st;
  std::optional<QString> digest;
  if (::fstat(fd, &st) == 0) {
    // Taken before the read: a file changed while it is read no longer matches its stamp.
    const FileStamp now = stampOf(st);
    const QPair<quint64, quint64> key(now.device, now.inode);
    const auto it = known_.constFind(key);
    if (it != known_.constEnd() && it->first == now)
      digest = it->second;
    else if ((digest = md5OfFd(fd)))
      known_.insert(key, {now, *digest});
    if (digest && stamp)
      *stamp = now;
  }
  ::close(fd);
  return digest;
}

std::optional<FileStamp> stampAt(int dirFd, const QString &name) {
  const int fd = openRegularAt(dirFd, name, false);
  if (fd < 0)
    return std::nullopt;
  struct stat st;
  std::optional<FileStamp> out;
  if (::fstat(fd, &st) == 0)
    out = stampOf(st);
  ::close(fd);
  return out;
}

Outcome writeFailure() { return noRoomLeft(errno) ? Outcome::DiskFull : Outcome::PlaceFailed; }

bool isSelf(const ListEntry &e) {
  return e.localFolder.isEmpty() && e.name == fromUtf8(names::updater);
}

const QRegularExpression &temporaryPattern() {
  // Anchored to the very end: "$" alone also matches before a final line feed, and a name that
  // ends in one is not the updater's.
  static const QRegularExpression re(QRegularExpression::anchoredPattern(
      QStringLiteral("(.+)\\.tc-update-([1-9][0-9]{0,9})-[0-9]{1,9}\\.tmp")));
  return re;
}

bool writeSelfDigestNote(const QString &digest) {
  QSaveFile note(selfTmpDigestPath());
  const QByteArray line = digest.toLatin1() + '\n';
  return note.open(QIODevice::WriteOnly) && note.write(line) == line.size() && note.commit();
}

} // namespace detail

namespace {

bool running(qint64 pid) {
  if (pid == qint64(::getpid()))
    return false; // this updater has not fetched anything yet
  return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

int removeLeftoversIn(int dirFd, int depth) {
  if (depth > 64)
    return 0;
  const int listFd = ::dup(dirFd);
  if (listFd < 0)
    return 0;
  DIR *d = ::fdopendir(listFd);
  if (!d) {
    ::close(listFd);
    return 0;
  }
  std::vector<QByteArray> folders, leftovers;
  while (const dirent *e = ::readdir(d)) {
    const QByteArray name(e->d_name);
    if (name == "." || name == "..")
      continue;
    struct stat st;
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    if (S_ISDIR(st.st_mode))
      folders.push_back(name);
    else if (S_ISREG(st.st_mode)) {
      const qint64 owner = temporaryNameOwner(QFile::decodeName(name));
      if (owner != 0 && !running(owner))
        leftovers.push_back(name);
    }
  }
  ::closedir(d);
  int removed = 0;
  for (const QByteArray &name : leftovers)
    if (::unlinkat(dirFd, name.constData(), 0) == 0)
      ++removed;
  for (const QByteArray &name : folders) {
    const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
      continue;
    removed += removeLeftoversIn(fd, depth + 1);
    ::close(fd);
  }
  return removed;
}

} // namespace

QString temporaryName(const QString &name, int serial) {
  return name + QStringLiteral(".tc-update-%1-%2.tmp").arg(::getpid()).arg(serial);
}

qint64 temporaryNameOwner(const QString &fileName) {
  const QRegularExpressionMatch m = temporaryPattern().match(fileName);
  return m.hasMatch() ? m.captured(2).toLongLong() : 0;
}

int removeLeftoverTemporaries(const QString &dir) {
  const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return 0;
  const int removed = removeLeftoversIn(fd, 0);
  ::close(fd);
  return removed;
}

Staged stageWith(const Candidate &c, const QString &dir, int serial,
                 const std::function<NetResult(int fd)> &fetch) {
  Staged s;
  s.candidate = c;
  const auto fail = [&](Outcome o) {
    s.failure = o;
    return s;
  };
  if (!isBareFileName(c.entry.name))
    return fail(Outcome::Refused);
  FolderWalk folder;
  if (!folder.open(dir, c.entry.localFolder, false))
    return fail(refusal(folder, &s.obstacle));
  // A folder that does not exist yet is neither the database's nor the settings' folder.
  const bool complete = folder.missing().isEmpty();
  if (complete && protectedTarget(folder.fd(), c.entry.name))
    return fail(Outcome::Refused);
  // A folder where the file goes could not be renamed over when the files are put in place, after
  // others went in already: found now, it keeps them all out. A FIFO, device or socket there is
  // not a file this update may replace.
  if (complete)
    if (const auto in = obstacleAt(folder.fd(), c.entry.name, joined(c.entry.localFolder, c.entry.name))) {
      s.obstacle = *in;
      return fail(Outcome::InTheWay);
    }
  s.folder = folder.opened();
  s.missing = folder.missing();
  s.temporary = temporaryName(c.entry.name, serial);
  const QByteArray tmp = QFile::encodeName(s.temporary);
  ::unlinkat(folder.fd(), tmp.constData(), 0); // a stale file or link of that name is never written through
  const int fd = ::openat(folder.fd(), tmp.constData(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0)
    return fail(writeFailure());
  const auto drop = [&](Outcome o) {
    ::close(fd);
    ::unlinkat(folder.fd(), tmp.constData(), 0);
    return fail(o);
  };
  const NetResult fetched = fetch(fd);
  if (fetched != NetResult::Ok)
    return drop(outcomeOf(fetched));
  if (::fsync(fd) != 0)
    return drop(writeFailure());
  struct stat written;
  if (::fstat(fd, &written) != 0)
    return drop(Outcome::PlaceFailed);
  const auto digest = md5OfFd(fd);
  if (!digest || *digest != c.entry.digest)
    return drop(Outcome::BadDigest);
  s.stamp = detail::stampOf(written);
  // Programs are executable; a replaced file keeps the mode of the one it replaces.
  const bool self = isSelf(c.entry);
  const bool program = c.entry.localFolder.isEmpty() && (self || c.entry.name == fromUtf8(names::mainProgram) ||
                                                         c.entry.name == fromUtf8(names::replacer));
  mode_t mode = program ? 0755 : 0644;
  struct stat old;
  if (complete && !self &&
      ::fstatat(folder.fd(), QFile::encodeName(c.entry.name).constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(old.st_mode))
    mode = old.st_mode & 07777;
  if (::fchmod(fd, mode) != 0)
    return drop(Outcome::PlaceFailed);
  if (::close(fd) != 0) {
    const Outcome why = writeFailure();
    ::unlinkat(folder.fd(), tmp.constData(), 0);
    return fail(why);
  }
  s.ok = true;
  return s;
}

namespace {
// Flushes the folders of a file put in place now, or notes them for the caller to flush at once.
void syncLater(const FolderWalk &folder, QSet<QString> *unsynced) {
  if (unsynced)
    unsynced->insert(folder.opened());
  else
    folder.sync();
}
} // namespace

void syncFolders(const QSet<QString> &folders, const QString &dir) {
  for (const QString &path : folders) {
    FolderWalk folder;
    if (folder.open(dir, path, false))
      folder.sync();
  }
}

void discard(const Staged &s, const QString &dir) {
  if (!s.ok)
    return;
  FolderWalk folder;
  if (folder.open(dir, s.folder, false) && folder.missing().isEmpty())
    ::unlinkat(folder.fd(), QFile::encodeName(s.temporary).constData(), 0);
}

Outcome place(const Staged &s, const QString &dir, Obstacle *obstacle, QSet<QString> *unsynced) {
  if (!s.ok) {
    if (obstacle)
      *obstacle = s.obstacle;
    return s.failure;
  }
  FolderWalk folder;
  if (!folder.open(dir, s.folder, false))
    return refusal(folder, obstacle);
  if (!folder.missing().isEmpty())
    return Outcome::PlaceFailed; // the temporary file's folder went meanwhile
  const int from = folder.fd();
  const QByteArray tmp = QFile::encodeName(s.temporary);
  const QByteArray name = QFile::encodeName(s.candidate.entry.name);
  const auto drop = [&](Outcome o) {
    ::unlinkat(from, tmp.constData(), 0);
    return o;
  };
  for (const QString &part : s.missing)
    if (!folder.descend(part, true))
      return drop(refusal(folder, obstacle));
  if (protectedTarget(folder.fd(), s.candidate.entry.name))
    return drop(Outcome::Refused);
  const bool self = isSelf(s.candidate.entry);
  // The updater's own file waits as 联网升级.tmp for the replacer.
  const QString targetName = self ? QFileInfo(selfTmpPath()).fileName() : s.candidate.entry.name;
  const auto inTheWay = [&] {
    if (obstacle) {
      const QString path = joined(s.candidate.entry.localFolder, targetName);
      *obstacle = obstacleAt(folder.fd(), targetName, path).value_or(Obstacle{path, {}});
    }
    return drop(Outcome::InTheWay);
  };
  if (obstacleAt(folder.fd(), targetName, {}))
    return inTheWay();
  // Only the file whose digest was checked goes in: one put at its name since then does not.
  if (s.stamp && detail::stampAt(from, s.temporary) != s.stamp)
    return drop(Outcome::BadDigest);
  // A folder made at the target meanwhile: renameat() says so instead.
  const auto renameFailure = [&] { return errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST; };
  if (self) {
    // The running updater is replaced by the replacer, which checks the file against this note.
    QFile::remove(selfTmpDigestPath());
    const QByteArray selfTmp = QFile::encodeName(targetName);
    if (::renameat(from, tmp.constData(), folder.fd(), selfTmp.constData()) != 0)
      return renameFailure() ? inTheWay() : drop(writeFailure());
    if (!writeSelfDigestNote(s.candidate.entry.digest)) { // what stage() checked
      ::unlinkat(folder.fd(), selfTmp.constData(), 0);
      return Outcome::PlaceFailed;
    }
    folder.keep();
    syncLater(folder, unsynced);
    return Outcome::KeptAsTmp;
  }
  // renameat() replaces the old file in one step: there is never a moment without it.
  if (::renameat(from, tmp.constData(), folder.fd(), name.constData()) != 0)
    return renameFailure() ? inTheWay() : drop(writeFailure());
  folder.keep();
  syncLater(folder, unsynced);
  return Outcome::Placed;
}

} // namespace tc::updater
