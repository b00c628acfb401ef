/*
 * Renders report templates to PDF through Report and checks the output by reading it back with the
 * pdftotext and pdfimages tools: page texts, words with their boxes, and embedded image sizes.
 * ReportTest gives each test a program folder database whose church information table holds one
 * known row, plus helpers that add believer rows and load the person template with its header and
 * query. Tests either bind a connection and query or hand in a RecordSet through setRows, then
 * render and compare. The free helpers split text into pages, parse word boxes, derive a column's
 * edges from a template's widths, and build rows that match a template's columns.
 */
#include "paths.h"
#include "report.h"
#include "support.h"

#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPrintPreviewDialog>
#include <QPageSize>
#include <QPrinter>
#include <QProcess>
#include <QProgressBar>
#include <QTest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tc;

namespace {

// The text of a PDF, one entry per page.
QStringList pdfPages(const QString &pdf) {
  // pdftotext ends every page with a form feed, so the split leaves a blank piece after the last
  // page. Dropping trailing blank pieces makes the list size equal the page count.
  QStringList pages = test::pdfText(pdf).split(QLatin1Char('\f'));
  while (!pages.isEmpty() && pages.back().trimmed().isEmpty())
    pages.removeLast();
  return pages;
}

// The words of a PDF's text layer with their boxes (points, from the page's top left); a word
// the page clips keeps its whole box, so a box beyond its cell shows a cut value.
struct Word {
  int page = 0;
  QRectF box;
  QString text;
};
// Runs pdftotext in bounding-box mode and scans its XHTML output. The expression's alternation
// matches either a page start, which moves the counter from 0 to 1 on the first page, or a word
// with its four coordinates and text. Everything else in the output is ignored.
std::vector<Word> pdfWords(const QString &pdf) {
  QProcess p;
  p.start(QStringLiteral("/usr/bin/pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
  EXPECT_TRUE(p.waitForFinished(60000));
  const QString html = QString::fromUtf8(p.readAllStandardOutput());
  static const QRegularExpression word(QStringLiteral(
      "<page |<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
  std::vector<Word> words;
  int page = 0;
  for (auto it = word.globalMatch(html); it.hasNext();) {
    const auto m = it.next();
    if (m.captured(0).startsWith(QLatin1String("<page"))) {
      ++page;
      continue;
    }
    // Entities are undone with &amp; last, so a word holding the text &amp;lt; ends as &lt; and
    // not as <.
    words.push_back({page, QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                  QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())),
                     m.captured(5)
                         .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
                         .replace(QStringLiteral("&apos;"), QStringLiteral("'"))
                         .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
                         .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
                         .replace(QStringLiteral("&amp;"), QStringLiteral("&"))});
  }
  return words;
}

constexpr double kPointsPerMm = 72.0 / 25.4;

// The left and right edges (points from the page's left) of a template's column.
std::pair<double, double> columnEdges(const QString &templatePath, const QString &field) {
  // Template widths are shares, not millimetres. The printable width (A4 minus both margins, with
  // width and height swapped for landscape) is split in proportion to them. With 10 mm margins on
  // portrait A4 the width is 190 mm, and widths 19 and 171 put the first column at 10 to 29 mm,
  // about 28.3 to 82.2 points.
  QString why;
  const auto t = parseReportTemplate(test::readFile(templatePath), &why);
  EXPECT_TRUE(t.has_value()) << why.toStdString();
  if (!t)
    return {0, 0};
  QSizeF page = QPageSize(QPageSize::A4).size(QPageSize::Millimeter);
  if (t->landscape)
    page.transpose();
  const double width = page.width() - t->marginLeft - t->marginRight;
  double total = 0, before = 0, own = 0;
  for (const ReportColumn &c : t->columns) {
    // If a field appears twice, the later occurrence wins, because both assignments run on every
    // match.
    if (c.field == field)
      before = total, own = c.width;
    total += c.width;
  }
  // An unknown field leaves own at 0. The expectation fails, and the returned right edge equals
  // the left, so no word falls inside.
  EXPECT_GT(own, 0) << field.toStdString();
  return {(t->marginLeft + width * before / total) * kPointsPerMm,
          (t->marginLeft + width * (before + own) / total) * kPointsPerMm};
}

// The words printed inside a column, in reading order (page, line, left to right).
std::vector<Word> wordsInColumn(const std::vector<Word> &words, std::pair<double, double> edges) {
  // A word belongs to the column by its centre, so a clipped value whose box spills past the edge
  // still counts once. The sort treats tops within one point as one line, then orders that line
  // from left to right.
  std::vector<Word> in;
  for (const Word &w : words)
    if (w.box.center().x() > edges.first && w.box.center().x() < edges.second)
      in.push_back(w);
  std::stable_sort(in.begin(), in.end(), [](const Word &a, const Word &b) {
    if (a.page != b.page)
      return a.page < b.page;
    if (std::abs(a.box.top() - b.box.top()) > 1)
      return a.box.top() < b.box.top();
    return a.box.left() < b.box.left();
  });
  return in;
}

// One row for a template: every column's field, the given values, "" elsewhere.
RecordSet rowsFor(const QString &templatePath, const std::vector<QHash<QString, QVariant>> &rows) {
  // Columns follow the template's fields in order. Each row takes its given value for each field
  // and an empty string for the rest, and ids count up from 1.
  RecordSet rs;
  QString why;
  const auto t = parseReportTemplate(test::readFile(templatePath), &why);
  EXPECT_TRUE(t.has_value()) << why.toStdString();
  if (!t)
    return rs;
  for (const ReportColumn &c : t->columns)
    rs.columns << c.field;
  qint64 id = 0;
  for (const auto &values : rows) {
    QVariantList v;
    for (const QString &f : rs.columns)
      v << values.value(f, QString());
    rs.rows.push_back({++id, v});
  }
  return rs;
}

class ReportTest : public ::testing::Test {
protected:
  // Replaces whatever rows the church information table holds with one known row, so every header
  // built from it shows this name, address and phone.
  void SetUp() override {
    db = folder.open();
    ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM \"系统信息表\"")));
    ASSERT_TRUE(db->exec(QStringLiteral("INSERT INTO \"系统信息表\" VALUES (?1, ?2, ?3)"),
                         {QStringLiteral("橄榄山教会"), QStringLiteral("福音路8号"), QStringLiteral("0571-88886666")}));
  }
  // All rows go in one transaction, and a failed insert returns before the commit. Odd numbers get
  // 男 and even numbers 女. Phones are 0571 followed by the number padded with zeros to six digits,
  // so row 2 gives 0571000002. The optional photo is a 40 x 60 PNG.
  void addBelievers(int n, bool photo = false) {
    Transaction t(*db);
    for (int i = 1; i <= n; ++i) {
      QList<QPair<QString, QVariant>> v{{QStringLiteral("姓名"), QStringLiteral("信徒%1号").arg(i)},
                                        {QStringLiteral("性别"), i % 2 ? QStringLiteral("男") : QStringLiteral("女")},
                                        {QStringLiteral("联系电话"), QStringLiteral("0571%1").arg(i, 6, 10, QLatin1Char('0'))},
                                        {QStringLiteral("家庭住址"), QStringLiteral("平安街%1号").arg(i)}};
      if (photo)
        v << qMakePair(QStringLiteral("照片"), QVariant(test::pngBytes(40, 60, Qt::darkBlue)));
      ASSERT_TRUE(db->insert(QStringLiteral("人员管理_信徒人员管理"), v));
    }
    ASSERT_TRUE(t.commit());
  }
  // Setting TC_KEEP_PDF writes every output to that path so it can be looked at after the run.
  // Otherwise the output goes to the test's temporary directory.
  QString pdf() const { return qEnvironmentVariableIsSet("TC_KEEP_PDF") ? qEnvironmentVariable("TC_KEEP_PDF") : tmp.path() + "/out.pdf"; }
  void preparePersonReport(Report &r, bool photos) {
    // The photo variant is the same template name with _带照片 added. The header comes from the
    // church row, and the query reads every believer row.
    const QString path = programPath(QStringLiteral("报表/信徒人员信息表%1.grf").arg(photos ? QStringLiteral("_带照片") : QString()));
    ASSERT_TRUE(r.load(path)) << r.error().toStdString();
    setReportHeader(r, *db, QStringLiteral("信徒人员管理"));
    r.setConnection(db.get());
    r.setTitle(QStringLiteral("信徒人员管理"));
    r.setQuery(QStringLiteral("SELECT * FROM \"人员管理_信徒人员管理\" "));
  }

