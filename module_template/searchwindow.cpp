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
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sqlcipher/sqlite3.h>

namespace tc::tmpl {

// What the window's thread and the search thread share. Only the search thread touches db.
struct SearchRunner {
  std::atomic<quint64> latest{0};  // generation of the newest criteria; max means closing
  std::atomic<quint64> running{0}; // generation of the query being stepped
  Db db;
  bool opened = false;
  QString openError;

  std::mutex mutex;
  std::condition_variable arrived;
  struct Result {
    quint64 generation = 0;
    bool ok = false;
    GridModel::Store rows;
    QString error;
  } result; // guarded by mutex

  // SQLite's progress callback: a nonzero answer interrupts the query, which a newer
  // keystroke has made useless.
  static int stale(void *self) {
    auto *r = static_cast<SearchRunner *>(self);
    return r->running.load() != r->latest.load() ? 1 : 0;
  }

  QObject *window = nullptr; // told when a result has arrived

  void run(quint64 generation, const QStringList &fields, const QString &sql, const QVariantList &params,
           const GridModel::Store::Extent &expected, const std::function<void()> &arrivedCall) {
    if (generation != latest.load())
      return; // a newer query is queued behind this one
    if (!opened) {
      opened = true;
      if (ManagementWindow::openWindowDatabase(db, &openError))
        sqlite3_progress_handler(db.handle(), 1000, &SearchRunner::stale, this);
    }
    Result r;
    r.generation = generation;
    running.store(generation);
    if (db.isOpen())
      r.ok = GridModel::fetchByName(db, fields, sql, params, expected, &r.rows, &r.error);
    else
      r.error = openError;
    if (generation != latest.load())
      return; // interrupted or overtaken: the newer query answers
    {
      std::lock_guard lock(mutex);
      result = std::move(r);
      arrived.notify_all();
    }
    // Queued to the window's thread; a window deleted meanwhile drops the call with its events.
    QMetaObject::invokeMethod(window, arrivedCall, Qt::QueuedConnection);
  }
};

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
  connect(exportAction, &QAction::triggered, this,
          [this] { exportSearchResults(this, model(), window_.db().fields(window_.profile().table)); });
  connect(grid_, &QTableView::customContextMenuRequested, this,
          [this](const QPoint &pos) { menu_->popup(grid_->viewport()->mapToGlobal(pos)); });

  for (const auto &[field, format] : p.columnFormats)
    model_.setColumnFormat(field, format);
  for (const auto &[field, caption] : p.columnCaptions)
    model_.setColumnCaption(field, caption);
  if (p.hooks.fillGrid) {
    // The filler modules show their own grid, with the widths their window opened with.
    p.hooks.fillGrid(window, model_);
    applyWidths(grid_, window.personalWidths(), p.firstColumnWidth,
                p.datesAsShown ? dateTimeFields(db, p.table) : QStringList());
  } else {
    loadTableIntoGrid(db, p.table, p.widthKey, grid_, &model_, nullptr, p.datesAsShown);
  }
  trimMemory();

  runner_ = std::make_shared<SearchRunner>();
  runner_->window = this;
  thread_ = new QThread(this);
  worker_ = new QObject;
  worker_->moveToThread(thread_);
  connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
  thread_->start();

  // Connected only now, so that filling the lists runs no search.
  for (const Input &in : p.searchInputs) {
    if (auto *c = findChild<QComboBox *>(in.name))
      connect(c, &QComboBox::currentTextChanged, this, [this] { searchAsYouType(); });
    else if (auto *d = findChild<DateBox *>(in.name))
      // A date counts once it is typed whole or picked.
      connect(d, &DateBox::committed, this, [this] { runSearch(); });
    else if (auto *e = findChild<QLineEdit *>(in.name); e && in.sameDay)
      connect(e, &QLineEdit::editingFinished, this, [this] { runSearch(); });
    else if (e)
      connect(e, &QLineEdit::textChanged, this, [this] { searchAsYouType(); });
  }
}

SearchWindow::~SearchWindow() {
  runner_->latest.store(~quint64(0)); // interrupts a running query
  thread_->quit();
  thread_->wait();
  runner_->db.close();
}

GridModel &SearchWindow::model() {
  deliver(true);
  return model_;
}

QString SearchWindow::text(const QString &name) const {
  return inputText(findChild<QWidget *>(name));
}

namespace {
// displayMoney() in SQL: a number within the money bound with two decimals; other values
// (text that is no number) show as they are and are matched as stored.
QString moneyAsShown(const QString &expression) {
  return QStringLiteral("CASE WHEN typeof(") + expression + QStringLiteral(") IN ('integer','real') AND abs(") +
         expression + QStringLiteral(") <= ") + maxMoneyText() + QStringLiteral(" THEN printf('%.2f', ") +
         expression + QStringLiteral(") END");
}
} // namespace

