#include "db.h"
#include "excel_internal.h"
#include "support.h" // QString in failure messages

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <cmath>
#include <limits>
#include <random>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tc;

namespace {

const QByteArray kKey = "unit-key";

class DbTest : public ::testing::Test {
protected:
  void SetUp() override {
    path = dir.path() + "/t.db";
    ASSERT_TRUE(db.create(path, kKey, &error)) << error.toStdString();
    ASSERT_TRUE(db.execScript(QStringLiteral(
        "CREATE TABLE \"人员\" (\"编号\" INTEGER PRIMARY KEY AUTOINCREMENT, \"姓名\" TEXT,"
        " \"年龄\" INTEGER, \"身高\" REAL, \"工资\" MONEY, \"生日\" DATETIME, \"照片\" BLOB);")));
  }
  QTemporaryDir dir;
  QString path;
  Db db;
  QString error;
};

} // namespace

TEST_F(DbTest, FileIsEncryptedAndNeedsItsKey) {
  ASSERT_TRUE(db.insert(QStringLiteral("人员"), {{QStringLiteral("姓名"), QStringLiteral("张三")}}));
  db.close();
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_NE(f.read(16), QByteArray("SQLite format 3\0", 16));

  Db wrong;
  EXPECT_FALSE(wrong.open(path, "other-key", &error));
  EXPECT_FALSE(error.contains(QLatin1String("other-key")));
  EXPECT_FALSE(wrong.isOpen());

  Db right;
  EXPECT_TRUE(right.open(path, kKey, &error)) << error.toStdString();
}

TEST_F(DbTest, OpenNeverCreatesAFile) {
  Db other;
  const QString missing = dir.path() + "/missing.dll";
  EXPECT_FALSE(other.open(missing, kKey, &error));
  EXPECT_FALSE(QFile::exists(missing));
  EXPECT_FALSE(other.create(path, kKey)); // nor overwrites one
}

