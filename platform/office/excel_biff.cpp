// Formula cells of .xls workbooks. freexl leaves them out, so their stored results are read from
// the workbook stream's records; libgsf opens the compound document around it. Every length
// read from the file is checked against the bytes that are there.
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-msole-utils.h>
#include <gsf/gsf-utils.h>

#include "excel_internal.h"

#include <QHash>
#include <QtEndian>
#include <bit>
#include <cstring>
#include <mutex>

namespace tc::excel::detail {

namespace {

enum : quint16 {
  kFormula = 0x0006,
  kEof = 0x000A,
  kDateMode = 0x0022,
  kContinue = 0x003C,
  kCodePage = 0x0042,
  kBoundSheet = 0x0085,
  kRecalcId = 0x01C1,
  kXf = 0x00E0,
  kBoolErr = 0x0205,
  kString = 0x0207,
  kArray = 0x0221,
  kTable = 0x0236,
  kFormat = 0x041E,
  kSharedFormula = 0x04BC,
  kBof = 0x0809,
};

quint16 u16(const uchar *p) { return qFromLittleEndian<quint16>(p); }
quint32 u32(const uchar *p) { return qFromLittleEndian<quint32>(p); }

struct Record {
  quint16 type = 0;
  quint16 size = 0;
  const uchar *data = nullptr;
};

// The records of a stream from an offset on; a record that runs past the end ends them.
class Records {
public:
  Records(const QByteArray &stream, qint64 from) : s_(stream), at_(from) {}
  bool next(Record *r) {
    if (!peek(r))
      return false;
    at_ += 4 + r->size;
    return true;
  }
  bool peek(Record *r) const {
    if (at_ < 0 || at_ > s_.size() - 4)
      return false;
    const auto *p = reinterpret_cast<const uchar *>(s_.constData()) + at_;
    r->type = u16(p);
    r->size = u16(p + 2);
    r->data = p + 4;
    return r->size <= s_.size() - at_ - 4;
  }

private:
  const QByteArray &s_;
  qint64 at_;
};

// Bytes of a codepage (Excel 5.0/95 texts) as text.
QString fromCodePage(int codePage, const uchar *p, int n) {
  if (n <= 0)
    return {};
  GIConv conv = gsf_msole_iconv_open_for_import(codePage);
  if (conv == reinterpret_cast<GIConv>(-1))
    return QString::fromLatin1(reinterpret_cast<const char *>(p), n);
  gsize written = 0;
  gchar *u = g_convert_with_iconv(reinterpret_cast<const gchar *>(p), n, conv, nullptr, &written, nullptr);
  g_iconv_close(conv);
  if (!u)
    return QString::fromLatin1(reinterpret_cast<const char *>(p), n);
  const QString out = QString::fromUtf8(u, qsizetype(written));
  g_free(u);
  return out;
}

// Characters of a BIFF8 text: one byte each (the high byte left out) or UTF-16LE.
void appendChars(QString *out, const uchar *p, int count, bool wide) {
  for (int i = 0; i < count; ++i)
    out->append(QChar(wide ? u16(p + 2 * i) : p[i]));
}

// What the workbook's globals say about reading a sheet.
struct Globals {
  bool biff8 = true;
  bool date1904 = false;
  bool recalcId = false; // written by the programs that calculate the workbook they save
  int codePage = 1252;
  QHash<int, QString> formats; // number format codes the workbook defines, by number
  std::vector<quint16> xfFormat; // number format of each cell style (XF)
  std::vector<quint32> sheetAt;  // stream offset of each sheet's records
  Shows shows(quint16 xf) const {
    if (xf >= xfFormat.size())
      return Shows::Number;
    const int id = xfFormat[xf];
    const auto f = formats.constFind(id);
    return f != formats.constEnd() ? formatShows(*f) : builtinFormatShows(id);
  }
};

bool readGlobals(const QByteArray &stream, Globals *g) {
  Records records(stream, 0);
  Record r;
  if (!records.next(&r) || r.type != kBof || r.size < 4)
    return false;
  const quint16 version = u16(r.data);
  if (version != 0x0600 && version != 0x0500)
    return false;
  g->biff8 = version == 0x0600;
  while (records.next(&r)) {
    const uchar *d = r.data;
    switch (r.type) {
    case kEof:
      return true;
    case kDateMode:
      if (r.size >= 2)
        g->date1904 = u16(d) == 1;
      break;
    case kCodePage:
      if (r.size >= 2)
        g->codePage = u16(d);
      break;
    case kRecalcId:
      g->recalcId = true;
      break;
    case kFormat: {
      if (r.size < 3)
        break;
      QString code;
      if (g->biff8) {
        if (r.size < 5)
          break;
        const bool wide = d[4] & 0x01;
        const int room = (r.size - 5) / (wide ? 2 : 1);
        appendChars(&code, d + 5, std::min<int>(u16(d + 2), room), wide);
      } else {
        code = fromCodePage(g->codePage, d + 3, std::min<int>(d[2], r.size - 3));
      }
      g->formats.insert(u16(d), code);
      break;
    }
    case kXf:
      if (r.size >= 4 && g->xfFormat.size() < 65536)
        g->xfFormat.push_back(u16(d + 2));
      break;
    case kBoundSheet:
      if (r.size >= 4 && g->sheetAt.size() < size_t(kMaxSheets))
        g->sheetAt.push_back(u32(d));
      break;
    default:
      break;
    }
  }
  return false; // no end of the globals
}

// The text of a formula's STRING record, continued in CONTINUE records (each beginning with the
// width of its characters) when it is long. nullopt when the text is cut short.
std::optional<QString> readString(const Record &first, Records &records, const Globals &g) {
  if (first.size < 2)
    return std::nullopt;
  const int count = u16(first.data);
  if (!g.biff8) {
    if (first.size - 2 < count)
      return std::nullopt;
    return fromCodePage(g.codePage, first.data + 2, count);
  }
  if (first.size < 3)
    return std::nullopt;
  const uchar flags = first.data[2];
  int skip = 3 + ((flags & 0x08) ? 2 : 0) + ((flags & 0x04) ? 4 : 0); // rich text runs, phonetics
  if (skip > first.size)
    return std::nullopt;
  QString out;
  out.reserve(count);
  bool wide = flags & 0x01;
  const uchar *p = first.data + skip;
  int left = first.size - skip;
  for (;;) {
    const int n = std::min(count - int(out.size()), left / (wide ? 2 : 1));
    appendChars(&out, p, n, wide);
    if (out.size() >= count)
      return out;
    Record next;
    if (!records.peek(&next) || next.type != kContinue || next.size < 1)
      return std::nullopt;
    records.next(&next);
    wide = next.data[0] & 0x01;
    p = next.data + 1;
    left = next.size - 1;
  }
}

QString errorName(uchar code) {
  switch (code) {
  case 0x00:
    return QStringLiteral("#NULL!");
  case 0x07:
    return QStringLiteral("#DIV/0!");
  case 0x0F:
    return QStringLiteral("#VALUE!");
  case 0x17:
    return QStringLiteral("#REF!");
  case 0x1D:
    return QStringLiteral("#NAME?");
  case 0x24:
    return QStringLiteral("#NUM!");
  case 0x2A:
    return QStringLiteral("#N/A");
  default:
    return QStringLiteral("#GETTING_DATA");
  }
}

// A FORMULA record's result: 8 bytes from its seventh. A number, or with 0xFFFF in its last two
// bytes a special one, told by its first: 0 a text (in the STRING record that follows), 1 a
// boolean, 2 an error, 3 an empty text.
constexpr int kEmptyText = 3;
bool specialResult(const uchar *value, int kind) { return u16(value + 6) == 0xFFFF && value[0] == kind; }

// Whether the workbook's formulas were never calculated: a program that calculates writes a
// RECALCID record into every workbook it saves (BIFF8), while writers that do not (xlwt) store
// every formula with an empty text for a result. Such a workbook's results are not the values
// its cells would show, not even the empty ones. One pass over every sheet's records.
bool neverCalculated(const QByteArray &stream, const Globals &g) {
  if (!g.biff8 || g.recalcId)
    return false;
  Records records(stream, 0);
  Record r;
  while (records.next(&r))
    if (r.type == kFormula && r.size >= 14 && !specialResult(r.data + 6, kEmptyText))
      return false;
  return true;
}

} // namespace

std::optional<QByteArray> xlsWorkbookStream(const QByteArray &file) {
  static std::once_flag once;
  std::call_once(once, [] { gsf_init(); });
  GsfInput *input = gsf_input_memory_new(reinterpret_cast<const guint8 *>(file.constData()), file.size(), FALSE);
  if (!input)
    return std::nullopt;
  GsfInfile *ole = gsf_infile_msole_new(input, nullptr);
  g_object_unref(input); // the compound document keeps its own reference
  if (!ole)
    return std::nullopt;
  GsfInput *stream = gsf_infile_child_by_name(ole, "Workbook");
  if (!stream)
    stream = gsf_infile_child_by_name(ole, "Book");
  std::optional<QByteArray> out;
  if (stream) {
    // An empty stream holds no workbook, as a missing one.
    const gsf_off_t size = gsf_input_size(stream);
    if (size > 0 && size <= kMaxFileBytes) {
      QByteArray bytes(qsizetype(size), Qt::Uninitialized);
      if (gsf_input_read(stream, size_t(size), reinterpret_cast<guint8 *>(bytes.data())))
        out = std::move(bytes);
    }
    g_object_unref(stream);
  }
  g_object_unref(ole);
  return out;
}

bool xlsFormulaCells(const QByteArray &stream, int index, const QString &sheet, std::vector<CellAt> *cells,
                     QString *error) {
  auto damaged = [&] {
    if (error)
      *error = damagedSheetMessage(sheet);
    return false;
  };
  auto noResult = [&](quint32 row, quint32 col) {
    if (error)
      *error = noResultMessage(sheet, row, col);
    return false;
  };
  Globals g;
  if (!readGlobals(stream, &g) || index < 0 || size_t(index) >= g.sheetAt.size())
    return damaged();
  Records records(stream, g.sheetAt[size_t(index)]);
  Record r;
  if (!records.next(&r) || r.type != kBof)
    return damaged();
  int depth = 1; // charts inside the sheet bring their own BOF .. EOF
  bool pending = false; // a formula whose text result is in the STRING record that follows
  bool first = true;    // no formula of the sheet read yet
  quint32 pendingRow = 0, pendingCol = 0;
  while (records.next(&r)) {
    if (r.type == kBof) {
      if (++depth > 8)
        return damaged();
      continue;
    }
    if (r.type == kEof) {
      if (--depth == 0)
        return !pending || noResult(pendingRow, pendingCol);
      continue;
    }
    if (depth != 1)
      continue;
    const uchar *d = r.data;
    if (pending) {
      if (r.type == kString) {
        const auto text = readString(r, records, g);
        if (!text)
          return damaged();
        if (!text->isEmpty())
          cells->push_back({pendingRow, pendingCol, *text});
        pending = false;
        continue;
      }
      // Only the definitions of shared and array formulas may come between.
      if (r.type != kSharedFormula && r.type != kArray && r.type != kTable && r.type != kContinue)
        return noResult(pendingRow, pendingCol);
      continue;
    }
    if (r.type == kBoolErr && r.size >= 8 && d[7]) {
      if (error)
        *error = errorValueMessage(sheet, u16(d), u16(d + 2), errorName(d[6]));
      return false;
    }
    if (r.type != kFormula)
      continue;
    if (r.size < 14)
      return damaged();
    const quint32 row = u16(d), col = u16(d + 2);
    const quint16 xf = u16(d + 4);
    const uchar *value = d + 6;
    // A workbook whose formulas were never calculated is refused at its sheet's first formula.
    if (first && specialResult(value, kEmptyText) && neverCalculated(stream, g))
      return noResult(row, col);
    first = false;
    if (u16(value + 6) == 0xFFFF) {
      switch (value[0]) {
      case 0: // a text, in the next STRING record
        pending = true;
        pendingRow = row;
        pendingCol = col;
        break;
      case 1:
        cells->push_back({row, col, value[2] ? QStringLiteral("TRUE") : QStringLiteral("FALSE")});
        break;
      case 2:
        if (error)
          *error = errorValueMessage(sheet, row, col, errorName(value[2]));
        return false;
      case kEmptyText:
        break;
      default:
        return noResult(row, col);
      }
      continue;
    }
    const double number = std::bit_cast<double>(qFromLittleEndian<quint64>(value));
    if (!std::isfinite(number))
      return noResult(row, col);
    QString text = serialShown(number, g.shows(xf), g.date1904);
    if (text.isEmpty())
      text = numberText(number);
    cells->push_back({row, col, std::move(text)});
  }
  return damaged(); // the sheet's records end before its EOF
}

bool xlsReaderReply(const QByteArray &bytes, xlsreply::Reply *reply, std::vector<CellAt> *cells) {
  using xlsreply::Kind;
  return xlsreply::read(std::string_view(bytes.constData(), size_t(bytes.size())), reply,
                        [&](quint32 row, quint32 col, Kind kind, qint64 integer, double number, std::string_view text) {
                          QString shown;
                          if (kind == Kind::Integer)
                            shown = QString::number(integer);
                          else if (kind == Kind::Number)
                            shown = numberText(number);
                          else
                            shown = QString::fromUtf8(text.data(), qsizetype(text.size()));
                          if (!shown.isEmpty())
                            cells->push_back({row, col, std::move(shown)});
                        });
}

} // namespace tc::excel::detail
