/*
 * Paints every picture the style tool writes, using QPainter on in-memory images; the only files
 * it reads are icons from an optional theme folder. The big image group is built by walking the
 * kIcons table by picture number. Each named entry is looked up in the theme, first as a
 * fixed-size PNG and then, when SVG support is compiled in, as a scalable icon; any number with no
 * theme picture gets a drawn glyph. Button faces, the roll-up menu group and the full-size
 * pictures are painted directly from gradients, paths and text. buttonFace and updaterPicture
 * convert to opaque RGB32 before returning.
 */
#include "pictures.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

#include <iterator>

#ifdef TC_HAVE_SVG
#include <QSvgRenderer>
#endif

namespace pics {

namespace {

// These are family names only; when a family is not installed, Qt's font matching picks a
// substitute, so the text still renders.
const QString kSerifCjk = QStringLiteral("Noto Serif CJK SC");
const QString kSansCjk = QStringLiteral("Noto Sans CJK SC");

// Pixel size rather than point size keeps text the same size in every image, whatever the screen's
// DPI.
QFont cjkFont(const QString &family, int pixelSize, QFont::Weight weight = QFont::Normal) {
  QFont font(family);
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}

// The default fill is fully transparent, so drawn icons keep clear corners; callers that need an
// opaque base pass a colour.
QImage canvas(QSize size, QColor fill = Qt::transparent) {
  QImage img(size, QImage::Format_ARGB32_Premultiplied);
  img.fill(fill);
  return img;
}

// ---------------------------------------------------------------------------------------------
// Drawn icons (32 x 32), used where the icon theme has no picture.

enum class Glyph {
  // Each value selects one case in drawGlyph; only Generic changes its look with the picture
  // number.
  Person, People, Calendar, Money, Book, Bible, Gear, Exit, Globe, Help, Update, Database,
  Cross, Church, Dove, Music, Phone, Document, Search, Printer, Lock, Heart, Home, Box, Star,
  Delete, Generic
};

// Draws a head circle and a shoulder curve around the anchor at, with every offset multiplied by
// scale. At scale 1.25 the head has radius 6.25 and sits 8.75 pixels above the anchor. The radial
// gradient is centred up and to the left of the head, which puts the highlight there.
void drawPerson(QPainter &p, QPointF at, qreal scale, QColor color) {
  p.setPen(Qt::NoPen);
  QRadialGradient g(at + QPointF(-2 * scale, -9 * scale), 10 * scale);
  g.setColorAt(0, color.lighter(150));
  g.setColorAt(1, color);
  p.setBrush(g);
  p.drawEllipse(at + QPointF(0, -7 * scale), 5 * scale, 5 * scale);
  QPainterPath body;
  body.moveTo(at + QPointF(-9 * scale, 9 * scale));
  // The body is one cubic from the left foot over the shoulders to the right foot; closeSubpath
  // adds the flat bottom edge back to the start.
  body.cubicTo(at + QPointF(-9 * scale, -1 * scale), at + QPointF(9 * scale, -1 * scale),
               at + QPointF(9 * scale, 9 * scale));
  body.closeSubpath();
  p.drawPath(body);
}

// The crossbar is as thick as the upright, 22 percent of the box width, and its top sits a quarter
// of the way down. For the 16 x 28 box of the Cross glyph that gives a 3.52-pixel bar starting 7
// pixels below the top.
void drawCross(QPainter &p, QRectF box, QColor color) {
  // One outline, so a translucent cross shows no darker overlap.
  const qreal w = box.width() * 0.22;
  QPainterPath cross;
  // WindingFill keeps the overlap filled rather than turning it into a hole when simplified()
  // merges the rectangles. The pen, darkened from the fill colour, then strokes only the outer
  // edge.
  cross.setFillRule(Qt::WindingFill);
  cross.addRect(QRectF(box.center().x() - w / 2, box.top(), w, box.height()));
  cross.addRect(QRectF(box.left(), box.top() + box.height() * 0.25, box.width(), w));
  p.setPen(QPen(color.darker(150), 1));
  p.setBrush(color);
  p.drawPath(cross.simplified());
}

// Text is always bold and centred in box, so callers pass the whole 32 x 32 square to centre a
// symbol on the disc they drew.
void drawText(QPainter &p, QRectF box, const QString &text, QColor color, int pixelSize,
              const QString &family = QStringLiteral("DejaVu Sans")) {
  QFont font(family);
  font.setPixelSize(pixelSize);
  font.setBold(true);
  p.setFont(font);
  p.setPen(color);
  p.drawText(box, Qt::AlignCenter, text);
}

// Gives otherwise unassigned numbers distinct looks. The hue steps 47 degrees per number and wraps
// at 360, and index % 6 picks one of six white shapes. Picture 137, for example, gets hue 6439 %
// 360 = 319 and shape 137 % 6 = 5, which is the outlined square of the default case.
void drawGeneric(QPainter &p, int index) {
  const QColor base = QColor::fromHsv((index * 47) % 360, 150, 200);
  QLinearGradient g(0, 2, 0, 30);
  g.setColorAt(0, base.lighter(130));
  g.setColorAt(1, base.darker(120));
  p.setPen(QPen(base.darker(160), 1));
  p.setBrush(g);
  p.drawRoundedRect(QRectF(2.5, 2.5, 27, 27), 6, 6);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 230));
  const QPointF c(16, 16);
  switch (index % 6) {
  case 0:
    p.drawEllipse(c, 7, 7);
    break;
  case 1: {
    QPolygonF tri{{16, 8}, {24, 23}, {8, 23}};
    p.drawPolygon(tri);
    break;
  }
  case 2: {
    QPolygonF dia{{16, 7}, {25, 16}, {16, 25}, {7, 16}};
    p.drawPolygon(dia);
    break;
  }
  case 3: {
    // Ten points alternate between outer radius 9 and inner radius 4. They are 36 degrees apart,
    // starting straight up, which gives a five-pointed star.
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
      const qreal r = (i % 2) ? 4 : 9;
      const qreal a = -M_PI / 2 + i * M_PI / 5;
      star << c + QPointF(r * qCos(a), r * qSin(a));
    }
    p.drawPolygon(star);
    break;
  }
  case 4:
    // Two bars, 5 wide and 16 long, cross to form a plus centred on (16, 16).
    p.drawRect(QRectF(13.5, 8, 5, 16));
    p.drawRect(QRectF(8, 13.5, 16, 5));
    break;
  // The default case strokes the square instead of filling it, so it swaps the brush for a 3-pixel
  // pen.
  default:
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 230), 3));
    p.drawRoundedRect(QRectF(9, 9, 14, 14), 3, 3);
    break;
  }
}

