#pragma once
// What the service, canteen and roster modules share: the staff registers their people pickers
// read, and the common part of their profiles.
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

// The inputs in one group box of the form.
inline QList<tmpl::Input> grouped(const QString &group, QList<tmpl::Input> inputs) {
  for (tmpl::Input &in : inputs)
    in.group = group;
  return inputs;
}

// Every one of them: its inputs in the dialog and as search criteria, a search that reports a
// failed query, the whole table exported into a sheet, the import.
inline tmpl::ModuleProfile recordProfile(const QString &table, const QString &widthKey,
                                         const QList<tmpl::Input> &dialogInputs,
                                         const QList<tmpl::Input> &searchInputs) {
  tmpl::ModuleProfile p;
  p.table = table;
  p.widthKey = widthKey;
  p.dialogInputs = dialogInputs;
  p.searchInputs = searchInputs;
  p.searchFailedMessage = QStringLiteral("查询失败！");
  p.exportKind = tmpl::ExportKind::Jet;
  p.import = true;
  return p;
}

// A service record (Sunday service, funeral, visit): the service frame with the next number and
// a one-template report.
inline tmpl::ModuleProfile serviceProfile(const QString &table, const QString &widthKey,
                                          const QString &word, const QList<tmpl::Input> &inputs) {
  tmpl::ModuleProfile p = recordProfile(table, widthKey, inputs, inputs);
  p.dialogFrame = tmpl::DialogFrame::Service;
  p.dialogGroup = word + QStringLiteral("信息");
  p.searchTitle = word + QStringLiteral("信息查找");
  p.searchGroup = p.dialogGroup;
  p.print = tmpl::PrintKind::OneTemplate;
  p.reportTemplate = word + QStringLiteral("信息表.grf");
  // The date is kept as the date box showed it.
  p.columnFormats = {{QStringLiteral("日期"), tmpl::CellFormat::DateText}};
  return p;
}

} // namespace tc::services
