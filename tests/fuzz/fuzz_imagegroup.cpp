// Feeds arbitrary bytes to the image-group reader: it must refuse or accept them without
// crashing, reading out of bounds or allocating without limit.
#include "imagegroup.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

namespace {
void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The PNG decoder reports every damaged stream; that is expected here.
  qInstallMessageHandler(quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data),
                                                   qsizetype(size));
  tc::ImageGroup group;
  QString error;
  if (group.loadFromData(bytes, &error)) {
    for (int i = 0; i < group.count(); ++i) {
      const QImage img = group.image(i);
      if (img.isNull() || img.width() > tc::ImageGroup::maxSide ||
          img.height() > tc::ImageGroup::maxSide)
        __builtin_trap();
    }
    if (!group.image(group.count()).isNull())
      __builtin_trap();
  } else if (group.count() != 0 || error.isEmpty()) {
    __builtin_trap();
  }
  return 0;
}
