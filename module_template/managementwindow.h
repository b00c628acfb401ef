#pragma once
// The management window: toolbar, grid and pop-up menu over the module's table, driven by the
// module's profile. A grid module needs only its profile and TC_GRID_MODULE.
#include "contract.h"
#include "db.h"
#include "gridmodel.h"
#include "profile.h"
#include "tc_export.h"

#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

class QMenu;
class QTableView;
class QToolBar;

namespace tc::tmpl {

class TC_API ManagementWindow : public QWidget {
  Q_OBJECT
public:
  // Opens the window's own connection and fills the grid; a database that cannot be reached
  // leaves the window open with an empty grid.
  ManagementWindow(ModuleProfile profile, Module &module);
  ~ManagementWindow() override;

  // The page cache of a window's connection, in KiB (64 MiB): searching as the user types reads
  // the whole table on every keystroke, so its decrypted pages stay in memory rather than being
  // decrypted again each time.
  static constexpr int kPageCacheKiB = 64 * 1024;
  // Opens a window's own connection to the program's database with that page cache.
  static bool openWindowDatabase(Db &db, QString *error = nullptr);

  const ModuleProfile &profile() const { return profile_; }
  Module &module() { return module_; }
  QString title() const { return module_.state().title; }
  Db &db() { return db_; }
  GridModel &model() { return model_; }
  QTableView *grid() const { return grid_; }
  QToolBar *toolbar() const { return toolbar_; }
  QMenu *popupMenu() const { return menu_; }
  // The grid's Column-width list right after the window was filled.
  const QString &defaultColumnWidths() const { return defaultWidths_; }
  // The widths read when the window opened (filler modules; empty otherwise).
  const std::vector<std::optional<int>> &personalWidths() const { return personalWidths_; }
  // 1 add, 2 modify: the mode of the last dialog opened.
  int editMode() const { return editMode_; }
  // The selected grid row (0-based) and its record's rowid; -1 and 0 when nothing is selected.
  int currentRow() const;
  qint64 currentRowid() const;
  // Runs a toolbar command by its caption ("增加", "保存设置" ...).
  void runCommand(const QString &caption);

  // The commands.
  void openAddDialog();
  void openEditDialog();
  void deleteCurrentRow();
  void openSearchWindow();
  void saveColumnWidths();
  void autoFitMainGrid();
  // Reloads the grid: the generic loader with the stored widths, or the module's own filler
  // with the widths read when the window opened.
  void restoreDisplay();
  // Selects the grid row of that record, when the grid holds it (after a modify and reload).
  void selectRecord(qint64 rowid);
  void printReport();
  void exportData();
  void importData();

private:
  void buildToolbar();
  void buildMenu();

  ModuleProfile profile_;
  Module &module_;
  Db db_;
  GridModel model_;
  QTableView *grid_ = nullptr;
  QToolBar *toolbar_ = nullptr;
  QMenu *menu_ = nullptr;
  QString defaultWidths_;
  std::vector<std::optional<int>> personalWidths_;
  int editMode_ = 1;
};

} // namespace tc::tmpl

// Declares the four exports of a grid module whose window is the management window built from
// profileFunction(): TC_GRID_MODULE("009", "信徒人员管理", believersProfile)
#define TC_GRID_MODULE(number, name, profileFunction)                                              \
  TC_MODULE_EXPORTS(number, name, [](::tc::tmpl::Module &m) -> QWidget * {                         \
    return new ::tc::tmpl::ManagementWindow(profileFunction(), m);                                 \
  })
