/*
 * Holds one decoded picture and paints it in one of two modes: load replaces the picture and
 * schedules a repaint, and paintEvent draws whatever is held.
 */
#include "picturebox.h"

#include <QImageReader>
#include <QPainter>

namespace tc::host {

PictureBox::PictureBox(Mode mode, QWidget *parent) : QWidget(parent), m_mode(mode) {}

bool PictureBox::load(const QString &path) {
  QImageReader reader(path);
  const QImage img = reader.read();
  // A failed read stores a null pixmap, so the previous picture is dropped and paintEvent draws
  // nothing.
  m_picture = img.isNull() ? QPixmap() : QPixmap::fromImage(img);
  update();
  return !m_picture.isNull();
}

void PictureBox::paintEvent(QPaintEvent *) {
  if (m_picture.isNull())
    return;
  QPainter p(this);
  if (m_mode == Mode::Header) {
    p.drawPixmap(0, 0, m_picture);
    const int w = m_picture.width();
    // Example: a 300-wide picture in a 500-wide box copies its column 299 into the 200-pixel strip
    // starting at x 300.
    if (width() > w)
      p.drawPixmap(QRect(w, 0, width() - w, m_picture.height()), m_picture,
                   QRect(w - 1, 0, 1, m_picture.height()));
    return;
  }
  // Example: 400x300 covering a 200x200 box scales to 266x200 and is placed at x -33, so the
  // overflow is clipped evenly on both sides.
  const QSize scaled = m_picture.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
  // Anchored at the top so that the picture's upper part, where its motif is, stays in view.
  const QRect target((width() - scaled.width()) / 2, 0, scaled.width(), scaled.height());
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawPixmap(target, m_picture);
}

} // namespace tc::host
