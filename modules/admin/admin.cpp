#include "admin.h"
#include "digest.h"
#include "imagegroup.h"
#include "paths.h"

#include <QDialog>
#include <QHeaderView>
#include <QStyle>
#include <QToolBar>
#include <QTreeWidget>

namespace tc::admin {
namespace {
// The widths the list was made with, below which fitting never goes.
constexpr char kLeastWidths[] = "tcLeastWidths";

// Typing a name's first letters finds the user by 用户名, wherever in the row the focus stands.
class UserList : public QTreeWidget {
public:
  using QTreeWidget::QTreeWidget;
  void keyboardSearch(const QString &search) override {
    const QModelIndex current = currentIndex();
    if (!current.isValid() || current.column() != 1)
      selectionModel()->setCurrentIndex(model()->index(current.isValid() ? current.row() : 0, 1),
                                        QItemSelectionModel::NoUpdate);
    QTreeWidget::keyboardSearch(search);
  }
};
} // namespace

bool hasAdminRights(const QString &group) { return group.contains(kAdminGroup); }

QString groupOf(Db &db, const QString &user) {
  auto v = db.scalar(QStringLiteral("SELECT \"用户组\" FROM \"用户管理\" WHERE \"用户名\" = ?1 "
                                    "ORDER BY \"id\" LIMIT 1"),
                     {user});
  return v ? v->toString() : QString();
}

bool usablePassword(const QString &typed) { return !withoutApostrophes(typed).trimmed().isEmpty(); }

QTreeWidget *makeUserList(QWidget *parent, std::initializer_list<int> widths) {
  auto *list = new UserList(parent);
  list->setObjectName(QStringLiteral("超级列表框_人员"));
  list->setHeaderLabels({QStringLiteral("编号"), QStringLiteral("用户名"), QStringLiteral("用户组")});
  list->setRootIsDecorated(false);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  QVariantList least;
  int column = 0;
  for (int w : widths) {
    list->setColumnWidth(column++, w);
    least << w;
  }
  list->setProperty(kLeastWidths, least);
  return list;
}

bool fillUserList(Db &db, QTreeWidget *list) {
  list->clear();
  auto rs = db.query(QStringLiteral("SELECT \"id\", \"用户名\", \"用户组\" FROM \"用户管理\" "
                                    "ORDER BY \"id\" ASC"));
  if (!rs)
    return false;
  for (size_t i = 0; i < rs->size(); ++i) {
    auto *item = new QTreeWidgetItem(list, {rs->text(i, 0), rs->text(i, 1), rs->text(i, 2)});
    item->setData(0, Qt::UserRole, rs->rows[i].values.value(0).toLongLong());
  }
  // A group such as 超级管理员 must not be cut: each column takes its longest text.
  const QVariantList least = list->property(kLeastWidths).toList();
  for (int c = 0; c < list->columnCount(); ++c) {
    list->resizeColumnToContents(c); // its title and its texts
    list->setColumnWidth(c, std::max(least.value(c).toInt(), list->columnWidth(c)));
  }
  return true;
}

int userListWidth(const QTreeWidget *list) {
  int width = 2 * list->frameWidth() + list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
  for (int c = 0; c < list->columnCount(); ++c)
    width += list->columnWidth(c);
  return width;
}

ListedUser chosenUser(const QTreeWidget *list) {
  // The chosen row is the selected one, never an item that merely has the focus.
  const auto selected = list->selectedItems();
  if (selected.isEmpty())
    return {};
  const QTreeWidgetItem *item = selected.front();
  return {item->data(0, Qt::UserRole).toLongLong(), item->text(1), item->text(2)};
}

void addToolButtons(QToolBar *bar, std::initializer_list<ToolButton> buttons) {
  ImageGroup pictures;
  pictures.load(programPath(QString::fromUtf8(names::bigImageGroup))); // missing: no pictures
  for (const ToolButton &b : buttons) {
    const QString caption = QString::fromUtf8(b.caption);
    bar->addAction(pictures.icon(b.picture), caption)->setObjectName(caption);
  }
}

const char *modalUserEntry(tmpl::Module &m, int databaseHandle,
                           QDialog *(*makeDialog)(tmpl::Module &)) {
  // A lambda, not the bare function pointer, keeps std::function's type information private.
  return m.modalEntry(
      "modal", databaseHandle, [makeDialog](tmpl::Module &mod) { return makeDialog(mod); },
      tmpl::Module::ModalResult::CurrentUser);
}

QWidget *modeless(QDialog *window) {
  if (window)
    window->setAttribute(Qt::WA_DeleteOnClose);
  return window;
}

const char *md5Entry(tmpl::Module &m, const char *text) { return m.keep("md5", textMd5Result(text)); }

} // namespace tc::admin
