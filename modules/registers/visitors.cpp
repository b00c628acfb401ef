// A staff register: its profile is all it needs.
#include "person.h"

namespace {
tc::tmpl::ModuleProfile profile() {
  return tc::registers::personProfile({QStringLiteral("人员管理_探访人员管理"), QStringLiteral("1000_05"),
                                       QStringLiteral("探访"), tc::registers::Layout::A,
                                       QStringLiteral("")});
}
} // namespace

TC_GRID_MODULE("007", "探访人员管理", profile)
