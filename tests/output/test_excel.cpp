#include "excel.h"
#include "sheetrows.h"
#include "support.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tc;

namespace {

using test::compactRows;
using test::expectBothReads;
using test::readFile;
using test::row;
using test::writeFile;

// Runs a Python script with Debian's interpreter (python3-openpyxl, python3-xlwt); its stdout.
QByteArray python(const QString &script, const QStringList &args = {}) {
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
  EXPECT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  return p.readAllStandardOutput();
}

// What openpyxl sees in a workbook: {sheet: [[{"v": value, "t": type, "f": number_format}...]...]}.
QJsonObject openpyxlView(const QString &path) {
  const QString script = QStringLiteral(R"(
import json, sys, datetime, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
out = {}
for ws in wb.worksheets:
    rows = []
    for row in ws.iter_rows():
        cells = []
        for c in row:
            v = c.value
            if isinstance(v, (datetime.datetime, datetime.date)):
                v = v.isoformat()
            cells.append({"v": v, "t": type(c.value).__name__, "f": c.number_format, "c": c.coordinate})
        rows.append(cells)
    out[ws.title] = rows
print(json.dumps(out, ensure_ascii=False))
)");
  return QJsonDocument::fromJson(python(script, {path})).object();
}

// A workbook as LibreOffice saves it, as .xls and as .xlsx, with its formulas' results stored;
// nullopt when LibreOffice is not installed.
struct SavedByCalc {
  QString xls, xlsx;
};
std::optional<SavedByCalc> savedByCalc(const QString &source, const QString &outDir) {
  const auto xls = test::calcConvert({source}, QStringLiteral("xls"), outDir);
  const auto xlsx = test::calcConvert({source}, QStringLiteral("xlsx"), outDir);
  if (!xls || !xlsx)
    return std::nullopt;
  if (xls->size() != 1 || xlsx->size() != 1) {
    ADD_FAILURE() << "LibreOffice saved " << xls->size() << " .xls and " << xlsx->size() << " .xlsx files";
    return std::nullopt;
  }
  return SavedByCalc{xls->first(), xlsx->first()};
}

// Each (file, sheet), read whole, holds the rows `shown`.
void expectEverySheetShows(std::initializer_list<std::pair<QString, QString>> sheets,
                           const std::vector<QStringList> &shown) {
  for (const auto &[file, sheet] : sheets) {
    SCOPED_TRACE((QFileInfo(file).fileName() + " " + sheet).toStdString());
    QString error;
    const auto table = excel::readSheet(file, sheet, &error);
    ASSERT_TRUE(table) << error.toStdString();
    EXPECT_EQ(table->rows, shown);
  }
}


// A package of the parts the reader reads, written by Python's zipfile: one sheet "收入" whose
// <sheetData> holds `sheetData`, and a shared strings part of `empties` empty strings (<si/>,
// written in pieces, so that millions take no memory here) followed by the <si> elements
// `sharedStrings`; no shared strings part at all when `sharedStrings` is nullopt.
void writeRawXlsx(const QString &path, const QString &sheetData, const std::optional<QString> &sharedStrings,
                  qint64 empties = 0) {
  python(QStringLiteral(R"(
import sys, zipfile
path, sheet, strings, empties = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
ns = "http://schemas.openxmlformats.org/"
rel = ns + "officeDocument/2006/relationships/"
rels = '<Relationship Id="r1" Type="%sworksheet" Target="worksheets/sheet1.xml"/>' % rel
if strings != "-":
    rels += '<Relationship Id="r2" Type="%ssharedStrings" Target="sharedStrings.xml"/>' % rel
parts = {
    "[Content_Types].xml": '<Types xmlns="%spackage/2006/content-types"/>' % ns,
    "_rels/.rels": '<Relationships xmlns="%spackage/2006/relationships"><Relationship Id="r1" Type="%sofficeDocument" Target="xl/workbook.xml"/></Relationships>' % (ns, rel),
    "xl/workbook.xml": '<workbook xmlns="%sspreadsheetml/2006/main" xmlns:r="%sofficeDocument/2006/relationships"><sheets><sheet name="收入" sheetId="1" r:id="r1"/></sheets></workbook>' % (ns, ns),
    "xl/_rels/workbook.xml.rels": '<Relationships xmlns="%spackage/2006/relationships">%s</Relationships>' % (ns, rels),
    "xl/worksheets/sheet1.xml": '<worksheet xmlns="%sspreadsheetml/2006/main"><sheetData>%s</sheetData></worksheet>' % (ns, sheet),
}
with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
    for name, text in parts.items():
        z.writestr(name, text)
    if strings != "-":
        with z.open("xl/sharedStrings.xml", "w", force_zip64=True) as f:
            f.write(('<sst xmlns="%sspreadsheetml/2006/main">' % ns).encode())
            piece = b"<si/>" * 1000000
            while empties > 0:
                f.write(piece if empties >= 1000000 else b"<si/>" * empties)
                empties -= 1000000
            f.write(strings.encode() + b"</sst>")
)"),
         {path, sheetData, sharedStrings.value_or(QStringLiteral("-")), QString::number(empties)});
}

// A line of /proc/self/status in kB ("VmHWM", "VmSize"); -1 when there is none.
long statusKb(const char *key) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly))
    return -1;
  const QByteArray prefix = QByteArray(key) + ':';
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.startsWith(prefix))
      return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
  return -1;
}

// How much the resident set of this process grows at most while `work` runs, in MB: the kernel's
// high-water mark is reset (clear_refs 5) before it. -1 when the mark cannot be reset.
template <typename Work> double peakGrowthMb(Work &&work) {
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
    return -1;
  clear.close();
  const long before = statusKb("VmRSS");
  work();
  return (statusKb("VmHWM") - before) / 1024.0;
}


// In a child process: caps the address space `capMb` above what is mapped already, reads the
// sheet "收入" both ways, prints both messages and ends: with 0 when both refused it as too large.
[[noreturn]] void readBothUnderCap(const QString &path, long capMb = 48) {
  const long sizeKb = statusKb("VmSize");
  rlimit cap{};
  cap.rlim_cur = cap.rlim_max = rlim_t(sizeKb + capMb * 1024) * 1024;
  if (sizeKb < 0 || ::setrlimit(RLIMIT_AS, &cap) != 0)
    std::_Exit(2);
  QString compactError, wholeError;
  const bool compact = excel::readSheetCompact(path, QStringLiteral("收入"), &compactError).has_value();
  const bool whole = excel::readSheet(path, QStringLiteral("收入"), &wholeError).has_value();
  std::fprintf(stderr, "compact: %s\nwhole: %s\n", qUtf8Printable(compactError), qUtf8Printable(wholeError));
  const QString tooLarge = QStringLiteral("工作表“收入”太大，无法读取。");
  std::_Exit(!compact && !whole && compactError == tooLarge && wholeError == tooLarge ? 0 : 1);
}

} // namespace