  test::ProgramFolder folder;
  std::unique_ptr<Db> db;
  QTemporaryDir tmp;
};

} // namespace

// Three rows must fit on one page, under the main title and the church line with its three
// labelled values.
TEST_F(ReportTest, PersonReportShowsTitleChurchLineAndRows) {
  addBelievers(3);
  Report r;
  preparePersonReport(r, false);
  QString error;
  ASSERT_TRUE(r.renderPdf(pdf(), &error)) << error.toStdString();
  const QStringList pages = pdfPages(pdf());
  ASSERT_EQ(pages.size(), 1);
  const QString text = pages.join(QString());
  EXPECT_TRUE(text.contains(QStringLiteral("信徒人员管理表")));
  EXPECT_TRUE(text.contains(QStringLiteral("教会名称：橄榄山教会")));
  EXPECT_TRUE(text.contains(QStringLiteral("地址：福音路8号")));
  EXPECT_TRUE(text.contains(QStringLiteral("联系电话：0571-88886666")));
  for (const char *name : {"信徒1号", "信徒2号", "信徒3号", "平安街3号", "0571000002"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(name))) << name;
}

// Both variants render the same two rows. Only the photo variant may show a 照片 column title, and
// pdfimages must list at least one image line per photo.
TEST_F(ReportTest, PhotoTemplateDrawsThePictures) {
  addBelievers(2, true);
  Report plain, photos;
  preparePersonReport(plain, false);
  preparePersonReport(photos, true);
  ASSERT_TRUE(plain.renderPdf(tmp.path() + "/plain.pdf"));
  ASSERT_TRUE(photos.renderPdf(pdf()));
  EXPECT_TRUE(pdfPages(pdf()).join(QString()).contains(QStringLiteral("照片")));
  EXPECT_FALSE(pdfPages(tmp.path() + "/plain.pdf").join(QString()).contains(QStringLiteral("照片")));
  // The pictures are embedded as images.
  QProcess p;
  p.start(QStringLiteral("/usr/bin/pdfimages"), {QStringLiteral("-list"), pdf()});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_GE(QString::fromUtf8(p.readAllStandardOutput()).count(QStringLiteral("image")), 2);
}

