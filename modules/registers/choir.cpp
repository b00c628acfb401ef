// The choir register: a staff register whose service-post box follows the service kind.
#include "person.h"

namespace {
tc::tmpl::ModuleProfile profile() {
  auto p = tc::registers::personProfile({QStringLiteral("人员管理_诗班人员管理"),
                                         QStringLiteral("1000_03"), QStringLiteral("诗班"),
                                         tc::registers::Layout::B, QString()});
  // The box opens enabled in both modes; only a change of the service kind applies the rule.
  p.hooks.dialogReady = [](tc::tmpl::RecordDialog &d) {
    tc::registers::bindServicePostRule(d, {QStringLiteral("诗班")});
  };
  return p;
}
} // namespace

TC_GRID_MODULE("005", "诗班人员管理", profile)