TEST(ExcelWorkbookForm, EveryCellIsTextAndNothingIsLost) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/导出.xlsx";
  std::vector<QStringList> rows;
  QStringList header{QString()}, first{QString()};
  for (int c = 1; c < 60; ++c) { // past column AZ: no 52-column limit
    header << QStringLiteral("字段%1").arg(c);
    first << QString();
  }
  first[1] = QStringLiteral("0571-88886666");
  first[2] = QStringLiteral("001");
  first[3] = QStringLiteral("330102198001011234");
  first[4] = QStringLiteral("=1+1");
  first[5] = QStringLiteral("  两边有空格 ");
  first[6] = QStringLiteral("第一行\n第二行");
  first[7] = QStringLiteral("_x0041_");
  first[8] = QStringLiteral("12.50");
  first[59] = QStringLiteral("最后一列");
  rows.push_back(header);
  rows.push_back(first);
  QString error;
  ASSERT_TRUE(excel::writeTextWorkbook(path, rows, &error)) << error.toStdString();

  // Our reader starts at the first used column (B), so the grid's empty column 0 goes away.
  auto t = excel::readSheet(path, QStringLiteral("Sheet1"), &error);
  ASSERT_TRUE(t) << error.toStdString();
  ASSERT_EQ(t->rows.size(), 2u);
  EXPECT_EQ(t->columns, 59);
  EXPECT_EQ(t->rows[0], header.mid(1));
  EXPECT_EQ(t->rows[1], first.mid(1));

  // A program we did not write sees strings, in the columns the grid had.
  const QJsonObject view = openpyxlView(path);
  const QJsonArray r2 = view.value(QStringLiteral("Sheet1")).toArray().at(1).toArray();
  ASSERT_EQ(r2.size(), 60);
  EXPECT_EQ(r2.at(1).toObject().value("c").toString(), QStringLiteral("B2"));
  for (int c : {1, 2, 3, 4, 8}) {
    EXPECT_EQ(r2.at(c).toObject().value("t").toString(), QStringLiteral("str")) << c;
    EXPECT_EQ(r2.at(c).toObject().value("v").toString(), first[c]) << c;
  }
  EXPECT_EQ(r2.at(59).toObject().value("c").toString(), QStringLiteral("BH2"));
  EXPECT_EQ(r2.at(59).toObject().value("v").toString(), QStringLiteral("最后一列"));
}

TEST(ExcelWorkbookForm, ReplacesAnExistingFileOnlyWhenDone) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/x.xlsx";
  writeFile(path, "old contents");
  QString error;
  ASSERT_TRUE(excel::writeTextWorkbook(path, {row({"", "a"})}, &error));
  EXPECT_EQ(excel::listSheets(path, &error), QStringList{QStringLiteral("Sheet1")});
  // A folder that cannot be written leaves no file.
  EXPECT_FALSE(excel::writeTextWorkbook(dir.path() + "/no/such/dir/x.xlsx", {row({"a"})}, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("x.xlsx")});
}

class ExcelSheetForm : public ::testing::Test {
protected:
  void SetUp() override {
    db = folder.open();
    const struct {
      const char *date, *amount, *source, *note;
    } rows[] = {{"2009-10-05", "12.5", "奉献", "001"},
                {"2009-12-31 18:30:00", "1000", "什一", ""},
                {"", "", "感恩", "0571-1234"}};
    for (const auto &r : rows)
      ASSERT_TRUE(db->insert(QStringLiteral("收入管理"), {{QStringLiteral("收入日期"), QString::fromUtf8(r.date)},
                                                         {QStringLiteral("收入金额"), QString::fromUtf8(r.amount)},
                                                         {QStringLiteral("收入来源"), QString::fromUtf8(r.source)},
                                                         {QStringLiteral("备注"), QString::fromUtf8(r.note)}}));
    fields = db->fields(QStringLiteral("收入管理"));
    data = *db->query(QStringLiteral("SELECT * FROM \"收入管理\""));
  }
  test::ProgramFolder folder;
  std::unique_ptr<Db> db;
  std::vector<Field> fields;
  RecordSet data;
  QTemporaryDir dir;
};

TEST_F(ExcelSheetForm, NewFileHasTypedCellsUnderTheFieldNames) {
  const QString path = dir.path() + "/收入.xlsx";
  QString error;
  ASSERT_TRUE(excel::writeTableSheet(path, QStringLiteral("收入管理"), fields, data, &error)) << error.toStdString();
  auto t = excel::readSheet(path, QStringLiteral("收入管理"), &error);
  ASSERT_TRUE(t) << error.toStdString();
  ASSERT_EQ(t->rows.size(), 4u);
  EXPECT_EQ(t->rows[0], row({"编号", "收入日期", "收入金额", "收入来源", "经手人", "审核", "备注"}));
  EXPECT_EQ(t->rows[1], row({"1", "2009-10-05", "12.5", "奉献", "", "", "001"}));
  EXPECT_EQ(t->rows[2], row({"2", "2009-12-31 18:30:00", "1000", "什一", "", "", ""}));
  EXPECT_EQ(t->rows[3], row({"3", "", "", "感恩", "", "", "0571-1234"}));

  const QJsonArray rows = openpyxlView(path).value(QStringLiteral("收入管理")).toArray();
  ASSERT_EQ(rows.size(), 4);
  const QJsonArray r1 = rows.at(1).toArray();
  EXPECT_EQ(r1.at(0).toObject().value("t").toString(), QStringLiteral("int"));
  EXPECT_EQ(r1.at(1).toObject().value("t").toString(), QStringLiteral("datetime"));
  EXPECT_EQ(r1.at(1).toObject().value("v").toString(), QStringLiteral("2009-10-05T00:00:00"));
  EXPECT_EQ(r1.at(2).toObject().value("t").toString(), QStringLiteral("float"));
  EXPECT_EQ(r1.at(2).toObject().value("f").toString(), QStringLiteral("0.00"));
  EXPECT_EQ(r1.at(6).toObject().value("t").toString(), QStringLiteral("str"));
}

TEST_F(ExcelSheetForm, AddsTheSheetToAnExistingWorkbook) {
  const QString path = dir.path() + "/已有.xlsx";
  python(QStringLiteral(R"(
import sys, datetime, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "名单"
ws.append(["姓名", "电话"])
ws.append(["张三", "0571-1"])
wb.create_sheet("备忘")["B3"] = datetime.date(2001, 2, 3)
wb.save(sys.argv[1])
)"),
         {path});
  QString error;
  ASSERT_TRUE(excel::writeTableSheet(path, QStringLiteral("收入管理"), fields, data, &error)) << error.toStdString();
  EXPECT_EQ(excel::listSheets(path), (QStringList{QStringLiteral("名单"), QStringLiteral("备忘"), QStringLiteral("收入管理")}));
  const QJsonObject view = openpyxlView(path);
  EXPECT_EQ(view.value(QStringLiteral("名单")).toArray().at(1).toArray().at(1).toObject().value("v").toString(),
            QStringLiteral("0571-1"));
  const QJsonArray added = view.value(QStringLiteral("收入管理")).toArray();
  ASSERT_EQ(added.size(), 4);
  EXPECT_EQ(added.at(2).toArray().at(1).toObject().value("v").toString(), QStringLiteral("2009-12-31T18:30:00"));
  EXPECT_EQ(added.at(1).toArray().at(2).toObject().value("f").toString(), QStringLiteral("0.00"));
  auto t = excel::readSheet(path, QStringLiteral("备忘"));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->rows, std::vector<QStringList>{QStringList{QStringLiteral("2001-02-03")}});

  // Our own workbook form's file takes a sheet too.
  const QString own = dir.path() + "/own.xlsx";
  ASSERT_TRUE(excel::writeTextWorkbook(own, {row({"", "编号"}), row({"", "1"})}));
  ASSERT_TRUE(excel::writeTableSheet(own, QStringLiteral("收入管理"), fields, data, &error)) << error.toStdString();
  EXPECT_EQ(excel::listSheets(own), (QStringList{QStringLiteral("Sheet1"), QStringLiteral("收入管理")}));
  EXPECT_EQ(openpyxlView(own).value(QStringLiteral("收入管理")).toArray().size(), 4);
}