TEST_F(ReportTest, PhotosArePrintSizedWhenTheReportIsBuilt) {
  // A camera-sized photo is embedded at its print size (the photo column of this template is
  // about 21.6 x 28 mm inside its padding: some 255 x 331 pixels at 300 dpi), keeping its
  // proportions; a photo smaller than that is never enlarged.
  const struct {
    QSize stored;
    QSize printedAtMost;
    QSize printedAtLeast;
  } cases[] = {
      {{2400, 3200}, {256, 332}, {240, 320}},
      {{3200, 1600}, {256, 332}, {240, 120}},
      {{40, 60}, {40, 60}, {40, 60}},
  };
  // Each case stores one JPEG of the given size. A 2400 x 3200 photo must come out within 256 x
  // 332; a 3200 x 1600 one keeps its 2:1 shape, so its height is about half its width; and 40 x 60
  // stays 40 x 60.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.stored.width());
    QImage big(c.stored, QImage::Format_RGB32);
    big.fill(Qt::darkGreen);
    QByteArray jpeg;
    QBuffer buf(&jpeg);
    buf.open(QIODevice::WriteOnly);
    ASSERT_TRUE(big.save(&buf, "JPEG"));
    // The table is emptied each round, so the report embeds exactly this one photo.
    ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM \"人员管理_信徒人员管理\"")));
    ASSERT_TRUE(db->insert(QStringLiteral("人员管理_信徒人员管理"),
                           {{QStringLiteral("姓名"), QStringLiteral("有照片")}, {QStringLiteral("照片"), jpeg}}));
    Report r;
    preparePersonReport(r, true);
    ASSERT_TRUE(r.renderPdf(pdf()));
    QProcess p;
    p.start(QStringLiteral("/usr/bin/pdfimages"), {QStringLiteral("-list"), pdf()});
    ASSERT_TRUE(p.waitForFinished(60000));
    // page num type width height ...
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n').mid(2);
    QList<QSize> sizes;
    for (const QString &line : lines) {
      const QStringList f = line.simplified().split(' ');
      if (f.size() > 4 && f[2] == QLatin1String("image"))
        sizes << QSize(f[3].toInt(), f[4].toInt());
    }
    ASSERT_EQ(sizes.size(), 1) << lines.join('\n').toStdString();
    EXPECT_LE(sizes[0].width(), c.printedAtMost.width());
    EXPECT_LE(sizes[0].height(), c.printedAtMost.height());
    EXPECT_GE(sizes[0].width(), c.printedAtLeast.width());
    EXPECT_GE(sizes[0].height(), c.printedAtLeast.height());
  }
}

// 200 rows must spill past two pages, and pageCount must agree with the PDF. Counting 平安街 over all
// pages proves no row is lost or printed twice at a page break; the last believer ends the last
// page.
TEST_F(ReportTest, TwoHundredRowsPaginateWithRepeatedTitles) {
  addBelievers(200);
  Report r;
  preparePersonReport(r, false);
  ASSERT_TRUE(r.renderPdf(pdf()));
  const QStringList pages = pdfPages(pdf());
  ASSERT_GT(pages.size(), 2);
  EXPECT_EQ(r.pageCount(), pages.size());
  int rows = 0;
  for (int i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(pages[i].contains(QStringLiteral("家庭住址")));  // column titles on every page
    EXPECT_TRUE(pages[i].contains(QStringLiteral("第%1页").arg(i + 1)));
    EXPECT_TRUE(pages[i].contains(QStringLiteral("共%1页").arg(pages.size())));
    EXPECT_EQ(pages[i].contains(QStringLiteral("信徒人员管理表")), i == 0); // the title only once
    rows += pages[i].count(QStringLiteral("平安街"));
  }
  EXPECT_EQ(rows, 200);
  EXPECT_TRUE(pages.back().contains(QStringLiteral("信徒200号")));
}

// With no church row, churchLine still gives the three labels with empty values. A table with no
// rows still prints its title and its column titles.
TEST_F(ReportTest, EmptyTableAndEmptyChurchTable) {
  ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM \"系统信息表\"")));
  EXPECT_EQ(churchLine(*db), QStringLiteral("教会名称：  地址：  联系电话："));
  Report r;
  preparePersonReport(r, false);
  ASSERT_TRUE(r.renderPdf(pdf()));
  const QString text = pdfPages(pdf()).join(QString());
  EXPECT_TRUE(text.contains(QStringLiteral("信徒人员管理表")));
  EXPECT_TRUE(text.contains(QStringLiteral("姓名")));
}

