#pragma once
#include "tc_export.h"
#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QString>

namespace tc {

// A numbered list of small pictures in one file (the toolbar and roll-up menu pictures).
// The file layout is described in assets/README.md. The reader treats the file as outside input:
// every size and offset is checked before use, and a damaged file gives an error, never a crash.
class TC_API ImageGroup {
public:
  // Limits that a readable file must keep.
  static constexpr int maxCount = 4096;
  static constexpr int maxSide = 1024;
  static constexpr qint64 maxEntryBytes = 4 * 1024 * 1024;
  static constexpr qint64 maxFileBytes = 64 * 1024 * 1024;

  // Reads the whole file. On failure the group is left empty and *error says why.
  bool load(const QString &path, QString *error = nullptr);
  bool loadFromData(const QByteArray &data, QString *error = nullptr);
  void clear();

  int count() const;
  bool isEmpty() const { return m_images.isEmpty(); }
  // Null image / null icon for an index out of range.
  QImage image(int index) const;
  QIcon icon(int index) const;
  const QList<QImage> &images() const { return m_images; }

private:
  QList<QImage> m_images;
};

// Writes the pictures as an image group (replacing the file only when the whole write succeeded).
TC_API QByteArray encodeImageGroup(const QList<QImage> &images, QString *error = nullptr);
TC_API bool writeImageGroup(const QString &path, const QList<QImage> &images,
                            QString *error = nullptr);

} // namespace tc