// A text reads back as stored whether the sheet form made a new workbook or added its sheet to
// one, the carriage return of a Windows line break included.
TEST_F(ExcelSheetForm, TextsReadBackAsStoredInANewWorkbookAndInAnAddedSheet) {
  const QStringList notes = {QStringLiteral("第一行\r\n第二行"), QStringLiteral("末尾回车\r"),
                             QStringLiteral("a\tb\x01" "c"), QStringLiteral("_x0041_"),
                             QStringLiteral(" 两边有空格 ")};
  ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM \"收入管理\"")));
  for (const QString &note : notes)
    ASSERT_TRUE(db->insert(QStringLiteral("收入管理"), {{QStringLiteral("收入来源"), QStringLiteral("奉献")},
                                                       {QStringLiteral("备注"), note}}));
  const RecordSet stored = *db->query(QStringLiteral("SELECT * FROM \"收入管理\" ORDER BY rowid"));
  const QString path = dir.path() + "/备注.xlsx";
  QString error;
  ASSERT_TRUE(excel::writeTableSheet(path, QStringLiteral("新建"), fields, stored, &error)) << error.toStdString();
  ASSERT_TRUE(excel::writeTableSheet(path, QStringLiteral("添加"), fields, stored, &error)) << error.toStdString();
  const int column = int(std::find_if(fields.begin(), fields.end(), [](const Field &f) { return f.name == "备注"; }) -
                         fields.begin());
  for (const QString sheet : {QStringLiteral("新建"), QStringLiteral("添加")}) {
    SCOPED_TRACE(sheet.toStdString());
    const auto t = excel::readSheet(path, sheet, &error);
    ASSERT_TRUE(t) << error.toStdString();
    ASSERT_EQ(t->rows.size(), size_t(notes.size()) + 1);
    for (qsizetype r = 0; r < notes.size(); ++r)
      EXPECT_EQ(t->rows[size_t(r) + 1].value(column).toStdString(), notes[r].toStdString()) << "row " << r + 2;
  }
}

TEST_F(ExcelSheetForm, RefusesAndLeavesTheFileByteIdentical) {
  const QString exists = dir.path() + "/exists.xlsx";
  ASSERT_TRUE(excel::writeTableSheet(exists, QStringLiteral("收入管理"), fields, data));
  const QString text = dir.path() + "/text.xlsx";
  writeFile(text, "这不是工作簿");
  const QString xls = dir.path() + "/old.xls";
  python(QStringLiteral("import sys, xlwt\nwb = xlwt.Workbook()\nwb.add_sheet('收入管理').write(0, 0, 'x')\nwb.save(sys.argv[1])"), {xls});
  const QString truncated = dir.path() + "/truncated.xlsx";
  writeFile(truncated, readFile(exists).left(readFile(exists).size() / 2));
  const QString noWorkbook = dir.path() + "/noworkbook.xlsx";
  python(QStringLiteral("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\nz.writestr('readme.txt', 'hi')\nz.close()"), {noWorkbook});
  const QString upper = dir.path() + "/upper.xlsx";
  ASSERT_TRUE(excel::writeTextWorkbook(upper, {row({"a"})}, nullptr, QStringLiteral("SHEET")));

  const struct {
    QString path, sheet;
    const char *says;
  } cases[] = {
      {exists, QStringLiteral("收入管理"), "已有工作表"},
      {upper, QStringLiteral("sheet"), "已有工作表"}, // names compare without regard to case
      {text, QStringLiteral("收入管理"), "不是可读的Excel工作簿"},
      {xls, QStringLiteral("收入管理"), "不是可读的Excel工作簿"},
      {truncated, QStringLiteral("新表"), "不是可读的Excel工作簿"},
      {noWorkbook, QStringLiteral("新表"), "不是可读的Excel工作簿"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    const QByteArray before = readFile(c.path);
    ASSERT_FALSE(before.isEmpty());
    QString error;
    EXPECT_FALSE(excel::writeTableSheet(c.path, c.sheet, fields, data, &error));
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.says))) << error.toStdString();
    EXPECT_EQ(readFile(c.path), before);
  }
  EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral(".xlsx-*")}, QDir::Files | QDir::Hidden), QStringList());
  QString error;
  EXPECT_FALSE(excel::writeTableSheet(dir.path() + "/bad.xlsx", QStringLiteral("a/b"), fields, data, &error));
  EXPECT_FALSE(QFile::exists(dir.path() + "/bad.xlsx"));
}

TEST(ExcelReaders, RealXlsFromXlwt) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/名单.xls";
  python(QStringLiteral(R"(
import sys, datetime, xlwt
wb = xlwt.Workbook(encoding="utf-8")
wb.add_sheet("空表")
ws = wb.add_sheet("信徒")
date = xlwt.easyxf(num_format_str="YYYY-MM-DD")
stamp = xlwt.easyxf(num_format_str="YYYY-MM-DD HH:MM:SS")
ws.write(1, 2, "编号"); ws.write(1, 3, "姓名"); ws.write(1, 4, "电话"); ws.write(1, 5, "受洗日期"); ws.write(1, 6, "奉献")
ws.write(2, 2, 1); ws.write(2, 3, "张三"); ws.write(2, 4, "0571-88886666"); ws.write(2, 5, datetime.date(2008, 2, 29), date); ws.write(2, 6, 12.5)
ws.write(3, 2, 2); ws.write(3, 3, "李四"); ws.write(3, 5, datetime.datetime(2009, 12, 31, 18, 30), stamp); ws.write(3, 6, 100)
ws.write(5, 3, "王五")
wb.save(sys.argv[1])
)"),
         {path});
  QString error;
  EXPECT_EQ(excel::listSheets(path, &error), (QStringList{QStringLiteral("空表"), QStringLiteral("信徒")}));
  auto t = excel::readSheet(path, QStringLiteral("信徒"), &error);
  ASSERT_TRUE(t) << error.toStdString();
  EXPECT_EQ(t->columns, 5);
  ASSERT_EQ(t->rows.size(), 5u);
  EXPECT_EQ(t->rows[0], row({"编号", "姓名", "电话", "受洗日期", "奉献"}));
  EXPECT_EQ(t->rows[1], row({"1", "张三", "0571-88886666", "2008-02-29", "12.5"}));
  EXPECT_EQ(t->rows[2], row({"2", "李四", "", "2009-12-31 18:30:00", "100"}));
  EXPECT_EQ(t->rows[3], row({"", "", "", "", ""}));
  EXPECT_EQ(t->rows[4], row({"", "王五", "", "", ""}));
  auto empty = excel::readSheet(path, QStringLiteral("空表"), &error);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->rows.empty());
  EXPECT_FALSE(excel::readSheet(path, QStringLiteral("没有"), &error));
  EXPECT_TRUE(error.contains(QStringLiteral("没有")));
}

