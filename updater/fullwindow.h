#pragma once
#include "netio.h"
#include "updater.h"

#include <QElapsedTimer>
#include <QWidget>
#include <memory>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QThread;
class QTimer;

namespace tc {
class FaceButton;
}

namespace tc::updater {

// The installer archive's name, on the server and on the desktop.
inline constexpr char archiveName[] = "Tavrin基督教会管理系统.rar";

// "联网升级—完全更新": downloads the installer archive over HTTP to the desktop folder. The
// archive is offered only once its signature (the archive's name + ".sig" beside it on the server)
// has been checked against the maker's public key; anything else is deleted.
class FullWindow : public QWidget {
  Q_OBJECT
public:
  explicit FullWindow(const Config &config, QWidget *parent = nullptr);
  ~FullWindow() override;

  QByteArray downloadUrl() const { return url_; }
  QString targetPath() const { return target_; }
  bool downloading() const { return worker_ != nullptr; }

public slots:
  void startDownload(); // 超级按钮_下载更新
  void thunder();       // 超级按钮_迅雷下载
  void install();       // 超级按钮_安装
  void askCancel();     // 超级按钮_取消

signals:
  // The download ended (ok or not) and its outcome has been shown.
  void downloadEnded(bool ok);

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  // How a download ended: which step stopped it, and why.
  struct Ending {
    enum Step { Signature, NoSignature, Archive } step = Archive;
    NetResult result = NetResult::Failed;
  };
  void sizeKnown(qint64 size);
  void finished(Ending ending);
  void fail(const QString &text);
  void fastTick(); // 时钟
  void slowTick(); // 时钟1
  void stopDownload();

  Config config_;
  QByteArray url_;
  QByteArray signatureUrl_;
  QString target_;
  qint64 totalSize_ = 0;
  std::shared_ptr<DownloadCounters> counters_;
  QThread *worker_ = nullptr;
  QElapsedTimer elapsed_;
  qint64 lastReceived_ = 0;

  QLabel *picture_ = nullptr;
  QPlainTextEdit *notice_ = nullptr;
  QLabel *percent_ = nullptr;
  QLabel *size_ = nullptr;
  QProgressBar *bar_ = nullptr;
  QLabel *time_ = nullptr;
  QLabel *speed_ = nullptr;
  QComboBox *speedChoice_ = nullptr;
  FaceButton *downloadButton_ = nullptr;
  FaceButton *thunderButton_ = nullptr;
  FaceButton *installButton_ = nullptr;
  FaceButton *cancelButton_ = nullptr;
  QTimer *fastTimer_ = nullptr;
  QTimer *slowTimer_ = nullptr;
};

} // namespace tc::updater
