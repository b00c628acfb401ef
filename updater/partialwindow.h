#pragma once
#include "updater.h"

#include <QWidget>
#include <atomic>
#include <memory>

class QLabel;
class QMenu;
class QProgressBar;
class QTableWidget;
class QThread;

namespace tc {
class FaceButton;
}

namespace tc::updater {

// "联网升级—部分更新": compares the installation with the server's list and fetches the
// ticked files. Network and disk work runs on a worker thread; the window only shows results.
class PartialWindow : public QWidget {
  Q_OBJECT
public:
  explicit PartialWindow(const Config &config, QWidget *parent = nullptr);
  ~PartialWindow() override;

  bool busy() const { return worker_ != nullptr; }

public slots:
  void check();    // 超级按钮_检测更新
  void transfer(); // 超级按钮_联网升级 ("立即更新")
  void askExit();  // 超级按钮_退出
  void tickAll(bool ticked);

signals:
  // The check or the transfer has ended and the window takes commands again.
  void idle();

private:
  void showCheck(const std::shared_ptr<CheckResult> &result);
  void rowFetched();
  void rowDone(int row, Outcome outcome, const Obstacle &obstacle);
  // placed: the files were put in place (false: one did not arrive, so none was)
  void transferDone(bool placed);
  // Nothing was put in place: these names below the program folder stand in the update's way.
  void transferBlocked(const QList<Obstacle> &inTheWay);
  void connectFailed();
  void recount();
  int tickedCount() const;
  void runWorker(std::function<void()> work);
  void workerEnded();
  void setBusy(bool busy);

  Config config_;
  // What the last check found; None until the first. 立即更新 on an empty grid says which.
  enum class LastCheck { None, NoKey, ServerFailed, ListInvalid, UpToDate, Offers } lastCheck_ = LastCheck::None;
  std::vector<Candidate> candidates_; // one per grid row, in grid order
  QStringList failed_, failedWhy_;    // "folder/name" and why, of the running transfer's failures
  QList<Obstacle> obstacles_;         // what kept its other failures out, each named once
  int failedCount_ = 0;               // files that did not arrive, for whatever reason
  bool diskFull_ = false;             // one of them found no room on the disk
  QStringList placed_;                // "folder/name" of its files put in place
  QTableWidget *grid_ = nullptr;
  QProgressBar *progress_ = nullptr;
  QLabel *status_ = nullptr;
  FaceButton *checkButton_ = nullptr;
  FaceButton *updateButton_ = nullptr;
  FaceButton *exitButton_ = nullptr;
  QMenu *menu_ = nullptr;
  QThread *worker_ = nullptr;
  std::shared_ptr<std::atomic_bool> cancel_;
};

} // namespace tc::updater
