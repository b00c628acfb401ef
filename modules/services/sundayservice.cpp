// Sunday service work: one record per Sunday, its people picked from the staff registers.
#include "profiles.h"

namespace {
using namespace tc::services;
using tc::tmpl::dateBox;
using tc::tmpl::edit;
using tc::tmpl::picker;

// Builds the form as a summary box, a morning-prayer box, and one box for each service time, then
// hands the inputs to serviceProfile; only the two window sizes are set here.
tc::tmpl::ModuleProfile profile() {
  // Morning-prayer leaders and closing prayers may come from either register, so their pickers
  // read both the committee and the choir tables.
  const QStringList committeeThenChoir{kCommittee, kChoir};
  tc::tmpl::Input communion = tc::tmpl::plainCombo("是否圣餐记念");
  // The communion combo offers only these two items.
  communion.items = QStringList{QStringLiteral("是"), QStringLiteral("否")};
  QList<tc::tmpl::Input> inputs =
      grouped("概要信息", {labelled(edit("编号"), "编    号"), labelled(dateBox("日期"), "日    期"),
                           labelled(communion, "是否圣餐")});
  inputs << grouped("晨祷信息增加", {picker("晨祷领会人", committeeThenChoir), labelled(edit("晨祷开始时间"), "开始时间"),
                                     labelled(edit("晨祷结束时间"), "结束时间"),
                                     labelled(tc::tmpl::multiLine("参加晨祷人员", QSize(396, 40)), "参加人员")});
  // The morning and the evening service have the same inputs, each in its own box.
  for (const QString when : {QStringLiteral("早上"), QStringLiteral("晚上")})
    inputs << grouped(when + "礼拜", {labelled(picker(when + "教唱诗歌人", {kChoir}), "教唱诗歌人"),
                                      labelled(edit(when + "教唱诗歌"), "教唱诗歌"), picker(when + "弹琴", {kChoir}),
                                      picker(when + "领会", {kCommittee}), picker(when + "证道", {kPreachers}),
                                      labelled(picker(when + "结束祷告", committeeThenChoir), "结束祷告")});
  // With the word 主日圣工, serviceProfile makes the box title 主日圣工信息, the search title 主日圣工信息查找 and
  // the report 主日圣工信息表.grf.
  tc::tmpl::ModuleProfile p =
      serviceProfile(QStringLiteral("圣工管理_主日圣工"), QStringLiteral("1001_01"), QStringLiteral("主日圣工"), inputs);
  p.dialogSize = QSize(510, 350);
  p.searchSize = QSize(510, 500);
  return p;
}
} // namespace

// Registers this profile as module 011.
TC_GRID_MODULE("011", "主日圣工管理", profile)
