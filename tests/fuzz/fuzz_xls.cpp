// The .xls readers on arbitrary bytes: freexl (which takes a file and runs in a child process,
// out of the fuzzer's sight) and, in this process, the compound document and the records that
// give the formula cells.
#include "excel.h"
#include "excel_internal.h"

#include <QFile>
#include <QTemporaryFile>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
  // The bytes as a compound document, and as a workbook stream themselves so that the records
  // are reached without a valid document around them.
  std::vector<tc::excel::detail::CellAt> cells;
  const auto stream = tc::excel::detail::xlsWorkbookStream(bytes);
  for (const QByteArray &s : {stream.value_or(QByteArray()), bytes})
    for (int sheet = 0; sheet < 3; ++sheet) {
      cells.clear();
      (void)tc::excel::detail::xlsFormulaCells(s, sheet, QStringLiteral("Sheet1"), &cells, nullptr);
    }

  QTemporaryFile file;
  if (!file.open())
    return 0;
  file.write(bytes);
  file.flush();
  const QStringList sheets = tc::excel::listXlsSheets(file.fileName());
  for (int i = 0; i < sheets.size() && i < 4; ++i)
    (void)tc::excel::readXlsSheet(file.fileName(), sheets[i]);
  return 0;
}
