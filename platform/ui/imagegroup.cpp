/*
 * Reads and writes a single-file container of PNG pictures: a fixed header, then a directory
 * holding the offset, length and size of each picture, then the PNG streams. loadFromData checks
 * every field against the limits in ImageGroup before touching the bytes, and replaces the list
 * only when all pictures decode. encodeImageGroup builds the same layout, and writeImageGroup
 * saves it through QSaveFile.
 */
#include "imagegroup.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPixmap>
#include <QSaveFile>
#include <QtEndian>

#include <cstring>

namespace tc {

namespace {

// Layout (little-endian):
//   header    16 bytes: magic "TCPGL\x1a", u16 version, u32 count, u32 reserved (0)
//   directory count x 12 bytes: u32 offset, u32 length, u16 width, u16 height
//   data      one PNG stream per picture, at the offsets the directory gives
constexpr char kMagic[6] = {'T', 'C', 'P', 'G', 'L', '\x1a'};
constexpr quint16 kVersion = 1;
constexpr qint64 kHeaderSize = 16;
constexpr qint64 kEntrySize = 12;

bool setError(QString *error, const QString &text) {
  if (error)
    *error = text;
  return false;
}

// Reads an unaligned little-endian value; the caller must already have checked that sizeof(T)
// bytes exist at p.
template <typename T> T readLE(const char *p) {
  return qFromLittleEndian<T>(reinterpret_cast<const uchar *>(p));
}

template <typename T> void appendLE(QByteArray &out, T value) {
  uchar buf[sizeof(T)];
  qToLittleEndian<T>(value, buf);
  out.append(reinterpret_cast<const char *>(buf), sizeof(T));
}

} // namespace

void ImageGroup::clear() { m_images.clear(); }

int ImageGroup::count() const { return int(m_images.size()); }

QImage ImageGroup::image(int index) const {
  if (index < 0 || index >= m_images.size())
    return {};
  return m_images.at(index);
}

QIcon ImageGroup::icon(int index) const {
  const QImage img = image(index);
  if (img.isNull())
    return {};
  return QIcon(QPixmap::fromImage(img));
}

bool ImageGroup::load(const QString &path, QString *error) {
  // The group is cleared first, so any failure below leaves it empty.
  clear();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return setError(error, QStringLiteral("图片组文件无法打开：%1").arg(path));
  // Check the size before reading so that a huge file is never pulled into memory.
  if (file.size() > maxFileBytes)
    return setError(error, QStringLiteral("图片组文件过大：%1").arg(path));
  // Reading at most one byte over the limit means a file that grew after the size check is still
  // refused by loadFromData.
  const QByteArray data = file.read(maxFileBytes + 1);
  if (file.error() != QFileDevice::NoError)
    return setError(error, QStringLiteral("图片组文件读取失败：%1").arg(path));
  return loadFromData(data, error);
}

bool ImageGroup::loadFromData(const QByteArray &data, QString *error) {
  clear();
  const qint64 size = data.size();
  const char *base = data.constData();
  if (size > maxFileBytes)
    return setError(error, QStringLiteral("图片组文件过大"));
  // The header length is checked before the magic, so memcmp never reads past a short buffer.
  if (size < kHeaderSize || std::memcmp(base, kMagic, sizeof kMagic) != 0)
    return setError(error, QStringLiteral("不是图片组文件"));
  // The version is at byte 6 and the count at byte 8; the reserved word at byte 12 is not read.
  const quint16 version = readLE<quint16>(base + 6);
  if (version != kVersion)
    return setError(error, QStringLiteral("图片组文件版本不支持：%1").arg(version));
  const quint32 count = readLE<quint32>(base + 8);
  if (count > quint32(maxCount))
    return setError(error, QStringLiteral("图片组的图片数过多：%1").arg(count));
  // Computed in 64 bits. Example: 3 pictures give 16 + 3 × 12 = 52, the first byte at which a
  // picture may start.
  const qint64 dataStart = kHeaderSize + qint64(count) * kEntrySize;
  if (dataStart > size)
    return setError(error, QStringLiteral("图片组文件不完整（目录被截断）"));

  QList<QImage> images;
  images.reserve(count);
  for (quint32 i = 0; i < count; ++i) {
    const char *entry = base + kHeaderSize + qint64(i) * kEntrySize;
    const qint64 offset = readLE<quint32>(entry);
    const qint64 length = readLE<quint32>(entry + 4);
    const int width = readLE<quint16>(entry + 8);
    const int height = readLE<quint16>(entry + 10);
    if (width < 1 || height < 1 || width > maxSide || height > maxSide)
      return setError(error, QStringLiteral("图片组第 %1 张图片的尺寸无效").arg(i));
    // offset and length are widened to qint64, so their sum cannot wrap. A stream may not overlap
    // the header or the directory.
    if (length < 1 || length > maxEntryBytes || offset < dataStart || offset + length > size)
      return setError(error, QStringLiteral("图片组第 %1 张图片的位置无效").arg(i));

    // The stream must be PNG; the content does not pick another decoder.
    QByteArray bytes = QByteArray::fromRawData(base + offset, length);
    // bytes points into data without a copy, so data must outlive the reader, as it does
    // throughout the loop.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setDecideFormatFromContent(false);
    // Refuse a stream whose own header disagrees with the directory before decoding it, so a
    // small file cannot ask for a huge allocation.
    if (reader.size() != QSize(width, height))
      return setError(error, QStringLiteral("图片组第 %1 张图片已损坏").arg(i));
    // The decoded size is checked again, because the size in the stream's header is not the
    // decoded result.
    QImage img = reader.read();
    if (img.isNull() || img.size() != QSize(width, height))
      return setError(error, QStringLiteral("图片组第 %1 张图片已损坏").arg(i));
    images.append(img);
  }
  // The list is swapped in only after every picture has decoded, so the group is never left partly
  // loaded.
  m_images = std::move(images);
  return true;
}

QByteArray encodeImageGroup(const QList<QImage> &images, QString *error) {
  if (images.size() > ImageGroup::maxCount) {
    setError(error, QStringLiteral("图片数过多：%1").arg(images.size()));
    return {};
  }
  QList<QByteArray> blobs;
  blobs.reserve(images.size());
  for (qsizetype i = 0; i < images.size(); ++i) {
    const QImage &img = images.at(i);
    // This is the same side limit the reader enforces, so a picture the reader would refuse is not
    // written.
    if (img.isNull() || img.width() > ImageGroup::maxSide || img.height() > ImageGroup::maxSide) {
      setError(error, QStringLiteral("第 %1 张图片为空或过大").arg(i));
      return {};
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(img.convertToFormat(QImage::Format_ARGB32))) {
      setError(error, QStringLiteral("第 %1 张图片无法编码：%2").arg(i).arg(writer.errorString()));
      return {};
    }
    if (png.size() > ImageGroup::maxEntryBytes) {
      setError(error, QStringLiteral("第 %1 张图片过大").arg(i));
      return {};
    }
    blobs.append(png);
  }

  QByteArray out;
  out.append(kMagic, sizeof kMagic);
  appendLE<quint16>(out, kVersion);
  appendLE<quint32>(out, quint32(images.size()));
  appendLE<quint32>(out, 0);
  // Offsets start after the directory, as the reader requires; after the loop, offset is the total
  // file size.
  qint64 offset = kHeaderSize + qint64(images.size()) * kEntrySize;
  for (qsizetype i = 0; i < images.size(); ++i) {
    appendLE<quint32>(out, quint32(offset));
    appendLE<quint32>(out, quint32(blobs.at(i).size()));
    appendLE<quint16>(out, quint16(images.at(i).width()));
    appendLE<quint16>(out, quint16(images.at(i).height()));
    offset += blobs.at(i).size();
  }
  // Checked before the streams are appended, so an oversized group costs no further copying.
  if (offset > ImageGroup::maxFileBytes) {
    setError(error, QStringLiteral("图片组过大"));
    return {};
  }
  for (const QByteArray &blob : blobs)
    out.append(blob);
  return out;
}

bool writeImageGroup(const QString &path, const QList<QImage> &images, QString *error) {
  QString why;
  const QByteArray data = encodeImageGroup(images, &why);
  // An empty result marks failure; even zero pictures encode to a 16-byte header, so a valid group
  // is never empty.
  if (data.isEmpty())
    return setError(error, why);
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    return setError(error, QStringLiteral("无法写入图片组文件：%1").arg(path));
  // A short write or a failed commit leaves any existing file unchanged, since QSaveFile replaces
  // it only on commit.
  if (file.write(data) != data.size() || !file.commit())
    return setError(error, QStringLiteral("无法写入图片组文件：%1").arg(path));
  return true;
}

} // namespace tc
