#pragma once
#include "contract.h"

class QDialog;

namespace tc::admin {

// The user window `user_window` over the module's state (current user, title): change password,
// add user, delete user. nullptr when the database cannot be opened (the message was shown).
// The caller shows it modeless (and lets it delete itself on close) or runs it modally.
QDialog *createUserWindow(tmpl::Module &module);

} // namespace tc::admin
