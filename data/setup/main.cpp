// tc_setup <programDir>: prepares a program folder: settings.ini (with a generated database
// password) and, when it does not exist yet, the delivered database data/data.dll. It refuses,
// writing nothing and ending non-zero, when a database is there without its settings.ini or
// when TC_ADMIN_PASSWORD is set but holds no usable password. The church's name, address and
// telephone come from TC_CHURCH_NAME, TC_CHURCH_ADDRESS and TC_CHURCH_PHONE when the database is
// built; unset or blank, the delivered placeholders stay.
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
    for (const char *variable : {"TC_CHURCH_NAME", "TC_CHURCH_ADDRESS", "TC_CHURCH_PHONE"})
      if (qEnvironmentVariableIsSet(variable)) {
        out << "环境变量 " << variable << " 只在第一次建立数据库时使用；"
            << "要修改已有数据库中的教会信息，请见 data/README.md。\n";
        break;
      }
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

  const tc::ChurchDetails church{qEnvironmentVariable("TC_CHURCH_NAME").trimmed(),
                                 qEnvironmentVariable("TC_CHURCH_ADDRESS").trimmed(),
                                 qEnvironmentVariable("TC_CHURCH_PHONE").trimmed()};
  if (!tc::buildDeliveredDatabase(database, settings.databasePassword.toUtf8(), admin, &why, church)) {
    err << why << "\n";
    return 1;
  }
  out << "已建立数据库：" << database << "\n";
  const std::pair<const char *, QString> details[] = {
      {"TC_CHURCH_NAME", church.name}, {"TC_CHURCH_ADDRESS", church.address}, {"TC_CHURCH_PHONE", church.phone}};
  for (const auto &[variable, value] : details)
    if (value.isEmpty())
      out << "没有设置环境变量 " << variable << "，系统信息表中暂用占位内容；以后的修改方法见 data/README.md。\n";
  if (generated)
    out << "超级管理员的初始密码（只显示这一次，请记下并在登录后修改）：" << admin << "\n";
  else
    out << "超级管理员的初始密码取自环境变量 TC_ADMIN_PASSWORD。\n";
  return 0;
}