// Five income rows in three sources. The query orders by 收入来源, so each source forms one group and
// three 小计 rows appear. The callback passed to setOnInitialise sets the header and subtitle on the
// report it receives, and initialised proves renderPdf called it.
TEST_F(ReportTest, GroupsWithSumsAndGrandTotal) {
  const struct {
    const char *date, *amount, *source;
  } rows[] = {{"2009-01-04", "100.10", "奉献"}, {"2009-01-05", "50", "什一"}, {"2009-01-11", "0.20", "奉献"},
              {"2009-02-01", "1000", "感恩"}, {"2009-02-08", "0.05", "什一"}};
  for (const auto &row : rows)
    ASSERT_TRUE(db->insert(QStringLiteral("收入管理"), {{QStringLiteral("收入日期"), QString::fromUtf8(row.date)},
                                                       {QStringLiteral("收入金额"), QString::fromUtf8(row.amount)},
                                                       {QStringLiteral("收入来源"), QString::fromUtf8(row.source)}}));
  Report r;
  ASSERT_TRUE(r.load(programPath(QStringLiteral("报表/财务收入分类汇总表.grf")))) << r.error().toStdString();
  r.setConnection(db.get());
  bool initialised = false;
  r.setOnInitialise([&](Report &rep) {
    initialised = true;
    setReportHeader(rep, *db, QStringLiteral("财务分类汇总报表"));
    EXPECT_TRUE(rep.setText(QStringLiteral("副标题"), QStringLiteral("2009年")));
  });
  r.setQuery(QStringLiteral("SELECT * FROM \"收入管理\" ORDER BY \"收入来源\""));
  ASSERT_TRUE(r.renderPdf(pdf()));
  EXPECT_TRUE(initialised);
  const QString text = pdfPages(pdf()).join(QString());
  EXPECT_TRUE(text.contains(QStringLiteral("2009年")));
  EXPECT_TRUE(text.contains(QStringLiteral("收入来源：奉献")));
  // The stored date 2009-01-04 is expected as 2009年1月4日 in the grid's form.
  EXPECT_TRUE(text.contains(QStringLiteral("100.30")));  // 奉献: 100.10 + 0.20, in cents
  EXPECT_TRUE(text.contains(QStringLiteral("50.05")));   // 什一
  EXPECT_TRUE(text.contains(QStringLiteral("1000.00"))); // 感恩
  EXPECT_TRUE(text.contains(QStringLiteral("1150.35"))); // grand total
  EXPECT_TRUE(text.contains(QStringLiteral("2009年1月4日")));
  EXPECT_EQ(text.count(QStringLiteral("小计")), 3);
}

TEST_F(ReportTest, TotalsPastTheMoneyBoundAreRefusedNotWrapped) {
  // Each amount is within the bound; their sum is not. A stored amount from before the bound
  // existed (written past the conversion) is refused as well.
  const struct {
    const char *what;
    QVariantList amounts;
  } cases[] = {
      {"sum of two amounts", {QStringLiteral("600000000000"), QStringLiteral("600000000000")}},
      {"amount stored past the bound", {QStringLiteral("1"), QVariant(qint64(6222021202001234567))}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM \"收入管理\"")));
    // A text amount is stored as a double so it enters as a number, while the qint64 goes in
    // unchanged. Either way renderPdf must fail, with a message naming the 收入金额 column and the
    // largest amount allowed.
    for (const QVariant &a : c.amounts)
      ASSERT_TRUE(db->exec(QStringLiteral("INSERT INTO \"收入管理\" (\"收入日期\", \"收入金额\", \"收入来源\")"
                                          " VALUES ('2009-01-04', ?1, '奉献')"),
                           {a.typeId() == QMetaType::QString ? QVariant(a.toString().toDouble()) : a}));
    Report r;
    ASSERT_TRUE(r.load(programPath(QStringLiteral("报表/财务收入分类汇总表.grf")))) << r.error().toStdString();
    r.setConnection(db.get());
    r.setQuery(QStringLiteral("SELECT * FROM \"收入管理\" ORDER BY \"收入来源\""));
    QString why;
    EXPECT_FALSE(r.renderPdf(pdf(), &why));
    EXPECT_TRUE(why.contains(QStringLiteral("收入金额")) && why.contains(maxMoneyText())) << why.toStdString();
  }
}

TEST_F(ReportTest, AValueWiderThanItsCellBreaksAnywhereAndTheRowGrows) {
  // A narrow column of 19 mm between a 10 mm margin and a wide column: a value with no place to
  // break at a word must wrap inside its cell, in every alignment and in a bold sum row too.
  const QString account = QStringLiteral("62220212020012345678901234567890123456");
  const QString phone = QStringLiteral("0571-88886666-0571-88886666-0571");
  for (const char *align : {"center", "left", "right"}) {
    SCOPED_TRACE(align);
    const QString path = test::writeFile(tmp, QStringLiteral("narrow.grf"), QStringLiteral(R"({
      "format": "tc-report", "version": 1,
      "page": {"size": "A4", "orientation": "portrait", "margins": {"left": 10, "top": 10, "right": 10, "bottom": 10}},
      "columns": [{"field": "号码", "width": 19, "align": "%1"}, {"field": "说明", "width": 171}],
      "total": {"label": "合计", "sums": ["说明"]}
    })").arg(QLatin1String(align)).toUtf8());
    RecordSet rows;
    rows.columns = {QStringLiteral("号码"), QStringLiteral("说明")};
    rows.rows.push_back({1, {account, 7}});
    rows.rows.push_back({2, {phone, 3}});
    rows.rows.push_back({3, {QStringLiteral("6222 0212"), QStringLiteral("短")}});
    Report r;
    ASSERT_TRUE(r.load(path)) << r.error().toStdString();
    r.setRows(rows);
    QString why;
    ASSERT_TRUE(r.renderPdf(pdf(), &why)) << why.toStdString();

    // The narrow column spans 10 to 29 mm from the left, 28.3 to 82.2 points. A digit word may
    // overrun either edge by at most half a point.
    const double left = 10 * kPointsPerMm, right = 29 * kPointsPerMm;
    QString inCell;
    std::vector<Word> pieces;
    for (const Word &w : pdfWords(pdf())) {
      if (w.box.center().x() > right)
        continue; // the wide column
      // Only words of digits and hyphens count here, which skips 合计 and 短. 6222 0212 splits at its
      // space into two words, so the expected text joins them as 62220212.
      if (w.text.contains(QRegularExpression(QStringLiteral("^[0-9-]+$"))) ) {
        EXPECT_GE(w.box.left(), left - 0.5) << w.text.toStdString();
        EXPECT_LE(w.box.right(), right + 0.5) << w.text.toStdString();
        inCell += w.text;
        pieces.push_back(w);
      }
    }
    // Every digit arrives, in order, over several lines of the same cell.
    EXPECT_EQ(inCell, account + phone + QStringLiteral("62220212"));
    // The two long values must each break at least once, so there are at least four pieces, and
    // the second piece sits below the first.
    ASSERT_GE(pieces.size(), 4u);
    EXPECT_GT(pieces[1].box.top(), pieces[0].box.top()) << "the row grows downwards";
  }
}

