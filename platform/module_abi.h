#pragma once
// The exports that cross library boundaries. Their names are fixed; texts are UTF-8, zero-ended.
// A returned text stays owned by the library and valid until the next call of the same export;
// the caller copies what it keeps. Arguments are copied by the callee on entry.
#include <cstdint>

extern "C" {
// 外部接口_统一调用接口 of a module library: opens the module's window (modeless) and returns
// whether it was loaded. database handle, parent window, current user, embed flag, menu caption.
typedef bool (*tc_entry_fn)(int, std::intptr_t, const char *, bool, const char *);
// 外部接口_统一调用接口 of the sign-in library: the four-parameter form.
typedef bool (*tc_signin_entry_fn)(int, std::intptr_t, const char *, bool);
// 系统接口_取版本信息, 系统接口_取接口信息
typedef const char *(*tc_text_fn)();
// 外部接口_统一移动窗口 (width, height)
typedef bool (*tc_move_fn)(int, int);
// 外部接口_用户登录 (database handle, integer, text, text) -> signed-in user name or ""
typedef const char *(*tc_sign_in_fn)(int, int, const char *, const char *);
// 取文本MD5值 (text) -> 32 lowercase hex digits
typedef const char *(*tc_md5_fn)(const char *);
// 外部接口_用户管理, 外部接口_财务分类汇总 (database handle, integer, text, text) -> text
typedef const char *(*tc_modal_fn)(int, int, const char *, const char *);
// 外部接口_导入EXCEL数据 (title, column-width list, table name)
typedef void (*tc_import_fn)(const char *, const char *, const char *);
}

namespace tc::exports {
inline constexpr char entry[] = "外部接口_统一调用接口";
inline constexpr char versionInfo[] = "系统接口_取版本信息";
inline constexpr char interfaceInfo[] = "系统接口_取接口信息";
inline constexpr char moveWindow[] = "外部接口_统一移动窗口";
inline constexpr char signIn[] = "外部接口_用户登录";
inline constexpr char textMd5[] = "取文本MD5值";
inline constexpr char userManagement[] = "外部接口_用户管理";
inline constexpr char financeSummary[] = "外部接口_财务分类汇总";
inline constexpr char importExcel[] = "外部接口_导入EXCEL数据";
} // namespace tc::exports
