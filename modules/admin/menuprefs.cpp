// dll_menuprefs: the menu table editor; the library exports the module contract only.
#include "menutablewindow.h"

TC_MODULE_EXPORTS("034", "个性菜单管理", [](tc::tmpl::Module &m) -> QWidget * {
  return tc::admin::createMenuTableWindow(m);
})
