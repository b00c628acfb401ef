#include "placing.h"
#include "paths.h"
#include "prompts.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tc::updater {

namespace {
QString fromUtf8(const char *s) { return QString::fromUtf8(s); }

std::function<void(int)> &placingHook() {
  static std::function<void(int)> hook;
  return hook;
}
} // namespace

void setPlacingHook(std::function<void(int placed)> hook) { placingHook() = std::move(hook); }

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
  default:
    return Outcome::FetchFailed;
  }
}
} // namespace

QString describe(NetResult r) { return describe(outcomeOf(r)); }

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

// A folder below the program folder, opened one name at a time without following a link. The
// folders it made go again unless keep() was called.
class FolderWalk {
public:
  FolderWalk() = default;
  FolderWalk(const FolderWalk &) = delete;
  FolderWalk &operator=(const FolderWalk &) = delete;
  ~FolderWalk() {
    if (!keep_)
      for (auto it = created_.rbegin(); it != created_.rend(); ++it)
        ::unlinkat(fds_[it->first], it->second.constData(), AT_REMOVEDIR);
    for (int fd : fds_)
      ::close(fd);
  }
  // Opens root and each part of relative below it. Without create, the walk stops before the
  // first part that does not exist and missing() names it and the parts after it. False when a
  // part is a link (linkMet() then says so), not a folder, or cannot be opened or made.
  bool open(const QString &root, const QString &relative, bool create) {
    const int rootFd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0)
      return false;
    fds_.push_back(rootFd);
    const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
      if (!create && !exists(parts[i])) {
        missing_ = parts.mid(i);
        return true;
      }
      if (!descend(parts[i], create))
        return false;
    }
    return true;
  }
  // One folder further down, made when it is missing and create is set.
  bool descend(const QString &part, bool create) {
    const QByteArray name = QFile::encodeName(part);
    const size_t parent = fds_.size() - 1;
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(fds_[parent], name.constData(), flags);
    if (fd < 0 && errno == ENOENT && create) {
      if (::mkdirat(fds_[parent], name.constData(), 0755) != 0)
        return false;
      created_.emplace_back(parent, name);
      fd = ::openat(fds_[parent], name.constData(), flags);
    }
    if (fd < 0) {
      struct stat st;
      linkMet_ = ::fstatat(fds_[parent], name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                 S_ISLNK(st.st_mode);
      return false;
    }
    fds_.push_back(fd);
    opened_ << part;
    return true;
  }
  int fd() const { return fds_.back(); }
  const QStringList &missing() const { return missing_; }
  QString opened() const { return opened_.join(QLatin1Char('/')); }
  bool linkMet() const { return linkMet_; }
  void keep() { keep_ = true; }
  // Makes every name written or made in the opened folders survive a power cut.
  void sync() const {
    for (int fd : fds_)
      ::fsync(fd);
  }

private:
  bool exists(const QString &part) const {
    struct stat st;
    return ::fstatat(fds_.back(), QFile::encodeName(part).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
           errno != ENOENT;
  }
  std::vector<int> fds_;
  std::vector<std::pair<size_t, QByteArray>> created_;
  QStringList missing_;
  QStringList opened_;
  bool linkMet_ = false;
  bool keep_ = false;
};

Outcome refusal(const FolderWalk &walk) { return walk.linkMet() ? Outcome::Link : Outcome::Refused; }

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

// The digest of a regular file in an opened folder, not followed when it is a link.
std::optional<QString> md5At(int dirFd, const QString &name) {
  const int fd = ::openat(dirFd, QFile::encodeName(name).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return std::nullopt;
  struct stat st;
  std::optional<QString> digest;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    digest = md5OfFd(fd);
  ::close(fd);
  return digest;
}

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
    return fail(refusal(folder));
  // A folder that does not exist yet is neither the database's nor the settings' folder.
  const bool complete = folder.missing().isEmpty();
  if (complete && protectedTarget(folder.fd(), c.entry.name))
    return fail(Outcome::Refused);
  // A folder where the file goes could not be renamed over when the files are put in place, after
  // others went in already: found now, it keeps them all out.
  struct stat target;
  if (complete && ::fstatat(folder.fd(), QFile::encodeName(c.entry.name).constData(), &target,
                            AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(target.st_mode))
    return fail(Outcome::PlaceFailed);
  s.folder = folder.opened();
  s.missing = folder.missing();
  s.temporary = temporaryName(c.entry.name, serial);
  const QByteArray tmp = QFile::encodeName(s.temporary);
  ::unlinkat(folder.fd(), tmp.constData(), 0); // a stale file or link of that name is never written through
  const int fd = ::openat(folder.fd(), tmp.constData(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0)
    return fail(Outcome::PlaceFailed);
  const auto drop = [&](Outcome o) {
    ::close(fd);
    ::unlinkat(folder.fd(), tmp.constData(), 0);
    return fail(o);
  };
  const NetResult fetched = fetch(fd);
  if (fetched != NetResult::Ok)
    return drop(outcomeOf(fetched));
  if (::fsync(fd) != 0)
    return drop(Outcome::PlaceFailed);
  const auto digest = md5OfFd(fd);
  if (!digest || *digest != c.entry.digest)
    return drop(Outcome::BadDigest);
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
    ::unlinkat(folder.fd(), tmp.constData(), 0);
    return fail(Outcome::PlaceFailed);
  }
  s.ok = true;
  return s;
}

void discard(const Staged &s, const QString &dir) {
  if (!s.ok)
    return;
  FolderWalk folder;
  if (folder.open(dir, s.folder, false) && folder.missing().isEmpty())
    ::unlinkat(folder.fd(), QFile::encodeName(s.temporary).constData(), 0);
}

namespace {
// The replacer checks the waiting updater against this note of its digest.
bool writeSelfDigestNote(const QString &digest) {
  QSaveFile note(selfTmpDigestPath());
  const QByteArray line = digest.toLatin1() + '\n';
  return note.open(QIODevice::WriteOnly) && note.write(line) == line.size() && note.commit();
}
} // namespace

Outcome place(const Staged &s, const QString &dir) {
  if (!s.ok)
    return s.failure;
  FolderWalk folder;
  if (!folder.open(dir, s.folder, false))
    return refusal(folder);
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
      return drop(refusal(folder));
  if (protectedTarget(folder.fd(), s.candidate.entry.name))
    return drop(Outcome::Refused);
  if (isSelf(s.candidate.entry)) {
    // The running updater is replaced by the replacer, which checks the file against this note.
    QFile::remove(selfTmpDigestPath());
    const QByteArray selfTmp = QFile::encodeName(QFileInfo(selfTmpPath()).fileName());
    if (::renameat(from, tmp.constData(), folder.fd(), selfTmp.constData()) != 0)
      return drop(Outcome::PlaceFailed);
    if (!writeSelfDigestNote(s.candidate.entry.digest)) { // what stage() checked
      ::unlinkat(folder.fd(), selfTmp.constData(), 0);
      return Outcome::PlaceFailed;
    }
    folder.keep();
    folder.sync();
    return Outcome::KeptAsTmp;
  }
  // renameat() replaces the old file in one step: there is never a moment without it.
  if (::renameat(from, tmp.constData(), folder.fd(), name.constData()) != 0)
    return drop(Outcome::PlaceFailed);
  folder.keep();
  folder.sync();
  return Outcome::Placed;
}

// ---------------------------------------------------------------------------------------------
// The placing note

namespace {

const QByteArray kNoteTmp = QByteArray(placingNoteName) + ".tmp";
constexpr qint64 kNoteMaxBytes = 16 * 1024 * 1024;

// The program folder, locked against a second placement for as long as the object lives. The
// kernel lets go of the lock when its holder dies, so a killed transfer never keeps it.
class FolderLock {
public:
  FolderLock(const QString &dir, bool wait) {
    fd_ = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0)
      return;
    int rc;
    do
      rc = ::flock(fd_, LOCK_EX | (wait ? 0 : LOCK_NB));
    while (rc != 0 && errno == EINTR);
    busy_ = rc != 0 && errno == EWOULDBLOCK;
  }
  ~FolderLock() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  FolderLock(const FolderLock &) = delete;
  FolderLock &operator=(const FolderLock &) = delete;
  int fd() const { return fd_; }
  bool usable() const { return fd_ >= 0 && !busy_; }
  bool busy() const { return busy_; }

private:
  int fd_ = -1;
  bool busy_ = false;
};

QString joined(const QString &folder, const QString &name) {
  return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

bool writeAll(int fd, const QByteArray &bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += n;
  }
  return true;
}

// Written under another name, flushed, renamed, and the folder flushed: after a power cut the
// note is either whole or not there.
bool writeNote(int dirFd, const std::vector<Staged> &staged, const std::function<void(int)> &hook) {
  QJsonArray files;
  for (const Staged &s : staged) {
    if (!s.ok)
      continue;
    const ListEntry &e = s.candidate.entry;
    files.append(QJsonObject{{QStringLiteral("target"), joined(e.localFolder, e.name)},
                             {QStringLiteral("staged"), joined(s.folder, s.temporary)},
                             {QStringLiteral("md5"), e.digest}});
  }
  const QByteArray bytes = QJsonDocument(QJsonObject{{QStringLiteral("files"), files}}).toJson();
  ::unlinkat(dirFd, kNoteTmp.constData(), 0);
  const int fd =
      ::openat(dirFd, kNoteTmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0)
    return false;
  const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
  if (hook)
    hook(-1);
  if (::close(fd) != 0 || !written ||
      ::renameat(dirFd, kNoteTmp.constData(), dirFd, placingNoteName) != 0 || ::fsync(dirFd) != 0) {
    ::unlinkat(dirFd, kNoteTmp.constData(), 0);
    return false;
  }
  return true;
}

void removeNote(int dirFd) {
  ::unlinkat(dirFd, placingNoteName, 0);
  ::fsync(dirFd);
}

bool isLowerHexDigest(const QString &text) {
  static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{32}")));
  return re.match(text).hasMatch();
}

// The note sits on disk between two starts, so it is read as outside input: each entry must name
// a file below the program folder exactly as a list line may, and a staged file of the updater's
// own temporary form for that very file, in the target's folder or one above it on the way.
std::optional<Staged> stagedFromNote(const QJsonValue &value) {
  const QJsonObject o = value.toObject();
  const QString digest = o.value(QStringLiteral("md5")).toString();
  const QStringList target = o.value(QStringLiteral("target")).toString().split(QLatin1Char('/'));
  const QStringList staged = o.value(QStringLiteral("staged")).toString().split(QLatin1Char('/'));
  if (!isLowerHexDigest(digest))
    return std::nullopt;
  for (const QStringList &parts : {target, staged})
    for (const QString &part : parts)
      if (!isBareFileName(part))
        return std::nullopt;
  const QString name = target.last();
  const QStringList targetFolder = target.mid(0, target.size() - 1);
  const QStringList stagedFolder = staged.mid(0, staged.size() - 1);
  if (stagedFolder.size() > targetFolder.size() || targetFolder.mid(0, stagedFolder.size()) != stagedFolder)
    return std::nullopt;
  const QRegularExpressionMatch m = temporaryPattern().match(staged.last());
  if (!m.hasMatch() || m.captured(1) != name)
    return std::nullopt;
  Staged s;
  s.ok = true;
  s.candidate.entry.localFolder = targetFolder.join(QLatin1Char('/'));
  s.candidate.entry.name = name;
  s.candidate.entry.digest = digest;
  if (isProtected(s.candidate.entry.localFolder, name))
    return std::nullopt;
  s.folder = stagedFolder.join(QLatin1Char('/'));
  s.missing = targetFolder.mid(stagedFolder.size());
  s.temporary = staged.last();
  return s;
}

// Whether a cut-off placement had put the file in place already (its staged file is then gone).
bool alreadyInPlace(const Staged &s, const QString &dir) {
  const ListEntry &e = s.candidate.entry;
  FolderWalk folder;
  if (!folder.open(dir, e.localFolder, false) || !folder.missing().isEmpty())
    return false;
  if (!isSelf(e))
    return md5At(folder.fd(), e.name) == e.digest;
  // The new updater waits for the replacer; its digest note may not have been written yet.
  if (md5At(folder.fd(), QFileInfo(selfTmpPath()).fileName()) != e.digest)
    return false;
  QFile note(selfTmpDigestPath());
  if (note.open(QIODevice::ReadOnly) && QString::fromLatin1(note.readLine(64)).trimmed() == e.digest)
    return true;
  note.close();
  return writeSelfDigestNote(e.digest);
}

// Finishes the note's placement; the caller holds the folder's lock.
void resumeLocked(int dirFd, const QString &dir, Resumed *r) {
  ::unlinkat(dirFd, kNoteTmp.constData(), 0); // a note cut off while being written was never used
  const int fd = ::openat(dirFd, placingNoteName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT)
    return;
  r->hadNote = true;
  QJsonArray files;
  bool readable = false;
  if (fd >= 0) {
    struct stat st;
    QFile file;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kNoteMaxBytes &&
        file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
      const QJsonDocument doc = QJsonDocument::fromJson(file.read(kNoteMaxBytes));
      const QJsonValue list = doc.object().value(QStringLiteral("files"));
      readable = list.isArray();
      files = list.toArray();
    }
    ::close(fd);
  }
  if (!readable)
    ++r->unusable;
  for (const QJsonValue &value : files) {
    const std::optional<Staged> s = stagedFromNote(value);
    if (!s) {
      ++r->unusable;
      continue;
    }
    const ListEntry &e = s->candidate.entry;
    const QString target = joined(e.localFolder, e.name);
    FolderWalk folder;
    if (folder.open(dir, s->folder, false) && folder.missing().isEmpty()) {
      const std::optional<QString> digest = md5At(folder.fd(), s->temporary);
      if (digest == e.digest) {
        (arrived(place(*s, dir)) ? r->placed : r->stillOld) << target;
        continue;
      }
      if (digest) {
        // Changed since it was checked: never put in place.
        ::unlinkat(folder.fd(), QFile::encodeName(s->temporary).constData(), 0);
        r->stillOld << target;
        continue;
      }
    }
    if (!alreadyInPlace(*s, dir))
      r->stillOld << target;
  }
  removeNote(dirFd);
}

} // namespace

