#pragma once
// The Excel import window (导入EXCEL数据): pick a workbook, look at one of its sheets in the grid
// with the caller's column widths, and append its rows to the caller's table by position.
#include "db.h"
#include "excel.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QGroupBox;
class QProgressBar;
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
  // 保存到数据库: every cell checked and converted as its row is written, all rows in one
  // transaction: a refused cell or row takes every row of the save back.
  void save();

  const std::vector<int> &widths() const { return widths_; }

protected:
  void closeEvent(QCloseEvent *event) override;
  void reject() override;

private:
  // Where the shown sheet stood in its workbook; its cells are the grid model's rows.
  struct Shown {
    QString name;
    int firstRow = 0;
    int firstColumn = 0;
    int columns = 0;
  };
  // Runs work on a thread of its own while the window goes on painting its progress bar (with
  // `format`), its controls disabled so that nothing starts twice; returns when work is done.
  void runBusy(const QString &format, const std::function<void()> &work);
  // After runBusy: closes the window if it was asked to close meanwhile; true when it did.
  bool closeIfAsked();
  // From the worker: how far it is (total 0: not known).
  bool report(qint64 done, qint64 total);

  QString table_;
  std::vector<int> widths_;
  QString workbook_;
  std::optional<Shown> sheet_; // the sheet shown, the one a save writes
  QGroupBox *controls_ = nullptr;
  QComboBox *sheets_ = nullptr;
  QTableView *grid_ = nullptr;
  QProgressBar *progress_ = nullptr;
  tmpl::GridModel *model_ = nullptr;
  bool busy_ = false;
  bool closeAsked_ = false; // closed while busy: a read stops, and the window closes after
  std::atomic<bool> stop_{false};
  std::atomic<qint64> done_{0}, total_{0};
};

} // namespace tc::excelimport
