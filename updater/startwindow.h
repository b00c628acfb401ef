#pragma once
#include "updater.h"

#include <QWidget>

class QLabel;
class QRadioButton;

namespace tc {
class FaceButton;
}

namespace tc::updater {

// Moves a top-level window, before it is shown, so that it stands wholly on the free area of the
// screen that near is on (the primary screen without near): centred, frame included, and made
// smaller where the screen is smaller than the window. Left to the window manager, the windows
// opened partly below or right of a small screen.
void placeOnScreen(QWidget *window, const QWidget *near = nullptr);

// "在线升级": the choice between a partial and a full update.
class StartWindow : public QWidget {
  Q_OBJECT
public:
  explicit StartWindow(QWidget *parent = nullptr);
  // Removes a left-over replacer and reads the settings. False after "连接数据库失败！": the
  // updater then ends.
  bool prepare();
  Config &config() { return config_; }

public slots:
  void next();

private:
  Config config_;
  QRadioButton *full_ = nullptr;
  QRadioButton *partial_ = nullptr;
  QLabel *label_ = nullptr;
  FaceButton *nextButton_ = nullptr;
  FaceButton *exitButton_ = nullptr;
};

} // namespace tc::updater
