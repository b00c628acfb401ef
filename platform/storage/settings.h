#pragma once
#include "tc_export.h"
#include <QString>
#include <QStringList>

namespace tc {

// Installation settings, kept in settings.ini (INI, mode 0600) in the program folder.
// Secrets in here are never logged, shown, put in a URL, a command line or an error text.
struct Settings {
  QString databasePassword;  // [database] password
  QString ftpPassword;       // [update] ftp_password
  QString updatePublicKey;   // [update] public_key: the key that signs the update list
  QString forumUrl;          // [forum] url
  // [maker] name, postcode, address, qq, email, homepage, other, status_note
  QString makerName, makerPostcode, makerAddress, makerQq, makerEmail, makerHomepage, makerOther;
  QString statusNote;        // the maker's note in the main window's status bar
};

// Reads settings.ini from the program folder. False with a message when the file is missing
// or holds no database password.
TC_API bool loadSettings(Settings *out, QString *error = nullptr);
TC_API bool loadSettingsFrom(const QString &iniPath, Settings *out, QString *error = nullptr);

// Creates settings.ini with a freshly generated database password when it does not exist;
// an existing file is left alone. The file is made readable by its owner only.
TC_API bool ensureSettingsFile(const QString &iniPath, QString *error = nullptr);

// A random password of printable characters (for the database key and first passwords).
TC_API QString generatePassword(int length = 24);

} // namespace tc