TEST(ExcelReaders, RealXlsxFromOpenpyxl) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/名单.xlsx";
  python(QStringLiteral(R"(
import sys, datetime, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "信徒"
ws["B2"] = "编号"; ws["C2"] = "姓名"; ws["D2"] = "身份证"; ws["E2"] = "日期"; ws["F2"] = "金额"; ws["G2"] = "真假"
ws["B3"] = 1; ws["C3"] = "张三"; ws["D3"] = "330102198001011234"; ws["E3"] = datetime.date(2008, 2, 29); ws["F3"] = 0.1 + 0.2; ws["G3"] = True
ws["B4"] = 2; ws["C4"] = "张三"; ws["E4"] = datetime.datetime(2009, 12, 31, 18, 30); ws["F4"] = 1e20
ws["E4"].number_format = "yyyy-mm-dd hh:mm:ss"
ws["C6"] = "  前后空格 "
ws["F6"] = 12345678901234
wb.create_sheet("第二页")["A1"] = "x"
wb.save(sys.argv[1])
)"),
         {path});
  QString error;
  EXPECT_EQ(excel::listSheets(path, &error), (QStringList{QStringLiteral("信徒"), QStringLiteral("第二页")}));
  auto t = excel::readSheet(path, QStringLiteral("信徒"), &error);
  ASSERT_TRUE(t) << error.toStdString();
  ASSERT_EQ(t->rows.size(), 5u);
  EXPECT_EQ(t->rows[0], row({"编号", "姓名", "身份证", "日期", "金额", "真假"}));
  EXPECT_EQ(t->rows[1], row({"1", "张三", "330102198001011234", "2008-02-29", "0.3", "TRUE"}));
  EXPECT_EQ(t->rows[2], row({"2", "张三", "", "2009-12-31 18:30:00", "1e+20", ""}));
  EXPECT_EQ(t->rows[3], row({"", "", "", "", "", ""}));
  EXPECT_EQ(t->rows[4], row({"", "  前后空格 ", "", "", "12345678901234", ""}));
}

