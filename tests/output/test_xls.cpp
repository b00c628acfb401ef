// The .xls reader: workbooks built record by record (the kinds of record and the faults no
// program at hand writes) and workbooks written by xlwt.
// libgsf before Qt: glib's headers use names that Qt defines as macros.
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include "excel.h"
#include "gbk.h"
#include "sheetrows.h"
#include "support.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace tc;

namespace {

using test::compactRows;
using test::expectBothReads;
using test::row;

QByteArray le16(int v) { return QByteArray(1, char(v & 0xFF)) + char((v >> 8) & 0xFF); }
QByteArray le32(quint32 v) { return le16(int(v & 0xFFFF)) + le16(int(v >> 16)); }
QByteArray le64(double d) {
  QByteArray b(8, '\0');
  std::memcpy(b.data(), &d, 8);
  return b;
}
QByteArray record(int type, const QByteArray &data) { return le16(type) + le16(int(data.size())) + data; }
QByteArray gbk(const QString &s) { return toGbk(s).value(); }
QByteArray cellHead(int row, int col, int xf = 0) { return le16(row) + le16(col) + le16(xf); }

// Excel 2.1's start of a cell: the place, then three bytes of cell attributes, the first holding
// the cell style.
QByteArray cellHead2(int row, int col, int xf = 0) { return le16(row) + le16(col) + char(xf) + char(0) + char(0); }

// A FORMULA record (no formula tokens: readers take the stored result) with a number result, or
// with a special one (0 text, 1 boolean, 2 error, 3 empty text) when special >= 0; under the id
// of Excel 5.0 on, or another.
QByteArray formula(int row, int col, int xf, double number, int special = -1, int value = 0, int id = 0x0006) {
  QByteArray result = special < 0 ? le64(number)
                                  : QByteArray(1, char(special)) + '\0' + char(value) + QByteArray(3, '\0') + le16(0xFFFF);
  return record(id, cellHead(row, col, xf) + result + le16(0) + le32(0) + le16(0));
}

// A compound document of the named streams.
void writeCompoundDocument(const QString &path, const std::vector<std::pair<const char *, QByteArray>> &streams) {
  gsf_init();
  GsfOutput *file = gsf_output_stdio_new(QFile::encodeName(path).constData(), nullptr);
  ASSERT_NE(file, nullptr);
  GsfOutfile *ole = gsf_outfile_msole_new(file);
  for (const auto &[name, bytes] : streams) {
    GsfOutput *child = gsf_outfile_new_child(ole, name, FALSE);
    ASSERT_TRUE(gsf_output_write(child, size_t(bytes.size()), reinterpret_cast<const guint8 *>(bytes.constData())));
    gsf_output_close(child);
    g_object_unref(child);
  }
  gsf_output_close(GSF_OUTPUT(ole));
  g_object_unref(ole);
  g_object_unref(file);
}
void writeCompoundDocument(const QString &path, const char *stream, const QByteArray &bytes) {
  writeCompoundDocument(path, {{stream, bytes}});
}

// --- Excel 97 on (BIFF8) ---------------------------------------------------------------------

// The characters of a BIFF8 text: UTF-16LE, or one byte each (Latin-1) when not wide.
QByteArray chars(const QString &s, bool wide = true) {
  QByteArray out;
  for (QChar c : s)
    out += wide ? le16(c.unicode()) : QByteArray(1, char(c.unicode()));
  return out;
}
// A whole BIFF8 text: its length, options and characters.
QByteArray text8(const QString &s, bool wide = true) { return le16(int(s.size())) + char(wide ? 1 : 0) + chars(s, wide); }
// An RK value of an integer.
quint32 rkInt(int v) { return quint32(v) << 2 | 2; }
// An RK value of a double whose low 32 bits are zero, divided by 100 when `hundredths`.
quint32 rkDouble(double d, bool hundredths = false) {
  quint64 bits;
  std::memcpy(&bits, &d, 8);
  return quint32(bits >> 32) | (hundredths ? 1 : 0);
}

// A BIFF8 workbook built record by record: globals (what comes between the BOF and the list of
// sheets: formats, cell styles, shared strings) and each sheet's records between its own BOF and
// EOF. `kind` is the sheet type of the list (0 worksheet, 1 macro sheet, 2 chart) and `bof` the
// kind of its substream.
struct Book8 {
  QByteArray globals;
  struct Sheet {
    QString name;
    QByteArray records;
    int kind = 0;
    int bof = 0x0010;
    qint64 at = -1; // where the list says its records are; -1: where they are
  };
  std::vector<Sheet> sheets;

  Book8 &sheet(const QString &name, const QByteArray &records, int kind = 0, int bof = 0x0010) {
    sheets.push_back({name, records, kind, bof});
    return *this;
  }
  QByteArray stream() const {
    const QByteArray bof = record(0x0809, le16(0x0600) + le16(0x0005) + le32(0) + le32(0));
    QByteArray head = bof + record(0x0042, le16(1200)) + globals;
    qint64 listSize = 0;
    for (const Sheet &s : sheets)
      listSize += 4 + 8 + 2 * s.name.size();
    qint64 at = head.size() + listSize + 4;
    QByteArray list, body;
    for (const Sheet &s : sheets) {
      const QByteArray substream =
          record(0x0809, le16(0x0600) + le16(s.bof) + le32(0) + le32(0)) + s.records + record(0x000A, {});
      list += record(0x0085, le32(quint32(s.at >= 0 ? s.at : at)) + char(0) + char(s.kind) + char(s.name.size()) +
                                 char(1) + chars(s.name));
      body += substream;
      at += substream.size();
    }
    return head + list + record(0x000A, {}) + body;
  }
};

// A number format and a cell style (XF) showing it.
QByteArray format8(int id, const QString &code) { return record(0x041E, le16(id) + text8(code, false)); }
QByteArray xf8(int format) { return record(0x00E0, le16(0) + le16(format) + QByteArray(16, '\0')); }
// The shared strings: the SST record and CONTINUE records, one for each piece after the first.
QByteArray sst(int count, const QList<QByteArray> &pieces) {
  QByteArray out = record(0x00FC, le32(quint32(count)) + le32(quint32(count)) + pieces.first());
  for (qsizetype i = 1; i < pieces.size(); ++i)
    out += record(0x003C, pieces[i]);
  return out;
}
QByteArray labelSst(int row, int col, int index, int xf = 0) { return record(0x00FD, cellHead(row, col, xf) + le32(quint32(index))); }

struct Read : test::BothReads {
  QStringList sheets;
  QString listError;
};

// The workbook as a file read every way: its sheets, and the sheet through both tables.
Read readBook(const QTemporaryDir &dir, const QString &name, const QByteArray &stream, const QString &sheet) {
  const QString path = dir.filePath(name + ".xls");
  writeCompoundDocument(path, "Workbook", stream);
  Read r;
  r.sheets = excel::listSheets(path, &r.listError);
  static_cast<test::BothReads &>(r) = test::readBoth(path, sheet);
  return r;
}

// --- Excel 5.0/95 (BIFF5) ---------------------------------------------------------------------

// An Excel 5.0 workbook stream (GBK texts, 1904 dates, cell style 1 showing yyyy-mm-dd) with one
// shown worksheet of the given records; `padding` records that the readers pass over stand among
// the globals (real streams are never small).
QByteArray excel5Stream(const QString &sheet, const QByteArray &records, int padding = 0) {
  QByteArray globals = record(0x0809, le16(0x0500) + le16(0x0005) + le32(0)) + record(0x0042, le16(936)) +
                       record(0x0022, le16(1)) + record(0x041E, le16(164) + char(10) + "yyyy-mm-dd");
  for (int fmt : {0, 164})
    globals += record(0x00E0, le16(0) + le16(fmt) + QByteArray(12, '\0'));
  for (int i = 0; i < padding; ++i)
    globals += record(0x00EB, QByteArray(1500, '\0'));
  const QByteArray name = gbk(sheet);
  const QByteArray sheetRecord = le16(0) + char(name.size()) + name; // shown worksheet, its name
  const quint32 sheetAt = quint32(globals.size() + 4 + 4 + sheetRecord.size() + 4);
  globals += record(0x0085, le32(sheetAt) + sheetRecord) + record(0x000A, {});
  return globals + record(0x0809, le16(0x0500) + le16(0x0010) + le32(0)) + records + record(0x000A, {});
}

// Such a workbook of one sheet "收入": a header of labels and the given records of row 2, in a
// compound document's "Book" stream.
QByteArray excel5Book(const QByteArray &cells) {
  QByteArray sheet = record(0x0200, le16(0) + le16(2) + le16(0) + le16(3) + le16(0));
  const QByteArray header[] = {gbk(QStringLiteral("金额")), "date", "from"};
  for (int c = 0; c < 3; ++c)
    sheet += record(0x0204, le16(0) + le16(c) + le16(0) + le16(int(header[c].size())) + header[c]);
  return excel5Stream(QStringLiteral("收入"), sheet + cells, 3);
}

QString damagedSheet(const QString &sheet) { return QStringLiteral("工作表“%1”无法读取，文件可能已损坏。").arg(sheet); }

} // namespace

