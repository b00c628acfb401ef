// Completes an update: puts the verified new updater in place and starts the main program again.
// It has no window; it takes no arguments, reads no settings and uses no database.
#include "instance.h"
#include "paths.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QThread>
#include <cstdio>

namespace {

// How long the main program may take to end before a new copy is started.
constexpr int kLockWaitMs = 15000;

QString fileMd5(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return {};
  QCryptographicHash h(QCryptographicHash::Md5);
  if (!h.addData(&f))
    return {};
  return QString::fromLatin1(h.result().toHex());
}

// True when the new updater file is exactly the one the updater checked.
bool verified(const QString &tmp, const QString &digestFile) {
  QFile note(digestFile);
  if (!note.open(QIODevice::ReadOnly))
    return false;
  const QString expected = QString::fromLatin1(note.readLine(64)).trimmed().toLower();
  return expected.size() == 32 && fileMd5(tmp) == expected;
}

// Waits until no running main program holds the single-instance guard.
bool waitForMainProgramToEnd() {
  QLockFile lock(tc::instanceLockPath());
  QElapsedTimer timer;
  timer.start();
  while (true) {
    if (lock.tryLock(0)) {
      lock.unlock();
      return true;
    }
    if (lock.error() != QLockFile::LockFailedError) // no folder for the lock: nothing runs
      return true;
    if (timer.elapsed() >= kLockWaitMs)
      return false;
    QThread::msleep(200);
  }
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QString dir = QCoreApplication::applicationDirPath();
  const QString updater = dir + QLatin1Char('/') + QString::fromUtf8(tc::names::updater);
  const QString tmp = updater + QStringLiteral(".tmp");
  const QString digestFile = tmp + QStringLiteral(".md5");
  const QString mainProgram = dir + QLatin1Char('/') + QString::fromUtf8(tc::names::mainProgram);

  QThread::msleep(2000); // the updater ends right after starting us

  if (QFile::exists(tmp)) {
    if (!verified(tmp, digestFile)) {
      // Not the file the updater checked: it is never put in place.
      QFile::remove(tmp);
      QFile::remove(digestFile);
    } else {
      QFile::setPermissions(tmp, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                     QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                     QFile::ExeOther);
      // rename() swaps the file in one step; the old updater is never missing.
      if (std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(updater).constData()) != 0)
        return 1; // the new file stays for a later attempt
      QFile::remove(digestFile);
    }
  }

  if (!waitForMainProgramToEnd())
    return 2; // a copy still runs; a second one would only be refused
  QProcess main;
  main.setProgram(mainProgram);
  main.setWorkingDirectory(dir);
  main.setProcessChannelMode(QProcess::ForwardedChannels);
  main.start();
  if (!main.waitForStarted(-1))
    return 3;
  main.waitForFinished(-1);
  return 0;
}
