#pragma once
// What the service modules share: the staff registers their people pickers read, and the frame
// of a service-record profile.
#include "managementwindow.h"
#include "profile.h"

namespace tc::services {

inline const QString kCommittee = QStringLiteral("人员管理_堂委人员管理");
inline const QString kChoir = QStringLiteral("人员管理_诗班人员管理");
inline const QString kPreachers = QStringLiteral("人员管理_证道人员管理");

inline tmpl::Input labelled(tmpl::Input in, const QString &caption) {
  in.caption = caption;
  return in;
}

// A service record (Sunday service, funeral, visit): the service frame with the next number,
// the generic search over the same inputs (failures reported), a one-template report and the
// whole table exported into a sheet.
inline tmpl::ModuleProfile serviceProfile(const QString &table, const QString &widthKey,
                                          const QString &word, const QList<tmpl::Input> &inputs) {
  tmpl::ModuleProfile p;
  p.table = table;
  p.widthKey = widthKey;
  p.dialogFrame = tmpl::DialogFrame::Service;
  p.dialogGroup = word + QStringLiteral("信息");
  p.dialogInputs = inputs;
  p.searchTitle = word + QStringLiteral("信息查找");
  p.searchGroup = p.dialogGroup;
  p.searchInputs = inputs;
  p.searchFailedMessage = QStringLiteral("查询失败！");
  p.print = tmpl::PrintKind::OneTemplate;
  p.reportTemplate = word + QStringLiteral("信息表.grf");
  p.exportKind = tmpl::ExportKind::Jet;
  p.import = true;
  return p;
}

} // namespace tc::services