std::vector<Outcome> placeAll(const std::vector<Staged> &staged, const QString &dir) {
  std::vector<Outcome> out(staged.size(), Outcome::PlaceFailed);
  FolderLock lock(dir, true);
  if (lock.usable()) {
    // A placement that another updater left cut off is finished first: its note is about to go.
    Resumed earlier;
    resumeLocked(lock.fd(), dir, &earlier);
  }
  // The folders of the staged files are flushed too, so that the note never names a file a
  // power cut took away.
  QSet<QString> folders;
  for (const Staged &s : staged)
    if (s.ok && !folders.contains(s.folder)) {
      folders.insert(s.folder);
      FolderWalk folder;
      if (folder.open(dir, s.folder, false))
        folder.sync();
    }
  const auto hook = placingHook();
  if (!lock.usable() || !writeNote(lock.fd(), staged, hook)) {
    for (const Staged &s : staged)
      discard(s, dir);
    return out;
  }
  for (size_t i = 0; i < staged.size(); ++i) {
    if (hook)
      hook(int(i));
    out[i] = place(staged[i], dir);
  }
  if (hook)
    hook(int(staged.size()));
  removeNote(lock.fd());
  return out;
}

Resumed resumeInterruptedUpdate(const QString &dir) {
  Resumed r;
  FolderLock lock(dir, false);
  if (lock.busy()) {
    r.busy = true; // its holder finishes the placement
    return r;
  }
  if (!lock.usable())
    return r;
  resumeLocked(lock.fd(), dir, &r);
  // Only now: the staged files of the note were temporaries of a killed transfer too.
  removeLeftoverTemporaries(dir);
  return r;
}

