#pragma once
// The sign-in library's own state and flows, shared by its export files.
#include <QString>

class QDialog;

namespace tc::signin {

// The user name of the last successful sign-in ("" at first).
QString signedInUser();
void setSignedInUser(const QString &user);

// The main program's sign-in: resets the signed-in user, shows the dialog modally and returns
// the user who signed in, or "" when nobody did (cancel, closed dialog, refused second copy,
// no database). Never ends the process: the caller decides.
QString runModalSignIn();

// The module entry's form: shows the dialog modeless. True when the dialog was created.
bool openModelessSignIn();
// The dialog currently open, if any (for the window-size export).
QDialog *openDialog();

// The single-instance guard: true when this process holds the program's lock (taken on the
// first call and held until the process ends). A lock left by a process that no longer runs is
// taken over.
bool ensureSingleInstance();

} // namespace tc::signin
