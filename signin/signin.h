#pragma once
// The sign-in library's own state and flows, shared by its export files.
#include <QString>

#include <QDialog>

namespace tc::signin {

// The user name of the last successful sign-in ("" at first).
QString signedInUser();
void setSignedInUser(const QString &user);

// The main program's sign-in: resets the signed-in user, shows the dialog modally and returns
// the user who signed in, or "" when nobody did (cancel, closed dialog, refused second copy,
// no database). Never ends the process: the caller decides.
QString runModalSignIn();

// The module entry's form (外部接口_统一调用接口 with four parameters): keeps currentUser as the
// signed-in user and builds the dialog for a modeless showing; the caller shows it. nullptr when
// the dialog cannot work (refused second copy, no database: the message was shown). The dialog
// deletes itself when closed.
QDialog *createModelessSignIn(const QString &currentUser);

// The single-instance guard: true when this process holds the program's lock (taken on the
// first call and held until the process ends). A lock left by a process that no longer runs is
// taken over.
bool ensureSingleInstance();

} // namespace tc::signin