QString resumedMessage(const Resumed &r) {
  if (!r.hadNote || (r.stillOld.isEmpty() && r.unusable == 0))
    return {};
  if (r.stillOld.isEmpty())
    return QStringLiteral("上次更新没有完成，部分文件可能仍是旧版本。请重新运行“检测更新”。");
  return QStringLiteral("上次更新没有完成，以下文件仍是旧版本：\n") + r.stillOld.join(QLatin1Char('\n')) +
         QStringLiteral("\n请重新运行“检测更新”。");
}

namespace {
constexpr char kRestartedVar[] = "TC_UPDATE_RESTARTED";
constexpr char kMessageVar[] = "TC_UPDATE_RESUMED_MESSAGE";
} // namespace

void restartIfPlaced(const Resumed &r, const char *program, char **argv) {
  // Once only: a note that could not be removed must not restart the program for ever.
  if (qEnvironmentVariableIsSet(kRestartedVar)) {
    qunsetenv(kRestartedVar);
    return;
  }
  if (r.placed.isEmpty())
    return;
  qputenv(kRestartedVar, "1");
  const QString message = resumedMessage(r);
  if (!message.isEmpty())
    qputenv(kMessageVar, message.toUtf8());
  const QByteArray path = QFile::encodeName(programPath(QString::fromUtf8(program)));
  ::execv(path.constData(), argv);
  qunsetenv(kRestartedVar); // not started afresh: this start goes on with what it has
  qunsetenv(kMessageVar);
}

void tellResumed(const Resumed &r) {
  QString text = resumedMessage(r);
  if (qEnvironmentVariableIsSet(kMessageVar)) {
    if (text.isEmpty())
      text = qEnvironmentVariable(kMessageVar);
    qunsetenv(kMessageVar); // programs started from here have nothing to tell
  }
  if (!text.isEmpty())
    prompts().message(nullptr, Icon::Warning, QStringLiteral("在线升级提示"), text, Buttons::Ok);
}

} // namespace tc::updater