// Every kind of cell record: shared strings (one split across records with its width changing,
// one whose rich text runs and one whose phonetic block go on in the next record), texts of their
// own, numbers stored whole and as RK values of each kind, a row of them in one record, booleans,
// formula results, blanks that give nothing, and day counts and durations by their cell's format,
// plain or a formula's result alike.
TEST(XlsReader, ReadsEveryKindOfCell) {
  const QString longWide = QString(QStringLiteral("长")).repeated(10);
  QList<QByteArray> pieces;
  // 0: "编号"; 1: ten 长 and "ab", split after four characters and again where they go on one
  // byte each.
  pieces << text8(QStringLiteral("编号")) + le16(12) + char(1) + chars(longWide.left(4));
  pieces << char(1) + chars(longWide.mid(4));
  // 2: rich text of two runs, split in the middle of its runs; 3: a phonetic block of 10 bytes
  // split in its middle; 4: a plain one.
  pieces << QByteArray(1, '\0') + chars(QStringLiteral("ab"), false) + le16(3) + char(0x09) + le16(2) +
                chars(QStringLiteral("富文本")) + QByteArray(5, 'R');
  pieces << QByteArray(3, 'R') + le16(2) + char(0x05) + le32(10) + chars(QStringLiteral("注音")) + QByteArray(4, 'P');
  pieces << QByteArray(6, 'P') + text8(QStringLiteral("尾"));
  Book8 book;
  book.globals = format8(164, QStringLiteral("yyyy-mm-dd")) + format8(165, QStringLiteral("[h]:mm:ss")) +
                 format8(166, QStringLiteral("[mm]:ss")) + format8(167, QStringLiteral("h:mm:ss")) + xf8(0) +
                 xf8(164) + xf8(165) + xf8(166) + xf8(167) + sst(5, pieces) + record(0x00FF, le16(8) + QByteArray(8, '\0'));
  const QByteArray cells =
      labelSst(0, 1, 0) + labelSst(0, 2, 1) + labelSst(0, 3, 2) + labelSst(0, 4, 3) + labelSst(0, 5, 4) +
      record(0x0204, cellHead(0, 6) + text8(QStringLiteral("标签"))) +
      record(0x0203, cellHead(1, 1) + le64(12.5)) + record(0x027E, cellHead(1, 2) + le32(rkInt(-7))) +
      record(0x027E, cellHead(1, 3) + le32(rkInt(1234) | 1)) + record(0x027E, cellHead(1, 4) + le32(rkDouble(0.25))) +
      record(0x027E, cellHead(1, 5) + le32(rkDouble(1234, true))) + record(0x0203, cellHead(1, 6) + le64(1e20)) +
      record(0x00BD, le16(2) + le16(1) + le16(0) + le32(rkInt(1)) + le16(0) + le32(rkInt(2)) + le16(0) +
                         le32(rkDouble(1.5)) + le16(3)) +
      record(0x0205, cellHead(2, 4) + char(1) + char(0)) + record(0x0205, cellHead(2, 5) + char(0) + char(0)) +
      record(0x0201, cellHead(2, 6)) + record(0x00BE, le16(2) + le16(7) + le16(0) + le16(0) + le16(8)) +
      // Day counts: 2100-03-01, 2100-12-31, 9999-12-31 and the 29 February 1900 that the 1900
      // system counts, plain (NUMBER and RK) and as formula results.
      record(0x0203, cellHead(3, 1, 1) + le64(73110)) + record(0x027E, cellHead(3, 2, 1) + le32(rkInt(73415))) +
      record(0x0203, cellHead(3, 3, 1) + le64(2958465)) + record(0x027E, cellHead(3, 4, 1) + le32(rkInt(60))) +
      record(0x027E, cellHead(3, 5, 1) + le32(rkInt(61))) + record(0x027E, cellHead(3, 6, 1) + le32(rkInt(59))) +
      formula(4, 1, 1, 73110) + formula(4, 2, 1, 73415) + formula(4, 3, 1, 2958465) + formula(4, 4, 1, 60) +
      formula(4, 5, 0, 0, 1, 1) + formula(4, 6, 0, 0, 0) + record(0x0207, text8(QStringLiteral("公式文本"))) +
      // A day and a half as a duration, in minutes and seconds, and as a time of day.
      record(0x027E, cellHead(5, 1, 2) + le32(rkDouble(1.5))) + record(0x027E, cellHead(5, 2, 3) + le32(rkDouble(1.5))) +
      record(0x027E, cellHead(5, 3, 4) + le32(rkDouble(1.5))) + record(0x027E, cellHead(5, 4, 2) + le32(rkDouble(-0.25))) +
      formula(5, 5, 2, 1.5);
  book.sheet(QStringLiteral("收入"), record(0x0200, le32(0) + le32(6) + le16(1) + le16(9) + le16(0)) + cells);
  QTemporaryDir dir;
  const Read r = readBook(dir, QStringLiteral("kinds"), book.stream(), QStringLiteral("收入"));
  EXPECT_EQ(r.sheets, QStringList{QStringLiteral("收入")}) << r.listError.toStdString();
  const std::vector<QStringList> expected = {
      {QStringLiteral("编号"), longWide + "ab", QStringLiteral("富文本"), QStringLiteral("注音"), QStringLiteral("尾"),
       QStringLiteral("标签")},
      row({"12.5", "-7", "12.34", "0.25", "12.34", "1e+20"}),
      row({"1", "2", "1.5", "TRUE", "FALSE", ""}),
      row({"2100-03-01", "2100-12-31", "9999-12-31", "1900-02-29", "1900-03-01", "1900-02-28"}),
      row({"2100-03-01", "2100-12-31", "9999-12-31", "1900-02-29", "TRUE", "公式文本"}),
      row({"36:00:00", "36:00:00", "12:00:00", "-06:00:00", "36:00:00", ""}),
  };
  expectBothReads(r, expected);
  ASSERT_TRUE(r.table);
  EXPECT_EQ(r.table->firstColumn, 1);
}

