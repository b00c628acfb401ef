// .xlsx reading (sheet list, one sheet as a table) and adding a sheet to an existing workbook,
// with minizip for the package and pugixml for its parts. Everything here parses files from
// outside: sizes are capped, indexes checked, and a bad file gives a message, never a crash.
#include "excel.h"
#include "excel_internal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QUrl>
#include <cstdio>
#include <cstring>
#include <expat.h>
#include <map>
#include <pugixml.hpp>
#include <unzip.h>
#include <zip.h>

namespace tc::excel {
namespace detail {
namespace {

constexpr int kMaxEntries = 65536;
constexpr quint32 kMaxRow = 1048576;
constexpr quint32 kMaxCol = 16384;

const char kNsMain[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char kNsRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char kNsRelStrict[] = "http://purl.oclc.org/ooxml/officeDocument/relationships";
const char kRelWorksheet[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
const char kRelStyles[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
const char kCtWorksheet[] = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
const char kCtStyles[] = "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";

bool setError(QString *error, const QString &m) {
  if (error)
    *error = m;
  return false;
}

// --- minizip over a byte array ----------------------------------------------------------

struct MemStream {
  const QByteArray *data;
  ZPOS64_T pos;
};

// Ignores the file name and mode, because the byte array comes in through `opaque`. Each open
// allocates one MemStream, and memClose frees it.
voidpf ZCALLBACK memOpen(voidpf opaque, const void *, int) {
  return new MemStream{static_cast<const QByteArray *>(opaque), 0};
}
// Copies at most what is left after `pos`. At or past the end it returns 0, which minizip reads as
// end of data.
uLong ZCALLBACK memRead(voidpf, voidpf stream, void *buf, uLong size) {
  auto *s = static_cast<MemStream *>(stream);
  const ZPOS64_T total = static_cast<ZPOS64_T>(s->data->size());
  if (s->pos >= total)
    return 0;
  const ZPOS64_T n = std::min<ZPOS64_T>(size, total - s->pos);
  std::memcpy(buf, s->data->constData() + s->pos, static_cast<size_t>(n));
  s->pos += n;
  return static_cast<uLong>(n);
}
// Writing always reports 0 bytes, so the package can only be read through these callbacks.
uLong ZCALLBACK memWrite(voidpf, voidpf, const void *, uLong) { return 0; }
ZPOS64_T ZCALLBACK memTell(voidpf, voidpf stream) { return static_cast<MemStream *>(stream)->pos; }
// Offsets are unsigned, so a seek only moves forward from its base. The two checks keep base +
// offset within total without overflowing. With total 100, SEEK_CUR at 90 by 20 fails (90 > 80),
// while SEEK_END by 0 lands on 100, the end.
long ZCALLBACK memSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto *s = static_cast<MemStream *>(stream);
  const ZPOS64_T total = static_cast<ZPOS64_T>(s->data->size());
  ZPOS64_T base = 0;
  switch (origin) {
  case ZLIB_FILEFUNC_SEEK_SET:
    base = 0;
    break;
  case ZLIB_FILEFUNC_SEEK_CUR:
    base = s->pos;
    break;
  case ZLIB_FILEFUNC_SEEK_END:
    base = total;
    break;
  default:
    return -1;
  }
  if (offset > total || base > total - offset)
    return -1;
  s->pos = base + offset;
  return 0;
}
int ZCALLBACK memClose(voidpf, voidpf stream) {
  delete static_cast<MemStream *>(stream);
  return 0;
}
int ZCALLBACK memError(voidpf, voidpf) { return 0; }

// `pos` is the entry's place in the zip directory, so the part can be reopened later without
// scanning the directory again.
struct Entry {
  QByteArray name;     // as stored
  unz64_file_pos pos;
  quint64 size;
};

// An in-memory .xlsx package. open() indexes its directory once; read, readEntry and stream then
// inflate parts on demand through the same zip handle, so only one part is open at a time. It
// cannot be copied because it owns that handle, whose stream points into data_.
class Package {
public:
  explicit Package(const QByteArray &data) : data_(data) {}
  ~Package() {
    if (zip_)
      unzClose(zip_);
  }
  Package(const Package &) = delete;
  Package &operator=(const Package &) = delete;

  // Walks the central directory once and records each entry's name, stated size and position.
  // Errors leave an empty message, and the callers choose the user-facing text.
  bool open(QString *error) {
    zlib_filefunc64_def io{};
    io.zopen64_file = memOpen;
    io.zread_file = memRead;
    io.zwrite_file = memWrite;
    io.ztell64_file = memTell;
    io.zseek64_file = memSeek;
    io.zclose_file = memClose;
    io.zerror_file = memError;
    // The cast is only needed for minizip's non-const `opaque`; memWrite never writes.
    io.opaque = const_cast<QByteArray *>(&data_);
    // The name is handed only to memOpen, which ignores it.
    zip_ = unzOpen2_64("workbook", &io);
    if (!zip_)
      return setError(error, QString());
    int rc = unzGoToFirstFile(zip_);
    while (rc == UNZ_OK) {
      // A package with more entries than kMaxEntries is refused as a whole rather than partly
      // indexed.
      if (static_cast<int>(entries_.size()) >= kMaxEntries)
        return setError(error, QString());
      unz_file_info64 info{};
      char name[1024];
      if (unzGetCurrentFileInfo64(zip_, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
        return setError(error, QString());
      // A name of 1024 bytes or more does not fit the buffer; such an entry is skipped and appears
      // in neither entries_ nor index_.
      if (info.size_filename < sizeof name) {
        Entry e;
        e.name = QByteArray(name, static_cast<int>(info.size_filename));
        e.size = info.uncompressed_size;
        if (unzGetFilePos64(zip_, &e.pos) != UNZ_OK)
          return setError(error, QString());
        // Keys are lowercased, so lookups ignore case. When two names differ only in case, emplace
        // keeps the first.
        index_.emplace(e.name.toLower(), entries_.size());
        entries_.push_back(e);
      }
      rc = unzGoToNextFile(zip_);
    }
    // Any stop other than reaching the end of the list means the directory is damaged.
    if (rc != UNZ_END_OF_LIST_OF_FILE)
      return setError(error, QString());
    return true;
  }

  const std::vector<Entry> &entries() const { return entries_; }
  // Whether a part was refused for being larger than the bound on a part.
  bool tooLarge() const { return tooLarge_; }
  bool has(const QString &part) const { return index_.count(part.toUtf8().toLower()) > 0; }

  // The lookup ignores case. A missing part gives std::nullopt with an empty message.
  std::optional<QByteArray> read(const QString &part, QString *error) {
    auto it = index_.find(part.toUtf8().toLower());
    if (it == index_.end()) {
      setError(error, QString());
      return std::nullopt;
    }
    return readEntry(entries_[it->second], error);
  }

  // Inflated size of a part as its directory states it (0 when there is no such part).
  quint64 size(const QString &part) const {
    auto it = index_.find(part.toUtf8().toLower());
    return it == index_.end() ? 0 : entries_[it->second].size;
  }

  // Hands the part to `chunk` as it is inflated; false when the part is missing, damaged, too
  // large or refused by `chunk`. Its CRC is checked once the whole part was read.
  bool stream(const QString &part, const std::function<bool(const char *, int)> &chunk) {
    auto it = index_.find(part.toUtf8().toLower());
    if (it == index_.end())
      return false;
    const Entry &e = entries_[it->second];
    // The stated size is checked first, so a part declared too large is never inflated.
    if (e.size > static_cast<quint64>(kMaxPartBytes)) {
      tooLarge_ = true;
      return false;
    }
    unz64_file_pos pos = e.pos;
    if (unzGoToFilePos64(zip_, &pos) != UNZ_OK || unzOpenCurrentFile(zip_) != UNZ_OK)
      return false;
    // The buffer is 64 KiB, reused for each chunk handed to `chunk`.
    std::vector<char> buf(1 << 16);
    qint64 total = 0;
    int n;
    bool ok = true;
    while ((n = unzReadCurrentFile(zip_, buf.data(), int(buf.size()))) > 0) {
      total += n;
      // The inflated bytes are counted as well, because the directory's stated size can understate
      // what really inflates.
      if (total > kMaxPartBytes)
        tooLarge_ = true;
      if (total > kMaxPartBytes || !chunk(buf.data(), n)) {
        ok = false;
        break;
      }
    }
    // A negative count from unzReadCurrentFile is an inflate error.
    if (n < 0)
      ok = false;
    if (unzCloseCurrentFile(zip_) != UNZ_OK)
      ok = false;
    return ok;
  }

  // Inflates a whole part into memory. addSheetToXlsx also calls it directly for every entry, so
  // that each part's CRC is checked before anything is written.
  std::optional<QByteArray> readEntry(const Entry &e, QString *error) {
    if (e.size > static_cast<quint64>(kMaxPartBytes)) {
      tooLarge_ = true;
      setError(error, QString());
      return std::nullopt;
    }
    unz64_file_pos pos = e.pos;
    if (unzGoToFilePos64(zip_, &pos) != UNZ_OK || unzOpenCurrentFile(zip_) != UNZ_OK) {
      setError(error, QString());
      return std::nullopt;
    }
    QByteArray out;
    // The reservation is capped at 64 MiB because `e.size` comes from the file; `out` still grows
    // past it when the part really is larger.
    out.reserve(static_cast<qsizetype>(std::min<quint64>(e.size, 64u << 20)));
    char buf[65536];
    int n;
    bool ok = true;
    while ((n = unzReadCurrentFile(zip_, buf, sizeof buf)) > 0) {
      // The bound is checked before appending, so `out` never exceeds kMaxPartBytes.
      if (out.size() + n > kMaxPartBytes) {
        tooLarge_ = true;
        ok = false;
        break;
      }
      out.append(buf, n);
    }
    if (n < 0)
      ok = false;
    // Closing after the whole part was read checks its CRC.
    if (unzCloseCurrentFile(zip_) != UNZ_OK)
      ok = false;
    if (!ok) {
      setError(error, QString());
      return std::nullopt;
    }
    return out;
  }

private:
  QByteArray data_;
  unzFile zip_ = nullptr;
  std::vector<Entry> entries_;
  std::map<QByteArray, size_t> index_;
  // Sticky once set. Callers read it after a failure to choose between a "too large" message and a
  // "damaged" one.
  bool tooLarge_ = false;
};

// --- OPC helpers -------------------------------------------------------------------------

const char *localName(const char *n) {
  // Strips any namespace prefix: "x:sheet" gives "sheet", and an unprefixed name is returned
  // unchanged.
  const char *c = std::strrchr(n, ':');
  return c ? c + 1 : n;
}
bool isNamed(const pugi::xml_node &n, const char *local) {
  return n.type() == pugi::node_element && std::strcmp(localName(n.name()), local) == 0;
}
pugi::xml_node childNamed(const pugi::xml_node &n, const char *local) {
  for (pugi::xml_node c : n.children())
    if (isNamed(c, local))
      return c;
  return {};
}
// Namespace declarations are skipped, since the local part of "xmlns:r" would otherwise match a
// lookup for "r".
pugi::xml_attribute attrNamed(const pugi::xml_node &n, const char *local) {
  for (pugi::xml_attribute a : n.attributes())
    if (std::strcmp(localName(a.name()), local) == 0 && std::strncmp(a.name(), "xmlns", 5) != 0)
      return a;
  return {};
}
QString attrText(const pugi::xml_node &n, const char *local) {
  return QString::fromUtf8(attrNamed(n, local).value());
}
// Includes the colon ("x:workbook" gives "x:") and is empty when unprefixed. New elements take
// their parent's prefix so they stay in its namespace.
QString prefixOf(const pugi::xml_node &n) {
  const char *c = std::strrchr(n.name(), ':');
  return c ? QString::fromUtf8(n.name(), static_cast<int>(c - n.name() + 1)) : QString();
}

// parse_ws_pcdata_single keeps a whitespace-only text that is an element's only child, so a cell
// text such as `<t> </t>` keeps its space.
constexpr unsigned kParse = pugi::parse_default | pugi::parse_ws_pcdata_single;

bool parseXml(pugi::xml_document &doc, const QByteArray &data, unsigned options = kParse) {
  return doc.load_buffer(data.constData(), static_cast<size_t>(data.size()), options, pugi::encoding_auto);
}

// Keeps the trailing slash: "xl/workbook.xml" gives "xl/", and a name with no slash gives "".
QString dirOf(const QString &part) {
  const int i = part.lastIndexOf(QLatin1Char('/'));
  return i < 0 ? QString() : part.left(i + 1);
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels", and the empty source (the package root)
// gives "_rels/.rels".
QString relsOf(const QString &part) {
  const int i = part.lastIndexOf(QLatin1Char('/'));
  return dirOf(part) + QStringLiteral("_rels/") + part.mid(i + 1) + QStringLiteral(".rels");
}

// The target is percent-decoded first. From "xl/workbook.xml", "worksheets/sheet1.xml" gives
// "xl/worksheets/sheet1.xml", "/xl/styles.xml" gives "xl/styles.xml", and "../docProps/app.xml"
// gives "docProps/app.xml". Empty and "." segments are dropped.
QString resolveTarget(const QString &source, const QString &rawTarget) {
  const QString target = QUrl::fromPercentEncoding(rawTarget.toUtf8());
  QString path = target.startsWith(QLatin1Char('/')) ? target.mid(1) : dirOf(source) + target;
  QStringList out;
  for (const QString &seg : path.split(QLatin1Char('/'))) {
    if (seg.isEmpty() || seg == QLatin1String("."))
      continue;
    // A ".." at the root is dropped, so a resolved name never climbs above the package root.
    if (seg == QLatin1String("..")) {
      if (!out.isEmpty())
        out.removeLast();
      continue;
    }
    out << seg;
  }
  return out.join(QLatin1Char('/'));
}

struct Rel {
  QString id, type, target; // target resolved to a part name ("" when external)
};

// A missing or unparsable .rels part gives an empty list, so callers simply find no relationship.
std::vector<Rel> readRels(Package &pkg, const QString &source) {
  std::vector<Rel> rels;
  auto data = pkg.read(relsOf(source), nullptr);
  if (!data)
    return rels;
  pugi::xml_document doc;
  if (!parseXml(doc, *data))
    return rels;
  for (pugi::xml_node r : childNamed(doc, "Relationships").children()) {
    if (!isNamed(r, "Relationship"))
      continue;
    Rel rel;
    rel.id = attrText(r, "Id");
    rel.type = attrText(r, "Type");
    // External targets stay empty and are never resolved to part names; openWorkbook skips sheets
    // whose target is empty.
    if (attrText(r, "TargetMode").compare(QLatin1String("External"), Qt::CaseInsensitive) != 0)
      rel.target = resolveTarget(source, attrText(r, "Target"));
    rels.push_back(rel);
  }
  return rels;
}

// Matches on the end of the type, so a relationship type under either namespace family matches.
// The first match wins.
const Rel *relOfType(const std::vector<Rel> &rels, const char *suffix) {
  for (const Rel &r : rels)
    if (r.type.endsWith(QLatin1String(suffix)))
      return &r;
  return nullptr;
}

struct SheetRef {
  QString name;
  QString part;
};

// Filled by openWorkbook. `sharedStrings` and `styles` stay empty when the workbook has no such
// relationship.
struct Workbook {
  QString part;
  std::vector<SheetRef> sheets;
  bool date1904 = false;
  QString sharedStrings;
  QString styles;
  std::vector<Rel> rels;
};

// Finds the workbook part through the root relationships, parses it into `doc`, then resolves each
// sheet through the workbook's own relationships. The caller keeps `doc` because addSheetToXlsx
// edits it and writes it back.
bool openWorkbook(Package &pkg, Workbook *wb, pugi::xml_document *doc, QString *error) {
  const std::vector<Rel> root = readRels(pkg, QString());
  const Rel *office = relOfType(root, "/officeDocument");
  // Falls back to the usual part name when the root relationships name no office document.
  wb->part = office && !office->target.isEmpty() ? office->target : QStringLiteral("xl/workbook.xml");
  auto data = pkg.read(wb->part, error);
  if (!data || !parseXml(*doc, *data))
    return setError(error, QString());
  const pugi::xml_node workbook = childNamed(*doc, "workbook");
  const pugi::xml_node sheets = childNamed(workbook, "sheets");
  if (!workbook || !sheets)
    return setError(error, QString());
  const QString d1904 = attrText(childNamed(workbook, "workbookPr"), "date1904");
  // Only "1" or "true" (in any case) select the 1904 date system.
  wb->date1904 = d1904 == QLatin1String("1") || d1904.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
  wb->rels = readRels(pkg, wb->part);
  if (const Rel *r = relOfType(wb->rels, "/sharedStrings"))
    wb->sharedStrings = r->target;
  if (const Rel *r = relOfType(wb->rels, "/styles"))
    wb->styles = r->target;
  // Sheets keep their order in <sheets>. A <sheet> whose id matches no worksheet relationship with
  // a part is left out of `sheets`, though its name remains in the document.
  for (pugi::xml_node s : sheets.children()) {
    if (!isNamed(s, "sheet"))
      continue;
    if (static_cast<int>(wb->sheets.size()) >= kMaxSheets)
      break;
    // attrText matches by local name, so "r:id" is found under whatever prefix the file binds.
    const QString id = attrText(s, "id");
    for (const Rel &r : wb->rels)
      if (r.id == id && r.type.endsWith(QLatin1String("/worksheet")) && !r.target.isEmpty()) {
        wb->sheets.push_back({attrText(s, "name"), r.target});
        break;
      }
  }
  return true;
}

// --- cell texts --------------------------------------------------------------------------

QString decodeEscapes(const QString &s) {
  // Turns "_xHHHH_" into one UTF-16 unit: "A_x000D_B" gives A, a carriage return and B. A run such
  // as "_xZZ12_", which is not four hex digits, stays literal.
  if (!s.contains(QLatin1String("_x")))
    return s;
  QString out;
  out.reserve(s.size());
  for (int i = 0; i < s.size(); ++i) {
    // `i + 6 < size` keeps `s[i + 6]` in range before it is read.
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

// Returns one Shows per <xf> of <cellXfs>, in order, so a cell's `s` attribute indexes it
// directly. A custom <numFmt> id takes precedence over the built-in meaning of that id. A missing
// or unreadable part gives an empty table, and every cell then shows as a number.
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
    // An <xf> without numFmtId is read as format 0.
    const int id = attrNamed(xf, "numFmtId").as_int(0);
    dates.push_back(custom.contains(id) ? formatShows(custom.value(id)) : builtinFormatShows(id));
  }
  return dates;
}

// Reads an A1 reference into 1-based numbers: "AB12" gives column 28 (1·26 + 2) and row 12, and
// "C" alone gives column 3 with row 0. Lowercase letters, "$", any trailing character and "A0" all
// fail.
bool parseRef(const char *ref, quint32 *row, quint32 *col) {
  quint32 c = 0, r = 0;
  int letters = 0, digits = 0;
  const char *p = ref;
  for (; *p >= 'A' && *p <= 'Z'; ++p) {
    // At most three letters keep `c` at or below 18278 ("ZZZ") before the kMaxCol test. At most
    // seven digits keep `r` below 10^7.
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

bool addSheetToXlsx(const QString &path, const QString &sheetName, const std::vector<Field> &fields,
                    const RecordSet &rows, QString *error, const std::vector<ColumnKind> &kinds);

} // namespace detail

using namespace detail;

// User-facing messages. The caller picks them, because Package::open and openWorkbook are called
// here with a null error.
static QString notWorkbook() { return QStringLiteral("文件不是可读的Excel工作簿（.xlsx）。"); }
static QString tooLargeFile() { return QStringLiteral("文件太大，无法读取。"); }

// Returns sheet names in workbook order. On failure it returns an empty list and sets `error` to
// the too-large message when a part exceeded the bound, and to the not-a-workbook message
// otherwise.
QStringList listXlsxSheets(const QByteArray &data, QString *error) {
  QStringList out;
  Package pkg(data);
  Workbook wb;
  pugi::xml_document doc;
  if (!pkg.open(nullptr) || !openWorkbook(pkg, &wb, &doc, nullptr)) {
    setError(error, pkg.tooLarge() ? tooLargeFile() : notWorkbook());
    return out;
  }
  for (const SheetRef &s : wb.sheets)
    out << s.name;
  return out;
}

namespace detail {
namespace {

// --- streamed parts ------------------------------------------------------------------------
// A sheet part can be far larger than the rows it holds; it is parsed (expat) as minizip inflates
// it, chunk by chunk, so that only what a caller keeps of it stays in memory.

// What an element handler sees of an expat start tag.
struct Attrs {
  // Expat's null-terminated array of name and value pointers, alternating.
  const XML_Char **pairs;
  // The first attribute of that local name (namespace declarations aside); nullptr when none.
  const char *value(const char *local) const {
    // Excluding declarations matters here: without namespace processing expat hands xmlns
    // attributes over like any other, and "xmlns:r" has the local name "r", the same as a cell's
    // reference attribute.
    for (const XML_Char **a = pairs; *a; a += 2)
      if (std::strcmp(localName(*a), local) == 0 && std::strncmp(*a, "xmlns", 5) != 0)
        return a[1];
    return nullptr;
  }
};

// An expat parser over one part; Handler has start(depth, local, attrs), end(depth) and
// text(depth, data, size); any of them may call fail() to stop the parse.
template <typename Handler> class PartParser {
public:
  // The parser is created without namespace processing, so names keep their prefixes and handlers
  // compare localName. If creation fails, `p_` is null and feed reports failure.
  explicit PartParser(Handler &h) : h_(h), p_(XML_ParserCreate(nullptr)) {
    XML_SetUserData(p_, this);
    XML_SetElementHandler(p_, &PartParser::onStart, &PartParser::onEnd);
    XML_SetCharacterDataHandler(p_, &PartParser::onText);
  }
  ~PartParser() { XML_ParserFree(p_); }
  PartParser(const PartParser &) = delete;
  PartParser &operator=(const PartParser &) = delete;

  // Returns false on a parse error, on a stop requested by the handler, or when the handler has
  // set `failed`. It must be called once with `last` set to finish the document.
  bool feed(const char *data, int size, bool last) {
    return p_ && XML_Parse(p_, data, size, last ? XML_TRUE : XML_FALSE) == XML_STATUS_OK && !h_.failed;
  }

private:
  static void XMLCALL onStart(void *self, const XML_Char *name, const XML_Char **atts) {
    auto *me = static_cast<PartParser *>(self);
    // Depth is incremented before the call, so the root element gets depth 1 and its children
    // depth 2.
    me->h_.start(++me->depth_, localName(name), Attrs{atts});
    if (me->h_.failed)
      XML_StopParser(me->p_, XML_FALSE);
  }
  static void XMLCALL onEnd(void *self, const XML_Char *) {
    auto *me = static_cast<PartParser *>(self);
    // end() receives the same depth its start() got; the counter drops only afterwards.
    me->h_.end(me->depth_--);
    if (me->h_.failed)
      XML_StopParser(me->p_, XML_FALSE);
  }
  static void XMLCALL onText(void *self, const XML_Char *data, int size) {
    auto *me = static_cast<PartParser *>(self);
    // Text gets the depth of its enclosing element. Expat may split one text into several calls,
    // so handlers append rather than assign.
    me->h_.text(me->depth_, data, size);
  }

  Handler &h_;
  XML_Parser p_;
  int depth_ = 0;
};

// Parses a part of the package with the handler as it is inflated; progress is told the bytes
// inflated so far (of `total` with those before it, `base`). False for a damaged or refused part.
// *stopped tells whether progress asked to stop.
template <typename Handler>
bool parsePart(Package &pkg, const QString &part, Handler &h, const ReadProgress &progress, qint64 base,
               qint64 total, bool *stopped) {
  // The shared strings and the sheet are fed through one progress range: `base` is where this
  // part's bytes start within `total`.
  PartParser<Handler> parser(h);
  qint64 done = base;
  const bool read = pkg.stream(part, [&](const char *data, int size) {
    done += size;
    // The count is clipped to `total` because stated sizes may be smaller than what actually
    // inflates.
    if (progress && !progress(std::min(done, total), total)) {
      *stopped = true;
      return false;
    }
    return parser.feed(data, size, false);
  });
  // The closing feed tells expat the input has ended, which catches a truncated document. It is
  // skipped when streaming already failed.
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
  // With `at` = 2 for <si>, a <t> at depth 3 is collected, and a run <r> at depth 3 has its first
  // <t> (depth 4) collected. A second <t> in that run, or a <t> at depth 4 under any other element
  // such as <rPh>, is skipped because `runT` is set or `r` is 0.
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
    // Only text whose depth equals that of the open <t> is kept; text of nested elements is
    // ignored.
    if (t && depth == t)
      text.append(data, size_t(size));
  }
};

// "_xHHHH_" escapes of a UTF-8 text resolved, in place.
void decodeUtf8(std::string &s) {
  // The round trip through QString happens only when an escape may be present.
  if (s.find("_x") == std::string::npos)
    return;
  const QByteArray u = decodeEscapes(QString::fromUtf8(s.data(), qsizetype(s.size()))).toUtf8();
  s.assign(u.constData(), size_t(u.size()));
}

// Collects the text of each <si> under the first root <sst>. Every <si> pushes exactly one entry,
// even an empty one, so an "s" cell's index keeps pointing at the right string.
struct SharedStrings {
  std::vector<std::string> strings;
  bool failed = false;
  bool inSst = false, done = false;
  int si = 0; // depth of the <si> being read
  RichText rich;
  void start(int depth, const char *local, const Attrs &) {
    if (depth == 1) {
      // `done` stays set, so a second root element never reopens the table.
      inSst = !done && std::strcmp(local, "sst") == 0;
      done = done || inSst;
    } else if (inSst && depth == 2 && std::strcmp(local, "si") == 0) {
      si = depth;
      rich = RichText{};
      rich.at = depth;
    } else if (si) {
      rich.start(depth, local);
    }
  }
  void end(int depth) {
    if (si && depth == si) {
      decodeUtf8(rich.text);
      strings.push_back(std::move(rich.text));
      si = 0;
    } else if (si) {
      rich.end(depth);
    } else if (depth == 1) {
      inSst = false;
    }
  }
  void text(int depth, const char *data, int size) {
    if (si)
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
  // The array is built over the bytes of `s`, so it is only compared or converted at once, while
  // `s` is unchanged.
  return QByteArray::fromRawData(s.data(), qsizetype(s.size())).trimmed();
}

// The cells of <worksheet><sheetData>, each handed on as soon as its </c> is read.
struct SheetCells {
  // Borrowed, not owned: the shared strings, date styles and sink must outlive the parse.
  const std::vector<std::string> &shared;
  const std::vector<Shows> &dateStyle;
  bool date1904 = false;
  const CellSink &sink;
  QString error; // a message of its own ("too large"); "" for a damaged sheet
  bool failed = false;
  // A cell that refuses the sheet: a formula without its stored result, or an error value.
  bool refused = false;
  quint32 refusedRow = 0, refusedCol = 0;
  std::string errorValue; // "" for a formula without its result
  // Cells handed to the sink so far, compared with kMaxCells.
  qint64 count = 0;

  // These flags accept only the first <worksheet> root and the first <sheetData> in it. Rows and
  // cells anywhere else are ignored.
  bool inSheet = false, sheetDone = false, inData = false, dataDone = false, inRow = false;
  quint32 rowNo = 0, colNo = 0, cellRow = 0;
  // the cell being read
  bool inCell = false, vSeen = false, isSeen = false, inV = false, inIs = false, fSeen = false;
  std::string type, v;
  quint64 style = 0;
  RichText rich;

  // Depth 1 is worksheet, 2 sheetData, 3 row, 4 c, 5 v, is or f, and 6 or deeper the rich text
  // inside <is>.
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
      // A missing or out-of-range `r` takes one past the previous row: r="5" followed by a row
      // with no r gives 6. Counting past kMaxRow fails the parse.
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
      // A cell with a valid reference takes its column; any other goes one right of the previous
      // cell in its row. Since colNo restarts at 0, `<c r="C3"/><c/>` gives columns 3 and 4.
      if (ref && parseRef(ref, &refRow, &refCol))
        colNo = refCol;
      else
        ++colNo;
      if (colNo > kMaxCol) {
        failed = true;
        return;
      }
      // A reference with letters only gives row 0, so the row's own number is used.
      cellRow = refRow ? refRow : rowNo;
      const char *t = a.value("t");
      type = t ? t : "";
      style = attrNumber(a.value("s"));
      v.clear();
      rich.text.clear(); // kept, not freed: one buffer serves every cell
      // <is> sits at depth 5, so its direct <t> is at 6 and a run's <t> at 7.
      rich.at = 5;
      rich.t = rich.r = 0;
      vSeen = isSeen = inV = inIs = fSeen = false;
    } else if (inCell && depth == 5) {
      // Only a cell's first <v> and first <is> are read; any later ones are ignored.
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

  // Stores the 0-based position and sets `failed`, so the parse stops at the first refused cell.
  void refuse(std::string value) {
    refused = failed = true;
    refusedRow = cellRow - 1;
    refusedCol = colNo - 1;
    errorValue = std::move(value);
  }

  // Turns the collected pieces into the text the sink receives. The cell's type picks the source:
  // shared string, inline rich text, raw value, boolean, or a number shown through its style.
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
    // An unparsable or out-of-range index leaves `out` empty, and the cell is dropped.
    if (type == "s") {
      bool ok = false;
      const qulonglong i = trimmedBytes(v).toULongLong(&ok);
      if (ok && i < shared.size()) {
        out = shared[size_t(i)];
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
    // An empty result is neither counted nor sent, so empty cells do not count toward kMaxCells.
    if (out.empty())
      return;
    if (++count > kMaxCells) {
      error = QStringLiteral("too large");
      failed = true;
      return;
    }
    // The sink gets 0-based row and column. A false return from it is reported as "too large".
    if (!sink(cellRow - 1, colNo - 1, out, sharedIndex)) {
      failed = true;
      error = QStringLiteral("too large");
    }
  }
};

} // namespace
} // namespace detail

// Looks the sheet up by its exact, case-sensitive name. The shared strings are parsed whole into
// memory first, then the styles are read, and only then is the sheet streamed cell by cell to
// `sink`.
bool detail::streamXlsxSheet(const QByteArray &data, const QString &sheet, const CellSink &sink,
                             QString *error, const ReadProgress &progress) {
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
  // One total covers both parts: the shared strings report 0 to sstBytes, and the sheet continues
  // from sstBytes. max() keeps the total at least 1 when both stated sizes are 0.
  const qint64 total = std::max<qint64>(1, sstBytes + qint64(pkg.size(ref->part)));
  bool stopped = false;
  SharedStrings shared;
  if (!wb.sharedStrings.isEmpty() && !parsePart(pkg, wb.sharedStrings, shared, progress, 0, total, &stopped))
    return stopped ? setError(error, QString()) : broken();
  const std::vector<Shows> dateStyle = readDateStyles(pkg, wb.styles);
  if (pkg.tooLarge())
    return broken(); // without its styles, dates would read as numbers

  SheetCells cells{shared.strings, dateStyle, wb.date1904, sink};
  // Failures are told apart in order: a user stop, a refused cell with its position, too many
  // cells or a sink refusal, then a part that was too large or damaged.
  if (!parsePart(pkg, ref->part, cells, progress, sstBytes, total, &stopped)) {
    if (stopped)
      return setError(error, QString());
    if (cells.refused)
      return setError(error, cells.errorValue.empty()
                                 ? noResultMessage(sheet, cells.refusedRow, cells.refusedCol)
                                 : errorValueMessage(sheet, cells.refusedRow, cells.refusedCol,
                                                     QString::fromStdString(cells.errorValue)));
    if (!cells.error.isEmpty())
      return setError(error, tooLargeSheetMessage(sheet));
    return broken();
  }
  return true;
}

// --- adding a sheet ------------------------------------------------------------------------

namespace detail {
namespace {

// Raw format writes no indentation or line breaks, so text nodes keep exactly their content.
QByteArray saveXml(const pugi::xml_document &doc) {
  struct Writer : pugi::xml_writer {
    QByteArray out;
    void write(const void *data, size_t size) override {
      out.append(static_cast<const char *>(data), static_cast<qsizetype>(size));
    }
  } w;
  doc.save(w, "", pugi::format_raw, pugi::encoding_utf8);
  return w.out;
}

// Escapes for an element's text. "_x0041_" is written as "_x005F_x0041_", which decodeEscapes
// reads back as '_' followed by the literal "x0041_", giving the same text.
void appendEscaped(QByteArray &out, const QString &s) {
  const QByteArray u = s.toUtf8();
  for (int i = 0; i < u.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(u[i]);
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '_':
      // A literal "_xHHHH_" would be read back as an escape.
      if (i + 6 < u.size() && u[i + 1] == 'x' && u[i + 6] == '_')
        out += "_x005F_";
      else
        out += '_';
      break;
    default:
      // A carriage return written as it is reads back as a line feed, as XML has it.
      if (c < 0x20 && c != '\t' && c != '\n') {
        char buf[16];
        std::snprintf(buf, sizeof buf, "_x%04X_", c);
        out += buf;
      } else {
        out += static_cast<char>(c);
      }
    }
  }
}

// Bijective base 26: col 0 gives "A", col 25 gives "Z" and col 26 gives "AA" (n = 27 yields 'A',
// then n = 1 yields 'A').
QByteArray columnName(int col) { // 0-based
  QByteArray s;
  for (int n = col + 1; n > 0; n = (n - 1) / 26)
    s.prepend(static_cast<char>('A' + (n - 1) % 26));
  return s;
}

// `row` and `col` are 0-based, and the reference is 1-based A1 style: row 0 and col 27 give "AB1".
// Style indexes come from addStyles.
void appendCell(QByteArray &out, int row, int col, const TypedCell &c, int moneyStyle, int dateStyle,
                int dateTimeStyle) {
  const QByteArray ref = columnName(col) + QByteArray::number(row + 1);
  switch (c.kind) {
  case TypedCell::Empty:
    return;
  case TypedCell::String: {
    out += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t";
    // The space is preserved when the text has leading or trailing whitespace or a line break,
    // which would otherwise be open to normalization.
    if (c.text.trimmed() != c.text || c.text.contains(QLatin1Char('\n')))
      out += " xml:space=\"preserve\"";
    out += '>';
    appendEscaped(out, c.text);
    out += "</t></is></c>";
    return;
  }
  case TypedCell::Number:
  case TypedCell::Money:
    out += "<c r=\"" + ref + "\"";
    if (c.kind == TypedCell::Money)
      out += " s=\"" + QByteArray::number(moneyStyle) + "\"";
    // 17 significant digits are enough to read any double back unchanged.
    out += "><v>" + QByteArray::number(c.number, 'g', 17) + "</v></c>";
    return;
  case TypedCell::Date:
  case TypedCell::DateTime:
    // Dates are written as serial numbers from excelSerial, under the date or date-time style, so
    // they display as dates.
    out += "<c r=\"" + ref + "\" s=\"" +
           QByteArray::number(c.kind == TypedCell::Date ? dateStyle : dateTimeStyle) + "\"><v>" +
           QByteArray::number(excelSerial(c.when), 'g', 17) + "</v></c>";
    return;
  }
}

// Used when the workbook has no styles part. It has one <xf> at index 0, so addStyles's additions
// become 1, 2 and 3.
const char kMinimalStyles[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "</styleSheet>";

int countChildren(const pugi::xml_node &n, const char *local) {
  int k = 0;
  for (pugi::xml_node c : n.children())
    if (isNamed(c, local))
      ++k;
  return k;
}

// Sets `count` to the number of matching children, adding the attribute if it is absent.
void setCount(pugi::xml_node n, const char *local) {
  pugi::xml_attribute a = n.attribute("count");
  if (!a)
    a = n.append_attribute("count");
  a.set_value(countChildren(n, local));
}

// Adds the money, date and date-time cell styles; returns their indexes.
bool addStyles(pugi::xml_document &doc, int *money, int *date, int *dateTime) {
  pugi::xml_node sheet = childNamed(doc, "styleSheet");
  if (!sheet)
    return false;
  // New elements take the <styleSheet>'s prefix so they land in its namespace.
  const QByteArray prefix = prefixOf(sheet).toUtf8();
  auto name = [&](const char *local) { return QByteArray(prefix + local); };

  pugi::xml_node numFmts = childNamed(sheet, "numFmts");
  if (!numFmts)
    numFmts = sheet.prepend_child(name("numFmts").constData());
  // Custom format ids start at 164 and otherwise go one past the largest in use: existing 164 and
  // 170 give date 171 and date-time 172.
  int next = 164;
  for (pugi::xml_node f : numFmts.children())
    if (isNamed(f, "numFmt"))
      next = std::max(next, attrNamed(f, "numFmtId").as_int(0) + 1);
  const int dateFmt = next, dateTimeFmt = next + 1;
  pugi::xml_node f1 = numFmts.append_child(name("numFmt").constData());
  f1.append_attribute("numFmtId").set_value(dateFmt);
  f1.append_attribute("formatCode").set_value("yyyy-mm-dd");
  pugi::xml_node f2 = numFmts.append_child(name("numFmt").constData());
  f2.append_attribute("numFmtId").set_value(dateTimeFmt);
  f2.append_attribute("formatCode").set_value("yyyy-mm-dd hh:mm:ss");
  setCount(numFmts, "numFmt");

  pugi::xml_node xfs = childNamed(sheet, "cellXfs");
  if (!xfs) {
    // A missing <cellXfs> goes after the last present of the elements that precede it, or right
    // after <numFmts> when none of them are there.
    pugi::xml_node after = numFmts;
    for (const char *n : {"fonts", "fills", "borders", "cellStyleXfs"})
      if (pugi::xml_node x = childNamed(sheet, n))
        after = x;
    xfs = sheet.insert_child_after(name("cellXfs").constData(), after);
    // A default <xf> is put at index 0, so the added styles do not take over style 0, which
    // unstyled cells use.
    pugi::xml_node def = xfs.append_child(name("xf").constData());
    for (const char *a : {"numFmtId", "fontId", "fillId", "borderId", "xfId"})
      def.append_attribute(a).set_value(0);
  }
  // The first added style's index equals the number of existing <xf>: with 5 existing, money is 5,
  // date 6 and date-time 7.
  int index = countChildren(xfs, "xf");
  auto addXf = [&](int fmt) {
    pugi::xml_node xf = xfs.append_child(name("xf").constData());
    xf.append_attribute("numFmtId").set_value(fmt);
    for (const char *a : {"fontId", "fillId", "borderId", "xfId"})
      xf.append_attribute(a).set_value(0);
    xf.append_attribute("applyNumberFormat").set_value(1);
    return index++;
  };
  *money = addXf(2); // built-in "0.00"
  *date = addXf(dateFmt);
  *dateTime = addXf(dateTimeFmt);
  setCount(xfs, "xf");
  return true;
}

// Reuses a prefix already bound to either relationships namespace on the workbook root. Otherwise
// it declares one for kNsRel and returns it.
QString relPrefix(pugi::xml_node root) {
  for (pugi::xml_attribute a : root.attributes()) {
    const QByteArray n = a.name();
    if (n.startsWith("xmlns:") && (std::strcmp(a.value(), kNsRel) == 0 || std::strcmp(a.value(), kNsRelStrict) == 0))
      return QString::fromUtf8(n.mid(6));
  }
  QString p = QStringLiteral("r");
  // If "r" is bound to something else, "r0", "r1" and so on are tried in turn.
  for (int i = 0; root.attribute(("xmlns:" + p).toUtf8().constData()); ++i)
    p = QStringLiteral("r%1").arg(i);
  root.append_attribute(("xmlns:" + p).toUtf8().constData()).set_value(kNsRel);
  return p;
}

// Starts at one past the count: with rId1 to rId3 in use it returns rId4, and if rId4 is also
// taken it tries rId5.
QString unusedRelId(const std::vector<QString> &ids) {
  for (int i = static_cast<int>(ids.size()) + 1;; ++i) {
    const QString id = QStringLiteral("rId%1").arg(i);
    if (std::find(ids.begin(), ids.end(), id) == ids.end())
      return id;
  }
}

// Writes the parts in the given order into a new archive at `path`, created through
// APPEND_STATUS_CREATE.
bool writeZip(const QString &path, const std::vector<std::pair<QByteArray, QByteArray>> &parts) {
  zipFile zf = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
  if (!zf)
    return false;
  bool ok = true;
  const QDateTime now = QDateTime::currentDateTime();
  for (const auto &[name, data] : parts) {
    zip_fileinfo zi{};
    zi.tmz_date.tm_year = static_cast<uInt>(now.date().year());
    zi.tmz_date.tm_mon = static_cast<uInt>(now.date().month() - 1);
    zi.tmz_date.tm_mday = static_cast<uInt>(now.date().day());
    zi.tmz_date.tm_hour = static_cast<uInt>(now.time().hour());
    zi.tmz_date.tm_min = static_cast<uInt>(now.time().minute());
    zi.tmz_date.tm_sec = static_cast<uInt>(now.time().second());
    // A name with any byte at or above 0x80 gets general-purpose flag bit 11, which marks the name
    // as UTF-8.
    bool ascii = true;
    for (char c : name)
      ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    // Entries whose names end in '/' are stored without compression or data. The others use raw
    // deflate (-MAX_WBITS), and the zip64 flag is set when a part reaches 0xffffffff bytes.
    const bool dir = name.endsWith('/');
    if (zipOpenNewFileInZip4_64(zf, name.constData(), &zi, nullptr, 0, nullptr, 0, nullptr,
                                dir ? 0 : Z_DEFLATED, dir ? 0 : Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS,
                                DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0, ascii ? 0 : (1u << 11),
                                data.size() >= 0xffffffffLL ? 1 : 0) != ZIP_OK) {
      ok = false;
      break;
    }
    if (!data.isEmpty() &&
        zipWriteInFileInZip(zf, data.constData(), static_cast<unsigned>(data.size())) != ZIP_OK)
      ok = false;
    if (zipCloseFileInZip(zf) != ZIP_OK)
      ok = false;
    if (!ok)
      break;
  }
  // The archive is closed even after a failure, and a failed close also fails the write.
  if (zipClose(zf, nullptr) != ZIP_OK)
    ok = false;
  return ok;
}

} // namespace

// Adds a sheet holding one header row of field names and then the records. Everything is checked
// and built in memory, written to a temporary file and renamed over `path`, so every refusal
// leaves the file untouched.
bool addSheetToXlsx(const QString &path, const QString &sheetName, const std::vector<Field> &fields,
                    const RecordSet &rows, QString *error, const std::vector<ColumnKind> &kinds) {
  const QString file = QFileInfo(path).fileName();
  auto refuse = [&](const QString &why) { return setError(error, why); };
  auto unreadable = [&]() {
    return refuse(QStringLiteral("“%1”不是可读的Excel工作簿（.xlsx），文件未改动。").arg(file));
  };

  QFile in(path);
  // The size is checked before the whole file is read into memory.
  if (in.size() > kMaxFileBytes)
    return refuse(QStringLiteral("“%1”太大，文件未改动。").arg(file));
  if (!in.open(QIODevice::ReadOnly))
    return refuse(QStringLiteral("无法打开“%1”：%2").arg(file, in.errorString()));
  const QByteArray original = in.readAll();
  in.close();
  // The first 8 bytes are enough for fileKind.
  if (fileKind(original.left(8)) != FileKind::Xlsx)
    return unreadable();

  Package pkg(original);
  Workbook wb;
  pugi::xml_document wbDoc;
  if (!pkg.open(nullptr) || !openWorkbook(pkg, &wb, &wbDoc, nullptr))
    return unreadable();
  for (const SheetRef &s : wb.sheets)
    if (s.name.compare(sheetName, Qt::CaseInsensitive) == 0)
      return refuse(QStringLiteral("工作簿“%1”中已有工作表“%2”，文件未改动。").arg(file, s.name));
  // Names of sheets whose part is missing count too: Excel would refuse the duplicate.
  for (pugi::xml_node s : childNamed(childNamed(wbDoc, "workbook"), "sheets").children())
    if (isNamed(s, "sheet") && attrText(s, "name").compare(sheetName, Qt::CaseInsensitive) == 0)
      return refuse(QStringLiteral("工作簿“%1”中已有工作表“%2”，文件未改动。").arg(file, attrText(s, "name")));

  // Every part is read (and its CRC checked) before anything is written.
  std::vector<std::pair<QByteArray, QByteArray>> parts;
  for (const Entry &e : pkg.entries()) {
    auto data = pkg.readEntry(e, nullptr);
    if (!data)
      return unreadable();
    parts.emplace_back(e.name, std::move(*data));
  }
  // A linear, case-insensitive search over `parts`, so parts appended later are found too.
  auto partIndex = [&](const QString &name) -> int {
    const QByteArray key = name.toUtf8().toLower();
    for (size_t i = 0; i < parts.size(); ++i)
      if (parts[i].first.toLower() == key)
        return static_cast<int>(i);
    return -1;
  };

  const QString wbDir = dirOf(wb.part);
  QString sheetPart;
  int n = 1;
  // Takes the first free sheetN.xml beside the workbook: with sheet1 to sheet3 present under
  // xl/worksheets, it is sheet4.xml.
  do
    sheetPart = wbDir + QStringLiteral("worksheets/sheet%1.xml").arg(n++);
  while (partIndex(sheetPart) >= 0);

  // Relationships of the workbook.
  const QString relsPart = relsOf(wb.part);
  const int relsIndex = partIndex(relsPart);
  pugi::xml_document relsDoc;
  // The workbook's relationships part must exist. parse_declaration keeps the XML declaration as a
  // node, so it is saved again.
  if (relsIndex < 0 || !parseXml(relsDoc, parts[relsIndex].second, kParse | pugi::parse_declaration))
    return unreadable();
  pugi::xml_node relsRoot = childNamed(relsDoc, "Relationships");
  if (!relsRoot)
    return unreadable();
  std::vector<QString> ids;
  for (pugi::xml_node r : relsRoot.children())
    if (isNamed(r, "Relationship"))
      ids.push_back(attrText(r, "Id"));
  // The new <Relationship> takes the root's prefix.
  const QByteArray relPrefixName = prefixOf(relsRoot).toUtf8() + "Relationship";
  // Targets are relative to the workbook's folder, which is how resolveTarget reads them back.
  auto addRel = [&](const char *type, const QString &target) {
    const QString id = unusedRelId(ids);
    ids.push_back(id);
    pugi::xml_node r = relsRoot.append_child(relPrefixName.constData());
    r.append_attribute("Id").set_value(id.toUtf8().constData());
    r.append_attribute("Type").set_value(type);
    r.append_attribute("Target").set_value(target.toUtf8().constData());
    return id;
  };

  // Content types.
  const int ctIndex = partIndex(QStringLiteral("[Content_Types].xml"));
  pugi::xml_document ctDoc;
  if (ctIndex < 0 || !parseXml(ctDoc, parts[ctIndex].second, kParse | pugi::parse_declaration))
    return unreadable();
  pugi::xml_node types = childNamed(ctDoc, "Types");
  if (!types)
    return unreadable();
  auto addOverride = [&](const QString &part, const char *type) {
    pugi::xml_node o = types.append_child((prefixOf(types).toUtf8() + "Override").constData());
    // PartName is absolute, so it gets a leading slash.
    o.append_attribute("PartName").set_value(("/" + part).toUtf8().constData());
    o.append_attribute("ContentType").set_value(type);
  };

  // Styles for money and dates.
  pugi::xml_document stylesDoc;
  QString stylesPart = wb.styles;
  int stylesIndex = stylesPart.isEmpty() ? -1 : partIndex(stylesPart);
  if (stylesIndex >= 0) {
    if (!parseXml(stylesDoc, parts[stylesIndex].second, kParse | pugi::parse_declaration))
      return unreadable();
  } else {
    if (!parseXml(stylesDoc, QByteArray(kMinimalStyles), kParse | pugi::parse_declaration))
      return unreadable();
    int k = 1;
    // Tries styles.xml, then styles2.xml, styles3.xml and so on.
    do
      stylesPart = wbDir + (k == 1 ? QStringLiteral("styles.xml") : QStringLiteral("styles%1.xml").arg(k));
    while (partIndex(stylesPart) >= 0 && ++k);
    addRel(kRelStyles, stylesPart.mid(wbDir.size()));
    addOverride(stylesPart, kCtStyles);
  }
  int moneyStyle = 0, dateStyle = 0, dateTimeStyle = 0;
  if (!addStyles(stylesDoc, &moneyStyle, &dateStyle, &dateTimeStyle))
    return unreadable();

  // The sheet in the workbook.
  pugi::xml_node workbook = childNamed(wbDoc, "workbook");
  pugi::xml_node sheets = childNamed(workbook, "sheets");
  // The new sheetId is one past the largest: 1, 2 and 7 give 8.
  unsigned sheetId = 0;
  for (pugi::xml_node s : sheets.children())
    if (isNamed(s, "sheet"))
      sheetId = std::max(sheetId, attrNamed(s, "sheetId").as_uint(0));
  // Called before the id attribute's name is built, since it may add a namespace declaration to
  // the workbook.
  const QString rp = relPrefix(workbook);
  const QString rid = addRel(kRelWorksheet, sheetPart.mid(wbDir.size()));
  pugi::xml_node s = sheets.append_child((prefixOf(sheets).toUtf8() + "sheet").constData());
  s.append_attribute("name").set_value(sheetName.toUtf8().constData());
  s.append_attribute("sheetId").set_value(sheetId + 1);
  s.append_attribute((rp + QStringLiteral(":id")).toUtf8().constData()).set_value(rid.toUtf8().constData());
  addOverride(sheetPart, kCtWorksheet);

  // The sheet itself.
  QByteArray xml;
  // About 64 bytes per cell, with one extra column's worth, plus room for the header, so large
  // tables rarely reallocate.
  xml.reserve(static_cast<qsizetype>(rows.size()) * 64 * static_cast<qsizetype>(fields.size() + 1) + 1024);
  xml += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"";
  xml += kNsMain;
  // The new part declares its own namespaces, independent of the workbook's prefixes.
  xml += "\" xmlns:r=\"";
  xml += kNsRel;
  xml += "\"><sheetData>";
  // Row 1 holds the field names, and record i goes to row i + 2.
  xml += "<row r=\"1\">";
  for (int c = 0; c < static_cast<int>(fields.size()); ++c) {
    TypedCell h;
    h.kind = TypedCell::String;
    h.text = fields[c].name;
    appendCell(xml, 0, c, h, moneyStyle, dateStyle, dateTimeStyle);
  }
  xml += "</row>";
  for (size_t r = 0; r < rows.size(); ++r) {
    xml += "<row r=\"" + QByteArray::number(static_cast<qulonglong>(r + 2)) + "\">";
    for (int c = 0; c < static_cast<int>(fields.size()); ++c) {
      const TypedCell cell = typedCell(fields[c], rows.rows[r].values.value(c), kindOf(kinds, size_t(c)));
      // Overlong text is refused here, before anything has been written.
      if (cell.kind == TypedCell::String && cell.text.size() > 32767)
        return refuse(QStringLiteral("第%1行“%2”的内容超过Excel单元格的长度上限，文件未改动。")
                          .arg(r + 2)
                          .arg(fields[c].name));
      appendCell(xml, static_cast<int>(r + 1), c, cell, moneyStyle, dateStyle, dateTimeStyle);
    }
    xml += "</row>";
  }
  xml += "</sheetData></worksheet>";

  // The workbook part is always present, because openWorkbook has already read it.
  parts[static_cast<size_t>(partIndex(wb.part))].second = saveXml(wbDoc);
  parts[static_cast<size_t>(relsIndex)].second = saveXml(relsDoc);
  parts[static_cast<size_t>(ctIndex)].second = saveXml(ctDoc);
  if (stylesIndex >= 0)
    parts[static_cast<size_t>(stylesIndex)].second = saveXml(stylesDoc);
  else
    parts.emplace_back(stylesPart.toUtf8(), saveXml(stylesDoc));
  parts.emplace_back(sheetPart.toUtf8(), std::move(xml));

  // A new file beside the old one, put in its place only when complete.
  const QFileInfo info(path);
  // Created in the same folder, so the rename stays on one file system.
  QTemporaryFile tmp(info.absolutePath() + QStringLiteral("/.xlsx-XXXXXX"));
  tmp.setAutoRemove(true);
  if (!tmp.open())
    return refuse(QStringLiteral("无法写入“%1”所在的文件夹，文件未改动。").arg(file));
  // Closed so that writeZip can open the file again by its name.
  tmp.close();
  if (!writeZip(tmp.fileName(), parts))
    return refuse(QStringLiteral("写入“%1”失败，文件未改动。").arg(file));
  // The new file takes the original's permissions.
  QFile::setPermissions(tmp.fileName(), QFile::permissions(path));
  if (std::rename(QFile::encodeName(tmp.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
    return refuse(QStringLiteral("写入“%1”失败，文件未改动。").arg(file));
  // After the rename the temporary name no longer exists, so automatic removal is turned off.
  tmp.setAutoRemove(false);
  return true;
}

} // namespace detail
} // namespace tc::excel

namespace tc::excel {
// Compares only a prefix of `head`, so 8 bytes are enough. A 4-byte match gives Xlsx, the 8-byte
// prefix gives Xls, and anything else gives Unknown.
FileKind fileKind(const QByteArray &head) {
  if (head.startsWith(QByteArray("PK\x03\x04", 4)))
    return FileKind::Xlsx;
  if (head.startsWith(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)))
    return FileKind::Xls;
  return FileKind::Unknown;
}
} // namespace tc::excel
