#pragma once
#include "tc_export.h"
#include <QPixmap>
#include <QPushButton>
#include <initializer_list>

namespace tc {

// A push button dressed with three pictures: the normal face, the hot face while the mouse is over
// it, and the disabled face. The caption is drawn over the face. Without a picture for its state
// it falls back to the normal face, and without that to the ordinary button look.
class TC_API FaceButton : public QPushButton {
  Q_OBJECT
public:
  enum class Face { Plain, Normal, Hot, Disabled };

  explicit FaceButton(QWidget *parent = nullptr);
  explicit FaceButton(const QString &text, QWidget *parent = nullptr);

  // A file that is missing or unreadable leaves that face empty.
  void setFaces(const QString &normalPath, const QString &hotPath, const QString &disabledPath);
  void setFaces(const QPixmap &normal, const QPixmap &hot, const QPixmap &disabled);

  // The face the button paints in its current state.
  Face currentFace() const;
  bool isHovered() const { return m_hovered; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // Gives each button the program's faces of one size ("80X20" or "60X20") from the
  // button-face folder of the program folder.
  static void setButtonFaces(std::initializer_list<FaceButton *> buttons, const QString &size);

protected:
  void paintEvent(QPaintEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;
  void changeEvent(QEvent *event) override;
  void hideEvent(QHideEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

private:
  const QPixmap *facePixmap(Face face) const;

  QPixmap m_normalFace;
  QPixmap m_hotFace;
  QPixmap m_disabledFace;
  bool m_hovered = false;
};

} // namespace tc
