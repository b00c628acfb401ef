// libgsf before Qt: glib's headers use names that Qt defines as macros.
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include "excel.h"
#include "gbk.h"
#include "xlsreply.h"
#include "support.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>

using namespace tc;

namespace {

using test::readFile;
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

QStringList row(std::initializer_list<const char *> cells) {
  QStringList r;
  for (const char *c : cells)
    r << QString::fromUtf8(c);
  return r;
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

TEST(ExcelReaders, DamagedXlsThatFaultedTheReaderEndsOnlyTheReader) {
  // A file found by fuzzing on which freexl reads past a buffer: the program goes on, and the
  // reader reports a message or what it could read.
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

namespace {

// Both readers' tables of one sheet, cell by cell (the compact one as text).
std::vector<QStringList> compactRows(const excel::CompactSheet &t) {
  std::vector<QStringList> out;
  for (size_t r = 0; r < t.rows; ++r) {
    QStringList cells;
    for (int c = 0; c < t.columns; ++c) {
      const std::string_view s = t.cell(r, c);
      cells << QString::fromUtf8(s.data(), qsizetype(s.size()));
    }
    out.push_back(cells);
  }
  return out;
}

} // namespace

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

// A read stopped by its caller ends at once, without a table and without a message.
TEST(ExcelReaders, CompactReadStoppedByItsCallerGivesNothing) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/big.xlsx";
  std::vector<QStringList> rows;
  for (int i = 0; i < 20000; ++i)
    rows.push_back({QString::number(i), QStringLiteral("第%1行的文字").arg(i)});
  ASSERT_TRUE(excel::writeTextWorkbook(path, rows));
  int calls = 0;
  QString error = QStringLiteral("unset");
  auto t = excel::readSheetCompact(path, QStringLiteral("Sheet1"), &error, [&](qint64, qint64) { return ++calls < 2; });
  EXPECT_FALSE(t);
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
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
    QString error;
    const auto table = excel::readSheet(c.file, c.sheet, &error);
    QString compactError;
    const auto compact = excel::readSheetCompact(c.file, c.sheet, &compactError);
    if (!c.refusal.isEmpty()) {
      EXPECT_FALSE(table);
      EXPECT_EQ(error, c.refusal);
      EXPECT_FALSE(compact);
      EXPECT_EQ(compactError, c.refusal);
      continue;
    }
    ASSERT_TRUE(table) << error.toStdString();
    ASSERT_TRUE(compact) << compactError.toStdString();
    EXPECT_EQ(table->rows, c.rows);
    EXPECT_EQ(compactRows(*compact), c.rows);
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
    QString error;
    const auto table = excel::readSheet(c.file, c.sheet, &error);
    if (c.refusal.isEmpty()) {
      ASSERT_TRUE(table) << error.toStdString();
      EXPECT_EQ(table->rows, c.rows);
    } else {
      EXPECT_FALSE(table);
      EXPECT_EQ(error, c.refusal);
    }
  }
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
wb.save(sys.argv[1])
book = xlwt.Workbook(encoding="utf-8")
ws = book.add_sheet("值")
for c, f in enumerate(formats):
    ws.write(0, c, 45725.5, xlwt.easyxf(num_format_str=f))
    ws.write(1, c, 45725, xlwt.easyxf(num_format_str=f))
book.save(sys.argv[2])
)py"),
         {source, plainXls});
  QTemporaryDir out;
  const auto saved = savedByCalc(source, out.path());
  if (!saved)
    GTEST_SKIP() << "soffice (LibreOffice) is not installed: no workbook with stored formula results";

  // A whole day shows no time beside its date, as a date-time field keeps it.
  const std::vector<QStringList> shown = {
      row({"2025-03-09", "12:00:00", "2025-03-09 12:00:00", "2025-03-09", "12:00:00"}),
      row({"2025-03-09", "00:00:00", "2025-03-09", "2025-03-09", "00:00:00"})};
  const std::pair<QString, QString> cases[] = {
      {source, QStringLiteral("值")},        {plainXls, QStringLiteral("值")},
      {saved->xls, QStringLiteral("值")},  {saved->xls, QStringLiteral("公式")},
      {saved->xlsx, QStringLiteral("值")}, {saved->xlsx, QStringLiteral("公式")},
  };
  for (const auto &[file, sheet] : cases) {
    SCOPED_TRACE((QFileInfo(file).fileName() + " " + sheet).toStdString());
    QString error;
    const auto table = excel::readSheet(file, sheet, &error);
    ASSERT_TRUE(table) << error.toStdString();
    EXPECT_EQ(table->rows, shown);
  }
}

