// A staff register: its profile is all it needs.
#include "person.h"

namespace {
tc::tmpl::ModuleProfile profile() {
  return tc::registers::personProfile({QStringLiteral("人员管理_证道人员管理"), QStringLiteral("1000_06"),
                                       QStringLiteral("证道"), tc::registers::Layout::A,
                                       QStringLiteral("查找失败！")});
}
} // namespace

TC_GRID_MODULE("004", "证道人员管理", profile)
