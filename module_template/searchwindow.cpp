#include "searchwindow.h"

#include "datebox.h"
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
  Db &db = window.db();
  // The criteria start empty.
  layoutInputs(this, outer, p.searchGroup, p.searchInputs, 3, db);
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
  if (p.hooks.fillGrid) {
    // The filler modules show their own grid, with the widths their window opened with.
    p.hooks.fillGrid(window, model_);
    applyWidths(grid_, window.personalWidths(), p.firstColumnWidth);
  } else {
    loadTableIntoGrid(db, p.table, p.widthKey, grid_, &model_, nullptr, p.datesAsShown);
  }
  trimMemory();

  // Connected only now, so that filling the lists runs no search.
  for (const Input &in : p.searchInputs) {
    if (auto *c = findChild<QComboBox *>(in.name))
      connect(c, &QComboBox::currentTextChanged, this, [this] { runSearch(); });
    else if (auto *d = findChild<DateBox *>(in.name))
      // A date counts once it is typed whole or picked.
      connect(d, &DateBox::committed, this, [this] { runSearch(); });
    else if (auto *e = findChild<QLineEdit *>(in.name); e && in.sameDay)
      connect(e, &QLineEdit::editingFinished, this, [this] { runSearch(); });
    else if (e)
      connect(e, &QLineEdit::textChanged, this, [this] { runSearch(); });
  }
}

QString SearchWindow::text(const QString &name) const {
  return inputText(findChild<QWidget *>(name));
}

QString SearchWindow::likeCondition(const QString &expression, const QString &typed,
                                    QVariantList *params) {
  // An empty criterion matches every value but NULL, exactly as LIKE '%%' does, at less cost.
  if (typed.isEmpty())
    return QStringLiteral("%1 IS NOT NULL").arg(expression);
  *params << likePattern(typed);
  return QStringLiteral("%1 LIKE ?%2 ESCAPE '\\'").arg(expression).arg(params->size());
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
  if (p.hooks.searchConditions) {
    if (!p.hooks.searchConditions(*this, &where, params))
      return {};
  } else {
    for (const Input &in : p.searchInputs) {
      if (in.field.isEmpty())
        continue;
      if (in.sameDay) {
        const QString typed = text(in.name);
        if (typed.isEmpty())
          continue;
        const auto day = sameDayCriterion(typed);
        if (!day)
          return {};
        *params << *day;
        where << QStringLiteral("substr(%1, 1, 10) = ?%2").arg(Db::quote(in.field)).arg(params->size());
        continue;
      }
      const QString expression = p.datesAsShown ? fieldAsShown(db, p.table, in.field) : Db::quote(in.field);
      where << likeCondition(expression, text(in.name), params);
    }
  }
  QString sql = QStringLiteral("SELECT %1 FROM %2").arg(gridSelectList(db, p.table, p.datesAsShown), Db::quote(p.table));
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
  if (sql.isEmpty() && !p.searchEmptyMessage.isEmpty()) { // a date criterion that is no date finds nothing
    model_.clearRows();
    fail(this, p.searchEmptyMessage);
    return;
  }
  if (sql.isEmpty() || !model_.loadQueryByName(window_.db(), sql, params)) {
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
