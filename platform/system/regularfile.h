#pragma once
#include "tc_export.h"
#include <QString>

namespace tc {

// What stands at a name, looked at without waiting on it.
enum class FileAt {
  Missing,
  Regular,
  Unreadable, // a regular file that cannot be opened for reading
  Folder,
  Link,    // a symbolic link at the name itself, when links are not followed
  Special, // a FIFO, device or socket: opening one to read it may wait for ever
};

// Opens the regular file at name for reading: name in the opened folder dirFd, or a path with
// AT_FDCWD. Nothing is waited on: a FIFO or a device at the name is never read, and a link at the
// name itself is followed only with followLink. The descriptor, or -1 when no regular file was
// opened; at, if given, then says what stands there, and errno is the open's own error, or 0 when
// the name opened but is no regular file.
TC_API int openRegularAt(int dirFd, const QString &name, bool followLink, FileAt *at = nullptr);

} // namespace tc