// Coordinates throughout assume the 32 x 32 square named in the section heading, with (16, 16) as
// the centre. index matters only to Generic.
QImage drawGlyph(Glyph glyph, int index) {
  QImage img = canvas(QSize(bigIconSide, bigIconSide));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  switch (glyph) {
  case Glyph::Person:
    drawPerson(p, QPointF(16, 20), 1.25, QColor(52, 101, 164));
    break;
  case Glyph::People:
    // The back figure is drawn first, so the larger, darker front figure overlaps it.
    drawPerson(p, QPointF(21, 18), 1.0, QColor(114, 159, 207));
    drawPerson(p, QPointF(12, 21), 1.05, QColor(52, 101, 164));
    break;
  case Glyph::Calendar: {
    p.setPen(QPen(QColor(120, 120, 120), 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(4.5, 6.5, 23, 22), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(204, 0, 0));
    p.drawRect(QRectF(5, 7, 22, 6));
    p.setBrush(QColor(136, 138, 133));
    // Day marks form a 3 by 4 grid at x 8, 13, 18 and 23 and at y 16, 20 and 24.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c)
        p.drawRect(QRectF(8 + c * 5, 16 + r * 4, 3, 2));
    p.setBrush(QColor(80, 80, 80));
    p.drawRect(QRectF(9, 4, 2, 5));
    p.drawRect(QRectF(21, 4, 2, 5));
    break;
  }
  case Glyph::Money: {
    QRadialGradient g(QPointF(12, 11), 16);
    g.setColorAt(0, QColor(255, 236, 139));
    g.setColorAt(1, QColor(214, 160, 20));
    p.setPen(QPen(QColor(160, 110, 0), 1.5));
    p.setBrush(g);
    p.drawEllipse(QPointF(16, 16), 13, 13);
    drawText(p, QRectF(0, 0, 32, 32), QStringLiteral("¥"), QColor(130, 80, 0), 17);
    break;
  }
  case Glyph::Book:
  case Glyph::Bible: {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(238, 238, 236));
    // The light page block is drawn first and offset from the cover, so its edges show to the
    // right of and below the cover.
    p.drawRect(QRectF(8, 6, 19, 23));
    const QColor cover = glyph == Glyph::Bible ? QColor(40, 40, 40) : QColor(143, 89, 2);
    p.setPen(QPen(cover.darker(140), 1));
    p.setBrush(cover);
    p.drawRoundedRect(QRectF(5.5, 3.5, 19, 24), 1.5, 1.5);
    // Bible differs from Book only in its dark cover and in a cross that takes the place of the
    // title lines.
    if (glyph == Glyph::Bible)
      drawCross(p, QRectF(11, 8, 8, 13), QColor(230, 190, 60));
    else {
      p.setPen(QPen(QColor(233, 185, 110), 1.5));
      p.drawLine(QPointF(9, 9), QPointF(21, 9));
      p.drawLine(QPointF(9, 12), QPointF(18, 12));
    }
    break;
  }
  case Glyph::Gear: {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(110, 113, 108));
    // Moving the origin to the centre lets each tooth be drawn at the same spot and then turned 45
    // degrees; eight turns make a full 360. The hub circles drawn afterwards sit at the origin, so
    // the rotation does not change them.
    p.translate(16, 16);
    for (int i = 0; i < 8; ++i) {
      p.drawRoundedRect(QRectF(-2.5, -13, 5, 8), 1, 1);
      p.rotate(45);
    }
    p.drawEllipse(QPointF(0, 0), 9.5, 9.5);
    p.setBrush(QColor(238, 238, 236));
    p.drawEllipse(QPointF(0, 0), 4, 4);
    break;
  }
  case Glyph::Exit: {
    p.setPen(QPen(QColor(85, 87, 83), 1));
    p.setBrush(QColor(193, 125, 17));
    p.drawRect(QRectF(5.5, 3.5, 14, 25));
    p.setBrush(QColor(255, 220, 120));
    p.drawEllipse(QPointF(16, 17), 1.3, 1.3);
    p.setPen(QPen(QColor(204, 0, 0), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(17, 16), QPointF(28, 16));
    p.drawLine(QPointF(24, 11), QPointF(29, 16));
    p.drawLine(QPointF(24, 21), QPointF(29, 16));
    break;
  }
  case Glyph::Delete:
    p.setPen(QPen(QColor(164, 0, 0), 1.5));
    p.setBrush(QColor(239, 41, 41));
    p.drawEllipse(QPointF(16, 16), 12, 12);
    p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(11, 11), QPointF(21, 21));
    p.drawLine(QPointF(21, 11), QPointF(11, 21));
    break;
  case Glyph::Globe: {
    QRadialGradient g(QPointF(12, 11), 18);
    g.setColorAt(0, QColor(150, 200, 255));
    g.setColorAt(1, QColor(32, 74, 135));
    p.setPen(QPen(QColor(32, 74, 135), 1));
    p.setBrush(g);
    p.drawEllipse(QPointF(16, 16), 13, 13);
    p.setPen(QPen(QColor(255, 255, 255, 180), 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(16, 16), 6, 13);
    p.drawLine(QPointF(3, 16), QPointF(29, 16));
    p.drawLine(QPointF(16, 3), QPointF(16, 29));
    p.drawLine(QPointF(5, 10), QPointF(27, 10));
    p.drawLine(QPointF(5, 22), QPointF(27, 22));
    break;
  }
  case Glyph::Help:
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(52, 101, 164));
    p.drawEllipse(QPointF(16, 16), 13, 13);
    drawText(p, QRectF(0, 0, 32, 32), QStringLiteral("?"), Qt::white, 20);
    break;
  case Glyph::Update: {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(78, 154, 6));
    p.drawEllipse(QPointF(16, 16), 13, 13);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(13.5, 7, 5, 10));
    p.drawPolygon(QPolygonF{{8, 16}, {24, 16}, {16, 25}});
    break;
  }
  case Glyph::Database: {
    p.setPen(QPen(QColor(46, 52, 54), 1));
    // Layers are drawn from the bottom one (i = 2, top 20) up to the top one (top 6). Each upper
    // layer's body covers the top half of the lip below it, so only the uppermost ellipse shows
    // whole.
    for (int i = 2; i >= 0; --i) {
      const qreal top = 6 + i * 7;
      p.setBrush(QColor(186, 189, 182));
      p.drawRect(QRectF(6, top, 20, 7));
      p.setBrush(QColor(211, 215, 207));
      p.drawEllipse(QRectF(6, top - 3, 20, 6));
    }
    break;
  }
  case Glyph::Cross:
    drawCross(p, QRectF(8, 2, 16, 28), QColor(196, 140, 40));
    break;
  case Glyph::Church: {
    p.setPen(QPen(QColor(85, 87, 83), 1));
    p.setBrush(QColor(245, 240, 225));
    p.drawRect(QRectF(7.5, 15.5, 17, 13));
    p.setBrush(QColor(164, 0, 0));
    p.drawPolygon(QPolygonF{{5, 16}, {16, 8}, {27, 16}});
    p.setBrush(QColor(143, 89, 2));
    p.drawRoundedRect(QRectF(13.5, 21.5, 5, 7), 2, 2);
    // The small cross spans y 1..9, sitting on the roof peak at (16, 8).
    drawCross(p, QRectF(13, 1, 6, 8), QColor(230, 190, 60));
    break;
  }
  case Glyph::Dove: {
    p.setPen(QPen(QColor(136, 138, 133), 1));
    p.setBrush(Qt::white);
    QPainterPath body;
    body.moveTo(4, 18);
    body.cubicTo(10, 12, 20, 14, 27, 10);
    body.cubicTo(25, 16, 22, 22, 12, 23);
    body.lineTo(6, 27);
    body.lineTo(8, 21);
    body.closeSubpath();
    p.drawPath(body);
    QPainterPath wing;
    wing.moveTo(12, 17);
    wing.cubicTo(12, 8, 18, 4, 24, 3);
    wing.cubicTo(22, 9, 20, 14, 17, 17);
    wing.closeSubpath();
    p.drawPath(wing);
    p.setPen(QPen(QColor(78, 154, 6), 1.5));
    p.drawLine(QPointF(27, 11), QPointF(30, 14));
    break;
  }
  case Glyph::Music: {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(92, 53, 102));
    p.drawEllipse(QPointF(10, 24), 4.5, 3.5);
    p.drawEllipse(QPointF(23, 21), 4.5, 3.5);
    p.drawRect(QRectF(13, 7, 2, 17));
    p.drawRect(QRectF(26, 4, 2, 17));
    p.drawPolygon(QPolygonF{{13, 7}, {28, 4}, {28, 8}, {13, 11}});
    break;
  }
  case Glyph::Phone:
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(78, 154, 6));
    p.drawRoundedRect(QRectF(3, 3, 26, 26), 6, 6);
    drawText(p, QRectF(0, 0, 32, 32), QString(QChar(0x260E)), Qt::white, 20);
    break;
  case Glyph::Document: {
    p.setPen(QPen(QColor(136, 138, 133), 1));
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF{{6.5, 2.5}, {20.5, 2.5}, {26.5, 8.5}, {26.5, 29.5}, {6.5, 29.5}});
    p.setPen(QPen(QColor(186, 189, 182), 1.5));
    // Rules are drawn at y 12, 16, 20 and 24; the next step, 28, passes 25 and is not drawn.
    for (int y = 12; y <= 25; y += 4)
      p.drawLine(QPointF(10, y), QPointF(23, y));
    break;
  }
  case Glyph::Search:
    p.setPen(QPen(QColor(85, 87, 83), 3));
    p.setBrush(QColor(200, 225, 250));
    p.drawEllipse(QPointF(13, 13), 8, 8);
    p.setPen(QPen(QColor(85, 87, 83), 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(20, 20), QPointF(27, 27));
    break;
  case Glyph::Printer:
    p.setPen(QPen(QColor(85, 87, 83), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(9.5, 3.5, 13, 10));
    p.setBrush(QColor(136, 138, 133));
    p.drawRoundedRect(QRectF(3.5, 12.5, 25, 11), 2, 2);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(8.5, 19.5, 15, 9));
    break;
  case Glyph::Lock:
    p.setPen(QPen(QColor(136, 138, 133), 3));
    p.setBrush(Qt::NoBrush);
    // The shackle is a stroked rounded rectangle; the body drawn next hides its lower half.
    p.drawRoundedRect(QRectF(10, 4, 12, 16), 6, 6);
    p.setPen(QPen(QColor(143, 89, 2), 1));
    p.setBrush(QColor(237, 212, 0));
    p.drawRoundedRect(QRectF(6.5, 13.5, 19, 15), 2, 2);
    p.setBrush(QColor(143, 89, 2));
    p.drawEllipse(QPointF(16, 20), 2, 2);
    break;
  case Glyph::Heart: {
    QPainterPath heart;
    heart.moveTo(16, 28);
    heart.cubicTo(2, 18, 2, 6, 10, 6);
    heart.cubicTo(13, 6, 15, 8, 16, 11);
    heart.cubicTo(17, 8, 19, 6, 22, 6);
    heart.cubicTo(30, 6, 30, 18, 16, 28);
    p.setPen(QPen(QColor(164, 0, 0), 1));
    p.setBrush(QColor(239, 41, 41));
    p.drawPath(heart);
    break;
  }
  case Glyph::Home:
    p.setPen(QPen(QColor(85, 87, 83), 1));
    p.setBrush(QColor(238, 238, 236));
    p.drawRect(QRectF(7.5, 15.5, 17, 13));
    p.setBrush(QColor(204, 0, 0));
    p.drawPolygon(QPolygonF{{3, 17}, {16, 5}, {29, 17}});
    p.setBrush(QColor(52, 101, 164));
    p.drawRect(QRectF(13.5, 20.5, 5, 8));
    break;
  case Glyph::Box:
    p.setPen(QPen(QColor(143, 89, 2), 1));
    p.setBrush(QColor(233, 185, 110));
    p.drawRect(QRectF(4.5, 11.5, 23, 17));
    p.setBrush(QColor(193, 125, 17));
    p.drawPolygon(QPolygonF{{4.5, 11.5}, {9, 5}, {23, 5}, {27.5, 11.5}});
    p.drawLine(QPointF(16, 5), QPointF(16, 11.5));
    break;
  case Glyph::Star: {
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
      // Outer radius 14 and inner radius 6 around (16, 17). The centre sits one pixel low, so the
      // top point reaches y 3 and the lower points end near y 28.3, inside the square.
      const qreal r = (i % 2) ? 6 : 14;
      const qreal a = -M_PI / 2 + i * M_PI / 5;
      star << QPointF(16 + r * qCos(a), 17 + r * qSin(a));
    }
    p.setPen(QPen(QColor(196, 160, 0), 1));
    p.setBrush(QColor(252, 233, 79));
    p.drawPolygon(star);
    break;
  }
  case Glyph::Generic:
    drawGeneric(p, index);
    break;
  }
  return img;
}

