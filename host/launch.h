#pragma once
#include <QString>
#include <cstdint>
#include <optional>

namespace tc::host {

// The five arguments of a module entry.
struct LaunchArgs {
  int databaseHandle = 0;     // always 0: every module opens its own connection
  std::intptr_t parentWindow = 0;
  QString currentUser;
  bool embed = false;         // always false: module windows are top-level
  QString caption;            // the roll-up item's caption, the module's title
};

enum class LaunchResult {
  Called,    // the entry was called (its result is not used)
  Refused,   // the stored name was empty or not a bare file name: nothing was loaded
  NotLoaded, // the library is missing or cannot be loaded
  NoExport,  // the library lacks 外部接口_统一调用接口
};

// Loads the module library that 菜单表.调用DLL names ("dll_members.dll" -> dll_members.so in the
// program folder) and calls its entry. The library stays loaded for the rest of the run, since
// the window that its entry opens outlives the call.
LaunchResult launchModule(const QString &storedLibraryName, const LaunchArgs &args);

// Calls 外部接口_用户登录 of the sign-in library in the program folder and returns the signed-in
// user ("" when nobody signed in). nullopt with a message when the library or its export is
// missing: the program must not go on without a user then.
std::optional<QString> signInThroughLibrary(QString *error = nullptr);

} // namespace tc::host
