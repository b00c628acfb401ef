// tc_setup <programDir>: prepares a program folder: settings.ini (with a generated database
// password) and, when it does not exist yet, the delivered database data/data.dll. It refuses,
// writing nothing and ending non-zero, when a database is there without its settings.ini or
// when TC_ADMIN_PASSWORD is set but holds no usable password.
#include "delivered.h"
#include "paths.h"
#include "settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <cstdio>

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QTextStream out(stdout);
  QTextStream err(stderr);
  const QStringList args = app.arguments();
  if (args.size() != 2) {
    err << "用法：tc_setup <程序目录>\n";
    return 2;
  }
  const QString dir = QDir(args.at(1)).absolutePath();
  if (!QDir().mkpath(dir)) {
    err << "无法创建程序目录：" << dir << "\n";
    return 1;
  }
  tc::setProgramDir(dir);
  QString why;

  const QString ini = tc::programPath(QString::fromLatin1(tc::names::settings));
  const QString database = tc::programPath(QString::fromLatin1(tc::names::database));
  const bool databaseExists = QFileInfo::exists(database) || QFileInfo(database).isSymLink();
  const bool settingsExist = QFileInfo::exists(ini) || QFileInfo(ini).isSymLink();

  // settings.ini holds the only key of an existing database: a new key beside it would lock
  // everyone out of the data.
  if (databaseExists && !settingsExist) {
    err << "错误：数据库 " << database << " 已存在，但设置文件 " << ini << " 不见了。\n"
        << "设置文件中保存着这个数据库的密码，新生成的密码打不开它，因此什么也没有写入。\n"
        << "请从备份中把与数据库一同保存的 settings.ini 放回程序目录，然后再运行。\n";
    return 3;
  }
  if (databaseExists) {
    tc::Settings settings;
    if (!tc::loadSettingsFrom(ini, &settings, &why)) {
      err << "设置文件出错：" << why << "\n";
      return 1;
    }
    out << "数据库已存在，未改动：" << database << "\n";
    return 0;
  }

  // The sign-in drops every "'" from what is typed and refuses a password of spaces only, so
  // the stored password is taken the same way; the generated one never contains "'".
  const bool fromEnvironment = qEnvironmentVariableIsSet("TC_ADMIN_PASSWORD");
  QString admin = qEnvironmentVariable("TC_ADMIN_PASSWORD");
  admin.remove(QLatin1Char('\''));
  if (fromEnvironment && admin.trimmed().isEmpty()) {
    err << "错误：环境变量 TC_ADMIN_PASSWORD 去掉空格和 ' 后为空，这样的密码无法登录。\n"
        << "请给出一个真正的密码，或删除这个环境变量以生成一个，然后再运行；什么也没有写入。\n";
    return 4;
  }
  const bool generated = !fromEnvironment;
  if (generated)
    admin = tc::generatePassword(12);

  if (!tc::ensureSettingsFile(ini, &why)) {
    err << "设置文件出错：" << why << "\n";
    return 1;
  }
  tc::Settings settings;
  if (!tc::loadSettingsFrom(ini, &settings, &why)) {
    err << "设置文件出错：" << why << "\n";
    return 1;
  }
  if (!QDir().mkpath(tc::programPath(QString::fromLatin1(tc::names::dataDir)))) {
    err << "无法创建数据目录\n";
    return 1;
  }

  if (!tc::buildDeliveredDatabase(database, settings.databasePassword.toUtf8(), admin, &why)) {
    err << why << "\n";
    return 1;
  }
  out << "已建立数据库：" << database << "\n";
  if (generated)
    out << "超级管理员的初始密码（只显示这一次，请记下并在登录后修改）：" << admin << "\n";
  else
    out << "超级管理员的初始密码取自环境变量 TC_ADMIN_PASSWORD。\n";
  return 0;
}
