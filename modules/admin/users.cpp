// dll_users: the user window, modeless from the menu and modal from 外部接口_用户管理.
#include "admin.h"
#include "userwindow.h"

TC_ADMIN_USER_MODULE("002", "用户管理", tc::admin::createUserWindow)
