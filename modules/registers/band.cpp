// A staff register: its profile is all it needs.
#include "person.h"

namespace {
tc::tmpl::ModuleProfile profile() {
  return tc::registers::personProfile({QStringLiteral("人员管理_乐队人员管理"), QStringLiteral("1000_04"),
                                       QStringLiteral("乐队"), tc::registers::Layout::B,
                                       QStringLiteral("")});
}
} // namespace

TC_GRID_MODULE("006", "乐队人员管理", profile)
