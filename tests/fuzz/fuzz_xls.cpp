// The .xls reader on arbitrary bytes: the compound document, the workbook's globals and every
// listed sheet read whole into both kinds of table.
#include "excel.h"
#include "excel_internal.h"

#include <cstddef>
#include <cstdint>

namespace {

void readEverySheet(const tc::excel::detail::XlsWorkbook &book) {
  using namespace tc::excel;
  int read = 0;
  for (const QString &name : book.sheets()) {
    if (++read > 4)
      break;
    detail::CompactCells compact;
    std::vector<detail::CellAt> cells;
    const bool ok = book.readSheet(
        name,
        [&](quint32 row, quint32 col, std::string_view text) {
          cells.push_back({row, col, QString::fromUtf8(text.data(), qsizetype(text.size()))});
          return compact.add(row, col, text);
        },
        nullptr, [](qint64 done, qint64 total) { return done >= 0 && done <= total; });
    if (!ok)
      continue;
    CompactSheet table;
    table.name = name;
    if (compact.finish(&table, nullptr))
      for (size_t r = 0; r < table.rows; ++r)
        for (int c = 0; c < table.columns; ++c)
          (void)table.cell(r, c);
    SheetTable whole;
    whole.name = name;
    (void)detail::buildTable(cells, &whole, nullptr);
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
