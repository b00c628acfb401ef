#pragma once
// What putting files in place and the placing note share: folders walked without following links,
// the digest of a file found that way, how a failed write is told, and the updater's own files.
// Not for other callers.
#include "placing.h"
#include "regularfile.h"
#include "updatelist.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QPair>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tc::updater::detail {

// What a thing in the way is, for the user, beside what the update wanted there (a folder, or
// else a file).
QString obstacleWhat(mode_t mode, bool folderWanted);

inline FileStamp stampOf(const struct stat &st) {
  return FileStamp{quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
                   qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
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
      // Something made at the name meanwhile (EEXIST) is looked at below like anything found there.
      if (::mkdirat(fds_[parent], name.constData(), 0755) == 0)
        created_.emplace_back(parent, name);
      else if (errno != EEXIST) {
        error_ = errno;
        return false;
      }
      fd = ::openat(fds_[parent], name.constData(), flags);
    }
    if (fd < 0) {
      error_ = errno;
      struct stat st;
      if (::fstatat(fds_[parent], name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        linkMet_ = S_ISLNK(st.st_mode);
        if (!linkMet_ && !S_ISDIR(st.st_mode))
          obstacle_ = Obstacle{(opened_ + QStringList{part}).join(QLatin1Char('/')), obstacleWhat(st.st_mode, true)};
      }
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
  // What stood where a folder was wanted, when the walk failed there: a file, FIFO, device or socket.
  const Obstacle &obstacle() const { return obstacle_; }
  // The error of the step that failed: a full disk while making a folder, say.
  int error() const { return error_; }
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
  Obstacle obstacle_;
  int error_ = 0;
  bool linkMet_ = false;
  bool keep_ = false;
};

// Digests of regular files in opened folders, each file read once however many names it has: a
// file is known by its device and inode, and read again only when its size or time of change
// differs. A name is opened as openRegularAt does, without following a link.
class Digests {
public:
  // The digest of the file at name; kind, if given, says what stands there, and stamp, if given,
  // which file it was.
  std::optional<QString> at(int dirFd, const QString &name, FileAt *kind = nullptr, FileStamp *stamp = nullptr);

private:
  QHash<QPair<quint64, quint64>, QPair<FileStamp, QString>> known_;
};

// The stamp of the regular file at name now, opened as Digests does; nullopt for anything else.
std::optional<FileStamp> stampAt(int dirFd, const QString &name);

// Why the write that just failed failed, as far as the user can act on it: DiskFull or PlaceFailed.
Outcome writeFailure();

// Whether the entry is the updater's own file, which waits for the replacer as 联网升级.tmp.
bool isSelf(const ListEntry &e);

// The form of a staged file's temporary name: (1) the file's own name, (2) the process id.
const QRegularExpression &temporaryPattern();

// The replacer checks the waiting updater against this note of its digest.
bool writeSelfDigestNote(const QString &digest);

} // namespace tc::updater::detail
