// Adding a sheet to an existing .xlsx: every part is read and checked, the workbook, its
// relationships, content types and styles are extended with pugixml, and the new package is
// written beside the old file and put in its place when complete.
#include "excel_internal.h"
#include "excel_package.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <zip.h>

namespace tc::excel::detail {
namespace {

// The worksheet and styles relationship types and content types are written into the new entries;
// the strict relationships namespace is only matched when looking for an existing prefix and is
// never written.
const char kNsMain[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char kNsRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char kNsRelStrict[] = "http://purl.oclc.org/ooxml/officeDocument/relationships";
const char kRelWorksheet[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
const char kRelStyles[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
const char kCtWorksheet[] = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
const char kCtStyles[] = "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";

// The pugixml writer appends each chunk it is handed to one byte array; format_raw adds no
// indentation or line breaks. Documents parsed with parse_declaration keep their declaration node,
// so it is written back too.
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

// Escapes the UTF-8 bytes of the text for element content: &, < and > become entities. Bytes of
// 0x80 and above pass unchanged, so multi-byte characters are copied whole. Quotes are not
// escaped, since the output only goes between tags.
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
    // Only the 'x' and the underscore six bytes further are checked, not the four characters
    // between, so "_x0041_" is written "_x005F_x0041_".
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
        // The control byte is below 0x20, so the text is always seven characters, e.g. 0x0D gives
        // "_x000D_", and fits the buffer with its terminator.
        char buf[16];
        std::snprintf(buf, sizeof buf, "_x%04X_", c);
        out += buf;
      } else {
        out += static_cast<char>(c);
      }
    }
  }
}

// Bijective base 26: n is the 1-based column, each step takes (n-1)%26 as the next letter from the
// right and moves to (n-1)/26. Column 27 gives n=28: 27%26=1 is "B", then n=1 is "A", so "AB".
QByteArray columnName(int col) { // 0-based
  QByteArray s;
  for (int n = col + 1; n > 0; n = (n - 1) / 26)
    s.prepend(static_cast<char>('A' + (n - 1) % 26));
  return s;
}

// The reference joins the column letters with the 1-based row, so row 4, column 2 is "C5". Empty
// cells write no element. Strings go inline as inlineStr, so no shared-strings part is needed.
void appendCell(QByteArray &out, int row, int col, const TypedCell &c, int moneyStyle, int dateStyle,
                int dateTimeStyle) {
  const QByteArray ref = columnName(col) + QByteArray::number(row + 1);
  switch (c.kind) {
  case TypedCell::Empty:
    return;
  case TypedCell::String: {
    out += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t";
    // Text with leading or trailing whitespace or a line break is marked to be kept as written
    // rather than trimmed.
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
    // Seventeen significant digits are enough for any double to read back unchanged; plain numbers
    // get no style attribute and use the default format.
    out += "><v>" + QByteArray::number(c.number, 'g', 17) + "</v></c>";
    return;
  case TypedCell::Date:
  case TypedCell::DateTime:
    out += "<c r=\"" + ref + "\" s=\"" +
           QByteArray::number(c.kind == TypedCell::Date ? dateStyle : dateTimeStyle) + "\"><v>" +
           QByteArray::number(excelSerial(c.when), 'g', 17) + "</v></c>";
    return;
  }
}

// Used only when the workbook has no styles part: one font, two fills, one border, one cell style
// and one cell format at index 0, so the formats added after it start at index 1.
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

// Rewrites count to the number of children with that local name, adding the attribute if absent,
// so it stays right after appending.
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
  // New elements are named with the same prefix as the styleSheet element, so a prefixed
  // stylesheet gets prefixed children.
  const QByteArray prefix = prefixOf(sheet).toUtf8();
  auto name = [&](const char *local) { return QByteArray(prefix + local); };

  pugi::xml_node numFmts = childNamed(sheet, "numFmts");
  if (!numFmts)
    numFmts = sheet.prepend_child(name("numFmts").constData());
  // Custom format ids start at 164, as lower ids are built-in; otherwise one past the highest
  // existing id, so ids 164 and 170 give date 171 and date-time 172.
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
  // When cellXfs is missing it goes after the last of fonts, fills, borders and cellStyleXfs
  // found, keeping element order, and gets a default format at index 0 so the new ones are not the
  // default.
  if (!xfs) {
    pugi::xml_node after = numFmts;
    for (const char *n : {"fonts", "fills", "borders", "cellStyleXfs"})
      if (pugi::xml_node x = childNamed(sheet, n))
        after = x;
    xfs = sheet.insert_child_after(name("cellXfs").constData(), after);
    pugi::xml_node def = xfs.append_child(name("xf").constData());
    for (const char *a : {"numFmtId", "fontId", "fillId", "borderId", "xfId"})
      def.append_attribute(a).set_value(0);
  }
  // New formats are numbered from the formats already present: with five existing, money is 5,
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

// Returns the prefix the root already binds to either relationships namespace; otherwise declares
// one, trying "r", then "r0", "r1" and on until no such xmlns attribute exists.
QString relPrefix(pugi::xml_node root) {
  for (pugi::xml_attribute a : root.attributes()) {
    const QByteArray n = a.name();
    if (n.startsWith("xmlns:") && (std::strcmp(a.value(), kNsRel) == 0 || std::strcmp(a.value(), kNsRelStrict) == 0))
      return QString::fromUtf8(n.mid(6));
  }
  QString p = QStringLiteral("r");
  for (int i = 0; root.attribute(("xmlns:" + p).toUtf8().constData()); ++i)
    p = QStringLiteral("r%1").arg(i);
  root.append_attribute(("xmlns:" + p).toUtf8().constData()).set_value(kNsRel);
  return p;
}

// Starts at the count plus one and skips upward past taken ids: with rId1, rId2 and rId4 it tries
// rId4, which is taken, and returns rId5.
QString unusedRelId(const std::vector<QString> &ids) {
  for (int i = static_cast<int>(ids.size()) + 1;; ++i) {
    const QString id = QStringLiteral("rId%1").arg(i);
    if (std::find(ids.begin(), ids.end(), id) == ids.end())
      return id;
  }
}

// Writes the entries in the given order, each stamped with the current local time. Names ending in
// '/' are stored uncompressed; other entries are raw-deflated. Bit 11 marks non-ASCII names as
// UTF-8, and zip64 is asked for entries of 4 GiB or more. The first failure stops the loop, but
// the archive is still closed.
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
    bool ascii = true;
    for (char c : name)
      ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    const bool dir = name.endsWith('/');
    if (zipOpenNewFileInZip4_64(zf, name.constData(), &zi, nullptr, 0, nullptr, 0, nullptr,
                                dir ? 0 : Z_DEFLATED, dir ? 0 : Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS,
                                DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0, ascii ? 0 : (1u << 11),
                                data.size() >= 0xffffffffLL ? 1 : 0) != ZIP_OK) {
      ok = false;
      break;
    }
    // An empty entry is still opened and closed, so it exists in the archive with no data.
    if (!data.isEmpty() &&
        zipWriteInFileInZip(zf, data.constData(), static_cast<unsigned>(data.size())) != ZIP_OK)
      ok = false;
    if (zipCloseFileInZip(zf) != ZIP_OK)
      ok = false;
    if (!ok)
      break;
  }
  if (zipClose(zf, nullptr) != ZIP_OK)
    ok = false;
  return ok;
}

} // namespace

