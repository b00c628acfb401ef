#pragma once
// The module contract: the four exports every module library publishes, and the library-wide
// state behind them. A module library declares its exports with one of the macros at the end.
#include "module_abi.h"
#include "tc_export.h"

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <type_traits>

class QDialog;

namespace tc::tmpl {

// What the last call of the entry passed. The database handle, the parent window and the embed
// flag are kept but never used: every module opens its own connection and its own top-level window.
struct ModuleState {
  int databaseHandle = 0;
  std::intptr_t parentWindow = 0;
  QString currentUser;
  bool embed = false;
  QString title; // the caption of the menu item: window title, dialog titles, report title
};

class TC_API Module {
public:
  // Builds the module's main window for the current state; nullptr when it cannot be built.
  using WindowFactory = std::function<QWidget *(Module &)>;

  Module(QString number, QString name, WindowFactory factory);
  ~Module();
  Module(const Module &) = delete;
  Module &operator=(const Module &) = delete;

  const QString &number() const { return number_; }
  const QString &name() const { return name_; }
  const ModuleState &state() const { return state_; }
  // The open main window, or nullptr.
  QWidget *window() const { return window_.data(); }

  // 系统接口_取版本信息 / 系统接口_取接口信息: a text held in the export's own slot.
  const char *versionInfo();
  const char *interfaceInfo();
  // 外部接口_统一调用接口: keeps the arguments and opens the main window (modeless, no owner).
  // A second call while the window is open brings that window to the front.
  bool entry(int databaseHandle, std::intptr_t parentWindow, const char *currentUser, bool embed,
             const char *caption);
  // The sign-in library's four-parameter form: the factory opens its own dialog.
  bool entry(int databaseHandle, std::intptr_t parentWindow, const char *currentUser, bool embed);
  // 外部接口_统一移动窗口: resizes the open main window; false when none is open.
  bool move(int width, int height);
  // Modal entries (外部接口_用户管理, 外部接口_财务分类汇总): a handle of 0 is refused with
  // "数据库句柄不可为0！" and ""; otherwise the dialog runs modally and the kept text comes back.
  enum class ModalResult { CurrentUser, Title };
  const char *modalEntry(const char *slot, int databaseHandle,
                         const std::function<QDialog *(Module &)> &makeDialog, ModalResult result);

  // Copies text into the named export slot; the pointer stays valid until the slot's next use.
  const char *keep(const char *slot, const QString &text);

private:
  bool open(int databaseHandle, std::intptr_t parentWindow, const char *currentUser, bool embed,
            bool captioned);

  QString number_, name_;
  WindowFactory factory_;
  ModuleState state_;
  QPointer<QWidget> window_;
  QHash<QByteArray, QByteArray> slots_;
};

// "模块编号：..." and the other lines of the module information text, the maker's contact data
// taken from the settings.
TC_API QString moduleInfoText(const QString &number, const QString &name);
// The fixed text that declares the four exports.
TC_API QString interfaceText();
// A text argument as the exports take it: UTF-8, a null address counts as "".
TC_API QString argumentText(const char *text);

} // namespace tc::tmpl

// Defined by the export macros in each module library: that library's own Module.
::tc::tmpl::Module &tc_this_module();

// Defines the four exports for the library's Module. Use once, in one source file of the module
// library:  TC_MODULE_EXPORTS("009", "信徒人员管理", [](tc::tmpl::Module &m) -> QWidget * { ... })
#define TC_MODULE_EXPORTS(number, name, ...)                                                       \
  TC_MODULE_INSTANCE(number, name, __VA_ARGS__)                                                    \
  extern "C" TC_API bool 外部接口_统一调用接口(int a, std::intptr_t b, const char *c, bool d,       \
                                               const char *e) {                                   \
    return tc_this_module().entry(a, b, c, d, e);                                                  \
  }                                                                                                \
  static_assert(std::is_same_v<decltype(&外部接口_统一调用接口), tc_entry_fn>);                    \
  TC_MODULE_COMMON_EXPORTS

// The sign-in library's form: the entry takes four parameters.
#define TC_SIGNIN_MODULE_EXPORTS(number, name, ...)                                                \
  TC_MODULE_INSTANCE(number, name, __VA_ARGS__)                                                    \
  extern "C" TC_API bool 外部接口_统一调用接口(int a, std::intptr_t b, const char *c, bool d) {    \
    return tc_this_module().entry(a, b, c, d);                                                     \
  }                                                                                                \
  static_assert(std::is_same_v<decltype(&外部接口_统一调用接口), tc_signin_entry_fn>);             \
  TC_MODULE_COMMON_EXPORTS

// The library's Module, for code of the module that needs its state (current user, title).
#define TC_MODULE_INSTANCE(number, name, ...)                                                      \
  ::tc::tmpl::Module &tc_this_module() {                                                           \
    static ::tc::tmpl::Module m(QStringLiteral(number), QStringLiteral(name), __VA_ARGS__);        \
    return m;                                                                                      \
  }

#define TC_MODULE_COMMON_EXPORTS                                                                   \
  extern "C" TC_API const char *系统接口_取版本信息() { return tc_this_module().versionInfo(); }    \
  extern "C" TC_API const char *系统接口_取接口信息() { return tc_this_module().interfaceInfo(); }  \
  extern "C" TC_API bool 外部接口_统一移动窗口(int w, int h) { return tc_this_module().move(w, h); } \
  static_assert(std::is_same_v<decltype(&系统接口_取版本信息), tc_text_fn>);                       \
  static_assert(std::is_same_v<decltype(&外部接口_统一移动窗口), tc_move_fn>);
