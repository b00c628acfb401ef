#pragma once
// Sheets as rows of cells, for the reader tests of this folder: rows written out, a compact table
// turned into the rows a whole table holds, and a sheet read both ways and checked alike.
#include "excel.h"
#include "support.h" // texts printed as text when a comparison fails

#include <QStringList>
#include <gtest/gtest.h>
#include <initializer_list>
#include <optional>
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

// A sheet read whole and compactly, as the import window reads it.
struct BothReads {
  std::optional<excel::SheetTable> table;
  std::optional<excel::CompactSheet> compact;
  QString error, compactError;
};
inline BothReads readBoth(const QString &path, const QString &sheet) {
  BothReads r;
  r.table = excel::readSheet(path, sheet, &r.error);
  r.compact = excel::readSheetCompact(path, sheet, &r.compactError);
  return r;
}

// Both tables hold `rows`; with a refusal, neither read gave a table and both gave that message.
inline void expectBothReads(const BothReads &r, const std::vector<QStringList> &rows, const QString &refusal = {}) {
  if (!refusal.isEmpty()) {
    EXPECT_FALSE(r.table);
    EXPECT_FALSE(r.compact);
    EXPECT_EQ(r.error, refusal);
    EXPECT_EQ(r.compactError, refusal);
    return;
  }
  ASSERT_TRUE(r.table) << r.error.toStdString();
  ASSERT_TRUE(r.compact) << r.compactError.toStdString();
  EXPECT_EQ(r.table->rows, rows);
  EXPECT_EQ(compactRows(*r.compact), rows);
}

} // namespace tc::test
