/*
 * Builds the first window of the updater, where the user picks a partial or a full update, and a
 * helper that centres top-level windows on the free area of a screen. prepare() removes a
 * left-over replacer and loads config_. next() hands config_ to the chosen PartialWindow or
 * FullWindow, places that window over this one and shows it. It then closes this window, which
 * deletes itself on close.
 */
#include "startwindow.h"
#include "facebutton.h"
#include "fullwindow.h"
#include "partialwindow.h"
#include "paths.h"
#include "prompts.h"
#include "skin.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tc::updater {

void placeOnScreen(QWidget *window, const QWidget *near) {
  // The screen of near, when given, keeps the next window on the monitor the user is already
  // looking at; without one, or when no screen is found, the window is left where it is.
  QScreen *screen = near ? near->screen() : QGuiApplication::primaryScreen();
  if (!screen)
    return;
  const QRect free = screen->availableGeometry();
  // What the window manager adds around a window: measured on a window it already framed, else
  // a generous guess (title bar and borders).
  QMargins frame(8, 32, 8, 8);
  // Only a window already shown carries the window manager's frame; before that, frameGeometry()
  // equals geometry() and would give zero margins.
  if (near && near->isVisible()) {
    const QRect outer = near->frameGeometry(), inner = near->geometry();
    frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                     outer.right() - inner.right(), outer.bottom() - inner.bottom());
  }
  // The size the window will open with: its layout may need more than the size it was given.
  window->ensurePolished();
  // Polishing and activating the layout first lets minimumSizeHint() reflect the style and the
  // real contents rather than stale values.
  if (QLayout *layout = window->layout())
    layout->activate();
  // Example: size 350x200 with a minimum hint of 380x220, free area 1024x600 and frame 8,32,8,8:
  // bounded by 1008x560, the size becomes 380x220. The outer size is 396x260, so the window moves
  // to (314,170).
  const QSize size = window->size()
                         .expandedTo(window->minimumSizeHint())
                         .boundedTo(free.size().shrunkBy(frame));
  window->resize(size);
  const QSize outer = size.grownBy(frame);
  // A top-level window's position is that of its frame.
  window->move(free.x() + (free.width() - outer.width()) / 2,
               free.y() + (free.height() - outer.height()) / 2);
}

StartWindow::StartWindow(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("在线升级"));
  setWindowTitle(QStringLiteral("在线升级"));
  // The window is deleted when it closes, so next() and the exit button both end its life.
  setAttribute(Qt::WA_DeleteOnClose);
  resize(350, 200);

  auto *group = new QGroupBox(QStringLiteral("请选择升级方式："), this);
  group->setObjectName(QStringLiteral("分组框1"));
  full_ = new QRadioButton(
      QStringLiteral("完全升级：（不推荐）重新下载安装文件升级，速度相对比较慢点。"), group);
  full_->setObjectName(QStringLiteral("单选框_完全升级"));
  partial_ = new QRadioButton(
      QStringLiteral("部分升级：（推荐）自动查找需要更新的文件，并进行在线升级。"), group);
  partial_->setObjectName(QStringLiteral("单选框_部分升级"));
  label_ = new QLabel(group);
  label_->setObjectName(QStringLiteral("透明标签1"));
  nextButton_ = new FaceButton(QStringLiteral("下一步"), group);
  nextButton_->setObjectName(QStringLiteral("超级按钮_下一步"));
  exitButton_ = new FaceButton(QStringLiteral("退出"), group);
  exitButton_->setObjectName(QStringLiteral("超级按钮_退出"));
  nextButton_->setFixedSize(60, 20);
  exitButton_->setFixedSize(60, 20);

  auto *buttons = new QHBoxLayout;
  buttons->addWidget(label_, 1);
  buttons->addWidget(nextButton_);
  buttons->addWidget(exitButton_);
  auto *inner = new QVBoxLayout(group);
  inner->addWidget(full_);
  inner->addWidget(partial_);
  inner->addStretch(1);
  inner->addLayout(buttons);
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(5, 5, 5, 5);
  outer->addWidget(group);

  // The face key matches the 60 by 20 fixed size given to both buttons just above.
  FaceButton::setButtonFaces({nextButton_, exitButton_}, QStringLiteral("60X20"));
  applySkin(this);

  connect(nextButton_, &QPushButton::clicked, this, &StartWindow::next);
  // Closing alone would only delete this window; requestQuit() also ends the updater.
  connect(exitButton_, &QPushButton::clicked, this, [this] {
    close();
    requestQuit();
  });
  placeOnScreen(this);
}

bool StartWindow::prepare() {
  // The left-over replacer is removed even when the settings then fail to load.
  removeLeftoverReplacer();
  QString error;
  if (!loadConfig(&config_, &error)) {
    prompts().message(this, Icon::Error, QString(), QStringLiteral("连接数据库失败！"), Buttons::Ok);
    return false;
  }
  return true;
}

void StartWindow::next() {
  // The constructor checks neither button, so the user must pick one before going on.
  if (!full_->isChecked() && !partial_->isChecked()) {
    prompts().message(this, Icon::Question, QString(), QStringLiteral("请选择升级方式！"),
                      Buttons::Ok);
    return;
  }
  label_->setText(QStringLiteral("正在连接升级服务器,请稍等..."));
  // Both windows take the same config_ that prepare() loaded, so prepare() must have succeeded
  // first.
  QWidget *next = partial_->isChecked() ? static_cast<QWidget *>(new PartialWindow(config_))
                                        : static_cast<QWidget *>(new FullWindow(config_));
  placeOnScreen(next, this);
  next->show();
  // The new window is shown before this one closes; this one is deleted on close.
  close();
}

} // namespace tc::updater
