/*
 * Routes the updater's fsync, close, renameat and mkdirat calls through linker-wrapped entry
 * points that consult the fault a FailingDisk installs. Each wrapper passes faultFor its step and
 * a path that is only built when a fault is set. A nonzero errno from the fault fails the call;
 * zero runs the real function. Every nonzero answer is counted, and each new FailingDisk resets
 * that count.
 */
#include "diskfaults.h"

#include <QFile>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
int __real_fsync(int fd);
int __real_close(int fd);
int __real_renameat(int fromDir, const char *from, int toDir, const char *to);
int __real_mkdirat(int dirFd, const char *path, mode_t mode);
}

namespace tc::updater::fixture {
namespace {

std::mutex faultLock;
DiskFault current;
std::atomic<int> failures{0};

QString pathOfFd(int fd) {
  char target[4096];
  // readlink does not terminate the string, so exactly n bytes are used; on failure (n is -1) the
  // path is empty.
  const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
  return n > 0 ? QFile::decodeName(QByteArray(target, int(n))) : QString();
}

QString pathAt(int dirFd, const char *name) {
  // A relative name with AT_FDCWD comes back as given, not joined to the working directory.
  if (name[0] == '/' || dirFd == AT_FDCWD)
    return QFile::decodeName(name);
  return pathOfFd(dirFd) + QLatin1Char('/') + QFile::decodeName(name);
}

// The errno to fail with, or 0.
int faultFor(DiskStep step, const std::function<QString()> &path) {
  DiskFault fault;
  {
    // Only the copy is taken under the lock, so the fault runs unlocked and a fault whose own work
    // reaches these wrappers cannot deadlock on this non-recursive mutex.
    const std::lock_guard<std::mutex> hold(faultLock);
    fault = current;
  }
  if (!fault)
    return 0;
  const int error = fault(step, path());
  if (error != 0)
    ++failures;
  return error;
}

} // namespace

FailingDisk::FailingDisk(DiskFault fault) {
  const std::lock_guard<std::mutex> hold(faultLock);
  current = std::move(fault);
  failures = 0;
}

FailingDisk::~FailingDisk() {
  const std::lock_guard<std::mutex> hold(faultLock);
  current = nullptr;
}

int FailingDisk::failed() const { return failures; }

} // namespace tc::updater::fixture

using tc::updater::fixture::DiskStep;
using tc::updater::fixture::faultFor;

extern "C" {

int __wrap_fsync(int fd) {
  if (const int error = faultFor(DiskStep::Fsync, [fd] { return tc::updater::fixture::pathOfFd(fd); })) {
    errno = error;
    return -1;
  }
  return __real_fsync(fd);
}

// A file system that finds no room when the last data is written back at close still closes the
// descriptor: so does this one.
int __wrap_close(int fd) {
  const int error = faultFor(DiskStep::Close, [fd] { return tc::updater::fixture::pathOfFd(fd); });
  // The descriptor is always closed; the injected errno replaces success only, so a real failure
  // such as EBADF keeps its own errno.
  const int result = __real_close(fd);
  if (error != 0 && result == 0) {
    errno = error;
    return -1;
  }
  return result;
}

int __wrap_renameat(int fromDir, const char *from, int toDir, const char *to) {
  // The path handed to the fault is the rename's destination, not its source.
  if (const int error = faultFor(DiskStep::Rename, [&] { return tc::updater::fixture::pathAt(toDir, to); })) {
    errno = error;
    return -1;
  }
  return __real_renameat(fromDir, from, toDir, to);
}

int __wrap_mkdirat(int dirFd, const char *path, mode_t mode) {
  if (const int error = faultFor(DiskStep::MakeFolder, [&] { return tc::updater::fixture::pathAt(dirFd, path); })) {
    errno = error;
    return -1;
  }
  return __real_mkdirat(dirFd, path, mode);
}

}
