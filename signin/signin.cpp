#include "signin.h"
#include "instance.h"
#include "prompts.h"
#include "signindialog.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <memory>

namespace tc::signin {

namespace {
QString g_signedInUser;
// Held until the process ends; its destructor removes the lock file on a normal end.
std::unique_ptr<QLockFile> g_instanceLock;
} // namespace

QString signedInUser() { return g_signedInUser; }
void setSignedInUser(const QString &user) { g_signedInUser = user; }

bool ensureSingleInstance() {
  if (g_instanceLock)
    return true;
  const QString path = instanceLockPath();
  QDir().mkpath(QFileInfo(path).absolutePath());
  auto lock = std::make_unique<QLockFile>(path);
  // Never stale by age: a running copy keeps its lock however long it runs. A lock whose
  // process has gone (a crash) is still recognised and taken over.
  lock->setStaleLockTime(0);
  if (lock->tryLock(0)) {
    g_instanceLock = std::move(lock);
    return true;
  }
  // Only a lock that another running copy holds refuses the start; a runtime folder that
  // cannot be written must not keep the program from starting at all.
  return lock->error() != QLockFile::LockFailedError;
}

QString runModalSignIn() {
  // Every sign-in starts from nobody: a name left over from an earlier call (or set by the
  // module entry) must never come back without its password.
  g_signedInUser.clear();
  SignInDialog dialog;
  if (dialog.prepare() != SignInDialog::Setup::Ready)
    return QString();
  if (prompts().exec(&dialog) != QDialog::Accepted)
    return QString();
  return g_signedInUser;
}

QDialog *createModelessSignIn(const QString &currentUser) {
  g_signedInUser = currentUser;
  auto *dialog = new SignInDialog;
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  if (dialog->prepare() != SignInDialog::Setup::Ready) {
    delete dialog;
    return nullptr;
  }
  return dialog;
}

} // namespace tc::signin
