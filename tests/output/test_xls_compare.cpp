// The .xls reader against LibreOffice: workbooks written by xlwt, by LibreOffice and record by
// record (tests/output/xls_workbooks.py) are read through the public reader and compared cell by
// cell with LibreOffice's own CSV of the same file.
#include "excel.h"
#include "support.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

using namespace tc;

namespace {

// Runs tests/output/xls_workbooks.py with the arguments; its standard output.
QString workbooksScript(const QStringList &arguments) {
  return test::python(QStringLiteral("import runpy, sys; sys.argv = sys.argv[1:]; "
                                     "runpy.run_path(sys.argv[0], run_name='__main__')"),
                      QStringList{test::sourceDir() + QStringLiteral("/tests/output/xls_workbooks.py")} + arguments);
}

// The workbooks, written once for the test program; LibreOffice's copies and CSVs are made on
// first use (only the comparison needs them), with one profile for both runs of soffice (its
// first start is the slow part).
class XlsAgainstCalc : public ::testing::Test {
protected:
  struct Books {
    QTemporaryDir dir;
    bool calcTried = false;
    bool haveCalc = false;
    QStringList xls;          // every .xls compared
    QSet<QString> csvFiles;   // the sheets LibreOffice wrote, by file name
    QJsonObject survey;       // what each .xls holds, by file name
  };
  static void SetUpTestSuite() {
    books = new Books;
    workbooksScript({QStringLiteral("write"), books->dir.path()});
  }
  static void TearDownTestSuite() {
    delete books;
    books = nullptr;
  }
  static QString file(const QString &name) { return books->dir.filePath(name); }
  // LibreOffice saves the .xlsx sources as .xls, then writes every sheet of every .xls as CSV;
  // false when it is not installed.
  static bool withCalc() {
    if (books->calcTried)
      return books->haveCalc;
    books->calcTried = true;
    const QString profile = books->dir.filePath(QStringLiteral("profile"));
    const QString saved = books->dir.filePath(QStringLiteral("saved"));
    const auto xls = test::calcConvert({file("calc.xlsx"), file("calc1904.xlsx")}, QStringLiteral("xls"), saved, profile);
    if (!xls)
      return false;
    books->xls = QStringList{file("xlwt.xls"), file("xlwt1904.xls"), file("拼接.xls"), file("图表在前.xls")} + *xls;
    const auto csv = test::calcSheetsAsCsv(books->xls, books->dir.filePath(QStringLiteral("csv")), profile);
    if (!csv)
      return false;
    books->csvFiles = QSet<QString>(csv->begin(), csv->end());
    books->survey =
        QJsonDocument::fromJson(workbooksScript(QStringList{QStringLiteral("survey")} + books->xls).toUtf8()).object();
    books->haveCalc = true;
    return true;
  }
  static inline Books *books = nullptr;
};

// How a test reports two texts that differ without printing 32,767 characters: lengths, where
// they part, and a little of each from there.
std::string difference(const QString &ours, const QString &shown) {
  qsizetype at = 0;
  while (at < ours.size() && at < shown.size() && ours[at] == shown[at])
    ++at;
  auto around = [at](const QString &s) {
    QString codes;
    for (qsizetype i = at; i < std::min(s.size(), at + 6); ++i)
      codes += QStringLiteral(" U+%1").arg(s[i].unicode(), 4, 16, QLatin1Char('0')).toUpper();
    return (s.mid(std::max<qsizetype>(0, at - 10), 30) + " [" + codes.trimmed() + "]").toStdString();
  };
  return "read " + std::to_string(ours.size()) + " characters, LibreOffice shows " + std::to_string(shown.size()) +
         "; they part at " + std::to_string(at) + ": read \"" + around(ours) + "\", shown \"" + around(shown) + "\"";
}

// A number as the grids show it: whole numbers below 10^15 without a point, others with up to 15
// significant digits in C's notation.
QString gridNumber(double d) {
  if (std::floor(d) == d && std::fabs(d) < 1e15)
    return QString::number(qint64(d));
  return QString::number(d, 'g', 15);
}

// What the reader gives for a cell that LibreOffice shows so. LibreOffice differs from the
// grid's form in ways that are display, not content:
// - numbers in its General form ("1E+020", "0.00000015", 16 whole digits): read as the number
//   and written as the grid writes it;
// - a boolean of an .xls as 1 or 0 (it keeps them as TRUE() formulas): TRUE and FALSE;
// - a whole day in a date-and-time format with " 00:00:00": the grid gives the date alone;
// - in the 1900 date system it counts days from 1899-12-30 throughout, where the workbook's
//   calendar has a 29 February 1900, so its dates before March 1900 are a day early;
// - a rich text (one with formatting runs) longer than one of its paragraphs holds (16,367
//   UTF-16 units) shows a line break wherever it filled a paragraph, which the workbook does not
//   hold: a break after a line of 16,000 units or more is taken for one of those.
enum class Kind { Plain, Boolean, LongRichText };
QString expected(const test::CsvCell &shown, Kind kind, bool date1904) {
  if (kind == Kind::LongRichText) {
    QString text = shown.text;
    qsizetype lineStart = 0;
    for (qsizetype at = text.indexOf(QLatin1Char('\n')); at >= 0; at = text.indexOf(QLatin1Char('\n'), at)) {
      if (at - lineStart >= 16000 && at - lineStart <= 16367)
        text.remove(at, 1);
      else
        ++at;
      lineStart = at;
    }
    return text;
  }
  if (shown.quoted || shown.text.isEmpty())
    return shown.text;
  if (kind == Kind::Boolean)
    return shown.text == QLatin1String("0") ? QStringLiteral("FALSE") : QStringLiteral("TRUE");
  static const QRegularExpression number(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?(E[-+][0-9]+)?$"));
  if (number.match(shown.text).hasMatch())
    return gridNumber(shown.text.toDouble());
  static const QRegularExpression date(QStringLiteral("^([0-9]{4}-[0-9]{2}-[0-9]{2})( [0-9]{2}:[0-9]{2}:[0-9]{2})?$"));
  if (const auto m = date.match(shown.text); m.hasMatch()) {
    QDate day = QDate::fromString(m.captured(1), Qt::ISODate);
    if (!date1904 && day < QDate(1900, 3, 1))
      day = day.addDays(1);
    const QString time = m.captured(2) == QLatin1String(" 00:00:00") ? QString() : m.captured(2);
    return day.toString(Qt::ISODate) + time;
  }
  return shown.text;
}

QJsonObject surveyOf(const QJsonObject &survey, const QString &path) {
  return survey.value(QFileInfo(path).fileName()).toObject();
}

} // namespace

// Every cell of every worksheet reads as LibreOffice shows it: texts of 1 to 32,767 characters,
// Chinese, Latin, accented and beyond the BMP, broken across records in every way a writer
// breaks them; thousands of distinct texts; numbers stored as RK and NUMBER; dates of 1900 to
// 9999 in both date systems; booleans and blanks. A chart sheet is not offered. The compact read
// the import window uses gives the same table.
TEST_F(XlsAgainstCalc, EveryCellReadsAsLibreOfficeShowsIt) {
  if (!withCalc())
    GTEST_SKIP() << "soffice (LibreOffice) is not installed: nothing to compare with";

  // The workbooks hold what they are meant to (a library that wrote them otherwise would make
  // this test weaker without a word).
  const QJsonObject xlwt = surveyOf(books->survey, file("xlwt.xls"));
  const QJsonObject records = xlwt["records"].toObject();
  EXPECT_GT(records["CONTINUE of SST"].toInt(), 300);
  for (const char *kind : {"LABELSST", "RK", "MULRK", "NUMBER", "BOOLERR boolean", "BLANK", "MULBLANK"})
    EXPECT_GT(records[kind].toInt(), 0) << kind;
  for (const char *kind : {"integer", "integer x100"})
    EXPECT_GT(xlwt["rk"].toObject()[kind].toInt(), 0) << kind;
  const QJsonObject crafted = surveyOf(books->survey, file("拼接.xls"))["breaks"].toObject();
  for (const char *kind : {"narrow to narrow", "wide to wide", "narrow to wide", "wide to narrow",
                           "inside a surrogate pair", "string starts a record", "short record",
                           "rich text runs start a record", "rich text runs split", "phonetic block start a record",
                           "phonetic block split"})
    EXPECT_GT(crafted[kind].toInt(), 0) << kind;
  const QJsonObject calc = surveyOf(books->survey, books->xls.value(4));
  EXPECT_GT(calc["records"].toObject()["CONTINUE of SST"].toInt(), 300);
  EXPECT_GT(calc["breaks"].toObject()["rich text runs split"].toInt(), 0);
  EXPECT_GT(calc["records"].toObject()["MULRK"].toInt(), 0);
  EXPECT_EQ(surveyOf(books->survey, file("图表在前.xls"))["sheets"].toArray().first().toArray().at(1).toInt(), 2)
      << "the first sheet is no chart sheet";
  EXPECT_TRUE(surveyOf(books->survey, file("xlwt1904.xls"))["date1904"].toBool());
  EXPECT_TRUE(surveyOf(books->survey, books->xls.value(5))["date1904"].toBool());

  int sheetsCompared = 0;
  qint64 cellsCompared = 0;
  for (const QString &path : books->xls) {
    const QString base = QFileInfo(path).completeBaseName();
    SCOPED_TRACE(QFileInfo(path).fileName().toStdString());
    const QJsonObject survey = surveyOf(books->survey, path);
    const bool date1904 = survey["date1904"].toBool();
    QStringList worksheets, allSheets;
    for (const QJsonValue &s : survey["sheets"].toArray()) {
      allSheets << s.toArray().at(0).toString();
      if (s.toArray().at(1).toInt() == 0)
        worksheets << s.toArray().at(0).toString();
    }
    QString error;
    EXPECT_EQ(excel::listSheets(path, &error), worksheets) << error.toStdString();
    for (int index = 0; index < allSheets.size(); ++index) {
      const QString &sheet = allSheets[index];
      if (!worksheets.contains(sheet))
        continue;
      SCOPED_TRACE(sheet.toStdString());
      const QString csvName = base + "-" + sheet + ".csv";
      if (!books->csvFiles.contains(csvName)) {
        ADD_FAILURE() << "LibreOffice wrote no " << csvName.toStdString();
        continue;
      }
      const auto shown = test::readCsv(books->dir.filePath(QStringLiteral("csv/")) + csvName);
      QHash<QPair<int, int>, Kind> kinds;
      for (const auto &[list, kind] : {std::pair{"booleans", Kind::Boolean}, {"long rich texts", Kind::LongRichText}})
        for (const QJsonValue &b : survey[QLatin1String(list)].toArray())
          if (b.toArray().at(0).toInt() == index)
            kinds.insert({b.toArray().at(1).toInt(), b.toArray().at(2).toInt()}, kind);

      const auto table = excel::readSheet(path, sheet, &error);
      if (!table) {
        ADD_FAILURE() << "not read: " << error.toStdString();
        continue;
      }
      // LibreOffice writes from A1; the reader's table starts at the first used row and column.
      int mismatches = 0;
      const int rows = std::max(int(shown.size()), table->firstRow + int(table->rows.size()));
      for (int r = 0; r < rows; ++r) {
        int columns = table->firstColumn + table->columns;
        if (r < int(shown.size()))
          columns = std::max(columns, int(shown[size_t(r)].size()));
        for (int c = 0; c < columns; ++c) {
          const int tr = r - table->firstRow, tc = c - table->firstColumn;
          const QString ours = tr >= 0 && tr < int(table->rows.size()) && tc >= 0 && tc < table->columns
                                   ? table->rows[size_t(tr)][tc]
                                   : QString();
          const test::CsvCell cell = r < int(shown.size()) && c < int(shown[size_t(r)].size()) ? shown[size_t(r)][size_t(c)]
                                                                                             : test::CsvCell();
          const QString want = expected(cell, kinds.value({r, c}, Kind::Plain), date1904);
          ++cellsCompared;
          if (ours != want && ++mismatches <= 5)
            ADD_FAILURE() << "cell " << excel::columnLetters(c).toStdString() << r + 1 << ": "
                          << difference(ours, want);
        }
      }
      EXPECT_EQ(mismatches, 0) << "cells that differ";

      const auto compact = excel::readSheetCompact(path, sheet, &error);
      if (!compact || compact->rows != table->rows.size() || compact->columns != table->columns) {
        ADD_FAILURE() << "the compact read differs: " << error.toStdString();
        continue;
      }
      EXPECT_EQ(compact->firstRow, table->firstRow);
      EXPECT_EQ(compact->firstColumn, table->firstColumn);
      int compactMismatches = 0;
      for (size_t r = 0; r < compact->rows; ++r)
        for (int c = 0; c < compact->columns; ++c) {
          const std::string_view u = compact->cell(r, c);
          compactMismatches += QString::fromUtf8(u.data(), qsizetype(u.size())) != table->rows[r][c];
        }
      EXPECT_EQ(compactMismatches, 0) << "cells of the compact read that differ";
      ++sheetsCompared;
    }
  }
  EXPECT_EQ(sheetsCompared, 18);
  std::printf("compared %d sheets, %lld cells\n", sheetsCompared, static_cast<long long>(cellsCompared));
}

// A chart sheet (the workbook's first sheet here) is neither listed nor read; the worksheet
// after it reads whole.
TEST_F(XlsAgainstCalc, AChartSheetFirstIsPassedOver) {
  const QString path = file("图表在前.xls");
  QString error;
  EXPECT_EQ(excel::listSheets(path, &error), QStringList{QStringLiteral("数据")}) << error.toStdString();
  EXPECT_FALSE(excel::readSheet(path, QStringLiteral("图表"), &error));
  EXPECT_EQ(error, QStringLiteral("工作簿中没有工作表“图表”。"));
  const auto table = excel::readSheet(path, QStringLiteral("数据"), &error);
  ASSERT_TRUE(table) << error.toStdString();
  ASSERT_EQ(table->rows.size(), 7u);
  EXPECT_EQ(table->rows[1], (QStringList{QStringLiteral("项1"), QStringLiteral("12.5")}));
  EXPECT_EQ(table->rows[6][0], QString(QStringLiteral("长")).repeated(8179) + QStringLiteral("尾"));
}

// One file read again and again gives one table every time (long texts across many records).
TEST_F(XlsAgainstCalc, TheSameFileReadTwentyTimesGivesOneTable) {
  const QString path = file("xlwt.xls");
  QString error;
  const auto first = excel::readSheet(path, QStringLiteral("长文本"), &error);
  ASSERT_TRUE(first) << error.toStdString();
  ASSERT_GT(first->rows.size(), 100u);
  for (int i = 1; i < 20; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(excel::listSheets(path, &error).size(), 5) << error.toStdString();
    const auto again = excel::readSheet(path, QStringLiteral("长文本"), &error);
    ASSERT_TRUE(again) << error.toStdString();
    EXPECT_TRUE(again->rows == first->rows);
  }
}

// A cell holding an error value (a BOOLERR record, typed in, no formula) refuses its sheet,
// naming the cell and the value; the other sheets still read.
TEST(XlsErrorValues, RefuseTheSheetNamingTheCellAndTheValue) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("错误.xls"));
  test::python(QStringLiteral(R"py(
import sys, xlwt
wb = xlwt.Workbook(encoding="utf-8")
codes = [0x00, 0x07, 0x0F, 0x17, 0x1D, 0x24, 0x2A]  # #NULL! #DIV/0! #VALUE! #REF! #NAME? #NUM! #N/A
for i, code in enumerate(codes):
    ws = wb.add_sheet("错%d" % i)
    ws.write(0, 0, "编号"); ws.write(0, 1, "金额")
    ws.write(1, 0, 1); ws.write(1, 1, 2.5)
    ws.row(2 + i).set_cell_error(2, code)
wb.add_sheet("好").write(0, 0, "好")
wb.save(sys.argv[1])
)py"),
               {path});
  const QStringList codes = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A"};
  QString error;
  ASSERT_EQ(excel::listSheets(path, &error).size(), codes.size() + 1) << error.toStdString();
  for (int i = 0; i < codes.size(); ++i) {
    const QString sheet = QStringLiteral("错%1").arg(i);
    SCOPED_TRACE(sheet.toStdString());
    const QString refusal = QStringLiteral("工作表“%1”第%2行第C列是错误值“%3”，不能导入。\r\n没有导入任何数据。")
                                .arg(sheet)
                                .arg(3 + i)
                                .arg(codes[i]);
    error.clear();
    EXPECT_FALSE(excel::readSheet(path, sheet, &error));
    EXPECT_EQ(error, refusal);
    error.clear();
    EXPECT_FALSE(excel::readSheetCompact(path, sheet, &error));
    EXPECT_EQ(error, refusal);
  }
  const auto good = excel::readSheet(path, QStringLiteral("好"), &error);
  ASSERT_TRUE(good) << error.toStdString();
  EXPECT_EQ(good->rows, (std::vector<QStringList>{{QStringLiteral("好")}}));
}
