/*
 * Runs the partial-update window. A check runs on a worker thread, compares the installation with
 * the server's list and fills the grid with one row per candidate. A transfer fetches every ticked
 * row over one FTP login and stages and digest-checks each file; only when all of them arrived
 * does it put them in place together. Worker code never touches widgets: it posts lambdas back
 * with queued invokeMethod, and rowDone fills the failure, obstacle and placed lists before
 * transferDone reads them. check and transfer return at once while worker_ is set, so at most one
 * worker runs, and each run gets a fresh shared cancel flag.
 */
#include "partialwindow.h"
#include "placingnote.h"
#include "facebutton.h"
#include "netio.h"
#include "paths.h"
#include "prompts.h"
#include "shell.h"
#include "skin.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>

namespace tc::updater {

namespace {
const QString kTitle = QStringLiteral("在线升级提示");
const QString kUpToDate = QStringLiteral("你当前的软件是最新版，无需再更新！");
const QString kServerFailed = QStringLiteral("连接升级服务器失败！请稍后再试……");
const QString kListInvalid = QStringLiteral("升级列表无效！请稍后再试……");

// Indices in the order of the header labels; ColTick is the only checkable column, and rowDone
// writes into ColState.
enum Column { ColNumber, ColTick, ColState, ColLocalDir, ColName, ColLocalMd5, ColServerDir, ColServerMd5 };
} // namespace

PartialWindow::PartialWindow(const Config &config, QWidget *parent)
    : QWidget(parent), config_(config) {
  setObjectName(QStringLiteral("联网升级—部分更新"));
  setWindowTitle(QStringLiteral("联网升级—部分更新"));
  // Closing deletes the window, so the destructor, with its wait for a running worker, runs on
  // every close.
  setAttribute(Qt::WA_DeleteOnClose);
  resize(600, 325);

  grid_ = new QTableWidget(0, 8, this);
  grid_->setObjectName(QStringLiteral("高级表格1"));
  grid_->setHorizontalHeaderLabels({QStringLiteral("编号"), QStringLiteral("选择"),
                                    QStringLiteral("状态"), QStringLiteral("本地目录"),
                                    QStringLiteral("文件名"), QStringLiteral("本地文件MD5"),
                                    QStringLiteral("服务器目录"), QStringLiteral("服务器文件MD5")});
  // One width per Column, in the same order; the loop below relies on there being exactly eight.
  const int widths[] = {35, 35, 60, 250, 160, 200, 200, 200};
  for (int i = 0; i < 8; ++i)
    grid_->setColumnWidth(i, widths[i]);
  grid_->verticalHeader()->hide();
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);

  auto *overallLabel = new QLabel(QStringLiteral("整体进度："), this);
  overallLabel->setObjectName(QStringLiteral("透明标签_整体进度"));
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("进度条_整体进度"));
  // A range of 0..1 at value 0 shows an empty bar until transfer sets the real range.
  progress_->setRange(0, 1);
  progress_->setValue(0);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("透明标签1"));
  checkButton_ = new FaceButton(QStringLiteral("检测更新"), this);
  checkButton_->setObjectName(QStringLiteral("超级按钮_检测更新"));
  updateButton_ = new FaceButton(QStringLiteral("立即更新"), this);
  updateButton_->setObjectName(QStringLiteral("超级按钮_联网升级"));
  exitButton_ = new FaceButton(QStringLiteral("退出"), this);
  exitButton_->setObjectName(QStringLiteral("超级按钮_退出"));
  for (FaceButton *b : {checkButton_, updateButton_, exitButton_})
    b->setFixedSize(80, 20);
  FaceButton::setButtonFaces({updateButton_, exitButton_, checkButton_}, QStringLiteral("80X20"));

  menu_ = new QMenu(this);
  menu_->setObjectName(QStringLiteral("菜单"));
  QAction *all = menu_->addAction(QStringLiteral("全选"));
  // Both actions go through tickAll; this one clears every tick rather than inverting them.
  QAction *none = menu_->addAction(QStringLiteral("反选"));
  connect(all, &QAction::triggered, this, [this] { tickAll(true); });
  connect(none, &QAction::triggered, this, [this] { tickAll(false); });
  // The position arrives in viewport coordinates, so it is mapped through the viewport, not the
  // table, before the menu pops up.
  connect(grid_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &pos) { menu_->popup(grid_->viewport()->mapToGlobal(pos)); });

  auto *progressRow = new QHBoxLayout;
  progressRow->addWidget(overallLabel);
  progressRow->addWidget(progress_, 1);
  auto *buttonRow = new QHBoxLayout;
  buttonRow->addWidget(status_, 1);
  buttonRow->addWidget(checkButton_);
  buttonRow->addWidget(updateButton_);
  buttonRow->addWidget(exitButton_);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 8, 8);
  layout->addWidget(grid_, 1);
  layout->addLayout(progressRow);
  layout->addLayout(buttonRow);
  applySkin(this);

  connect(checkButton_, &QPushButton::clicked, this, &PartialWindow::check);
  connect(updateButton_, &QPushButton::clicked, this, &PartialWindow::transfer);
  connect(exitButton_, &QPushButton::clicked, this, &PartialWindow::askExit);
  // Only a change to a tick alters the count; showCheck and tickAll block this signal while they
  // set check states.
  connect(grid_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
    if (item->column() == ColTick)
      recount();
  });
  trimMemory();
}

