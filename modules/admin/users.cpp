// dll_users: the user window, modeless from the menu and modal from 外部接口_用户管理.
#include "admin.h"
#include "userwindow.h"

#include <QDialog>

namespace {
QDialog *modelessUserWindow(tc::tmpl::Module &m) {
  QDialog *w = tc::admin::createUserWindow(m);
  if (w)
    w->setAttribute(Qt::WA_DeleteOnClose);
  return w;
}
} // namespace

TC_MODULE_EXPORTS("002", "用户管理", [](tc::tmpl::Module &m) -> QWidget * { return modelessUserWindow(m); })
TC_ADMIN_EXTRA_EXPORTS(tc::admin::createUserWindow)
