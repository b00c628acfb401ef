#pragma once
#include "contract.h"

#include <Qt>

class QDialog;

namespace tc::admin {

// Tree items of the permission window keep the menu row's id and their mark in these roles.
inline constexpr int kMenuIdRole = Qt::UserRole;
inline constexpr int kPictureRole = Qt::UserRole + 1;
// The mark of an allowed and of a forbidden row; the placeholder of an unread level has none.
inline constexpr int kAllowed = 0;
inline constexpr int kForbidden = 1;
inline constexpr qint64 kPlaceholderId = -100;

// The permission window `permission_window` over the module's state. nullptr when the database
// cannot be opened (the message was shown).
QDialog *createPermissionWindow(tmpl::Module &module);

} // namespace tc::admin
