// The .xlsx reader on arbitrary bytes: sheet list, then every listed sheet (up to a few).
#include "excel.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  const QStringList sheets = tc::excel::listXlsxSheets(bytes);
  for (int i = 0; i < sheets.size() && i < 4; ++i)
    (void)tc::excel::readXlsxSheet(bytes, sheets[i]);
  (void)tc::excel::readXlsxSheet(bytes, QStringLiteral("Sheet1"));
  return 0;
}
