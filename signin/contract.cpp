// The module contract of the sign-in library: number 001, name 用户登录; its entry takes four
// parameters and opens the sign-in dialog modeless (a second call raises the open dialog).
#include "contract.h"
#include "signin.h"

TC_SIGNIN_MODULE_EXPORTS("001", "用户登录", [](tc::tmpl::Module &m) -> QWidget * {
  return tc::signin::createModelessSignIn(m.state().currentUser);
})
