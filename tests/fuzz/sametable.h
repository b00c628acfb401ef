#pragma once
// A sheet's cells as both readers' tables take them: the compact table the import shows and the
// whole one must hold the same cells, or the fuzz target stops.
#include "excel.h"
#include "excel_internal.h"

#include <cstdlib>
#include <vector>

namespace tc::excel::fuzz {

struct BothTables {
  detail::CompactCells compact;
  std::vector<detail::CellAt> cells;
  // Within the bounds of a read, as the readers' callers take them.
  detail::ReadBudget budget{[this](quint32 row, quint32 col, std::string_view text, qint64 shared) {
    cells.push_back({row, col, QString::fromUtf8(text.data(), qsizetype(text.size()))});
    compact.add(row, col, text, shared);
    return true;
  }};
  detail::CellSink sink() { return budget.sink(); }
  // After a read that took every cell: both tables are made, and compared cell by cell.
  void compare(const QString &sheet) {
    CompactSheet table;
    table.name = sheet;
    SheetTable whole;
    whole.name = sheet;
    const bool compactMade = compact.finish(&table, nullptr);
    if (compactMade != detail::buildTable(cells, &whole, nullptr))
      std::abort();
    if (!compactMade)
      return;
    if (table.rows != whole.rows.size() || table.columns != whole.columns ||
        (table.rows && (table.firstRow != whole.firstRow || table.firstColumn != whole.firstColumn)))
      std::abort();
    for (size_t r = 0; r < table.rows; ++r)
      for (int c = 0; c < table.columns; ++c) {
        const std::string_view u = table.cell(r, c);
        if (QString::fromUtf8(u.data(), qsizetype(u.size())) != whole.rows[r][c])
          std::abort();
      }
  }
};

} // namespace tc::excel::fuzz