TEST_F(ReportTest, AChurchLineLongerThanItsBoxPushesTheTableDown) {
  // The header box is one line high; a long address must not run under the column titles.
  const QString address = QStringLiteral("幸福路") + QString(150, QChar(0x8857)) + QStringLiteral("末尾号");
  ASSERT_TRUE(db->exec(QStringLiteral("UPDATE \"系统信息表\" SET \"教会地址\"=?1"), {address}));
  addBelievers(1);
  Report r;
  preparePersonReport(r, false);
  ASSERT_TRUE(r.renderPdf(pdf()));
  double titlesTop = -1, lineBottom = -1;
  for (const Word &w : pdfWords(pdf())) {
    if (w.text == QStringLiteral("姓名"))
      titlesTop = w.box.top();
    if (w.text.contains(QStringLiteral("末尾号")))
      lineBottom = w.box.bottom();
  }
  ASSERT_GT(titlesTop, 0);
  ASSERT_GT(lineBottom, 0) << "the end of the address is printed";
  // The titles sit centred in their 8 mm row, some 4.5 points below its top edge; a line that
  // ran past its box would reach into that row.
  EXPECT_LT(lineBottom, titlesTop - 3.0);
}

TEST_F(ReportTest, ARowTallerThanAPageContinuesOnTheNextPages) {
  // A morning prayer attended by many: one cell's text needs more than a page. Every character of
  // it is printed, in order, the row going on over the next pages, and the rows after it follow.
  QString runOn, oneNameALine;
  // Names padded to four digits make the run 150 x 7 = 1050 characters. The one-name-a-line text
  // comes to 1092 characters with its line breaks, so both pass the 1000 check.
  for (int i = 1; i <= 150; ++i)
    runOn += QStringLiteral("信徒%1、").arg(i, 4, 10, QLatin1Char('0'));
  for (int i = 1; i <= 150; ++i)
    oneNameALine += QStringLiteral("第%1位姊妹\n").arg(i);
  const struct {
    const char *what;
    QString text;
    int pages;
  } cases[] = {{"one run of text", runOn, 2}, {"one name a line", oneNameALine, 3}};
  const QString path = programPath(QStringLiteral("报表/主日圣工信息表.grf"));
  const QString field = QStringLiteral("参加晨祷人员");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GE(c.text.size(), 1000);
    Report r;
    ASSERT_TRUE(r.load(path)) << r.error().toStdString();
    // A short row comes before and after the tall one. Only the middle row carries the date, so
    // the date can be counted: it must be printed once even though the row spans pages.
    r.setRows(rowsFor(path, {{{field, QStringLiteral("甲")}},
                             {{field, c.text}, {QStringLiteral("日期"), QStringLiteral("2026年12月14日")}},
                             {{field, QStringLiteral("乙")}, {QStringLiteral("晚上结束祷告"), QStringLiteral("最后一行")}}}));
    QString why;
    ASSERT_TRUE(r.renderPdf(pdf(), &why)) << why.toStdString();
    EXPECT_GE(r.pageCount(), c.pages);
    QString printed;
    // Words whose text is part of the column title are dropped, because the title repeats on each
    // page.
    for (const Word &w : wordsInColumn(pdfWords(pdf()), columnEdges(path, field)))
      if (!field.contains(w.text)) // the column title, on every page
        printed += w.text;
    QString expected = QStringLiteral("甲") + c.text + QStringLiteral("乙");
    // The typed line breaks leave no character in the text layer, so they are removed from the
    // expected text too.
    expected.remove(QLatin1Char('\n'));
    EXPECT_EQ(printed, expected);
    const QStringList pages = pdfPages(pdf());
    EXPECT_EQ(pages.join(QString()).count(QStringLiteral("2026年12月14日")), 1) << "the row's other cells once";
    EXPECT_TRUE(pages.back().contains(QStringLiteral("最后一行")));
  }
}

