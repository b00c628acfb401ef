// The believers register. Beyond its profile: a new believer is filed into the staff registers
// that his duty or service kind names, in the same transaction as his own record.
#include "editdialog.h"
#include "filing.h"
#include "person.h"

namespace {

using tc::tmpl::FieldValues;
using tc::tmpl::RecordDialog;

bool fileBeliever(tc::Db &db, const RecordDialog &d, const FieldValues &believer, QString *error) {
  const QString duty = d.text(QStringLiteral("组合框_职务"));
  const QString kind = d.text(QStringLiteral("组合框_侍奉类别"));
  const QString postField = QStringLiteral("侍奉岗位");
  for (const QString &table : tc::registers::filingTables(duty, kind)) {
    FieldValues staff = believer;
    // The post goes with the duty, also while its box is disabled; only choir and band keep it.
    if (tc::registers::filingCarriesPost(duty)) {
      for (const tc::Field &f : db.fields(table))
        if (f.name == postField)
          staff.append({postField, d.text(QStringLiteral("组合框_侍奉岗位"))});
    }
    QString why;
    if (!db.insert(table, staff, &why)) {
      if (error)
        *error = QStringLiteral("写入“%1”失败：%2").arg(table, why);
      return false;
    }
  }
  return true;
}

tc::tmpl::ModuleProfile profile() {
  auto p = tc::registers::personProfile({QStringLiteral("人员管理_信徒人员管理"),
                                         QStringLiteral("1000_01"), QStringLiteral("信徒"),
                                         tc::registers::Layout::Believers, QString()});
  p.hooks.afterAppend = fileBeliever;
  p.hooks.dialogReady = [](RecordDialog &d) {
    const QStringList kinds{QStringLiteral("诗班"), QStringLiteral("乐队")};
    if (d.mode() == RecordDialog::Modify)
      tc::registers::applyServicePostRule(d, kinds);
    tc::registers::bindServicePostRule(d, kinds);
  };
  return p;
}

} // namespace

TC_GRID_MODULE("009", "信徒人员管理", profile)