TEST_F(DbTest, ConvertsTypedTextByFieldKind) {
  struct Case {
    const char *field;
    QVariant typed;
    bool ok;
    QVariant stored;
  } cases[] = {
      {"年龄", QStringLiteral("42"), true, QVariant(qint64(42))},
      {"年龄", QStringLiteral("4.5"), false, {}},
      {"年龄", QStringLiteral("abc"), false, {}},
      {"身高", QStringLiteral(" 1.75 "), true, QVariant(1.75)},
      {"工资", QStringLiteral("十元"), false, {}},
      // A comma is a thousands separator in its places, never dropped from anywhere else.
      {"工资", QStringLiteral("1,234.50"), true, QVariant(1234.5)},
      {"年龄", QStringLiteral("12,345,678"), true, QVariant(qint64(12345678))},
      {"工资", QStringLiteral("1,2.5"), false, {}},
      {"身高", QStringLiteral("2,25"), false, {}},
      {"年龄", QStringLiteral("1,0000"), false, {}},
      {"年龄", QStringLiteral(",100"), false, {}},
      {"年龄", QStringLiteral("1,000,"), false, {}},
      // At most two decimals: refused, never rounded. Text counts as written; a double as it
      // shows with 15 significant digits, so binary noise passes and a real third decimal not.
      {"工资", QStringLiteral("1,234.505"), false, {}},
      {"工资", QStringLiteral("100.005"), false, {}},
      {"工资", QStringLiteral("1000000.001"), false, {}},
      {"工资", QStringLiteral("0.125"), false, {}},
      {"工资", QStringLiteral("1e-5"), false, {}},
      {"工资", QStringLiteral("12.500"), true, QVariant(12.5)},
      {"工资", QStringLiteral("1.25e1"), true, QVariant(12.5)},
      // Decimals of the value, not of its spelling: 42.47, 42.47 and 42.471.
      {"工资", QStringLiteral("42470e-3"), true, QVariant(42.47)},
      {"工资", QStringLiteral("4247000000e-8"), true, QVariant(42.47)},
      {"工资", QStringLiteral("42471e-3"), false, {}},
      {"工资", QStringLiteral("0.42471e2"), false, {}},
      {"工资", QVariant(0.125), false, {}},
      {"工资", QVariant(123456789012.345), false, {}},
      {"工资", QVariant(0.1 + 0.2), true, QVariant(0.3)},
      {"工资", QVariant(qint64(12)), true, QVariant(12.0)},
      // A conversion that truncates instead of rounding stores 100.09 and 0.28.
      {"工资", QStringLiteral("100.10"), true, QVariant(100.1)},
      {"工资", QStringLiteral("0.29"), true, QVariant(0.29)},
      {"工资", QStringLiteral("-0.29"), true, QVariant(-0.29)},
      // The money bound, both ways, and what lies beyond it (an account number in an amount
      // column once came back as -92233720368547758.08).
      {"工资", QStringLiteral("999999999999.99"), true, QVariant(999999999999.99)},
      {"工资", QStringLiteral("-999,999,999,999.99"), true, QVariant(-999999999999.99)},
      {"工资", QStringLiteral("1000000000000"), false, {}},
      {"工资", QStringLiteral("999999999999.995"), false, {}},
      {"工资", QStringLiteral("-1000000000000"), false, {}},
      {"工资", QStringLiteral("6222021202001234567"), false, {}},
      {"工资", QStringLiteral("99999999999999999999"), false, {}},
      {"工资", QStringLiteral("1e300"), false, {}},
      {"工资", QStringLiteral("-1e300"), false, {}},
      {"工资", QVariant(1e300), false, {}},
      {"工资", QVariant(qint64(6222021202001234567)), false, {}},
      {"工资", QVariant(std::nan("")), false, {}},
      {"生日", QStringLiteral("2009年10月5日"), true, QVariant(QStringLiteral("2009-10-05"))},
      {"生日", QStringLiteral("2009-2-28 8:05"), true, QVariant(QStringLiteral("2009-02-28 08:05:00"))},
      {"生日", QStringLiteral("2009年2月29日"), false, {}},
      {"生日", QStringLiteral("明天"), false, {}},
      {"生日", QString(), true, QVariant()},
      {"姓名", QStringLiteral("O'Brien \"李\""), true, QVariant(QStringLiteral("O'Brien \"李\""))},
  };
  for (const Case &c : cases) {
    const QString field = QString::fromUtf8(c.field);
    auto id = db.insert(QStringLiteral("人员"), {{field, c.typed}}, &error);
    EXPECT_EQ(id.has_value(), c.ok) << c.field << " " << c.typed.toString().toStdString();
    if (!id) {
      EXPECT_TRUE(error.contains(field)) << error.toStdString();
      continue;
    }
    auto v = db.scalar(QStringLiteral("SELECT %1 FROM \"人员\" WHERE rowid=?1").arg(Db::quote(field)), {*id});
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, c.stored) << c.field << " " << c.typed.toString().toStdString();
  }
}

// One sign at most, right before the digits, for every kind of number: "+-5" once became -5.00.
// A whole-number field takes a typed number only when it is whole as written: the double that
// reads it would round a long fraction to a whole number.
TEST_F(DbTest, AnIntegerFieldTakesOnlyTextThatIsWholeAsWritten) {
  const struct {
    const char *typed;
    std::optional<qint64> value; // nullopt: refused
  } cases[] = {
      {"1.0", 1},     {"2.50e1", 25},  {"1e2", 100},    {"1,000", 1000},
      {"2.5", {}},    {"0.99999999999999999999", {}}, {"1.00000000000000000001", {}}, {"25e-1", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.typed);
    const QString typed = QString::fromUtf8(c.typed);
    error.clear();
    const auto id = db.insert(QStringLiteral("人员"), {{QStringLiteral("年龄"), typed}}, &error);
    ASSERT_EQ(id.has_value(), c.value.has_value()) << error.toStdString();
    if (id)
      EXPECT_EQ(db.scalar(QStringLiteral("SELECT \"年龄\" FROM \"人员\" WHERE rowid=?1"), {*id}), QVariant(*c.value));
    else
      EXPECT_EQ(error, QStringLiteral("“年龄”必须是整数，“%1”不是有效的整数。").arg(typed));
  }
}

