#pragma once
// Driving the lending and return windows as a user does: the add/edit dialog, its pickers (a
// double click on a row), the save; and reading the stock back from the database file.
#include "db.h"
#include "gridmodel.h"
#include "prompts.h"
#include "support.h"

#include <QDialog>
#include <QLineEdit>
#include <QList>
#include <QPair>
#include <QString>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace tc::test {

inline const QString kStock = QStringLiteral("图书库存管理");
inline const QString kLoans = QStringLiteral("图书借出管理");
inline const QString kReturns = QStringLiteral("图书还入管理");

using Inputs = QList<QPair<QString, QString>>;

// What a borrower types beside the picked book.
inline Inputs loanInputs(const QString &quantity, const QString &name = QStringLiteral("张三")) {
  return {{"编辑框_数量", quantity}, {"编辑框_姓名", name}, {"编辑框_借书日期", "2009年12月1日"},
          {"编辑框_联系电话", "0571-1"}};
}
inline Inputs returnInputs(const QString &quantity) {
  return {{"编辑框_数量", quantity}, {"编辑框_还书日期", "2009年12月20日"}};
}
// Every input of a book typed by hand (no picker).
inline Inputs bookInputs(const QString &title) {
  return {{"编辑框_书名", title},          {"编辑框_作者", "某人"},          {"编辑框_出版日期", "2008-01-01"},
          {"编辑框_价格", "30"},           {"编辑框_出版社", "某社"},        {"编辑框_入库日期", "2009-11-08"},
          {"组合框_图书分类", "圣经"}};
}

// A return typed by hand, without the loan picker.
inline Inputs handReturnInputs(const QString &title, const QString &quantity,
                               const QString &name = QStringLiteral("张三")) {
  return bookInputs(title) + Inputs{{"编辑框_姓名", name}, {"编辑框_联系电话", "0571-1"}} +
         returnInputs(quantity);
}

inline tmpl::GridModel *gridModel(QTableView *grid) {
  return grid ? qobject_cast<tmpl::GridModel *>(grid->model()) : nullptr;
}

inline void doubleClickRow(QTableView *grid, int row) {
  const QRect r = grid->visualRect(grid->model()->index(row, 1));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, r.center());
}

// One run of the add/edit dialog: opened by the window's command ("增加" or "修改"); when
// pickRow >= 0 the picker is opened and that row double-clicked; then the inputs are typed and
// the save button clicked `saves` times. Records the pickers that opened.
struct DialogRun {
  int pickRow = -1;
  Inputs inputs;
  int saves = 1;
  QStringList opened; // object names of the dialogs that ran
  QString focusAfterPick;
};

inline void runDialog(RecordingPrompts &prompts, QWidget *window, const QString &commandCaption,
                      DialogRun &run) {
  prompts.onDialog = [&](QDialog *d) {
    run.opened << d->objectName();
    if (d->objectName() == QStringLiteral("stock_picker") ||
        d->objectName() == QStringLiteral("loan_picker")) {
      auto *grid = d->findChild<QTableView *>(QStringLiteral("高级表格1"));
      ASSERT_NE(grid, nullptr);
      doubleClickRow(grid, run.pickRow);
      return;
    }
    ASSERT_EQ(d->objectName(), QStringLiteral("edit_dialog"));
    if (run.pickRow >= 0) {
      click(d, QStringLiteral("超级按钮_查找书库信息"));
      if (QWidget *f = d->focusWidget())
        run.focusAfterPick = f->objectName();
    }
    for (const auto &[name, text] : run.inputs)
      type(d, name, text);
    for (int i = 0; i < run.saves; ++i)
      click(d, QStringLiteral("超级按钮1"));
  };
  command(window, commandCaption);
  prompts.onDialog = nullptr;
}

// 库存数量 of the stock rows in table order.
inline QList<qint64> stockCounts(Db &db) {
  QList<qint64> out;
  auto rs = db.query(QStringLiteral("SELECT \"库存数量\" FROM \"图书库存管理\" ORDER BY rowid"));
  EXPECT_TRUE(rs.has_value());
  for (size_t i = 0; rs && i < rs->size(); ++i)
    out << rs->text(i, 0).toLongLong();
  return out;
}

// Replaces the stock with rows of (title, owned, in stock).
inline void setStock(Db &db, const QList<std::tuple<QString, int, int>> &rows) {
  ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM \"图书库存管理\"")));
  for (const auto &[title, owned, stock] : rows)
    ASSERT_TRUE(db.insert(kStock, {{"书名", title},         {"作者", "某人"},   {"出版日期", "2008-01-01"},
                                   {"价格", "30"},          {"出版社", "某社"}, {"数量", owned},
                                   {"库存数量", stock},     {"入库日期", "2009-11-08"},
                                   {"图书分类", "圣经"}}));
}

} // namespace tc::test
