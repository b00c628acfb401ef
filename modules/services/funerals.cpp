// Funerals: the deceased, the funeral service and the procession.
#include "profiles.h"

namespace {
using namespace tc::services;
using tc::tmpl::combo;
using tc::tmpl::edit;
using tc::tmpl::picker;

QList<tc::tmpl::Input> inputs(bool dialog) {
  // The search takes any part of the stored date text; the dialog only whole dates.
  tc::tmpl::Input date = dialog ? tc::tmpl::dateBox("日期") : edit("日期");
  return grouped("丧者信息", {labelled(edit("编号"), "编    号"), labelled(date, "日    期"), edit("丧者姓名"),
                              labelled(combo("性别"), "性    别"), labelled(edit("年龄"), "年    龄"),
                              edit("联系电话"), edit("家庭住址"), labelled(edit("家庭信仰情况"), "家庭情况"),
                              combo("婚姻情况"), combo("受洗情况"), edit("信主年数")}) +
         grouped("丧事礼拜", {labelled(picker("丧事礼拜证道", {kPreachers}), "丧事证道"), picker("丧事领会", {kCommittee}),
                              edit("丧事出席"), labelled(edit("丧事乐队出席"), "乐队出席")}) +
         grouped("送殡", {edit("送殡出席"), labelled(edit("送殡乐队出席"), "乐队出席")});
}

tc::tmpl::ModuleProfile profile() {
  tc::tmpl::ModuleProfile p = serviceProfile(QStringLiteral("圣工管理_丧事圣工"), QStringLiteral("1001_02"),
                                             QStringLiteral("丧事圣工"), inputs(true));
  p.searchInputs = inputs(false);
  p.dialogSize = QSize(485, 350);
  p.searchSize = QSize(485, 480);
  return p;
}
} // namespace

TC_GRID_MODULE("012", "丧事圣工管理", profile)
