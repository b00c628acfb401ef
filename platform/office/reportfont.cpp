#include "reportfont.h"

#include <QFontDatabase>
#include <QHash>
#include <QMutex>
#include <QRawFont>
#include <QtEndian>
#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tc {

namespace {

// A font file is a table directory and its tables (OpenType's "sfnt" layout); everything below
// reads and writes only that much of it.
quint32 tagOf(const char *t) {
  return quint32(uchar(t[0])) << 24 | quint32(uchar(t[1])) << 16 | quint32(uchar(t[2])) << 8 | uchar(t[3]);
}

// Bounds-checked big-endian reads: a damaged table reads as zeros, never past its end.
quint16 u16(const QByteArray &b, qint64 at) {
  return at >= 0 && at + 2 <= b.size() ? qFromBigEndian<quint16>(b.constData() + at) : 0;
}
quint32 u32(const QByteArray &b, qint64 at) {
  return at >= 0 && at + 4 <= b.size() ? qFromBigEndian<quint32>(b.constData() + at) : 0;
}
void put16(QByteArray &b, quint16 v) {
  char d[2];
  qToBigEndian(v, d);
  b.append(d, 2);
}
void put32(QByteArray &b, quint32 v) {
  char d[4];
  qToBigEndian(v, d);
  b.append(d, 4);
}

using CharMap = std::vector<std::pair<char32_t, quint32>>; // code point -> glyph, ascending

// A format 12 (whole Unicode) or format 4 (BMP) subtable of a cmap.
CharMap readFormat12(const QByteArray &cmap, qint64 at) {
  CharMap map;
  const quint32 groups = u32(cmap, at + 12);
  if (at + 16 + qint64(groups) * 12 > cmap.size())
    return map;
  for (quint32 i = 0; i < groups; ++i) {
    const qint64 g = at + 16 + qint64(i) * 12;
    const quint32 first = u32(cmap, g), last = std::min<quint32>(u32(cmap, g + 4), 0x10FFFF);
    const quint32 glyph = u32(cmap, g + 8);
    for (quint32 c = first; c <= last && last - first < 0x110000; ++c)
      if (glyph + (c - first) != 0)
        map.emplace_back(c, glyph + (c - first));
  }
  return map;
}

CharMap readFormat4(const QByteArray &cmap, qint64 at) {
  CharMap map;
  const int segments = u16(cmap, at + 6) / 2;
  const qint64 ends = at + 14, starts = ends + 2 * segments + 2, deltas = starts + 2 * segments,
               ranges = deltas + 2 * segments;
  for (int s = 0; s < segments; ++s) {
    const quint16 first = u16(cmap, starts + 2 * s), last = u16(cmap, ends + 2 * s);
    const quint16 delta = u16(cmap, deltas + 2 * s), range = u16(cmap, ranges + 2 * s);
    for (quint32 c = first; c <= last && c != 0xFFFF; ++c) {
      quint16 glyph;
      if (range == 0) {
        glyph = quint16(c + delta);
      } else {
        glyph = u16(cmap, ranges + 2 * s + range + 2 * (c - first));
        if (glyph != 0)
          glyph = quint16(glyph + delta);
      }
      if (glyph != 0)
        map.emplace_back(c, glyph);
    }
  }
  return map;
}

// The font's Unicode character map and its variation-sequence subtable (kept as it is).
CharMap readCmap(const QByteArray &cmap, QByteArray *sequences) {
  const int count = u16(cmap, 2);
  qint64 full = -1, bmp = -1;
  for (int i = 0; i < count; ++i) {
    const quint16 platform = u16(cmap, 4 + 8 * i), encoding = u16(cmap, 6 + 8 * i);
    const qint64 at = u32(cmap, 8 + 8 * i);
    const quint16 format = u16(cmap, at);
    const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
    if (unicode && format == 12 && full < 0)
      full = at;
    else if (unicode && format == 4 && bmp < 0)
      bmp = at;
    else if (platform == 0 && encoding == 5 && format == 14 && sequences->isEmpty())
      *sequences = cmap.mid(at, u32(cmap, at + 2));
  }
  CharMap map = full >= 0 ? readFormat12(cmap, full) : bmp >= 0 ? readFormat4(cmap, bmp) : CharMap{};
  std::sort(map.begin(), map.end());
  map.erase(std::unique(map.begin(), map.end(),
                        [](const auto &a, const auto &b) { return a.first == b.first; }),
            map.end());
  return map;
}

// Characters that CJK fonts draw with the glyph of a character text normally uses, and that come
// first in Unicode: the radicals (入 and ⼊), the em space (the ideographic space), the figure dash
// (the en dash), the reversed prime (the full-width grave), the division slash (the full-width
// solidus), the angle brackets (〈 〉) and the wave dash (the full-width tilde).
bool lookAlike(char32_t c) {
  return (c >= 0x2E80 && c <= 0x2FDF) || c == 0x2003 || c == 0x2012 || c == 0x2035 || c == 0x2215 ||
         c == 0x2329 || c == 0x232A || c == 0x301C;
}

// Leaves out the look-alikes whose glyph another character of the font maps to. False when there
// was none.
bool dropLookAlikes(CharMap &map) {
  std::unordered_map<quint32, bool> usual; // glyph -> some usual character maps to it
  for (const auto &[c, glyph] : map)
    if (!lookAlike(c))
      usual[glyph] = true;
  const auto before = map.size();
  map.erase(std::remove_if(map.begin(), map.end(),
                           [&](const auto &e) { return lookAlike(e.first) && usual.count(e.second); }),
            map.end());
  return map.size() != before;
}

QByteArray writeCmap(const CharMap &map, const QByteArray &sequences) {
  QByteArray groups;
  quint32 count = 0;
  for (size_t i = 0; i < map.size();) {
    size_t j = i + 1;
    while (j < map.size() && map[j].first == map[j - 1].first + 1 && map[j].second == map[j - 1].second + 1)
      ++j;
    put32(groups, map[i].first);
    put32(groups, map[j - 1].first);
    put32(groups, map[i].second);
    ++count;
    i = j;
  }
  QByteArray full;
  put16(full, 12);
  put16(full, 0);
  put32(full, quint32(16 + groups.size()));
  put32(full, 0);
  put32(full, count);
  full += groups;

  const bool withSequences = !sequences.isEmpty();
  const quint16 records = withSequences ? 2 : 1;
  QByteArray cmap;
  put16(cmap, 0);
  put16(cmap, records);
  const quint32 first = 4 + 8 * records;
  if (withSequences) {
    put16(cmap, 0);
    put16(cmap, 5);
    put32(cmap, first);
  }
  put16(cmap, 3);
  put16(cmap, 10);
  put32(cmap, first + quint32(withSequences ? sequences.size() : 0));
  if (withSequences)
    cmap += sequences;
  cmap += full;
  return cmap;
}

QByteArray writeName(const QString &family, const QString &style, const QString &postscript) {
  const std::pair<quint16, QString> names[] = {
      {1, family}, {2, style}, {3, postscript}, {4, family + QLatin1Char(' ') + style}, {6, postscript}};
  QByteArray strings, table;
  put16(table, 0);
  put16(table, quint16(std::size(names)));
  put16(table, quint16(6 + 12 * std::size(names)));
  for (const auto &[id, text] : names) {
    QByteArray utf16;
    for (QChar ch : text)
      put16(utf16, ch.unicode());
    put16(table, 3); // Windows, Unicode BMP, US English: the names every reader looks for
    put16(table, 1);
    put16(table, 0x0409);
    put16(table, id);
    put16(table, quint16(utf16.size()));
    put16(table, quint16(strings.size()));
    strings += utf16;
  }
  return table + strings;
}

quint32 checksum(const QByteArray &data) {
  quint32 sum = 0;
  const qint64 whole = data.size() / 4 * 4;
  const char *d = data.constData();
  for (qint64 i = 0; i < whole; i += 4)
    sum += qFromBigEndian<quint32>(d + i);
  quint32 last = 0;
  for (qint64 i = whole; i < whole + 4; ++i)
    last = last << 8 | (i < data.size() ? uchar(d[i]) : 0);
  return whole == data.size() ? sum : sum + last;
}

QByteArray writeFont(std::vector<std::pair<quint32, QByteArray>> tables) {
  std::sort(tables.begin(), tables.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  const quint16 n = quint16(tables.size());
  quint16 power = 1, log = 0;
  while (power * 2 <= n) {
    power *= 2;
    ++log;
  }
  const bool cff = std::any_of(tables.begin(), tables.end(), [](const auto &t) { return t.first == tagOf("CFF "); });
  QByteArray font;
  put32(font, cff ? tagOf("OTTO") : 0x00010000);
  put16(font, n);
  put16(font, quint16(power * 16));
  put16(font, log);
  put16(font, quint16(n * 16 - power * 16));
  qint64 offset = 12 + 16 * qint64(n);
  qint64 headAt = -1;
  quint32 sums = 0; // of the tables, each padded to whole words
  for (auto &[tag, data] : tables) {
    if (tag == tagOf("head")) {
      if (data.size() >= 12)
        qToBigEndian<quint32>(0, data.data() + 8); // the whole file's checksum, set below
      headAt = offset;
    }
    const quint32 sum = checksum(data);
    sums += sum;
    put32(font, tag);
    put32(font, sum);
    put32(font, quint32(offset));
    put32(font, quint32(data.size()));
    offset += (data.size() + 3) / 4 * 4;
  }
  const quint32 fileSum = checksum(font) + sums;
  font.reserve(offset);
  for (const auto &t : tables) {
    font += t.second;
    font.append(int((4 - t.second.size() % 4) % 4), '\0');
  }
  if (headAt >= 0 && headAt + 12 <= font.size())
    qToBigEndian<quint32>(0xB1B0AFBA - fileSum, font.data() + headAt + 8);
  return font;
}

// Every table a face may have, but its character map and names (written anew) and its signature
// (no longer valid).
constexpr const char *kTables[] = {
    "BASE", "CBDT", "CBLC", "CFF ", "CFF2", "COLR", "CPAL", "EBDT", "EBLC", "EBSC", "GDEF", "GPOS",
    "GSUB", "HVAR", "JSTF", "LTSH", "MATH", "MVAR", "OS/2", "PCLT", "STAT", "SVG ", "VDMX", "VORG",
    "VVAR", "avar", "cvt ", "fpgm", "fvar", "gasp", "glyf", "gvar", "hdmx", "head", "hhea", "hmtx",
    "kern", "loca", "maxp", "meta", "post", "prep", "sbix", "vhea", "vmtx"};

enum class Copy { Made, NotNeeded, Failed };

// Registers a copy of the face that `font` resolves to, without the look-alikes, as `copyFamily`
// (its application font id in *id).
Copy copyFace(const QFont &font, const QString &family, const QString &copyFamily, bool bold, int *id) {
  const QRawFont raw = QRawFont::fromFont(font);
  if (!raw.isValid() || raw.familyName().compare(family, Qt::CaseInsensitive) != 0)
    return Copy::Failed;
  if (bold && raw.weight() < QFont::DemiBold)
    return Copy::NotNeeded; // no bold face: bold is drawn from the regular one, as with the family
  QByteArray sequences;
  CharMap map = readCmap(raw.fontTable("cmap"), &sequences);
  if (map.empty())
    return Copy::Failed;
  if (!dropLookAlikes(map))
    return Copy::NotNeeded;
  std::vector<std::pair<quint32, QByteArray>> tables;
  for (const char *tag : kTables) {
    QByteArray data = raw.fontTable(tag);
    if (!data.isEmpty())
      tables.emplace_back(tagOf(tag), std::move(data));
  }
  const QString style = bold ? QStringLiteral("Bold") : QStringLiteral("Regular");
  QString postscript;
  for (QChar ch : copyFamily)
    if (ch.unicode() < 128 && ch.isLetterOrNumber())
      postscript += ch;
  postscript = postscript.left(50) + QLatin1Char('-') + style;
  tables.emplace_back(tagOf("cmap"), writeCmap(map, sequences));
  tables.emplace_back(tagOf("name"), writeName(copyFamily, style, postscript));
  *id = QFontDatabase::addApplicationFontFromData(writeFont(std::move(tables)));
  if (*id < 0)
    return Copy::Failed;
  if (!QFontDatabase::applicationFontFamilies(*id).contains(copyFamily)) {
    QFontDatabase::removeApplicationFont(*id);
    return Copy::Failed;
  }
  return Copy::Made;
}

QMutex familiesLock;
QHash<QString, QString> &families() {
  static QHash<QString, QString> map; // template family -> family drawn with
  return map;
}

QString familyFor(const QString &family) {
  QMutexLocker lock(&familiesLock);
  auto it = families().constFind(family);
  if (it != families().constEnd())
    return *it;
  // Both faces are copied, or neither: with only the regular face copied, bold text would be drawn
  // by emboldening it.
  const QString copyFamily = QStringLiteral("TavrinReport ") + family;
  QFont regular(family);
  QFont bold(family);
  bold.setBold(true);
  QString drawn = family;
  int regularId = -1, boldId = -1;
  if (copyFace(regular, family, copyFamily, false, &regularId) == Copy::Made) {
    if (copyFace(bold, family, copyFamily, true, &boldId) != Copy::Failed)
      drawn = copyFamily;
    else
      QFontDatabase::removeApplicationFont(regularId);
  }
  families().insert(family, drawn);
  return drawn;
}

} // namespace

QFont reportFont(const QString &family, double pointSize, bool bold) {
  QFont font(familyFor(family));
  font.setPointSizeF(pointSize);
  font.setBold(bold);
  font.setStyleStrategy(QFont::PreferNoShaping);
  return font;
}

} // namespace tc
