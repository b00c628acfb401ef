/*
 * Builds the full-update window and runs at most one archive download at a time on a worker
 * thread. startDownload checks the configured public key. A QThread then fetches and decodes the
 * archive's detached signature and calls download() with a check that runs verifyArchive on the
 * written file before it is renamed into place. The thread reports back only through queued calls
 * to sizeKnown and finished, while a shared DownloadCounters carries the received bytes and the
 * cancel flag. Two timers poll those counters to drive the bar and the labels.
 */
#include "fullwindow.h"
#include "listsignature.h"
#include "facebutton.h"
#include "paths.h"
#include "prompts.h"
#include "shell.h"
#include "skin.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace tc::updater {

namespace {
// The speed items and the numbers the original download component took for them. Our HTTP
// download has no such setting; the choice is kept for the user's eye only.
struct SpeedItem {
  const char *text;
  int value;
};
constexpr SpeedItem kSpeeds[] = {
    {"超速更新", 200}, {"高速更新", 120}, {"快速更新", 60}, {"普通更新", 20}, {"低速更新", 6}};

// Makes a label owned by parent and named from UTF-8 bytes; text defaults to empty for the labels
// the ticks fill later.
QLabel *label(QWidget *parent, const char *name, const QString &text = {}) {
  auto *l = new QLabel(text, parent);
  l->setObjectName(QString::fromUtf8(name));
  return l;
}
} // namespace

