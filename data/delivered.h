#pragma once
#include "tc_export.h"
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace tc {

// The church's own details in 系统信息表; an empty one keeps the delivered placeholder.
struct ChurchDetails {
  QString name;
  QString address;
  QString phone;
};

// Builds the delivered database at path, which must not exist yet; keyed with key; the super
// administrator's password is stored as tc::hashPassword(adminPassword).
TC_API bool buildDeliveredDatabase(const QString &path, const QByteArray &key, const QString &adminPassword,
                                   QString *error = nullptr, const ChurchDetails &church = {});

// The scripts the database is built from (embedded copies of data/schema.sql and data/rows.sql).
TC_API QString deliveredSchemaScript();
TC_API QString deliveredRowsScript();

// A table of the delivered database with its fields in order.
struct DeliveredTable {
  QString name;
  QStringList fields;
};
// Every table of the delivered schema in creation order, as SQLite reads the schema script;
// empty when the script cannot be read.
TC_API const QList<DeliveredTable> &deliveredTables();

// The name of the delivered user who can neither be added nor deleted.
inline constexpr char superAdministrator[] = "超级管理员";

} // namespace tc