// The flag makes the worker's loops stop early, and the wait keeps a running QThread from being
// deleted, which Qt does not allow.
PartialWindow::~PartialWindow() {
  if (worker_) {
    cancel_->store(true);
    worker_->wait();
    delete worker_;
  }
}

void PartialWindow::setBusy(bool busy) {
  checkButton_->setEnabled(!busy);
  updateButton_->setEnabled(!busy);
}

// finished is emitted on the worker thread, so the connection is queued and workerEnded runs on
// the window's thread.
void PartialWindow::runWorker(std::function<void()> work) {
  setBusy(true);
  worker_ = QThread::create(std::move(work));
  connect(worker_, &QThread::finished, this, &PartialWindow::workerEnded);
  worker_->start();
}

// finished can arrive before the thread has fully exited, hence the wait; clearing worker_ lets
// check and transfer start again.
void PartialWindow::workerEnded() {
  if (worker_) {
    worker_->wait();
    worker_->deleteLater();
    worker_ = nullptr;
  }
  setBusy(false);
  emit idle();
}

void PartialWindow::check() {
  if (worker_)
    return;
  status_->setText(QStringLiteral("正在检测更新请稍候......."));
  auto result = std::make_shared<CheckResult>();
  // Copies taken here so the worker reads no window members while it runs.
  const Config cfg = config_;
  const QString dir = programDir();
  // A new flag for each run; the lambda holds its own pointer to it, so the flag outlives the
  // window if needed.
  cancel_ = std::make_shared<std::atomic_bool>(false);
  runWorker([this, result, cfg, dir, cancel = cancel_] {
    *result = checkForUpdates(cfg, dir, cancel.get());
    QMetaObject::invokeMethod(this, [this, result] { showCheck(result); }, Qt::QueuedConnection);
  });
}

void PartialWindow::showCheck(const std::shared_ptr<CheckResult> &result) {
  // Without the blocker, each setCheckState while rows are built would trigger recount through
  // itemChanged.
  const QSignalBlocker block(grid_);
  grid_->setRowCount(0);
  candidates_.clear();
  status_->clear();
  // Every non-offer status leaves the grid empty and returns; lastCheck_ lets transfer repeat the
  // same message later.
  switch (result->status) {
  case CheckStatus::NoKey:
    lastCheck_ = LastCheck::NoKey;
    prompts().message(this, Icon::Error, kTitle, noKeyText(), Buttons::Ok);
    return;
  case CheckStatus::ServerFailed:
    lastCheck_ = LastCheck::ServerFailed;
    prompts().message(this, Icon::Error, kTitle, kServerFailed, Buttons::Ok);
    return;
  case CheckStatus::ListInvalid:
    lastCheck_ = LastCheck::ListInvalid;
    prompts().message(this, Icon::Error, kTitle, kListInvalid, Buttons::Ok);
    return;
  case CheckStatus::UpToDate:
    lastCheck_ = LastCheck::UpToDate;
    prompts().message(this, Icon::Information, kTitle, kUpToDate, Buttons::Ok);
    trimMemory();
    return;
  case CheckStatus::Offers:
    lastCheck_ = LastCheck::Offers;
    break;
  }
  // Refused list lines are reported, but the valid candidates are still shown.
  if (result->list.refused > 0)
    prompts().message(this, Icon::Warning, kTitle,
                      QStringLiteral("升级列表中有%1行无效，已忽略！").arg(result->list.refused),
                      Buttons::Ok);
  candidates_ = result->candidates;
  const int n = int(candidates_.size());
  grid_->setRowCount(n);
  for (int k = 0; k < n; ++k) {
    const Candidate &c = candidates_[size_t(k)];
    // For k = 0 the row shows number "1", an empty tick cell carrying only its check state, and
    // the local folder with a trailing "/".
    const QString cells[] = {QString::number(k + 1), QString(), QStringLiteral("需要更新"),
                             c.localDir + QLatin1Char('/'), c.entry.name, c.localDigest,
                             c.entry.serverFolder, c.entry.digest};
    for (int col = 0; col < 8; ++col) {
      auto *item = new QTableWidgetItem(cells[col]);
      item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      // No cell is editable; only the tick cell is checkable, and it starts checked, so every
      // offered file is ticked by default.
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      if (col == ColTick) {
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
      }
      grid_->setItem(k, col, item);
    }
  }
  status_->setText(QStringLiteral("需要更新的文件数为：%1个").arg(n));
  trimMemory();
}

