/*
 * Resolves a module library's path, loads it, looks up its export and calls it; the sign-in path
 * does the same for the sign-in library, turns the returned user into a QString and reports
 * failures through the error text. Each failure returns before any later step runs.
 */
#include "launch.h"
#include "library.h"
#include "module_abi.h"

namespace tc::host {

LaunchResult launchModule(const QString &storedLibraryName, const LaunchArgs &args) {
  // An empty path means moduleLibraryPath turned the stored name down, so nothing is loaded.
  const QString path = moduleLibraryPath(storedLibraryName);
  if (path.isEmpty())
    return LaunchResult::Refused;
  void *lib = loadLibrary(path);
  if (!lib)
    return LaunchResult::NotLoaded;
  auto entry = reinterpret_cast<tc_entry_fn>(findSymbol(lib, exports::entry));
  if (!entry)
    return LaunchResult::NoExport;
  // The UTF-8 copies live until the function returns, so the pointers handed to entry stay valid
  // for the whole call.
  const QByteArray user = args.currentUser.toUtf8();
  const QByteArray caption = args.caption.toUtf8();
  (void)entry(args.databaseHandle, args.parentWindow, user.constData(), args.embed,
              caption.constData());
  return LaunchResult::Called;
}

std::optional<QString> signInThroughLibrary(QString *error) {
  const QString path = moduleLibraryPath(QStringLiteral("dll_signin.dll"));
  QString why;
  void *lib = loadLibrary(path, &why);
  if (!lib) {
    if (error)
      *error = QStringLiteral("无法加载登录模块 dll_signin.so，程序不能继续运行！\n%1").arg(why);
    return std::nullopt;
  }
  auto signIn = reinterpret_cast<tc_sign_in_fn>(findSymbol(lib, exports::signIn));
  if (!signIn) {
    if (error)
      *error = QStringLiteral("登录模块 dll_signin.so 缺少接口“%1”，程序不能继续运行！")
                   .arg(QString::fromUtf8(exports::signIn));
    return std::nullopt;
  }
  // A null return from the sign-in export is read as "", nobody signed in.
  const char *user = signIn(0, 0, "", "");
  return QString::fromUtf8(user ? user : "");
}

} // namespace tc::host
