#pragma once
// Limits for workbooks from outside: a larger file, part or sheet is refused with a message.
namespace tc::excel {

inline constexpr long long kMaxFileBytes = 256LL << 20;  // a workbook file
inline constexpr long long kMaxPartBytes = 1024LL << 20; // one inflated part of an .xlsx; a sheet's texts
inline constexpr long long kMaxCells = 10'000'000;       // the cells one sheet holds
// The places of a sheet's table (its used range, empty places included), which the table keeps
// 4 to 8 bytes each: every sheet of an .xls (65,536 rows by 256 columns) and an .xlsx of
// 1,048,576 rows by 32 columns, wider than any table's fields, fit.
inline constexpr long long kMaxPlaces = 1LL << 25;
inline constexpr int kMaxSheets = 4096;

} // namespace tc::excel
