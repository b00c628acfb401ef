// .xls workbooks, read in this process: libgsf opens the compound document, and its workbook
// stream is read record by record. Every length read from the file is checked against the bytes
// that are there, and every cell goes to the caller as soon as it is read.
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-msole-utils.h>
#include <gsf/gsf-utils.h>

#include "excel_internal.h"

#include <QFileInfo>
#include <QHash>
#include <QtEndian>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>

namespace tc::excel::detail {

namespace {

enum : quint16 {
  // Cells as Excel 2.1 wrote them: after the row and column, three bytes of cell attributes.
  kBlank2 = 0x0001,
  kInteger2 = 0x0002,
  kNumber2 = 0x0003,
  kLabel2 = 0x0004,
  kBoolErr2 = 0x0005,
  kFormula = 0x0006,
  kString2 = 0x0007,
  kBof2 = 0x0009,
  kEof = 0x000A,
  kDateMode = 0x0022,
  kFilePass = 0x002F,
  kContinue = 0x003C,
  kCodePage = 0x0042,
  kWsBool = 0x0081,
  kBoundSheet = 0x0085,
  kMulRk = 0x00BD,
  kMulBlank = 0x00BE,
  kRString = 0x00D6,
  kXf = 0x00E0,
  kSst = 0x00FC,
  kLabelSst = 0x00FD,
  kRecalcId = 0x01C1,
  kDimensions = 0x0200,
  kBlank = 0x0201,
  kNumber = 0x0203,
  kLabel = 0x0204,
  kBoolErr = 0x0205,
  kFormula3 = 0x0206,
  kString = 0x0207,
  kBof3 = 0x0209,
  kArray = 0x0221,
  kTable = 0x0236,
  kRk = 0x027E,
  kFormula4 = 0x0406,
  kBof4 = 0x0409,
  kFormat = 0x041E,
  kSharedFormula = 0x04BC,
  kBof = 0x0809,
};

// A formula's record under the id of Excel 5.0 on or under the older ones that some writers
// still use, all of one layout from the row on.
bool formulaRecord(quint16 type) { return type == kFormula || type == kFormula3 || type == kFormula4; }

// Kinds of substream a BOF begins.
enum : quint16 { kGlobalsBof = 0x0005, kWorksheetBof = 0x0010 };

quint16 u16(const uchar *p) { return qFromLittleEndian<quint16>(p); }
quint32 u32(const uchar *p) { return qFromLittleEndian<quint32>(p); }
double f64(const uchar *p) { return std::bit_cast<double>(qFromLittleEndian<quint64>(p)); }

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
  qint64 at() const { return at_; }

private:
  const QByteArray &s_;
  qint64 at_;
};

// The bytes of a record read on into the CONTINUE records that follow it, as long texts and the
// shared strings are stored. Where a text's characters go on in the next record, that record
// begins with a byte of its own telling their width; everything else simply goes on.
class Continued {
public:
  Continued(const uchar *p, int size, Records &records) : records_(records), p_(p), left_(size) {}
  bool byte(uchar *v) {
    if (!room())
      return false;
    *v = *p_++;
    --left_;
    return true;
  }
  bool u16(quint16 *v) {
    uchar lo, hi;
    if (!byte(&lo) || !byte(&hi))
      return false;
    *v = quint16(lo | hi << 8);
    return true;
  }
  bool u32(quint32 *v) {
    quint16 lo, hi;
    if (!u16(&lo) || !u16(&hi))
      return false;
    *v = lo | quint32(hi) << 16;
    return true;
  }
  bool skip(quint64 n) {
    while (n > 0) {
      if (!room())
        return false;
      const int take = int(std::min<quint64>(n, quint64(left_)));
      p_ += take;
      left_ -= take;
      n -= quint64(take);
    }
    return true;
  }
  // `count` characters, one byte each (the high byte left out) or UTF-16LE.
  bool chars(quint32 count, bool wide, std::u16string *out) {
    while (count > 0) {
      if (left_ == 0) {
        do {
          if (!nextRecord())
            return false;
        } while (left_ == 0);
        wide = *p_ & 0x01;
        ++p_;
        --left_;
        continue;
      }
      const quint32 n = std::min<quint32>(count, quint32(left_) / (wide ? 2 : 1));
      if (n == 0)
        return false; // half a character before the record's end
      if (wide)
        for (quint32 i = 0; i < n; ++i)
          out->push_back(char16_t(p_[2 * i] | p_[2 * i + 1] << 8));
      else
        out->append(p_, p_ + n);
      p_ += n * (wide ? 2 : 1);
      left_ -= int(n * (wide ? 2 : 1));
      count -= n;
    }
    return true;
  }
  // No byte left here nor in a CONTINUE record after it.
  bool atEnd() { return !room(); }

private:
  bool room() {
    while (left_ == 0)
      if (!nextRecord())
        return false;
    return true;
  }
  bool nextRecord() {
    Record r;
    if (!records_.peek(&r) || r.type != kContinue)
      return false;
    records_.next(&r);
    p_ = r.data;
    left_ = r.size;
    return true;
  }
  Records &records_;
  const uchar *p_;
  int left_;
};

// `count` characters of a BIFF8 text that stands whole in its record: one byte each (the high
// byte left out) or UTF-16LE.
QString recordChars(const uchar *p, int count, bool wide) {
  QString out;
  out.reserve(count);
  for (int i = 0; i < count; ++i)
    out.append(QChar(wide ? u16(p + 2 * i) : p[i]));
  return out;
}

// UTF-16 as UTF-8; a lone surrogate becomes U+FFFD, as the other readers make it.
void appendUtf8(std::string *out, const std::u16string &units) {
  const size_t n = units.size();
  for (size_t i = 0; i < n; ++i) {
    char32_t c = units[i];
    if (c < 0x80) {
      out->push_back(char(c));
      continue;
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
      if (c <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
        c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
      else
        c = 0xFFFD;
    }
    if (c < 0x800) {
      out->push_back(char(0xC0 | c >> 6));
    } else if (c < 0x10000) {
      out->push_back(char(0xE0 | c >> 12));
      out->push_back(char(0x80 | (c >> 6 & 0x3F)));
    } else {
      out->push_back(char(0xF0 | c >> 18));
      out->push_back(char(0x80 | (c >> 12 & 0x3F)));
      out->push_back(char(0x80 | (c >> 6 & 0x3F)));
    }
    out->push_back(char(0x80 | (c & 0x3F)));
  }
}

// Bytes in the workbook's code page (the texts of Excel 5.0/95) as UTF-8; bytes that do not
// convert are taken as Latin-1. The converter is opened once, at the first text.
class CodePage {
public:
  explicit CodePage(int codePage) : codePage_(codePage) {}
  ~CodePage() {
    if (opened_ && conv_ != reinterpret_cast<GIConv>(-1))
      g_iconv_close(conv_);
  }
  CodePage(const CodePage &) = delete;
  CodePage &operator=(const CodePage &) = delete;
  void toUtf8(const uchar *p, int n, std::string *out) {
    out->clear();
    if (n <= 0)
      return;
    bool ascii = true;
    for (int i = 0; i < n && ascii; ++i)
      ascii = p[i] < 0x80;
    if (ascii) {
      out->assign(reinterpret_cast<const char *>(p), size_t(n));
      return;
    }
    if (!opened_) {
      conv_ = gsf_msole_iconv_open_for_import(codePage_);
      opened_ = true;
    }
    if (conv_ != reinterpret_cast<GIConv>(-1)) {
      gsize written = 0;
      gchar *u = g_convert_with_iconv(reinterpret_cast<const gchar *>(p), n, conv_, nullptr, &written, nullptr);
      if (u) {
        out->assign(u, written);
        g_free(u);
        return;
      }
    }
    const QByteArray latin1 = QString::fromLatin1(reinterpret_cast<const char *>(p), n).toUtf8();
    out->assign(latin1.constData(), size_t(latin1.size()));
  }
  QString toString(const uchar *p, int n) {
    std::string u;
    toUtf8(p, n, &u);
    return QString::fromUtf8(u.data(), qsizetype(u.size()));
  }

private:
  int codePage_;
  bool opened_ = false;
  GIConv conv_ = reinterpret_cast<GIConv>(-1);
};

// A BIFF8 text: its length, option byte, the counts of its rich text runs and phonetic block,
// its characters, and then those runs and that block, which are passed over. Any part may go on
// in CONTINUE records.
bool readUnicodeText(Continued &c, std::u16string *units) {
  quint16 count;
  uchar flags;
  if (!c.u16(&count) || !c.byte(&flags))
    return false;
  quint16 runs = 0;
  quint32 phonetic = 0;
  if ((flags & 0x08) && !c.u16(&runs))
    return false;
  if ((flags & 0x04) && !c.u32(&phonetic))
    return false;
  units->clear();
  return c.chars(count, flags & 0x01, units) && c.skip(4 * quint64(runs) + phonetic);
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

// A number of an RK value: 30 bits of an integer or of a double's high bits, divided by 100 when
// its lowest bit says so.
double rkNumber(quint32 rk) {
  const double v = (rk & 0x02) ? double(qint32(rk) >> 2) : std::bit_cast<double>(quint64(rk & 0xFFFFFFFCu) << 32);
  return (rk & 0x01) ? v / 100 : v;
}

QString notWorkbook(const QString &file) {
  return QStringLiteral("“%1”不是可读的Excel工作簿（.xls）。").arg(messageExcerpt(file));
}

} // namespace

// What the workbook's globals say about reading its sheets.
struct XlsWorkbook::Book {
  QByteArray stream;
  bool biff8 = true;
  bool date1904 = false;
  bool recalcId = false; // written by the programs that calculate the workbook they save
  int codePage = 1252;
  qint64 sstAt = -1; // the shared strings' record
  std::vector<Shows> xfShows; // what the number format of each cell style (XF) shows
  struct Sheet {
    QString name;
    quint32 at; // stream offset of its records
  };
  std::vector<Sheet> sheets;

  Shows shows(quint16 xf) const { return xf < xfShows.size() ? xfShows[xf] : Shows::Number; }
};

namespace {

enum class Refusal { None, NotWorkbook, OlderExcel, Encrypted, Damaged };

// A sheet of the list is a worksheet, not a dialog sheet (which is a worksheet to the list but
// says what it is in its own first records). A sheet whose records cannot be found stays listed,
// to be told as damaged when it is read.
bool dialogSheet(const QByteArray &stream, quint32 at) {
  Records records(stream, at);
  Record r;
  if (!records.next(&r) || r.type != kBof)
    return false;
  for (int i = 0; i < 64 && records.next(&r); ++i) {
    if (r.type == kWsBool)
      return r.size >= 1 && (r.data[0] & 0x10);
    if (r.type == kDimensions || r.type == kEof || r.type == kBof)
      return false;
  }
  return false;
}

Refusal readGlobals(XlsWorkbook::Book *b) {
  Records records(b->stream, 0);
  Record r;
  if (!records.next(&r))
    return Refusal::NotWorkbook;
  if (r.type == kBof2 || r.type == kBof3 || r.type == kBof4)
    return Refusal::OlderExcel; // Excel 4.0 and older begin with BOFs of their own
  if (r.type != kBof || r.size < 4)
    return Refusal::NotWorkbook;
  const quint16 version = u16(r.data);
  if ((version != 0x0600 && version != 0x0500) || u16(r.data + 2) != kGlobalsBof)
    return Refusal::NotWorkbook;
  b->biff8 = version == 0x0600;
  QHash<int, QString> formats; // number format codes the workbook defines, by number
  std::vector<quint16> xfFormat;
  struct Listed {
    quint32 at;
    QByteArray name;
    bool wide;
  };
  std::vector<Listed> listed;
  for (;;) {
    const qint64 at = records.at();
    if (!records.next(&r))
      return Refusal::Damaged; // no end of the globals
    const uchar *d = r.data;
    switch (r.type) {
    case kFilePass:
      // With a password of its own or the spreadsheet's built-in one, which opens without
      // asking: the records after this are encrypted either way.
      return Refusal::Encrypted;
    case kDateMode:
      if (r.size >= 2)
        b->date1904 = u16(d) == 1;
      break;
    case kCodePage:
      if (r.size >= 2)
        b->codePage = u16(d);
      break;
    case kRecalcId:
      b->recalcId = true;
      break;
    case kSst:
      if (b->biff8 && b->sstAt < 0)
        b->sstAt = at;
      break;
    case kFormat: {
      if (r.size < 3)
        break;
      QString code;
      if (b->biff8) {
        if (r.size < 5)
          break;
        const bool wide = d[4] & 0x01;
        code = recordChars(d + 5, std::min<int>(u16(d + 2), (r.size - 5) / (wide ? 2 : 1)), wide);
      } else {
        code = CodePage(b->codePage).toString(d + 3, std::min<int>(d[2], r.size - 3));
      }
      formats.insert(u16(d), code);
      break;
    }
    case kXf:
      if (r.size >= 4 && xfFormat.size() < 65536)
        xfFormat.push_back(u16(d + 2));
      break;
    case kBoundSheet: {
      // Its offset, visibility, kind (0 a worksheet or dialog sheet; 1 a macro sheet, 2 a chart,
      // 6 a module) and name.
      if (r.size < 7 || d[5] != 0 || listed.size() >= size_t(kMaxSheets))
        break;
      const int count = d[6];
      const bool wide = b->biff8 && r.size >= 8 && (d[7] & 0x01);
      const int from = b->biff8 ? 8 : 7;
      const int bytes = std::max(0, std::min(count * (wide ? 2 : 1), r.size - from));
      listed.push_back({u32(d), QByteArray(reinterpret_cast<const char *>(d + std::min<int>(from, r.size)), bytes), wide});
      break;
    }
    case kEof: {
      b->xfShows.reserve(xfFormat.size());
      for (quint16 id : xfFormat) {
        const auto f = formats.constFind(id);
        b->xfShows.push_back(f != formats.constEnd() ? formatShows(*f) : builtinFormatShows(id));
      }
      CodePage names(b->codePage);
      for (const Listed &s : listed) {
        if (dialogSheet(b->stream, s.at))
          continue;
        const auto *p = reinterpret_cast<const uchar *>(s.name.constData());
        const int bytes = int(s.name.size());
        b->sheets.push_back({b->biff8 ? recordChars(p, s.wide ? bytes / 2 : bytes, s.wide) : names.toString(p, bytes), s.at});
      }
      return Refusal::None;
    }
    default:
      break;
    }
  }
}

// The shared strings, each kept once as UTF-8 however many cells show it.
struct SharedTexts {
  std::string pool;
  std::vector<quint32> ends;
  std::string_view at(quint32 i) const {
    const quint32 from = i == 0 ? 0 : ends[i - 1];
    return std::string_view(pool).substr(from, ends[i] - from);
  }
  // What they take: their texts and an end for each.
  qint64 bytes() const { return qint64(pool.size()) + qint64(sizeof(quint32)) * qint64(ends.size()); }
};

// Whether the workbook's formulas were never calculated: a program that calculates writes a
// RECALCID record into every workbook it saves (BIFF8), while writers that do not (xlwt) store
// every formula with an empty text for a result. Such a workbook's results are not the values
// its cells would show, not even the empty ones. One pass over every sheet's records.
bool neverCalculated(const XlsWorkbook::Book &b) {
  if (!b.biff8 || b.recalcId)
    return false;
  Records records(b.stream, 0);
  Record r;
  while (records.next(&r))
    if (formulaRecord(r.type) && r.size >= 14 && !specialResult(r.data + 6, kEmptyText))
      return false;
  return true;
}

// The start of a cell's record: its place, its cell style and where its value begins. The ids of
// Excel 2.1 keep three bytes of cell attributes after the place, the first holding the style in
// its low six bits (63 pointing at a record of Excel 2.1 alone: no style here); every other id
// keeps a style of two bytes. Writers that put the old ids into later workbooks keep the old
// layout with them, so it goes by the id.
struct CellHead {
  quint32 row = 0, col = 0;
  quint16 xf = 0;
  int value = 6;
};
bool excel21Cell(quint16 type) {
  return type == kBlank2 || type == kInteger2 || type == kNumber2 || type == kLabel2 || type == kBoolErr2;
}
// Read as far as the record goes: one too short for its value is refused by its size.
CellHead cellHead(const Record &r) {
  CellHead h;
  if (r.size >= 4) {
    h.row = u16(r.data);
    h.col = u16(r.data + 2);
  }
  if (excel21Cell(r.type)) {
    h.value = 7;
    h.xf = r.size >= 5 && (r.data[4] & 0x3F) != 63 ? r.data[4] & 0x3F : 0;
  } else if (r.size >= 6) {
    h.xf = u16(r.data + 4);
  }
  return h;
}

// Reads one sheet's records, handing its cells on.
class SheetReader {
public:
  SheetReader(const XlsWorkbook::Book &b, const QString &sheet, const CellSink &sink, const ReadProgress &progress)
      : b_(b), sheet_(sheet), sink_(sink), progress_(progress), codePage_(b.codePage) {}

  // False with *error set ("" when stopped).
  bool read(quint32 at, QString *error) {
    error_ = error;
    // The bytes told to progress: the shared strings, then the sheet's records up to where the
    // next sheet's begin (or the stream ends).
    qint64 end = b_.stream.size();
    for (const auto &s : b_.sheets)
      if (s.at > at)
        end = std::min<qint64>(end, s.at);
    qint64 sstBytes = 0;
    if (b_.sstAt >= 0) {
      Records scan(b_.stream, b_.sstAt);
      Record r;
      scan.next(&r);
      while (scan.peek(&r) && r.type == kContinue)
        scan.next(&r);
      sstBytes = scan.at() - b_.sstAt;
    }
    sheetStart_ = qint64(at);
    base_ = sstBytes;
    total_ = std::max<qint64>(1, sstBytes + std::max<qint64>(0, end - qint64(at)));
    if (!tell(0))
      return false;
    if (b_.sstAt >= 0 && !readShared())
      return false;
    return readCells(at) && tell(total_);
  }

private:
  bool fail(const QString &message) {
    if (error_)
      *error_ = message;
    return false;
  }
  bool damaged() { return fail(damagedSheetMessage(sheet_)); }
  bool tooLarge() { return fail(tooLargeSheetMessage(sheet_)); }
  bool noResult(quint32 row, quint32 col) { return fail(noResultMessage(sheet_, row, col)); }
  bool errorValue(quint32 row, quint32 col, uchar code) {
    return fail(errorValueMessage(sheet_, row, col, errorName(code)));
  }
  // A record of a cell too short for the layout its id has: the cell is named when its place is
  // there.
  bool unreadable(const Record &r) {
    if (r.size < 4)
      return damaged();
    return fail(unreadableCellMessage(sheet_, u16(r.data), u16(r.data + 2)));
  }

  // Tells progress how far the read is, about every 64 KiB; false (with "") when it asks to stop.
  bool tell(qint64 done) {
    if (!progress_)
      return true;
    if (done < total_ && done - told_ < (64 << 10) && told_ >= 0)
      return true;
    told_ = done;
    return progress_(std::min(done, total_), total_) || fail(QString());
  }

  bool readShared() {
    Records records(b_.stream, b_.sstAt);
    Record r;
    records.next(&r);
    Continued c(r.data, r.size, records);
    quint32 total, unique;
    if (!c.u32(&total) || !c.u32(&unique))
      return damaged();
    // The count is the writer's word: the strings are read as far as the records hold whole
    // ones, and an index past them is a damaged cell.
    shared_.ends.reserve(std::min<quint32>(unique, quint32(b_.stream.size() / 3)));
    for (quint32 i = 0; i < unique && !c.atEnd(); ++i) {
      if (!readUnicodeText(c, &units_))
        return damaged();
      appendUtf8(&shared_.pool, units_);
      // Millions of empty strings cost their ends alone: those count as much as the texts.
      if (shared_.bytes() + qint64(sizeof(quint32)) > kMaxPartBytes)
        return tooLarge();
      shared_.ends.push_back(quint32(shared_.pool.size()));
      if (!tell(records.at() - b_.sstAt))
        return false;
    }
    return true;
  }

  // shared: the index of the shared string the text is, or -1.
  bool cell(quint32 row, quint32 col, std::string_view text, qint64 shared = -1) {
    if (text.empty())
      return true;
    return sink_(row, col, text, shared) || tooLarge();
  }

  bool number(quint32 row, quint32 col, quint16 xf, double v) {
    if (!std::isfinite(v)) // NaN or infinity: no number a cell can hold
      return fail(unreadableCellMessage(sheet_, row, col));
    shownNumberUtf8(v, b_.shows(xf), b_.date1904, &text_);
    return cell(row, col, text_);
  }

  // A cell's text from `from` bytes into its record: a BIFF8 text, or one of Excel 5.0/95 in the
  // code page with a length of `lengthBytes` bytes.
  bool text(const Record &r, int from, Records &records, int lengthBytes, std::string *out) {
    out->clear();
    if (r.size < from)
      return false;
    if (b_.biff8) {
      Continued c(r.data + from, r.size - from, records);
      if (!readUnicodeText(c, &units_))
        return false;
      appendUtf8(out, units_);
      return true;
    }
    if (r.size < from + lengthBytes)
      return false;
    const int count = lengthBytes == 1 ? r.data[from] : u16(r.data + from);
    if (r.size - from - lengthBytes < count)
      return false;
    codePage_.toUtf8(r.data + from + lengthBytes, count, out);
    return true;
  }

  // A FORMULA record, under whichever id: its place, style and an 8-byte result. A number, a
  // boolean or an empty text goes on at once; a text waits for the STRING record after it.
  bool formula(const Record &r) {
    const CellHead h = cellHead(r);
    if (r.size < h.value + 8)
      return unreadable(r);
    const uchar *value = r.data + h.value;
    if (u16(value + 6) != 0xFFFF) {
      const double v = f64(value);
      if (!std::isfinite(v))
        return noResult(h.row, h.col);
      return number(h.row, h.col, h.xf, v);
    }
    switch (value[0]) {
    case 0: // a text, in the next STRING record
      pending_ = true;
      pendingRow_ = h.row;
      pendingCol_ = h.col;
      return true;
    case 1:
      return cell(h.row, h.col, value[2] ? "TRUE" : "FALSE");
    case 2:
      return errorValue(h.row, h.col, value[2]);
    case kEmptyText:
      // A workbook whose formulas were never calculated is refused at its first formula.
      if (neverCalculated_ < 0)
        neverCalculated_ = neverCalculated(b_) ? 1 : 0;
      return !neverCalculated_ || noResult(h.row, h.col);
    default:
      return noResult(h.row, h.col);
    }
  }

  // The record after a formula whose result is a text: the STRING record that holds it (its text
  // of Excel 5.0 on under either id), or a definition of a shared or array formula before it.
  // Anything else: the text was never stored.
  bool pendingText(const Record &r, Records &records) {
    if (r.type == kString || r.type == kString2) {
      if (!text(r, 0, records, 2, &text_))
        return damaged();
      pending_ = false;
      return cell(pendingRow_, pendingCol_, text_);
    }
    if (r.type != kSharedFormula && r.type != kArray && r.type != kTable && r.type != kContinue)
      return noResult(pendingRow_, pendingCol_);
    return true;
  }

  // Every record that holds a cell's value, under each id it has had; records of cells without a
  // value (blanks) and of anything else give nothing.
  bool cellRecord(const Record &r, Records &records) {
    const uchar *d = r.data;
    switch (r.type) {
    case kNumber:
    case kNumber2: {
      const CellHead h = cellHead(r);
      if (r.size < h.value + 8)
        return unreadable(r);
      return number(h.row, h.col, h.xf, f64(d + h.value));
    }
    case kInteger2: {
      const CellHead h = cellHead(r);
      if (r.size < h.value + 2)
        return unreadable(r);
      return number(h.row, h.col, h.xf, u16(d + h.value));
    }
    case kRk: {
      const CellHead h = cellHead(r);
      if (r.size < h.value + 4)
        return unreadable(r);
      return number(h.row, h.col, h.xf, rkNumber(u32(d + h.value)));
    }
    case kMulRk: {
      // A row, its first column, an XF and RK value for each cell, its last column.
      if (r.size < 12 || (r.size - 6) % 6 != 0)
        return unreadable(r);
      const int n = (r.size - 6) / 6;
      const quint32 first = u16(d + 2);
      if (u16(d + r.size - 2) != first + quint32(n) - 1)
        return damaged();
      for (int i = 0; i < n; ++i)
        if (!number(u16(d), first + quint32(i), u16(d + 4 + 6 * i), rkNumber(u32(d + 6 + 6 * i))))
          return false;
      return true;
    }
    case kLabelSst: {
      if (r.size < 10)
        return unreadable(r);
      const quint32 i = u32(d + 6);
      if (i >= shared_.ends.size())
        return damaged();
      return cell(u16(d), u16(d + 2), shared_.at(i), i);
    }
    case kLabel:
    case kLabel2:
    case kRString: {
      // Excel 2.1's label keeps a length of one byte in the workbooks of Excel 5.0/95; those of
      // Excel 97 on keep their own texts under every id.
      const CellHead h = cellHead(r);
      if (r.size < h.value)
        return unreadable(r);
      if (!text(r, h.value, records, r.type == kLabel2 ? 1 : 2, &text_))
        return damaged();
      return cell(h.row, h.col, text_);
    }
    case kBoolErr:
    case kBoolErr2: {
      const CellHead h = cellHead(r);
      if (r.size < h.value + 2)
        return unreadable(r);
      if (d[h.value + 1])
        return errorValue(h.row, h.col, d[h.value]);
      return cell(h.row, h.col, d[h.value] ? "TRUE" : "FALSE");
    }
    case kFormula:
    case kFormula3:
    case kFormula4:
      return formula(r);
    case kBlank:
    case kBlank2:
    case kMulBlank: // cells of a style and no value
    default:
      return true;
    }
  }

  bool readCells(quint32 at) {
    Records records(b_.stream, at);
    Record r;
    if (!records.next(&r) || r.type != kBof || r.size < 4 || u16(r.data + 2) != kWorksheetBof)
      return damaged();
    int depth = 1; // charts inside the sheet bring their own BOF .. EOF
    while (records.next(&r)) {
      if (!tell(base_ + records.at() - sheetStart_))
        return false;
      if (r.type == kBof) {
        if (++depth > 8)
          return damaged();
        continue;
      }
      if (r.type == kEof) {
        if (--depth == 0)
          return !pending_ || noResult(pendingRow_, pendingCol_);
        continue;
      }
      if (depth != 1)
        continue;
      if (!(pending_ ? pendingText(r, records) : cellRecord(r, records)))
        return false;
    }
    return damaged(); // the sheet's records end before its EOF
  }

  const XlsWorkbook::Book &b_;
  const QString &sheet_;
  const CellSink &sink_;
  const ReadProgress &progress_;
  CodePage codePage_;
  QString *error_ = nullptr;
  SharedTexts shared_;
  std::u16string units_; // a text being read, reused
  std::string text_;     // a cell's text, reused
  bool pending_ = false; // a formula whose text result is in the STRING record that follows
  quint32 pendingRow_ = 0, pendingCol_ = 0;
  int neverCalculated_ = -1; // not yet known
  qint64 sheetStart_ = 0, base_ = 0, total_ = 1, told_ = -1;
};

// What a compound document holds: a workbook's stream; the package of an .xlsx encrypted with a
// password (its EncryptedPackage stream, described by EncryptionInfo); or neither.
struct Document {
  enum Kind { None, Workbook, EncryptedPackage } kind = None;
  QByteArray stream;
};

// Its streams are named without regard to case, as Excel finds them ("WORKBOOK", "book" ...):
// "Workbook" before "Book" of Excel 5.0/95 when both are there, as Excel takes it. An empty
// stream holds no workbook, as a missing one.
Document compoundDocument(const QByteArray &file) {
  static std::once_flag once;
  std::call_once(once, [] { gsf_init(); });
  Document out;
  GsfInput *input = gsf_input_memory_new(reinterpret_cast<const guint8 *>(file.constData()), file.size(), FALSE);
  if (!input)
    return out;
  GsfInfile *ole = gsf_infile_msole_new(input, nullptr);
  g_object_unref(input); // the compound document keeps its own reference
  if (!ole)
    return out;
  int workbook = -1, book = -1;
  bool encryptionInfo = false, encryptedPackage = false;
  const int children = gsf_infile_num_children(ole);
  for (int i = 0; i < children; ++i) {
    const char *name = gsf_infile_name_by_index(ole, i);
    if (!name)
      continue;
    if (workbook < 0 && g_ascii_strcasecmp(name, "Workbook") == 0)
      workbook = i;
    else if (book < 0 && g_ascii_strcasecmp(name, "Book") == 0)
      book = i;
    encryptionInfo = encryptionInfo || g_ascii_strcasecmp(name, "EncryptionInfo") == 0;
    encryptedPackage = encryptedPackage || g_ascii_strcasecmp(name, "EncryptedPackage") == 0;
  }
  const int chosen = workbook >= 0 ? workbook : book;
  if (GsfInput *stream = chosen >= 0 ? gsf_infile_child_by_index(ole, chosen) : nullptr) {
    const gsf_off_t size = gsf_input_size(stream);
    if (size > 0 && size <= kMaxFileBytes) {
      QByteArray bytes(qsizetype(size), Qt::Uninitialized);
      if (gsf_input_read(stream, size_t(size), reinterpret_cast<guint8 *>(bytes.data()))) {
        out.kind = Document::Workbook;
        out.stream = std::move(bytes);
      }
    }
    g_object_unref(stream);
  }
  if (out.kind == Document::None && (encryptionInfo || encryptedPackage))
    out.kind = Document::EncryptedPackage;
  g_object_unref(ole);
  return out;
}

} // namespace

XlsWorkbook::XlsWorkbook() = default;
XlsWorkbook::~XlsWorkbook() = default;

bool XlsWorkbook::open(const QByteArray &fileBytes, const QString &file, QString *error) {
  Document document = compoundDocument(fileBytes);
  if (document.kind == Document::Workbook)
    return openStream(std::move(document.stream), file, error);
  if (error)
    *error = document.kind == Document::EncryptedPackage ? encryptedMessage(file) : notWorkbook(file);
  return false;
}

bool XlsWorkbook::openStream(QByteArray stream, const QString &file, QString *error) {
  auto b = std::make_unique<Book>();
  b->stream = std::move(stream);
  QString message;
  switch (readGlobals(b.get())) {
  case Refusal::None:
    book_ = std::move(b);
    return true;
  case Refusal::NotWorkbook:
    message = notWorkbook(file);
    break;
  case Refusal::OlderExcel:
    message = olderExcelMessage(file);
    break;
  case Refusal::Encrypted:
    message = encryptedMessage(file);
    break;
  case Refusal::Damaged:
    message = QStringLiteral("“%1”无法读取，文件可能已损坏。").arg(messageExcerpt(file));
    break;
  }
  if (error)
    *error = message;
  return false;
}

QStringList XlsWorkbook::sheets() const {
  QStringList out;
  if (book_)
    for (const Book::Sheet &s : book_->sheets)
      out << s.name;
  return out;
}

bool XlsWorkbook::readSheet(const QString &sheet, const CellSink &sink, QString *error,
                            const ReadProgress &progress) const {
  if (book_)
    for (const Book::Sheet &s : book_->sheets)
      if (s.name == sheet)
        return SheetReader(*book_, sheet, sink, progress).read(s.at, error);
  if (error)
    *error = noSuchSheetMessage(sheet);
  return false;
}

} // namespace tc::excel::detail
