// The sign-in library's own exports. The module-contract exports (contract.cpp) build on
// createModelessSignIn in signin.h.
#include "digest.h"
#include "module_abi.h"
#include "signin.h"

#include <QByteArray>
#include <type_traits>

#define TC_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// One result slot per export: the returned text stays valid until the next call of that export.
QByteArray g_signInResult;
QByteArray g_md5Result;
} // namespace

TC_EXPORT const char *外部接口_用户登录(int, int, const char *, const char *) {
  g_signInResult = tc::signin::runModalSignIn().toUtf8();
  return g_signInResult.constData();
}

TC_EXPORT const char *取文本MD5值(const char *text) {
  // A text that GBK cannot hold has no digest in this system; it gives "".
  g_md5Result = tc::textMd5Result(text).toUtf8();
  return g_md5Result.constData();
}

// The exports must keep the types the callers cast them to.
static_assert(std::is_same_v<decltype(&外部接口_用户登录), tc_sign_in_fn>);
static_assert(std::is_same_v<decltype(&取文本MD5值), tc_md5_fn>);