TEST(ExcelReaders, BadFilesGiveMessages) {
  QTemporaryDir dir;
  const QString good = dir.path() + "/good.xlsx";
  ASSERT_TRUE(excel::writeTextWorkbook(good, {row({"a", "b"}), row({"1", "2"})}));
  QByteArray bytes = readFile(good);
  const struct {
    const char *name;
    QByteArray data;
  } cases[] = {
      {"empty.xlsx", QByteArray()},
      {"text.xls", QByteArray("just text")},
      {"half.xlsx", bytes.left(bytes.size() / 2)},
      {"zipheader.xlsx", QByteArray("PK\x03\x04", 4) + QByteArray(100, '\xff')},
      {"ole.xls", QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(600, '\0')},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.path() + "/" + QString::fromUtf8(c.name);
    writeFile(path, c.data);
    QString error;
    EXPECT_TRUE(excel::listSheets(path, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    error.clear();
    EXPECT_FALSE(excel::readSheet(path, QStringLiteral("Sheet1"), &error));
    EXPECT_FALSE(error.isEmpty());
  }
  // A part whose bytes were changed fails its check instead of being read as garbage.
  const QString stored = dir.path() + "/stored.xlsx";
  python(QStringLiteral("import sys, zipfile\nsrc = zipfile.ZipFile(sys.argv[1])\n"
                        "dst = zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_STORED)\n"
                        "[dst.writestr(i.filename, src.read(i.filename)) for i in src.infolist()]\ndst.close()"),
         {good, stored});
  ASSERT_TRUE(excel::readSheet(stored, QStringLiteral("Sheet1")));
  bytes = readFile(stored);
  const int at = bytes.indexOf("<sheetData>");
  ASSERT_GT(at, 0);
  bytes[at + 2] = 'X';
  writeFile(stored, bytes);
  {
    QString error;
    EXPECT_FALSE(excel::readSheet(stored, QStringLiteral("Sheet1"), &error));
    EXPECT_FALSE(error.isEmpty());
  }
  QString error;
  EXPECT_TRUE(excel::listSheets(dir.path() + "/missing.xlsx", &error).isEmpty());
  EXPECT_FALSE(error.isEmpty());
}

TEST(ExcelReaders, DamagedXlsThatFaultedAnEarlierReaderGivesAMessageOrItsCells) {
  // A damaged workbook found by fuzzing an earlier reader: a message or what could be read.
  const QString path = test::sourceDir() + "/tests/output/damaged.xls";
  ASSERT_TRUE(QFile::exists(path));
  QString error;
  const QStringList sheets = excel::listSheets(path, &error);
  if (sheets.isEmpty())
    EXPECT_FALSE(error.isEmpty());
  for (const QString &s : sheets) {
    error.clear();
    if (!excel::readSheet(path, s, &error))
      EXPECT_FALSE(error.isEmpty());
  }
}

// A sheet many times larger than one inflated piece reads to the same cells as were written,
// whichever way a text, a number or a shared string was split between the pieces.
TEST(ExcelReaders, LargeSheetReadInPiecesKeepsEveryCell) {
  QTemporaryDir dir;
  struct Case {
    const char *name;
    QString path;
    std::vector<QStringList> expected;
  };
  std::vector<Case> cases;

  // Inline texts from our own writer, with multi-byte text, markup characters and literal escapes.
  Case inlineTexts{"inline texts", dir.path() + "/inline.xlsx", {}};
  inlineTexts.expected.push_back(row({"编号", "姓名", "备注", "电话"}));
  for (int i = 1; i <= 12000; ++i)
    inlineTexts.expected.push_back({QString::number(i), QStringLiteral("信徒姓名%1号").arg(i),
                                    QStringLiteral(" <&> _x0041_ 第%1条“备注” ").arg(i),
                                    QStringLiteral("0571-%1").arg(i, 8, 10, QLatin1Char('0'))});
  ASSERT_TRUE(excel::writeTextWorkbook(inlineTexts.path, inlineTexts.expected));
  cases.push_back(inlineTexts);

  // Shared strings, numbers, dates and a blank column from another program, from B3 on.
  Case shared{"shared strings", dir.path() + "/shared.xlsx", {}};
  python(QStringLiteral(R"(
import sys, datetime, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Sheet1"
ws.append([]); ws.append([])
ws.append([None, "编号", "姓名", "日期", None, "金额"])
for i in range(1, 12001):
    ws.append([None, i, "张" * (i % 7 + 1) + str(i % 300), datetime.date(2000, 1, 1) + datetime.timedelta(days=i), None, i / 4])
wb.save(sys.argv[1])
)"),
         {shared.path});
  shared.expected.push_back(row({"编号", "姓名", "日期", "", "金额"}));
  for (int i = 1; i <= 12000; ++i)
    shared.expected.push_back({QString::number(i), QString(QStringLiteral("张")).repeated(i % 7 + 1) + QString::number(i % 300),
                               QDate(2000, 1, 1).addDays(i).toString(Qt::ISODate), QString(),
                               i % 4 ? QString::number(i / 4.0, 'g', 15) : QString::number(i / 4)});
  cases.push_back(shared);

  // The same cells of an .xls: shared strings in many records, numbers stored both ways, dates.
  Case xls{"xls", dir.path() + "/shared.xls", {}};
  python(QStringLiteral(R"(
import sys, datetime, xlwt
wb = xlwt.Workbook(encoding="utf-8")
ws = wb.add_sheet("Sheet1")
day = xlwt.easyxf(num_format_str="yyyy-mm-dd")
for c, h in enumerate(["编号", "姓名", "日期", None, "金额"]):
    if h: ws.write(2, c + 1, h)
for i in range(1, 12001):
    ws.write(i + 2, 1, i); ws.write(i + 2, 2, "张" * (i % 7 + 1) + str(i % 300))
    ws.write(i + 2, 3, datetime.date(2000, 1, 1) + datetime.timedelta(days=i), day); ws.write(i + 2, 5, i / 4)
wb.save(sys.argv[1])
)"),
         {xls.path});
  xls.expected = shared.expected;
  cases.push_back(xls);

  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QString error;
    std::vector<std::pair<qint64, qint64>> told;
    auto compact = excel::readSheetCompact(c.path, QStringLiteral("Sheet1"), &error, [&](qint64 done, qint64 total) {
      told.emplace_back(done, total);
      return true;
    });
    ASSERT_TRUE(compact) << error.toStdString();
    auto table = excel::readSheet(c.path, QStringLiteral("Sheet1"), &error);
    ASSERT_TRUE(table) << error.toStdString();
    EXPECT_EQ(compact->firstRow, table->firstRow);
    EXPECT_EQ(compact->firstColumn, table->firstColumn);
    EXPECT_EQ(compact->columns, table->columns);
    ASSERT_EQ(table->rows.size(), c.expected.size());
    for (size_t r = 0; r < c.expected.size(); ++r)
      ASSERT_EQ(table->rows[r], c.expected[r]) << "row " << r;
    EXPECT_EQ(compactRows(*compact), c.expected);
    // Told as the pieces came, up to the whole.
    ASSERT_GT(told.size(), 3u);
    for (size_t i = 1; i < told.size(); ++i)
      EXPECT_LE(told[i - 1].first, told[i].first);
    EXPECT_EQ(told.back().first, told.back().second);
  }
}

// Two long texts shared by thousands of cells (an .xls of xlwt, an .xlsx of openpyxl): every cell
// reads whole, and the table keeps one copy of each text, not one a cell (it was 3,000 copies).
TEST(ExcelReaders, TextsSharedByThousandsOfCellsAreKeptOnce) {
  QTemporaryDir dir;
  const int rows = 3000;
  const QStringList remarks = test::sharedRemarks();
  const QByteArray remark[] = {remarks[0].toUtf8(), remarks[1].toUtf8()};
  ASSERT_EQ(remark[0].size(), 3 * 32767);
  for (const char *name : {"shared.xls", "shared.xlsx"}) {
    SCOPED_TRACE(name);
    const QString path = dir.filePath(QString::fromUtf8(name));
    test::writeSharedRemarksBook(path, rows);
    QString error;
    const auto t = excel::readSheetCompact(path, QStringLiteral("收入"), &error);
    ASSERT_TRUE(t) << error.toStdString();
    ASSERT_EQ(t->rows, size_t(rows) + 1);
    ASSERT_EQ(t->columns, 7);
    // Compared as the bytes they are: 3,000 texts of 32,767 characters as strings would be
    // the copies the table no longer makes.
    // once: the bytes of the sheet's texts with each shared string counted once
    qint64 once = remark[0].size() + remark[1].size() + qint64(std::string_view("奉献").size());
    const std::string_view header[] = {"编号", "收入日期", "收入金额", "收入来源", "经手人", "审核", "备注"};
    for (int c = 0; c < 7; ++c) {
      EXPECT_EQ(t->cell(0, c), header[c]);
      once += qint64(header[c].size());
    }
    for (int r = 1; r <= rows; ++r) {
      const QByteArray number = QByteArray::number(r), amount = QByteArray::number(r + 0.25);
      once += number.size() + qint64(std::string_view("2009-10-05").size()) + amount.size();
      const std::string_view want[] = {{number.constData(), size_t(number.size())}, "2009-10-05",
                                       {amount.constData(), size_t(amount.size())}, "奉献", "", "",
                                       {remark[r % 2].constData(), size_t(remark[r % 2].size())}};
      for (int c = 0; c < 7; ++c)
        ASSERT_TRUE(t->cell(size_t(r), c) == want[c]) << "row " << r + 1 << " column " << c << " holds "
                                                       << t->cell(size_t(r), c).size() << " bytes";
    }
    // One copy of each shared text, with room to spare; 3,000 copies of the remarks are about
    // 1,000 times that.
    EXPECT_LT(qint64(t->pool.size()), 2 * once) << "kept " << t->pool.size() << " bytes";
  }
}

// A read stopped by its caller ends at once, without a table and without a message.
TEST(ExcelReaders, CompactReadStoppedByItsCallerGivesNothing) {
  QTemporaryDir dir;
  const QString xlsx = dir.path() + "/big.xlsx";
  const QString xls = dir.path() + "/big.xls";
  std::vector<QStringList> rows;
  for (int i = 0; i < 20000; ++i)
    rows.push_back({QString::number(i), QStringLiteral("第%1行的文字").arg(i)});
  ASSERT_TRUE(excel::writeTextWorkbook(xlsx, rows));
  python(QStringLiteral("import sys, xlwt\nwb = xlwt.Workbook(encoding='utf-8')\nws = wb.add_sheet('Sheet1')\n"
                        "for i in range(20000):\n    ws.write(i, 0, i); ws.write(i, 1, '第%d行的文字' % i)\n"
                        "wb.save(sys.argv[1])"),
         {xls});
  for (const QString &path : {xlsx, xls}) {
    SCOPED_TRACE(path.toStdString());
    int calls = 0;
    QString error = QStringLiteral("unset");
    auto t = excel::readSheetCompact(path, QStringLiteral("Sheet1"), &error, [&](qint64, qint64) { return ++calls < 2; });
    EXPECT_FALSE(t);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
  }
}

// Only a regular file is read as a workbook: a FIFO, a device or a folder chosen as one is refused
// at once, without waiting for a writer that never comes.
TEST(ExcelReaders, OnlyRegularFilesAreRead) {
  QTemporaryDir dir;
  const QString fifoXls = dir.filePath(QStringLiteral("管道.xls"));
  const QString fifoXlsx = dir.filePath(QStringLiteral("管道.xlsx"));
  const QString device = dir.filePath(QStringLiteral("设备.xls"));
  const QString folder = dir.filePath(QStringLiteral("文件夹.xlsx"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifoXls).constData(), 0600), 0);
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifoXlsx).constData(), 0600), 0);
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));
  ASSERT_TRUE(QDir().mkdir(folder));
  for (const QString &path : {fifoXls, fifoXlsx, device, folder}) {
    SCOPED_TRACE(path.toStdString());
    const QString told = QStringLiteral("“%1”不是普通文件，不能作为Excel工作簿读取。").arg(QFileInfo(path).fileName());
    auto read = std::async(std::launch::async, [&] {
      QString listError, readError, compactError;
      const bool listed = !excel::listSheets(path, &listError).isEmpty();
      const bool read = excel::readSheet(path, QStringLiteral("Sheet1"), &readError).has_value();
      const bool compact = excel::readSheetCompact(path, QStringLiteral("Sheet1"), &compactError).has_value();
      return std::make_tuple(listed || read || compact, listError, readError, compactError);
    });
    if (read.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // Let a reader stuck in a FIFO's open go, so that the test ends.
      const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
      ADD_FAILURE() << "the read waits";
      read.wait();
      if (fd >= 0)
        ::close(fd);
      continue;
    }
    const auto [any, listError, readError, compactError] = read.get();
    EXPECT_FALSE(any);
    EXPECT_EQ(listError, told);
    EXPECT_EQ(readError, told);
    EXPECT_EQ(compactError, told);
  }
}

