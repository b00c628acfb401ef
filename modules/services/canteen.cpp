// The canteen group: names typed into lists that offer nothing; the founding date is a
// date-time value, shown and searched as the grid shows dates.
#include "profiles.h"

namespace {
using tc::tmpl::edit;
using tc::tmpl::plainCombo;

QList<tc::tmpl::Input> inputs(bool dialog) {
  // The members' list has the whole width of the box, under its label.
  tc::tmpl::Input members = tc::tmpl::multiLine("食堂小组成员", QSize(480, 75));
  members.labelAbove = true;
  return {edit("编号"),
          plainCombo("食堂小组名称"),
          dialog ? tc::tmpl::dateBox("成立日期") : edit("成立日期"),
          plainCombo("组长"),
          plainCombo("副组长"),
          members};
}

tc::tmpl::ModuleProfile profile() {
  tc::tmpl::ModuleProfile p = tc::services::recordProfile(QStringLiteral("小组管理_食堂"), QStringLiteral("1003_03"),
                                                         inputs(true), inputs(false));
  p.dialogFrame = tc::tmpl::DialogFrame::Service;
  p.dialogSize = QSize(520, 250);
  p.dialogGroup = QStringLiteral("食堂小组管理增加");
  p.searchTitle = QStringLiteral("食堂小组信息查找");
  p.searchSize = QSize(520, 385);
  p.searchGroup = QStringLiteral("食堂小组信息查找");
  p.datesAsShown = true;
  p.print = tc::tmpl::PrintKind::OneTemplate;
  p.reportTemplate = QStringLiteral("食堂小组信息表.grf");
  return p;
}
} // namespace

TC_GRID_MODULE("015", "食堂小组管理", profile)