TEST_F(DbTest, ANumberTakesOneSignAtMost) {
  const struct {
    const char *typed;
    std::optional<qint64> value; // nullopt: refused
  } cases[] = {
      {"+5", 5},         {"-5", -5},         {" +5 ", 5},        {"+1,000.00", 1000},
      {"+-5", {}},       {"++5", {}},        {"--5", {}},        {"-+5", {}},
      {"+ 5", {}},       {"- 5", {}},        {"+", {}},          {"-", {}},
      {"+-1,000", {}},   {"5-", {}},         {"5+", {}},         {"+5e+1", 50},
  };
  const struct {
    const char *field, *kind;
    QVariant (*stored)(qint64);
  } fields[] = {
      {"年龄", "整数", [](qint64 v) { return QVariant(v); }},
      {"身高", "数字", [](qint64 v) { return QVariant(double(v)); }},
      {"工资", "金额", [](qint64 v) { return QVariant(double(v)); }},
  };
  for (const auto &f : fields)
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(f.field) + " " + c.typed);
      const QString field = QString::fromUtf8(f.field), typed = QString::fromUtf8(c.typed);
      error.clear();
      const auto id = db.insert(QStringLiteral("人员"), {{field, typed}}, &error);
      ASSERT_EQ(id.has_value(), c.value.has_value()) << error.toStdString();
      if (!id) {
        EXPECT_EQ(error, QStringLiteral("“%1”必须是%2，“%3”不是有效的%2。").arg(field, QString::fromUtf8(f.kind), typed));
        continue;
      }
      EXPECT_EQ(db.scalar(QStringLiteral("SELECT %1 FROM \"人员\" WHERE rowid=?1").arg(Db::quote(field)), {*id}),
                f.stored(*c.value));
      // The exact reading takes the same texts.
      const auto exact = parseDecimal(typed);
      ASSERT_TRUE(exact);
      EXPECT_EQ(compareDecimal(*exact, *c.value), 0);
    }
  for (const auto &c : cases)
    if (!c.value)
      EXPECT_FALSE(parseDecimal(QString::fromUtf8(c.typed))) << c.typed;
}

TEST_F(DbTest, NaturalOrderAndRowidAddressing) {
  for (const char *n : {"甲", "乙", "丙"})
    ASSERT_TRUE(db.insert(QStringLiteral("人员"), {{QStringLiteral("姓名"), QString::fromUtf8(n)}}));
  auto t = db.readTable(QStringLiteral("人员"));
  ASSERT_TRUE(t);
  ASSERT_EQ(t->size(), 3u);
  const qint64 middle = t->rows[1].rowid;
  ASSERT_TRUE(db.remove(QStringLiteral("人员"), middle));
  EXPECT_FALSE(db.remove(QStringLiteral("人员"), middle, &error)); // already gone: reported
  ASSERT_TRUE(db.insert(QStringLiteral("人员"), {{QStringLiteral("姓名"), QStringLiteral("丁")}}));
  t = db.readTable(QStringLiteral("人员"));
  QStringList names;
  for (size_t i = 0; i < t->size(); ++i)
    names << t->text(i, QStringLiteral("姓名"));
  EXPECT_EQ(names, (QStringList{"甲", "丙", "丁"}));
  EXPECT_FALSE(db.update(QStringLiteral("人员"), middle, {{QStringLiteral("姓名"), QStringLiteral("x")}}));
  EXPECT_TRUE(db.update(QStringLiteral("人员"), t->rows[0].rowid, {{QStringLiteral("年龄"), QStringLiteral("7")}}));
  EXPECT_FALSE(db.update(QStringLiteral("人员"), t->rows[0].rowid, {{QStringLiteral("无此字段"), 1}}, &error));
}

