// The income ledger: every sum received, with its source, handler and approver.
#include "ledgermodule.h"

namespace {
tc::tmpl::ModuleProfile profile() {
  using tc::finance::ledgerCombo;
  return tc::finance::ledgerProfile(
      tc::finance::incomeLedger(),
      {tc::tmpl::edit(QStringLiteral("收入金额")),
       ledgerCombo(QStringLiteral("收入来源"), QStringLiteral("字典_收入来源")),
       ledgerCombo(QStringLiteral("经手人"), QStringLiteral("字典_出纳"), QStringLiteral("经 手 人：")),
       ledgerCombo(QStringLiteral("审核"), QStringLiteral("字典_审核"), QStringLiteral("审    核：")),
       tc::tmpl::multiLine(QStringLiteral("备注"), QSize(410, 48))},
      QSize(510, 260));
}
} // namespace

TC_GRID_MODULE("016", "收入管理", profile)
