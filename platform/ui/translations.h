#pragma once
#include "tc_export.h"

namespace tc {

// Qt's own dialogs (file, print, print preview, message box buttons) in Chinese: loads Qt's
// zh_CN translations (Debian's qt6-translations-l10n) into the application. Missing files change
// nothing but the language of those dialogs. Returns whether a translation was loaded.
TC_API bool loadQtTranslations();

} // namespace tc
