#include "placingnote.h"
#include "paths.h"
#include "placingshared.h"
#include "prompts.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tc::updater {

using detail::FolderWalk;
using detail::isSelf;
using detail::md5At;
using detail::temporaryPattern;
using detail::writeSelfDigestNote;

namespace {

std::function<void(int)> &placingHook() {
  static std::function<void(int)> hook;
  return hook;
}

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


void setPlacingHook(std::function<void(int placed)> hook) { placingHook() = std::move(hook); }

} // namespace tc::updater
