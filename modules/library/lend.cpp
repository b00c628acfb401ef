// Book lending: one record per loan; a loan takes its copies from the stock row of the book
// picked in the stock picker.
#include "books.h"
#include "editdialog.h"
#include "grid.h"
#include "managementwindow.h"
#include "prompts.h"

#include <QLineEdit>
#include <QTableView>

namespace tc::library {
namespace {

const QString kDateField = QStringLiteral("借书日期");
const QString kTooMany = QStringLiteral("借出数量不能大于库存数量！");

void openStockPicker(BookDialog &dialog) {
  BookListWindow::Setup s;
  s.objectName = QStringLiteral("stock_picker");
  s.title = QStringLiteral("图书库存信息");
  s.size = QSize(480, 370);
  s.table = kStockTable;
  s.bookFields = bookFields();
  s.gridGroup = QStringLiteral("双击导入库存中的图书");
  // A book is picked by what is left of it in stock.
  s.deciding = {QStringLiteral("书名"), QStringLiteral("库存数量")};
  // Read at every opening: the caption-less menu row keeps the picker's widths.
  s.widths = tmpl::readWidthList(dialog.window().db(), QStringLiteral("1005_01"));
  dialog.runPicker(s, [&dialog](BookListWindow &picker, int row) {
    for (const char *f : {"书名", "作者", "出版日期", "价格", "出版社", "入库日期", "图书分类"})
      dialog.form().setText(QString::fromUtf8(f), picker.cell(row, QString::fromUtf8(f)));
    dialog.setPicked(picker.model().rowid(row));
    picker.accept();
  });
}

void saveLoan(BookDialog &dialog) {
  const auto quantity = dialog.checkedQuantity(QStringLiteral("借出数量必须是大于0的整数！"));
  if (!quantity)
    return;
  Db &db = dialog.window().db();
  const QString title = dialog.text(QStringLiteral("书名"));
  // The picked stock row, while the title still names it; else the title's first row.
  std::optional<StockRow> target;
  if (dialog.picked())
    if (target = stockRow(db, dialog.picked()); target && target->title != title)
      target.reset();
  if (!target)
    target = stockRowOfTitle(db, title);

  StockChanges changes;
  bool takesStock = true;
  if (dialog.mode() == tmpl::RecordDialog::Modify) {
    QString error;
    auto old = bookRecord(db, kLoanTable, dialog.rowid(), &error);
    if (!old) {
      fail(&dialog, QStringLiteral("修改数据失败！\n") + error);
      return;
    }
    // A returned loan's copies are back in the stock: changing it moves none.
    takesStock = old->text(0, QStringLiteral("是否已还")) != kReturnedMark;
    if (takesStock) {
      const QString oldTitle = old->text(0, QStringLiteral("书名"));
      changes.add(target && oldTitle == title ? target : stockRowOfTitle(db, oldTitle),
                  old->text(0, QStringLiteral("数量")).toLongLong());
    }
  }
  if (takesStock) {
    if (!target) {
      fail(&dialog, kTooMany); // no stock row: none in stock
      return;
    }
    changes.add(target, -*quantity);
  }
  if (auto problem = changes.check()) {
    fail(&dialog, problem->belowZero ? kTooMany
                                     : QStringLiteral("修改数据失败！\n图书“%1”的库存数量将超过库存总数量。")
                                           .arg(problem->row.title));
    return;
  }
  writeBook(dialog, changes);
}

tmpl::ModuleProfile lendingProfile() {
  return libraryProfile({kLoanTable,
                         QStringLiteral("1005_02"),
                         QStringLiteral("图书借出信息表.grf"),
                         QStringLiteral("图书借出信息查找"),
                         QSize(480, 380),
                         {QStringLiteral("借书人信息"), kDateField,
                          QStringLiteral("点出查找书库信息按扭添加图书信息。"),
                          QStringLiteral("查找书库信息"), openStockPicker, saveLoan}});
}

} // namespace
} // namespace tc::library

TC_GRID_MODULE("024", "图书借出管理", tc::library::lendingProfile)