int PartialWindow::tickedCount() const {
  int count = 0;
  // Rows without a tick item count as unticked.
  for (int r = 0; r < grid_->rowCount(); ++r)
    if (grid_->item(r, ColTick) && grid_->item(r, ColTick)->checkState() == Qt::Checked)
      ++count;
  return count;
}

void PartialWindow::recount() {
  status_->setText(QStringLiteral("需要更新的文件数为：%1个").arg(tickedCount()));
}

void PartialWindow::tickAll(bool ticked) {
  const QSignalBlocker block(grid_);
  for (int r = 0; r < grid_->rowCount(); ++r)
    if (QTableWidgetItem *item = grid_->item(r, ColTick))
      item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
  recount();
}

void PartialWindow::transfer() {
  if (worker_)
    return;
  if (grid_->rowCount() == 0) {
    // Only a check that read a valid list may call the installation current.
    switch (lastCheck_) {
    case LastCheck::None:
    case LastCheck::Offers:
      prompts().message(this, Icon::Information, kTitle, QStringLiteral("请先检测更新！"), Buttons::Ok);
      break;
    case LastCheck::NoKey:
      prompts().message(this, Icon::Error, kTitle, noKeyText(), Buttons::Ok);
      break;
    case LastCheck::ServerFailed:
      prompts().message(this, Icon::Error, kTitle, kServerFailed, Buttons::Ok);
      break;
    case LastCheck::ListInvalid:
      prompts().message(this, Icon::Error, kTitle, kListInvalid, Buttons::Ok);
      break;
    case LastCheck::UpToDate:
      prompts().message(this, Icon::Information, kTitle, kUpToDate, Buttons::Ok);
      break;
    }
    return;
  }
  // Each ticked row keeps its grid index, which rowDone uses, plus a copy of its candidate, so the
  // worker never reads candidates_.
  std::vector<std::pair<int, Candidate>> rows;
  for (int r = 0; r < grid_->rowCount(); ++r)
    if (grid_->item(r, ColTick)->checkState() == Qt::Checked)
      rows.emplace_back(r, candidates_[size_t(r)]);
  if (rows.empty()) {
    prompts().message(this, Icon::Information, kTitle, QStringLiteral("请选择要更新的文件！"),
                      Buttons::Ok);
    return;
  }
  status_->setText(QStringLiteral("正在更新请耐心等候........."));
  // One step per ticked file plus a final one: with 3 files the range is 0..4, rowFetched brings
  // it to 3, and only full success sets 4.
  progress_->setRange(0, int(rows.size()) + 1);
  progress_->setValue(0);
  // Results of an earlier transfer are cleared; rowDone appends this run's.
  failed_.clear();
  failedWhy_.clear();
  obstacles_.clear();
  failedCount_ = 0;
  diskFull_ = false;
  placed_.clear();
  const Config cfg = config_;
  const QString dir = programDir();
  cancel_ = std::make_shared<std::atomic_bool>(false);
  runWorker([this, rows = std::move(rows), cfg, dir, cancel = cancel_] {
    FtpLink link;
    // Without a login nothing is fetched; connectFailed closes the window.
    if (!link.open(cfg.host, cfg.ftpPort, cfg.ftpUser, cfg.ftpPassword, nullptr, cancel.get())) {
      QMetaObject::invokeMethod(this, [this] { connectFailed(); }, Qt::QueuedConnection);
      return;
    }
    // Every ticked file is fetched and checked before any is put in place: a transfer that is
    // stopped or killed meanwhile, or in which one file does not arrive, leaves the installation
    // as it was, never old and new files mixed.
    std::vector<std::pair<int, Staged>> staged;
    bool failed = false;
    int serial = 0;
    for (const auto &[row, candidate] : rows) {
      // Cancel is checked between files; the file in progress sees the same flag through stage.
      if (cancel->load())
        break;
      // serial rises with each attempt, so every temporary name within this run is distinct.
      Staged s = stage(link, candidate, dir, cfg.fileLimits, serial++, cancel.get());
      if (!s.ok) {
        failed = true;
        QMetaObject::invokeMethod(
            this, [this, row = row, why = s.failure, in = s.obstacle] { rowDone(row, why, in); },
            Qt::QueuedConnection);
        continue; // the others are still fetched, so that the message names every failure
      }
      QMetaObject::invokeMethod(this, [this] { rowFetched(); }, Qt::QueuedConnection);
      staged.emplace_back(row, std::move(s));
    }
    link.close();
    // After a cancel or any failed file, every staged temporary is removed; a cancelled run posts
    // no result.
    if (cancel->load() || failed) {
      for (const auto &entry : staged)
        discard(entry.second, dir);
      if (!cancel->load())
        QMetaObject::invokeMethod(this, [this] { transferDone(false); }, Qt::QueuedConnection);
      return;
    }
    // Then one after another, each in one step, under a note from which the next start finishes
    // the placement should this part be cut off; it is quick and runs to its end.
    std::vector<Staged> files;
    // files keeps the order of staged, so placed.outcomes[i] and placed.obstacles[i] belong to
    // staged[i].
    for (const auto &entry : staged)
      files.push_back(entry.second);
    const Placement placed = placeAll(files, dir);
    // A non-empty blocking list means nothing was put in place.
    if (!placed.blocking.isEmpty()) {
      QMetaObject::invokeMethod(this, [this, in = placed.blocking] { transferBlocked(in); }, Qt::QueuedConnection);
      return;
    }
    // Each placed row reports its own outcome; some may still be failures, which
    // transferDone(true) handles through failedCount_.
    for (size_t i = 0; i < staged.size(); ++i)
      QMetaObject::invokeMethod(
          this,
          [this, row = staged[i].first, outcome = placed.outcomes[i], in = placed.obstacles[i]] {
            rowDone(row, outcome, in);
          },
          Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, [this] { transferDone(true); }, Qt::QueuedConnection);
  });
}