// A stray cell in the last row of an .xlsx under a header as wide as the widest table (20 fields)
// is a sheet of two rows' cells: it is read, not refused as too large for its million rows.
TEST(ExcelReaders, AStrayCellInTheLastRowOfAWideXlsxIsRead) {
  QString header;
  for (int c = 0; c < 20; ++c)
    header += QStringLiteral("<c r=\"%1\" t=\"inlineStr\"><is><t>字段%2</t></is></c>").arg(excel::columnLetters(c) + "1").arg(c);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("stray.xlsx"));
  writeRawXlsx(path,
               QStringLiteral("<row r=\"1\">%1</row><row r=\"1048576\"><c r=\"T1048576\"><v>7</v></c></row>").arg(header),
               std::nullopt);
  QString error;
  const auto table = excel::readSheetCompact(path, QStringLiteral("收入"), &error, {}, 20);
  ASSERT_TRUE(table) << error.toStdString();
  ASSERT_EQ(table->rows, 1048576u);
  ASSERT_EQ(table->columns, 20);
  EXPECT_EQ(table->cell(0, 19), "字段19");
  EXPECT_EQ(table->cell(1048575, 19), "7");
  EXPECT_EQ(table->cell(1048575, 0), "");
}

// An .xlsx whose sheet or shared strings are larger than the reader takes is told as too large,
// not as damaged.
TEST(ExcelReaders, XlsxPartLargerThanTheBoundIsTooLarge) {
  QTemporaryDir dir;
  const QString good = dir.filePath(QStringLiteral("good.xlsx"));
  // A package of every part the reader reads: shared strings and styles beside the sheet.
  python(QStringLiteral(R"(
import sys, zipfile
ns = "http://schemas.openxmlformats.org/"
rel = ns + "officeDocument/2006/relationships/"
parts = {
    "[Content_Types].xml": '<Types xmlns="%spackage/2006/content-types"/>' % ns,
    "_rels/.rels": '<Relationships xmlns="%spackage/2006/relationships"><Relationship Id="r1" Type="%sofficeDocument" Target="xl/workbook.xml"/></Relationships>' % (ns, rel),
    "xl/workbook.xml": '<workbook xmlns="%sspreadsheetml/2006/main" xmlns:r="%sofficeDocument/2006/relationships"><sheets><sheet name="收入" sheetId="1" r:id="r1"/></sheets></workbook>' % (ns, ns),
    "xl/_rels/workbook.xml.rels": '<Relationships xmlns="%spackage/2006/relationships"><Relationship Id="r1" Type="%sworksheet" Target="worksheets/sheet1.xml"/><Relationship Id="r2" Type="%ssharedStrings" Target="sharedStrings.xml"/><Relationship Id="r3" Type="%sstyles" Target="styles.xml"/></Relationships>' % (ns, rel, rel, rel),
    "xl/worksheets/sheet1.xml": '<worksheet xmlns="%sspreadsheetml/2006/main"><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" s="1"><v>45725</v></c></row></sheetData></worksheet>' % ns,
    "xl/sharedStrings.xml": '<sst xmlns="%sspreadsheetml/2006/main"><si><t>编号</t></si></sst>' % ns,
    "xl/styles.xml": '<styleSheet xmlns="%sspreadsheetml/2006/main"><cellXfs><xf numFmtId="0"/><xf numFmtId="14"/></cellXfs></styleSheet>' % ns,
}
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for name, text in parts.items():
        z.writestr(name, text)
)"),
         {good});
  QString readError;
  const auto read = excel::readSheet(good, QStringLiteral("收入"), &readError);
  ASSERT_TRUE(read) << readError.toStdString();
  ASSERT_EQ(read->rows, std::vector<QStringList>{row({"编号", "2025-03-09"})});
  const QString sheetTooLarge = QStringLiteral("工作表“收入”太大，无法读取。");
  const struct {
    const char *part;
    QString listError, readError;
  } cases[] = {
      {"xl/worksheets/sheet1.xml", {}, sheetTooLarge},
      {"xl/sharedStrings.xml", {}, sheetTooLarge},
      {"xl/styles.xml", {}, sheetTooLarge},
      {"xl/workbook.xml", QStringLiteral("“big.xlsx”文件太大，无法读取。"), QStringLiteral("文件太大，无法读取。")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.part);
    // The part's size in the zip's directory says more than the bound on a part.
    const QString big = dir.filePath(QStringLiteral("big.xlsx"));
    python(QStringLiteral(R"(
import sys, struct
data = bytearray(open(sys.argv[1], "rb").read())
name = sys.argv[3].encode()
at = data.find(b"PK\x01\x02")
found = False
while at >= 0:
    n = struct.unpack_from("<H", data, at + 28)[0]
    if bytes(data[at + 46:at + 46 + n]) == name:
        struct.pack_into("<I", data, at + 24, 0xFFFFFFF0)
        found = True
    at = data.find(b"PK\x01\x02", at + 4)
assert found
open(sys.argv[2], "wb").write(data)
)"),
           {good, big, QString::fromUtf8(c.part)});
    QString error;
    const QStringList sheets = excel::listSheets(big, &error);
    if (c.listError.isEmpty())
      EXPECT_EQ(sheets, QStringList{QStringLiteral("收入")}) << error.toStdString();
    else
      EXPECT_EQ(error, c.listError);
    EXPECT_FALSE(excel::readSheet(big, QStringLiteral("收入"), &error));
    EXPECT_EQ(error, c.readError);
    EXPECT_FALSE(excel::readSheetCompact(big, QStringLiteral("收入"), &error));
    EXPECT_EQ(error, c.readError);
  }
}

// A text cell names its text by its index among the shared strings; an index that names none (past
// them, not a number, or with no shared strings at all) refuses the sheet as damaged, where it
// used to read as an empty cell under "成功" and a whole column could vanish. A cell without an
// index holds nothing, and an index with spaces around it reads.
TEST(ExcelReaders, SharedStringIndexThatNamesNoStringRefusesTheSheet) {
  QTemporaryDir dir;
  const QString damaged = QStringLiteral("工作表“收入”无法读取，文件可能已损坏。");
  const QString strings = QStringLiteral("<si><t>编号</t></si><si><t>甲</t></si>");
  const auto cells = [](const char *b2) {
    return QStringLiteral(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row><row r="2"><c r="A2"><v>7</v></c>%1</row>)")
        .arg(QString::fromUtf8(b2));
  };
  const struct {
    const char *name;
    QString sheetData;
    std::optional<QString> sharedStrings;
    std::vector<QStringList> rows;
    QString refusal;
  } cases[] = {
      {"past the strings", cells(R"(<c r="B2" t="s"><v>2</v></c>)"), strings, {}, damaged},
      {"far past them", cells(R"(<c r="B2" t="s"><v>4294967296</v></c>)"), strings, {}, damaged},
      {"not a number", cells(R"(<c r="B2" t="s"><v>甲</v></c>)"), strings, {}, damaged},
      {"negative", cells(R"(<c r="B2" t="s"><v>-1</v></c>)"), strings, {}, damaged},
      {"a fraction", cells(R"(<c r="B2" t="s"><v>1.5</v></c>)"), strings, {}, damaged},
      {"no shared strings", cells(""), std::nullopt, {}, damaged},
      {"the last string", cells(R"(<c r="B2" t="s"><v> 1 </v></c>)"), strings, {row({"编号", ""}), row({"7", "甲"})}, {}},
      {"no index", cells(R"(<c r="B2" t="s"/><c r="C2" t="s"><v></v></c><c r="D2"><v>8</v></c>)"), strings,
       {row({"编号", "", "", ""}), row({"7", "", "", "8"})}, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath(QStringLiteral("索引.xlsx"));
    QFile::remove(path);
    writeRawXlsx(path, c.sheetData, c.sharedStrings);
    expectBothReads(test::readBoth(path, QStringLiteral("收入")), c.rows, c.refusal);
  }
}

// Shared strings are kept as one pool of their texts and where each ends: 20 million empty ones
// (a 147 KB file; each used to cost a string of its own, 1,044 MB in all) are read, the cell that
// names the last of them shows it, and neither read grows this process by more than 320 MB (the
// ends take 80 MB, twice that while their vector grows).
TEST(ExcelReaders, MillionsOfEmptySharedStringsAreReadInABoundedSpace) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("空串.xlsx"));
  constexpr qint64 kEmpties = 20'000'000;
  writeRawXlsx(path,
               QStringLiteral(R"(<row r="1"><c r="A1" t="s"><v>%1</v></c><c r="B1" t="s"><v>5</v></c>)"
                              R"(<c r="C1" t="s"><v>%2</v></c></row>)")
                   .arg(kEmpties)
                   .arg(kEmpties - 1),
               QStringLiteral("<si><r><t>末</t></r><r><t>尾</t></r></si>"), kEmpties);
  EXPECT_LT(QFileInfo(path).size(), 1 << 20);
  const std::vector<QStringList> shown{row({"末尾"})};
  QString error;
  std::optional<excel::CompactSheet> compact;
  const double compactMb = peakGrowthMb([&] { compact = excel::readSheetCompact(path, QStringLiteral("收入"), &error); });
  ASSERT_GE(compactMb, 0) << "the high-water mark of the resident set cannot be reset";
  ASSERT_TRUE(compact) << error.toStdString();
  EXPECT_EQ(compactRows(*compact), shown);
  EXPECT_LT(compactMb, 320);
  compact.reset();
  std::optional<excel::SheetTable> table;
  const double wholeMb = peakGrowthMb([&] { table = excel::readSheet(path, QStringLiteral("收入"), &error); });
  ASSERT_TRUE(table) << error.toStdString();
  EXPECT_EQ(table->rows, shown);
  EXPECT_LT(wholeMb, 320);
}

