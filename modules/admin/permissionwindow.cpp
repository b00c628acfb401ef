#include "permissionwindow.h"
#include "admin.h"
#include "prompts.h"
#include "skin.h"

#include <QAction>
#include <QDialog>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeWidget>

namespace tc::admin {
namespace {

const QString kQueryFailed = QStringLiteral("数据库查询失败！");

// The text of a menu row in the tree. A row without a caption never shows in the menus, yet it
// can be allowed here: it is shown by what it stands for, so no row of the tree is blank.
QString treeCaption(const QString &code, const QString &caption, const QString &library) {
  if (!caption.isEmpty())
    return caption;
  // The book stock's row: it only keeps the column widths of the lending module's stock picker.
  if (code == QStringLiteral("1005_01"))
    return QStringLiteral("图书库存管理");
  return library.isEmpty() ? code : library;
}

// The two marks: a green tick for allowed, a red cross for forbidden.
QIcon markIcon(int picture) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  if (picture == kAllowed) {
    p.setPen(QPen(QColor(30, 150, 50), 2.5));
    p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
  } else {
    p.setPen(QPen(QColor(200, 40, 40), 2.5));
    p.drawLine(QPointF(4, 4), QPointF(12, 12));
    p.drawLine(QPointF(12, 4), QPointF(4, 12));
  }
  return QIcon(pm);
}

class PermissionWindow : public QDialog {
public:
  explicit PermissionWindow(tmpl::Module &module) : module_(module) {
    setObjectName(QStringLiteral("permission_window"));
    setWindowTitle(module.state().title);
    setGeometry(50, 50, 550, 400);
    allowedIcon_ = markIcon(kAllowed);
    forbiddenIcon_ = markIcon(kForbidden);

    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName(QStringLiteral("工具条_导航"));
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar_->setIconSize(QSize(26, 26)); // picture and caption within the bar's 55 pixels
    toolbar_->setGeometry(0, 5, 500, 55);
    addToolButtons(toolbar_, {{"允许操作", 17}, {"禁止操作", 16}, {"保存设置", 171}, {"退出", 207}});
    connect(toolbar_, &QToolBar::actionTriggered, this,
            [this](QAction *a) { toolbarClicked(a->text()); });

    list_ = makeUserList(this, {40, 80, 80});
    list_->setGeometry(5, 64, 180, 264);
    // The tree belongs to the list's current row however it became current: a click, the arrow
    // keys or typing a name's first letters. A click on the row already chosen reads it again.
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { loadUserPermissions(); });
    connect(list_, &QTreeWidget::itemClicked, this, [this] { loadUserPermissions(); });

    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("树型框_权限列表"));
    tree_->setHeaderHidden(true);
    tree_->setGeometry(190, 64, 312, 272);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *i) { expanding(i); });

    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("菜单"));
    for (const char *text : {"允许操作", "禁止操作", "全部展开"}) {
      const QString caption = QString::fromUtf8(text);
      menu_->addAction(caption, this, [this, caption] { toolbarClicked(caption); })
          ->setObjectName(caption);
    }
    connect(tree_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { menu_->popup(tree_->viewport()->mapToGlobal(pos)); });

    status_ = new QStatusBar(this);
    status_->setObjectName(QStringLiteral("状态条_状态"));
    status_->setSizeGripEnabled(false);
    operatorPane_ = new QLabel(status_);
    operatorPane_->setFixedWidth(350);
    databasePane_ = new QLabel(status_);
    databasePane_->setFixedWidth(200);
    status_->addWidget(operatorPane_);
    status_->addWidget(databasePane_);
    applySkin(this);
  }

  bool prepare() {
    if (!db_.openProgramDatabase()) {
      fail(this, QStringLiteral("数据库打开失败！"));
      return false;
    }
    currentGroup_ = groupOf(db_, module_.state().currentUser);
    operatorPane_->setText(QStringLiteral("  当前操作员：") + module_.state().currentUser +
                           QStringLiteral(" ｜ 所在用户组：") + currentGroup_);
    databasePane_->setText(QStringLiteral("  当前数据库为：【本地数据库】"));
    if (!fillUserList(db_, list_))
      fail(this, kQueryFailed);
    // The list grows with its columns so that none is cut (up to half the window, past which it
    // scrolls); the tree keeps its place beside it.
    list_->resize(std::clamp(userListWidth(list_), 180, width() / 2), list_->height());
    placeTree();
    return true;
  }

