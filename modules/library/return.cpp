// Book return: one record per return; a return gives its copies back to the stock, never beyond
// the copies owned, and settles the loan it returns: marked when all its copies are back, split
// when some are still out.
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
const QString kMoreThanLent = QStringLiteral("还入数量不能大于借出数量！");
const QString kLoanGone = QStringLiteral("所选的借书记录已不存在！请重新选择。");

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
  // A loan is picked by its borrower, and whether and how many copies are still out.
  s.deciding = {QStringLiteral("是否已还"), QStringLiteral("书名"), QStringLiteral("数量"), QStringLiteral("姓名")};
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

// Settles a loan with the copies that came back: the loan keeps the returned copies and is
// marked; when copies are still out, a new unmarked loan of the same borrower, title and dates
// holds them, so that it can still be picked and returned. Runs inside the save's transaction.
bool settleLoan(Db &db, qint64 loan, qint64 quantity, QString *error) {
  auto rs = db.query(QStringLiteral("SELECT coalesce(\"是否已还\", ''), CAST(coalesce(\"数量\", 0) AS INTEGER) "
                                    "FROM \"图书借出管理\" WHERE rowid = ?1"),
                     {loan}, error);
  if (!rs)
    return false;
  if (rs->empty()) {
    *error = kLoanGone;
    return false;
  }
  if (rs->text(0, 0) == kReturnedMark) {
    *error = kAlreadyReturned;
    return false;
  }
  const qint64 lent = rs->text(0, 1).toLongLong();
  if (quantity > lent) {
    *error = kMoreThanLent;
    return false;
  }
  if (quantity < lent) {
    QStringList columns, copied;
    for (const Field &f : db.fields(kLoanTable)) {
      if (f.kind == FieldKind::AutoNumber || f.name == QStringLiteral("是否已还"))
        continue;
      columns << Db::quote(f.name);
      copied << (f.name == QStringLiteral("数量") ? QStringLiteral("?2") : Db::quote(f.name));
    }
    if (!db.exec(QStringLiteral("INSERT INTO \"图书借出管理\" (%1) SELECT %2 FROM \"图书借出管理\" WHERE rowid = ?1")
                     .arg(columns.join(QLatin1Char(',')), copied.join(QLatin1Char(','))),
                 {loan, lent - quantity}, error))
      return false;
  }
  if (!db.exec(QStringLiteral("UPDATE \"图书借出管理\" SET \"是否已还\" = ?2, \"数量\" = ?3 WHERE rowid = ?1 "
                              "AND coalesce(\"是否已还\", '') <> ?2"),
               {loan, kReturnedMark, quantity}, error))
    return false;
  if (db.changes() != 1) {
    *error = kAlreadyReturned;
    return false;
  }
  return true;
}

void saveReturn(BookDialog &dialog) {
  const auto quantity = dialog.checkedQuantity(QStringLiteral("还入数量必须是大于0的整数！"));
  if (!quantity)
    return;
  Db &db = dialog.window().db();
  const QString title = dialog.text(QStringLiteral("书名"));
  const QString name = dialog.text(QStringLiteral("姓名"));

  // The picked loan settles this return while title and borrower are still its own; a return
  // can take back no more copies than are still out on it.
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
        fail(&dialog, kMoreThanLent);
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
    if (loan)
      return settleLoan(db, loan, *quantity, error);
    // A modified return keeps what it settled when it was added: it does not record which
    // loan that was.
    if (!add)
      return true;
    // Typed by hand: the first open loan of the title and borrower with that many copies out,
    // else the first with more (which keeps the rest open); none, and no loan is settled.
    auto open = db.query(QStringLiteral("SELECT rowid AS rowid FROM \"图书借出管理\" WHERE \"书名\" = ?1 AND "
                                        "\"姓名\" = ?2 AND coalesce(\"是否已还\", '') <> ?4 AND "
                                        "CAST(coalesce(\"数量\", 0) AS INTEGER) >= ?3 ORDER BY "
                                        "CAST(coalesce(\"数量\", 0) AS INTEGER) = ?3 DESC, rowid LIMIT 1"),
                         {title, name, *quantity, kReturnedMark}, error);
    if (!open)
      return false;
    return open->empty() || settleLoan(db, open->rows[0].rowid, *quantity, error);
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
