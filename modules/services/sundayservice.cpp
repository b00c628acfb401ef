// Sunday service work: one record per Sunday, its people picked from the staff registers.
#include "profiles.h"

namespace {
using namespace tc::services;
using tc::tmpl::dateBox;
using tc::tmpl::edit;
using tc::tmpl::picker;

tc::tmpl::ModuleProfile profile() {
  const QStringList committeeThenChoir{kCommittee, kChoir};
  tc::tmpl::Input communion = tc::tmpl::plainCombo("是否圣餐记念");
  communion.items = QStringList{QStringLiteral("是"), QStringLiteral("否")};
  QList<tc::tmpl::Input> inputs{
      edit("编号"),
      dateBox("日期"),
      labelled(communion, "是否圣餐"),
      picker("晨祷领会人", committeeThenChoir),
      edit("晨祷开始时间"),
      edit("晨祷结束时间"),
      edit("参加晨祷人员"),
  };
  // The morning and the evening service have the same inputs.
  for (const QString when : {QStringLiteral("早上"), QStringLiteral("晚上")})
    inputs << picker(when + "教唱诗歌人", {kChoir}) << edit(when + "教唱诗歌") << picker(when + "弹琴", {kChoir})
           << picker(when + "领会", {kCommittee}) << picker(when + "证道", {kPreachers})
           << picker(when + "结束祷告", committeeThenChoir);
  tc::tmpl::ModuleProfile p =
      serviceProfile(QStringLiteral("圣工管理_主日圣工"), QStringLiteral("1001_01"), QStringLiteral("主日圣工"), inputs);
  p.dialogSize = QSize(510, 350);
  p.searchSize = QSize(510, 500);
  return p;
}
} // namespace

TC_GRID_MODULE("011", "主日圣工管理", profile)
