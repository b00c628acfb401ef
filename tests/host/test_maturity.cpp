/*
 * Checks the maturity rules on three levels. parseMaturityDate reads only the 年月日 form into
 * numbers, isMatured compares those numbers with a given day, and flagMaturedDeposits writes the √
 * flag into the deposit table and returns how many rows it newly marked. The database cases read
 * each flag back through a second connection opened on the folder, so they check what reached the
 * file.
 */
#include "host_fixture.h"
#include "maturity.h"

namespace tc::host::test {
namespace {

// Spaces around the date are accepted and leading zeros read as plain numbers. A month outside 1
// to 12, day 32, a missing part, a sign, trailing text or another separator all give nullopt.
TEST(MaturityDate, ReadsOnlyTheYearMonthDayForm) {
  struct Case {
    const char *text;
    std::optional<DateNumbers> expected;
  };
  const Case cases[] = {
      {"2009年10月5日", DateNumbers{2009, 10, 5}},
      {" 2009年09月05日 ", DateNumbers{2009, 9, 5}},
      {"2009年2月29日", DateNumbers{2009, 2, 29}}, // compared by its numbers, real or not
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"明年", std::nullopt},
      {"2009-10-05", std::nullopt},
      {"2009年10月", std::nullopt},
      {"2009年13月1日", std::nullopt},
      {"2009年0月1日", std::nullopt},
      {"2009年1月32日", std::nullopt},
      {"2009年1月1日后", std::nullopt},
      {"-2009年1月1日", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseMaturityDate(QString::fromUtf8(c.text)), c.expected);
  }
}

// The comparison is by year, then month, then day as numbers. So a day that does not exist, such
// as 2009年2月30日, still orders after Feb 29 and before Mar 1. Unreadable or empty text is never
// matured.
TEST(MaturityDate, TodayAndEarlierAreMatured) {
  struct Case {
    QDate today;
    const char *due;
    bool matured;
  };
  const Case cases[] = {
      {QDate(2009, 10, 5), "2009年10月5日", true},   // today
      {QDate(2009, 10, 5), "2009年10月6日", false},  // tomorrow
      {QDate(2009, 10, 5), "2009年10月12日", false}, // later in the month: 12 > 5 as numbers
      {QDate(2009, 10, 5), "2009年9月30日", true},
      {QDate(2009, 10, 1), "2009年9月30日", true},   // month crossing
      {QDate(2009, 12, 31), "2010年1月1日", false},  // year crossing
      {QDate(2010, 1, 1), "2009年12月31日", true},
      {QDate(2009, 10, 5), "2008年12月31日", true},
      {QDate(2009, 3, 1), "2009年2月30日", true},
      {QDate(2009, 2, 28), "2009年2月29日", false},
      {QDate(2009, 10, 5), "", false},
      {QDate(2009, 10, 5), "胡说八道", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.due) + " on " + c.today.toString(Qt::ISODate).toStdString());
    EXPECT_EQ(isMatured(QString::fromUtf8(c.due), c.today), c.matured);
  }
}

// addDeposit sets the cheque number to Z followed by the due text. flagOf reads one row's flag by
// rowid.
class DepositMarking : public HostTest {
protected:
  qint64 addDeposit(const QString &due, const QString &flag) {
    const auto id = db->insert(QStringLiteral("存款管理"),
                               {{QStringLiteral("支票编号"), QStringLiteral("Z") + due},
                                {QStringLiteral("是否已到期"), flag},
                                {QStringLiteral("到期日期"), due}});
    EXPECT_TRUE(id.has_value()) << db->lastError().toStdString();
    // value_or(0) lets the caller's loop go on after a failed insert, since the EXPECT above
    // already records the failure.
    return id.value_or(0);
  }
  QString flagOf(qint64 rowid) {
    const auto v = folder->open()->scalar(
        QStringLiteral("SELECT \"是否已到期\" FROM \"存款管理\" WHERE rowid = ?1"), {rowid});
    // <missing> stands for a row or value not found, and it equals neither of the expected flags
    // "" and √.
    return v ? v->toString() : QStringLiteral("<missing>");
  }
};

TEST_F(DepositMarking, MarksMaturedRowsInTheDatabaseFile) {
  struct Row {
    const char *due;
    const char *flag;
    const char *after;
  };
  const Row rows[] = {
      {"2009年10月5日", "", "√"},     // today
      {"2009年10月6日", "", ""},      // tomorrow
      {"2009年9月30日", "", "√"},     // last month
      {"2008年12月31日", "", "√"},    // last year
      {"2010年1月1日", "", ""},       // next year
      {"2009年12月1日", "√", "√"},    // already marked, in the future: stays
      {"", "", ""},                   // no date
      {"不知道", "", ""},             // nonsense
      {"2009-10-01", "", ""},         // another form
  };
  QList<qint64> ids;
  for (const Row &r : rows)
    ids << addDeposit(QString::fromUtf8(r.due), QString::fromUtf8(r.flag));

  QString error;
  // Three of the nine rows are newly marked: today, last month and last year. The future row that
  // was already marked keeps √ but is not counted. Next year, the empty date, the nonsense date
  // and the 2009-10-01 form stay empty.
  EXPECT_EQ(flagMaturedDeposits(*db, QDate(2009, 10, 5), &error), 3) << error.toStdString();
  for (int i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(rows[i].due);
    EXPECT_EQ(flagOf(ids[i]), QString::fromUtf8(rows[i].after));
  }
  // A second run finds nothing new and clears nothing.
  EXPECT_EQ(flagMaturedDeposits(*db, QDate(2009, 10, 5), &error), 0);
  EXPECT_EQ(flagOf(ids[0]), "√");
}

TEST_F(DepositMarking, EmptyTableMarksNothing) {
  EXPECT_EQ(flagMaturedDeposits(*db, QDate(2009, 10, 5)), 0);
}

TEST_F(DepositMarking, MissingTableIsReportedNotCrashed) {
  ASSERT_TRUE(db->exec(QStringLiteral("DROP TABLE \"存款管理\"")));
  QString error;
  // -1 reports a failed query, which keeps it apart from 0 for nothing to mark, and the error text
  // is filled in.
  EXPECT_EQ(flagMaturedDeposits(*db, QDate(2009, 10, 5), &error), -1);
  EXPECT_FALSE(error.isEmpty());
}

} // namespace
} // namespace tc::host::test
