#pragma once
// The Excel import window (导入EXCEL数据): pick a workbook, look at one of its sheets in the grid
// with the caller's column widths, and append its rows to the caller's table by position.
#include "db.h"
#include "excel.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class QComboBox;
class QTableView;

namespace tc::tmpl {
class GridModel;
}

namespace tc::excelimport {

// The tables of the grid modules that may receive imported rows; any other name is refused.
bool isImportTable(const QString &table);

class ImportWindow : public QDialog {
public:
  // title: the caller's window title; widths: its Column-width list; table: its table.
  ImportWindow(const QString &title, const QString &widths, const QString &table, QWidget *parent = nullptr);
  ~ImportWindow() override;

  // 导入EXCEL: the open-file dialog, the sheet list, then the first sheet.
  void openWorkbook();
  // Loads the named sheet of the open workbook into the grid.
  void loadSheet(const QString &name);
  // 保存到数据库: every cell checked and converted first; then all rows in one transaction.
  void save();

  const std::vector<int> &widths() const { return widths_; }

private:
  QString table_;
  std::vector<int> widths_;
  QString workbook_;
  std::optional<excel::SheetTable> sheet_; // the sheet shown, the one a save writes
  QString sheetName_;
  QComboBox *sheets_ = nullptr;
  QTableView *grid_ = nullptr;
  tmpl::GridModel *model_ = nullptr;
};

} // namespace tc::excelimport
