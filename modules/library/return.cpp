// Book return: one record per return; a return gives its copies back to the stock, never beyond
// the copies owned, and marks the loan it settles.
#include "books.h"
#include "editdialog.h"
#include "grid.h"
#include "managementwindow.h"
#include "prompts.h"

#include <QLineEdit>
#include <QTableView>

namespace tc::library {
namespace {

const QString kDateField = QStringLiteral("还书日期");
const QString kAlreadyReturned = QStringLiteral("此书已经归还了！不能重复归还！");
const QString kAboveOwned =
    QStringLiteral("还入数量加库存数量不可能大于库存总数量！请检查输入的还入数量是否正确！");

void openLoanPicker(BookDialog &dialog) {
  BookListWindow::Setup s;
  s.objectName = QStringLiteral("loan_picker");
  s.title = QStringLiteral("图书借出信息");
  s.size = QSize(480, 390);
  s.table = kLoanTable;
  s.bookFields = bookFields();
  s.personGroup = QStringLiteral("借书人信息");
  s.personFields = {QStringLiteral("姓名"), QStringLiteral("借书日期"), QStringLiteral("联系电话")};
  s.gridGroup = QStringLiteral("双击导入库存中的图书");
  s.widths = tmpl::readWidthList(dialog.window().db(), QStringLiteral("1005_02"));
  dialog.runPicker(s, [&dialog](BookListWindow &picker, int row) {
    // Only the returned flag says whether a loan came back.
    if (picker.cell(row, QStringLiteral("是否已还")) == kReturnedMark) {
      fail(&picker, kAlreadyReturned);
      return;
    }
    for (const char *f : {"书名", "作者", "出版日期", "价格", "出版社", "数量", "入库日期", "图书分类",
                          "姓名", "联系电话"})
      dialog.form().setText(QString::fromUtf8(f), picker.cell(row, QString::fromUtf8(f)));
    dialog.setPicked(picker.model().rowid(row));
    picker.accept();
  });
}

void saveReturn(BookDialog &dialog) {
  const auto quantity = dialog.checkedQuantity(QStringLiteral("还入数量必须是大于0的整数！"));
  if (!quantity)
    return;
  Db &db = dialog.window().db();
  const QString title = dialog.text(QStringLiteral("书名"));
  const QString name = dialog.text(QStringLiteral("姓名"));

  // The picked loan settles this return while title and borrower are still its own; a return
  // typed by hand settles the first unreturned loan of the same title, borrower and quantity.
  qint64 loan = 0;
  if (dialog.picked()) {
    QString error;
    auto picked = bookRecord(db, kLoanTable, dialog.picked(), &error);
    if (!picked) {
      fail(&dialog, QStringLiteral("所选的借书记录无法读取！请重新选择。\n") + error);
      return;
    }
    if (picked->text(0, QStringLiteral("书名")) == title && picked->text(0, QStringLiteral("姓名")) == name) {
      if (picked->text(0, QStringLiteral("是否已还")) == kReturnedMark) {
        fail(&dialog, kAlreadyReturned);
        return;
      }
      if (*quantity > picked->text(0, QStringLiteral("数量")).toLongLong()) {
        fail(&dialog, QStringLiteral("还入数量不能大于借出数量！"));
        return;
      }
      loan = dialog.picked();
    }
  }

  const std::optional<StockRow> target = stockRowOfTitle(db, title);
  if (!target) {
    fail(&dialog, kAboveOwned); // no stock row: none owned
    return;
  }
  StockChanges changes;
  const bool add = dialog.mode() == tmpl::RecordDialog::Add;
  if (!add) {
    QString error;
    auto old = bookRecord(db, kReturnTable, dialog.rowid(), &error);
    if (!old) {
      fail(&dialog, QStringLiteral("修改数据失败！\n") + error);
      return;
    }
    const QString oldTitle = old->text(0, QStringLiteral("书名"));
    changes.add(oldTitle == title ? target : stockRowOfTitle(db, oldTitle),
                -old->text(0, QStringLiteral("数量")).toLongLong());
  }
  changes.add(target, *quantity);
  if (auto problem = changes.check()) {
    fail(&dialog, problem->belowZero ? QStringLiteral("修改数据失败！\n图书“%1”的库存数量不足。")
                                           .arg(problem->row.title)
                                     : kAboveOwned);
    return;
  }

  writeBook(dialog, changes, [&](Db &db, QString *error) {
    if (loan) {
      if (!db.exec(QStringLiteral("UPDATE \"图书借出管理\" SET \"是否已还\" = ?2 WHERE rowid = ?1 "
                                  "AND coalesce(\"是否已还\", '') <> ?2"),
                   {loan, kReturnedMark}, error))
        return false;
      if (db.changes() != 1) {
        *error = kAlreadyReturned;
        return false;
      }
      return true;
    }
    // A modified return keeps the mark it made when it was added.
    if (!add)
      return true;
    return db.exec(QStringLiteral("UPDATE \"图书借出管理\" SET \"是否已还\" = ?4 WHERE rowid = "
                                  "(SELECT rowid FROM \"图书借出管理\" WHERE \"书名\" = ?1 AND \"姓名\" = ?2 "
                                  "AND \"数量\" = ?3 AND coalesce(\"是否已还\", '') <> ?4 "
                                  "ORDER BY rowid LIMIT 1)"),
                   {title, name, *quantity, kReturnedMark}, error);
  });
}

tmpl::ModuleProfile returnProfile() {
  return libraryProfile({kReturnTable,
                         QStringLiteral("1005_03"),
                         QStringLiteral("图书还入信息表.grf"),
                         QStringLiteral("图书还入信息查找"),
                         QSize(480, 360),
                         {QStringLiteral("还书人信息"), kDateField,
                          QStringLiteral("点出查找借出信息按扭添加图书信息。"),
                          QStringLiteral("查找借出信息"), openLoanPicker, saveReturn}});
}

} // namespace
} // namespace tc::library

TC_GRID_MODULE("025", "图书还入管理", tc::library::returnProfile)