// Cells under the ids older programs gave them, as some writers still put them into workbooks of
// Excel 97 on: formulas under 0x0406 and 0x0206 (a row of three, and one of =B2*2 holding 20),
// Excel 2.1's integer, number, label, boolean and blank with three bytes of cell attributes whose
// first gives the cell style (63: none of this workbook's), and a text result in a STRING record
// under 0x0007. Each is read with the layout its id has.
TEST(XlsReader, CellsUnderOlderRecordIdsRead) {
  Book8 book;
  book.globals = format8(164, QStringLiteral("yyyy-mm-dd")) + xf8(0) + xf8(164) + record(0x01C1, le32(0x01C1) + le32(0));
  const QByteArray cells =
      record(0x0204, cellHead(0, 0) + text8(QStringLiteral("甲"))) + record(0x0204, cellHead(0, 1) + text8(QStringLiteral("乙"))) +
      record(0x0204, cellHead(0, 2) + text8(QStringLiteral("日期"))) + formula(1, 0, 0, 3, -1, 0, 0x0406) +
      formula(1, 1, 0, 2, -1, 0, 0x0406) + formula(1, 2, 1, 39815, -1, 0, 0x0406) + formula(2, 1, 0, 20, -1, 0, 0x0206) +
      record(0x0002, cellHead2(3, 0, 1) + le16(39815)) + record(0x0003, cellHead2(3, 1) + le64(12.5)) +
      record(0x0004, cellHead2(3, 2) + text8(QStringLiteral("标签"))) + record(0x0005, cellHead2(4, 0) + char(1) + char(0)) +
      record(0x0001, cellHead2(4, 1)) + record(0x0002, cellHead2(4, 2, 63) + le16(7)) +
      formula(5, 0, 0, 0, 0, 0, 0x0406) + record(0x0007, text8(QStringLiteral("公式文本"))) +
      formula(5, 1, 0, 0, 1, 1, 0x0206) + formula(5, 2, 0, 0, 0, 0, 0x0206) + record(0x0207, text8(QStringLiteral("另一个")));
  book.sheet(QStringLiteral("旧编号"), cells);
  QTemporaryDir dir;
  const Read r = readBook(dir, QStringLiteral("older"), book.stream(), QStringLiteral("旧编号"));
  EXPECT_EQ(r.sheets, QStringList{QStringLiteral("旧编号")}) << r.listError.toStdString();
  expectBothReads(r, {row({"甲", "乙", "日期"}), row({"3", "2", "2009-01-02"}), row({"", "20", ""}),
                      row({"2009-01-02", "12.5", "标签"}), row({"TRUE", "", "7"}), row({"公式文本", "TRUE", "另一个"})});
}

// A day count a hair short of a whole day, as hours added one at a time leave it (2023-03-15 plus
// 1/24 twenty-four times is 45000.99999999994), is the next day in a date format as it is in a
// date-and-time format, plain or a formula's result, in both date systems.
TEST(XlsReader, ADayCountJustShortOfMidnightIsTheNextDay) {
  double hours = 45000;
  for (int i = 0; i < 24; ++i)
    hours += 1.0 / 24;
  ASSERT_LT(hours, 45001.0);
  double early = 59; // 1900-02-28 plus 24 hours in the 1900 system: its 29 February
  for (int i = 0; i < 24; ++i)
    early += 1.0 / 24;
  ASSERT_LT(early, 60.0);
  struct Case {
    bool date1904;
    double serial;
    const char *day;
  } cases[] = {
      {false, hours, "2023-03-16"}, {false, 45001 - 1e-9, "2023-03-16"}, {false, early, "1900-02-29"},
      {false, 0.99999999999, "1900-01-01"}, {true, hours, "2027-03-17"}, {true, 45001 - 1e-9, "2027-03-17"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.day);
    Book8 book;
    book.globals = (c.date1904 ? record(0x0022, le16(1)) : QByteArray()) + format8(164, QStringLiteral("yyyy-mm-dd")) +
                   format8(165, QStringLiteral("yyyy-mm-dd hh:mm:ss")) + xf8(0) + xf8(164) + xf8(165) +
                   record(0x01C1, le32(0x01C1) + le32(0));
    book.sheet(QStringLiteral("日程"), record(0x0203, cellHead(0, 0, 1) + le64(c.serial)) + formula(0, 1, 1, c.serial) +
                                           record(0x0203, cellHead(0, 2, 2) + le64(c.serial)));
    QTemporaryDir dir;
    const Read r = readBook(dir, QStringLiteral("midnight"), book.stream(), QStringLiteral("日程"));
    expectBothReads(r, {row({c.day, c.day, c.day})});
  }
}

// Excel 5.0/95 workbooks keep their texts in the workbook's code page (here GBK), as labels and as
// rich text labels, and here 1904 dates.
TEST(XlsReader, Excel95TextsGoThroughTheCodePage) {
  const QByteArray zhang = gbk(QStringLiteral("张三")), li = gbk(QStringLiteral("李四·长老"));
  const QByteArray cells = record(0x0204, cellHead(0, 0) + le16(int(zhang.size())) + zhang) +
                           record(0x00D6, cellHead(0, 1) + le16(int(li.size())) + li + char(1) + le16(0) + le16(0)) +
                           record(0x027E, cellHead(0, 2, 1) + le32(rkInt(38629)));
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("excel95.xls"));
  writeCompoundDocument(path, "Book", excel5Stream(QStringLiteral("名单"), cells));
  QString error;
  ASSERT_EQ(excel::listSheets(path, &error), QStringList{QStringLiteral("名单")}) << error.toStdString();
  const auto table = excel::readSheet(path, QStringLiteral("名单"), &error);
  ASSERT_TRUE(table) << error.toStdString();
  EXPECT_EQ(table->rows, std::vector<QStringList>{row({"张三", "李四·长老", "2009-10-05"})});
}

// Only worksheets are offered: a chart sheet first, an Excel 4.0 macro sheet and dialog sheets
// (saying so in their first record or in a later one) are left out, a hidden worksheet stays, and
// the worksheets behind them read.
TEST(XlsReader, OnlyWorksheetsAreOffered) {
  QList<QByteArray> pieces{text8(QStringLiteral("奉献"))};
  Book8 book;
  book.globals = sst(1, pieces);
  const QByteArray chart = record(0x1001, le16(1)) + record(0x0203, cellHead(0, 0) + le64(99)); // a chart's own records
  book.sheet(QStringLiteral("图表"), chart, 2, 0x0020);
  book.sheet(QStringLiteral("收入"), labelSst(0, 0, 0) + record(0x0203, cellHead(0, 1) + le64(5)));
  book.sheet(QStringLiteral("宏"), record(0x0203, cellHead(0, 0) + le64(1)), 1, 0x0040);
  book.sheet(QStringLiteral("对话框"), record(0x0081, le16(0x0411)) + record(0x0203, cellHead(0, 0) + le64(2)));
  // As Excel writes one: its WSBOOL after the records every sheet begins with.
  book.sheet(QStringLiteral("对话框二"), record(0x020B, QByteArray(16, '\0')) + record(0x000D, le16(1)) +
                                        record(0x000C, le16(100)) + record(0x0080, QByteArray(8, '\0')) +
                                        record(0x0225, le16(0) + le16(255)) + record(0x0081, le16(0x0411)) +
                                        record(0x0200, le32(0) + le32(1) + le16(0) + le16(1) + le16(0)) +
                                        record(0x0203, cellHead(0, 0) + le64(4)));
  book.sheet(QStringLiteral("隐藏"), record(0x0081, le16(0x0401)) + record(0x0203, cellHead(0, 0) + le64(3)));
  QTemporaryDir dir;
  QByteArray stream = book.stream();
  // The last sheet of the list hidden: the byte before its kind.
  const int listed = stream.indexOf(chars(QStringLiteral("隐藏")));
  ASSERT_GT(listed, 0);
  stream[listed - 4] = 1;
  const Read r = readBook(dir, QStringLiteral("sheets"), stream, QStringLiteral("收入"));
  EXPECT_EQ(r.sheets, (QStringList{QStringLiteral("收入"), QStringLiteral("隐藏")})) << r.listError.toStdString();
  ASSERT_TRUE(r.table) << r.error.toStdString();
  EXPECT_EQ(r.table->rows, std::vector<QStringList>{row({"奉献", "5"})});
  const QString path = dir.filePath(QStringLiteral("sheets.xls"));
  for (const char *other : {"图表", "宏", "对话框", "对话框二"}) {
    QString error;
    EXPECT_FALSE(excel::readSheet(path, QString::fromUtf8(other), &error));
    EXPECT_EQ(error, QStringLiteral("工作簿中没有工作表“%1”。").arg(QString::fromUtf8(other)));
  }
  const auto hidden = excel::readSheet(path, QStringLiteral("隐藏"));
  ASSERT_TRUE(hidden);
  EXPECT_EQ(hidden->rows, std::vector<QStringList>{row({"3"})});
}