// ---------------------------------------------------------------------------------------------
// Icons from the theme.

QImage fitIcon(const QImage &source) {
  // A null source, such as a failed read, returns a null image, so themeIcon moves on to the next
  // candidate.
  if (source.isNull())
    return {};
  QImage img = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // Only a source of a different size is scaled. KeepAspectRatio leaves a non-square source short
  // on one side: if the side is 32, a 64 x 32 icon becomes 32 x 16.
  if (img.size() != QSize(bigIconSide, bigIconSide))
    img = img.scaled(bigIconSide, bigIconSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  if (img.size() == QSize(bigIconSide, bigIconSide))
    return img;
  // The short image is centred on a transparent square; in the 32 x 16 case it is drawn 8 pixels
  // down.
  QImage square = canvas(QSize(bigIconSide, bigIconSide));
  QPainter p(&square);
  p.drawImage((bigIconSide - img.width()) / 2, (bigIconSide - img.height()) / 2, img);
  return square;
}

// Full-colour PNGs of a fixed size first (48 scales down to 32 most cleanly), then an SVG.
QImage themeIcon(const QString &themeDir, const QString &name) {
  // An empty theme folder or an empty name returns a null image, which is how entries with an
  // empty theme name always fall back to a drawn glyph.
  if (themeDir.isEmpty() || name.isEmpty())
    return {};
  const QDir theme(themeDir);
  // Size folders are tried in this order and, within each one, contexts in name order. The first
  // readable match wins, even if a later context holds another picture with the same name.
  for (const char *size : {"48x48", "32x32", "64x64", "96x96", "256x256"}) {
    const QDir sizeDir(theme.filePath(QLatin1String(size)));
    const QStringList contexts = sizeDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &context : contexts) {
      const QString path = sizeDir.filePath(context + QLatin1Char('/') + name + ".png");
      // A file that exists but fails to decode does not end the search; the loop moves on to the
      // next context.
      if (QFileInfo::exists(path)) {
        QImageReader reader(path, "png");
        const QImage img = fitIcon(reader.read());
        if (!img.isNull())
          return img;
      }
    }
  }
#ifdef TC_HAVE_SVG
  const QDir scalable(theme.filePath(QStringLiteral("scalable")));
  const QStringList contexts = scalable.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  for (const QString &context : contexts) {
    const QString path = scalable.filePath(context + QLatin1Char('/') + name + ".svg");
    if (!QFileInfo::exists(path))
      continue;
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
      continue;
    QImage img = canvas(QSize(bigIconSide, bigIconSide));
    QPainter p(&img);
    // The SVG is rendered inset by 2 pixels on each side, which leaves a transparent margin around
    // the icon.
    renderer.render(&p, QRectF(2, 2, bigIconSide - 4, bigIconSide - 4));
    return img;
  }
#endif
  return {};
}