// Memory running out inside a read (here while the shared strings grow, in a handler that expat
// calls) refuses the sheet as too large, in both reads, and the program goes on: it used to end in
// std::bad_alloc (signal 6), and in the import window the whole program with it. The read runs in
// a child process (gtest re-runs this program) whose address space is capped just above what it
// holds already.
TEST(ExcelReaders, MemoryRunningOutInAReadRefusesTheSheetAsTooLarge) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any cap leaves";
#else
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("空串.xlsx"));
  writeRawXlsx(path, QStringLiteral(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)"),
               QStringLiteral("<si><t>甲</t></si>"), 20'000'000);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(readBothUnderCap(path), ::testing::ExitedWithCode(0), "compact: .*\nwhole: ");
#endif
}

// A formula cell reads as the result its workbook stores, in LibreOffice's .xls and .xlsx alike:
// numbers, texts (one longer than a record of the .xls, continued in the next), dates by their
// cell's format, booleans, an empty text, and each sheet only its own formulas. An error value,
// or a formula saved without its result (openpyxl writes them so), refuses the sheet naming it.
TEST(ExcelReaders, FormulaCellsReadAsTheResultsTheirWorkbookStores) {
  QTemporaryDir dir;
  const QString source = dir.filePath("公式.xlsx");
  python(QStringLiteral(R"py(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "收入"
ws.append(["编号", "收入日期", "收入金额", "收入来源", "真假", "空", "长"])
ws.append([1, "=DATE(2009,10,5)", "=10+2.5", '="奉"&"献"', "=1>0", '=""', '=REPT("长",5000)'])
for r in range(3, 6):
    ws.append(["=A%d+1" % (r - 1), "=B%d+1" % (r - 1), "=C%d*2" % (r - 1), '=D%d&"%d"' % (r - 1, r)])
for r in range(2, 6):
    ws["B%d" % r].number_format = "yyyy-mm-dd"
wb.create_sheet("第二页").append(["x", "=2*3", '="二"'])
wb.create_sheet("除零").append(["x", None, None])
wb["除零"].append([1, "a", "=1/0"])
wb.create_sheet("无值").append(["x"])
wb["无值"].append([1])
wb["无值"].append([2, None, None, "=NA()"])
wb.save(sys.argv[1])
)py"),
         {source});
  QTemporaryDir out;
  const auto saved = savedByCalc(source, out.path());
  if (!saved)
    GTEST_SKIP() << "soffice (LibreOffice) is not installed: no workbook with stored formula results";

  const QString longText = QString(QStringLiteral("长")).repeated(5000);
  const std::vector<QStringList> income = {
      row({"编号", "收入日期", "收入金额", "收入来源", "真假", "空", "长"}),
      {"1", "2009-10-05", "12.5", "奉献", "TRUE", "", longText},
      row({"2", "2009-10-06", "25", "奉献3", "", "", ""}),
      row({"3", "2009-10-07", "50", "奉献34", "", "", ""}),
      row({"4", "2009-10-08", "100", "奉献345", "", "", ""})};
  struct Case {
    QString file, sheet;
    std::vector<QStringList> rows;
    QString refusal; // "" when the sheet reads
  };
  std::vector<Case> cases;
  for (const QString &file : {saved->xls, saved->xlsx}) {
    cases.push_back({file, QStringLiteral("收入"), income, {}});
    cases.push_back({file, QStringLiteral("第二页"), {row({"x", "6", "二"})}, {}});
    cases.push_back({file, QStringLiteral("除零"), {},
                     QStringLiteral("工作表“除零”第2行第C列是错误值“#DIV/0!”，不能导入。\r\n没有导入任何数据。")});
    cases.push_back({file, QStringLiteral("无值"), {},
                     QStringLiteral("工作表“无值”第3行第D列是错误值“#N/A”，不能导入。\r\n没有导入任何数据。")});
  }
  cases.push_back({source, QStringLiteral("收入"), {},
                   QStringLiteral("工作表“收入”第2行第B列的公式没有保存计算结果，不能导入。\r\n"
                                  "请先用电子表格程序（如 LibreOffice 或 Excel）打开这个工作簿并保存，再导入。\r\n"
                                  "没有导入任何数据。")});
  for (const Case &c : cases) {
    SCOPED_TRACE((QFileInfo(c.file).suffix() + " " + c.sheet).toStdString());
    expectBothReads(test::readBoth(c.file, c.sheet), c.rows, c.refusal);
  }
}

