/*
 * Checks how the report window's period choices (type text, year text, and month or quarter text)
 * become a Period, its subtitle, its date bounds and the SQL condition built from them. Calls go
 * in a fixed order: parsePeriod first, and its result feeds both periodText and periodBounds.
 * periodCondition then turns the bounds into a condition with placeholders, numbered after the
 * entries the parameter list already holds.
 */
#include "period.h"
// Every file of a test program compares texts with one printer, or a failure may show bytes.
#include "support.h"

#include <gtest/gtest.h>

using namespace tc;

namespace {
// One table row: the three texts as the window gives them, the expected first day of the period,
// the day after it in ISO form, and the expected subtitle.
struct Case {
  const char *type, *year, *range;
  const char *first, *next; // "" for all records
  const char *subtitle;
};
} // namespace

// Each case runs parse, subtitle, bounds and condition in that order. Month 12 rolls the upper
// bound into January of the next year, so 2009年12月 ends at 2010-01-01; a year with no month or
// quarter covers the whole year.
TEST(PeriodBounds, FromTheWindowsTexts) {
  const Case cases[] = {
      {"全部生成", "", "", "", "", "全部记录"},
      {"全部生成", "2009年", "3月", "", "", "全部记录"}, // disabled lists are ignored
      {"按月份生成", "2008年", "2月", "2008-02-01", "2008-03-01", "2008年2月"},
      {"按月份生成", "2008年", "3月", "2008-03-01", "2008-04-01", "2008年3月"},
      {"按月份生成", "2009年", "2月", "2009-02-01", "2009-03-01", "2009年2月"},
      {"按月份生成", "1900年", "2月", "1900-02-01", "1900-03-01", "1900年2月"},
      {"按月份生成", "2009年", "8月", "2009-08-01", "2009-09-01", "2009年8月"},
      {"按月份生成", "2009年", "12月", "2009-12-01", "2010-01-01", "2009年12月"},
      {"按月份生成", "2009", "1月", "2009-01-01", "2009-02-01", "2009年1月"}, // year written back without 年
      {"按月份生成", "2009年", "", "2009-01-01", "2010-01-01", "2009年"},
      {"按季度生成", "2009年", "第1季度", "2009-01-01", "2009-04-01", "2009年第1季度"},
      {"按季度生成", "2009年", "第2季度", "2009-04-01", "2009-07-01", "2009年第2季度"},
      {"按季度生成", "2009年", "第3季度", "2009-07-01", "2009-10-01", "2009年第3季度"},
      {"按季度生成", "2009年", "第4季度", "2009-10-01", "2010-01-01", "2009年第4季度"},
      {"按季度生成", "2009年", "", "2009-01-01", "2010-01-01", "2009年"},
  };
  for (const Case &c : cases) {
    // The trace labels any failure with the three input texts, because every case shares one loop.
    SCOPED_TRACE(std::string(c.type) + " " + c.year + " " + c.range);
    QString error;
    auto p = parsePeriod(QString::fromUtf8(c.type), QString::fromUtf8(c.year), QString::fromUtf8(c.range), &error);
    ASSERT_TRUE(p) << error.toStdString();
    EXPECT_EQ(periodText(*p), QString::fromUtf8(c.subtitle));
    auto r = periodBounds(*p, &error);
    ASSERT_TRUE(r);
    // An empty first day marks a whole-record case. The bounds must say all, and the condition is
    // empty with no parameter added, so the query runs unfiltered.
    if (!*c.first) {
      EXPECT_TRUE(r->all);
      QVariantList params;
      EXPECT_EQ(periodCondition(QStringLiteral("日期"), *r, &params), QString());
      EXPECT_TRUE(params.isEmpty());
    } else {
      EXPECT_FALSE(r->all);
      EXPECT_EQ(r->first.toString(Qt::ISODate), QString::fromUtf8(c.first));
      EXPECT_EQ(r->next.toString(Qt::ISODate), QString::fromUtf8(c.next));
    }
  }
}

// The error starts as "x", so each case proves parsePeriod overwrites it. The month and quarter
// out of range and the unknown type expect an empty message, while a missing type or year expects
// the window's prompt.
TEST(PeriodBounds, RefusesWhatTheWindowMustNotRun) {
  struct Bad {
    const char *type, *year, *range, *message;
  } cases[] = {
      {"", "2009年", "3月", "请选择相应的报表类型！"},
      {"按月份生成", "", "3月", "请选择相应的年份！"},
      {"按季度生成", "", "第1季度", "请选择相应的年份！"},
      {"按月份生成", "", "", "请选择相应的年份！"},
      {"按月份生成", "二〇〇九", "3月", "请选择相应的年份！"},
      {"按月份生成", "2009年", "13月", ""},
      {"按季度生成", "2009年", "第5季度", ""},
      {"按年生成", "2009年", "", ""},
  };
  for (const Bad &b : cases) {
    SCOPED_TRACE(std::string(b.type) + " " + b.year + " " + b.range);
    QString error = QStringLiteral("x");
    EXPECT_FALSE(parsePeriod(QString::fromUtf8(b.type), QString::fromUtf8(b.year), QString::fromUtf8(b.range), &error));
    EXPECT_EQ(error, QString::fromUtf8(b.message));
  }
  QString error;
  // periodBounds checks the year again itself: a Period built directly with year 0 is refused with
  // the same year prompt.
  EXPECT_FALSE(periodBounds(Period{PeriodType::Month, 0, 3}, &error));
  EXPECT_EQ(error, QStringLiteral("请选择相应的年份！"));
}

TEST(PeriodBounds, ConditionKeepsTheLastDayOfThePreviousPeriodOut) {
  // ISO texts compare in time order, so a record at 23:59 on the previous period's last day
  // (which the old "after the last day" bound let in) stays out, and one on the last day of
  // the period itself, at any time, stays in.
  auto r = periodBounds(Period{PeriodType::Quarter, 2009, 4});
  ASSERT_TRUE(r);
  // The list already holds one entry, so the two bounds must be appended as ?2 and ?3 without
  // disturbing the caller's first parameter.
  QVariantList params{QStringLiteral("unrelated")};
  const QString cond = periodCondition(QStringLiteral("收入日期"), *r, &params);
  EXPECT_EQ(cond, QStringLiteral("\"收入日期\" >= ?2 AND \"收入日期\" < ?3"));
  ASSERT_EQ(params.size(), 3);
  const QString lo = params[1].toString(), hi = params[2].toString();
  // inside applies the condition the way text comparison would, on the two bound texts from the
  // parameters.
  auto inside = [&](const QString &d) { return d >= lo && d < hi; };
  EXPECT_FALSE(inside(QStringLiteral("2009-09-30 23:59:00")));
  EXPECT_TRUE(inside(QStringLiteral("2009-10-01")));
  EXPECT_TRUE(inside(QStringLiteral("2009-12-31 18:00:00")));
  EXPECT_FALSE(inside(QStringLiteral("2010-01-01")));
}
