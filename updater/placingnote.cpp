#include "placingnote.h"
#include "paths.h"
#include "placingshared.h"
#include "prompts.h"

#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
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
using detail::Digests;
using detail::temporaryPattern;
using detail::writeFailure;
using detail::writeSelfDigestNote;

namespace {

std::function<void(int)> &placingHook() {
  static std::function<void(int)> hook;
  return hook;
}
std::function<void()> &folderWaitHook() {
  static std::function<void()> hook;
  return hook;
}
std::function<void(const QString &)> &resumeHook() {
  static std::function<void(const QString &)> hook;
  return hook;
}

const QByteArray kNoteTmp = QByteArray(placingNoteName) + ".tmp";
constexpr qint64 kNoteMaxBytes = 16 * 1024 * 1024;

// The program folder, locked against a second placement for as long as the object lives. The
// kernel lets go of the lock when its holder dies, so a killed transfer never keeps it.
class FolderLock {
public:
  // waitMs: how long to wait for another holder to let go; -1 for as long as it takes.
  FolderLock(const QString &dir, int waitMs) {
    fd_ = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0)
      return;
    QElapsedTimer timer;
    timer.start();
    while (::flock(fd_, LOCK_EX | (waitMs < 0 ? 0 : LOCK_NB)) != 0) {
      if (errno == EINTR)
        continue;
      if (errno != EWOULDBLOCK)
        return; // a folder without locks: nobody else can hold it either
      if (!held_ && folderWaitHook())
        folderWaitHook()();
      held_ = true;
      if (timer.elapsed() >= waitMs) {
        busy_ = true;
        return;
      }
      ::usleep(50 * 1000);
    }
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
  // Another program held the folder when the lock was first asked for.
  bool held() const { return held_; }

private:
  int fd_ = -1;
  bool busy_ = false;
  bool held_ = false;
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
// note is either whole or not there. On failure, why: PlaceFailed or DiskFull.
std::optional<Outcome> writeNote(int dirFd, const std::vector<Staged> &staged,
                                 const std::function<void(int)> &hook) {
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
    return writeFailure();
  std::optional<Outcome> why;
  if (!writeAll(fd, bytes) || ::fsync(fd) != 0)
    why = writeFailure();
  if (hook)
    hook(-1);
  if (::close(fd) != 0 && !why)
    why = writeFailure();
  bool renamed = false;
  if (!why && !(renamed = ::renameat(dirFd, kNoteTmp.constData(), dirFd, placingNoteName) == 0))
    why = writeFailure();
  if (!why && ::fsync(dirFd) != 0)
    why = writeFailure();
  if (why) {
    // Renamed but not flushed: a note that nothing follows would send the next start after files
    // that are gone.
    ::unlinkat(dirFd, renamed ? placingNoteName : kNoteTmp.constData(), 0);
  }
  return why;
}

// False when something stays at the note's name.
bool removeNote(int dirFd) {
  const bool gone = ::unlinkat(dirFd, placingNoteName, 0) == 0 || errno == ENOENT;
  ::fsync(dirFd);
  return gone;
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

// What the targets of a note hold, as found or as put there while it is finished: a target that
// many entries name is read once.
struct Target {
  FileAt kind = FileAt::Missing;
  std::optional<QString> digest;
  std::optional<Obstacle> obstacle; // what stands there or on the way, for the user to remove
};
using Targets = QHash<QString, Target>;

// Where an entry's new version lies once it is in place, below the program folder: the updater's
// own waits as 联网升级.tmp for the replacer.
QString placedPath(const ListEntry &e) {
  return isSelf(e) ? QFileInfo(selfTmpPath()).fileName() : joined(e.localFolder, e.name);
}

// Whether a cut-off placement had put the file in place already (its staged file is then gone).
enum class Found { InPlace, Old, InTheWay };
Found alreadyInPlace(const Staged &s, const QString &dir, Targets *targets, Digests *digests,
                     Obstacle *obstacle) {
  const ListEntry &e = s.candidate.entry;
  const QString key = placedPath(e);
  auto it = targets->find(key);
  if (it == targets->end()) {
    Target t;
    FolderWalk folder;
    if (folder.open(dir, e.localFolder, false) && folder.missing().isEmpty()) {
      const QString name = QFileInfo(key).fileName();
      t.digest = digests->at(folder.fd(), name, &t.kind);
      struct stat st;
      if ((t.kind == FileAt::Folder || t.kind == FileAt::Special) &&
          ::fstatat(folder.fd(), QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        t.obstacle = Obstacle{key, detail::obstacleWhat(st.st_mode, false)};
    } else if (!folder.obstacle().path.isEmpty()) {
      t.obstacle = folder.obstacle();
    }
    it = targets->insert(key, t);
  }
  if (it->obstacle) {
    *obstacle = *it->obstacle;
    return Found::InTheWay;
  }
  if (it->digest != e.digest)
    return Found::Old;
  if (!isSelf(e))
    return Found::InPlace;
  // The new updater waits for the replacer; its digest note may not have been written yet.
  const int fd = openRegularAt(AT_FDCWD, selfTmpDigestPath(), false);
  if (fd >= 0) {
    QFile note;
    const bool same = note.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle) &&
                      QString::fromLatin1(note.readLine(64)).trimmed() == e.digest;
    ::close(fd);
    if (same)
      return Found::InPlace;
  }
  return writeSelfDigestNote(e.digest) ? Found::InPlace : Found::Old;
}

// Reads the note's entries; false when it is not a note that can be used.
bool readNote(int fd, QJsonArray *files) {
  struct stat st;
  QFile file;
  if (::fstat(fd, &st) != 0 || st.st_size > kNoteMaxBytes ||
      !file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
    return false;
  const QJsonValue list = QJsonDocument::fromJson(file.read(kNoteMaxBytes)).object().value(QStringLiteral("files"));
  // No transfer writes more entries than a list may name: a longer note would only hold the start.
  if (!list.isArray() || list.toArray().size() > maxListEntries)
    return false;
  *files = list.toArray();
  return true;
}

// Finishes the note's placement; the caller holds the folder's lock.
void resumeLocked(int dirFd, const QString &dir, Resumed *r) {
  // A note cut off while being written was never used.
  if (::unlinkat(dirFd, kNoteTmp.constData(), 0) != 0 && errno != ENOENT)
    r->inTheWay << Obstacle{QString::fromUtf8(kNoteTmp),
                            errno == EISDIR ? detail::obstacleWhat(S_IFDIR, false) : QString()};
  FileAt kind;
  const int fd = openRegularAt(dirFd, QString::fromUtf8(placingNoteName), false, &kind);
  if (kind == FileAt::Missing)
    return;
  if (kind == FileAt::Folder) {
    // No transfer can write its note.
    r->inTheWay << Obstacle{QString::fromUtf8(placingNoteName), detail::obstacleWhat(S_IFDIR, false)};
    return;
  }
  r->hadNote = true;
  r->noteNotAFile = kind == FileAt::Link || kind == FileAt::Special;
  QJsonArray files;
  const bool readable = fd >= 0 && readNote(fd, &files);
  if (fd >= 0)
    ::close(fd);
  if (!readable && !r->noteNotAFile)
    ++r->unusable;
  Targets targets;
  // Many entries may name one file under many names (hard links): it is read once.
  Digests digests;
  // Flushed once each before the note goes, which a power cut before then leaves for the next start.
  QSet<QString> unsynced;
  const auto hook = resumeHook();
  const auto addInTheWay = [r](const Obstacle &o) {
    if (!r->inTheWay.contains(o))
      r->inTheWay << o;
  };
  for (const QJsonValue &value : files) {
    std::optional<Staged> s = stagedFromNote(value);
    if (!s) {
      ++r->unusable;
      continue;
    }
    const ListEntry &e = s->candidate.entry;
    const QString target = joined(e.localFolder, e.name);
    FolderWalk folder;
    FileAt staged = FileAt::Missing;
    std::optional<QString> digest;
    FileStamp stamp;
    if (folder.open(dir, s->folder, false) && folder.missing().isEmpty())
      digest = digests.at(folder.fd(), s->temporary, &staged, &stamp);
    if (digest == e.digest) {
      s->stamp = stamp;
      if (hook)
        hook(joined(s->folder, s->temporary));
      Obstacle obstacle;
      const Outcome o = place(*s, dir, &obstacle, &unsynced);
      if (arrived(o)) {
        r->placed << target;
        targets.insert(placedPath(e), Target{FileAt::Regular, e.digest, std::nullopt});
        continue;
      }
      targets.remove(placedPath(e));
      r->stillOld << target;
      if (o == Outcome::InTheWay)
        addInTheWay(obstacle);
      continue;
    }
    // Changed since it was checked, or not a file at all: never put in place.
    if (staged != FileAt::Missing)
      ::unlinkat(folder.fd(), QFile::encodeName(s->temporary).constData(), 0);
    Obstacle obstacle;
    switch (alreadyInPlace(*s, dir, &targets, &digests, &obstacle)) {
    case Found::InPlace:
      break;
    case Found::InTheWay:
      addInTheWay(obstacle);
      Q_FALLTHROUGH();
    case Found::Old:
      r->stillOld << target;
      break;
    }
  }
  r->placed.removeDuplicates();
  r->stillOld.removeDuplicates();
  syncFolders(unsynced, dir);
  if (!removeNote(dirFd)) {
    r->inTheWay.prepend(Obstacle{QString::fromUtf8(placingNoteName), {}});
    r->noteNotAFile = false; // not gone: the user is asked to remove it
  }
}

} // namespace

Placement placeAll(const std::vector<Staged> &staged, const QString &dir) {
  Placement out;
  out.outcomes.assign(staged.size(), Outcome::PlaceFailed);
  out.obstacles.resize(staged.size());
  FolderLock lock(dir, -1);
  const auto giveUp = [&] {
    for (const Staged &s : staged)
      discard(s, dir);
    return out;
  };
  if (!lock.usable())
    return giveUp();
  // A placement that another updater left cut off is finished first: its note is about to go.
  Resumed earlier;
  resumeLocked(lock.fd(), dir, &earlier);
  for (const Obstacle &o : earlier.inTheWay)
    if (o.path == QString::fromUtf8(placingNoteName) || o.path == QString::fromUtf8(kNoteTmp))
      out.blocking << o;
  if (!out.blocking.isEmpty())
    return giveUp();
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
  if (const std::optional<Outcome> why = writeNote(lock.fd(), staged, hook)) {
    std::fill(out.outcomes.begin(), out.outcomes.end(), *why);
    return giveUp();
  }
  // Flushed once each before the note goes, which a power cut before then leaves for the next start.
  QSet<QString> unsynced;
  for (size_t i = 0; i < staged.size(); ++i) {
    if (hook)
      hook(int(i));
    out.outcomes[i] = place(staged[i], dir, &out.obstacles[i], &unsynced);
  }
  syncFolders(unsynced, dir);
  if (hook)
    hook(int(staged.size()));
  removeNote(lock.fd());
  return out;
}

Resumed resumeInterruptedUpdate(const QString &dir, int waitMs) {
  Resumed r;
  FolderLock lock(dir, waitMs);
  r.waited = lock.held() && !lock.busy();
  if (lock.busy()) {
    r.busy = true; // its holder finishes the placement
    r.timedOut = waitMs > 0;
    return r;
  }
  if (!lock.usable())
    return r;
  resumeLocked(lock.fd(), dir, &r);
  // Only now: the staged files of the note were temporaries of a killed transfer too.
  removeLeftoverTemporaries(dir);
  return r;
}

namespace {
// The parts of the message, each with the whole of its list for the details.
struct Told {
  QStringList texts, details;
};
Told told(const Resumed &r) {
  Told t;
  if (r.timedOut)
    t.texts << QStringLiteral("联网升级正在更新文件，本软件没有等到它完成。请在更新完成后重新启动本软件。");
  if (!r.inTheWay.isEmpty()) {
    const NamedFiles n = nameObstacles(r.inTheWay);
    t.texts << QStringLiteral("程序文件夹中的以下项目妨碍在线升级，请删除：\n") + n.shown;
    if (n.cut)
      t.details << QStringLiteral("妨碍在线升级的项目：\n") + n.whole;
  }
  if (!r.hadNote)
    return t;
  if (!r.stillOld.isEmpty()) {
    const NamedFiles n = nameFiles(r.stillOld);
    t.texts << QStringLiteral("上次更新没有完成，以下文件仍是旧版本：\n") + n.shown +
                   QStringLiteral("\n请重新运行“检测更新”。");
    if (n.cut)
      t.details << QStringLiteral("仍是旧版本的文件：\n") + n.whole;
  } else if (r.noteNotAFile) {
    t.texts << QStringLiteral("程序文件夹中的“%1”不是普通文件，已删除。如果上次更新没有完成，请重新运行“检测更新”。")
                   .arg(QString::fromUtf8(placingNoteName));
  } else if (r.unusable > 0) {
    t.texts << QStringLiteral("上次更新没有完成，部分文件可能仍是旧版本。请重新运行“检测更新”。");
  }
  return t;
}
} // namespace

QString resumedMessage(const Resumed &r) { return told(r).texts.join(QStringLiteral("\n\n")); }

QString resumedDetails(const Resumed &r) { return told(r).details.join(QStringLiteral("\n\n")); }

namespace {
constexpr char kRestartedVar[] = "TC_UPDATE_RESTARTED";
constexpr char kMessageVar[] = "TC_UPDATE_RESUMED_MESSAGE";
constexpr char kDetailsVar[] = "TC_UPDATE_RESUMED_DETAILS";
// One text handed to a new program must stay well below the kernel's bound on one variable
// (128 KiB), or the new start fails.
constexpr qsizetype kCarriedBytes = 96 * 1024;
} // namespace

void restartIfPlaced(const Resumed &r, const char *program, char **argv) {
  // Once only: a note that could not be removed must not restart the program for ever.
  if (qEnvironmentVariableIsSet(kRestartedVar)) {
    qunsetenv(kRestartedVar);
    return;
  }
  // Another program that held the folder meanwhile may have put files in place.
  if (r.placed.isEmpty() && !r.waited)
    return;
  qputenv(kRestartedVar, "1");
  const QString message = resumedMessage(r);
  if (!message.isEmpty())
    qputenv(kMessageVar, message.toUtf8());
  QByteArray details = resumedDetails(r).toUtf8();
  if (details.size() > kCarriedBytes) {
    const qsizetype cut = details.lastIndexOf('\n', kCarriedBytes);
    details.truncate(cut > 0 ? cut : 0);
    details += "\n……";
  }
  if (!details.isEmpty())
    qputenv(kDetailsVar, details);
  const QByteArray path = QFile::encodeName(programPath(QString::fromUtf8(program)));
  ::execv(path.constData(), argv);
  qunsetenv(kRestartedVar); // not started afresh: this start goes on with what it has
  qunsetenv(kMessageVar);
  qunsetenv(kDetailsVar);
}

void tellResumed(const Resumed &r) {
  QString text = resumedMessage(r);
  QString details = resumedDetails(r);
  if (qEnvironmentVariableIsSet(kMessageVar)) {
    if (text.isEmpty()) {
      text = qEnvironmentVariable(kMessageVar);
      details = qEnvironmentVariable(kDetailsVar);
    }
    // Programs started from here have nothing to tell.
    qunsetenv(kMessageVar);
    qunsetenv(kDetailsVar);
  }
  if (!text.isEmpty())
    prompts().message(nullptr, Icon::Warning, QStringLiteral("在线升级提示"), text, Buttons::Ok, details);
}

void setPlacingHook(std::function<void(int placed)> hook) { placingHook() = std::move(hook); }

void setFolderWaitHook(std::function<void()> hook) { folderWaitHook() = std::move(hook); }

void setResumeHook(std::function<void(const QString &staged)> hook) { resumeHook() = std::move(hook); }

} // namespace tc::updater
