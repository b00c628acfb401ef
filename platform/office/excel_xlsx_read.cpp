// .xlsx reading: the sheet list, and one sheet's cells streamed as its parts are inflated, with
// the shared strings and the date styles they need. Everything here parses files from outside:
// sizes are capped, indexes checked, and a bad file gives a message, never a crash.
#include "excel.h"
#include "excel_internal.h"
#include "excel_package.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <expat.h>
#include <new>
#include <stdexcept>
#include <utility>

namespace tc::excel {
namespace detail {
namespace {

constexpr quint32 kMaxRow = 1048576;
constexpr quint32 kMaxCol = 16384;

// --- cell texts --------------------------------------------------------------------------

QString decodeEscapes(const QString &s) {
  if (!s.contains(QLatin1String("_x")))
    return s;
  QString out;
  out.reserve(s.size());
  for (int i = 0; i < s.size(); ++i) {
    if (s[i] == QLatin1Char('_') && i + 6 < s.size() && s[i + 1] == QLatin1Char('x') && s[i + 6] == QLatin1Char('_')) {
      bool ok = true;
      for (int k = 2; k < 6; ++k)
        ok = ok && isxdigit(s[i + k].toLatin1());
      const uint code = ok ? s.mid(i + 2, 4).toUInt(&ok, 16) : 0;
      if (ok) {
        out += QChar(static_cast<char16_t>(code));
        i += 6;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

std::vector<Shows> readDateStyles(Package &pkg, const QString &part) {
  std::vector<Shows> dates;
  if (part.isEmpty())
    return dates;
  auto data = pkg.read(part, nullptr);
  pugi::xml_document doc;
  if (!data || !parseXml(doc, *data))
    return dates;
  const pugi::xml_node sheet = childNamed(doc, "styleSheet");
  QHash<int, QString> custom;
  for (pugi::xml_node f : childNamed(sheet, "numFmts").children())
    if (isNamed(f, "numFmt"))
      custom.insert(attrNamed(f, "numFmtId").as_int(-1), attrText(f, "formatCode"));
  for (pugi::xml_node xf : childNamed(sheet, "cellXfs").children()) {
    if (!isNamed(xf, "xf"))
      continue;
    if (dates.size() >= 65536)
      break;
    const int id = attrNamed(xf, "numFmtId").as_int(0);
    dates.push_back(custom.contains(id) ? formatShows(custom.value(id)) : builtinFormatShows(id));
  }
  return dates;
}

bool parseRef(const char *ref, quint32 *row, quint32 *col) {
  quint32 c = 0, r = 0;
  int letters = 0, digits = 0;
  const char *p = ref;
  for (; *p >= 'A' && *p <= 'Z'; ++p) {
    if (++letters > 3)
      return false;
    c = c * 26 + static_cast<quint32>(*p - 'A' + 1);
  }
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (++digits > 7)
      return false;
    r = r * 10 + static_cast<quint32>(*p - '0');
  }
  if (*p || letters == 0 || c > kMaxCol)
    return false;
  if (digits > 0 && (r == 0 || r > kMaxRow))
    return false;
  *col = c;
  *row = r; // 0 when the reference names no row
  return true;
}

} // namespace
} // namespace detail

using namespace detail;

static QString notWorkbook() { return QStringLiteral("文件不是可读的Excel工作簿（.xlsx）。"); }
static QString tooLargeFile() { return QStringLiteral("文件太大，无法读取。"); }

QStringList listXlsxSheets(const QByteArray &data, QString *error) {
  QStringList out;
  try {
    Package pkg(data);
    Workbook wb;
    pugi::xml_document doc;
    if (!pkg.open(nullptr) || !openWorkbook(pkg, &wb, &doc, nullptr)) {
      setError(error, pkg.tooLarge() ? tooLargeFile() : notWorkbook());
      return out;
    }
    for (const SheetRef &s : wb.sheets)
      out << s.name;
  } catch (const std::bad_alloc &) {
    setError(error, tooLargeFile());
    return {};
  } catch (const std::length_error &) {
    setError(error, tooLargeFile());
    return {};
  }
  return out;
}

namespace detail {
namespace {

// --- streamed parts ------------------------------------------------------------------------
// A sheet part can be far larger than the rows it holds; it is parsed (expat) as minizip inflates
// it, chunk by chunk, so that only what a caller keeps of it stays in memory.

// What an element handler sees of an expat start tag.
struct Attrs {
  const XML_Char **pairs;
  // The first attribute of that local name (namespace declarations aside); nullptr when none.
  const char *value(const char *local) const {
    for (const XML_Char **a = pairs; *a; a += 2)
      if (std::strcmp(localName(*a), local) == 0 && std::strncmp(*a, "xmlns", 5) != 0)
        return a[1];
    return nullptr;
  }
};

// An expat parser over one part; Handler has start(depth, local, attrs), end(depth) and
// text(depth, data, size), and the flags `failed` (set by any of them to stop the parse) and
// `tooLarge`. No exception may unwind through expat's C frames: running out of memory in a
// handler stops the parse as too large, and any other exception is thrown again once expat has
// returned.
template <typename Handler> class PartParser {
public:
  explicit PartParser(Handler &h) : h_(h), p_(XML_ParserCreate(nullptr)) {
    if (!p_)
      return;
    XML_SetUserData(p_, this);
    XML_SetElementHandler(p_, &PartParser::onStart, &PartParser::onEnd);
    XML_SetCharacterDataHandler(p_, &PartParser::onText);
  }
  ~PartParser() {
    if (p_)
      XML_ParserFree(p_);
  }
  PartParser(const PartParser &) = delete;
  PartParser &operator=(const PartParser &) = delete;

  bool feed(const char *data, int size, bool last) {
    if (!p_) {
      h_.tooLarge = h_.failed = true;
      return false;
    }
    const bool parsed = XML_Parse(p_, data, size, last ? XML_TRUE : XML_FALSE) == XML_STATUS_OK;
    if (thrown_)
      std::rethrow_exception(std::exchange(thrown_, nullptr));
    if (!parsed && XML_GetErrorCode(p_) == XML_ERROR_NO_MEMORY)
      h_.tooLarge = h_.failed = true;
    return parsed && !h_.failed;
  }

private:
  template <typename Call> void guarded(Call &&call) {
    try {
      call();
    } catch (const std::bad_alloc &) {
      h_.tooLarge = h_.failed = true;
    } catch (const std::length_error &) {
      h_.tooLarge = h_.failed = true;
    } catch (...) {
      thrown_ = std::current_exception();
      h_.failed = true;
    }
    if (h_.failed)
      XML_StopParser(p_, XML_FALSE);
  }
  static void XMLCALL onStart(void *self, const XML_Char *name, const XML_Char **atts) {
    auto *me = static_cast<PartParser *>(self);
    me->guarded([&] { me->h_.start(++me->depth_, localName(name), Attrs{atts}); });
  }
  static void XMLCALL onEnd(void *self, const XML_Char *) {
    auto *me = static_cast<PartParser *>(self);
    me->guarded([&] { me->h_.end(me->depth_--); });
  }
  static void XMLCALL onText(void *self, const XML_Char *data, int size) {
    auto *me = static_cast<PartParser *>(self);
    me->guarded([&] { me->h_.text(me->depth_, data, size); });
  }

  Handler &h_;
  XML_Parser p_;
  int depth_ = 0;
  std::exception_ptr thrown_;
};

// Parses a part of the package with the handler as it is inflated; progress is told the bytes
// inflated so far (of `total` with those before it, `base`). False for a damaged or refused part.
// *stopped tells whether progress asked to stop.
template <typename Handler>
bool parsePart(Package &pkg, const QString &part, Handler &h, const ReadProgress &progress, qint64 base,
               qint64 total, bool *stopped) {
  PartParser<Handler> parser(h);
  qint64 done = base;
  const bool read = pkg.stream(part, [&](const char *data, int size) {
    done += size;
    if (progress && !progress(std::min(done, total), total)) {
      *stopped = true;
      return false;
    }
    return parser.feed(data, size, false);
  });
  return read && parser.feed(nullptr, 0, true);
}

// Text of a cell's rich text or of a shared string: every <t> directly inside it and the first
// <t> of each of its runs <r>.
struct RichText {
  std::string text;
  int at = 0; // depth of the element whose text is collected (<si> or <is>)
  int t = 0;  // depth of the <t> being read, 0 when none
  int r = 0;  // depth of the run being read, 0 when none
  bool runT = false;
  // Ready for the text of an element at `depth`; the buffer is kept, not freed, so that one
  // serves every cell or string.
  void reset(int depth) {
    text.clear();
    at = depth;
    t = r = 0;
    runT = false;
  }
  void start(int depth, const char *local) {
    if (depth == at + 1 && std::strcmp(local, "t") == 0)
      t = depth;
    else if (depth == at + 1 && std::strcmp(local, "r") == 0)
      r = depth, runT = false;
    else if (r && depth == at + 2 && !runT && std::strcmp(local, "t") == 0)
      t = depth, runT = true;
  }
  void end(int depth) {
    if (depth == t)
      t = 0;
    if (depth == r)
      r = 0;
  }
  void add(int depth, const char *data, int size) {
    if (t && depth == t)
      text.append(data, size_t(size));
  }
};

// "_xHHHH_" escapes of a UTF-8 text resolved, in place.
void decodeUtf8(std::string &s) {
  if (s.find("_x") == std::string::npos)
    return;
  const QByteArray u = decodeEscapes(QString::fromUtf8(s.data(), qsizetype(s.size()))).toUtf8();
  s.assign(u.constData(), size_t(u.size()));
}

// The shared strings, each kept once as UTF-8 in one pool with where it ends, as the .xls reader
// keeps them: a string costs its bytes and four more, so that millions of empty ones, which a
// small file holds, cost no more than the budget allows.
struct SharedTexts {
  std::string pool;
  std::vector<quint32> ends;
  size_t size() const { return ends.size(); }
  std::string_view at(size_t i) const {
    const quint32 from = i == 0 ? 0 : ends[i - 1];
    return std::string_view(pool).substr(from, ends[i] - from);
  }
};

struct SharedStrings {
  SharedTexts texts;
  bool failed = false, tooLarge = false;
  bool inSst = false, done = false;
  int si = 0; // depth of the <si> being read
  RichText rich;
  // Whether `more` bytes of text beside what is kept, and the end of one more string, stay
  // within the budget on a sheet's texts; past it the read is too large.
  bool fits(size_t more) {
    if (qint64(texts.pool.size() + more + sizeof(quint32) * (texts.ends.size() + 1)) <= kMaxPartBytes)
      return true;
    tooLarge = failed = true;
    return false;
  }
  void start(int depth, const char *local, const Attrs &) {
    if (depth == 1) {
      inSst = !done && std::strcmp(local, "sst") == 0;
      done = done || inSst;
    } else if (inSst && depth == 2 && std::strcmp(local, "si") == 0) {
      si = depth;
      rich.reset(depth);
    } else if (si) {
      rich.start(depth, local);
    }
  }
  void end(int depth) {
    if (si && depth == si) {
      decodeUtf8(rich.text);
      if (!fits(rich.text.size()))
        return;
      texts.pool.append(rich.text);
      texts.ends.push_back(quint32(texts.pool.size()));
      si = 0;
    } else if (si) {
      rich.end(depth);
    } else if (depth == 1) {
      inSst = false;
    }
  }
  void text(int depth, const char *data, int size) {
    if (si && fits(rich.text.size() + size_t(size)))
      rich.add(depth, data, size);
  }
};

// ASCII digits of an attribute as an unsigned number, as much of it as reads (0 when none).
quint64 attrNumber(const char *v) {
  if (!v)
    return 0;
  while (*v == ' ' || *v == '\t' || *v == '\n' || *v == '\r')
    ++v;
  if (*v == '+')
    ++v;
  quint64 n = 0;
  for (; *v >= '0' && *v <= '9'; ++v) {
    n = n * 10 + quint64(*v - '0');
    if (n > UINT32_MAX)
      return UINT32_MAX;
  }
  return n;
}

QByteArray trimmedBytes(const std::string &s) {
  return QByteArray::fromRawData(s.data(), qsizetype(s.size())).trimmed();
}

// The cells of <worksheet><sheetData>, each handed on as soon as its </c> is read.
struct SheetCells {
  const SharedTexts &shared;
  const std::vector<Shows> &dateStyle;
  bool date1904 = false;
  const CellSink &sink;
  // failed alone: the sheet is damaged.
  bool failed = false, tooLarge = false;
  // A cell that refuses the sheet: a formula without its stored result, or an error value.
  bool refused = false;
  quint32 refusedRow = 0, refusedCol = 0;
  std::string errorValue; // "" for a formula without its result

  bool inSheet = false, sheetDone = false, inData = false, dataDone = false, inRow = false;
  quint32 rowNo = 0, colNo = 0, cellRow = 0;
  // the cell being read
  bool inCell = false, vSeen = false, isSeen = false, inV = false, inIs = false, fSeen = false;
  std::string type, v;
  quint64 style = 0;
  RichText rich;

  void start(int depth, const char *local, const Attrs &a) {
    if (depth == 1) {
      inSheet = !sheetDone && std::strcmp(local, "worksheet") == 0;
      sheetDone = sheetDone || inSheet;
    } else if (depth == 2) {
      inData = inSheet && !dataDone && std::strcmp(local, "sheetData") == 0;
      dataDone = dataDone || inData;
    } else if (depth == 3) {
      inRow = inData && std::strcmp(local, "row") == 0;
      if (!inRow)
        return;
      const quint64 r = attrNumber(a.value("r"));
      rowNo = (r >= 1 && r <= kMaxRow) ? quint32(r) : rowNo + 1;
      if (rowNo > kMaxRow)
        failed = true;
      colNo = 0;
    } else if (depth == 4) {
      inCell = inRow && std::strcmp(local, "c") == 0;
      if (!inCell)
        return;
      quint32 refRow = 0, refCol = 0;
      const char *ref = a.value("r");
      if (ref && parseRef(ref, &refRow, &refCol))
        colNo = refCol;
      else
        ++colNo;
      if (colNo > kMaxCol) {
        failed = true;
        return;
      }
      cellRow = refRow ? refRow : rowNo;
      const char *t = a.value("t");
      type = t ? t : "";
      style = attrNumber(a.value("s"));
      v.clear();
      rich.reset(5);
      vSeen = isSeen = inV = inIs = fSeen = false;
    } else if (inCell && depth == 5) {
      if (!vSeen && std::strcmp(local, "v") == 0)
        inV = vSeen = true;
      else if (!isSeen && std::strcmp(local, "is") == 0)
        inIs = isSeen = true;
      else if (std::strcmp(local, "f") == 0)
        fSeen = true;
    } else if (inIs && depth > 5) {
      rich.start(depth, local);
    }
  }

  void end(int depth) {
    if (depth == 5)
      inV = inIs = false;
    else if (inIs && depth > 5)
      rich.end(depth);
    else if (depth == 4 && inCell) {
      inCell = false;
      emitCell();
    } else if (depth == 3)
      inRow = false;
    else if (depth == 2)
      inData = false;
    else if (depth == 1)
      inSheet = false;
  }

  void text(int depth, const char *data, int size) {
    if (!inCell)
      return;
    if (inV && depth == 5)
      v.append(data, size_t(size));
    else if (inIs && depth > 5)
      rich.add(depth, data, size);
  }

  void refuse(std::string value) {
    refused = failed = true;
    refusedRow = cellRow - 1;
    refusedCol = colNo - 1;
    errorValue = std::move(value);
  }

  void emitCell() {
    if (type == "e") {
      decodeUtf8(v);
      refuse(trimmedBytes(v).toStdString());
      return;
    }
    // An empty <v> of a formula that is no text is no result either: writers that do not
    // calculate leave it so.
    if (fSeen && (!vSeen || (v.empty() && type != "str"))) {
      refuse({});
      return;
    }
    std::string_view out;
    qint64 sharedIndex = -1;
    std::string number;
    if (type == "s") {
      // A cell without an index holds nothing; one whose index is no shared string is damaged,
      // not empty: read as empty, a whole column could go unnoticed.
      const QByteArray index = trimmedBytes(v);
      if (!index.isEmpty()) {
        bool ok = false;
        const qulonglong i = index.toULongLong(&ok);
        if (!ok || i >= shared.size()) {
          failed = true;
          return;
        }
        out = shared.at(size_t(i));
        sharedIndex = qint64(i);
      }
    } else if (type == "inlineStr") {
      decodeUtf8(rich.text);
      out = rich.text;
    } else if (type == "str" || type == "e" || type == "d") {
      decodeUtf8(v);
      out = v;
    } else if (type == "b") {
      if (!v.empty())
        out = trimmedBytes(v) == "1" ? "TRUE" : "FALSE";
    } else if (!v.empty()) {
      bool ok = false;
      const double d = trimmedBytes(v).toDouble(&ok);
      if (!ok || !std::isfinite(d)) {
        out = v;
      } else {
        shownNumberUtf8(d, style < dateStyle.size() ? dateStyle[size_t(style)] : Shows::Number, date1904, &number);
        out = number;
      }
    }
    if (out.empty())
      return;
    if (!sink(cellRow - 1, colNo - 1, out, sharedIndex)) // the read's budget is passed
      tooLarge = failed = true;
  }
};

bool streamSheet(const QByteArray &data, const QString &sheet, const CellSink &sink, QString *error,
                 const ReadProgress &progress) {
  Package pkg(data);
  Workbook wb;
  pugi::xml_document wbDoc;
  if (!pkg.open(nullptr) || !openWorkbook(pkg, &wb, &wbDoc, nullptr))
    return setError(error, pkg.tooLarge() ? tooLargeFile() : notWorkbook());
  const SheetRef *ref = nullptr;
  for (const SheetRef &s : wb.sheets)
    if (s.name == sheet) {
      ref = &s;
      break;
    }
  if (!ref)
    return setError(error, noSuchSheetMessage(sheet));
  // A part larger than the bound is too large, not damaged.
  auto broken = [&] {
    return setError(error, pkg.tooLarge() ? tooLargeSheetMessage(sheet) : damagedSheetMessage(sheet));
  };

  const qint64 sstBytes = wb.sharedStrings.isEmpty() ? 0 : qint64(pkg.size(wb.sharedStrings));
  const qint64 total = std::max<qint64>(1, sstBytes + qint64(pkg.size(ref->part)));
  bool stopped = false;
  SharedStrings shared;
  if (!wb.sharedStrings.isEmpty() && !parsePart(pkg, wb.sharedStrings, shared, progress, 0, total, &stopped)) {
    if (stopped)
      return setError(error, QString());
    return shared.tooLarge ? setError(error, tooLargeSheetMessage(sheet)) : broken();
  }
  const std::vector<Shows> dateStyle = readDateStyles(pkg, wb.styles);
  if (pkg.tooLarge())
    return broken(); // without its styles, dates would read as numbers

  SheetCells cells{shared.texts, dateStyle, wb.date1904, sink};
  if (!parsePart(pkg, ref->part, cells, progress, sstBytes, total, &stopped)) {
    if (stopped)
      return setError(error, QString());
    if (cells.refused)
      return setError(error, cells.errorValue.empty()
                                 ? noResultMessage(sheet, cells.refusedRow, cells.refusedCol)
                                 : errorValueMessage(sheet, cells.refusedRow, cells.refusedCol,
                                                     QString::fromStdString(cells.errorValue)));
    if (cells.tooLarge)
      return setError(error, tooLargeSheetMessage(sheet));
    return broken();
  }
  return true;
}

} // namespace
} // namespace detail

// Memory running out anywhere in a read refuses the sheet as too large: a workbook never ends the
// program (the import reads on a thread of its own, where an exception would end it).
bool detail::streamXlsxSheet(const QByteArray &data, const QString &sheet, const CellSink &sink,
                             QString *error, const ReadProgress &progress) {
  try {
    return streamSheet(data, sheet, sink, error, progress);
  } catch (const std::bad_alloc &) {
  } catch (const std::length_error &) {
  }
  return setError(error, tooLargeSheetMessage(sheet));
}

} // namespace tc::excel
