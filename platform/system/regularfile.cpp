/*
 * Opens a name for reading without ever blocking on it and reports what kind of thing stands
 * there. O_NONBLOCK keeps a FIFO or device from stalling the open, and the file type then comes
 * from fstat on the descriptor, or from fstatat when the open failed.
 */
#include "regularfile.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tc {

int openRegularAt(int dirFd, const QString &name, bool followLink, FileAt *at) {
  const QByteArray path = QFile::encodeName(name);
  const int fd = ::openat(dirFd, path.constData(),
                          O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
  // Taken before the stat calls and close, which can overwrite errno.
  const int openError = fd < 0 ? errno : 0;
  // Not opened (a link, or no right to read it): what it is, looked at without opening it.
  struct stat st;
  const bool there = fd >= 0 ? ::fstat(fd, &st) == 0
                             : openError != ENOENT &&
                                   ::fstatat(dirFd, path.constData(), &st, followLink ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
  FileAt found = FileAt::Missing;
  if (there)
    found = S_ISREG(st.st_mode)   ? (fd >= 0 ? FileAt::Regular : FileAt::Unreadable)
            : S_ISDIR(st.st_mode) ? FileAt::Folder
            : S_ISLNK(st.st_mode) ? FileAt::Link
                                  : FileAt::Special;
  if (at)
    *at = found;
  if (found == FileAt::Regular)
    return fd;
  if (fd >= 0)
    ::close(fd);
  errno = openError;
  return -1;
}

} // namespace tc