TEST_F(ReportTest, CommunionMarkStandsForYesOnly) {
  // The Sunday service's 是否圣餐记念 is typed text: "是" prints the mark, "否" nothing, and the
  // words the empty-input message suggests print as typed.
  const QString path = programPath(QStringLiteral("报表/主日圣工信息表.grf"));
  const QString field = QStringLiteral("是否圣餐记念");
  const struct {
    const char *typed, *printed;
  } cases[] = {{"是", "√"}, {"否", ""}, {"无", "无"}, {"未知", "未知"}, {"", ""}, {"有", "有"}};
  std::vector<QHash<QString, QVariant>> rows;
  for (size_t i = 0; i < std::size(cases); ++i)
    rows.push_back({{QStringLiteral("编号"), QString::number(9001 + i)}, {field, QString::fromUtf8(cases[i].typed)}});
  Report r;
  ASSERT_TRUE(r.load(path)) << r.error().toStdString();
  r.setRows(rowsFor(path, rows));
  ASSERT_TRUE(r.renderPdf(pdf()));
  const std::vector<Word> words = pdfWords(pdf());
  const std::vector<Word> marks = wordsInColumn(words, columnEdges(path, field));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].typed);
    const auto number = std::find_if(words.begin(), words.end(),
                                     [&](const Word &w) { return w.text == QString::number(9001 + i); });
    ASSERT_NE(number, words.end());
    QString printed;
    for (const Word &w : marks)
      if (std::abs(w.box.center().y() - number->box.center().y()) < 3)
        printed += w.text;
    EXPECT_EQ(printed, QString::fromUtf8(cases[i].printed));
  }

  // The flags stored as "√" or "" (matured deposit, returned loan, communion Sunday of the
  // roster, the weekly roster's days) keep printing their mark.
  const QDir dir(test::sourceDir() + "/assets/reports");
  int flags = 0;
  for (const QString &f : dir.entryList({QStringLiteral("*.grf")})) {
    SCOPED_TRACE(f.toStdString());
    // Every shipped template with check-format columns is rendered with √ in each of them, and the
    // text must hold exactly that many marks. Across all templates at least ten such columns must
    // exist.
    const QJsonArray columns = QJsonDocument::fromJson(test::readFile(dir.filePath(f))).object().value("columns").toArray();
    QHash<QString, QVariant> row;
    for (const QJsonValue &c : columns)
      if (c.toObject().value("format").toString() == QLatin1String("check"))
        row.insert(c.toObject().value("field").toString(), QStringLiteral("√"));
    if (row.isEmpty())
      continue;
    Report flagged;
    ASSERT_TRUE(flagged.load(dir.filePath(f))) << flagged.error().toStdString();
    flagged.setRows(rowsFor(dir.filePath(f), {row}));
    ASSERT_TRUE(flagged.renderPdf(pdf()));
    EXPECT_EQ(test::pdfText(pdf()).count(QStringLiteral("√")), row.size());
    flags += int(row.size());
  }
  EXPECT_GE(flags, 10);
}

TEST_F(ReportTest, TextCopiedOutOfThePdfIsThePrintedText) {
  // A treasurer searches a saved report for "收入" or copies a cheque number: the PDF's text is
  // what the page shows, in the detail font, the bold title and the bold total alike: no
  // look-alike radicals for 入, 日, 月 and 金, no digits lost after letters. A radical that was
  // typed stays that radical.
  const QString path = programPath(QStringLiteral("报表/财务存款信息表.grf"));
  Report r;
  ASSERT_TRUE(r.load(path)) << r.error().toStdString();
  r.setText(QStringLiteral("主标题"), QStringLiteral("收入日月金表"));
  r.setText(QStringLiteral("系统信息"), QStringLiteral("教会名称：入日月金堂"));
  // U+2F0A is typed into 备注 on purpose. It must survive, and it must be the only character from
  // the radical blocks 0x2E80 to 0x2FDF in the whole text.
  const QString radical = QString(QChar(0x2F0A));
  r.setRows(rowsFor(path, {{{QStringLiteral("支票编号"), QStringLiteral("ZC001")},
                            {QStringLiteral("存款日期"), QStringLiteral("2009-01-01")},
                            {QStringLiteral("存入金额"), QStringLiteral("1000")},
                            {QStringLiteral("存入年限"), QStringLiteral("1～3")},
                            {QStringLiteral("存款银行"), QStringLiteral("日月银行")},
                            {QStringLiteral("利率"), QStringLiteral("2.25%")},
                            {QStringLiteral("存款人"), QStringLiteral("\"B2\"")},
                            {QStringLiteral("到期日期"), QStringLiteral("2012年1月1日")},
                            {QStringLiteral("到期利息"), QStringLiteral("22.5")},
                            {QStringLiteral("存款帐号"), QStringLiteral("A-001")},
                            {QStringLiteral("备注"), radical + QStringLiteral("〈诗〉")}}}));
  QString why;
  ASSERT_TRUE(r.renderPdf(pdf(), &why)) << why.toStdString();

  const QString text = test::pdfText(pdf());
  for (const char *shown : {"收入日月金表", "入日月金堂", "ZC001", "A-001", "2009年1月1日", "2012年1月1日",
                            "日月银行", "2.25%", "1000.00", "22.50", "〈诗〉", "1～3", "\"B2\""})
    EXPECT_TRUE(text.contains(QString::fromUtf8(shown))) << shown << " in " << text.toStdString();
  QString radicals;
  for (QChar ch : text)
    if (ch.unicode() >= 0x2E80 && ch.unicode() <= 0x2FDF)
      radicals += ch;
  EXPECT_EQ(radicals, radical);

  // The words a search or a double click picks: the numbers whole, the amount in the row and
  // in the bold total.
  QStringList words;
  for (const Word &w : pdfWords(pdf()))
    words << w.text;
  for (const char *word : {"ZC001", "A-001", "\"B2\""})
    EXPECT_TRUE(words.contains(QString::fromUtf8(word))) << word << " in " << words.join(' ').toStdString();
  // 1000.00 must be a whole word twice: once in the row and once in the bold total.
  EXPECT_EQ(words.count(QStringLiteral("1000.00")), 2);
}

