#include "searchwindow.h"

#include "editdialog.h"
#include "grid.h"
#include "managementwindow.h"
#include "output.h"
#include "prompts.h"
#include "shell.h"

#include <QComboBox>
#include <QThread>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QVBoxLayout>

#include <atomic>
#include <functional>
#include <condition_variable>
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
      if (db.openProgramDatabase(&openError)) {
        db.exec(QStringLiteral("PRAGMA cache_size = -%1").arg(ManagementWindow::kPageCacheKiB));
        sqlite3_progress_handler(db.handle(), 1000, &SearchRunner::stale, this);
      }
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
  connect(exportAction, &QAction::triggered, this, [this] { exportSearchResults(this, model()); });
  connect(grid_, &QTableView::customContextMenuRequested, this,
          [this](const QPoint &pos) { menu_->popup(grid_->viewport()->mapToGlobal(pos)); });

  loadTableIntoGrid(db, p.table, p.widthKey, grid_, &model_);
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
      connect(c, &QComboBox::currentTextChanged, this, [this] { runSearch(); });
    else if (auto *e = findChild<QLineEdit *>(in.name))
      connect(e, &QLineEdit::textChanged, this, [this] { runSearch(); });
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

void SearchWindow::runSearch() {
  QVariantList params;
  const QString sql = query(&params);
  // A query that cannot start fails at once, on this thread: its message comes with the
  // keystroke and the rows shown stay.
  if (!window_.db().check(sql, params)) {
    deliver(true); // an older search still running must not replace the rows kept
    runner_->latest.store(++generation_);
    showFailure();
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
  trimMemory();
}

void SearchWindow::showFailure() {
  if (!window_.profile().searchFailedMessage.isEmpty())
    fail(this, window_.profile().searchFailedMessage);
  else
    model_.clearRows();
}
} // namespace tc::tmpl