FullWindow::FullWindow(const Config &config, QWidget *parent) : QWidget(parent), config_(config) {
  setObjectName(QStringLiteral("联网升级—完全更新"));
  setWindowTitle(QStringLiteral("联网升级—完全更新"));
  // Closing deletes the window, and the destructor then cancels and joins any running worker.
  setAttribute(Qt::WA_DeleteOnClose);
  resize(500, 300);

  picture_ = label(this, "图片框1");
  picture_->setFixedWidth(120);
  picture_->setPixmap(QPixmap(programPath(QString::fromUtf8(names::updaterPicture))));
  picture_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  auto *latest = label(this, "透明标签_最新版本", QStringLiteral("最新版本："));
  notice_ = new QPlainTextEdit(this);
  notice_->setObjectName(QStringLiteral("编辑框"));
  notice_->setReadOnly(true);
  notice_->setFixedHeight(96);
  percent_ = label(this, "标签进度");
  size_ = label(this, "标签大小");
  bar_ = new QProgressBar(this);
  bar_->setObjectName(QStringLiteral("进度条1"));
  // The bar counts in thousandths so that tenths of a percent show: fastTick scales received bytes
  // onto 0..1000, and slowTick divides the value by 10, so 253 is shown as 25.3%.
  bar_->setRange(0, 1000);
  bar_->setValue(0);
  bar_->setTextVisible(false);
  time_ = label(this, "标签时间");
  speed_ = label(this, "标签速度");
  auto *hint = label(this, "透明标签1",
                     QStringLiteral("因为：服务器是免费的，所以速度可能不稳定，如觉得慢，可以到网站下载！"));
  hint->setWordWrap(true);
  speedChoice_ = new QComboBox(this);
  speedChoice_->setObjectName(QStringLiteral("组合框"));
  for (const SpeedItem &s : kSpeeds)
    speedChoice_->addItem(QString::fromUtf8(s.text), s.value);
  speedChoice_->setCurrentIndex(0);
  downloadButton_ = new FaceButton(QStringLiteral("下载更新"), this);
  downloadButton_->setObjectName(QStringLiteral("超级按钮_下载更新"));
  thunderButton_ = new FaceButton(QStringLiteral("迅雷下载"), this);
  thunderButton_->setObjectName(QStringLiteral("超级按钮_迅雷下载"));
  installButton_ = new FaceButton(QStringLiteral("安装"), this);
  installButton_->setObjectName(QStringLiteral("超级按钮_安装"));
  cancelButton_ = new FaceButton(QStringLiteral("取消"), this);
  cancelButton_->setObjectName(QStringLiteral("超级按钮_取消"));
  for (FaceButton *b : {downloadButton_, thunderButton_, installButton_, cancelButton_})
    b->setFixedSize(60, 20);
  FaceButton::setButtonFaces({downloadButton_, cancelButton_, installButton_, thunderButton_},
                             QStringLiteral("60X20"));
  // 安装 stays disabled until finished sees a verified archive; fail disables it again.
  installButton_->setEnabled(false);

  // fastTimer_ (every 50 ms) only moves the bar, and slowTimer_ (every second) writes the labels;
  // startDownload starts both, and finished and stopDownload stop both.
  fastTimer_ = new QTimer(this);
  fastTimer_->setObjectName(QStringLiteral("时钟"));
  slowTimer_ = new QTimer(this);
  slowTimer_->setObjectName(QStringLiteral("时钟1"));
  connect(fastTimer_, &QTimer::timeout, this, &FullWindow::fastTick);
  connect(slowTimer_, &QTimer::timeout, this, &FullWindow::slowTick);

  auto *labels1 = new QHBoxLayout;
  labels1->addWidget(percent_, 1);
  labels1->addWidget(size_, 1, Qt::AlignRight);
  auto *labels2 = new QHBoxLayout;
  labels2->addWidget(time_, 1);
  labels2->addWidget(speed_, 1, Qt::AlignRight);
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(speedChoice_);
  buttons->addWidget(downloadButton_);
  buttons->addWidget(thunderButton_);
  buttons->addWidget(installButton_);
  buttons->addWidget(cancelButton_);
  auto *right = new QVBoxLayout;
  right->addWidget(latest);
  right->addWidget(notice_);
  right->addLayout(labels1);
  right->addWidget(bar_);
  right->addLayout(labels2);
  right->addWidget(hint);
  right->addStretch(1);
  right->addLayout(buttons);
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 8, 8);
  layout->addWidget(picture_);
  layout->addLayout(right, 1);
  applySkin(this);

  connect(downloadButton_, &QPushButton::clicked, this, &FullWindow::startDownload);
  connect(thunderButton_, &QPushButton::clicked, this, &FullWindow::thunder);
  connect(installButton_, &QPushButton::clicked, this, &FullWindow::install);
  connect(cancelButton_, &QPushButton::clicked, this, &FullWindow::askCancel);

  const QString archive = QString::fromUtf8(archiveName);
  // A host that isValidHost rejects leaves url_ empty, and the worker then ends at once with an
  // Archive failure instead of building a request.
  if (isValidHost(config_.host)) {
    url_ = httpUrl(config_.host, config_.httpPort, archive);
    signatureUrl_ = httpUrl(config_.host, config_.httpPort,
                            archive + QString::fromLatin1(archiveSignatureSuffix));
  }
  // An empty desktopDir falls back to the system's desktop folder; target_ is that folder, a slash
  // and archiveName, and the download first writes target_ plus .part beside it.
  QString desktop = config_.desktopDir;
  if (desktop.isEmpty())
    desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  target_ = desktop + QLatin1Char('/') + archive;
}

// The worker captures this, so stopDownload must cancel and join it before the widgets it reports
// to are gone.
FullWindow::~FullWindow() { stopDownload(); }