protected:
  void resizeEvent(QResizeEvent *event) override {
    QDialog::resizeEvent(event);
    const int statusHeight = status_->sizeHint().height();
    status_->setGeometry(0, height() - statusHeight, width(), statusHeight);
    const int listHeight = height() - toolbar_->height() - 65;
    list_->resize(list_->width(), listHeight);
    placeTree();
  }

private:
  void placeTree() {
    tree_->setGeometry(list_->geometry().right() + 6, tree_->y(), width() - list_->width() - 22,
                       list_->height());
  }

  void toolbarClicked(const QString &caption) {
    if (caption == QStringLiteral("允许操作"))
      allow();
    else if (caption == QStringLiteral("禁止操作"))
      forbid();
    else if (caption == QStringLiteral("保存设置"))
      save();
    else if (caption == QStringLiteral("全部展开"))
      expandAll();
    else if (caption == QStringLiteral("退出"))
      close();
  }

  void loadUserPermissions() {
    tree_->clear();
    target_ = chosenUser(list_);
    chosenList_.clear();
    // Nobody chosen: no tree, so no marks are shown for a user the save would not reach.
    if (target_.id == 0)
      return;
    auto v = db_.scalar(QStringLiteral("SELECT \"权限\" FROM \"用户管理\" WHERE \"id\" = ?1"),
                        {target_.id});
    chosenList_ = v ? v->toString() : QString();
    loadChildren(QStringLiteral("0"), nullptr);
  }

  static void setPicture(QTreeWidgetItem *item, int picture, const QIcon &icon) {
    item->setData(0, kPictureRole, picture);
    item->setIcon(0, icon);
  }
  void mark(QTreeWidgetItem *item, int picture) {
    setPicture(item, picture, picture == kAllowed ? allowedIcon_ : forbiddenIcon_);
  }

  // One level of the menu tree under parent (the tree's root for nullptr), marked by the list.
  bool loadChildren(const QString &code, QTreeWidgetItem *parent) {
    auto rows = db_.query(QStringLiteral("SELECT \"id\", \"编号\", \"菜单名\", \"调用DLL\" FROM \"菜单表\" "
                                         "WHERE \"上级编号\" = ?1 ORDER BY \"编号\" ASC"),
                          {code});
    auto counts = db_.query(QStringLiteral("SELECT \"上级编号\", count(*) FROM \"菜单表\" "
                                           "GROUP BY \"上级编号\""));
    if (!rows || !counts) {
      fail(this, kQueryFailed);
      return false;
    }
    QHash<QString, qint64> children;
    for (size_t i = 0; i < counts->size(); ++i)
      children.insert(counts->text(i, 0), counts->rows[i].values.value(1).toLongLong());
    if (parent)
      qDeleteAll(parent->takeChildren());
    for (size_t i = 0; i < rows->size(); ++i) {
      const QString rowCode = rows->text(i, 1);
      auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
      item->setText(0, treeCaption(rowCode, rows->text(i, 2), rows->text(i, 3)));
      item->setData(0, kMenuIdRole, rows->rows[i].values.value(0).toLongLong());
      const bool allowed = chosenList_ == QStringLiteral("*") ||
                           chosenList_.contains(QLatin1Char(',') + rowCode + QLatin1Char(','));
      mark(item, allowed ? kAllowed : kForbidden);
      if (children.value(rowCode) != 0) {
        auto *placeholder = new QTreeWidgetItem(item, {QStringLiteral("正在读取数据...")});
        placeholder->setData(0, kMenuIdRole, kPlaceholderId);
      }
    }
    return true;
  }

  // Every expansion reads the item's level again from the chosen list.
  void expanding(QTreeWidgetItem *item) {
    auto code = db_.scalar(QStringLiteral("SELECT \"编号\" FROM \"菜单表\" WHERE \"id\" = ?1"),
                           {item->data(0, kMenuIdRole)});
    if (!code || !loadChildren(code->toString(), item)) {
      if (!code)
        fail(this, kQueryFailed);
      QSignalBlocker quiet(tree_);
      tree_->collapseItem(item);
    }
  }

  // The items in tree order: each followed by all its descendants, shown or not.
  QList<QTreeWidgetItem *> treeOrder() const {
    QList<QTreeWidgetItem *> out;
    std::function<void(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *i) {
      out << i;
      for (int c = 0; c < i->childCount(); ++c)
        walk(i->child(c));
    };
    for (int t = 0; t < tree_->topLevelItemCount(); ++t)
      walk(tree_->topLevelItem(t));
    return out;
  }

  // Expands the items at indices 0 .. largest id - 1, reading each level as it opens; the bound
  // ends the walk even on a menu table whose rows name themselves as parent.
  void expandAll() {
    auto largest = db_.scalar(QStringLiteral("SELECT \"id\" FROM \"菜单表\" ORDER BY \"id\" DESC LIMIT 1"));
    if (!largest) {
      if (!db_.lastError().isEmpty())
        fail(this, kQueryFailed);
      return;
    }
    const qint64 n = largest->toLongLong();
    for (qint64 index = 0; index < n; ++index) {
      const auto items = treeOrder();
      if (index >= items.size())
        break;
      items[index]->setExpanded(true);
    }
  }

  void allow() {
    QTreeWidgetItem *s = tree_->currentItem();
    if (!s)
      return;
    mark(s, kAllowed);
    if (QTreeWidgetItem *parent = s->parent(); parent && parent->data(0, kPictureRole) != kAllowed)
      mark(parent, kAllowed);
    markSubtree(s, kAllowed);
  }

  void forbid() {
    QTreeWidgetItem *s = tree_->currentItem();
    if (!s)
      return;
    mark(s, kForbidden);
    markSubtree(s, kForbidden);
  }

  void markSubtree(QTreeWidgetItem *x, int picture) {
    for (int c = 0; c < x->childCount(); ++c) {
      mark(x->child(c), picture);
      markSubtree(x->child(c), picture);
    }
  }

  void save() {
    if (target_.id == 0)
      return fail(this, QStringLiteral("请先选择要设置权限的用户！"));
    if (prompts().message(this, Icon::None, QString(),
                          QStringLiteral("注：请确保树形框的表项都处在展开的情况下再保存设置！"
                                         "如果没有请展开后再保存设置！"),
                          Buttons::YesNo) != Answer::Yes)
      return;
    if (target_.group == kSuperAdmin)
      return fail(this, QStringLiteral("超级管理员为最高权限，你无权给他设置权限！"));
    if (!hasAdminRights(currentGroup_))
      return fail(this, QStringLiteral("当前用户所在用户组没有权限管理的操作权！请联系超级管理员提升你的用户权限！"));
    if (currentGroup_ == target_.group)
      return fail(this, QStringLiteral("你无权给自己或其它管理员设置权限，只能给普通用户设置权限！"
                                       "若要给管理员设置权限，请联系超级管理员！"));
    auto codes = db_.query(QStringLiteral("SELECT \"id\", \"编号\" FROM \"菜单表\""));
    if (!codes)
      return fail(this, QStringLiteral("设置保存失败！"));
    QHash<qint64, QString> codeOf;
    for (size_t i = 0; i < codes->size(); ++i)
      codeOf.insert(codes->rows[i].values.value(0).toLongLong(), codes->text(i, 1));
    QString list;
    for (QTreeWidgetItem *item : treeOrder()) {
      const qint64 id = item->data(0, kMenuIdRole).toLongLong();
      if (id != kPlaceholderId && item->data(0, kPictureRole) == kAllowed && codeOf.contains(id))
        list += QLatin1Char(',') + codeOf.value(id);
    }
    list += QLatin1Char(',');
    // Addressed by id, and only while the row still has the group the checks saw.
    if (!db_.exec(QStringLiteral("UPDATE \"用户管理\" SET \"权限\" = ?1 WHERE \"id\" = ?2 "
                                 "AND \"用户组\" = ?3 AND \"用户组\" <> ?4"),
                  {list, target_.id, target_.group, kSuperAdmin}) ||
        db_.changes() != 1)
      return fail(this, QStringLiteral("设置保存失败！"));
    inform(this, QStringLiteral("设置保存成功！"));
  }

  tmpl::Module &module_;
  Db db_;
  QString currentGroup_;
  ListedUser target_;
  QString chosenList_;
  QIcon allowedIcon_, forbiddenIcon_;
  QToolBar *toolbar_ = nullptr;
  QTreeWidget *list_ = nullptr;
  QTreeWidget *tree_ = nullptr;
  QMenu *menu_ = nullptr;
  QStatusBar *status_ = nullptr;
  QLabel *operatorPane_ = nullptr, *databasePane_ = nullptr;
};

} // namespace

QDialog *createPermissionWindow(tmpl::Module &module) {
  auto *w = new PermissionWindow(module);
  if (!w->prepare()) {
    delete w;
    return nullptr;
  }
  return w;
}

} // namespace tc::admin