TEST_F(ReportTest, ShippedTemplatesHoldUsualNumbersOnOneLine) {
  // Phone, account and cheque numbers of their usual lengths, long record numbers and the largest
  // amount, each in every shipped template that has such a column: the text layer shows each as
  // one word.
  const QHash<QString, QString> usual{
      {QStringLiteral("联系电话"), QStringLiteral("0571-88886666")},
      {QStringLiteral("存款帐号"), QStringLiteral("6222021202001234567")},
      {QStringLiteral("支票编号"), QStringLiteral("1020332012345678")},
      {QStringLiteral("编号"), QStringLiteral("123456")},
      {QStringLiteral("id"), QStringLiteral("123456")},
  };
  // And dates, the longest of them as the grid shows them: stored as a date, or typed as text
  // into a date box (baptism, maturity, purchase and the services' days).
  const QString date = QStringLiteral("2026年12月14日");
  const QStringList typedDates{QStringLiteral("受洗时间"), QStringLiteral("到期日期"), QStringLiteral("购置日期"),
                               QStringLiteral("日期")};
  const QDir dir(test::sourceDir() + "/assets/reports");
  int checked = 0;
  for (const QString &f : dir.entryList({QStringLiteral("*.grf")})) {
    SCOPED_TRACE(f.toStdString());
    const QJsonArray columns = QJsonDocument::fromJson(test::readFile(dir.filePath(f))).object().value("columns").toArray();
    RecordSet rows;
    QVariantList values;
    QStringList expected;
    // Each column's value depends on its format. Money gets the largest amount; date gets an ISO
    // date expected in the grid's form; typed-date fields get the grid form as text; any other
    // field gets its usual number, or nothing if it has none. Only values with an expectation are
    // checked.
    for (const QJsonValue &c : columns) {
      const QString field = c.toObject().value("field").toString();
      rows.columns << field;
      if (c.toObject().value("format").toString() == QLatin1String("money")) {
        values << maxMoneyText();
        expected << maxMoneyText();
      } else if (c.toObject().value("format").toString() == QLatin1String("date")) {
        values << QStringLiteral("2026-12-14");
        expected << date;
      } else if (typedDates.contains(field)) {
        values << date;
        expected << date;
      } else {
        values << usual.value(field);
        if (usual.contains(field))
          expected << usual.value(field);
      }
    }
    // Templates with none of these columns are skipped.
    if (expected.isEmpty())
      continue;
    rows.rows.push_back({1, values});
    Report r;
    ASSERT_TRUE(r.load(dir.filePath(f))) << r.error().toStdString();
    r.setRows(rows);
    ASSERT_TRUE(r.renderPdf(pdf()));
    QStringList words;
    for (const Word &w : pdfWords(pdf()))
      words << w.text;
    for (const QString &value : expected) {
      EXPECT_TRUE(words.contains(value)) << value.toStdString() << " in " << words.join(' ').toStdString();
      ++checked;
    }
    // The largest amount is whole in its row and in the sums below it, never a piece of it.
    for (const QString &w : words)
      EXPECT_FALSE(w != maxMoneyText() && maxMoneyText().contains(w))
          << w.toStdString() << " in " << words.join(' ').toStdString();
    // And pdftotext's plain text holds the account number whole, not only the word list.
    if (expected.contains(usual.value(QStringLiteral("存款帐号"))))
      EXPECT_TRUE(test::pdfText(pdf()).contains(usual.value(QStringLiteral("存款帐号"))));
  }
  // Across all shipped templates at least 80 values must be checked.
  EXPECT_GE(checked, 80);
}

TEST_F(ReportTest, BrokenOrMissingTemplateGivesAMessageNeverABlankPreview) {
  const QByteArray good = R"({"format":"tc-report","version":1,"columns":[{"field":"姓名"}]})";
  const struct {
    const char *name;
    QByteArray json;
    const char *says;
  } cases[] = {
      {"missing.grf", QByteArray(), "不存在"},
      {"notjson.grf", "{\"format\": \"tc-report\", \"version\": 1, \"columns\": [", "格式错误"},
      {"binary.grf", QByteArray("\x00\x01\x02GRF", 6), "格式错误"},
      {"other.grf", R"({"version":1,"columns":[{"field":"姓名"}]})", "格式错误"},
      {"nocolumns.grf", R"({"format":"tc-report","version":1,"columns":[]})", "columns"},
      {"badformat.grf", R"({"format":"tc-report","version":1,"columns":[{"field":"姓名","format":"euro"}]})", "euro"},
      {"badsum.grf", R"({"format":"tc-report","version":1,"columns":[{"field":"姓名"}],"total":{"sums":["金额"]}})", "金额"},
      {"unknownfield.grf", R"({"format":"tc-report","version":1,"columns":[{"field":"不存在的字段"}]})", "不存在的字段"},
  };
  // The missing case writes no file, because its bytes are null. The binary bytes are given with
  // an explicit length so the zero byte stays in. Each case must make preview return false with
  // exactly one message naming the file and the cause, and no dialog; renderPdf must fail with a
  // non-empty error.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QString path = tmp.path() + "/" + c.name;
    if (!c.json.isNull())
      test::writeFile(tmp, QString::fromUtf8(c.name), c.json);
    Report r;
    r.load(path);
    r.setConnection(db.get());
    r.setQuery(QStringLiteral("SELECT * FROM \"人员管理_信徒人员管理\""));
    // Both prompt lists are cleared, so the size check counts only this preview's message.
    folder.prompts.log.clear();
    folder.prompts.dialogs.clear();
    EXPECT_FALSE(r.preview(nullptr));
    EXPECT_TRUE(folder.prompts.dialogs.isEmpty());
    ASSERT_EQ(folder.prompts.log.size(), 1);
    EXPECT_TRUE(folder.prompts.lastText().contains(QString::fromUtf8(c.name))) << folder.prompts.lastText().toStdString();
    EXPECT_TRUE(folder.prompts.lastText().contains(QString::fromUtf8(c.says))) << folder.prompts.lastText().toStdString();
    QString error;
    EXPECT_FALSE(r.renderPdf(pdf(), &error));
    EXPECT_FALSE(error.isEmpty());
  }
  // A good template after a broken one works again; a failing query is reported.
  Report r;
  // A failed load followed by a good one must leave a working report. The query then names a table
  // that does not exist, so preview fails with the read-failure message.
  r.load(tmp.path() + "/notjson.grf");
  ASSERT_TRUE(r.load(test::writeFile(tmp, QStringLiteral("good.grf"), good)));
  r.setConnection(db.get());
  r.setQuery(QStringLiteral("SELECT * FROM \"没有的表\""));
  folder.prompts.log.clear();
  EXPECT_FALSE(r.preview(nullptr));
  EXPECT_TRUE(folder.prompts.lastText().contains(QStringLiteral("报表数据读取失败")));
}

