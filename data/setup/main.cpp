// tc_setup <programDir>: prepares a program folder: settings.ini (with a generated database
// password) and, when it does not exist yet, the delivered database data/data.dll.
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

  const QString ini = tc::programPath(QString::fromLatin1(tc::names::settings));
  QString why;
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
  const QString database = tc::programPath(QString::fromLatin1(tc::names::database));
  if (QFileInfo::exists(database) || QFileInfo(database).isSymLink()) {
    out << "数据库已存在，未改动：" << database << "\n";
    return 0;
  }

  // The sign-in drops every "'" from what is typed before checking it, so the stored password
  // is taken the same way; the generated one never contains it.
  QString admin = qEnvironmentVariable("TC_ADMIN_PASSWORD");
  admin.remove(QLatin1Char('\''));
  const bool generated = admin.isEmpty();
  if (generated)
    admin = tc::generatePassword(12);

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
