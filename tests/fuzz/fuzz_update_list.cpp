// update.txt parser: any bytes, never a crash, and nothing accepted that could leave the
// program folder or touch the protected files.
#include "updatelist.h"

#include <QByteArray>
#include <QStringList>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
  const tc::updater::UpdateList list = tc::updater::parseUpdateList(bytes);
  if (qsizetype(list.entries.size()) + list.refused + list.protectedSkipped > bytes.count('\n') + 1)
    abort();
  for (const auto &e : list.entries) {
    if (!tc::updater::isBareFileName(e.name) || tc::updater::isProtected(e.localFolder, e.name))
      abort();
    // Spelled out again rather than trusting isProtected: nothing that starts with the
    // database's name in its folder (journal, WAL, shared memory), nor the settings, in any case.
    const QString folder = e.localFolder.toLower(), name = e.name.toLower();
    if ((folder == QLatin1String("data") && name.startsWith(QLatin1String("data.dll"))) ||
        (folder.isEmpty() && name.startsWith(QLatin1String("settings.ini"))))
      abort();
    if (e.digest.size() != 32 || e.digest != e.digest.toLower())
      abort();
    if (!e.serverFolder.startsWith(QLatin1String("TavrinChurch/")))
      abort();
    if (!e.localFolder.isEmpty())
      for (const QString &part : e.localFolder.split(QLatin1Char('/')))
        if (part.isEmpty() || part == QLatin1String("..") || part == QLatin1String(".") ||
            part.contains(QLatin1Char('\\')))
          abort();
  }
  return 0;
}