// Compound-document names are compared without case, as Excel finds them: a workbook stream named
// in capitals or in small letters reads, and "Workbook" is taken before "Book" of Excel 5.0/95
// when both are there, in either order.
TEST(XlsReader, StreamNamesAreFoundWithoutRegardToCase) {
  Book8 book;
  book.sheet(QStringLiteral("新"), record(0x0204, cellHead(0, 0) + text8(QStringLiteral("八"))));
  const QByteArray biff8 = book.stream();
  const QByteArray five = gbk(QStringLiteral("五"));
  const QByteArray biff5 = excel5Stream(QStringLiteral("旧"), record(0x0204, cellHead(0, 0) + le16(int(five.size())) + five));
  struct Case {
    const char *name;
    std::vector<std::pair<const char *, QByteArray>> streams;
    QString sheet, cell;
  };
  const Case cases[] = {
      {"capitals", {{"WORKBOOK", biff8}}, QStringLiteral("新"), QStringLiteral("八")},
      {"small letters", {{"workbook", biff8}}, QStringLiteral("新"), QStringLiteral("八")},
      {"book in capitals", {{"BOOK", biff5}}, QStringLiteral("旧"), QStringLiteral("五")},
      {"book in small letters", {{"book", biff5}}, QStringLiteral("旧"), QStringLiteral("五")},
      {"both, the book first", {{"Book", biff5}, {"WORKBOOK", biff8}}, QStringLiteral("新"), QStringLiteral("八")},
      {"both, the workbook first", {{"Workbook", biff8}, {"BOOK", biff5}}, QStringLiteral("新"), QStringLiteral("八")},
  };
  QTemporaryDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath(QString::fromUtf8(c.name) + ".xls");
    writeCompoundDocument(path, c.streams);
    QString error;
    EXPECT_EQ(excel::listSheets(path, &error), QStringList{c.sheet}) << error.toStdString();
    expectBothReads(test::readBoth(path, c.sheet), {QStringList{c.cell}});
  }
}

// Workbooks that cannot be read as they are say what the user can do: an .xlsx saved with a
// password (a compound document of its encrypted package) is encrypted, not a bad .xls; the bare
// record streams of Excel 2.1 to 4.0 are an older Excel; a text file is no workbook at all.
TEST(XlsReader, EncryptedAndOlderWorkbooksAreToldSo) {
  const QString encrypted = QStringLiteral("“%1”已加密（设有密码或保护），无法读取。\r\n"
                                           "请在电子表格程序中打开它，去掉密码和保护后另存为Excel工作簿（.xlsx），再导入。");
  const QString older = QStringLiteral("“%1”是Excel 4.0或更早版本的工作簿，无法读取。\r\n"
                                       "请在电子表格程序中打开它，另存为Excel工作簿（.xlsx），再导入。");
  auto bare = [](int bof, int kind) {
    return record(bof, le16(bof == 0x0009 ? 2 : 0) + le16(kind) + (bof == 0x0009 ? QByteArray() : le16(0))) +
           record(0x0203, cellHead(0, 0) + le64(1)) + record(0x000A, {});
  };
  const QByteArray info = le16(4) + le16(4) + le32(0x24) + QByteArray(200, 'i');
  const QByteArray package = le64(4096) + QByteArray(4096, 'e');
  struct Case {
    const char *file;
    QByteArray bytes; // empty: a compound document of the streams
    QString refusal;
    std::vector<std::pair<const char *, QByteArray>> streams = {};
  };
  const Case cases[] = {
      {"保密.xlsx", {}, encrypted, {{"EncryptionInfo", info}, {"EncryptedPackage", package}}},
      {"保密.xls", {}, encrypted, {{"EncryptionInfo", info}, {"EncryptedPackage", package}}},
      // The package's entry lost, as a damaged directory leaves it.
      {"保密而已损坏.xlsx", {}, encrypted, {{"EncryptionInfo", info}}},
      {"excel2.xls", bare(0x0009, 0x0010), older},
      {"excel3.xls", bare(0x0209, 0x0010), older},
      {"excel4.xls", bare(0x0409, 0x0010), older},
      {"excel4 workbook.xls", bare(0x0409, 0x0100), older},
      {"文本.xls", "编号,金额\n1,2\n", QStringLiteral("“%1”不是Excel工作簿（.xls 或 .xlsx）。")},
  };
  QTemporaryDir dir;
  for (const Case &c : cases) {
    const QString file = QString::fromUtf8(c.file);
    SCOPED_TRACE(c.file);
    const QString path = dir.filePath(file);
    if (c.bytes.isEmpty()) {
      writeCompoundDocument(path, c.streams);
    } else {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.bytes);
    }
    const QString refusal = c.refusal.arg(file);
    QString error;
    EXPECT_TRUE(excel::listSheets(path, &error).isEmpty());
    EXPECT_EQ(error, refusal);
    expectBothReads(test::readBoth(path, QStringLiteral("Sheet1")), {}, refusal);
  }
}

// A small sheet with one stray cell far out (IV65536, the last place of an .xls sheet) reads: the
// cells there are counted, not the places between them. The whole table's empty rows share one
// list, so that they cost little; the compact one, asked for no more columns than a caller shows,
// comes back as its shape alone.
TEST(XlsReader, AStrayCellFarOutReadsAsTheCellsThereAre) {
  Book8 book;
  book.sheet(QStringLiteral("收入"), record(0x0204, cellHead(0, 0) + text8(QStringLiteral("编号"))) +
                                       record(0x0204, cellHead(0, 1) + text8(QStringLiteral("金额"))) +
                                       record(0x0203, cellHead(1, 0) + le64(1)) + record(0x0203, cellHead(1, 1) + le64(2.5)) +
                                       record(0x0204, cellHead(65535, 255) + text8(QStringLiteral("远"))));
  QTemporaryDir dir;
  const Read r = readBook(dir, QStringLiteral("stray"), book.stream(), QStringLiteral("收入"));
  ASSERT_TRUE(r.table) << r.error.toStdString();
  ASSERT_EQ(r.table->rows.size(), 65536u);
  ASSERT_EQ(r.table->columns, 256);
  EXPECT_EQ(r.table->rows[0].mid(0, 3), row({"编号", "金额", ""}));
  EXPECT_EQ(r.table->rows[1].mid(0, 3), row({"1", "2.5", ""}));
  EXPECT_EQ(r.table->rows[65535][255], QStringLiteral("远"));
  EXPECT_EQ(r.table->rows[65535].count(QString()), 255);
  EXPECT_TRUE(r.table->rows[2].isSharedWith(r.table->rows[65534]));
  EXPECT_TRUE(r.table->rows[2].isSharedWith(r.table->rows[30000]));
  ASSERT_TRUE(r.compact) << r.compactError.toStdString();
  ASSERT_EQ(r.compact->rows, 65536u);
  ASSERT_EQ(r.compact->columns, 256);
  EXPECT_EQ(r.compact->cell(1, 1), "2.5");
  EXPECT_EQ(r.compact->cell(65535, 255), "远");
  EXPECT_EQ(r.compact->cell(65535, 254), "");

  const QString path = dir.filePath(QStringLiteral("stray.xls"));
  QString error;
  const auto shape = excel::readSheetCompact(path, QStringLiteral("收入"), &error, {}, 6);
  ASSERT_TRUE(shape) << error.toStdString();
  EXPECT_EQ(shape->columns, 256);
  EXPECT_EQ(shape->rows, 0u);
  EXPECT_TRUE(shape->ends.empty());
  // As wide as the caller allows: the whole table.
  const auto wide = excel::readSheetCompact(path, QStringLiteral("收入"), &error, {}, 256);
  ASSERT_TRUE(wide) << error.toStdString();
  EXPECT_EQ(wide->rows, 65536u);
}

