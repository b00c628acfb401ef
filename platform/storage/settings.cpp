/*
 * Loads the installation's INI settings and creates the file on first run with a generated
 * database password. ensureSettingsFile must run before loadSettings can succeed on a fresh
 * install, since loading fails without a database password. generatePassword draws its characters
 * from libsodium's random generator. The new file is made owner-only before any value is written
 * into it.
 */
#include "settings.h"
#include "paths.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QSettings>
#include <sodium.h>

namespace tc {

bool loadSettingsFrom(const QString &iniPath, Settings *out, QString *error) {
  // Checked first because QSettings reads a missing file as empty with no error, which would
  // otherwise show up as a missing password.
  if (!QFileInfo::exists(iniPath)) {
    if (error)
      *error = QStringLiteral("找不到设置文件 %1").arg(QFileInfo(iniPath).fileName());
    return false;
  }
  QSettings ini(iniPath, QSettings::IniFormat);
  if (ini.status() != QSettings::NoError) {
    if (error)
      *error = QStringLiteral("设置文件无法读取");
    return false;
  }
  Settings s;
  s.databasePassword = ini.value("database/password").toString();
  s.ftpPassword = ini.value("update/ftp_password").toString();
  s.updatePublicKey = ini.value("update/public_key").toString();
  s.forumUrl = ini.value("forum/url").toString();
  s.makerName = ini.value("maker/name").toString();
  s.makerPostcode = ini.value("maker/postcode").toString();
  s.makerAddress = ini.value("maker/address").toString();
  s.makerQq = ini.value("maker/qq").toString();
  s.makerEmail = ini.value("maker/email").toString();
  s.makerHomepage = ini.value("maker/homepage").toString();
  s.makerOther = ini.value("maker/other").toString();
  s.statusNote = ini.value("maker/status_note").toString();
  // The database password is the only required key; every other key may be empty.
  if (s.databasePassword.isEmpty()) {
    if (error)
      *error = QStringLiteral("设置文件中没有数据库密码");
    return false;
  }
  *out = s;
  return true;
}

bool loadSettings(Settings *out, QString *error) {
  return loadSettingsFrom(programPath(names::settings), out, error);
}

QString generatePassword(int length) {
  // On a libsodium failure the result is empty, not a weaker password.
  if (sodium_init() < 0)
    return {};
  // The alphabet leaves out I, O, l, 0 and 1, giving 57 characters.
  static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  const uint32_t n = sizeof(alphabet) - 1;
  QString out;
  for (int i = 0; i < length; ++i)
    out += QLatin1Char(alphabet[randombytes_uniform(n)]);
  return out;
}

bool ensureSettingsFile(const QString &iniPath, QString *error) {
  // An existing file is left as it is, including its password.
  if (QFileInfo::exists(iniPath))
    return true;
  QDir().mkpath(QFileInfo(iniPath).absolutePath());
  // Create it owner-only before any secret is written into it.
  {
    QFile f(iniPath);
    // NewOnly fails if the file appeared after the existence check, so an existing file is never
    // overwritten.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      if (error)
        *error = QStringLiteral("无法创建设置文件");
      return false;
    }
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  }
  {
    QSettings ini(iniPath, QSettings::IniFormat);
    ini.setValue("database/password", generatePassword(32));
    ini.setValue("update/ftp_password", QString());
    ini.setValue("update/public_key", QString());
    ini.setValue("forum/url", QStringLiteral("https://forum.example.org/"));
    ini.setValue("maker/name", QStringLiteral("Tavrin"));
    ini.setValue("maker/postcode", QString());
    ini.setValue("maker/address", QString());
    ini.setValue("maker/qq", QString());
    ini.setValue("maker/email", QString());
    ini.setValue("maker/homepage", QString());
    ini.setValue("maker/other", QString());
    ini.setValue("maker/status_note",
                 QStringLiteral("本软件由 Tavrin 制作，欢迎提出建议和问题。"));
    // Any write failure removes the file, so the next call creates it anew instead of keeping a
    // file that has no password.
    ini.sync();
    if (ini.status() != QSettings::NoError) {
      QFile::remove(iniPath);
      if (error)
        *error = QStringLiteral("无法写入设置文件");
      return false;
    }
  }
  // Set again after QSettings has written, so the finished file ends up owner-only however it was
  // saved.
  QFile::setPermissions(iniPath, QFile::ReadOwner | QFile::WriteOwner);
  return true;
}

} // namespace tc