void FullWindow::startDownload() {
  if (worker_)
    return;
  // Without the maker's key no archive can be checked, so none is fetched.
  const std::optional<QByteArray> key = decodePublicKey(config_.publicKey);
  if (!key) {
    fail(noKeyText());
    return;
  }
  notice_->setPlainText(QStringLiteral(" 正在下载更新程序....请耐心等待...."));
  // Each download gets fresh counters; the worker holds its own shared_ptr, so the object it
  // writes lives as long as the thread even if counters_ is replaced.
  counters_ = std::make_shared<DownloadCounters>();
  totalSize_ = 0;
  bar_->setValue(0); // a new download starts from nothing, whatever the last one reached
  percent_->clear();
  lastReceived_ = 0;
  elapsed_.start();
  // The thread works on copies of these values and reaches this only through the queued calls
  // below, so it never touches members or widgets directly.
  const QByteArray url = url_;
  const QByteArray signatureUrl = signatureUrl_;
  const QString target = target_;
  const Limits limits = config_.archiveLimits;
  const Limits signatureLimits = config_.signatureLimits;
  worker_ = QThread::create([this, url, signatureUrl, target, limits, signatureLimits, key = *key,
                             counters = counters_] {
    // Queued to the window's thread, so finished always runs on the GUI thread.
    const auto report = [this](Ending e) {
      QMetaObject::invokeMethod(this, [this, e] { finished(e); }, Qt::QueuedConnection);
    };
    // An empty URL or a target folder that cannot be created ends the attempt before any network
    // traffic.
    if (url.isEmpty() || !QDir().mkpath(QFileInfo(target).absolutePath()))
      return report({Ending::Archive, NetResult::Failed});
    // The signature first: an archive without one is not worth its download.
    QByteArray signatureText;
    const NetResult got = httpGet(signatureUrl, &signatureText, signatureLimits, &counters->cancel);
    // NotOk and TooLarge fall through to the decode, so a missing or oversized signature file is
    // reported as NoSignature; other results, such as TooSlow or Cancelled, are shown as network
    // failures of the signature step.
    if (got != NetResult::Ok && got != NetResult::NotOk && got != NetResult::TooLarge)
      return report({Ending::Signature, got});
    const std::optional<QByteArray> signature = decodeSignature(signatureText);
    if (!signature)
      return report({Ending::NoSignature, got});
    // Until sizeKnown has run, totalSize_ is 0 and both ticks leave the display alone.
    const auto onSize = [this](int64_t size) {
      QMetaObject::invokeMethod(this, [this, size] { sizeKnown(size); }, Qt::QueuedConnection);
    };
    // The file as written is checked before it gets its final name; a refused one is deleted.
    const auto signedByMaker = [&](int fd) {
      // The QFile only borrows download()'s descriptor, which download() closes itself afterwards;
      // verifyArchive seeks to the start before reading.
      QFile file;
      return file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle) &&
             verifyArchive(&file, *signature, key, &counters->cancel);
    };
    // download() renames the .part file to target only when the transfer finished and
    // signedByMaker accepted it.
    report({Ending::Archive, download(url, target + QStringLiteral(".part"), target, limits,
                                      counters.get(), onSize, signedByMaker)});
  });
  worker_->start();
  downloadButton_->setEnabled(false);
  size_->setText(QStringLiteral("正在连接下载服务器..."));
  slowTimer_->start(1000);
  fastTimer_->start(50);
}

void FullWindow::sizeKnown(qint64 size) { totalSize_ = size; }

// Every failure ends here, including the missing-key case in startDownload that never starts a
// worker. The text goes to the notice box and to a modal error box before downloadEnded(false) is
// emitted.
void FullWindow::fail(const QString &text) {
  // The window has just said that nothing can be installed: 安装 offers nothing either.
  installButton_->setEnabled(false);
  size_->clear();
  notice_->setPlainText(text);
  prompts().message(this, Icon::Error, QStringLiteral("在线升级提示"), text, Buttons::Ok);
  emit downloadEnded(false);
}

void FullWindow::finished(Ending ending) {
  // A report that arrives after stopDownload finds worker_ null or the cancel flag set and is
  // dropped, since stopDownload has already joined and deleted the thread.
  if (!worker_ || counters_->cancel.load())
    return;
  worker_->wait();
  delete worker_;
  worker_ = nullptr;
  // Both timers stop here rather than run until the updater ends: the last figures are shown
  // once, and ticks after the end would only overwrite the outcome's texts.
  fastTick();
  slowTimer_->stop();
  fastTimer_->stop();
  downloadButton_->setEnabled(true);
  const QString archive = QString::fromUtf8(archiveName);
  const QString signature = archive + QString::fromLatin1(archiveSignatureSuffix);
  const QString retry = QStringLiteral("下载失败！请稍后再试……\n");
  // Only Archive endings go on to the checks below, in the order Rejected, DiskFull, then any
  // other non-Ok result; a Signature ending shows describe of its network result.
  switch (ending.step) {
  case Ending::Signature:
    return fail(retry + signature + QStringLiteral("：") + describe(ending.result));
  case Ending::NoSignature:
    return fail(QStringLiteral("服务器上的安装文件没有有效的签名，无法验证，不能下载安装！\n") + signature +
                QStringLiteral("：没有有效的签名"));
  case Ending::Archive:
    break;
  }
  if (ending.result == NetResult::Rejected)
    return fail(QStringLiteral("下载的安装文件没有通过签名验证，已删除，不能安装！\n") + archive +
                QStringLiteral("：签名不符"));
  if (ending.result == NetResult::DiskFull)
    return fail(QStringLiteral("磁盘空间不足，下载的安装文件无法保存！请腾出空间后再试……\n") + archive +
                QStringLiteral("：") + describe(ending.result));
  if (ending.result != NetResult::Ok)
    return fail(retry + archive + QStringLiteral("：") + describe(ending.result));
  // Success leaves 安装 enabled whether or not the user answers Yes here, so the archive can still
  // be opened later.
  installButton_->setEnabled(true);
  bar_->setValue(1000);
  const Answer answer = prompts().message(this, Icon::None, QString(),
                                          QStringLiteral("下载已完成！是否立即安装程序？"),
                                          Buttons::YesNo);
  if (answer == Answer::Yes)
    shell().open(target_);
  size_->clear();
  percent_->setText(QStringLiteral("已下载：100%"));
  emit downloadEnded(true);
}