// Messages that quote a file name quote a long one in part (a name of 240 characters would run off
// the screen): a FIFO, a file too large, a text file, a workbook of an older Excel or encrypted,
// damaged globals, a compound document without a workbook and a package that is no workbook.
TEST(XlsReader, MessagesQuoteALongFileNameInPart) {
  const QString stem = QStringLiteral("教会") + QString(QLatin1Char('x')).repeated(234);
  Book8 plain;
  plain.sheet(QStringLiteral("收入"), record(0x0203, cellHead(0, 0) + le64(1)));
  QByteArray noEnd = plain.stream();
  noEnd.chop(16 + 18 + 4 + 4); // the sheet (its BOF, a number and its EOF), and the globals' EOF
  QByteArray encrypted = plain.stream();
  encrypted.insert(encrypted.indexOf(record(0x0042, le16(1200))), record(0x002F, le16(0) + le16(1) + le16(2)));
  struct Case {
    const char *kind;
    const char *text; // the message with %1 for the shortened name
  };
  const Case cases[] = {
      {"fifo", "“%1”不是普通文件，不能作为Excel工作簿读取。"},
      {"large", "“%1”太大，无法读取。"},
      {"text", "“%1”不是Excel工作簿（.xls 或 .xlsx）。"},
      {"older", "“%1”是Excel 4.0或更早版本的工作簿，无法读取。\r\n请在电子表格程序中打开它，另存为Excel工作簿（.xlsx），再导入。"},
      {"encrypted", "“%1”已加密（设有密码或保护），无法读取。\r\n请在电子表格程序中打开它，去掉密码和保护后另存为Excel工作簿（.xlsx），再导入。"},
      {"damaged", "“%1”无法读取，文件可能已损坏。"},
      {"no workbook", "“%1”不是可读的Excel工作簿（.xls）。"},
      {"package", "“%1”文件不是可读的Excel工作簿（.xlsx）。"},
  };
  QTemporaryDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    const QString name = stem.left(236 - int(std::strlen(c.kind))) + QLatin1String(c.kind) + ".xls";
    ASSERT_EQ(name.size(), 240);
    const QString path = dir.filePath(name);
    const QByteArray kind(c.kind);
    if (kind == "fifo") {
      ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "damaged") {
      writeCompoundDocument(path, "Workbook", noEnd);
    } else if (kind == "encrypted") {
      writeCompoundDocument(path, "Workbook", encrypted);
    } else if (kind == "no workbook") {
      writeCompoundDocument(path, "Pictures", plain.stream());
    } else {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      if (kind == "large") {
        f.write("PK\x03\x04");
        ASSERT_TRUE(f.resize(excel::kMaxFileBytes + 1)); // sparse: no disk taken
      } else if (kind == "older") {
        f.write(record(0x0409, le16(0) + le16(0x0010) + le16(0)) + record(0x000A, {}));
      } else if (kind == "package") {
        f.write(QByteArray("PK\x03\x04") + QByteArray(100, 'z'));
      } else {
        f.write("编号,金额\n");
      }
    }
    const QString told = QString::fromUtf8(c.text).arg(messageExcerpt(name));
    ASSERT_LT(told.size(), 120);
    QString error;
    EXPECT_TRUE(excel::listSheets(path, &error).isEmpty());
    EXPECT_EQ(error, told);
    if (kind == "package")
      continue; // the sheet's own reader names no file
    expectBothReads(test::readBoth(path, QStringLiteral("收入")), {}, told);
  }
}

// Damaged and hostile workbooks: every length, count and offset read from the file is checked
// against the bytes there. Each gives its message in the list and in both reads, and no crash.
TEST(XlsReader, DamagedWorkbooksGiveMessages) {
  const QString sheet = QStringLiteral("收入");
  const QString damaged = damagedSheet(sheet);
  const QString notWorkbook = QStringLiteral("“%1.xls”不是可读的Excel工作簿（.xls）。");
  const QString olderExcel = QStringLiteral("“%1.xls”是Excel 4.0或更早版本的工作簿，无法读取。\r\n"
                                            "请在电子表格程序中打开它，另存为Excel工作簿（.xlsx），再导入。");
  const QString encrypted = QStringLiteral("“%1.xls”已加密（设有密码或保护），无法读取。\r\n"
                                           "请在电子表格程序中打开它，去掉密码和保护后另存为Excel工作簿（.xlsx），再导入。");
  auto unreadable = [&](const char *cell) {
    const QString at = QString::fromLatin1(cell);
    return QStringLiteral("工作表“收入”第%1行第%2列的单元格无法读取，不能导入。\r\n没有导入任何数据。")
        .arg(at.mid(1), at.left(1));
  };
  struct Case {
    const char *name;
    QByteArray stream;
    QString listError; // "" when the sheet is listed
    QString readError; // "" when the sheet reads, to `rows`
    std::vector<QStringList> rows;
  };
  auto book = [&](const QByteArray &globals, const QByteArray &cells) {
    Book8 b;
    b.globals = globals;
    b.sheet(sheet, cells);
    return b.stream();
  };
  const QByteArray two = text8(QStringLiteral("一")) + text8(QStringLiteral("二"));
  auto withOffset = [&](qint64 at) {
    Book8 b;
    b.sheet(sheet, record(0x0203, cellHead(0, 0) + le64(1)));
    b.sheets.back().at = at;
    return b.stream();
  };
  QByteArray noEnd = book({}, {});
  noEnd.chop(20 + 4 + 4); // the sheet's BOF and EOF, and the globals' EOF
  auto oldBof = [](int type) { return record(type, le16(0) + le16(0x0010)) + record(0x000A, {}); };
  QByteArray nested;
  for (int i = 0; i < 9; ++i)
    nested += record(0x0809, le16(0x0600) + le16(0x0020) + le32(0) + le32(0));
  QByteArray cutRecord = book({}, record(0x0203, cellHead(0, 0) + le64(1)));
  cutRecord.chop(4); // the sheet's EOF
  cutRecord += le16(0x0203) + le16(0xFFFF) + QByteArray(20, '\0');
  // Read without its length checked, this end would close a sheet that reads.
  QByteArray cutEnd = book({}, record(0x0203, cellHead(0, 0) + le64(1)));
  cutEnd.chop(4);
  cutEnd += le16(0x000A) + le16(20) + QByteArray(4, '\0');
  const Case cases[] = {
      {"counts more strings than there are", book(sst(9, {two}), labelSst(0, 0, 0) + labelSst(0, 1, 1)), {}, {},
       {row({"一", "二"})}},
      {"a cell of a string not there", book(sst(9, {two}), labelSst(0, 0, 2)), {}, damaged, {}},
      {"a string cut off where its CONTINUE should be",
       book(sst(1, {le16(10) + char(1) + chars(QStringLiteral("一二三"))}), labelSst(0, 0, 0)), {}, damaged, {}},
      {"a string going on in a CONTINUE cut short",
       book(sst(1, {le16(10) + char(1) + chars(QStringLiteral("一二三")), char(1) + chars(QStringLiteral("四"))}),
            labelSst(0, 0, 0)),
       {}, damaged, {}},
      {"half a character at a record's end",
       book(sst(1, {le16(2) + char(1) + chars(QStringLiteral("一")) + 'x', char(1) + chars(QStringLiteral("二"))}),
            labelSst(0, 0, 0)),
       {}, damaged, {}},
      {"rich text runs past the end",
       book(sst(1, {le16(1) + char(0x09) + le16(1000) + chars(QStringLiteral("一")) + QByteArray(8, 'R')}),
            labelSst(0, 0, 0)),
       {}, damaged, {}},
      {"a phonetic block past the end",
       book(sst(1, {le16(1) + char(0x05) + le32(0x7FFFFFFF) + chars(QStringLiteral("一"))}), labelSst(0, 0, 0)), {},
       damaged, {}},
      {"a text's length past its record", book({}, record(0x0204, cellHead(0, 0) + le16(100) + char(1) + chars(QStringLiteral("abc")))),
       {}, damaged, {}},
      {"a formula's text result past its record",
       book({}, formula(0, 0, 0, 0, 0) + record(0x0207, le16(50) + char(0) + "abc")), {}, damaged, {}},
      {"a row of numbers whose last column is not its own",
       book({}, record(0x00BD, le16(0) + le16(1) + le16(0) + le32(rkInt(1)) + le16(0) + le32(rkInt(2)) + le16(9))),
       {}, damaged, {}},
      {"a row of numbers without a number", book({}, record(0x00BD, le16(0) + le16(1) + le16(1))), {}, unreadable("B1"), {}},
      {"a number record too short", book({}, record(0x0203, cellHead(0, 0) + le32(0))), {}, unreadable("A1"), {}},
      {"a shared string cell too short", book(sst(1, {two}), record(0x00FD, cellHead(0, 0))), {}, unreadable("A1"), {}},
      // The layout goes by the id: a number of Excel 97 under the id of Excel 2.1 lacks a byte.
      {"a number of another layout under an older id", book({}, record(0x0003, cellHead(2, 3) + le64(1))), {},
       unreadable("D3"), {}},
      {"a formula without its result", book({}, record(0x0406, cellHead(0, 2) + le32(0))), {}, unreadable("C1"), {}},
      {"a boolean without its value", book({}, record(0x0005, cellHead(0, 0) + char(0) + char(1))), {}, unreadable("A1"), {}},
      {"a cell record without its place", book({}, record(0x0203, le16(0))), {}, damaged, {}},
      {"a number that is none", book({}, record(0x0203, cellHead(1, 1) + le32(0) + le32(0x7FF80000))), {}, unreadable("B2"), {}},
      {"a record claiming bytes past the stream", cutRecord, {}, damaged, {}},
      {"the sheet's end claiming bytes past the stream", cutEnd, {}, damaged, {}},
      {"a sheet's records past the stream", withOffset(0x7FFFFFFF), {}, damaged, {}},
      {"a sheet's records at the globals", withOffset(0), {}, damaged, {}},
      {"charts nested past any real depth", book({}, nested), {}, damaged, {}},
      {"globals without their end", noEnd, QStringLiteral("“%1.xls”无法读取，文件可能已损坏。"), {}, {}},
      {"Excel 2.1", oldBof(0x0009), olderExcel, {}, {}},
      {"Excel 3.0", oldBof(0x0209), olderExcel, {}, {}},
      {"Excel 4.0", oldBof(0x0409), olderExcel, {}, {}},
      {"protected by a password", book(record(0x002F, le16(1) + QByteArray(52, '\x11')), record(0x0203, cellHead(0, 0) + le64(1))),
       encrypted, {}, {}},
      {"encrypted by XOR", book(record(0x002F, le16(0) + le16(0x1234) + le16(0x5678)), record(0x0203, cellHead(0, 0) + le64(1))),
       encrypted, {}, {}},
  };
  QTemporaryDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString name = QString::fromUtf8(c.name);
    const Read r = readBook(dir, name, c.stream, sheet);
    if (!c.listError.isEmpty()) {
      const QString told = c.listError.arg(name);
      EXPECT_TRUE(r.sheets.isEmpty());
      EXPECT_EQ(r.listError, told);
      EXPECT_EQ(r.error, told);
      EXPECT_EQ(r.compactError, told);
      continue;
    }
    EXPECT_EQ(r.sheets, QStringList{sheet}) << r.listError.toStdString();
    expectBothReads(r, c.rows, c.readError);
  }
}