// Pairs a theme icon name with the glyph that is drawn when the theme has no such icon.
struct IconEntry {
  const char *themeName; // "" = always drawn
  Glyph fallback;
};

// The order fixes the menu table's picture numbers; the low numbers are the ones the delivered
// menus use. Extend only at the end of the named part, never reorder. The numbers marked
// "(fixed)" are those the management window's toolbar and the main toolbar's commands show:
// their pictures must fit the command.
const IconEntry kIcons[] = {
    {"system-users", Glyph::People},             // 0  people, registers
    {"document-save", Glyph::Document},          // 1  保存设置 (fixed): disk
    {"contact-new", Glyph::Person},              // 2
    {"document-print", Glyph::Printer},          // 3  打印 (fixed): printer
    {"x-office-calendar", Glyph::Calendar},      // 4  calendar, rosters
    {"appointment-new", Glyph::Calendar},        // 5
    {"task-due", Glyph::Calendar},               // 6
    {"", Glyph::Money},                          // 7  money, finance
    {"accessories-calculator", Glyph::Money},    // 8
    {"x-office-spreadsheet", Glyph::Document},   // 9
    {"accessories-dictionary", Glyph::Book},     // 10 books, library
    {"", Glyph::Bible},                          // 11
    {"preferences-system", Glyph::Gear},         // 12 settings
    {"emblem-system", Glyph::Gear},              // 13
    {"edit-find", Glyph::Search},                // 14  查找 (fixed): magnifier
    {"system-log-out", Glyph::Exit},             // 15
    {"web-browser", Glyph::Globe},               // 16 web, forum
    {"emblem-web", Glyph::Globe},                // 17
    {"help-browser", Glyph::Help},               // 18 help
    {"help-contents", Glyph::Help},              // 19
    {"system-software-update", Glyph::Update},   // 20 update
    {"software-update-available", Glyph::Update},// 21
    {"drive-harddisk", Glyph::Database},         // 22 database
    {"avatar-default", Glyph::Person},           // 23  a person
    {"document-open", Glyph::Document},          // 24 restore
    {"application-exit", Glyph::Exit},           // 25  exit
    {"x-office-address-book", Glyph::Book},      // 26  address book
    {"document-print-preview", Glyph::Printer},  // 27
    {"dialog-password", Glyph::Lock},            // 28 passwords
    {"security-high", Glyph::Lock},              // 29 permissions
    {"", Glyph::Cross},                          // 30
    {"", Glyph::Church},                         // 31
    {"", Glyph::Dove},                           // 32
    {"audio-x-generic", Glyph::Music},           // 33 choir
    {"folder-music", Glyph::Music},              // 34 band
    {"call-start", Glyph::Phone},                // 35
    {"mark-location", Glyph::Home},              // 36 visitation
    {"user-home", Glyph::Home},                  // 37
    {"edit-delete", Glyph::Delete},              // 38  删除 (fixed): delete mark
    {"emblem-favorite", Glyph::Star},            // 39
    {"emote-love", Glyph::Heart},                // 40
    {"package-x-generic", Glyph::Box},           // 41 assets
    {"computer", Glyph::Box},                    // 42
    {"x-office-document", Glyph::Document},      // 43
    {"emblem-documents", Glyph::Document},       // 44
    {"user-info", Glyph::Person},                // 45
    {"preferences-desktop-personal", Glyph::Person}, // 46
    {"appointment-soon", Glyph::Calendar},       // 47
    {"folder", Glyph::Document},                 // 48
    {"folder-documents", Glyph::Document},       // 49
    {"text-x-generic", Glyph::Document},         // 50
    {"list-add", Glyph::Generic},                // 51  增加 (fixed): plus
    {"accessories-text-editor", Glyph::Document},// 52  修改 (fixed): pencil and note
    {"network-workgroup", Glyph::People},        // 53  groups
    {"list-add", Glyph::Generic},                // 54
    {"list-remove", Glyph::Generic},             // 55
    {"emblem-synchronizing", Glyph::Update},     // 56
    {"edit-copy", Glyph::Document},              // 57
    {"edit-paste", Glyph::Document},             // 58
    {"edit-undo", Glyph::Generic},               // 59
    {"edit-redo", Glyph::Generic},               // 60
    {"mail-message-new", Glyph::Document},       // 61
    {"document-open", Glyph::Document},          // 62  导入数据 (fixed): open a file
    {"network-server", Glyph::Database},         // 63
    {"printer", Glyph::Printer},                 // 64
    {"media-optical", Glyph::Database},          // 65
    {"drive-removable-media", Glyph::Database},  // 66
    {"system-search", Glyph::Search},            // 67
    {"zoom-in", Glyph::Search},                  // 68
    {"zoom-out", Glyph::Search},                 // 69
    {"go-home", Glyph::Home},                    // 70
    {"go-previous", Glyph::Generic},             // 71
    {"go-next", Glyph::Generic},                 // 72
    {"go-up", Glyph::Generic},                   // 73
    {"go-down", Glyph::Generic},                 // 74
    {"dialog-information", Glyph::Help},         // 75
    {"dialog-question", Glyph::Help},            // 76
    {"dialog-warning", Glyph::Generic},          // 77
    {"dialog-error", Glyph::Generic},            // 78
    {"help-about", Glyph::Help},                 // 79
    {"help-faq", Glyph::Help},                   // 80
    {"applications-office", Glyph::Document},    // 81
    {"task-past-due", Glyph::Calendar},          // 82
    {"applications-system", Glyph::Gear},        // 83
    {"applications-utilities", Glyph::Gear},     // 84
    {"preferences-desktop-locale", Glyph::Globe},// 85
    {"preferences-system-privacy", Glyph::Lock}, // 86
    {"system-lock-screen", Glyph::Lock},         // 87
    {"changes-prevent", Glyph::Lock},            // 88
    {"changes-allow", Glyph::Lock},              // 89
    {"emblem-important", Glyph::Star},           // 90
    {"starred", Glyph::Star},                    // 91
    {"trophy-gold", Glyph::Star},                // 92
    {"face-smile", Glyph::Person},               // 93
    {"face-angel", Glyph::Person},               // 94
    {"camera-photo", Glyph::Generic},            // 95
    {"image-x-generic", Glyph::Generic},         // 96
    {"document-send", Glyph::Generic},           // 97  导出数据 (fixed): send a document
    {"zoom-fit-best", Glyph::Search},            // 98  缩放显示 (fixed): fit
    {"text-html", Glyph::Globe},                 // 99
    {"folder-download", Glyph::Update},          // 100
    {"emblem-downloads", Glyph::Update},         // 101
    {"view-refresh", Glyph::Update},             // 102  恢复显示 (fixed): reload
    {"x-office-presentation", Glyph::Document},  // 103
    {"mail-attachment", Glyph::Generic},         // 104
    {"insert-image", Glyph::Generic},            // 105
    {"view-sort-ascending", Glyph::Generic},     // 106
    {"view-sort-descending", Glyph::Generic},    // 107
    {"edit-find-replace", Glyph::Search},        // 108
    {"edit-clear", Glyph::Generic},              // 109
    {"tools-check-spelling", Glyph::Generic},    // 110
    {"document-properties", Glyph::Document},    // 111
    {"utilities-terminal", Glyph::Generic},      // 112
    {"system-run", Glyph::Gear},                 // 113
    {"system-shutdown", Glyph::Exit},            // 114
    {"process-stop", Glyph::Exit},               // 115
    {"window-close", Glyph::Exit},               // 116
    {"audio-speakers", Glyph::Music},            // 117
    {"multimedia-player", Glyph::Music},         // 118
    {"microphone-sensitivity-high", Glyph::Music}, // 119
    {"user-bookmarks", Glyph::Book},             // 120
    {"bookmark-new", Glyph::Book},               // 121
    {"folder-publicshare", Glyph::People},       // 122
    {"emblem-shared", Glyph::People},            // 123
    {"user-available", Glyph::Person},           // 124
    {"network-wired", Glyph::Globe},             // 125
    {"network-wireless", Glyph::Globe},          // 126
    {"security-medium", Glyph::Lock},            // 127
    {"security-low", Glyph::Lock},               // 128
    {"applications-internet", Glyph::Globe},     // 129  交流论坛 (fixed): the web
    {"system-log-out", Glyph::Exit},             // 130  退出系统 (fixed): exit door
    {"user-trash", Glyph::Generic},              // 131
    {"user-trash-full", Glyph::Generic},         // 132
    {"x-office-spreadsheet-template", Glyph::Document}, // 133
    {"x-office-document-template", Glyph::Document},    // 134
    {"folder-templates", Glyph::Document},       // 135
    {"application-certificate", Glyph::Document},// 136
    // From here on every picture is drawn (numbers 137..233).
};

