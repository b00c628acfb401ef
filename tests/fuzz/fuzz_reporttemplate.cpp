// The report template parser on arbitrary bytes.
#include "reporttemplate.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  QString error;
  (void)tc::parseReportTemplate(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)), &error);
  return 0;
}
