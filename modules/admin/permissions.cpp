// dll_permissions: the permission window, modeless from the menu and modal from 外部接口_用户管理.
#include "admin.h"
#include "permissionwindow.h"

TC_ADMIN_USER_MODULE("027", "权限管理", tc::admin::createPermissionWindow)