TEST_F(DbTest, TransactionRollsBackUnlessCommitted) {
  {
    Transaction tx(db);
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(db.insert(QStringLiteral("人员"), {{QStringLiteral("姓名"), QStringLiteral("甲")}}));
  }
  EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM \"人员\""))->toLongLong(), 0);
  {
    Transaction tx(db);
    ASSERT_TRUE(db.insert(QStringLiteral("人员"), {{QStringLiteral("姓名"), QStringLiteral("乙")}}));
    ASSERT_TRUE(tx.commit());
  }
  EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM \"人员\""))->toLongLong(), 1);
}

TEST_F(DbTest, PreparedStatementRunsAgainWithNewValues) {
  ASSERT_TRUE(db.execScript(QStringLiteral(
      "CREATE TRIGGER refuse BEFORE INSERT ON \"人员\" WHEN NEW.\"姓名\" = '坏'"
      " BEGIN SELECT RAISE(ABORT, '不收此人'); END;")));
  EXPECT_EQ(db.prepare(QStringLiteral("INSERT INTO \"无此表\" VALUES (?1)"), &error), nullptr);
  EXPECT_TRUE(error.contains(QStringLiteral("无此表"))) << error.toStdString();
  auto insert = db.prepare(QStringLiteral("INSERT INTO \"人员\" (\"姓名\", \"年龄\") VALUES (?1, ?2)"), &error);
  ASSERT_NE(insert, nullptr) << error.toStdString();
  EXPECT_TRUE(insert->run({QStringLiteral("甲"), 1}));
  EXPECT_TRUE(insert->run({QStringLiteral("乙"), 2}));
  EXPECT_TRUE(insert->run({QStringLiteral("丙")})); // a value left out is NULL, not the last one
  error.clear();
  EXPECT_FALSE(insert->run({QStringLiteral("坏"), 3}, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("不收此人"))) << error.toStdString();
  EXPECT_TRUE(insert->run({QStringLiteral("丁"), 4})); // and it runs again after a failure
  const auto rows = db.query(QStringLiteral("SELECT \"姓名\", \"年龄\" FROM \"人员\" ORDER BY rowid"));
  ASSERT_TRUE(rows);
  QStringList got;
  for (size_t i = 0; i < rows->size(); ++i)
    got << rows->text(i, 0) + QLatin1Char(':') + (rows->rows[i].values[1].isNull() ? QStringLiteral("空") : rows->text(i, 1));
  EXPECT_EQ(got, (QStringList{"甲:1", "乙:2", "丙:空", "丁:4"}));
}

TEST_F(DbTest, TablesRekeyAndAttach) {
  EXPECT_EQ(db.tables(), QStringList{QStringLiteral("人员")});
  ASSERT_EQ(db.fields(QStringLiteral("人员")).size(), 7u);
  EXPECT_EQ(db.fields(QStringLiteral("人员"))[0].kind, FieldKind::AutoNumber);
  EXPECT_EQ(db.fields(QStringLiteral("人员"))[4].kind, FieldKind::Money);

  // A second keyed file attaches with its own key.
  const QString other = dir.path() + "/backup.dll";
  {
    Db b;
    ASSERT_TRUE(b.create(other, "backup-key"));
    ASSERT_TRUE(b.execScript(QStringLiteral("CREATE TABLE x(a TEXT); INSERT INTO x VALUES('备份');")));
  }
  EXPECT_FALSE(db.attach(other, QStringLiteral("bk"), "wrong", &error));
  ASSERT_TRUE(db.attach(other, QStringLiteral("bk"), "backup-key", &error)) << error.toStdString();
  EXPECT_EQ(db.scalar(QStringLiteral("SELECT a FROM bk.x"))->toString(), QStringLiteral("备份"));
  ASSERT_TRUE(db.detach(QStringLiteral("bk")));

  ASSERT_TRUE(db.rekey("new-key"));
  db.close();
  Db again;
  EXPECT_FALSE(again.open(path, kKey));
  EXPECT_TRUE(again.open(path, "new-key"));
}

