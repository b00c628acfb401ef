/*
 * Maps library names stored in the menu table to shared objects in the program folder, then loads
 * them and looks up their exports with dlopen and dlsym.
 */
#include "library.h"
#include "paths.h"

#include <QFileInfo>
#include <dlfcn.h>

namespace tc {

QString moduleLibraryPath(const QString &storedName) {
  const QString name = storedName.trimmed();
  // These refusals keep the result inside the program folder.
  if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
      name.contains(QLatin1String("..")) || name.contains(QChar(0)))
    return {};
  QString file = name;
  // Removes ".dll" in any case, so "dll_members.DLL" maps to dll_members.so.
  if (file.endsWith(QLatin1String(".dll"), Qt::CaseInsensitive))
    file.chop(4);
  // A name that was only ".dll" leaves nothing to load.
  if (file.isEmpty())
    return {};
  return programPath(file + QStringLiteral(".so"));
}

void *loadLibrary(const QString &path, QString *error) {
  // A relative path is refused, so dlopen never goes searching the system library paths.
  if (path.isEmpty() || !QFileInfo(path).isAbsolute()) {
    if (error)
      *error = QStringLiteral("library path refused");
    return nullptr;
  }
  // RTLD_NODELETE: a module's Qt objects and meta-objects must outlive any handle count.
  void *h = dlopen(path.toUtf8().constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!h && error)
    *error = QString::fromLocal8Bit(dlerror());
  return h;
}

void *findSymbol(void *library, const char *name) {
  // With a null handle, dlsym would search the global scope, so null is returned instead.
  return library ? dlsym(library, name) : nullptr;
}

} // namespace tc
