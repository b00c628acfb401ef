// The .xls reader (freexl takes a file) on arbitrary bytes.
#include "excel.h"

#include <QFile>
#include <QTemporaryFile>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  QTemporaryFile file;
  if (!file.open())
    return 0;
  file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
  file.flush();
  const QStringList sheets = tc::excel::listXlsSheets(file.fileName());
  for (int i = 0; i < sheets.size() && i < 4; ++i)
    (void)tc::excel::readXlsSheet(file.fileName(), sheets[i]);
  return 0;
}
