#pragma once
// Sheets as rows of cells, for the reader tests of this folder: rows written out, and a compact
// table turned into the rows a whole table holds, so that both reads compare alike.
#include "excel.h"

#include <QStringList>
#include <initializer_list>
#include <vector>

namespace tc::test {

inline QStringList row(std::initializer_list<const char *> cells) {
  QStringList r;
  for (const char *c : cells)
    r << QString::fromUtf8(c);
  return r;
}

inline std::vector<QStringList> compactRows(const excel::CompactSheet &t) {
  std::vector<QStringList> out;
  for (size_t r = 0; r < t.rows; ++r) {
    QStringList cells;
    for (int c = 0; c < t.columns; ++c) {
      const std::string_view s = t.cell(r, c);
      cells << QString::fromUtf8(s.data(), qsizetype(s.size()));
    }
    out.push_back(cells);
  }
  return out;
}

} // namespace tc::test
