// Fixed assets: the asset number is typed and written, the dialog carries fixed captions, the
// price shows as money, and printing shows the whole table at once.
#include "editdialog.h"
#include "finance.h"
#include "managementwindow.h"

#include <QLineEdit>

namespace {

using tc::tmpl::Input;
using tc::tmpl::RecordDialog;

const QString kPrice = QStringLiteral("购置价格");

Input captioned(Input in, const QString &caption) {
  in.caption = caption;
  return in;
}

QList<Input> assetInputs() {
  using tc::tmpl::edit;
  Input state = tc::tmpl::combo(QStringLiteral("物品状态"));
  state.dictionary.clear();
  state.items = {QStringLiteral("良好")};
  return {captioned(edit(QStringLiteral("编号")), QStringLiteral("编    号：")),
          captioned(edit(QStringLiteral("名称")), QStringLiteral("名    称：")),
          edit(kPrice),
          captioned(edit(QStringLiteral("数量")), QStringLiteral("数    量：")),
          captioned(edit(QStringLiteral("用途")), QStringLiteral("用    途：")),
          // Typed or picked, kept as the date-entry box shows it ("2009年11月8日").
          tc::tmpl::dateBox(QStringLiteral("购置日期")),
          captioned(edit(QStringLiteral("购置人")), QStringLiteral("购 置 人：")),
          captioned(edit(QStringLiteral("保管人")), QStringLiteral("保 管 人：")),
          edit(QStringLiteral("使用年限")),
          state};
}

tc::tmpl::ModuleProfile profile() {
  tc::tmpl::ModuleProfile p;
  p.table = QStringLiteral("资产管理_资产管理");
  p.widthKey = QStringLiteral("1007_01");
  p.dialogFrame = tc::tmpl::DialogFrame::Roster;
  p.dialogSize = QSize(380, 250);
  p.dialogGroup = QStringLiteral("资产信息");
  p.dialogInputs = assetInputs();
  p.searchTitle = QStringLiteral("资产信息查找");
  p.searchSize = QSize(510, 330);
  p.searchGroup = QStringLiteral("资产信息");
  p.searchInputs = p.dialogInputs;
  p.columnFormats = {{kPrice, tc::tmpl::CellFormat::Money},
                     {QStringLiteral("购置日期"), tc::tmpl::CellFormat::DateText}};
  // The record number the database gives: its field has a Latin name, and 编号 is the asset's own.
  p.columnCaptions = {{QStringLiteral("id"), QStringLiteral("序号")}};
  p.print = tc::tmpl::PrintKind::OneTemplate;
  p.reportTemplate = QStringLiteral("资产信息管理表.grf");
  p.exportKind = tc::tmpl::ExportKind::Jet;
  p.import = true;
  p.hooks.dialogReady = [](RecordDialog &d) {
    // Fixed captions, and the asset number is the user's to type.
    d.setWindowTitle(d.mode() == RecordDialog::Add ? QStringLiteral("资产信息增加")
                                                   : QStringLiteral("资产信息修改"));
    if (QLineEdit *number = d.editBox(QStringLiteral("编辑框_编号")))
      number->setReadOnly(false);
  };
  p.hooks.save = [](RecordDialog &d) {
    if (d.checkRequired() && tc::finance::dialogCents(d, QStringLiteral("编辑框_") + kPrice, kPrice))
      d.save();
  };
  return p;
}

} // namespace

TC_GRID_MODULE("032", "资产管理", profile)
