// xlsreader: reads an .xls workbook through freexl and writes what it found to its standard
// output (xlsreply.h). freexl has faulted on damaged files, so it runs here, in a program of its
// own that the platform starts for each read: a damaged workbook ends this program, never the
// one that asked.
//
//   xlsreader list <file>           the names of the worksheets
//   xlsreader read <file> <sheet>   the sheet's index and the cells freexl gives
#include "excel_limits.h"
#include "xlsreply.h"

#include <cerrno>
#include <cstring>
#include <freexl.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using tc::excel::xlsreply::Status;
using tc::excel::xlsreply::Writer;

struct Handle {
  const void *h = nullptr;
  ~Handle() {
    if (h)
      freexl_close(h);
  }
};

Status open(const char *path, Handle *handle) {
  unsigned int password = 0;
  if (freexl_open(path, &handle->h) != FREEXL_OK || freexl_get_info(handle->h, FREEXL_BIFF_PASSWORD, &password) != FREEXL_OK)
    return Status::NotWorkbook;
  return password == FREEXL_BIFF_OBFUSCATED ? Status::Password : Status::Ok;
}

std::vector<std::string> sheetNames(const Handle &h) {
  std::vector<std::string> out;
  unsigned int count = 0;
  if (freexl_get_info(h.h, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK)
    return out;
  for (unsigned int i = 0; i < count && i < static_cast<unsigned>(tc::excel::kMaxSheets); ++i) {
    const char *name = nullptr;
    if (freexl_get_worksheet_name(h.h, static_cast<unsigned short>(i), &name) == FREEXL_OK && name)
      out.emplace_back(name);
  }
  return out;
}

std::string list(const char *path) {
  Handle h;
  const Status status = open(path, &h);
  Writer w(status, 0);
  w.names(status == Status::Ok ? sheetNames(h) : std::vector<std::string>());
  w.cellCount(0);
  return w.bytes();
}

std::string read(const char *path, const std::string &sheet) {
  auto refuse = [](Status status) {
    Writer w(status, 0);
    w.names({});
    w.cellCount(0);
    return w.bytes();
  };
  Handle h;
  if (const Status status = open(path, &h); status != Status::Ok)
    return refuse(status);
  const std::vector<std::string> names = sheetNames(h);
  size_t index = 0;
  while (index < names.size() && names[index] != sheet)
    ++index;
  if (index == names.size())
    return refuse(Status::NoSheet);
  unsigned int rows = 0;
  unsigned short cols = 0;
  if (freexl_select_active_worksheet(h.h, static_cast<unsigned short>(index)) != FREEXL_OK ||
      freexl_worksheet_dimensions(h.h, &rows, &cols) != FREEXL_OK)
    return refuse(Status::Damaged);
  if (static_cast<long long>(rows) * cols > tc::excel::kMaxCells)
    return refuse(Status::TooLarge);
  // The cells are kept (freexl's texts copied) until their count, which goes first, is known.
  struct Cell {
    unsigned int row;
    unsigned short col;
    int type;
    double number;
    std::string text;
  };
  std::vector<Cell> cells;
  for (unsigned int r = 0; r < rows; ++r)
    for (unsigned short c = 0; c < cols; ++c) {
      FreeXL_CellValue v;
      if (freexl_get_cell_value(h.h, r, c, &v) != FREEXL_OK)
        continue;
      switch (v.type) {
      case FREEXL_CELL_INT:
        cells.push_back({r, c, v.type, static_cast<double>(v.value.int_value), {}});
        break;
      case FREEXL_CELL_DOUBLE:
        cells.push_back({r, c, v.type, v.value.double_value, {}});
        break;
      case FREEXL_CELL_TEXT:
      case FREEXL_CELL_SST_TEXT:
      case FREEXL_CELL_DATE:
      case FREEXL_CELL_DATETIME:
      case FREEXL_CELL_TIME:
        if (v.value.text_value && *v.value.text_value) {
          std::string text = v.value.text_value;
          // A whole day shows without a time, as the other readers and the date fields keep it.
          constexpr std::string_view midnight = " 00:00:00";
          if (v.type == FREEXL_CELL_DATETIME && text.size() > midnight.size() && text.ends_with(midnight))
            text.resize(text.size() - midnight.size());
          cells.push_back({r, c, v.type, 0, std::move(text)});
        }
        break;
      default:
        break;
      }
    }
  Writer w(Status::Ok, static_cast<uint32_t>(index));
  w.names({});
  w.cellCount(static_cast<uint32_t>(cells.size()));
  for (const Cell &c : cells) {
    if (c.type == FREEXL_CELL_INT)
      w.integerCell(c.row, c.col, static_cast<int64_t>(c.number));
    else if (c.type == FREEXL_CELL_DOUBLE)
      w.numberCell(c.row, c.col, c.number);
    else
      w.textCell(c.row, c.col, c.text);
  }
  return w.bytes();
}

bool writeAll(const std::string &bytes) {
  const char *p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = write(STDOUT_FILENO, p, left);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

} // namespace

int main(int argc, char **argv) {
  std::string reply;
  if (argc == 3 && std::strcmp(argv[1], "list") == 0)
    reply = list(argv[2]);
  else if (argc == 4 && std::strcmp(argv[1], "read") == 0)
    reply = read(argv[2], argv[3]);
  else
    return 2;
  return writeAll(reply) ? 0 : 3;
}
