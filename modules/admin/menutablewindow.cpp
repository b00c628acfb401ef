/*
 * Shows the whole 菜单表 in a grid inside a self-deleting window whose toolbar and context menu both
 * route, by caption, into one dispatcher. Editing opens a modal MenuEditWindow for the selected
 * row's rowid. That window must load() the record before it is shown, checks and writes only 菜单名,
 * 图标 and 个性列宽, then calls back to refill the grid. The icon picker it opens reports its choice
 * through the file-wide g_pickedIcon, which pickedIcon() also exposes.
 */
#include "menutablewindow.h"
#include "admin.h"
#include "facebutton.h"
#include "imagegroup.h"
#include "paths.h"
#include "prompts.h"
#include "skin.h"

#include <QAction>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace tc::admin {
namespace {

const QString kTable = QStringLiteral("菜单表");
const QString kNotSuperAdmin = QStringLiteral("当前操作除了“超级管理员”其他用户都无权操作！");
const QString kNoRow = QStringLiteral("你还没有选择相应的菜单！");
// Widths of the grid's first eight columns in field order; with more fields the rest keep the
// default width.
constexpr int kColumnWidths[] = {30, 60, 110, 60, 40, 160, 60, 360};
// Number of pictures offered by the picker and the exclusive bound checked by iconIndex, so valid
// indices are 0 to 233.
constexpr int kIconCount = 234;
const QColor kGrey(192, 192, 192);

// Written by the picker on a double click and read by pickIcon and pickedIcon; it keeps the last
// pick across pickers.
int g_pickedIcon = 0;

// Whole numbers 0 to 233 only: the picture index of the big image group.
std::optional<int> iconIndex(const QString &text) {
  // One to three ASCII digits, so "007" passes as 7 while "-1", " 5" and "1000" fail before toInt.
  static const QRegularExpression digits(QStringLiteral("^[0-9]{1,3}$"));
  if (!digits.match(text).hasMatch())
    return std::nullopt;
  const int n = text.toInt();
  // "250" passes the pattern but 250 >= 234, so it gives nullopt.
  return n < kIconCount ? std::optional<int>(n) : std::nullopt;
}

// Result is handed back through g_pickedIcon rather than a return value; accept() marks a real
// pick.
class IconPicker : public QDialog {
public:
  explicit IconPicker(QWidget *editWindow) : QDialog(editWindow) {
    setObjectName(QStringLiteral("icon_picker_window"));
    // Without a caption of its own the window manager would show the program's name.
    setWindowTitle(QStringLiteral("选择图标"));
    resize(280, 180);
    auto *list = new QListWidget(this);
    list->setObjectName(QStringLiteral("超级列表框1"));
    list->setGeometry(0, 0, 280, 180);
    list->setViewMode(QListView::IconMode);
    list->setIconSize(QSize(32, 32));
    list->setResizeMode(QListView::Adjust);
    list->setMovement(QListView::Static);
    list->setDragEnabled(false);
    ImageGroup pictures;
    pictures.load(programPath(QString::fromUtf8(names::bigImageGroup))); // missing: texts only
    // Items are added in index order with their index as text, so list->row(item) equals the
    // picture index.
    for (int i = 0; i < kIconCount; ++i)
      new QListWidgetItem(pictures.icon(i), QString::number(i), list);
    connect(list, &QListWidget::itemDoubleClicked, this, [this, list](QListWidgetItem *item) {
      g_pickedIcon = list->row(item);
      accept();
    });
    move(editWindow->x() + 130, editWindow->y() + 108);
  }
};

// One 菜单表 row addressed by id: code, parent code, DLL and kind are shown read-only, while caption,
// icon and widths can be saved.
class MenuEditWindow : public QDialog {
public:
  MenuEditWindow(QWidget *parent, Db &db, const tmpl::Module &module, qint64 id,
                 std::function<void()> saved)
      : QDialog(parent), db_(db), module_(module), id_(id), saved_(std::move(saved)) {
    setObjectName(QStringLiteral("menu_edit_window"));
    setWindowTitle(QStringLiteral("修改菜单"));
    setGeometry(50, 50, 430, 210);
    setFixedSize(430, 210);
    auto *group = new QGroupBox(QStringLiteral("修改菜单"), this);
    group->setGeometry(8, 8, 410, 165);
    // The bool greys and locks a box, so only 菜单名称, 图标索引 and 个性列宽 stay editable.
    code_ = box(group, "菜单编号：", "编辑框_菜单编号", {69, 16, 135, 20}, true);
    caption_ = box(group, "菜单名称：", "编辑框_菜单名称", {277, 16, 120, 20}, false);
    parentCode_ = box(group, "上级编号：", "编辑框_上级编号", {69, 48, 135, 20}, true);
    icon_ = box(group, "图标索引：", "编辑框_图标索引", {277, 48, 98, 20}, false);
    library_ = box(group, "调用 DLL：", "编辑框_调用DLL", {69, 80, 135, 20}, true);
    kind_ = box(group, "菜单类别：", "编辑框_菜单类别", {277, 80, 120, 20}, true);
    widths_ = box(group, "个性列宽：", "编辑框_个性列宽", {69, 112, 330, 20}, false);
    auto *pick = new QPushButton(QStringLiteral("…"), group);
    pick->setObjectName(QStringLiteral("按钮_载入图标修改窗口"));
    pick->setGeometry(377, 48, 20, 20);
    pick->setAutoDefault(false);
    // The skin's button padding is wider than this small button: without this only a dot shows.
    pick->setStyleSheet(QStringLiteral("QPushButton { padding: 0px; }"));
    auto *note = new QLabel(QStringLiteral("注：个性列宽分隔符是英文状态的\",\"不是中文状态的\"，\"。"), group);
    note->setGeometry(8, 139, 315, 20);
    auto *save = new FaceButton(QStringLiteral("保存设置"), group);
    save->setObjectName(QStringLiteral("超级按钮1"));
    save->setGeometry(339, 139, 60, 20);
    FaceButton::setButtonFaces({save}, QStringLiteral("60X20"));
    save->setDefault(true); // Return saves
    caption_->setFocus();
    connect(pick, &QPushButton::clicked, this, [this] { pickIcon(); });
    connect(save, &QPushButton::clicked, this, [this] { saveRow(); });
    applySkin(this);
  }

