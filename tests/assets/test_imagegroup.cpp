/*
 * Tests the picture-group file format: round trips, limits the writer enforces, and damaged,
 * truncated and random inputs the loader must refuse. Damaged cases edit a good encoded file in
 * place at the layout's offsets: a 16-byte header with a version at byte 6 and the count at byte
 * 8, then 12-byte directory entries of offset, length, width and height. A refused load must give
 * an error text and leave the group empty.
 */
#include "imagegroup.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <functional>
#include <gtest/gtest.h>

using tc::ImageGroup;

namespace {

QImage solid(QSize size, QColor color) {
  QImage img(size, QImage::Format_ARGB32);
  img.fill(color);
  return img;
}

// Three pictures of different sizes; one with a gradient and partial transparency so that a
// round trip that loses pixels or alpha shows.
QList<QImage> samplePictures() {
  // Colour and alpha both vary per pixel: at x = y = 31 red, green and alpha are all 248, at the
  // origin alpha is 0, so lost alpha or pixels would show.
  QImage gradient(32, 32, QImage::Format_ARGB32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      gradient.setPixelColor(x, y, QColor(x * 8, y * 8, 100, (x + y) * 4));
  return {gradient, solid(QSize(16, 16), QColor(255, 0, 0)), solid(QSize(150, 24), Qt::blue)};
}

QByteArray sampleFile() { return tc::encodeImageGroup(samplePictures()); }

// Offsets inside the layout: header 16 bytes, then 12 bytes per directory entry.
constexpr int kCountAt = 8;
// Entry 2, for example, starts at 16 + 24 = 40; its length sits 4 bytes in, width at 8 and height
// at 10.
qsizetype entryAt(int index) { return 16 + 12 * index; }

// Writes in place without growing the array, so the offset must already lie inside it.
void put32(QByteArray &data, qsizetype at, quint32 value) {
  qToLittleEndian<quint32>(value, reinterpret_cast<uchar *>(data.data() + at));
}
void put16(QByteArray &data, qsizetype at, quint16 value) {
  qToLittleEndian<quint16>(value, reinterpret_cast<uchar *>(data.data() + at));
}

QByteArray pngOf(const QImage &img) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter(&buffer, "png").write(img);
  return png;
}

bool samePixels(const QImage &a, const QImage &b) {
  // Both sides go to one format first, so only pixel values, not the storage format the loader
  // chose, decide equality.
  return a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

TEST(ImageGroup, RoundTripKeepsEveryPictureAndItsIndex) {
  QTemporaryDir dir;
  const QString path = dir.filePath("组.pgl");
  const QList<QImage> pictures = samplePictures();
  QString error;
  ASSERT_TRUE(tc::writeImageGroup(path, pictures, &error)) << error.toStdString();

  ImageGroup group;
  ASSERT_TRUE(group.load(path, &error)) << error.toStdString();
  ASSERT_EQ(group.count(), pictures.size());
  for (int i = 0; i < pictures.size(); ++i) {
    EXPECT_TRUE(samePixels(group.image(i), pictures[i])) << "picture " << i;
    EXPECT_FALSE(group.icon(i).isNull());
  }
  // Indexes below zero, just past the end and far past it all give null pictures and icons.
  for (int outside : {-1, int(pictures.size()), 1000}) {
    EXPECT_TRUE(group.image(outside).isNull()) << outside;
    EXPECT_TRUE(group.icon(outside).isNull()) << outside;
  }

  // Writing again replaces the file.
  ASSERT_TRUE(tc::writeImageGroup(path, {solid(QSize(8, 8), Qt::green)}, &error));
  ASSERT_TRUE(group.load(path, &error));
  EXPECT_EQ(group.count(), 1);
}

TEST(ImageGroup, EmptyGroupIsValid) {
  ImageGroup group;
  QString error;
  // A group with no pictures is a valid file, not an error.
  EXPECT_TRUE(group.loadFromData(tc::encodeImageGroup({}), &error)) << error.toStdString();
  EXPECT_EQ(group.count(), 0);
  EXPECT_TRUE(group.image(0).isNull());
}

TEST(ImageGroup, WriterRefusesPicturesItCouldNotReadBack) {
  QTemporaryDir dir;
  const QString path = dir.filePath("bad.pgl");
  struct Case {
    const char *name;
    QList<QImage> images;
  } cases[] = {
      {"null picture", {solid(QSize(4, 4), Qt::red), QImage()}},
      {"too wide", {solid(QSize(ImageGroup::maxSide + 1, 2), Qt::red)}},
      {"too many", QList<QImage>(ImageGroup::maxCount + 1, solid(QSize(1, 1), Qt::red))},
  };
  for (const Case &c : cases) {
    QString error;
    // Each refusal must come with a reason and leave no file at the path.
    EXPECT_FALSE(tc::writeImageGroup(path, c.images, &error)) << c.name;
    EXPECT_FALSE(error.isEmpty()) << c.name;
    EXPECT_FALSE(QFile::exists(path)) << c.name;
  }
}

TEST(ImageGroup, DamagedFilesGiveAnErrorAndAnEmptyGroup) {
  const QByteArray good = sampleFile();
  ASSERT_GT(good.size(), entryAt(3));
  // Where the first picture's bytes lie, read from entry 0, for cases that replace them.
  const quint32 firstOffset = qFromLittleEndian<quint32>(good.constData() + entryAt(0));
  const quint32 firstLength = qFromLittleEndian<quint32>(good.constData() + entryAt(0) + 4);

  struct Case {
    const char *name;
    std::function<void(QByteArray &)> damage;
  } cases[] = {
      {"empty", [](QByteArray &d) { d.clear(); }},
      {"header cut short", [](QByteArray &d) { d.truncate(10); }},
      {"wrong magic", [](QByteArray &d) { d[0] = 'X'; }},
      {"another version", [](QByteArray &d) { put16(d, 6, 2); }},
      {"count beyond the limit", [](QByteArray &d) { put32(d, kCountAt, 0xFFFFFFFFu); }},
      {"directory longer than the file", [](QByteArray &d) { put32(d, kCountAt, 4000); }},
      {"offset past the end", [](QByteArray &d) { put32(d, entryAt(1), d.size() + 10); }},
      {"offset plus length wraps",
       [](QByteArray &d) {
         // 0xFFFFFFF0 + 0x20 is 0x100000010, which in 32 bits wraps to 0x10, an end that would
         // seem inside the file.
         put32(d, entryAt(1), 0xFFFFFFF0u);
         put32(d, entryAt(1) + 4, 0x20);
       }},
      {"length past the end", [](QByteArray &d) { put32(d, entryAt(2) + 4, 0x7FFFFFFF); }},
      {"last picture runs a little past the end",
       [](QByteArray &d) {
         const quint32 offset = qFromLittleEndian<quint32>(d.constData() + entryAt(2));
         // Makes the third picture end 100 bytes past the file: offset + (size - offset + 100) =
         // size + 100.
         put32(d, entryAt(2) + 4, quint32(d.size() - offset + 100));
       }},
      {"zero length", [](QByteArray &d) { put32(d, entryAt(0) + 4, 0); }},
      {"offset into the directory", [](QByteArray &d) { put32(d, entryAt(0), 4); }},
      {"zero width", [](QByteArray &d) { put16(d, entryAt(0) + 8, 0); }},
      {"height beyond the limit", [](QByteArray &d) { put16(d, entryAt(0) + 10, 5000); }},
      {"size disagrees with the picture", [](QByteArray &d) { put16(d, entryAt(1) + 8, 17); }},
      {"picture bytes overwritten",
       [=](QByteArray &d) { d.replace(firstOffset, firstLength, QByteArray(firstLength, '\0')); }},
      {"picture is not a PNG",
       [=](QByteArray &d) {
         // A BMP is a valid picture, but not the format the file promises.
         QByteArray bmp;
         QBuffer b(&bmp);
         b.open(QIODevice::WriteOnly);
         QImageWriter(&b, "bmp").write(solid(QSize(32, 32), Qt::red));
         // The BMP is spliced in where the first picture's bytes were, with entry 0's length set
         // to its size.
         d = d.left(firstOffset) + bmp + d.mid(firstOffset + firstLength);
         put32(d, entryAt(0) + 4, bmp.size());
       }},
      {"PNG claims a huge size",
       [](QByteArray &d) {
         // The directory agrees with the PNG header, so only the side limit stops it.
         QByteArray png = pngOf(solid(QSize(4, 4), Qt::red));
         // A PNG starts with an 8-byte signature and the IHDR chunk's length and type, so width
         // and height sit at bytes 16 and 20, big-endian.
         put32(png, 16, qToBigEndian<quint32>(60000)); // IHDR width
         put32(png, 20, qToBigEndian<quint32>(60000)); // IHDR height
         // Entry 0 now points at the altered PNG appended at the end; 60000 still fits the 16-bit
         // size fields.
         put32(d, entryAt(0), d.size());
         put32(d, entryAt(0) + 4, png.size());
         put16(d, entryAt(0) + 8, 60000);
         put16(d, entryAt(0) + 10, 60000);
         d += png;
       }},
  };
  for (const Case &c : cases) {
    QByteArray data = good;
    c.damage(data);
    ImageGroup group;
    // The group is filled first so each case also shows that a refused load empties it.
    ASSERT_TRUE(group.loadFromData(sampleFile()));
    QString error;
    EXPECT_FALSE(group.loadFromData(data, &error)) << c.name;
    EXPECT_FALSE(error.isEmpty()) << c.name;
    EXPECT_EQ(group.count(), 0) << c.name;
  }
}

TEST(ImageGroup, EveryTruncationIsRefused) {
  const QByteArray good = sampleFile();
  // Every prefix, from zero bytes up to one byte short, must be refused and leave the group empty.
  for (qsizetype n = 0; n < good.size(); ++n) {
    ImageGroup group;
    ASSERT_FALSE(group.loadFromData(good.left(n))) << "cut at " << n;
    ASSERT_EQ(group.count(), 0);
  }
  ImageGroup group;
  EXPECT_TRUE(group.loadFromData(good));
}

TEST(ImageGroup, RandomBytesBehindAValidHeaderDoNotCrash) {
  // Fixed seed, so a failing round can be repeated.
  QRandomGenerator rng(20240601);
  int accepted = 0;
  for (int round = 0; round < 300; ++round) {
    // Keeps the 16-byte header and three 12-byte entries, 52 bytes, then adds up to 1999 random
    // bytes.
    QByteArray data = sampleFile().left(16 + 12 * 3);
    QByteArray noise(int(rng.bounded(2000)), '\0');
    for (char &ch : noise)
      ch = char(rng.bounded(256));
    data += noise;
    // Some directories point into the noise, some past the end.
    put32(data, entryAt(rng.bounded(3)), rng.bounded(quint32(data.size() + 64)));
    ImageGroup group;
    if (group.loadFromData(data))
      ++accepted;
  }
  EXPECT_EQ(accepted, 0);
}

TEST(ImageGroup, LoadReportsFilesThatCannotBeRead) {
  QTemporaryDir dir;
  ImageGroup group;
  QString error;
  EXPECT_FALSE(group.load(dir.filePath("missing.pgl"), &error));
  // The error text names the file that could not be read.
  EXPECT_TRUE(error.contains("missing.pgl"));
  EXPECT_FALSE(group.load(dir.path(), &error)); // a folder

  QFile text(dir.filePath("text.pgl"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("not a picture list\n");
  text.close();
  EXPECT_FALSE(group.load(text.fileName(), &error));
  EXPECT_EQ(group.count(), 0);
}