// Cells of shared strings point at one copy of each, in whatever order the records come: one
// string in many cells, in the header and below it, rows out of order, a place written twice (the
// later cell stands), a text of its own between them. Both tables read the same.
TEST(XlsReader, SharedStringsInAnyOrderPointAtOneCopy) {
  const QString sheet = QStringLiteral("收入");
  const QList<QByteArray> pieces{text8(QStringLiteral("奉献")) + text8(QStringLiteral("什一")) + text8(QStringLiteral("未用"))};
  const QByteArray own = record(0x0204, cellHead(0, 2) + text8(QStringLiteral("标签")));
  struct Case {
    const char *name;
    QByteArray cells;
    std::vector<QStringList> rows;
    size_t kept; // bytes of the table's texts
  };
  const Case cases[] = {
      {"in order", labelSst(0, 0, 0) + labelSst(0, 1, 1) + own + labelSst(1, 0, 1) + labelSst(1, 1, 0) + labelSst(2, 1, 0),
       {row({"奉献", "什一", "标签"}), row({"什一", "奉献", ""}), row({"", "奉献", ""})}, 18},
      {"rows out of order", labelSst(2, 1, 0) + labelSst(1, 0, 1) + labelSst(0, 0, 0) + own + labelSst(0, 1, 1),
       {row({"奉献", "什一", "标签"}), row({"什一", "", ""}), row({"", "奉献", ""})}, 18},
      {"rows out of order, each string once", labelSst(1, 0, 1) + own + labelSst(0, 0, 0),
       {row({"奉献", "", "标签"}), row({"什一", "", ""})}, 18},
      {"a place written twice", labelSst(0, 0, 0) + labelSst(0, 1, 0) + own + labelSst(0, 0, 1) + labelSst(1, 1, 1),
       {row({"什一", "奉献", "标签"}), row({"", "什一", ""})}, 18},
  };
  QTemporaryDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Book8 book;
    book.globals = sst(3, pieces);
    book.sheet(sheet, c.cells);
    const Read r = readBook(dir, QString::fromUtf8(c.name), book.stream(), sheet);
    expectBothReads(r, c.rows);
    ASSERT_TRUE(r.compact);
    EXPECT_EQ(r.compact->pool.size(), c.kept);
  }
}

// A text shared by many cells is held once while it is read, and the sheet's texts as a whole
// are bounded: one of 32,767 characters in cells past a gibibyte of text is refused as too large.
TEST(XlsReader, SharedTextInTooManyCellsIsTooLarge) {
  const QString longest = QString(QStringLiteral("长")).repeated(32767);
  QList<QByteArray> pieces;
  const QByteArray whole = chars(longest);
  pieces << le16(int(longest.size())) + char(1) + whole.left(8000);
  for (qsizetype at = 8000; at < whole.size(); at += 8000)
    pieces << char(1) + whole.mid(at, 8000);
  const int cells = int((excel::kMaxPartBytes / longest.toUtf8().size()) + 1);
  QByteArray records;
  for (int i = 0; i < cells; ++i)
    records += labelSst(i / 4, i % 4, 0);
  Book8 book;
  book.globals = sst(1, pieces);
  book.sheet(QStringLiteral("备注"), records);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("shared.xls"));
  writeCompoundDocument(path, "Workbook", book.stream());
  // Both forms keep the bound: the whole table of it would hold gibibytes of strings.
  expectBothReads(test::readBoth(path, QStringLiteral("备注")), {}, QStringLiteral("工作表“备注”太大，无法读取。"));
}

// Runs in a child of the test below: reads the workbooks in the folder it is given on a thread of
// its own, as the import window does, with the process's address space bounded a little above
// what it takes already.
TEST(XlsOutOfMemoryChild, Run) {
  const QString folder = qEnvironmentVariable("TC_XLS_OOM_CHILD");
  if (folder.isEmpty())
    GTEST_SKIP() << "runs only as the child of XlsReader.RunningOutOfMemoryIsARefusal";
  QFile status(QStringLiteral("/proc/self/status"));
  ASSERT_TRUE(status.open(QIODevice::ReadOnly));
  qint64 vmKb = 0;
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith("VmSize:"))
      vmKb = line.mid(7).trimmed().split(' ').first().toLongLong();
  ASSERT_GT(vmKb, 0);
  const rlimit bound{rlim_t(vmKb + (48 << 10)) << 10, RLIM_INFINITY};
  ASSERT_EQ(setrlimit(RLIMIT_AS, &bound), 0);
  QStringList told;
  std::unique_ptr<QThread> thread(QThread::create([&] {
    for (const auto &[file, sheet] : {std::pair{"对角.xls", "对角"}, {"长文本.xlsx", "Sheet1"}}) {
      const QString path = folder + "/" + QString::fromUtf8(file);
      QString compact, whole;
      const bool compactRead = bool(excel::readSheetCompact(path, QString::fromUtf8(sheet), &compact));
      const bool wholeRead = bool(excel::readSheet(path, QString::fromUtf8(sheet), &whole));
      told << QStringLiteral("CHILD-%1-COMPACT:%2").arg(QString::fromUtf8(file), compactRead ? QStringLiteral("read") : compact)
           << QStringLiteral("CHILD-%1-WHOLE:%2").arg(QString::fromUtf8(file), wholeRead ? QStringLiteral("read") : whole);
    }
  }));
  thread->start();
  thread->wait();
  std::printf("%s\n", told.join('\n').toUtf8().constData());
  std::fflush(stdout);
}

