// The .xls readers of this project on arbitrary bytes, all in this process: the compound
// document and the records that give the formula cells, and the reply of the reader program
// (freexl runs there, in a program of its own, and is no part of this target).
#include "excel.h"
#include "excel_internal.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace tc::excel::detail;
  const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
  // The bytes as a compound document, and as a workbook stream themselves so that the records
  // are reached without a valid document around them.
  std::vector<CellAt> cells;
  const auto stream = xlsWorkbookStream(bytes);
  for (const QByteArray &s : {stream.value_or(QByteArray()), bytes})
    for (int sheet = 0; sheet < 3; ++sheet) {
      cells.clear();
      (void)xlsFormulaCells(s, sheet, QStringLiteral("Sheet1"), &cells, nullptr);
    }

  // The bytes as the reader program's reply, then as the table its cells make.
  cells.clear();
  tc::excel::xlsreply::Reply reply;
  if (xlsReaderReply(bytes, &reply, &cells)) {
    tc::excel::SheetTable table;
    (void)buildTable(cells, &table, nullptr);
  }
  return 0;
}