void SearchWindow::addCriterion(QStringList *where, const QString &expression, const QString &typed,
                                QVariantList *params, CellFormat shown) {
  // An empty criterion leaves its field free, NULL included: a row imported from a sheet
  // without that column is still found.
  if (typed.isEmpty())
    return;
  *params << likePattern(typed);
  const QString like = QStringLiteral(" LIKE ?%1 ESCAPE '\\'").arg(params->size());
  QStringList alternatives{expression + like};
  switch (shown) {
  case CellFormat::Money:
    alternatives << moneyAsShown(expression) + like;
    break;
  case CellFormat::Date:
    alternatives << dateAsShown(expression) + like;
    [[fallthrough]];
  case CellFormat::DateText:
    // A whole date finds its day in every spelling the date box reads ("2024/2/29",
    // "2024-2-29", "2024年2月29日"); a part of one matches as typed.
    if (const auto day = parseDateText(typed); day && day->size() == 10) {
      *params << *day;
      alternatives << QStringLiteral("day_of(%1) = ?%2").arg(expression).arg(params->size());
    }
    break;
  case CellFormat::Text:
    break;
  }
  *where << (alternatives.size() == 1
                 ? alternatives.front()
                 : QLatin1Char('(') + alternatives.join(QStringLiteral(" OR ")) + QLatin1Char(')'));
}

CellFormat SearchWindow::shownFormat(const ModuleProfile &profile, const QString &field) {
  for (const auto &[f, format] : profile.columnFormats)
    if (f == field)
      return format;
  return CellFormat::Text;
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
        const auto condition = sameDayCondition(in.field, typed, params);
        if (!condition)
          return {};
        where << *condition;
        continue;
      }
      QString expression = Db::quote(in.field);
      CellFormat shown = shownFormat(p, in.field);
      if (p.datesAsShown && fieldKind(db.fields(p.table), in.field) == FieldKind::DateTime) {
        // Compared as the grid shows it ("2009年10月5日"): a text that holds a date.
        expression = dateAsShown(expression);
        shown = CellFormat::DateText;
      }
      addCriterion(&where, expression, text(in.name), params, shown);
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

std::optional<QString> SearchWindow::sameDayCondition(const QString &field, const QString &typed,
                                                      QVariantList *params) {
  const auto day = sameDayCriterion(typed);
  if (!day)
    return std::nullopt;
  *params << *day;
  // Read as the date box reads it: a day stored in any spelling, or with a time, is that day.
  return QStringLiteral("day_of(%1) = ?%2").arg(Db::quote(field)).arg(params->size());
}

void SearchWindow::runSearch() {
  searchAsYouType();
  deliver(true);
}

void SearchWindow::searchAsYouType() {
  const ModuleProfile &p = window_.profile();
  QVariantList params;
  const QString sql = query(&params);
  // Criteria that give no query, or a query that cannot start, fail at once on this thread:
  // the message comes with the keystroke, and no older search still running replaces the rows.
  if (sql.isEmpty() || !window_.db().check(sql, params)) {
    deliver(true);
    runner_->latest.store(++generation_);
    if (sql.isEmpty() && !p.searchEmptyMessage.isEmpty()) { // a date criterion that is no date finds nothing
      model_.clearRows();
      fail(this, p.searchEmptyMessage);
    } else {
      showFailure();
    }
    return;
  }
  const quint64 generation = ++generation_;
  pending_ = true;
  runner_->latest.store(generation);
  auto arrivedCall = [this] { deliver(false); };
  QMetaObject::invokeMethod(
      worker_,
      [runner = runner_, generation, fields = model_.fields(), sql, params,
       expected = model_.store().extent(), arrivedCall] {
        runner->run(generation, fields, sql, params, expected, arrivedCall);
      },
      Qt::QueuedConnection);
}

void SearchWindow::deliver(bool wait) {
  if (!pending_)
    return;
  SearchRunner::Result r;
  {
    std::unique_lock lock(runner_->mutex);
    if (wait)
      runner_->arrived.wait(lock, [&] { return runner_->result.generation == generation_; });
    else if (runner_->result.generation != generation_)
      return; // an older answer: the newest one will call again
    r = std::move(runner_->result);
    runner_->result = {};
    runner_->result.generation = r.generation;
  }
  pending_ = false;
  if (!r.ok) {
    showFailure();
    return;
  }
  model_.setFetched(std::move(r.rows));
  if (model_.recordCount() == 0 && !window_.profile().searchEmptyMessage.isEmpty())
    fail(this, window_.profile().searchEmptyMessage);
  trimMemory();
}

void SearchWindow::showFailure() {
  if (!window_.profile().searchFailedMessage.isEmpty())
    fail(this, window_.profile().searchFailedMessage);
  else
    model_.clearRows();
}
} // namespace tc::tmpl