void PartialWindow::connectFailed() {
  prompts().message(this, Icon::Error, kTitle, kServerFailed, Buttons::Ok);
  close();
  requestQuit();
}

// A file arrived and matched its digest; it is put in place once all have been fetched.
void PartialWindow::rowFetched() { progress_->setValue(progress_->value() + 1); }

// Builds "folder/name": "lib" and "a.dll" give "lib/a.dll", an empty folder gives just "a.dll".
void PartialWindow::rowDone(int row, Outcome outcome, const Obstacle &obstacle) {
  const Candidate &c = candidates_[size_t(row)];
  const QString file = c.entry.localFolder.isEmpty()
                           ? c.entry.name
                           : c.entry.localFolder + QLatin1Char('/') + c.entry.name;
  if (!arrived(outcome)) {
    ++failedCount_;
    // Named once however many files it keeps out; the user has to remove it.
    if (outcome == Outcome::InTheWay && !obstacle.path.isEmpty()) {
      if (!obstacles_.contains(obstacle))
        obstacles_ << obstacle;
      return;
    }
    failed_ << file;
    failedWhy_ << describe(outcome);
    diskFull_ = diskFull_ || outcome == Outcome::DiskFull;
    return;
  }
  // Successes are listed for the final message and marked red in the state column.
  placed_ << file;
  if (QTableWidgetItem *state = grid_->item(row, ColState)) {
    state->setText(QStringLiteral("更新成功"));
    state->setForeground(Qt::red);
  }
}

