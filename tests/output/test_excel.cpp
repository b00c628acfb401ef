#include "excel.h"
#include "support.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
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

TEST(ExcelReaders, DamagedXlsThatFaultedTheReaderEndsOnlyItsChild) {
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

// The reader's child process is what keeps a faulting reader from taking the program down: a
// child that aborts before reading must end as the damaged-file message, in list and read alike.
TEST(ExcelReaders, XlsReaderThatAbortsEndsOnlyItsChild) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/名单.xls";
  python(QStringLiteral(R"(
import sys, xlwt
wb = xlwt.Workbook(encoding="utf-8")
wb.add_sheet("信徒").write(0, 0, "编号")
wb.save(sys.argv[1])
)"),
         {path});
  ASSERT_EQ(excel::listSheets(path), QStringList{QStringLiteral("信徒")});
  excel::setXlsChildHook([] { abort(); });
  QString listError, readError;
  const QStringList sheets = excel::listSheets(path, &listError);
  const auto table = excel::readSheet(path, QStringLiteral("信徒"), &readError);
  excel::setXlsChildHook(nullptr);
  EXPECT_TRUE(sheets.isEmpty());
  EXPECT_FALSE(table.has_value());
  EXPECT_EQ(listError, QStringLiteral("“名单.xls”无法读取，文件可能已损坏。"));
  EXPECT_EQ(readError, listError);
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