namespace {

// Workbooks of Excel 5.0/95, which no program at hand writes: built record by record.
QByteArray le16(int v) { return QByteArray(1, char(v & 0xFF)) + char((v >> 8) & 0xFF); }
QByteArray le32(quint32 v) { return le16(int(v & 0xFFFF)) + le16(int(v >> 16)); }
QByteArray le64(double d) {
  QByteArray b(8, '\0');
  std::memcpy(b.data(), &d, 8);
  return b;
}
QByteArray record(int type, const QByteArray &data) { return le16(type) + le16(int(data.size())) + data; }
QByteArray gbk(const QString &s) { return toGbk(s).value(); }
// A FORMULA record (no formula tokens: readers take the stored result) with a number result, or
// with a special one (0 text, 1 boolean, 2 error, 3 empty text) when special >= 0.
QByteArray formula(int row, int col, int xf, double number, int special = -1, int value = 0) {
  QByteArray result = special < 0 ? le64(number)
                                  : QByteArray(1, char(special)) + '\0' + char(value) + QByteArray(3, '\0') + le16(0xFFFF);
  return record(0x0006, le16(row) + le16(col) + le16(xf) + result + le16(0) + le32(0) + le16(0));
}

// An Excel 5.0 workbook (GBK texts, 1904 dates) with one sheet "收入": a header of labels and
// the given records of row 2, in a compound document's "Book" stream.
QByteArray excel5Book(const QByteArray &cells) {
  QByteArray globals = record(0x0809, le16(0x0500) + le16(0x0005) + le32(0)) + record(0x0042, le16(936)) +
                       record(0x0022, le16(1)) + record(0x041E, le16(164) + char(10) + "yyyy-mm-dd");
  for (int fmt : {0, 164})
    globals += record(0x00E0, le16(0) + le16(fmt) + QByteArray(12, '\0'));
  for (int i = 0; i < 3; ++i) // real streams are never small; these records are passed over
    globals += record(0x00EB, QByteArray(1500, '\0'));
  const QByteArray name = gbk(QStringLiteral("收入"));
  const QByteArray sheetRecord = le16(0) + char(name.size()) + name; // shown worksheet, its name
  const quint32 sheetAt = quint32(globals.size() + 4 + 4 + sheetRecord.size() + 4);
  globals += record(0x0085, le32(sheetAt) + sheetRecord) + record(0x000A, {});
  QByteArray sheet = record(0x0809, le16(0x0500) + le16(0x0010) + le32(0)) +
                     record(0x0200, le16(0) + le16(2) + le16(0) + le16(3) + le16(0));
  const QByteArray header[] = {gbk(QStringLiteral("金额")), "date", "from"};
  for (int c = 0; c < 3; ++c)
    sheet += record(0x0204, le16(0) + le16(c) + le16(0) + le16(int(header[c].size())) + header[c]);
  return globals + sheet + cells + record(0x000A, {});
}

void writeCompoundDocument(const QString &path, const char *stream, const QByteArray &bytes) {
  gsf_init();
  GsfOutput *file = gsf_output_stdio_new(QFile::encodeName(path).constData(), nullptr);
  ASSERT_NE(file, nullptr);
  GsfOutfile *ole = gsf_outfile_msole_new(file);
  GsfOutput *child = gsf_outfile_new_child(ole, stream, FALSE);
  ASSERT_TRUE(gsf_output_write(child, size_t(bytes.size()), reinterpret_cast<const guint8 *>(bytes.constData())));
  gsf_output_close(child);
  g_object_unref(child);
  gsf_output_close(GSF_OUTPUT(ole));
  g_object_unref(ole);
  g_object_unref(file);
}

} // namespace

// Excel 5.0/95 workbooks keep their formulas' results the same way, with texts in the workbook's
// codepage (here GBK) and here 1904 dates. A text result whose record is missing, before the next
// cell or the sheet's end, is no result; one whose record is cut short is a damaged file; an
// error value refuses, the result of a formula or typed in.
TEST(ExcelReaders, FormulaCellsOfExcel95Workbooks) {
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
    const auto table = excel::readSheet(path, QStringLiteral("收入"), &error);
    if (c.refusal.isEmpty()) {
      ASSERT_TRUE(table) << error.toStdString();
      EXPECT_EQ(table->rows, c.rows);
    } else {
      EXPECT_FALSE(table);
      EXPECT_EQ(error, c.refusal);
    }
  }
}

namespace {

// Points the .xls reading at a stand-in for the reader program: a shell script whose body runs
// with REAL set to the real reader. Undone when it goes out of scope.
class ReaderStandIn {
public:
  ReaderStandIn(const QString &body, int seconds = 0) {
    path_ = dir_.filePath(QStringLiteral("reader"));
    test::writeFile(path_, "#!/bin/sh\nREAL='" + (test::appDir() + "/xlsreader").toUtf8() + "'\n" + body.toUtf8() + "\n");
    QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    excel::setXlsReader(path_, seconds);
  }
  ~ReaderStandIn() { excel::setXlsReader({}); }
  QString file(const QString &name) const { return dir_.filePath(name); }

private:
  QTemporaryDir dir_;
  QString path_;
};

QString xlwtBook(const QTemporaryDir &dir) {
  const QString path = dir.filePath(QStringLiteral("名单.xls"));
  python(QStringLiteral(R"(
import sys, xlwt
wb = xlwt.Workbook(encoding="utf-8")
wb.add_sheet("信徒").write(0, 0, "编号")
wb.save(sys.argv[1])
)"),
         {path});
  return path;
}

} // namespace

