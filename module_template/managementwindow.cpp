/*
 * Builds a module's management window: a toolbar and a pop-up menu whose actions all go through
 * runCommand by caption, over a grid bound to the window's GridModel. The profile's column formats
 * and captions are given to the model before the first fill, so that fill already shows them. The
 * window opens its own database connection and, when that works, fills the grid either through the
 * profile's fillGrid hook or through the generic table loader. Modify and delete act on the
 * selected row's rowid, and a successful delete reloads the grid.
 */
#include "managementwindow.h"

#include "editdialog.h"
#include "grid.h"
#include "imagegroup.h"
#include "output.h"
#include "paths.h"
#include "prompts.h"
#include "searchwindow.h"
#include "shell.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

namespace tc::tmpl {
namespace {

// The caption is also the command name given to runCommand; picture is an index into the big image
// group.
struct Command {
  const char *caption;
  int picture;
};
// Toolbar buttons in order, with their picture in the big image group.
constexpr Command kToolbar[] = {
    {"增加", 51},      {"修改", 52},     {"删除", 38},   {"查找", 14},     {"保存设置", 1},
    {"缩放显示", 98}, {"恢复显示", 102}, {"打印", 3},    {"导入数据", 62}, {"导出数据", 97},
    {"退出", 207},
};

} // namespace

ManagementWindow::ManagementWindow(ModuleProfile profile, Module &module)
    : QWidget(nullptr), profile_(std::move(profile)), module_(module) {
  setObjectName(QStringLiteral("main_window"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(title());
  // Placed at (50, 50) with the size the profile asks for.
  setGeometry(50, 50, profile_.windowSize.width(), profile_.windowSize.height());

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 5, 4, 4);
  layout->setSpacing(1);
  toolbar_ = new QToolBar(this);
  toolbar_->setObjectName(QStringLiteral("工具条"));
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  toolbar_->setIconSize(QSize(32, 32));
  toolbar_->setMovable(false);
  layout->addWidget(toolbar_);
  grid_ = makeGrid(this, &model_);
  layout->addWidget(grid_, 1);
  // Registered by field name before any load, so they apply from the first fill and through every
  // reload.
  for (const auto &[field, format] : profile_.columnFormats)
    model_.setColumnFormat(field, format);
  for (const auto &[field, caption] : profile_.columnCaptions)
    model_.setColumnCaption(field, caption);
  buildToolbar();
  buildMenu();
  connect(grid_, &QTableView::doubleClicked, this, [this] { openEditDialog(); });
  connect(grid_, &QTableView::customContextMenuRequested, this,
          [this](const QPoint &pos) { menu_->popup(grid_->viewport()->mapToGlobal(pos)); });

  // A database that cannot be opened leaves an empty grid; the commands then report their failures.
  if (openWindowDatabase(db_)) {
    // Only the filler path reads stored widths here, once; the generic path passes the width key
    // to loadTableIntoGrid on every reload instead.
    if (profile_.hooks.fillGrid)
      personalWidths_ = parseWidthList(readWidthList(db_, profile_.widthKey));
    restoreDisplay();
  }
  // The widths right after the first fill, or of the empty grid when the database failed, become
  // the defaults for saving widths and for the import library.
  defaultWidths_ = currentColumnWidths(grid_);
  trimMemory();
}

bool ManagementWindow::openWindowDatabase(Db &db, QString *error) {
  if (!db.openProgramDatabase(error))
    return false;
  // A negative SQLite cache_size is a size in KiB rather than pages: here -65536, that is 64 MiB.
  db.exec(QStringLiteral("PRAGMA cache_size = -%1").arg(kPageCacheKiB));
  return true;
}

ManagementWindow::~ManagementWindow() { db_.close(); }

void ManagementWindow::buildToolbar() {
  ImageGroup pictures;
  pictures.load(programPath(QString::fromUtf8(names::bigImageGroup))); // missing: no pictures
  for (const Command &c : kToolbar) {
    const QString caption = QString::fromUtf8(c.caption);
    // The search button is left out without a search command; runCommand and openSearchWindow also
    // check the flag.
    if (!profile_.searchCommand && caption == QStringLiteral("查找"))
      continue;
    QAction *a = toolbar_->addAction(pictures.icon(c.picture), caption);
    a->setObjectName(caption);
    connect(a, &QAction::triggered, this, [this, caption] { runCommand(caption); });
  }
}

// Menu texts differ from the command names ("增加数据" runs "增加"), so each item carries its command
// separately; the print item's text comes from the profile.
void ManagementWindow::buildMenu() {
  menu_ = new QMenu(this);
  menu_->setObjectName(QStringLiteral("菜单"));
  auto item = [this](const QString &text, const char *command) {
    QAction *a = menu_->addAction(text);
    a->setObjectName(text);
    const QString caption = QString::fromUtf8(command);
    connect(a, &QAction::triggered, this, [this, caption] { runCommand(caption); });
  };
  item(QStringLiteral("增加数据"), "增加");
  item(QStringLiteral("修改数据"), "修改");
  item(QStringLiteral("删除数据"), "删除");
  if (profile_.searchCommand)
    item(QStringLiteral("查找数据"), "查找");
  item(QStringLiteral("保存设置"), "保存设置");
  item(QStringLiteral("缩放显示"), "缩放显示");
  item(QStringLiteral("恢复显示"), "恢复显示");
  item(profile_.printMenuItem, "打印");
  item(QStringLiteral("导入数据"), "导入数据");
  item(QStringLiteral("导出数据"), "导出数据");
  item(QStringLiteral("退出"), "退出");
}

// Dispatch by caption; an unknown caption does nothing, as does "查找" when the profile has no
// search command.
void ManagementWindow::runCommand(const QString &caption) {
  if (caption == QStringLiteral("退出"))
    close();
  else if (caption == QStringLiteral("增加"))
    openAddDialog();
  else if (caption == QStringLiteral("修改"))
    openEditDialog();
  else if (caption == QStringLiteral("删除"))
    deleteCurrentRow();
  else if (caption == QStringLiteral("打印"))
    printReport();
  else if (caption == QStringLiteral("缩放显示"))
    autoFitMainGrid();
  else if (caption == QStringLiteral("恢复显示"))
    restoreDisplay();
  else if (caption == QStringLiteral("导出数据"))
    exportData();
  else if (caption == QStringLiteral("查找") && profile_.searchCommand)
    openSearchWindow();
  else if (caption == QStringLiteral("导入数据"))
    importData();
  else if (caption == QStringLiteral("保存设置"))
    saveColumnWidths();
}

int ManagementWindow::currentRow() const { return selectedRow(grid_); }

qint64 ManagementWindow::currentRowid() const {
  const int row = currentRow();
  return row < 0 ? 0 : model_.rowid(row);
}

void ManagementWindow::openAddDialog() {
  // The mode is recorded even when the module opens its own dialog, so its hook can read it
  // through editMode().
  editMode_ = RecordDialog::Add;
  // With the module's own dialog frame and no openDialog hook, the command does nothing.
  if (profile_.dialogFrame == DialogFrame::Own) {
    if (profile_.hooks.openDialog)
      profile_.hooks.openDialog(*this, RecordDialog::Add, 0);
    return;
  }
  RecordDialog dialog(*this, RecordDialog::Add);
  // A dialog whose record failed to load is not shown.
  if (dialog.isLoaded())
    prompts().exec(&dialog);
}

void ManagementWindow::openEditDialog() {
  const qint64 rowid = currentRowid();
  if (currentRow() < 0) {
    warn(this, QStringLiteral("请选择要修改的数据！"));
    return;
  }
  editMode_ = RecordDialog::Modify;
  if (profile_.dialogFrame == DialogFrame::Own) {
    if (profile_.hooks.openDialog)
      profile_.hooks.openDialog(*this, RecordDialog::Modify, rowid);
    return;
  }
  RecordDialog dialog(*this, RecordDialog::Modify, rowid);
  if (dialog.isLoaded())
    prompts().exec(&dialog);
}

void ManagementWindow::deleteCurrentRow() {
  if (currentRow() < 0) {
    warn(this, QStringLiteral("请选择要修改的数据！"));
    return;
  }
  const qint64 rowid = currentRowid();
  if (!askYesNo(this, QStringLiteral("删除提示"), QStringLiteral("你确定要删除这条记录吗？")))
    return;
  QString error;
  // On failure the error text follows the message and the grid is left as it was.
  if (!db_.remove(profile_.table, rowid, &error)) {
    fail(this, QStringLiteral("删除失败！\n") + error);
    return;
  }
  inform(this, QStringLiteral("删除成功！"));
  // Reloads so the deleted record leaves the grid.
  restoreDisplay();
}

void ManagementWindow::openSearchWindow() {
  if (!profile_.searchCommand)
    return;
  // The module's own search hook replaces the built-in search window.
  if (profile_.hooks.openSearch) {
    profile_.hooks.openSearch(*this);
    return;
  }
  SearchWindow search(*this);
  prompts().exec(&search);
}

void ManagementWindow::saveColumnWidths() {
  // The qualified name reaches the free function, not this member; it gets both the current widths
  // and the defaults taken after the first fill.
  tc::tmpl::saveColumnWidths(this, db_, profile_.widthKey, currentColumnWidths(grid_), defaultWidths_);
}

void ManagementWindow::autoFitMainGrid() { autoFitColumns(grid_); }

void ManagementWindow::restoreDisplay() {
  if (profile_.hooks.fillGrid) {
    profile_.hooks.fillGrid(*this, model_);
    // The filler path reapplies the widths read at opening, and passes the table's date-time
    // fields only when the profile shows dates as stored.
    applyWidths(grid_, personalWidths_, profile_.firstColumnWidth,
                profile_.datesAsShown ? dateTimeFields(db_, profile_.table) : QStringList());
  } else {
    loadTableIntoGrid(db_, profile_.table, profile_.widthKey, grid_, &model_, nullptr, profile_.datesAsShown);
  }
  trimMemory();
}

void ManagementWindow::selectRecord(qint64 rowid) {
  // A record the grid does not hold leaves the selection unchanged.
  if (const int row = model_.rowOf(rowid); row >= 0)
    grid_->selectRow(row);
}

void ManagementWindow::printReport() {
  // The Own kind goes straight to the hook; printCommand handles the other kinds.
  if (profile_.print == PrintKind::Own) {
    if (profile_.hooks.print)
      profile_.hooks.print(*this);
    return;
  }
  printCommand(*this);
}

void ManagementWindow::exportData() { exportCommand(*this); }

void ManagementWindow::importData() {
  // Import runs only when the profile allows it, though its toolbar button and menu item are still
  // shown.
  if (profile_.import)
    importCommand(*this);
}

} // namespace tc::tmpl
