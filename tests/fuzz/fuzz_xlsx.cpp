// The .xlsx reader on arbitrary bytes: sheet list, then every listed sheet (up to a few), read
// into both kinds of table, which must agree.
#include "sametable.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  QStringList sheets = tc::excel::listXlsxSheets(bytes).mid(0, 4);
  if (!sheets.contains(QStringLiteral("Sheet1")))
    sheets << QStringLiteral("Sheet1"); // a name the list may not hold
  for (const QString &name : sheets) {
    tc::excel::fuzz::BothTables both;
    if (tc::excel::detail::streamXlsxSheet(bytes, name, both.sink(), nullptr))
      both.compare(name);
  }
  return 0;
}
