#pragma once
// What putting files in place and the placing note share: folders walked without following links,
// the digest of a file found that way, how a failed write is told, and the updater's own files.
// Not for other callers.
#include "placing.h"
#include "regularfile.h"
#include "updatelist.h"

#include <QByteArray>
#include <QFile>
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

// The digest of the regular file at name in an opened folder, opened as openRegularAt does
// without following a link; kind, if given, says what stands at the name.
std::optional<QString> md5At(int dirFd, const QString &name, FileAt *kind = nullptr);

// Why the write that just failed failed, as far as the user can act on it: DiskFull or PlaceFailed.
Outcome writeFailure();

// Whether the entry is the updater's own file, which waits for the replacer as 联网升级.tmp.
bool isSelf(const ListEntry &e);

// The form of a staged file's temporary name: (1) the file's own name, (2) the process id.
const QRegularExpression &temporaryPattern();

// The replacer checks the waiting updater against this note of its digest.
bool writeSelfDigestNote(const QString &digest);

} // namespace tc::updater::detail