// Memory running out inside a read, past what its bounds foresee, refuses the sheet as too large
// on the thread that reads it, and the program goes on: where the table is made (an .xls sheet of
// one cell a row, each in another column, whose compact table takes 64 MiB and whole one more),
// and where the cells are taken as the reader hands them on (an .xlsx of 200 MB of text in
// 100,000 rows; its reader calls from inside the XML parser's callbacks).
TEST(XlsReader, RunningOutOfMemoryIsARefusal) {
  QByteArray cells;
  for (int r = 0; r < 65536; ++r)
    cells += record(0x0203, cellHead(r, r % 256) + le64(r));
  Book8 book;
  book.sheet(QStringLiteral("对角"), cells);
  QTemporaryDir dir;
  writeCompoundDocument(dir.filePath(QStringLiteral("对角.xls")), "Workbook", book.stream());
  const std::string text(1000, 'x');
  ASSERT_TRUE(excel::writeTextWorkbook(dir.filePath(QStringLiteral("长文本.xlsx")), 100000, 2,
                                       [&](size_t r, int c) { return std::string_view(text).substr(r % 7 + size_t(c)); }));
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TC_XLS_OOM_CHILD"), dir.path());
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=XlsOutOfMemoryChild.Run")});
  ASSERT_TRUE(child.waitForFinished(120000));
  const QString out = QString::fromUtf8(child.readAllStandardOutput());
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out.toStdString();
  EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
  for (const char *read : {"对角.xls-COMPACT:工作表“对角”", "对角.xls-WHOLE:工作表“对角”", "长文本.xlsx-COMPACT:工作表“Sheet1”",
                           "长文本.xlsx-WHOLE:工作表“Sheet1”"})
    EXPECT_TRUE(out.contains(QStringLiteral("CHILD-") + QString::fromUtf8(read) + QStringLiteral("太大，无法读取。\n")))
        << read << "\n" << out.toStdString();
}

// A BIFF8 workbook without RECALCID is refused as never calculated only when no formula of it
// holds a result; a sheet whose first formula holds an empty text and a later one a result reads,
// and so does one whose result stands in another sheet.
TEST(XlsReader, EmptyFirstFormulaOfACalculatedWorkbookReads) {
  const QByteArray header = record(0x0204, cellHead(0, 0) + text8(QStringLiteral("空"))) +
                            record(0x0204, cellHead(0, 1) + text8(QStringLiteral("值")));
  const QByteArray empties = formula(1, 0, 0, 0, 3) + formula(1, 1, 0, 0, 3);
  const QString never = QStringLiteral("工作表“收入”第2行第A列的公式没有保存计算结果，不能导入。\r\n"
                                       "请先用电子表格程序（如 LibreOffice 或 Excel）打开这个工作簿并保存，再导入。\r\n"
                                       "没有导入任何数据。");
  struct Case {
    const char *name;
    Book8 book;
    std::vector<QStringList> rows;
    QString refusal;
  };
  std::vector<Case> cases;
  cases.push_back({"a later formula holds a result", {}, {row({"空", "值"}), row({"", "12.5"})}, {}});
  cases.back().book.sheet(QStringLiteral("收入"), header + formula(1, 0, 0, 0, 3) + formula(1, 1, 0, 12.5));
  cases.push_back({"a later formula under an older id holds a result", {}, {row({"空", "值"}), row({"", "12.5"})}, {}});
  cases.back().book.sheet(QStringLiteral("收入"), header + formula(1, 0, 0, 0, 3) + formula(1, 1, 0, 12.5, -1, 0, 0x0406));
  cases.push_back({"a later formula holds a text", {}, {row({"空", "值"}), row({"", "有"})}, {}});
  cases.back().book.sheet(QStringLiteral("收入"),
                          header + formula(1, 0, 0, 0, 3) + formula(1, 1, 0, 0, 0) + record(0x0207, text8(QStringLiteral("有"))));
  cases.push_back({"another sheet's formula holds a result", {}, {row({"空", "值"})}, {}});
  cases.back().book.sheet(QStringLiteral("收入"), header + empties).sheet(QStringLiteral("其他"), formula(0, 0, 0, 1));
  cases.push_back({"no formula holds a result", {}, {}, never});
  cases.back().book.sheet(QStringLiteral("收入"), header + empties).sheet(QStringLiteral("其他"), formula(0, 0, 0, 0, 3));
  cases.push_back({"calculated by a program that says so", {}, {row({"空", "值"})}, {}});
  cases.back().book.globals = record(0x01C1, le16(0x01C1) + le16(0) + le32(1));
  cases.back().book.sheet(QStringLiteral("收入"), header + empties);
  QTemporaryDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Read r = readBook(dir, QString::fromUtf8(c.name), c.book.stream(), QStringLiteral("收入"));
    expectBothReads(r, c.rows, c.refusal);
  }
}