namespace {
// A date cell of an export (shownDate): the day and time day_of and the date box read, from 1900 on.
std::optional<QDateTime> exportedDate(const QString &text) {
  const QByteArray u = text.toUtf8();
  return excel::detail::shownDate(std::string_view(u.constData(), size_t(u.size())));
}
std::optional<QDateTime> dateCell(const std::optional<QString> &iso) {
  if (!iso || iso->left(4).toInt() < 1900)
    return std::nullopt;
  return QDateTime(QDate::fromString(iso->left(10), Qt::ISODate),
                   iso->size() > 10 ? QTime::fromString(iso->mid(11), QStringLiteral("HH:mm:ss")) : QTime(0, 0), Qt::UTC);
}
} // namespace

// day_of() in SQL, which the searches compare days with, reads a text as the date box reads it
// (parseDateText), so that a day is found in any spelling the box takes, and nothing else. The
// export's date cells read a text the same way.
TEST_F(DbTest, DayOfReadsADateTextAsTheDateBoxDoes) {
  const struct {
    const char *text;
    const char *day; // nullptr: no day
  } spellings[] = {
      {"2024/2/29", "2024-02-29"},         {"2024-2-29", "2024-02-29"},
      {"2024年2月29日", "2024-02-29"},     {"2024.02.29", "2024-02-29"},
      {" 2024 年 2 月 29 日 ", "2024-02-29"}, {"2024年2-29", "2024-02-29"},
      {"2024-02-29 08:30", "2024-02-29"},  {"2024-02-29T08:30:15", "2024-02-29"},
      {"2024年2月29日 8:30", "2024-02-29"}, {"2000-2-29", "2000-02-29"},
      {"2023-2-29", nullptr},              {"1900-2-29", nullptr},
      {"2024-13-1", nullptr},              {"0000-01-01", nullptr},
      {"2024-2-29 24:00", nullptr},        {"2024-2", nullptr},
      {"2024年2月", nullptr},              {"20240229", nullptr},
      {"２０２４-2-29", nullptr},          {"2024-2-29号", nullptr},
      {"2024-2-29日日", nullptr},          {"", nullptr},
  };
  auto dayOf = [&](Db &on, const QVariant &value) {
    const auto v = on.scalar(QStringLiteral("SELECT day_of(?1)"), {value}, &error);
    EXPECT_TRUE(v.has_value()) << error.toStdString();
    return v.value_or(QVariant());
  };
  for (const auto &c : spellings) {
    SCOPED_TRACE(c.text);
    const QString text = QString::fromUtf8(c.text);
    EXPECT_EQ(dayOf(db, text), c.day ? QVariant(QString::fromLatin1(c.day)) : QVariant());
    EXPECT_EQ(parseDateText(text).value_or(QString()).left(10), QString::fromLatin1(c.day ? c.day : ""));
    EXPECT_EQ(exportedDate(text), dateCell(parseDateText(text)));
  }
  // Excel has no days before 1900: such a text stays text in a sheet.
  EXPECT_EQ(exportedDate(QStringLiteral("1899-12-31")), std::nullopt);
  EXPECT_EQ(exportedDate(QStringLiteral("1900年1月1日")), QDateTime(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC));
  EXPECT_EQ(exportedDate(QStringLiteral("9999/12/31 23:59:59")), QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC));
  // Numbers and NULL name no day; a connection opened on the file has the function too.
  EXPECT_EQ(dayOf(db, QVariant(qint64(20240229))), QVariant());
  EXPECT_EQ(dayOf(db, QVariant()), QVariant());
  Db other;
  ASSERT_TRUE(other.open(path, kKey, &error)) << error.toStdString();
  EXPECT_EQ(dayOf(other, QStringLiteral("2024/2/29")), QVariant(QStringLiteral("2024-02-29")));

  // Texts built of the pieces of dates, blanks and times, read by the pattern the date box has
  // always read them with: the reading by hand gives the same day and time for every one.
  static const QRegularExpression pattern(QStringLiteral(
      "^\\s*(\\d{4})\\s*(?:年|-|/|\\.)\\s*(\\d{1,2})\\s*(?:月|-|/|\\.)\\s*(\\d{1,2})\\s*日?"
      "(?:[ T]+(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?)?\\s*$"));
  auto byPattern = [](const QString &text) -> std::optional<QString> {
    const auto m = pattern.match(text);
    if (!m.hasMatch())
      return std::nullopt;
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime t(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!d.isValid() || (m.capturedLength(4) > 0 && !t.isValid()))
      return std::nullopt;
    return d.toString(Qt::ISODate) + (m.capturedLength(4) > 0 ? t.toString(QStringLiteral(" HH:mm:ss")) : QString());
  };
  std::mt19937 random(20240229);
  auto one = [&](std::initializer_list<const char *> choices) {
    return QString::fromUtf8(*(choices.begin() + random() % choices.size()));
  };
  auto digits = [&](int fewest, int most) {
    QString out;
    for (int n = fewest + int(random() % unsigned(most - fewest + 1)); n > 0; --n)
      out += QChar(u'0' + char16_t(random() % 10));
    return out;
  };
  auto blanks = [&] { return random() % 3 ? QString() : one({" ", "  ", "\t", "\n", " \t", "\u3000", "\v"}); };
  int days = 0;
  for (int i = 0; i < 20000; ++i) {
    // Mostly pieces of real dates, so that both readings meet many days and many near misses.
    QString t = blanks() + (random() % 8 ? one({"2024", "2023", "1900", "2000", "0000", "1999"}) : digits(3, 5)) +
                blanks() + one({"年", "-", "/", ".", "年", "-", "/", ":", ""}) + blanks() +
                one({"1", "2", "02", "12", "13", "0", "3", "11"}) + (random() % 8 ? QString() : digits(1, 1)) +
                blanks() + one({"月", "-", "/", ".", "月", "-", "x"}) + blanks() +
                one({"1", "9", "28", "29", "30", "31", "07", "0"}) + (random() % 8 ? QString() : digits(1, 1)) +
                blanks() + one({"", "", "日", "日", "号"});
    if (random() % 2)
      t += one({" ", "T", " ", "  ", "\t", " T ", "\tT", "T\t", "", "日 "}) +
           (random() % 4 ? one({"8", "08", "23", "24", "0"}) : digits(1, 3)) + one({":", ":", "：", ""}) +
           (random() % 4 ? one({"30", "5", "59", "60"}) : digits(0, 3)) + one({"", "", ":30", ":7", ":", ":60", ":123"});
    t += blanks();
    SCOPED_TRACE(t.toStdString());
    const auto expected = byPattern(t);
    ASSERT_EQ(parseDateText(t), expected);
    ASSERT_EQ(dayOf(db, t), expected ? QVariant(expected->left(10)) : QVariant());
    ASSERT_EQ(exportedDate(t), dateCell(expected));
    days += expected.has_value();
  }
  EXPECT_GT(days, 1000); // the texts hold days enough to tell
}

