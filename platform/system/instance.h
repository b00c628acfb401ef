#pragma once
#include <QDir>
#include <QStandardPaths>
#include <QString>

namespace tc {

// The main program's single-instance guard is a QLockFile at this path, held while it runs.
// Programs that must not start a second copy (the replacer) wait on the same file.
inline constexpr char instanceLockName[] = "TavrinChurch-近在眼前.lock";

inline QString instanceLockPath() {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty())
    dir = QDir::tempPath();
  return dir + QLatin1Char('/') + QString::fromUtf8(instanceLockName);
}

} // namespace tc
