// The Sunday school register: files nobody anywhere else.
#include "person.h"

namespace {
tc::tmpl::ModuleProfile profile() {
  return tc::registers::personProfile({QStringLiteral("小组管理_主日学管理"), QStringLiteral("1003_01"),
                                       QStringLiteral("主日学"), tc::registers::Layout::SundaySchool,
                                       QString()});
}
} // namespace

TC_GRID_MODULE("010", "主日学管理", profile)