// Commands whose fixed picture lies among the drawn badges: the management window's 退出.
struct FixedIcon {
  // The picture number this entry replaces. bigImageGroup compares it against every number, so it
  // would also override a kIcons entry if it fell inside the named range.
  int index;
  IconEntry icon;
};
// 207 lies past the end of kIcons, so that number gets a theme lookup for application-exit and a
// door glyph instead of a Generic badge.
const FixedIcon kFixedBeyondNamed[] = {
    {207, {"application-exit", Glyph::Exit}}, // 退出: a door
};

// The half-pixel inset puts the 1-pixel border on pixel centres so it stays sharp, and width - 1
// keeps the right and bottom edges inside the image.
QImage roundedStrip(QSize size, QColor top, QColor bottom, QColor border) {
  QImage img = canvas(size);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 0, size.height());
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  p.setPen(QPen(border, 1));
  p.setBrush(g);
  p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 3, 3);
  return img;
}

// expanded draws a triangle pointing down, collapsed one pointing right, both inside a transparent
// 16 x 16 square.
QImage arrow(bool expanded) {
  QImage img = canvas(QSize(16, 16));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(32, 74, 135));
  if (expanded)
    p.drawPolygon(QPolygonF{{3, 5}, {13, 5}, {8, 11}});
  else
    p.drawPolygon(QPolygonF{{5, 3}, {11, 8}, {5, 13}});
  return img;
}

} // namespace

