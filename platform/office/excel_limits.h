#pragma once
// Limits for workbooks from outside: a larger file, part or sheet is refused with a message.
namespace tc::excel {

inline constexpr long long kMaxFileBytes = 256LL << 20;  // a workbook file
inline constexpr long long kMaxPartBytes = 1024LL << 20; // one inflated part of an .xlsx; a sheet's texts
inline constexpr long long kMaxCells = 10'000'000;       // the used range of one sheet
inline constexpr int kMaxSheets = 4096;

} // namespace tc::excel