// Any refusal or failure before the final rename leaves the original file as it was; everything
// before that is built in memory.
bool addSheetToXlsx(const QString &path, const QString &sheetName, const std::vector<Field> &fields,
                    const RecordSet &rows, QString *error, const std::vector<ColumnKind> &kinds) {
  const QString file = QFileInfo(path).fileName();
  auto refuse = [&](const QString &why) { return setError(error, why); };
  auto unreadable = [&]() {
    return refuse(QStringLiteral("“%1”不是可读的Excel工作簿（.xlsx），文件未改动。").arg(file));
  };

  QFile in(path);
  // Size is checked before reading, so an oversized file is never loaded.
  if (in.size() > kMaxFileBytes)
    return refuse(QStringLiteral("“%1”太大，文件未改动。").arg(file));
  if (!in.open(QIODevice::ReadOnly))
    return refuse(QStringLiteral("无法打开“%1”：%2").arg(file, in.errorString()));
  const QByteArray original = in.readAll();
  in.close();
  // The kind is judged from the first eight bytes alone.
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
    // Entries keep their package order and names, so the new archive repeats them and adds the new
    // entries at the end.
    parts.emplace_back(e.name, std::move(*data));
  }
  // Part names are compared without case, so "xl/Worksheets/Sheet1.xml" finds
  // "xl/worksheets/sheet1.xml"; -1 when absent.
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
  // Takes the first free number: with sheet1 to sheet3 present the new part is sheet4.xml, and a
  // differently cased sheet4 also counts as taken.
  do
    sheetPart = wbDir + QStringLiteral("worksheets/sheet%1.xml").arg(n++);
  while (partIndex(sheetPart) >= 0);

  // Relationships of the workbook.
  const QString relsPart = relsOf(wb.part);
  const int relsIndex = partIndex(relsPart);
  pugi::xml_document relsDoc;
  // The declaration is kept in the parse, so saveXml writes it back.
  if (relsIndex < 0 || !parseXml(relsDoc, parts[relsIndex].second, kParse | pugi::parse_declaration))
    return unreadable();
  pugi::xml_node relsRoot = childNamed(relsDoc, "Relationships");
  if (!relsRoot)
    return unreadable();
  std::vector<QString> ids;
  for (pugi::xml_node r : relsRoot.children())
    if (isNamed(r, "Relationship"))
      ids.push_back(attrText(r, "Id"));
  const QByteArray relPrefixName = prefixOf(relsRoot).toUtf8() + "Relationship";
  // Each new id joins the list at once, so the styles and worksheet relationships added in one run
  // never share an id.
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
  // Content-type part names are absolute: "xl/worksheets/sheet4.xml" is written as
  // "/xl/worksheets/sheet4.xml".
  auto addOverride = [&](const QString &part, const char *type) {
    pugi::xml_node o = types.append_child((prefixOf(types).toUtf8() + "Override").constData());
    o.append_attribute("PartName").set_value(("/" + part).toUtf8().constData());
    o.append_attribute("ContentType").set_value(type);
  };

  // Styles for money and dates.
  pugi::xml_document stylesDoc;
  QString stylesPart = wb.styles;
  // With no styles part, or one named but not in the package, a minimal stylesheet is added under
  // a free name, with its own relationship and content type.
  int stylesIndex = stylesPart.isEmpty() ? -1 : partIndex(stylesPart);
  if (stylesIndex >= 0) {
    if (!parseXml(stylesDoc, parts[stylesIndex].second, kParse | pugi::parse_declaration))
      return unreadable();
  } else {
    if (!parseXml(stylesDoc, QByteArray(kMinimalStyles), kParse | pugi::parse_declaration))
      return unreadable();
    int k = 1;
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
  // The new sheet takes one past the highest sheetId: 1, 2 and 5 give 6, and an empty list gives
  // 1.
  unsigned sheetId = 0;
  for (pugi::xml_node s : sheets.children())
    if (isNamed(s, "sheet"))
      sheetId = std::max(sheetId, attrNamed(s, "sheetId").as_uint(0));
  // Resolved before the sheet element is added, so its id attribute uses a prefix the workbook
  // declares.
  const QString rp = relPrefix(workbook);
  const QString rid = addRel(kRelWorksheet, sheetPart.mid(wbDir.size()));
  pugi::xml_node s = sheets.append_child((prefixOf(sheets).toUtf8() + "sheet").constData());
  s.append_attribute("name").set_value(sheetName.toUtf8().constData());
  s.append_attribute("sheetId").set_value(sheetId + 1);
  s.append_attribute((rp + QStringLiteral(":id")).toUtf8().constData()).set_value(rid.toUtf8().constData());
  addOverride(sheetPart, kCtWorksheet);

  // The sheet itself.
  QByteArray xml;
  // Only a capacity hint: about 64 bytes per cell, one column extra, plus 1024 for the enclosing
  // markup.
  xml.reserve(static_cast<qsizetype>(rows.size()) * 64 * static_cast<qsizetype>(fields.size() + 1) + 1024);
  xml += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"";
  xml += kNsMain;
  xml += "\" xmlns:r=\"";
  xml += kNsRel;
  xml += "\"><sheetData>";
  // Row 1 holds the field names as text; record r becomes sheet row r+2, and appendCell takes the
  // 0-based row r+1.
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
      // The length counts UTF-16 units; the row in the message is the sheet row, so the first
      // record is row 2.
      if (cell.kind == TypedCell::String && cell.text.size() > 32767)
        return refuse(QStringLiteral("第%1行“%2”的内容超过Excel单元格的长度上限，文件未改动。")
                          .arg(r + 2)
                          .arg(fields[c].name));
      appendCell(xml, static_cast<int>(r + 1), c, cell, moneyStyle, dateStyle, dateTimeStyle);
    }
    xml += "</row>";
  }
  xml += "</sheetData></worksheet>";

  // The changed parts replace their old contents in place, keeping their positions in the archive.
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
  // The temporary file sits in the same folder, so the rename below stays on one file system.
  QTemporaryFile tmp(info.absolutePath() + QStringLiteral("/.xlsx-XXXXXX"));
  tmp.setAutoRemove(true);
  if (!tmp.open())
    return refuse(QStringLiteral("无法写入“%1”所在的文件夹，文件未改动。").arg(file));
  // Opening only reserves a unique name; writeZip writes to it by path, and autoRemove deletes it
  // if any later step fails.
  tmp.close();
  if (!writeZip(tmp.fileName(), parts))
    return refuse(QStringLiteral("写入“%1”失败，文件未改动。").arg(file));
  // The new file takes the permissions of the file it replaces.
  QFile::setPermissions(tmp.fileName(), QFile::permissions(path));
  if (std::rename(QFile::encodeName(tmp.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
    return refuse(QStringLiteral("写入“%1”失败，文件未改动。").arg(file));
  // After the rename the temporary name no longer exists, so it is no longer removed on
  // destruction.
  tmp.setAutoRemove(false);
  return true;
}

} // namespace tc::excel::detail