  // Reads the record into the boxes; false when it is gone.
  bool load() {
    // Column order matches the boxes array below, so rs->text(0, c) fills boxes[c].
    auto rs = db_.query(QStringLiteral("SELECT \"编号\", \"菜单名\", \"上级编号\", \"图标\", \"调用DLL\", "
                                       "\"菜单类别\", \"个性列宽\" FROM \"菜单表\" WHERE \"id\" = ?1"),
                        {id_});
    // A failed query and a vanished row both return false; the caller then refreshes its grid.
    if (!rs || rs->empty())
      return false;
    QLineEdit *boxes[] = {code_, caption_, parentCode_, icon_, library_, kind_, widths_};
    for (int c = 0; c < 7; ++c)
      boxes[c]->setText(rs->text(0, c));
    // Baseline that saveRow compares against to decide whether the caption changed.
    storedCaption_ = caption_->text();
    // Toolbar entries, the items under 系统管理 and three items without a grid of their own
    // have no column widths to edit.
    const QString parent = parentCode_->text(), code = code_->text();
    // Greying makes widths_ read-only, which saveRow takes to mean 个性列宽 is left untouched.
    if (parent == QStringLiteral("0") || parent == QStringLiteral("1006") ||
        code == QStringLiteral("1004_03") || code == QStringLiteral("1004_04") ||
        code == QStringLiteral("1008_01"))
      greyOut(widths_);
    return true;
  }

private:
  // The label sits 64 pixels left of the edit and is 62 wide: place.left() 69 puts it at x 5.
  QLineEdit *box(QWidget *group, const char *label, const char *name, QRect place, bool readOnly) {
    auto *l = new QLabel(QString::fromUtf8(label), group);
    l->setGeometry(place.left() - 64, place.top(), 62, 20);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto *e = new QLineEdit(group);
    e->setObjectName(QString::fromUtf8(name));
    e->setGeometry(place);
    if (readOnly)
      greyOut(e);
    return e;
  }
  // Sets the same grey both in the palette and as a stylesheet background.
  static void greyOut(QLineEdit *e) {
    e->setReadOnly(true);
    QPalette p = e->palette();
    p.setColor(QPalette::Base, kGrey);
    e->setPalette(p);
    e->setStyleSheet(QStringLiteral("background-color: rgb(192, 192, 192);"));
  }

  void pickIcon() {
    IconPicker picker(this);
    // Only a double click on a picture changes the box; a picker closed otherwise keeps it.
    if (prompts().exec(&picker) == QDialog::Accepted)
      icon_->setText(QString::number(g_pickedIcon));
  }