// freexl reads in a program of its own, started by its path with the file and the sheet as its
// arguments; the formula cells and everything else are read here. A file that holds no workbook
// stream, or an empty one, is told at once without starting the reader.
TEST(ExcelReaders, XlsIsReadByTheReaderProgram) {
  QTemporaryDir dir;
  const QString path = xlwtBook(dir);
  const QString empty = dir.filePath(QStringLiteral("空.xls"));
  writeCompoundDocument(empty, "Workbook", QByteArray());
  ReaderStandIn reader(QStringLiteral("printf '%s\\n' \"$@\" >> \"$(dirname \"$0\")/calls\"\nexec \"$REAL\" \"$@\""));

  QString error;
  EXPECT_EQ(excel::listSheets(path, &error), QStringList{QStringLiteral("信徒")}) << error.toStdString();
  const auto table = excel::readSheet(path, QStringLiteral("信徒"), &error);
  ASSERT_TRUE(table) << error.toStdString();
  EXPECT_EQ(table->rows, std::vector<QStringList>{QStringList{QStringLiteral("编号")}});
  EXPECT_EQ(QString::fromUtf8(readFile(reader.file(QStringLiteral("calls")))),
            QStringList({QStringLiteral("list"), path, QStringLiteral("read"), path, QStringLiteral("信徒")}).join('\n') + '\n');

  QFile::remove(reader.file(QStringLiteral("calls")));
  const QString told = QStringLiteral("“空.xls”不是可读的Excel工作簿（.xls）。");
  error.clear();
  EXPECT_TRUE(excel::listSheets(empty, &error).isEmpty());
  EXPECT_EQ(error, told);
  error.clear();
  EXPECT_FALSE(excel::readSheet(empty, QStringLiteral("Sheet1"), &error));
  EXPECT_EQ(error, told);
  EXPECT_FALSE(QFile::exists(reader.file(QStringLiteral("calls"))));
}

// The reader program is what keeps a faulting reader from taking the program down: a reader that
// dies, is cut off in the middle of its reply, fails, answers garbage or never answers (ended at
// its time) leaves the damaged-file message, in list and read alike, and no process behind.
TEST(ExcelReaders, XlsReaderThatFaultsOrStallsEndsOnlyItself) {
  QTemporaryDir dir;
  const QString path = xlwtBook(dir);
  const struct {
    const char *name;
    const char *body;
    int seconds;
  } cases[] = {
      {"killed by a signal", "kill -SEGV $$", 0},
      {"cut off in the middle of its reply", "\"$REAL\" \"$@\" | head -c 20", 0},
      {"fails after a whole reply", "\"$REAL\" \"$@\"; exit 1", 0},
      {"answers garbage", "printf 'TCX1 no reply'", 0},
      {"never answers", "echo $$ >> \"$(dirname \"$0\")/pids\"\nexec sleep 600", 1},
  };
  const QString told = QStringLiteral("“名单.xls”无法读取，文件可能已损坏。");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ReaderStandIn reader(QString::fromUtf8(c.body), c.seconds);
    QString listError, readError;
    EXPECT_TRUE(excel::listSheets(path, &listError).isEmpty());
    EXPECT_FALSE(excel::readSheet(path, QStringLiteral("信徒"), &readError));
    EXPECT_EQ(listError, told);
    EXPECT_EQ(readError, told);
    for (const QByteArray &pid : readFile(reader.file(QStringLiteral("pids"))).split('\n'))
      if (!pid.isEmpty())
        EXPECT_TRUE(::kill(pid.toInt(), 0) != 0 && errno == ESRCH) << "reader " << pid.toStdString() << " still there";
  }
  // The real reader again.
  QString error;
  EXPECT_EQ(excel::listSheets(path, &error), QStringList{QStringLiteral("信徒")}) << error.toStdString();
}

// The reply is read as outside bytes: cells that a whole reply places far apart are a sheet too
// large to read, not a table of 2^64 cells.
TEST(ExcelReaders, XlsReaderReplyOfCellsFarApartIsTooLarge) {
  QTemporaryDir dir;
  const QString path = xlwtBook(dir);
  excel::xlsreply::Writer reply(excel::xlsreply::Status::Ok, 0);
  reply.names({});
  reply.cellCount(2);
  reply.textCell(0, 0, "编号");
  reply.textCell(UINT32_MAX, UINT32_MAX, "远");
  const QString bytes = dir.filePath(QStringLiteral("reply"));
  writeFile(bytes, QByteArray::fromStdString(reply.bytes()));
  ReaderStandIn reader(QStringLiteral("cat '%1'").arg(bytes));
  QString error;
  EXPECT_FALSE(excel::readSheet(path, QStringLiteral("信徒"), &error));
  EXPECT_EQ(error, QStringLiteral("工作表“信徒”太大，无法读取。"));
}
