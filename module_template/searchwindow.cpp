#include "searchwindow.h"

#include "editdialog.h"
#include "grid.h"
#include "managementwindow.h"
#include "output.h"
#include "prompts.h"
#include "shell.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QVBoxLayout>

namespace tc::tmpl {

SearchWindow::SearchWindow(ManagementWindow &window) : QDialog(&window), window_(window) {
  const ModuleProfile &p = window.profile();
  setObjectName(QStringLiteral("search_window"));
  setWindowTitle(p.searchTitle);
  resize(p.searchSize);
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(7, 5, 7, 7);
  auto *group = new QGroupBox(p.searchGroup, this);
  outer->addWidget(group);
  auto *g = new QGridLayout(group);
  Db &db = window.db();
  for (int i = 0; i < p.searchInputs.size(); ++i) {
    const Input &in = p.searchInputs[i];
    const int row = i / 3, col = (i % 3) * 2;
    auto *label = new QLabel(in.label(), group);
    g->addWidget(label, row, col, Qt::AlignRight);
    QWidget *w;
    if (in.isCombo()) {
      auto *c = new QComboBox(group);
      c->setEditable(true);
      c->setInsertPolicy(QComboBox::NoInsert);
      if (!in.dictionary.isEmpty())
        RecordDialog::fillComboFromTable(db, in.dictionary, QString(), c);
      c->addItems(in.items);
      // The criteria start empty.
      c->setCurrentIndex(-1);
      c->setEditText(QString());
      w = c;
    } else {
      w = new QLineEdit(group);
    }
    w->setObjectName(in.name);
    label->setBuddy(w);
    g->addWidget(w, row, col + 1);
  }
  grid_ = makeGrid(this, &model_);
  outer->addWidget(grid_, 1);
  menu_ = new QMenu(this);
  menu_->setObjectName(QStringLiteral("菜单"));
  QAction *exportAction = menu_->addAction(QStringLiteral("导出结果"));
  exportAction->setObjectName(QStringLiteral("导出结果"));
  connect(exportAction, &QAction::triggered, this, [this] { exportSearchResults(this, model_); });
  connect(grid_, &QTableView::customContextMenuRequested, this,
          [this](const QPoint &pos) { menu_->popup(grid_->viewport()->mapToGlobal(pos)); });

  for (const auto &[field, format] : p.columnFormats)
    model_.setColumnFormat(field, format);
  loadTableIntoGrid(db, p.table, p.widthKey, grid_, &model_);
  trimMemory();

  // Connected only now, so that filling the lists runs no search.
  for (const Input &in : p.searchInputs) {
    if (auto *c = findChild<QComboBox *>(in.name))
      connect(c, &QComboBox::currentTextChanged, this, [this] { runSearch(); });
    else if (auto *e = findChild<QLineEdit *>(in.name); e && in.sameDay)
      connect(e, &QLineEdit::editingFinished, this, [this] { runSearch(); });
    else if (e)
      connect(e, &QLineEdit::textChanged, this, [this] { runSearch(); });
  }
}

QString SearchWindow::text(const QString &name) const {
  if (auto *e = findChild<QLineEdit *>(name))
    return e->text();
  if (auto *c = findChild<QComboBox *>(name))
    return c->currentText();
  return {};
}

QString SearchWindow::likePattern(const QString &typed) {
  QString t = typed;
  t.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  t.replace(QLatin1Char('%'), QStringLiteral("\\%"));
  t.replace(QLatin1Char('_'), QStringLiteral("\\_"));
  return QLatin1Char('%') + t + QLatin1Char('%');
}

QString SearchWindow::query(QVariantList *params) const {
  const ModuleProfile &p = window_.profile();
  Db &db = window_.db();
  QStringList where;
  for (const Input &in : p.searchInputs) {
    if (in.field.isEmpty())
      continue;
    const QString typed = text(in.name);
    if (in.sameDay) {
      if (typed.isEmpty())
        continue;
      const auto day = sameDayCriterion(typed);
      if (!day)
        return QString();
      *params << *day;
      where << QStringLiteral("substr(%1, 1, 10) = ?%2").arg(Db::quote(in.field)).arg(params->size());
      continue;
    }
    // An empty criterion matches every value but NULL, exactly as LIKE '%%' does, at less cost.
    if (typed.isEmpty()) {
      where << QStringLiteral("%1 IS NOT NULL").arg(Db::quote(in.field));
      continue;
    }
    *params << likePattern(typed);
    where << QStringLiteral("%1 LIKE ?%2 ESCAPE '\\'").arg(Db::quote(in.field)).arg(params->size());
  }
  QString sql = QStringLiteral("SELECT %1 FROM %2").arg(gridSelectList(db, p.table), Db::quote(p.table));
  if (!where.isEmpty())
    sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
  return sql + QStringLiteral(" ORDER BY rowid");
}

std::optional<QString> SearchWindow::sameDayCriterion(const QString &typed) {
  QString t = typed;
  t.replace(QStringLiteral("年"), QStringLiteral("-")).replace(QStringLiteral("月"), QStringLiteral("-"));
  t.remove(QStringLiteral("日"));
  return parseDateText(t);
}

void SearchWindow::runSearch() {
  const ModuleProfile &p = window_.profile();
  QVariantList params;
  const QString sql = query(&params);
  if (sql.isEmpty()) { // a date criterion that is no date finds nothing
    model_.clearRows();
    if (!p.searchEmptyMessage.isEmpty())
      fail(this, p.searchEmptyMessage);
    return;
  }
  if (!model_.loadQueryByName(window_.db(), sql, params)) {
    if (!p.searchFailedMessage.isEmpty()) {
      fail(this, p.searchFailedMessage);
      return;
    }
    model_.clearRows();
    return;
  }
  if (model_.recordCount() == 0 && !p.searchEmptyMessage.isEmpty())
    fail(this, p.searchEmptyMessage);
  trimMemory();
}
} // namespace tc::tmpl
