// Sunday service work: one record per Sunday, its people picked from the staff registers.
#include "people.h"

namespace {
using namespace tc::services;
using tc::tmpl::dateBox;
using tc::tmpl::edit;
using tc::tmpl::picker;

tc::tmpl::ModuleProfile profile() {
  const QStringList committeeThenChoir{kCommittee, kChoir};
  tc::tmpl::Input communion = tc::tmpl::plainCombo("是否圣餐记念");
  communion.items = QStringList{QStringLiteral("是"), QStringLiteral("否")};
  const QList<tc::tmpl::Input> inputs{
      edit("编号"),
      dateBox("日期"),
      labelled(communion, "是否圣餐"),
      picker("晨祷领会人", committeeThenChoir),
      labelled(edit("晨祷开始时间"), "开始时间"),
      labelled(edit("晨祷结束时间"), "结束时间"),
      labelled(edit("参加晨祷人员"), "参加人员"),
      labelled(picker("早上教唱诗歌人", {kChoir}), "教唱诗歌人"),
      labelled(edit("早上教唱诗歌"), "教唱诗歌"),
      picker("早上弹琴", {kChoir}),
      picker("早上领会", {kCommittee}),
      picker("早上证道", {kPreachers}),
      labelled(picker("早上结束祷告", committeeThenChoir), "结束祷告"),
      labelled(picker("晚上教唱诗歌人", {kChoir}), "教唱诗歌人"),
      labelled(edit("晚上教唱诗歌"), "教唱诗歌"),
      picker("晚上弹琴", {kChoir}),
      picker("晚上领会", {kCommittee}),
      picker("晚上证道", {kPreachers}),
      labelled(picker("晚上结束祷告", committeeThenChoir), "结束祷告"),
  };
  tc::tmpl::ModuleProfile p =
      serviceProfile(QStringLiteral("圣工管理_主日圣工"), QStringLiteral("1001_01"), QStringLiteral("主日圣工"), inputs);
  p.dialogSize = QSize(510, 350);
  p.searchSize = QSize(510, 500);
  return p;
}
} // namespace

TC_GRID_MODULE("011", "主日圣工管理", profile)
