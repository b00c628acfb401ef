#include "admin.h"
#include "digest.h"
#include "imagegroup.h"
#include "paths.h"

#include <QDialog>
#include <QHeaderView>
#include <QToolBar>
#include <QTreeWidget>

namespace tc::admin {

bool hasAdminRights(const QString &group) { return group.contains(kAdminGroup); }

QString groupOf(Db &db, const QString &user) {
  auto v = db.scalar(QStringLiteral("SELECT \"用户组\" FROM \"用户管理\" WHERE \"用户名\" = ?1 "
                                    "ORDER BY \"id\" LIMIT 1"),
                     {user});
  return v ? v->toString() : QString();
}

bool usablePassword(const QString &typed) { return !withoutApostrophes(typed).trimmed().isEmpty(); }

QTreeWidget *makeUserList(QWidget *parent, std::initializer_list<int> widths) {
  auto *list = new QTreeWidget(parent);
  list->setObjectName(QStringLiteral("超级列表框_人员"));
  list->setHeaderLabels({QStringLiteral("编号"), QStringLiteral("用户名"), QStringLiteral("用户组")});
  list->setRootIsDecorated(false);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  int column = 0;
  for (int w : widths)
    list->setColumnWidth(column++, w);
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
  return true;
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
