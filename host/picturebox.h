#pragma once
#include <QPixmap>
#include <QWidget>

namespace tc::host {

// A picture box. Header mode draws the picture at its natural size from the left and stretches
// its last column over any width beyond it; cover mode scales it to cover the whole box, anchored at the top.
class PictureBox : public QWidget {
  Q_OBJECT
public:
  enum class Mode { Header, Cover };
  explicit PictureBox(Mode mode, QWidget *parent = nullptr);
  // A missing or unreadable file leaves the box empty.
  bool load(const QString &path);
  QPixmap picture() const { return m_picture; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  Mode m_mode;
  QPixmap m_picture;
};

} // namespace tc::host
