#pragma once
#include "tc_export.h"
#include <QByteArray>
#include <QString>

namespace tc {

// Builds the delivered database at path, which must not exist yet; keyed with key; the super
// administrator's password is stored as tc::hashPassword(adminPassword).
TC_API bool buildDeliveredDatabase(const QString &path, const QByteArray &key, const QString &adminPassword, QString *error = nullptr);

// The scripts the database is built from (embedded copies of data/schema.sql and data/rows.sql).
TC_API QString deliveredSchemaScript();
TC_API QString deliveredRowsScript();

// The name of the delivered user who can neither be added nor deleted.
inline constexpr char superAdministrator[] = "超级管理员";

} // namespace tc
