#pragma once
// What the lending and the return library share: the two groups of book and person inputs, the
// book grids (dates as date text, the price with two decimals), the searching lists of the find
// window and the pickers, the add/edit dialog, and the stock arithmetic.
#include "db.h"
#include "gridmodel.h"

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QMenu;
class QTableView;
class QVBoxLayout;

namespace tc::tmpl {
class ManagementWindow;
struct ModuleProfile;
}

namespace tc::library {

using tmpl::GridModel;

inline const QString kStockTable = QStringLiteral("图书库存管理");
inline const QString kLoanTable = QStringLiteral("图书借出管理");
inline const QString kReturnTable = QStringLiteral("图书还入管理");
inline const QString kReturnedMark = QStringLiteral("√");

inline const QString kEmptyInputMessage =
    QStringLiteral("输入的信息不能有空！若信息不确定，则可用“无”或“未知”填写！");

// "编    号：", "出 版 社：", "出版日期：": the label of a field.
QString fieldLabel(const QString &field);
// The object name of a field's input: 组合框_图书分类 for the category, else 编辑框_<field>.
QString inputName(const QString &field);

// The inputs of the book and person groups, laid out three to a row.
class BookForm {
public:
  // bookFields: the nine fields of group "图书信息"; personFields: those of the person group
  // (none: no person group). Fills 组合框_图书分类 from its dictionary, starting empty.
  BookForm(QWidget *owner, QVBoxLayout *layout, Db &db, const QStringList &bookFields,
           const QString &personGroup, const QStringList &personFields);

  // Fields in reading order, book group first.
  const QStringList &fields() const { return fields_; }
  QString text(const QString &field) const;
  void setText(const QString &field, const QString &text);
  QLineEdit *edit(const QString &field) const;
  QGroupBox *personBox() const { return personBox_; }
  // Runs the function on every change of an input (typed text, or an item chosen).
  void onChange(const std::function<void()> &changed);

private:
  QWidget *owner_;
  QStringList fields_;
  QGroupBox *personBox_ = nullptr;
};

// The field list of each table in order; the grid's fields.
QStringList tableFields(Db &db, const QString &table);

// Fills a grid model from a book table in table order: date fields as "2009年10月5日", the price
// with two decimals. where and params narrow the rows. False (model keeps its header, no rows)
// when the query fails.
bool fillBookGrid(Db &db, const QString &table, GridModel &model, const QString &where = {},
                  const QVariantList &params = {});
// Right-aligns the price column of a book grid.
void alignPrice(QTableView *grid, const GridModel &model);
// The WHERE clause of a search ("" for none): every criterion a LIKE between two "%" with the
// typed text bound ("%" and "_" plain), an empty one putting no condition on its field; joined by
// AND. Date fields and the price match what the grids show as well as what is stored, and a whole
// date its day in any spelling.
QString searchCondition(const QList<QPair<QString, QString>> &criteria, QVariantList *params);

// A window of criteria over a grid of a book table that searches as the user types: the find
// windows and the two pickers.
class BookListWindow : public QDialog {
public:
  struct Setup {
    QString objectName, title;
    QSize size;
    QString table;
    QStringList bookFields;
    QString personGroup;
    QStringList personFields;
    QString gridGroup;      // "" grid straight below the criteria; else inside a group of that caption
    QString widths;         // stored Column-width list applied after each fill
    bool exportMenu = false; // pop-up menu with "导出结果"
    // A picker's columns that a choice depends on: columns without a stored width take the
    // width of their texts, and the window opens wide enough to show every column up to the
    // last of these, within the screen; where the screen is too narrow, the other fitted
    // columns before it give up width.
    QStringList deciding;
  };
  BookListWindow(QWidget *parent, Db &db, Setup setup);

  BookForm &form() { return *form_; }
  GridModel &model() { return model_; }
  QTableView *grid() const { return grid_; }
  // The search over the current criteria, shown in the grid.
  void runSearch();
  // The texts of a grid row by field name.
  QString cell(int row, const QString &field) const;

protected:
  void showEvent(QShowEvent *event) override;

private:
  void fitUnstoredColumns(const std::vector<std::optional<int>> &stored);
  void showDecidingColumns();

