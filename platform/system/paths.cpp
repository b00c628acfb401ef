/*
 * Resolves the program folder once and builds paths inside it. The folder comes from
 * TC_PROGRAM_DIR, setProgramDir or the running executable's folder, and a mutex guards the cached
 * value.
 */
#include "paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>

namespace tc {
namespace {
QMutex g_mutex;
QString g_programDir;

QString executableDir() {
  // Works before a QCoreApplication exists and inside libraries loaded by any program.
  QFileInfo exe(QStringLiteral("/proc/self/exe"));
  // /proc/self/exe links to the running executable, so its folder is found without
  // QCoreApplication.
  return QFileInfo(exe.symLinkTarget()).absolutePath();
}
} // namespace

QString programDir() {
  QMutexLocker lock(&g_mutex);
  // Resolved on first use. A folder set earlier by setProgramDir is kept.
  if (g_programDir.isEmpty()) {
    const QByteArray env = qgetenv("TC_PROGRAM_DIR");
    g_programDir = env.isEmpty() ? executableDir() : QDir(QString::fromLocal8Bit(env)).absolutePath();
  }
  return g_programDir;
}

void setProgramDir(const QString &dir) {
  QMutexLocker lock(&g_mutex);
  g_programDir = QDir(dir).absolutePath();
}

QString programPath(const QString &relative) {
  QString rel = relative;
  // Leading slashes are dropped, so "/x" still names a file inside the program folder.
  while (rel.startsWith(QLatin1Char('/')))
    rel.remove(0, 1);
  return programDir() + QLatin1Char('/') + rel;
}

} // namespace tc
