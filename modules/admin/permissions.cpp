// dll_permissions: the permission window, modeless from the menu and modal from 外部接口_用户管理.
#include "admin.h"
#include "permissionwindow.h"

#include <QDialog>

namespace {
QDialog *modelessPermissionWindow(tc::tmpl::Module &m) {
  QDialog *w = tc::admin::createPermissionWindow(m);
  if (w)
    w->setAttribute(Qt::WA_DeleteOnClose);
  return w;
}
} // namespace

TC_MODULE_EXPORTS("027", "权限管理", [](tc::tmpl::Module &m) -> QWidget * { return modelessPermissionWindow(m); })
TC_ADMIN_EXTRA_EXPORTS(tc::admin::createPermissionWindow)
