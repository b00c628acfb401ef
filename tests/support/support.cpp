#include "support.h"
#include "paths.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <gtest/gtest.h>
#ifdef TC_HAVE_DELIVERED_DB
#include "delivered.h"
#endif

namespace tc::test {

QString appDir() {
  const QByteArray env = qgetenv("TC_APP_DIR");
  return env.isEmpty() ? QStringLiteral(TC_APP_DIR_DEFAULT) : QString::fromLocal8Bit(env);
}
QString sourceDir() {
  const QByteArray env = qgetenv("TC_SOURCE_DIR");
  return env.isEmpty() ? QStringLiteral(TC_SOURCE_DIR_DEFAULT) : QString::fromLocal8Bit(env);
}

ProgramFolder::ProgramFolder(bool withDatabase) {
  const QString root = dir_.path();
  QDir(root).mkpath(QStringLiteral("data"));
  {
    QSettings ini(root + "/settings.ini", QSettings::IniFormat);
    ini.setValue("database/password", QString::fromLatin1(kDbPassword));
    ini.setValue("update/ftp_password", QStringLiteral("ftp-secret"));
    ini.setValue("forum/url", QStringLiteral("https://forum.example.org/"));
    ini.setValue("maker/name", QStringLiteral("测试作者"));
    ini.setValue("maker/status_note", QStringLiteral("测试说明"));
  }
  // Everything else the programs read comes from the build's program folder, linked in.
  const QDir app(appDir());
  if (!appDir().isEmpty() && app.exists()) {
    for (const QFileInfo &fi : app.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
      if (fi.fileName() == QLatin1String("data") || fi.fileName() == QLatin1String("settings.ini"))
        continue;
      QFile::link(fi.absoluteFilePath(), root + "/" + fi.fileName());
    }
  }
  setProgramDir(root);
#ifdef TC_HAVE_DELIVERED_DB
  if (withDatabase) {
    QString error;
    if (!buildDeliveredDatabase(root + "/data/data.dll", QByteArray(kDbPassword),
                                QString::fromLatin1(kAdminPassword), &error))
      ADD_FAILURE() << "delivered database: " << error.toStdString();
  }
#else
  (void)withDatabase;
#endif
  setPrompts(&prompts);
  setShell(&shell);
}

ProgramFolder::~ProgramFolder() {
  setPrompts(nullptr);
  setShell(nullptr);
}

std::unique_ptr<Db> ProgramFolder::open() const {
  auto db = std::make_unique<Db>();
  QString error;
  if (!db->open(file("data/data.dll"), QByteArray(kDbPassword), &error))
    ADD_FAILURE() << "open: " << error.toStdString();
  return db;
}

QWidget *findAny(const QString &name, QWidget *parent) { return find<QWidget>(name, parent); }

} // namespace tc::test