  // Checks run in order: rights, caption, icon, widths, caption uniqueness. Each failure returns
  // before anything is written.
  void saveRow() {
    if (module_.state().currentUser != kSuperAdmin)
      return warn(this, kNotSuperAdmin);
    const QString caption = caption_->text();
    // A caption kept as it is needs no check: the book stock row has none and must stay so
    // (the menus skip it) while its widths are edited.
    const bool captionChanged = caption != storedCaption_;
    // An empty caption is rejected only when it differs from the stored one.
    if (captionChanged && caption.isEmpty())
      return fail(this, QStringLiteral("菜单名称不能为空！"));
    const auto icon = iconIndex(icon_->text());
    if (!icon)
      return fail(this, QStringLiteral("图标索引只能是0到233之间的整数！"));
    const bool widthsEditable = !widths_->isReadOnly();
    static const QRegularExpression widthList(QStringLiteral("^[0-9,]*$"));
    // The pattern accepts an empty text, so the widths can be cleared; "60，80" with a full-width
    // comma fails.
    if (widthsEditable && !widthList.match(widths_->text()).hasMatch())
      return fail(this, QStringLiteral("个性列宽只能由数字和英文逗号组成！"));
    // The main program finds its rows by caption: two rows of one caption would shadow each other.
    if (captionChanged) {
      // Own id is excluded, so only other rows with this caption count.
      auto same = db_.scalar(QStringLiteral("SELECT count(*) FROM \"菜单表\" WHERE \"菜单名\" = ?1 AND \"id\" <> ?2"),
                             {caption, id_});
      if (!same)
        return fail(this, QStringLiteral("修改失败！"));
      if (same->toLongLong() != 0)
        return fail(this, QStringLiteral("菜单名称“%1”已经存在！").arg(caption));
    }
    // Only these columns are written; the read-only boxes never reach the database.
    QList<QPair<QString, QVariant>> values{{QStringLiteral("菜单名"), caption},
                                           {QStringLiteral("图标"), *icon}};
    // A greyed widths box is left as stored.
    if (widthsEditable)
      values.append({QStringLiteral("个性列宽"), widths_->text()});
    if (!db_.update(kTable, id_, values))
      return fail(this, QStringLiteral("修改失败！"));
    inform(this, QStringLiteral("修改成功！"));
    // Refills the parent's grid; the edit window stays open after a save.
    saved_();
  }