// Excel 5.0/95 workbooks keep their formulas' results the same way, with texts in the workbook's
// codepage (here GBK) and here 1904 dates. A text result whose record is missing, before the next
// cell or the sheet's end, is no result; one whose record is cut short is a damaged file; an
// error value refuses, the result of a formula or typed in.
TEST(XlsReader, FormulaCellsOfExcel95Workbooks) {
  QTemporaryDir dir;
  const QString noResult = QStringLiteral("工作表“收入”第2行第C列的公式没有保存计算结果，不能导入。\r\n"
                                          "请先用电子表格程序（如 LibreOffice 或 Excel）打开这个工作簿并保存，再导入。\r\n"
                                          "没有导入任何数据。");
  const QByteArray goodCells = formula(1, 0, 0, 12.5) + formula(1, 1, 1, 38629) + formula(1, 2, 0, 0, 0) +
                               record(0x0207, le16(4) + gbk(QStringLiteral("奉献"))); // the length in bytes
  struct Case {
    const char *name;
    QByteArray book;
    std::vector<QStringList> rows;
    QString refusal;
  };
  const Case cases[] = {
      {"excel 5", excel5Book(goodCells), {row({"金额", "date", "from"}), row({"12.5", "2009-10-05", "奉献"})}, {}},
      // Excel 2.1's label keeps a length of one byte; a STRING under its id is as in Excel 5.0.
      {"older ids",
       excel5Book(record(0x0003, cellHead2(1, 0) + le64(12.5)) + record(0x0002, cellHead2(1, 1, 1) + le16(38629)) +
                  record(0x0004, cellHead2(1, 2) + char(4) + gbk(QStringLiteral("奉献"))) +
                  formula(2, 2, 0, 0, 0, 0, 0x0206) + record(0x0007, le16(4) + gbk(QStringLiteral("什一")))),
       {row({"金额", "date", "from"}), row({"12.5", "2009-10-05", "奉献"}), row({"", "", "什一"})}, {}},
      {"error typed in under an older id",
       excel5Book(record(0x0005, cellHead2(1, 1) + char(0x07) + char(1))), {},
       QStringLiteral("工作表“收入”第2行第B列是错误值“#DIV/0!”，不能导入。\r\n没有导入任何数据。")},
      {"text result missing",
       excel5Book(formula(1, 0, 0, 12.5) + formula(1, 2, 0, 0, 0) + formula(1, 1, 1, 38629)),
       {},
       noResult},
      {"error result", excel5Book(formula(1, 1, 0, 0, 2, 0x17)), {},
       QStringLiteral("工作表“收入”第2行第B列是错误值“#REF!”，不能导入。\r\n没有导入任何数据。")},
      {"error typed in", excel5Book(record(0x0205, le16(1) + le16(2) + le16(0) + char(0x2A) + char(1))), {},
       QStringLiteral("工作表“收入”第2行第C列是错误值“#N/A”，不能导入。\r\n没有导入任何数据。")},
      {"text result never comes before the sheet's end", excel5Book(formula(1, 0, 0, 12.5) + formula(1, 2, 0, 0, 0)),
       {}, noResult},
      {"text result cut short",
       excel5Book(formula(1, 2, 0, 0, 0) + record(0x0207, le16(10) + gbk(QStringLiteral("奉献")))),
       {}, QStringLiteral("工作表“收入”无法读取，文件可能已损坏。")},
      {"text result without its length", excel5Book(formula(1, 2, 0, 0, 0) + record(0x0207, QByteArray(1, '\0'))), {},
       QStringLiteral("工作表“收入”无法读取，文件可能已损坏。")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath(QString::fromUtf8(c.name) + ".xls");
    writeCompoundDocument(path, "Book", c.book);
    QString error;
    ASSERT_EQ(excel::listSheets(path, &error), QStringList{QStringLiteral("收入")}) << error.toStdString();
    expectBothReads(test::readBoth(path, QStringLiteral("收入")), c.rows, c.refusal);
  }
}

namespace {

// A workbook xlwt writes; what the script prints (JSON) is what it wrote.
QJsonDocument xlwtBook(const QString &path, const QString &script) {
  return QJsonDocument::fromJson(test::python(QStringLiteral("import sys, json, datetime, xlwt\n") + script, {path}).toUtf8());
}

std::vector<QStringList> jsonRows(const QJsonArray &rows) {
  std::vector<QStringList> out;
  for (const QJsonValue &r : rows) {
    QStringList cells;
    for (const QJsonValue &c : r.toArray())
      cells << c.toString();
    out.push_back(cells);
  }
  return out;
}

} // namespace

// Long texts from xlwt read whole, wherever the records break them: 长×8179 and 尾, a text of
// 32,767 characters in 300 rows, 50 texts of 4,500 characters, and texts of many lengths, Chinese,
// Latin and mixed. Read twice, they give the same table.
TEST(XlsReader, LongTextsFromXlwtReadWhole) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("长文本.xls"));
  const QJsonDocument written = xlwtBook(path, QStringLiteral(R"py(
texts = ["长" * 8179 + "尾"]
texts += [("奉献%d，" % k * 900)[:4500] for k in range(50)]
for n in [1, 2, 127, 128, 255, 256, 4095, 4096, 4097, 8190, 8191, 8192, 8193, 8223, 8224, 8225, 10000, 16384, 20000, 32767]:
    texts += [("中" * n), ("a" * n), ("a中" * n)[:n], ("é" * n)]
shared = "".join(chr(0x4e00 + i % 20000) for i in range(32767))
rows = [["编号", "备注"]] + [[str(i + 1), t] for i, t in enumerate(texts)]
rows += [[str(len(rows) + i), shared] for i in range(300)]
wb = xlwt.Workbook(encoding="utf-8")
ws = wb.add_sheet("备注")
for r, cells in enumerate(rows):
    ws.write(r, 0, int(cells[0]) if r else cells[0])
    ws.write(r, 1, cells[1])
wb.save(sys.argv[1])
print(json.dumps(rows, ensure_ascii=False))
)py"));
  const std::vector<QStringList> expected = jsonRows(written.array());
  ASSERT_GT(expected.size(), 400u);
  QString error;
  ASSERT_EQ(excel::listSheets(path, &error), QStringList{QStringLiteral("备注")}) << error.toStdString();
  const auto table = excel::readSheet(path, QStringLiteral("备注"), &error);
  ASSERT_TRUE(table) << error.toStdString();
  ASSERT_EQ(table->rows.size(), expected.size());
  for (size_t r = 0; r < expected.size(); ++r)
    ASSERT_EQ(table->rows[r], expected[r]) << "row " << r;
  const auto first = excel::readSheetCompact(path, QStringLiteral("备注"), &error);
  ASSERT_TRUE(first) << error.toStdString();
  EXPECT_EQ(compactRows(*first), expected);
  const auto again = excel::readSheetCompact(path, QStringLiteral("备注"), &error);
  ASSERT_TRUE(again) << error.toStdString();
  EXPECT_EQ(again->pool, first->pool);
  EXPECT_EQ(again->ends, first->ends);
  EXPECT_EQ(again->begins, first->begins);
}

// Numbers stored as RK values and whole, booleans, and plain date cells of xlwt in the 1900 and
// 1904 systems: every day count shows its own day (2100-03-01 and later included), and a duration
// its whole length.
TEST(XlsReader, NumbersDatesAndBooleansFromXlwt) {
  QTemporaryDir dir;
  for (const bool date1904 : {false, true}) {
    SCOPED_TRACE(date1904 ? "1904" : "1900");
    const std::vector<QStringList> expected = {
        row({"0", "1", "-7", "536870911", "536870912", "1.25", "0.1", "0.333333333333333", "1e+20", "-3.5", ""}),
        row({"TRUE", "FALSE", "", "", "", "", "", "", "", "", ""}),
        date1904 ? row({"1904-01-01", "1904-02-29", "1904-03-01", "2008-02-29", "2100-02-28", "2100-03-01", "2100-12-31",
                        "9999-12-31", "2009-12-31 18:30:00", "36:00:00", "36:00:00"})
                 : row({"1900-01-01", "1900-02-28", "1900-03-01", "2008-02-29", "2100-02-28", "2100-03-01", "2100-12-31",
                        "9999-12-31", "2009-12-31 18:30:00", "36:00:00", "36:00:00"}),
    };
    const QString path = dir.filePath(date1904 ? QStringLiteral("1904.xls") : QStringLiteral("1900.xls"));
    xlwtBook(path, QStringLiteral(R"py(
wb = xlwt.Workbook(encoding="utf-8")
wb.dates_1904 = %1
ws = wb.add_sheet("数值")
for c, v in enumerate([0, 1, -7, 536870911, 536870912, 1.25, 0.1, 1 / 3, 1e20, -3.5]):
    ws.write(0, c, v)
ws.write(1, 0, True); ws.write(1, 1, False)
day = xlwt.easyxf(num_format_str="yyyy-mm-dd")
early = 1904 if wb.dates_1904 else 1900
days = [datetime.date(early, 1, 1), datetime.date(early, 2, 28 + (early == 1904)), datetime.date(early, 3, 1),
        datetime.date(2008, 2, 29), datetime.date(2100, 2, 28), datetime.date(2100, 3, 1), datetime.date(2100, 12, 31),
        datetime.date(9999, 12, 31)]
for c, d in enumerate(days):
    ws.write(2, c, d, day)
ws.write(2, 8, datetime.datetime(2009, 12, 31, 18, 30), xlwt.easyxf(num_format_str="yyyy-mm-dd hh:mm:ss"))
ws.write(2, 9, 1.5, xlwt.easyxf(num_format_str="[hh]:mm:ss"))
ws.write(2, 10, 1.5, xlwt.easyxf(num_format_str="[h]:mm:ss"))
wb.save(sys.argv[1])
print("[]")
)py")
                           .arg(date1904 ? QStringLiteral("True") : QStringLiteral("False")));
    QString error;
    const auto table = excel::readSheet(path, QStringLiteral("数值"), &error);
    ASSERT_TRUE(table) << error.toStdString();
    EXPECT_EQ(table->rows, expected);
  }
}
