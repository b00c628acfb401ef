// The expenses ledger: every sum paid out, with its purpose, category, handler and approver.
#include "ledgermodule.h"

namespace {
tc::tmpl::ModuleProfile profile() {
  using tc::finance::ledgerCombo;
  return tc::finance::ledgerProfile(
      tc::finance::expenseLedger(),
      {tc::tmpl::edit(QStringLiteral("支出金额")), tc::tmpl::edit(QStringLiteral("支出用途")),
       ledgerCombo(QStringLiteral("支出分类"), QStringLiteral("字典_支出分类")),
       ledgerCombo(QStringLiteral("经手人"), QStringLiteral("字典_出纳"), QStringLiteral("经手人：")),
       ledgerCombo(QStringLiteral("审核"), QStringLiteral("字典_审核"), QStringLiteral("审    核：")),
       tc::tmpl::multiLine(QStringLiteral("备注"), QSize(410, 55))},
      QSize(510, 285));
}
} // namespace

TC_GRID_MODULE("017", "支出管理", profile)