TEST(DbText, DatesAndMoneyDisplay) {
  EXPECT_EQ(displayDate(QStringLiteral("2009-01-05")), QStringLiteral("2009年1月5日"));
  EXPECT_EQ(displayDate(QStringLiteral("2009-01-05 10:00:00")), QStringLiteral("2009年1月5日"));
  EXPECT_EQ(displayDate(QStringLiteral("未知")), QStringLiteral("未知"));
  EXPECT_EQ(parseDateText(QStringLiteral("2009年10月5日")), QStringLiteral("2009-10-05"));
  EXPECT_FALSE(parseDateText(QStringLiteral("2009年13月5日")));
  EXPECT_EQ(displayMoney(QVariant(0.1 + 0.2)), QStringLiteral("0.30"));
  EXPECT_EQ(displayMoney(QVariant(-5.0)), QStringLiteral("-5.00"));
  qint64 cents = 0;
  for (int i = 0; i < 1000; ++i)
    cents += toCents(QVariant(0.1));
  EXPECT_EQ(cents, 10000);
}

// A message quotes a value in part: at most 40 UTF-16 units, cut where a character ends, with
// whatever breaks or turns a line shown as a space.
TEST(DbText, MessageExcerptCutsBetweenCharactersAndShowsBreaksAsSpaces) {
  const QString a39 = QString(39, QLatin1Char('a'));
  const QString accented = QStringLiteral("e\u0301"); // e and its combining acute: one character
  const QString more = QStringLiteral("……");
  const struct {
    const char *name;
    QString value, quoted;
  } cases[] = {
      {"short, as it is", QStringLiteral("张三 12.50"), QStringLiteral("张三 12.50")},
      {"forty units whole", QString(40, QLatin1Char('x')), QString(40, QLatin1Char('x'))},
      {"one more is cut", QString(41, QLatin1Char('x')), QString(40, QLatin1Char('x')) + more},
      {"a cell of line breaks", QStringLiteral("\n\n\r\n\r"), QStringLiteral("     ")},
      {"line breaks between words", QStringLiteral("第一行\n第二行\r\n第三行"), QStringLiteral("第一行 第二行  第三行")},
      {"a long cell of line breaks", QString(100, QLatin1Char('\n')), QString(40, QLatin1Char(' ')) + more},
      {"tabs and other controls", QStringLiteral("a\tb\vc\fd\u0085e\u0000f"), QStringLiteral("a b c d e f")},
      {"line and paragraph separators", QStringLiteral("甲\u2028乙\u2029丙"), QStringLiteral("甲 乙 丙")},
      {"direction marks", QStringLiteral("\u200E1\u200F2\u061C3"), QStringLiteral(" 1 2 3")},
      {"embeddings and overrides", QStringLiteral("\u202A1\u202B2\u202C3\u202D4\u202E5"), QStringLiteral(" 1 2 3 4 5")},
      {"isolates", QStringLiteral("\u20661\u20672\u20683\u2069"), QStringLiteral(" 1 2 3 ")},
      {"an accent at the cut stays with its letter", a39 + accented + QStringLiteral("xyz"), a39 + more},
      {"accented letters whole", accented.repeated(30), accented.repeated(20) + more},
      {"a pair of surrogates at the cut", a39 + QStringLiteral("𠮷b"), a39 + more},
      {"a flag at the cut", a39 + QStringLiteral("🇨🇳"), a39 + more},
      {"CR LF at the cut", a39 + QStringLiteral("\r\nb"), a39 + more},
      {"one letter with more accents than the room", QStringLiteral("a") + QString(60, QChar(0x0301)), more},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(messageExcerpt(c.value), c.quoted);
  }
}