  Db &db_;
  Setup setup_;
  QList<int> fitted_; // grid columns that took the width of their texts
  bool widened_ = false;
  BookForm *form_ = nullptr;
  GridModel model_;
  QTableView *grid_ = nullptr;
  QMenu *menu_ = nullptr;
};

// The add/edit dialog of both libraries: both groups, the hint, and the buttons
// 超级按钮_查找书库信息 (the picker), 超级按钮1 (save) and 超级按钮2 (返回).
class BookDialog : public QDialog {
public:
  struct Setup {
    QString personGroup, dateField, hint, pickerCaption;
    std::function<void(BookDialog &)> pick, save;
  };
  BookDialog(tmpl::ManagementWindow &window, int mode, qint64 rowid, Setup setup);

  tmpl::ManagementWindow &window() const { return window_; }
  int mode() const { return mode_; }
  qint64 rowid() const { return rowid_; }
  bool isLoaded() const { return loaded_; }
  BookForm &form() { return *form_; }
  QString text(const QString &field) const { return form_->text(field); }
  // The record picked last (a stock row or a loan), 0 for none.
  qint64 picked() const { return picked_; }
  void setPicked(qint64 rowid) { picked_ = rowid; }
  // The start of a save: every input filled (in the order of the checks) and a quantity that is
  // a whole number above 0; else the message (badQuantity for the quantity) and nullopt.
  std::optional<qint64> checkedQuantity(const QString &badQuantity);
  // Runs a picker modally over the dialog: a double click on a row hands it to pick, which
  // accepts the picker to close it. The focus then goes to 编辑框_数量, its text selected.
  void runPicker(const BookListWindow::Setup &setup,
                 const std::function<void(BookListWindow &, int row)> &pick);
  // The values a save writes: every input but 编号, by field.
  QList<QPair<QString, QVariant>> values() const;
  // The focus to the first input that takes typing, its text selected, so that a Return or
  // typing after a save goes there and not to the save button.
  void focusFirstInput();
  // 编号 shows the number the database gives the next added record.
  void showNextNumber();

private:
  bool load();

  tmpl::ManagementWindow &window_;
  int mode_;
  qint64 rowid_;
  Setup setup_;
  BookForm *form_ = nullptr;
  qint64 picked_ = 0;
  bool loaded_ = true;
};

// A copy count typed into 编辑框_数量: a whole number above 0, else nullopt.
std::optional<qint64> parseQuantity(const QString &typed);

// A stock row as the stock rule reads it: text that is no number counts as 0.
struct StockRow {
  qint64 rowid = 0;
  QString title;
  qint64 owned = 0; // 数量
  qint64 stock = 0; // 库存数量
};
std::optional<StockRow> stockRow(Db &db, qint64 rowid);
// The first stock row of a title in table order.
std::optional<StockRow> stockRowOfTitle(Db &db, const QString &title);
// Adds delta to a stock row's 库存数量 in one conditional statement that never takes it below 0
// nor, when it grows, above the copies owned; false (with the reason) when no row changed.
bool changeStock(Db &db, qint64 rowid, qint64 delta, QString *error);

// Stock changes of one save, merged per stock row.
class StockChanges {
public:
  void add(const std::optional<StockRow> &row, qint64 delta);
  // The first change that would take a row below 0 or, growing, above its copies owned.
  struct Problem {
    StockRow row;
    qint64 delta;
    bool belowZero;
  };
  std::optional<Problem> check() const;
  // Applies every change; false at the first that changes no row.
  bool apply(Db &db, QString *error) const;

private:
  QList<QPair<StockRow, qint64>> changes_;
};

// Both libraries' profile: own grid filler, add/edit dialog and find window, the period report
// on the date field, export of the whole table, import.
struct Library {
  QString table, widthKey, reportTemplate;
  QString searchTitle;
  QSize searchSize;
  BookDialog::Setup dialog; // its person group and date field serve the find window too
};
tmpl::ModuleProfile libraryProfile(const Library &library);

// The record of a book table with that rowid, or nullopt with the reason.
std::optional<RecordSet> bookRecord(Db &db, const QString &table, qint64 rowid, QString *error);

// Writes the dialog's record (append, or modify by rowid), the stock changes and then more, in
// one transaction; then the success message and a refill of the main grid, or the failure with
// nothing written.
bool writeBook(BookDialog &dialog, const StockChanges &changes,
               const std::function<bool(Db &, QString *)> &more = {});

// The nine inputs of the book group, in reading order.
QStringList bookFields();

} // namespace tc::library