// ---------------------------------------------------------------------------------------------

QImage buttonFace(FaceKind kind, QSize size) {
  // Bitmaps have no transparency: the rounded corners take the dialogs' window colour.
  QImage img = canvas(size, QColor(240, 240, 240));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // r is inset by half a pixel so the 1-pixel border lands on whole pixels; for 80 x 20 it spans
  // 0.5..79.5 by 0.5..19.5.
  const QRectF r(0.5, 0.5, size.width() - 1, size.height() - 1);
  QLinearGradient g(0, 0, 0, size.height());
  QColor border;
  switch (kind) {
  case FaceKind::Normal:
    g.setColorAt(0, QColor(252, 253, 255));
    // The stops at 0.48 and 0.52 are close together, so the colour jumps across the middle and the
    // face looks split into a light upper half and a darker lower half.
    g.setColorAt(0.48, QColor(228, 236, 247));
    g.setColorAt(0.52, QColor(214, 225, 241));
    g.setColorAt(1, QColor(196, 211, 233));
    border = QColor(112, 138, 179);
    break;
  case FaceKind::Hot:
    g.setColorAt(0, QColor(255, 251, 232));
    g.setColorAt(0.48, QColor(255, 236, 170));
    g.setColorAt(0.52, QColor(255, 222, 128));
    g.setColorAt(1, QColor(255, 203, 84));
    border = QColor(205, 145, 30);
    break;
  // Disabled uses only two grey stops and, further down, gets no inner highlight, so it looks
  // flat.
  case FaceKind::Disabled:
    g.setColorAt(0, QColor(236, 236, 236));
    g.setColorAt(1, QColor(222, 222, 222));
    border = QColor(178, 178, 178);
    break;
  }
  p.setPen(QPen(border, 1));
  p.setBrush(g);
  p.drawRoundedRect(r, 3, 3);
  if (kind != FaceKind::Disabled) {
    // A thin inner highlight gives the face some depth.
    p.setPen(QPen(QColor(255, 255, 255, 170), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 2, 2);
  }
  // The painter is ended before the converted copy is made. RGB32 drops the alpha channel, and
  // because the canvas fill is opaque, nothing visible is lost.
  p.end();
  return img.convertToFormat(QImage::Format_RGB32);
}

// Builds bigGroupCount images, one for each picture number in order, so a picture's position in
// the list is its number.
QList<QImage> bigImageGroup(const QString &themeDir, int *fromTheme) {
  QList<QImage> images;
  int themed = 0;
  const int named = int(std::size(kIcons));
  for (int i = 0; i < bigGroupCount; ++i) {
    QImage img;
    Glyph glyph = Glyph::Generic;
    // Numbers past the end of kIcons have no entry unless kFixedBeyondNamed names them. The check
    // against that table runs for every number, and the last match wins.
    const IconEntry *entry = i < named ? &kIcons[i] : nullptr;
    for (const FixedIcon &f : kFixedBeyondNamed)
      if (f.index == i)
        entry = &f.icon;
    // With no entry the glyph stays Generic and no theme lookup is made.
    if (entry) {
      img = themeIcon(themeDir, QString::fromLatin1(entry->themeName));
      glyph = entry->fallback;
    }
    // A null theme result falls back to the drawn glyph; that covers an empty name, a missing icon
    // and an unreadable file. Only theme pictures count toward themed.
    if (img.isNull())
      img = drawGlyph(glyph, i);
    else
      ++themed;
    images.append(img);
  }
  // fromTheme may be null when the caller does not want the count.
  if (fromTheme)
    *fromTheme = themed;
  return images;
}

// The list order gives each picture its number in the group. The emblem is the 32-pixel Cross
// glyph scaled down to 16 x 16 with smoothing.
QList<QImage> rollupImageGroup() {
  return {
      // 0: group header background, 1: hot header, 2/3: expanded/collapsed marks,
      // 4: item background while hovered, 5: the header's emblem.
      roundedStrip(QSize(150, 24), QColor(235, 242, 252), QColor(180, 202, 232), QColor(112, 138, 179)),
      roundedStrip(QSize(150, 24), QColor(255, 248, 220), QColor(255, 214, 110), QColor(205, 145, 30)),
      arrow(true),
      arrow(false),
      roundedStrip(QSize(150, 22), QColor(255, 251, 235), QColor(255, 236, 170), QColor(230, 190, 90)),
      drawGlyph(Glyph::Cross, 0).scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation),
  };
}

