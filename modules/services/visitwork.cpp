// Visitation work: the person visited, why, and who went (typed, no pickers).
#include "profiles.h"

namespace {
using namespace tc::services;
using tc::tmpl::combo;
using tc::tmpl::edit;

tc::tmpl::ModuleProfile profile() {
  // All inputs are typed or picked from combos, and no picker reads a staff register. The visited
  // person's details go in the first box, and the reason and visitors in the second.
  const QList<tc::tmpl::Input> inputs =
      grouped("被探访人信息", {labelled(edit("编号"), "编    号"), labelled(tc::tmpl::dateBox("日期"), "日    期"),
                               edit("被探访人姓名"), labelled(combo("性别"), "性    别"), labelled(edit("年龄"), "年    龄"),
                               edit("家庭住址"), edit("家庭信仰情况"), combo("婚姻情况"), combo("受洗情况")}) +
      grouped("参与探访信息", {edit("探访原因"), edit("参加探访人员")});
  // The search title becomes 探访圣工信息查找 and the report 探访圣工信息表.grf.
  tc::tmpl::ModuleProfile p = serviceProfile(QStringLiteral("圣工管理_探访圣工"), QStringLiteral("1001_03"),
                                             QStringLiteral("探访圣工"), inputs);
  p.dialogSize = QSize(510, 310);
  p.searchSize = QSize(510, 420);
  return p;
}
} // namespace

// Registers this profile as module 013.
TC_GRID_MODULE("013", "探访圣工管理", profile)