// Scales received bytes onto the bar's range: 5,242,880 of 20,971,520 bytes gives 250. Past 990
// the labels are cleared and the bar is pinned to 1000.
void FullWindow::fastTick() {
  if (totalSize_ != 0 && counters_)
    bar_->setValue(int(counters_->received.load() * 1000 / totalSize_));
  if (bar_->value() > 990) {
    percent_->clear();
    size_->clear();
    bar_->setValue(1000);
  }
}

// Runs once a second, so the difference from lastReceived_ is about one second's bytes: 524,288
// more bytes show as 512.0 KB. Remaining time uses the average rate since elapsed_ started: 5 MiB
// in 10 s gives 524,288 B/s, so 15 MiB left gives 30 s.
void FullWindow::slowTick() {
  if (totalSize_ == 0 || !counters_)
    return;
  const qint64 received = counters_->received.load();
  percent_->setText(QStringLiteral("已下载:") + QString::number(bar_->value() / 10.0) +
                    QStringLiteral("%"));
  size_->setText(QStringLiteral("进度：") + QString::number(received / 1048576.0, 'f', 2) +
                 QStringLiteral("M/") + QString::number(totalSize_ / 1048576.0, 'f', 2) +
                 QStringLiteral("M"));
  const qint64 current = received - lastReceived_;
  lastReceived_ = received;
  speed_->setText(QStringLiteral("速度：") + QString::number(current / 1024.0, 'f', 1) +
                  QStringLiteral("KB/秒 "));
  const double seconds = elapsed_.elapsed() / 1000.0;
  const double rate = seconds > 0 ? received / seconds : 0;
  const qint64 remaining = rate > 0 ? qint64((totalSize_ - received) / rate) : 0;
  if (remaining != 0)
    time_->setText(QStringLiteral("剩余时间:%1秒").arg(remaining));
}

void FullWindow::thunder() {
  // No download manager exists on this system: its missing branch.
  prompts().message(this, Icon::Information, QStringLiteral("提示"),
                    QStringLiteral("您还没有安装迅雷"), Buttons::Ok);
}

// Opens target_ with the shell; the button is enabled only after a verified download.
void FullWindow::install() { shell().open(target_); }

// Asks even when no download runs. Yes cancels any worker first, then closes the window, which
// schedules its deletion, and asks the application to quit.
void FullWindow::askCancel() {
  const Answer answer = prompts().message(this, Icon::None, QString(),
                                          QStringLiteral("正在下载文件，你确定要退出吗？"),
                                          Buttons::YesNo);
  if (answer != Answer::Yes)
    return;
  stopDownload();
  close();
  requestQuit();
}

// The shared cancel flag stops libcurl's progress callback and verifyArchive's read loop, so the
// join does not wait for the whole transfer. Any report still queued is dropped by finished.
void FullWindow::stopDownload() {
  if (!worker_)
    return;
  counters_->cancel.store(true);
  worker_->wait();
  delete worker_;
  worker_ = nullptr;
  slowTimer_->stop();
  fastTimer_->stop();
}

// Closing by any route cancels the download before the window goes away.
void FullWindow::closeEvent(QCloseEvent *event) {
  stopDownload();
  event->accept();
}

} // namespace tc::updater
