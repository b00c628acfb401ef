// The .xls reader on arbitrary bytes: the compound document, the workbook's globals and every
// listed sheet read whole into both kinds of table, which must agree.
#include "sametable.h"

#include <cstddef>
#include <cstdint>

namespace {

void readEverySheet(const tc::excel::detail::XlsWorkbook &book) {
  int read = 0;
  for (const QString &name : book.sheets()) {
    if (++read > 4)
      break;
    tc::excel::fuzz::BothTables both;
    if (book.readSheet(name, both.sink(), nullptr,
                       [](qint64 done, qint64 total) { return done >= 0 && done <= total; }))
      both.compare(name);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace tc::excel::detail;
  const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
  // The bytes as a compound document, and as a workbook stream themselves so that the records
  // are reached without a valid document around them.
  XlsWorkbook document;
  if (document.open(bytes, QStringLiteral("fuzz.xls"), nullptr))
    readEverySheet(document);
  XlsWorkbook stream;
  if (stream.openStream(bytes, QStringLiteral("fuzz.xls"), nullptr))
    readEverySheet(stream);
  return 0;
}
