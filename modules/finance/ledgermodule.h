#pragma once
// The income and expenses modules: one design, built from a ledger's description and its inputs.
#include "editdialog.h"
#include "finance.h"
#include "managementwindow.h"

namespace tc::finance {

inline tmpl::Input ledgerCombo(const QString &field, const QString &dictionary, const QString &caption = {}) {
  tmpl::Input in = tmpl::combo(field);
  in.dictionary = dictionary;
  in.caption = caption;
  return in;
}

// inputs: the dialog's inputs in tab order after the number and the date.
inline tmpl::ModuleProfile ledgerProfile(const Ledger &l, const QList<tmpl::Input> &inputs, QSize dialogSize) {
  tmpl::ModuleProfile p;
  p.table = l.table;
  p.widthKey = l.widthKey;
  p.windowSize = QSize(800, 580);
  p.searchCommand = false;
  p.dialogFrame = tmpl::DialogFrame::Service; // the next number, for information
  p.dialogSize = dialogSize;
  p.dialogGroup = l.word + QStringLiteral("信息");
  tmpl::Input number = tmpl::edit(QStringLiteral("编号"));
  number.caption = QStringLiteral("编    号：");
  p.dialogInputs = QList<tmpl::Input>{number, tmpl::datePicker(QStringLiteral("日期框1"), l.dateField)} + inputs;
  p.note = QStringLiteral("注：“编号”是维一的，不用手动输入，会自动增加。如果删除了一条记录，这条记录的编号就会自动删除。");
  p.columnFormats = {{l.dateField, tmpl::CellFormat::Date}, {l.amountField, tmpl::CellFormat::Money}};
  p.print = tmpl::PrintKind::PeriodWindow;
  p.printMenuItem = QStringLiteral("打印报表");
  p.reportTemplate = l.periodTemplate;
  p.periodDateField = l.dateField;
  p.exportKind = tmpl::ExportKind::Jet;
  p.import = true;
  const QString word = l.word, amount = l.amountField;
  p.hooks.fillGrid = [word, amount](tmpl::ManagementWindow &w, tmpl::GridModel &m) {
    fillTotalledGrid(w, m, word, amount);
  };
  p.hooks.save = [amount](tmpl::RecordDialog &d) {
    if (d.checkRequired() && dialogCents(d, QStringLiteral("编辑框_") + amount, amount))
      d.save();
  };
  return p;
}

} // namespace tc::finance