  // Refers to the table window's own Db; the edit dialog lives on the stack of openEditWindow, so
  // it never outlives it.
  Db &db_;
  const tmpl::Module &module_;
  qint64 id_;
  std::function<void()> saved_;
  QString storedCaption_;
  QLineEdit *code_, *caption_, *parentCode_, *icon_, *library_, *kind_, *widths_;
};

class MenuTableWindow : public QWidget {
public:
  explicit MenuTableWindow(tmpl::Module &module) : module_(module) {
    setObjectName(QStringLiteral("menu_table_window"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(module.state().title);
    setGeometry(50, 50, 800, 519);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 5, 4, 4);
    layout->setSpacing(1);
    auto *toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("工具条"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar->setIconSize(QSize(32, 32));
    toolbar->setMovable(false);
    // Numbers are picture indices of the big image group; each action's text is its caption, which
    // command() matches.
    addToolButtons(toolbar, {{"增加菜单", 51}, {"修改菜单", 52}, {"删除菜单", 38}, {"退出", 207}});
    connect(toolbar, &QToolBar::actionTriggered, this, [this](QAction *a) { command(a->text()); });
    layout->addWidget(toolbar);

    grid_ = new QTableWidget(this);
    grid_->setObjectName(QStringLiteral("高级表格1"));
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->verticalHeader()->hide();
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(grid_, 1);
    connect(grid_, &QTableWidget::cellDoubleClicked, this, [this] { openEditWindow(); });

    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("菜单"));
    // Menu texts differ from the toolbar captions ("添加菜单", "退    出"), so each is paired with the
    // caption command() expects.
    const std::pair<const char *, const char *> items[] = {
        {"添加菜单", "增加菜单"}, {"修改菜单", "修改菜单"}, {"删除菜单", "删除菜单"}, {"退    出", "退出"}};
    for (const auto &[text, caption] : items) {
      const QString c = QString::fromUtf8(caption);
      menu_->addAction(QString::fromUtf8(text), this, [this, c] { command(c); })
          ->setObjectName(QString::fromUtf8(text));
    }
    connect(grid_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { menu_->popup(grid_->viewport()->mapToGlobal(pos)); });
    applySkin(this);
    // A failure only shows a message; the window still opens, with an empty grid.
    fillGrid();
  }

private:
  void command(const QString &caption) {
    if (caption == QStringLiteral("增加菜单"))
      inform(this, QStringLiteral("此项功能还在开发中...请等待..."));
    else if (caption == QStringLiteral("修改菜单"))
      openEditWindow();
    else if (caption == QStringLiteral("删除菜单"))
      deleteRow();
    else if (caption == QStringLiteral("退出"))
      close();
  }

  // The record of the selected row (its id, which is the rowid); 0 when none is selected.
  qint64 selectedId() const {
    // Single selection of whole rows, so there is at most one entry.
    const auto rows = grid_->selectionModel()->selectedRows();
    if (rows.isEmpty())
      return 0;
    const QTableWidgetItem *item = grid_->item(rows.front().row(), 0);
    // Column 0 carries the rowid set by fillGrid; a missing item gives 0, the "none" value.
    return item ? item->data(Qt::UserRole).toLongLong() : 0;
  }

  void fillGrid() {
    // Remembered so the same record can be selected again after the refill.
    const qint64 keep = selectedId();
    grid_->clear();
    grid_->setRowCount(0);
    QString error;
    // Opens the database only when it is not already open; on failure the grid is left with no
    // columns.
    if (!db_.isOpen() && !db_.openProgramDatabase(&error)) {
      grid_->setColumnCount(0);
      return fail(this, QStringLiteral("数据库连接失败！"));
    }
    QStringList fields;
    // Headers come from the field list and cells from readTable by the same column index c.
    for (const Field &f : db_.fields(kTable))
      fields << f.name;
    auto rs = db_.readTable(kTable);
    grid_->setColumnCount(fields.size());
    grid_->setHorizontalHeaderLabels(fields);
    // With ten fields, only columns 0 to 7 take widths from kColumnWidths.
    for (int c = 0; c < fields.size() && c < int(std::size(kColumnWidths)); ++c)
      grid_->setColumnWidth(c, kColumnWidths[c]);
    // When reading fails after the headers are set, the grid shows headers and no rows.
    if (!rs)
      return fail(this, QStringLiteral("数据库连接失败！"));
    grid_->setRowCount(int(rs->size()));
    for (int r = 0; r < int(rs->size()); ++r) {
      const QColor colour = r % 2 == 0 ? QColor(255, 255, 255) : QColor(190, 230, 230);
      for (int c = 0; c < fields.size(); ++c) {
        auto *item = new QTableWidgetItem(rs->text(r, c));
        item->setTextAlignment(Qt::AlignCenter);
        item->setBackground(colour);
        if (c == 0)
          item->setData(Qt::UserRole, rs->rows[r].rowid);
        grid_->setItem(r, c, item);
      }
      // A deleted record has no row left, so nothing is selected after a refill.
      if (rs->rows[r].rowid == keep)
        grid_->selectRow(r);
    }
  }

  void openEditWindow() {
    const qint64 id = selectedId();
    if (id == 0)
      return inform(this, kNoRow);
    // The callback refills this grid after each save, and fillGrid restores the selection by
    // rowid.
    MenuEditWindow edit(this, db_, module_, id, [this] { fillGrid(); });
    // A row gone since the grid was filled makes load() fail, and the refill then drops it from
    // view.
    if (!edit.load()) {
      fail(this, QStringLiteral("读取菜单失败！"));
      return fillGrid();
    }
    prompts().exec(&edit);
  }

  // The selection is checked before rights, so without one every user sees kNoRow.
  void deleteRow() {
    const qint64 id = selectedId();
    if (id == 0)
      return inform(this, kNoRow);
    if (module_.state().currentUser != kSuperAdmin)
      return warn(this, kNotSuperAdmin);
    // Only Yes goes on; No or closing the prompt leaves the row.
    if (prompts().message(this, Icon::None, QString(),
                          QStringLiteral("你确定要删除此项菜单吗？删除将不导致不能恢复！"),
                          Buttons::YesNo) != Answer::Yes)
      return;
    if (!db_.remove(kTable, id))
      return fail(this, QStringLiteral("删除菜单失败！"));
    inform(this, QStringLiteral("删除菜单成功"));
    fillGrid();
  }

  tmpl::Module &module_;
  Db db_;
  QTableWidget *grid_ = nullptr;
  QMenu *menu_ = nullptr;
};

} // namespace

// Heap window that deletes itself when closed; the caller does not own it.
QWidget *createMenuTableWindow(tmpl::Module &module) { return new MenuTableWindow(module); }

// 0 until the first pick is made while the library is loaded.
int pickedIcon() { return g_pickedIcon; }

} // namespace tc::admin