// A typed factor read as the exact decimal typed and an amount worked out from it in whole
// digits: 1.15 as a binary double lies below 1.15 and rounded 30.00 × 1.15% down to 0.34.
TEST(DbText, ExactDecimalsTimesCentsRoundHalfAwayFromZero) {
  const struct {
    qint64 cents;
    const char *factor;
    int shift;
    std::optional<qint64> result;
  } cases[] = {
      {3000, "1.15", 2, 35},
      {7000, "1.15", 2, 81},
      {3000, "4.35", 2, 131},
      {1000, "1.15", 2, 12},
      {1000000, "2.25", 2, 22500},
      {-3000, "1.15", 2, -35},
      {3000, "-1.15", 2, -35},
      {3000, "115e-2", 2, 35},
      {3000, "0.0115E+2", 2, 35},
      {3000, " +1,150.00 ", 5, 35},
      {400, "1.125", 2, 5},
      {3000, "1.15000000000000000000001", 2, 35},
      // Digits far below the cent still decide a half: 3 × 16.666…67% is just above half a cent.
      {3, "16.66666666666666666666666667", 2, 1},
      {3, "16.66666666666666666666666666", 2, 0},
      {3, "1e-300", 2, 0},
      {0, "2.25", 2, 0},
      {3000, "0", 2, 0},
      {3000, "-0e-99999999999999999999", 2, 0},
      {kMaxMoneyCents, "100", 2, kMaxMoneyCents},
      {-kMaxMoneyCents, "100", 2, -kMaxMoneyCents},
      {kMaxMoneyCents, "100.01", 2, std::nullopt},
      {kMaxMoneyCents, "1e300", 2, std::nullopt},
      {kMaxMoneyCents + 1, "1", 0, std::nullopt},
      {12, "1000", 0, 12000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.cents) + " × " + c.factor);
    const auto factor = parseDecimal(QString::fromUtf8(c.factor));
    ASSERT_TRUE(factor);
    EXPECT_EQ(multiplyCents(c.cents, *factor, c.shift), c.result);
  }

  const struct {
    const char *text;
    qint64 whole;
    int order;
  } comparisons[] = {
      {"100", 100, 0},        {"100.0000000000000001", 100, 1}, {"99.99999999999999999", 100, -1},
      {"1e2", 100, 0},        {"0.1e3", 100, 0},                {"-0", 0, 0},
      {"1e-320", 0, 1},       {"-1e-320", 0, -1},               {"-5", -4, -1},
      {"-3", -4, 1},          {"1000", 999, 1},                 {"9223372036854775807", std::numeric_limits<qint64>::min(), 1},
  };
  for (const auto &c : comparisons) {
    const auto d = parseDecimal(QString::fromUtf8(c.text));
    ASSERT_TRUE(d) << c.text;
    EXPECT_EQ(compareDecimal(*d, c.whole), c.order) << c.text;
  }
  // The same texts as the number fields, no others: what no double holds either way is refused.
  for (const char *text : {"", " ", "abc", "1e400", "1e-400", "inf", "nan", "1,2.5", "2,25", "1e", ".", "0x10"})
    EXPECT_FALSE(parseDecimal(QString::fromUtf8(text))) << text;
}

