// A staff register: its profile is all it needs.
#include "person.h"

namespace {
tc::tmpl::ModuleProfile profile() {
  return tc::registers::personProfile({QStringLiteral("人员管理_堂委人员管理"), QStringLiteral("1000_02"),
                                       QStringLiteral("堂委"), tc::registers::Layout::A,
                                       QStringLiteral("")});
}
} // namespace

TC_GRID_MODULE("003", "堂委人员管理", profile)