// Layers are painted back to front: a horizontal blue gradient, a warm glow and twelve faint rays
// centred at (52, 45), the cross over that centre, arches on the right, then the title and a
// subtitle.
QImage headerPicture() {
  const QSize size(1024, 90);
  QImage img = canvas(size, Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);

  QLinearGradient sky(0, 0, size.width(), 0);
  sky.setColorAt(0, QColor(20, 52, 104));
  sky.setColorAt(0.55, QColor(52, 101, 164));
  sky.setColorAt(1, QColor(150, 186, 226));
  p.fillRect(img.rect(), sky);

  // Soft light behind the cross.
  QRadialGradient glow(QPointF(52, 45), 120);
  glow.setColorAt(0, QColor(255, 236, 170, 150));
  glow.setColorAt(1, QColor(255, 236, 170, 0));
  p.fillRect(img.rect(), glow);
  p.setPen(Qt::NoPen);
  // Each ray is a thin triangle 170 long, turned 30 degrees from the previous one and offset by
  // 15, so the rays point at 15, 45, ... 345 degrees. save and restore reset the transform, so
  // each rotation starts from the unturned painter.
  for (int i = 0; i < 12; ++i) {
    p.save();
    p.translate(52, 45);
    p.rotate(i * 30 + 15);
    p.setBrush(QColor(255, 255, 255, 18));
    p.drawPolygon(QPolygonF{{0, 0}, {170, -9}, {170, 9}});
    p.restore();
  }
  // The cross box spans x 38..66, centred on the ray centre at x 52, and y 12..78, centred at 45.
  drawCross(p, QRectF(38, 12, 28, 66), QColor(250, 240, 210));

  // Arches of church windows fading to the right.
  p.setBrush(Qt::NoBrush);
  // Seven arches are placed 46 pixels apart from x 700 to 976, each 30 wide, so the last ends at
  // 1006, inside the 1024 width. Their pen alpha rises by 6 per arch, from 40 to 76.
  for (int i = 0; i < 7; ++i) {
    const qreal x = 700 + i * 46;
    p.setPen(QPen(QColor(255, 255, 255, 40 + i * 6), 2));
    QPainterPath arch;
    arch.moveTo(x, 90);
    arch.lineTo(x, 40);
    // The arc starts at the left middle of its 30 x 36 box, (x, 40), exactly where the line ends.
    // It sweeps 180 degrees clockwise over the top to (x + 30, 40).
    arch.arcTo(QRectF(x, 22, 30, 36), 180, -180);
    arch.lineTo(x + 30, 90);
    p.drawPath(arch);
  }

  const QString title = QStringLiteral("Tavrin基督教会管理系统");
  QFont titleFont = cjkFont(kSerifCjk, 34, QFont::Bold);
  p.setFont(titleFont);
  // The title is drawn first 2 pixels right and down in translucent black, which acts as a drop
  // shadow under the light text.
  p.setPen(QColor(0, 0, 0, 110));
  p.drawText(QPointF(102, 50), title);
  p.setPen(QColor(255, 250, 235));
  p.drawText(QPointF(100, 48), title);

  p.setFont(cjkFont(kSansCjk, 14));
  p.setPen(QColor(220, 232, 248));
  p.drawText(QPointF(104, 74),
             QStringLiteral("信徒 · 圣工 · 事工 · 财务 · 图书 · 资产  一体化管理"));
  return img;
}