// Composes the final message from the lists rowDone filled; details are attached only when a list
// was cut, meaning more than ten names or a shortened name.
void PartialWindow::transferDone(bool placed) {
  trimMemory();
  // A message names ten files at most; the box's details hold every one.
  const NamedFiles failures = nameFiles(failed_, failedWhy_);
  const NamedFiles inTheWay = nameObstacles(obstacles_);
  // What keeps the files out: trying again later, room on the disk, or the user removing things.
  QString why;
  if (!failed_.isEmpty())
    why = (diskFull_ ? QStringLiteral("磁盘空间不足，请腾出空间后再试……") : QStringLiteral("请稍后再试……")) +
          QLatin1Char('\n') + failures.shown;
  if (!obstacles_.isEmpty())
    why += (why.isEmpty() ? QString() : QStringLiteral("\n")) +
           QStringLiteral("程序文件夹中的以下项目妨碍在线升级，请删除后再试：\n") + inTheWay.shown;
  QStringList detailParts;
  if (!failed_.isEmpty())
    detailParts << QStringLiteral("更新失败的文件：\n") + failures.whole;
  if (!obstacles_.isEmpty())
    detailParts << QStringLiteral("妨碍在线升级的项目：\n") + inTheWay.whole;
  if (!placed) {
    status_->setText(QStringLiteral("有%1个文件更新失败，没有更新任何文件！").arg(failedCount_));
    QString details;
    if (failures.cut || inTheWay.cut)
      details = obstacles_.isEmpty() ? failures.whole : detailParts.join(QStringLiteral("\n\n"));
    prompts().message(this, Icon::Error, kTitle,
                      QStringLiteral("有%1个文件更新失败，没有更新任何文件！").arg(failedCount_) + why,
                      Buttons::Ok, details);
    return;
  }
  // Placed, but some outcomes from the placement were failures: the message also names what did go
  // in.
  if (failedCount_ > 0) {
    // Files were refused while others went in: the user learns which are new now.
    const NamedFiles went = nameFiles(placed_);
    const QString placedText = placed_.isEmpty() ? QStringLiteral("没有更新任何文件。")
                                                 : QStringLiteral("以下文件已更新：\n") + went.shown;
    QString details;
    if (failures.cut || inTheWay.cut || went.cut) {
      if (!placed_.isEmpty())
        detailParts << QStringLiteral("已更新的文件：\n") + went.whole;
      details = detailParts.join(QStringLiteral("\n\n"));
    }
    status_->setText(QStringLiteral("有%1个文件更新失败！").arg(failedCount_));
    prompts().message(this, Icon::Error, kTitle,
                      QStringLiteral("有%1个文件更新失败！").arg(failedCount_) + why + QLatin1Char('\n') +
                          placedText,
                      Buttons::Ok, details);
    return;
  }
  // Full success: the bar is filled and the user may restart.
  status_->setText(QStringLiteral("更新文件成功！请重启软件！"));
  progress_->setValue(progress_->maximum());
  const Answer answer = prompts().message(this, Icon::None, QString(),
                                          QStringLiteral("软件更新成功！是否重新启动软件？"),
                                          Buttons::YesNo);
  if (answer != Answer::Yes)
    return;
  // Whether or not the replacer started, the window closes and quits; on failure the user is told
  // to start the program by hand.
  if (!startReplacer())
    prompts().message(this, Icon::Error, kTitle,
                      QStringLiteral("无法重新启动软件！请手动启动。"), Buttons::Ok);
  close();
  requestQuit();
}

// Reached when placeAll reported blocking items, so the installation is unchanged.
void PartialWindow::transferBlocked(const QList<Obstacle> &inTheWay) {
  trimMemory();
  const NamedFiles names = nameObstacles(inTheWay);
  status_->setText(QStringLiteral("没有更新任何文件！"));
  prompts().message(this, Icon::Error, kTitle,
                    QStringLiteral("程序文件夹中的以下项目妨碍在线升级，没有更新任何文件！请删除后再试：\n") +
                        names.shown,
                    Buttons::Ok, names.cut ? names.whole : QString());
}

// Asks even when no worker runs; a Yes cancels the last run's flag, and closing deletes the
// window, whose destructor waits for the worker.
void PartialWindow::askExit() {
  const Answer answer = prompts().message(this, Icon::None, QString(),
                                          QStringLiteral("正在联网升级你确定要退出吗？"),
                                          Buttons::YesNo);
  if (answer != Answer::Yes)
    return;
  if (cancel_)
    cancel_->store(true);
  close();
  requestQuit();
}

} // namespace tc::updater
