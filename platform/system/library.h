#pragma once
#include "tc_export.h"
#include <QString>

namespace tc {

// Maps a library name as the menu table stores it ("dll_members.dll") to the built file in the
// program folder ("<programDir>/dll_members.so"). Only bare names are accepted: anything with a
// path separator, "..", or an empty name gives "" and nothing is loaded.
TC_API QString moduleLibraryPath(const QString &storedName);

// Loads a library (never unloaded: its Qt objects would dangle) and looks up an export.
// Returns nullptr with a message when the library or the symbol is missing.
TC_API void *loadLibrary(const QString &path, QString *error = nullptr);
TC_API void *findSymbol(void *library, const char *name);

} // namespace tc
