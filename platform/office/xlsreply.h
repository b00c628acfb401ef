#pragma once
// What the .xls reader program (xlsreader: freexl, in a process of its own) writes to its
// standard output, and how the platform reads it back. Plain C++, since the reader links no Qt:
//
//   "TCX1", u32 status, u32 sheet index, u32 name count, names (u32 length, UTF-8 bytes),
//   u32 cell count, cells (u32 row, u32 column, u8 kind, then an i64, a double or a
//   u32 length and UTF-8 bytes)
//
// in the byte order of the machine (both ends are the same build). The reader answers "list"
// with the names and "read" with the sheet's index and its cells. The platform reads the reply
// as it would any outside bytes: every count and length is checked against what is there.
#include "excel_limits.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tc::excel::xlsreply {

enum class Status : uint32_t { Ok, NotWorkbook, Password, NoSheet, Damaged, TooLarge };
enum class Kind : uint8_t { Text, Integer, Number };

inline constexpr char kMagic[4] = {'T', 'C', 'X', '1'};

class Writer {
public:
  Writer(Status status, uint32_t index) {
    out_.append(kMagic, 4);
    put(static_cast<uint32_t>(status));
    put(index);
  }
  void names(const std::vector<std::string> &names) {
    put(static_cast<uint32_t>(names.size()));
    for (const std::string &n : names)
      text(n);
  }
  // The cells follow the names; count is how many come.
  void cellCount(uint32_t count) { put(count); }
  void textCell(uint32_t row, uint32_t col, std::string_view s) {
    head(row, col, Kind::Text);
    text(s);
  }
  void integerCell(uint32_t row, uint32_t col, int64_t v) {
    head(row, col, Kind::Integer);
    put(v);
  }
  void numberCell(uint32_t row, uint32_t col, double v) {
    head(row, col, Kind::Number);
    put(v);
  }
  const std::string &bytes() const { return out_; }

private:
  template <typename T> void put(T v) {
    char b[sizeof v];
    std::memcpy(b, &v, sizeof v);
    out_.append(b, sizeof v);
  }
  void text(std::string_view s) {
    put(static_cast<uint32_t>(s.size()));
    out_.append(s.data(), s.size());
  }
  void head(uint32_t row, uint32_t col, Kind kind) {
    put(row);
    put(col);
    put(static_cast<uint8_t>(kind));
  }
  std::string out_;
};

struct Reply {
  Status status = Status::Damaged;
  uint32_t index = 0;
  std::vector<std::string> names;
};

// Reads a reply; each cell goes to onCell(row, col, kind, integer, number, text) as it is read.
// False when the bytes are no whole reply (nothing after it, no status beyond the known ones, no
// more names or cells than a reader gives).
template <typename OnCell> bool read(std::string_view in, Reply *reply, OnCell &&onCell) {
  size_t at = 0;
  auto get = [&](auto *v) {
    if (in.size() - at < sizeof *v)
      return false;
    std::memcpy(v, in.data() + at, sizeof *v);
    at += sizeof *v;
    return true;
  };
  auto text = [&](std::string_view *s) {
    uint32_t n = 0;
    if (!get(&n) || in.size() - at < n)
      return false;
    *s = in.substr(at, n);
    at += n;
    return true;
  };
  if (in.size() < 4 || std::memcmp(in.data(), kMagic, 4) != 0)
    return false;
  at = 4;
  uint32_t status = 0, count = 0;
  if (!get(&status) || status > static_cast<uint32_t>(Status::TooLarge) || !get(&reply->index) || !get(&count))
    return false;
  reply->status = static_cast<Status>(status);
  if (count > static_cast<uint32_t>(kMaxSheets))
    return false;
  reply->names.clear();
  for (uint32_t i = 0; i < count; ++i) {
    std::string_view s;
    if (!text(&s))
      return false;
    reply->names.emplace_back(s);
  }
  if (!get(&count) || count > kMaxCells)
    return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t row = 0, col = 0;
    uint8_t kind = 0;
    int64_t integer = 0;
    double number = 0;
    std::string_view s;
    if (!get(&row) || !get(&col) || !get(&kind))
      return false;
    switch (static_cast<Kind>(kind)) {
    case Kind::Text:
      if (!text(&s))
        return false;
      break;
    case Kind::Integer:
      if (!get(&integer))
        return false;
      break;
    case Kind::Number:
      if (!get(&number))
        return false;
      break;
    default:
      return false;
    }
    onCell(row, col, static_cast<Kind>(kind), integer, number, s);
  }
  return at == in.size();
}

} // namespace tc::excel::xlsreply