TEST_F(ReportTest, PreviewRunsModallyWithTheTitle) {
  addBelievers(2);
  Report r;
  preparePersonReport(r, false);
  QString title;
  int pages = 0;
  // The dialog hook acts for the user. It records the title, opens the preview so its pages are
  // built and pageCount is known, then rejects. preview still returns true afterwards.
  TC_EXPECT_DIALOG(folder.prompts, [&](QDialog *d) {
    title = d->windowTitle();
    auto *preview = qobject_cast<QPrintPreviewDialog *>(d);
    ASSERT_NE(preview, nullptr);
    preview->open(); // builds the preview pages
    pages = r.pageCount();
    d->reject();
  });
  EXPECT_TRUE(r.preview(nullptr));
  EXPECT_EQ(folder.prompts.dialogs, QStringList{QStringLiteral("报表预览")});
  EXPECT_EQ(title, QStringLiteral("信徒人员管理"));
  EXPECT_EQ(pages, 1);
}

TEST_F(ReportTest, LongReportShowsItsProgressThenThePreviewOrStopsWhenCancelled) {
  addBelievers(30, true);
  const struct {
    const char *what;
    bool cancel;
  } cases[] = {{"read to the end", false}, {"cancelled", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Report r;
    preparePersonReport(r, true);
    // Setting 0 makes the progress window appear for any number of rows. When cancelled, preview
    // must return false with no message, and the database must still answer a count. Otherwise the
    // hook waits up to 30 s for the progress window to hide, then prints the preview to PDF to
    // read its text.
    r.setProgressAfter(0); // these 30 rows count as a long report
    folder.prompts.dialogs.clear();
    folder.prompts.log.clear();
    bool opened = false;
    bool closedByItself = false;
    QString text;
    folder.prompts.onDialog = [&](QDialog *d) {
      // The progress window and the preview come through the same hook, told apart by the object
      // name.
      if (d->objectName() == QStringLiteral("报表进度")) {
        ASSERT_NE(d->findChild<QProgressBar *>(QStringLiteral("进度条")), nullptr);
        opened = true;
        if (c.cancel) {
          test::click(d, QStringLiteral("按钮_取消"));
          return;
        }
        // The window closes itself once the worker has read every row.
        closedByItself = QTest::qWaitFor([d] { return !d->isVisible(); }, 30000);
        return;
      }
      test::printPreviewTo(d, pdf());
      text = pdfPages(pdf()).join(QString());
      d->reject();
    };
    EXPECT_EQ(r.preview(nullptr), !c.cancel);
    folder.prompts.onDialog = nullptr;
    EXPECT_TRUE(opened);
    EXPECT_TRUE(folder.prompts.log.isEmpty()) << "no message, also not after a cancel";
    if (c.cancel) {
      EXPECT_EQ(folder.prompts.dialogs, QStringList{QStringLiteral("报表进度")});
      // The interrupted read leaves the window's connection working.
      const auto n = db->scalar(QStringLiteral("SELECT count(*) FROM \"人员管理_信徒人员管理\""));
      ASSERT_TRUE(n.has_value());
      EXPECT_EQ(n->toLongLong(), 30);
      continue;
    }
    EXPECT_TRUE(closedByItself);
    EXPECT_EQ(folder.prompts.dialogs, (QStringList{QStringLiteral("报表进度"), QStringLiteral("报表预览")}));
    for (const char *name : {"信徒1号", "信徒30号"})
      EXPECT_TRUE(text.contains(QString::fromUtf8(name))) << name;
  }
}

TEST_F(ReportTest, PrintsOntoAPrinter) {
  addBelievers(3);
  Report r;
  preparePersonReport(r, false);
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(pdf());
  QString error;
  // print takes its page from the template, so the printer's layout is landscape afterwards.
  ASSERT_TRUE(r.print(&printer, &error)) << error.toStdString();
  const QString text = pdfPages(pdf()).join(QString());
  EXPECT_TRUE(text.contains(QStringLiteral("信徒人员管理表")));
  EXPECT_TRUE(text.contains(QStringLiteral("信徒3号")));
  EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape); // the template's page
}

// At least 29 templates ship, and each must parse from its raw bytes with no error text.
TEST(ReportTemplates, EveryShippedTemplateParses) {
  const QDir dir(test::sourceDir() + "/assets/reports");
  const QStringList files = dir.entryList({QStringLiteral("*.grf")});
  EXPECT_GE(files.size(), 29);
  for (const QString &f : files) {
    QFile file(dir.filePath(f));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString error;
    EXPECT_TRUE(parseReportTemplate(file.readAll(), &error)) << f.toStdString() << ": " << error.toStdString();
  }
}