TEST(DbText, MoneyTotalsStayWithinTheBound) {
  // Whole cents from numbers and typed text; nothing past the bound, whatever its form.
  const struct {
    QVariant value;
    std::optional<qint64> cents;
  } amounts[] = {
      {QVariant(100.10), 10010},
      {QVariant(0.29), 29},
      {QStringLiteral("1,234.505"), 123451},
      {QVariant(qint64(7)), 700},
      {QVariant(999999999999.99), kMaxMoneyCents},
      {QStringLiteral("-999999999999.99"), -kMaxMoneyCents},
      {QStringLiteral("1000000000000"), std::nullopt},
      {QVariant(1e300), std::nullopt},
      {QStringLiteral("99999999999999999999"), std::nullopt},
      {QVariant(qint64(6222021202001234567)), std::nullopt},
      {QStringLiteral("十元"), std::nullopt},
      {QVariant(), std::nullopt},
  };
  for (const auto &a : amounts)
    EXPECT_EQ(moneyCents(a.value), a.cents) << a.value.toString().toStdString();

  qint64 total = kMaxMoneyCents - 1;
  EXPECT_TRUE(addMoneyCents(&total, 1));
  EXPECT_EQ(total, kMaxMoneyCents);
  EXPECT_FALSE(addMoneyCents(&total, 1));
  EXPECT_EQ(total, kMaxMoneyCents) << "a refused addition leaves the total as it was";
  total = -kMaxMoneyCents;
  EXPECT_FALSE(addMoneyCents(&total, -1));
  EXPECT_TRUE(addMoneyCents(&total, kMaxMoneyCents));
  EXPECT_EQ(total, 0);
  // An addend past the bound is refused even when the sum would land inside it.
  total = -kMaxMoneyCents;
  EXPECT_FALSE(addMoneyCents(&total, kMaxMoneyCents + 1));

  // An amount stored before the bound existed is shown whole, never as a wrapped total.
  EXPECT_EQ(displayMoney(QVariant(qint64(6222021202001234567))), QStringLiteral("6222021202001234567"));
  EXPECT_EQ(displayMoney(QVariant(1e300)), QStringLiteral("1e+300"));
  EXPECT_EQ(toCents(QVariant(1e300)), 0);
}
