// The .xlsx package over minizip, from a byte array, and the OPC helpers of its parts.
#include "excel_package.h"

#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <new>

namespace tc::excel {
namespace detail {
namespace {

// The most entries open lists; a package with more is refused as a failed open rather than indexed
// without end.
constexpr int kMaxEntries = 65536;

// --- minizip over a byte array ----------------------------------------------------------

struct MemStream {
  // The package's own bytes, which the stream reads in place and does not own.
  const QByteArray *data;
  // The next byte to read, from 0 up to the array's size.
  ZPOS64_T pos;
};

// Called from minizip's C frames, which no exception may cross: no memory is a failed open.
voidpf ZCALLBACK memOpen(voidpf opaque, const void *, int) {
  return new (std::nothrow) MemStream{static_cast<const QByteArray *>(opaque), 0};
}
// Copies what is left up to `size` and moves on: with 100 bytes, pos 90 and size 64 it copies 10
// and pos becomes 100. At or past the end it gives 0, which minizip takes as end of data.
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
// The package is only read: every write stores nothing and reports 0 bytes.
uLong ZCALLBACK memWrite(voidpf, voidpf, const void *, uLong) { return 0; }
ZPOS64_T ZCALLBACK memTell(voidpf, voidpf stream) { return static_cast<MemStream *>(stream)->pos; }
// The new place is base plus offset and may not pass the end. Offset is tested first, so total -
// offset cannot wrap. Since offset is unsigned, SEEK_END succeeds only with offset 0.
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
// Frees the MemStream that memOpen made; unzClose ends up here.
int ZCALLBACK memClose(voidpf, voidpf stream) {
  delete static_cast<MemStream *>(stream);
  return 0;
}
int ZCALLBACK memError(voidpf, voidpf) { return 0; }

// Percent-decodes the target. One starting with "/" is taken from the package root, any other from
// the source's folder. Empty and "." segments are dropped, and ".." removes the previous one but
// never climbs above the root. "../media/a.png" from "xl/worksheets/sheet1.xml" gives
// "xl/media/a.png".
QString resolveTarget(const QString &source, const QString &rawTarget) {
  const QString target = QUrl::fromPercentEncoding(rawTarget.toUtf8());
  QString path = target.startsWith(QLatin1Char('/')) ? target.mid(1) : dirOf(source) + target;
  QStringList out;
  for (const QString &seg : path.split(QLatin1Char('/'))) {
    if (seg.isEmpty() || seg == QLatin1String("."))
      continue;
    if (seg == QLatin1String("..")) {
      if (!out.isEmpty())
        out.removeLast();
      continue;
    }
    out << seg;
  }
  return out.join(QLatin1Char('/'));
}

} // namespace

// Closing the zip handle also frees its MemStream through memClose.
Package::~Package() {
  if (zip_)
    unzClose(zip_);
}

// Lists the central directory once, keeping each entry's name, inflated size and position so that
// read and stream can jump straight to a part. Every failure reports through setError with an
// empty text.
bool Package::open(QString *error) {
  zlib_filefunc64_def io{};
  io.zopen64_file = memOpen;
  io.zread_file = memRead;
  io.zwrite_file = memWrite;
  io.ztell64_file = memTell;
  io.zseek64_file = memSeek;
  io.zclose_file = memClose;
  io.zerror_file = memError;
  io.opaque = const_cast<QByteArray *>(&data_);
  // The name is only handed on to memOpen, which ignores it; the bytes come from io.opaque.
  zip_ = unzOpen2_64("workbook", &io);
  if (!zip_)
    return setError(error, QString());
  int rc = unzGoToFirstFile(zip_);
  while (rc == UNZ_OK) {
    if (static_cast<int>(entries_.size()) >= kMaxEntries)
      return setError(error, QString());
    unz_file_info64 info{};
    char name[1024];
    if (unzGetCurrentFileInfo64(zip_, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
      return setError(error, QString());
    // A name of 1024 bytes or more does not fit the buffer and its entry is skipped, so it can
    // never be found.
    if (info.size_filename < sizeof name) {
      Entry e;
      e.name = QByteArray(name, static_cast<int>(info.size_filename));
      e.size = info.uncompressed_size;
      if (unzGetFilePos64(zip_, &e.pos) != UNZ_OK)
        return setError(error, QString());
      // Keys are lower-cased so part lookups ignore case. With a duplicate name emplace keeps the
      // first entry; the later one is stored but not reachable by name.
      index_.emplace(e.name.toLower(), entries_.size());
      entries_.push_back(e);
    }
    rc = unzGoToNextFile(zip_);
  }
  // Any stop other than the end of the list means the directory could not be walked.
  if (rc != UNZ_END_OF_LIST_OF_FILE)
    return setError(error, QString());
  return true;
}

std::optional<QByteArray> Package::read(const QString &part, QString *error) {
  auto it = index_.find(part.toUtf8().toLower());
  if (it == index_.end()) {
    setError(error, QString());
    return std::nullopt;
  }
  return readEntry(entries_[it->second], error);
}

// The size the directory declares; 0 for a missing part, the same as for an empty one.
quint64 Package::size(const QString &part) const {
  auto it = index_.find(part.toUtf8().toLower());
  return it == index_.end() ? 0 : entries_[it->second].size;
}

// Inflates the part in 64 KiB chunks, handing each to `chunk`. It gives false for a missing part,
// a stop by `chunk`, an inflate error, a failed close, or a size over kMaxPartBytes. Both the
// declared size and the bytes counted are checked, since the declared size is only what the file
// says.
bool Package::stream(const QString &part, const std::function<bool(const char *, int)> &chunk) {
  auto it = index_.find(part.toUtf8().toLower());
  if (it == index_.end())
    return false;
  const Entry &e = entries_[it->second];
  if (e.size > static_cast<quint64>(kMaxPartBytes)) {
    tooLarge_ = true;
    return false;
  }
  unz64_file_pos pos = e.pos;
  if (unzGoToFilePos64(zip_, &pos) != UNZ_OK || unzOpenCurrentFile(zip_) != UNZ_OK)
    return false;
  std::vector<char> buf(1 << 16);
  qint64 total = 0;
  int n;
  bool ok = true;
  while ((n = unzReadCurrentFile(zip_, buf.data(), int(buf.size()))) > 0) {
    total += n;
    if (total > kMaxPartBytes)
      tooLarge_ = true;
    if (total > kMaxPartBytes || !chunk(buf.data(), n)) {
      ok = false;
      break;
    }
  }
  if (n < 0)
    ok = false;
  if (unzCloseCurrentFile(zip_) != UNZ_OK)
    ok = false;
  return ok;
}

// Reads the whole part into memory under the same bounds as stream, with tooLarge_ set when a
// bound is passed.
std::optional<QByteArray> Package::readEntry(const Entry &e, QString *error) {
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
  // The reservation is capped at 64 MiB, so a declared size alone cannot force a huge allocation;
  // append grows past it as bytes really arrive.
  out.reserve(static_cast<qsizetype>(std::min<quint64>(e.size, 64u << 20)));
  char buf[65536];
  int n;
  bool ok = true;
  while ((n = unzReadCurrentFile(zip_, buf, sizeof buf)) > 0) {
    // Counted bytes are checked too, as the inflated data may be longer than the size the
    // directory declares.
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

// --- OPC helpers -------------------------------------------------------------------------

bool isNamed(const pugi::xml_node &n, const char *local) {
  return n.type() == pugi::node_element && std::strcmp(localName(n.name()), local) == 0;
}
pugi::xml_node childNamed(const pugi::xml_node &n, const char *local) {
  for (pugi::xml_node c : n.children())
    if (isNamed(c, local))
      return c;
  return {};
}
// Attributes whose name starts with "xmlns" are skipped, so a namespace declaration never matches
// a wanted local name.
pugi::xml_attribute attrNamed(const pugi::xml_node &n, const char *local) {
  for (pugi::xml_attribute a : n.attributes())
    if (std::strcmp(localName(a.name()), local) == 0 && std::strncmp(a.name(), "xmlns", 5) != 0)
      return a;
  return {};
}
QString attrText(const pugi::xml_node &n, const char *local) {
  return QString::fromUtf8(attrNamed(n, local).value());
}
// The prefix with its colon, e.g. "x:" for "x:sheet"; empty when the name has none.
QString prefixOf(const pugi::xml_node &n) {
  const char *c = std::strrchr(n.name(), ':');
  return c ? QString::fromUtf8(n.name(), static_cast<int>(c - n.name() + 1)) : QString();
}

bool parseXml(pugi::xml_document &doc, const QByteArray &data, unsigned options) {
  return doc.load_buffer(data.constData(), static_cast<size_t>(data.size()), options, pugi::encoding_auto);
}

// "xl/workbook.xml" gives "xl/"; a part at the root gives "".
QString dirOf(const QString &part) {
  const int i = part.lastIndexOf(QLatin1Char('/'));
  return i < 0 ? QString() : part.left(i + 1);
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels", and "" gives "_rels/.rels", the package's
// own relations.
QString relsOf(const QString &part) {
  const int i = part.lastIndexOf(QLatin1Char('/'));
  return dirOf(part) + QStringLiteral("_rels/") + part.mid(i + 1) + QStringLiteral(".rels");
}

// A missing or unparsable relations part gives an empty list. An External target is left empty, so
// it is never read as a part.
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
    if (attrText(r, "TargetMode").compare(QLatin1String("External"), Qt::CaseInsensitive) != 0)
      rel.target = resolveTarget(source, attrText(r, "Target"));
    rels.push_back(rel);
  }
  return rels;
}

// The first relation whose type ends with `suffix`, or null when none does.
const Rel *relOfType(const std::vector<Rel> &rels, const char *suffix) {
  for (const Rel &r : rels)
    if (r.type.endsWith(QLatin1String(suffix)))
      return &r;
  return nullptr;
}

// Finds the main part through the root relations, or falls back to "xl/workbook.xml". It then
// reads the 1904 flag and the shared-strings and styles parts. Each sheet is matched to a
// worksheet relation by its id; sheets without one are left out. Listing stops silently at
// kMaxSheets.
bool openWorkbook(Package &pkg, Workbook *wb, pugi::xml_document *doc, QString *error) {
  const std::vector<Rel> root = readRels(pkg, QString());
  const Rel *office = relOfType(root, "/officeDocument");
  wb->part = office && !office->target.isEmpty() ? office->target : QStringLiteral("xl/workbook.xml");
  auto data = pkg.read(wb->part, error);
  if (!data || !parseXml(*doc, *data))
    return setError(error, QString());
  const pugi::xml_node workbook = childNamed(*doc, "workbook");
  const pugi::xml_node sheets = childNamed(workbook, "sheets");
  if (!workbook || !sheets)
    return setError(error, QString());
  const QString d1904 = attrText(childNamed(workbook, "workbookPr"), "date1904");
  // The flag is on only for "1" or "true" in any case; a missing attribute leaves it off.
  wb->date1904 = d1904 == QLatin1String("1") || d1904.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
  wb->rels = readRels(pkg, wb->part);
  if (const Rel *r = relOfType(wb->rels, "/sharedStrings"))
    wb->sharedStrings = r->target;
  if (const Rel *r = relOfType(wb->rels, "/styles"))
    wb->styles = r->target;
  for (pugi::xml_node s : sheets.children()) {
    if (!isNamed(s, "sheet"))
      continue;
    if (static_cast<int>(wb->sheets.size()) >= kMaxSheets)
      break;
    const QString id = attrText(s, "id");
    for (const Rel &r : wb->rels)
      if (r.id == id && r.type.endsWith(QLatin1String("/worksheet")) && !r.target.isEmpty()) {
        wb->sheets.push_back({attrText(s, "name"), r.target});
        break;
      }
  }
  return true;
}

} // namespace detail

// Decides by the first bytes alone: the zip signature a .xlsx package starts with, or the
// compound-document signature of a .xls.
FileKind fileKind(const QByteArray &head) {
  if (head.startsWith(QByteArray("PK\x03\x04", 4)))
    return FileKind::Xlsx;
  if (head.startsWith(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)))
    return FileKind::Xls;
  return FileKind::Unknown;
}

} // namespace tc::excel