// Some writers store every formula with an empty text for its result and never calculate it
// (xlwt does): such a workbook is refused where a sheet holds a formula, naming its first one and
// saying how to get the results, and once a spreadsheet program has saved it, it reads. A
// calculated workbook whose only formulas give empty texts reads them as empty.
TEST(ExcelReaders, FormulasThatWereNeverCalculatedAreRefused) {
  QTemporaryDir dir;
  const QString never = dir.filePath(QStringLiteral("未计算.xls"));
  const QString empties = dir.filePath(QStringLiteral("空文本.xlsx"));
  python(QStringLiteral(R"py(
import sys, xlwt, openpyxl
wb = xlwt.Workbook(encoding="utf-8")
ws = wb.add_sheet("收入")
for c, h in enumerate(["编号", "收入日期", "收入金额", "收入来源"]):
    ws.write(0, c, h)
ws.write(1, 0, 1); ws.write(1, 1, "2009-10-05"); ws.write(1, 2, 7); ws.write(1, 3, "现金")
ws.write(2, 0, 2); ws.write(2, 1, "2009-10-06"); ws.write(2, 2, xlwt.Formula("10+2.5")); ws.write(2, 3, "支票")
wb.add_sheet("名单").write(0, 0, "张三")
wb.save(sys.argv[1])
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "收入"
ws.append(["编号", "备注"])
ws.append([1, '=IF(1>2,"x","")'])
ws.append([2, "有"])
wb.save(sys.argv[2])
)py"),
         {never, empties});
  QTemporaryDir out;
  const auto saved = test::calcConvert({never, empties}, QStringLiteral("xls"), out.path());
  if (!saved)
    GTEST_SKIP() << "soffice (LibreOffice) is not installed: no workbook with stored formula results";
  ASSERT_EQ(saved->size(), 2);

  const struct {
    QString file, sheet;
    std::vector<QStringList> rows;
    QString refusal;
  } cases[] = {
      {never, QStringLiteral("收入"), {},
       QStringLiteral("工作表“收入”第3行第C列的公式没有保存计算结果，不能导入。\r\n"
                      "请先用电子表格程序（如 LibreOffice 或 Excel）打开这个工作簿并保存，再导入。\r\n"
                      "没有导入任何数据。")},
      {never, QStringLiteral("名单"), {row({"张三"})}, {}},
      {saved->at(0), QStringLiteral("收入"),
       {row({"编号", "收入日期", "收入金额", "收入来源"}), row({"1", "2009-10-05", "7", "现金"}),
        row({"2", "2009-10-06", "12.5", "支票"})},
       {}},
      {saved->at(1), QStringLiteral("收入"), {row({"编号", "备注"}), row({"1", ""}), row({"2", "有"})}, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE((QFileInfo(c.file).fileName() + " " + c.sheet).toStdString());
    expectBothReads(test::readBoth(c.file, c.sheet), c.rows, c.refusal);
  }
}

// Plain cells and formula results go through one rule, in .xls and .xlsx alike: every day count
// shows its own day (after 28 February 2100 too, up to 9999-12-31; the 29 February 1900 that the
// 1900 system counts as a spreadsheet shows it), and a duration format ([h]:mm:ss, [mm]:ss, [ss],
// [h]:mm) the whole duration, as LibreOffice shows it, in hours, minutes and seconds.
TEST(ExcelReaders, PlainAndFormulaCellsShowEveryDayCountAlike) {
  QTemporaryDir dir;
  const QString source = dir.filePath(QStringLiteral("天数.xlsx"));
  python(QStringLiteral(R"py(
import sys, openpyxl
cells = [(60, "yyyy-mm-dd"), (61, "yyyy-mm-dd"), (73110, "yyyy-mm-dd"), (73415, "yyyy-mm-dd"), (2958465, "yyyy-mm-dd"),
         (73110.75, "yyyy-mm-dd hh:mm:ss"), (1.5, "[h]:mm:ss"), (1.5, "[mm]:ss"), (1.5, "[ss]"), (1.5, "[h]:mm"),
         (-0.25, "[h]:mm:ss"), (36.999999, "[h]:mm:ss"), (1.5, "h:mm:ss")]
wb = openpyxl.Workbook()
plain = wb.active
plain.title = "值"
formulas = wb.create_sheet("公式")
for c, (v, f) in enumerate(cells, start=1):
    plain.cell(row=1, column=c, value=v).number_format = f
    formulas.cell(row=1, column=c, value="=%r" % v).number_format = f
wb.save(sys.argv[1])
)py"),
         {source});
  QTemporaryDir out;
  const auto saved = savedByCalc(source, out.path());
  if (!saved)
    GTEST_SKIP() << "soffice (LibreOffice) is not installed: no workbook with stored formula results";
  const std::vector<QStringList> shown = {
      row({"1900-02-29", "1900-03-01", "2100-03-01", "2100-12-31", "9999-12-31", "2100-03-01 18:00:00", "36:00:00",
           "36:00:00", "36:00:00", "36:00:00", "-06:00:00", "888:00:00", "12:00:00"})};
  expectEverySheetShows({{source, QStringLiteral("值")},
                         {saved->xls, QStringLiteral("值")},
                         {saved->xls, QStringLiteral("公式")},
                         {saved->xlsx, QStringLiteral("值")},
                         {saved->xlsx, QStringLiteral("公式")}},
                        shown);
}

// A day count shows as its cell's format shows it, plain or a formula's result, in .xls and .xlsx
// alike: a date format the date alone, a time format the time of day alone, a date and time
// format both.
TEST(ExcelReaders, DayCountsShowAsTheirFormatShowsThem) {
  QTemporaryDir dir;
  const QString source = dir.filePath(QStringLiteral("日期.xlsx"));
  const QString plainXls = dir.filePath(QStringLiteral("日期值.xls"));
  python(QStringLiteral(R"py(
import sys, datetime, openpyxl, xlwt
formats = ["yyyy-mm-dd", "hh:mm:ss", "yyyy-mm-dd hh:mm:ss", "yyyy\"年\"m\"月\"d\"日\"", "h:mm"]
wb = openpyxl.Workbook()
plain = wb.active
plain.title = "值"
formulas = wb.create_sheet("公式")
for c, f in enumerate(formats, start=1):
    plain.cell(row=1, column=c, value=datetime.datetime(2025, 3, 9, 12, 0)).number_format = f
    formulas.cell(row=1, column=c, value="=DATE(2025,3,9)+0.5").number_format = f
    plain.cell(row=2, column=c, value=datetime.datetime(2025, 3, 9)).number_format = f
    formulas.cell(row=2, column=c, value="=DATE(2025,3,9)").number_format = f
    plain.cell(row=3, column=c, value=45725 + 0.1 + 0.2 + 0.7).number_format = f
    formulas.cell(row=3, column=c, value="=DATE(2025,3,9)+0.1+0.2+0.7").number_format = f
wb.save(sys.argv[1])
book = xlwt.Workbook(encoding="utf-8")
ws = book.add_sheet("值")
for c, f in enumerate(formats):
    ws.write(0, c, 45725.5, xlwt.easyxf(num_format_str=f))
    ws.write(1, c, 45725, xlwt.easyxf(num_format_str=f))
    ws.write(2, c, 45725 + 0.1 + 0.2 + 0.7, xlwt.easyxf(num_format_str=f))
book.save(sys.argv[2])
)py"),
         {source, plainXls});
  QTemporaryDir out;
  const auto saved = savedByCalc(source, out.path());
  if (!saved)
    GTEST_SKIP() << "soffice (LibreOffice) is not installed: no workbook with stored formula results";

  // A whole day shows no time beside its date, as a date-time field keeps it. A sum a hair short
  // of midnight (45725.99999999999) is the next day in every format, as it shows as a number.
  const std::vector<QStringList> shown = {
      row({"2025-03-09", "12:00:00", "2025-03-09 12:00:00", "2025-03-09", "12:00:00"}),
      row({"2025-03-09", "00:00:00", "2025-03-09", "2025-03-09", "00:00:00"}),
      row({"2025-03-10", "00:00:00", "2025-03-10", "2025-03-10", "00:00:00"})};
  expectEverySheetShows({{source, QStringLiteral("值")},
                         {plainXls, QStringLiteral("值")},
                         {saved->xls, QStringLiteral("值")},
                         {saved->xls, QStringLiteral("公式")},
                         {saved->xlsx, QStringLiteral("值")},
                         {saved->xlsx, QStringLiteral("公式")}},
                        shown);
}