// Paints a pale vertical gradient with a white glow centred at (270, 180), then a faint cross and
// two lines of text.
QImage backgroundPicture() {
  const QSize size(1024, 768);
  QImage img = canvas(size, Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  QLinearGradient g(0, 0, 0, size.height());
  g.setColorAt(0, QColor(246, 249, 252));
  g.setColorAt(1, QColor(220, 230, 242));
  p.fillRect(img.rect(), g);
  QRadialGradient light(QPointF(270, 180), 420);
  light.setColorAt(0, QColor(255, 255, 255, 160));
  light.setColorAt(1, QColor(255, 255, 255, 0));
  p.fillRect(img.rect(), light);

  // A faint cross and a line of scripture, centred in the module area's first size (540 x 351).
  p.setOpacity(0.10);
  // The cross box, x 225..315, is centred on x 270, the middle of the 540-wide text boxes below.
  drawCross(p, QRectF(225, 50, 90, 200), QColor(52, 101, 164));
  // setOpacity applies to every later draw, so both text lines use 0.35; nothing resets it
  // afterwards.
  p.setOpacity(0.35);
  p.setFont(cjkFont(kSerifCjk, 18));
  p.setPen(QColor(52, 80, 120));
  p.drawText(QRectF(0, 270, 540, 40), Qt::AlignHCenter,
             QStringLiteral("凡事都要规规矩矩地按着次序行。"));
  p.setFont(cjkFont(kSerifCjk, 13));
  p.drawText(QRectF(0, 306, 540, 30), Qt::AlignHCenter,
             QStringLiteral("—— 哥林多前书 14:40"));
  return img;
}

// Paints a grey silhouette on a light gradient: a head ellipse centred at (60, 62) ending near y
// 91, and shoulders rising from the bottom edge to y 100. A 1-pixel frame goes around the edge.
QImage defaultPhoto() {
  const QSize size(120, 160);
  QImage img = canvas(size, Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 0, size.height());
  g.setColorAt(0, QColor(236, 238, 240));
  g.setColorAt(1, QColor(208, 212, 216));
  p.fillRect(img.rect(), g);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(160, 166, 172));
  p.drawEllipse(QPointF(60, 62), 25, 29);
  QPainterPath body;
  body.moveTo(8, 160);
  body.cubicTo(10, 112, 35, 100, 60, 100);
  body.cubicTo(85, 100, 110, 112, 112, 160);
  body.closeSubpath();
  p.drawPath(body);
  p.setPen(QPen(QColor(180, 184, 188), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1));
  return img;
}

QImage updaterPicture() {
  const QSize size(120, 268);
  QImage img = canvas(size, Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  QLinearGradient g(0, 0, 0, size.height());
  g.setColorAt(0, QColor(32, 74, 135));
  g.setColorAt(1, QColor(114, 159, 207));
  p.fillRect(img.rect(), g);

  // A cloud with an arrow coming down from it.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 235));
  p.drawEllipse(QPointF(44, 52), 20, 18);
  p.drawEllipse(QPointF(70, 46), 24, 22);
  p.drawEllipse(QPointF(88, 58), 16, 14);
  // The rounded bar fills in the bottom of the three ellipses, giving the cloud a flat base.
  p.drawRoundedRect(QRectF(26, 52, 78, 20), 10, 10);
  p.setBrush(QColor(78, 154, 6));
  // The shaft runs from inside the cloud at y 62 down to 92, where it overlaps the arrowhead that
  // starts at y 90.
  p.drawRect(QRectF(54, 62, 12, 30));
  p.drawPolygon(QPolygonF{{42, 90}, {78, 90}, {60, 110}});

  p.setFont(cjkFont(kSansCjk, 24, QFont::Bold));
  p.setPen(Qt::white);
  const QString text = QStringLiteral("联网升级");
  // Each character gets its own 32-pixel row starting at y 130, so the four characters fill y
  // 130..258 of the 268-pixel height.
  for (int i = 0; i < text.size(); ++i)
    p.drawText(QRectF(0, 130 + i * 32, size.width(), 32), Qt::AlignCenter, text.at(i));
  // As with the button faces, the image is converted to opaque RGB32; the gradient covers every
  // pixel, so no transparency is lost.
  p.end();
  return img.convertToFormat(QImage::Format_RGB32);
}

} // namespace pics
