/*
 * Paints a push button with one of three pictures, chosen from its enabled and hover state, and
 * draws the caption, icon and focus frame over it. Hover is tracked through the enter, leave and
 * hide events. Any state without a picture falls back to the normal face, and without that to
 * QPushButton's own painting.
 */
#include "facebutton.h"

#include <QKeyEvent>
#include "paths.h"

#include <QEvent>
#include <QImageReader>
#include <QPainter>
#include <QStyleOptionButton>

namespace tc {

namespace {

// An empty path or a file that cannot be decoded gives a null pixmap, which the other methods read
// as "no face".
QPixmap loadFace(const QString &path) {
  if (path.isEmpty())
    return {};
  QImageReader reader(path);
  const QImage img = reader.read();
  return img.isNull() ? QPixmap() : QPixmap::fromImage(img);
}

} // namespace

FaceButton::FaceButton(QWidget *parent) : QPushButton(parent) {}

FaceButton::FaceButton(const QString &text, QWidget *parent) : QPushButton(text, parent) {}

void FaceButton::setFaces(const QString &normalPath, const QString &hotPath,
                          const QString &disabledPath) {
  setFaces(loadFace(normalPath), loadFace(hotPath), loadFace(disabledPath));
}

void FaceButton::setFaces(const QPixmap &normal, const QPixmap &hot, const QPixmap &disabled) {
  m_normalFace = normal;
  m_hotFace = hot;
  m_disabledFace = disabled;
  // The size hints depend on the normal face, so the layout must ask again.
  updateGeometry();
  update();
}

const QPixmap *FaceButton::facePixmap(Face face) const {
  switch (face) {
  case Face::Normal:
    return &m_normalFace;
  case Face::Hot:
    return &m_hotFace;
  case Face::Disabled:
    return &m_disabledFace;
  case Face::Plain:
    break;
  }
  return nullptr;
}

FaceButton::Face FaceButton::currentFace() const {
  // A disabled button without a disabled face falls through to the normal face, never to the hot
  // one.
  if (!isEnabled() && !m_disabledFace.isNull())
    return Face::Disabled;
  if (isEnabled() && m_hovered && !m_hotFace.isNull())
    return Face::Hot;
  if (!m_normalFace.isNull())
    return Face::Normal;
  return Face::Plain;
}

QSize FaceButton::sizeHint() const {
  if (m_normalFace.isNull())
    return QPushButton::sizeHint();
  // Example: an 80x20 face, a caption 50 pixels wide and a font 17 pixels high give max(80, 62) by
  // max(20, 19), so 80x20.
  const QSize face = m_normalFace.deviceIndependentSize().toSize();
  const int textWidth = fontMetrics().horizontalAdvance(text()) + 12;
  const int textHeight = fontMetrics().height() + 2;
  return {qMax(face.width(), textWidth), qMax(face.height(), textHeight)};
}

QSize FaceButton::minimumSizeHint() const {
  // With a face, the minimum equals the full hint, so a layout does not shrink the button below
  // its picture.
  return m_normalFace.isNull() ? QPushButton::minimumSizeHint() : sizeHint();
}

void FaceButton::paintEvent(QPaintEvent *event) {
  const Face face = currentFace();
  const QPixmap *pixmap = facePixmap(face);
  if (!pixmap || pixmap->isNull()) {
    QPushButton::paintEvent(event);
    return;
  }

  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // A pressed button sinks by one pixel, face and caption together.
  const bool sunk = isDown() || isChecked();
  const QRect area = rect().translated(sunk ? QPoint(1, 1) : QPoint(0, 0));
  // The face is stretched to the whole button rectangle, not drawn at its own size.
  painter.drawPixmap(area, *pixmap);

  const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
  painter.setPen(palette().color(group, QPalette::ButtonText));
  painter.setFont(font());
  QRect textArea = area;
  if (!icon().isNull()) {
    const QSize iconSize = this->iconSize();
    const QRect iconRect(area.left() + 4, area.top() + (area.height() - iconSize.height()) / 2,
                         iconSize.width(), iconSize.height());
    icon().paint(&painter, iconRect, Qt::AlignCenter,
                 isEnabled() ? QIcon::Normal : QIcon::Disabled);
    // The caption is centred in the space left to the right of the icon, starting 2 pixels past
    // it.
    textArea.setLeft(iconRect.right() + 2);
  }
  painter.drawText(textArea, Qt::AlignCenter | Qt::TextShowMnemonic, text());

  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = rect().adjusted(3, 3, -3, -3);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
  }
}

void FaceButton::keyPressEvent(QKeyEvent *event) {
  // Return on a focused button presses that button, as Space does; in a dialog a button that is
  // not its default would otherwise leave Return to the default button or to nobody.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier &&
      !autoDefault() && !isDefault()) {
    event->accept();
    click();
    return;
  }
  QPushButton::keyPressEvent(event);
}

void FaceButton::enterEvent(QEnterEvent *event) {
  m_hovered = true;
  // Repaints so the hot face appears; the leave event below undoes it.
  update();
  QPushButton::enterEvent(event);
}

void FaceButton::leaveEvent(QEvent *event) {
  m_hovered = false;
  update();
  QPushButton::leaveEvent(event);
}

void FaceButton::hideEvent(QHideEvent *event) {
  // A hidden button gets no leave event; it must not come back hot.
  m_hovered = false;
  QPushButton::hideEvent(event);
}

void FaceButton::changeEvent(QEvent *event) {
  // Enabling or disabling switches between the disabled face and the others, so the button is
  // repainted.
  if (event->type() == QEvent::EnabledChange)
    update();
  QPushButton::changeEvent(event);
}

void FaceButton::setButtonFaces(std::initializer_list<FaceButton *> buttons, const QString &size) {
  // Example: size "80X20" loads 通常80X20.bmp, 点燃80X20.bmp and 禁止80X20.bmp from style/按扭 under the
  // program folder.
  const QString dir = programPath(QString::fromUtf8(names::buttonFaces)) + QLatin1Char('/');
  const QPixmap normal = loadFace(dir + QStringLiteral("通常") + size + QStringLiteral(".bmp"));
  const QPixmap hot = loadFace(dir + QStringLiteral("点燃") + size + QStringLiteral(".bmp"));
  const QPixmap disabled = loadFace(dir + QStringLiteral("禁止") + size + QStringLiteral(".bmp"));
  // The pictures are loaded once and shared by every button; null entries in the list are skipped.
  for (FaceButton *button : buttons) {
    if (button)
      button->setFaces(normal, hot, disabled);
  }
}

} // namespace tc
