#pragma once
#include "contract.h"

class QWidget;

namespace tc::admin {

// The menu table editor `menu_table_window` over the module's state: the whole 菜单表 in a grid,
// the edit window and the icon picker. Stays open with an empty grid when the database cannot
// be reached. It deletes itself when closed.
QWidget *createMenuTableWindow(tmpl::Module &module);

// The picture index last picked in the icon picker while the library is loaded (0 at first).
int pickedIcon();

} // namespace tc::admin
