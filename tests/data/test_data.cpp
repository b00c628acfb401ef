/*
 * Checks the encrypted database that ships with the program and the setup tool that installs it.
 * The DeliveredDb fixture gives each test a ProgramFolder and its opened Db; the tests compare
 * that database with kTables, with deliveredTables() and with the schema.sql source, then check
 * the menu rows, the administrator account, the dictionaries and the book stock.
 * buildDeliveredDatabase and the setup executable run on temporary folders, to show that they
 * refuse bad input and never rewrite an existing database or settings file. The helpers read rows
 * in rowid order, so the comparisons also check the order in which rows were inserted.
 */
#include "delivered.h"
#include "digest.h"
#include "settings.h"
#include "support.h"

#include <QFile>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

using namespace tc;
using tc::test::ProgramFolder;

namespace {

// The Chinese table and field names are written as UTF-8 literals, and this converts them.
QString u(const char *s) { return QString::fromUtf8(s); }

// A missing or unreadable file gives an empty array, which never equals the expected non-empty
// bytes.
QByteArray readAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One letter per kind, in the notation used by kTables; Number maps to R. "?" is reached only for
// a value outside the listed enumerators.
const char *kindCode(FieldKind k) {
  switch (k) {
  case FieldKind::AutoNumber: return "A";
  case FieldKind::Text: return "T";
  case FieldKind::Integer: return "I";
  case FieldKind::Number: return "R";
  case FieldKind::Money: return "M";
  case FieldKind::DateTime: return "D";
  case FieldKind::Bytes: return "B";
  }
  return "?";
}

// Every table in creation order with its fields as "name:kind" (A autonumber, T text,
// I integer, M money, D date-time, B bytes).
const std::vector<std::pair<const char *, const char *>> kTables = {
    {"菜单表", "id:A 编号:T 菜单名:T 上级编号:T 图标:I 调用DLL:T 菜单类别:T 个性列宽:T"},
    {"用户管理", "id:A 用户名:T 用户密码:T 用户组:T 权限:T"},
    {"系统信息表", "教会名称:T 教会地址:T 联系电话:T"},
    {"联网升级配置表", "FTP地址:T FTP用户名:T"},
    {"字典_性别", "性别:T"},
    {"字典_职务", "职务:T"},
    {"字典_婚姻情况", "婚姻情况:T"},
    {"字典_籍贯", "籍贯:T"},
    {"字典_学历", "学历:T"},
    {"字典_职业", "职业:T"},
    {"字典_侍奉类别", "侍奉类别:T"},
    {"字典_侍奉岗位", "侍奉岗位:T"},
    {"字典_受洗情况", "受洗情况:T"},
    {"字典_存款银行", "存款银行:T"},
    {"字典_出纳", "出纳:T"},
    {"字典_存款帐号", "存款帐号:T"},
    {"字典_收入来源", "收入来源:T"},
    {"字典_审核", "审核:T"},
    {"字典_支出分类", "支出分类:T"},
    {"字典_年份", "年份:T"},
    {"字典_图书分类", "图书分类:T"},
    {"人员管理_信徒人员管理", "编号:A 姓名:T 性别:T 职务:T 年龄:T 联系电话:T 家庭住址:T 婚姻情况:T "
                              "籍贯:T 学历:T 职业:T 侍奉类别:T 受洗情况:T 受洗时间:T 照片:B"},
    {"人员管理_堂委人员管理", "编号:A 姓名:T 性别:T 职务:T 年龄:T 联系电话:T 家庭住址:T 婚姻情况:T "
                              "籍贯:T 学历:T 职业:T 侍奉类别:T 受洗情况:T 受洗时间:T 照片:B"},
    {"人员管理_证道人员管理", "编号:A 姓名:T 性别:T 职务:T 年龄:T 联系电话:T 家庭住址:T 婚姻情况:T "
                              "籍贯:T 学历:T 职业:T 侍奉类别:T 受洗情况:T 受洗时间:T 照片:B"},
    {"人员管理_诗班人员管理", "编号:A 姓名:T 性别:T 职务:T 年龄:T 联系电话:T 家庭住址:T 婚姻情况:T "
                              "籍贯:T 学历:T 职业:T 侍奉类别:T 侍奉岗位:T 受洗情况:T 受洗时间:T 照片:B"},
    {"人员管理_乐队人员管理", "编号:A 姓名:T 性别:T 职务:T 年龄:T 联系电话:T 家庭住址:T 婚姻情况:T "
                              "籍贯:T 学历:T 职业:T 侍奉类别:T 侍奉岗位:T 受洗情况:T 受洗时间:T 照片:B"},
    {"人员管理_探访人员管理", "编号:A 姓名:T 性别:T 职务:T 年龄:T 联系电话:T 家庭住址:T 婚姻情况:T "
                              "籍贯:T 学历:T 职业:T 侍奉类别:T 受洗情况:T 受洗时间:T 照片:B"},
    {"人员管理_马大人员管理", "编号:A 姓名:T 性别:T 职务:T 年龄:T 联系电话:T 家庭住址:T 婚姻情况:T "
                              "籍贯:T 学历:T 职业:T 侍奉类别:T 受洗情况:T 受洗时间:T 照片:B"},
    {"小组管理_主日学管理", "编号:A 姓名:T 性别:T 年龄:T 联系电话:T 家庭住址:T 籍贯:T 学历:T 受洗情况:T "
                            "受洗时间:T 照片:B"},
    {"圣工管理_主日圣工", "编号:A 日期:T 是否圣餐记念:T 晨祷领会人:T 晨祷开始时间:T 晨祷结束时间:T "
                          "参加晨祷人员:T 早上教唱诗歌人:T 早上教唱诗歌:T 早上弹琴:T 早上领会:T 早上证道:T "
                          "早上结束祷告:T 晚上教唱诗歌人:T 晚上教唱诗歌:T 晚上弹琴:T 晚上领会:T 晚上证道:T "
                          "晚上结束祷告:T"},
    {"圣工管理_丧事圣工", "编号:A 日期:T 丧者姓名:T 性别:T 年龄:T 联系电话:T 家庭住址:T 家庭信仰情况:T "
                          "婚姻情况:T 受洗情况:T 信主年数:T 丧事礼拜证道:T 丧事领会:T 丧事出席:T "
                          "丧事乐队出席:T 送殡出席:T 送殡乐队出席:T"},
    {"圣工管理_探访圣工", "编号:A 日期:T 被探访人姓名:T 性别:T 年龄:T 家庭住址:T 家庭信仰情况:T "
                          "婚姻情况:T 受洗情况:T 探访原因:T 参加探访人员:T"},
    {"小组管理_食堂", "编号:A 食堂小组名称:T 成立日期:D 组长:T 副组长:T 食堂小组成员:T"},
    {"事工安排_主日事工", "编号:A 日期:D 是否圣餐:T 上午主礼:T 上午证道:T 晚上主礼:T 晚上证道:T 备注:T"},
    {"事工安排_每周聚会", "编号:A 聚会名称、时间:T 星期日:T 星期一:T 星期二:T 星期三:T 星期四:T 星期五:T "
                          "星期六:T"},
    {"存款管理", "编号:A 支票编号:T 是否已到期:T 存款日期:D 存入金额:M 存入年限:T 存款银行:T 利率:T "
                 "存款人:T 到期日期:T 到期利息:M 存款帐号:T 备注:T"},
    {"收入管理", "编号:A 收入日期:D 收入金额:M 收入来源:T 经手人:T 审核:T 备注:T"},
    {"支出管理", "编号:A 支出日期:D 支出金额:M 支出用途:T 支出分类:T 经手人:T 审核:T 备注:T"},
    {"资产管理_资产管理", "id:A 编号:T 名称:T 购置价格:M 数量:I 用途:T 购置日期:T 购置人:T 保管人:T "
                          "使用年限:T 物品状态:T"},
    {"图书库存管理", "编号:A 书名:T 作者:T 出版日期:D 价格:M 出版社:T 数量:I 库存数量:I 入库日期:D 图书分类:T"},
    {"图书借出管理", "编号:A 是否已还:T 书名:T 作者:T 出版日期:D 价格:M 出版社:T 数量:I 入库日期:D "
                     "图书分类:T 姓名:T 借书日期:D 联系电话:T"},
    {"图书还入管理", "编号:A 书名:T 作者:T 出版日期:D 价格:M 出版社:T 数量:I 入库日期:D 图书分类:T "
                     "姓名:T 还书日期:D 联系电话:T"},
};

// Example: a table with an autonumber id and a text 用户名 gives "id:A 用户名:T", joined by single
// spaces so that it can be compared directly with a kTables string.
QString fieldLine(Db &db, const QString &table) {
  QStringList parts;
  for (const Field &f : db.fields(table))
    parts << f.name + ":" + kindCode(f.kind);
  return parts.join(' ');
}

// The module libraries a menu row may name.
const QSet<QString> kLibraries = {
    "dll_users.dll",         "dll_permissions.dll",   "dll_menuprefs.dll",    "dll_members.dll",
    "dll_committee.dll",     "dll_preachers.dll",     "dll_choir.dll",        "dll_band.dll",
    "dll_visitors.dll",      "dll_hospitality.dll",   "dll_sundayschool.dll", "dll_sundayservice.dll",
    "dll_funerals.dll",      "dll_visitwork.dll",     "dll_canteen.dll",      "dll_preachroster.dll",
    "dll_weeklyroster.dll",  "dll_deposits.dll",      "dll_income.dll",       "dll_expenses.dll",
    "dll_financesummary.dll", "dll_ledgerquery.dll",  "dll_assets.dll",       "dll_booklend.dll",
    "dll_bookreturn.dll",    "dll_dictionary.dll",    "dll_dbrestore.dll",    "dll_excelimport.dll"};

// The menu codes the grid modules read their column widths by, and the library each must open.
const std::map<QString, QString> kFixedCodes = {
    {"1000_01", "dll_members.dll"},      {"1000_02", "dll_committee.dll"},
    {"1000_03", "dll_choir.dll"},        {"1000_04", "dll_band.dll"},
    {"1000_05", "dll_visitors.dll"},     {"1000_06", "dll_preachers.dll"},
    {"1000_07", "dll_hospitality.dll"},  {"1001_01", "dll_sundayservice.dll"},
    {"1001_02", "dll_funerals.dll"},     {"1001_03", "dll_visitwork.dll"},
    {"1002_01", "dll_preachroster.dll"}, {"1003_01", "dll_sundayschool.dll"},
    {"1003_03", "dll_canteen.dll"},      {"1004_01", "dll_income.dll"},
    {"1004_02", "dll_expenses.dll"},     {"1004_05", "dll_deposits.dll"},
    {"1005_02", "dll_booklend.dll"},     {"1005_03", "dll_bookreturn.dll"},
    {"1007_01", "dll_assets.dll"}};

// The default permission lists that the users module gives new users.
const char *kDefaultLists[] = {
    ",1000,1000_01,1000_02,1000_03,1000_04,1000_05,1000_06,1000_07,1001,1001_01,1001_02,1001_03,1003,"
    "1006,1006_02,1006_03,1006_04,1006_05,1006_07,2000,",
    ",1000,1000_01,1000_02,1000_03,1000_04,1000_05,1000_06,1000_07,1001,1001_01,1001_02,1001_03,1002,"
    "1002_01,1002_02,1003,1003_01,1003_02,1003_03,1006,1006_01,1006_02,1006_03,1006_04,1006_05,1006_06,"
    "1006_07,2000,"};

// One 菜单表 row; icon stays numeric so that its range can be checked.
struct MenuRow {
  QString code, caption, parent, library, category;
  qint64 icon;
};

std::vector<MenuRow> menuRows(Db &db) {
  std::vector<MenuRow> out;
  // ORDER BY rowid keeps insertion order, and the parent-before-child check in
  // MenuTreeIsConsistent depends on it.
  auto rs = db.query(u("SELECT \"编号\",\"菜单名\",\"上级编号\",\"调用DLL\",\"菜单类别\",\"图标\" FROM \"菜单表\" ORDER BY rowid"));
  // A failed query records a test failure but still returns an empty vector, so the caller's
  // ASSERT on emptiness stops the test.
  EXPECT_TRUE(rs.has_value());
  if (!rs)
    return out;
  for (size_t i = 0; i < rs->size(); ++i)
    out.push_back({rs->text(i, 0), rs->text(i, 1), rs->text(i, 2), rs->text(i, 3), rs->text(i, 4),
                   rs->rows[i].values.value(5).toLongLong()});
  return out;
}

QStringList column(Db &db, const QString &table, const QString &field) {
  QStringList out;
  // Both names go through Db::quote rather than being pasted in raw, because some field names
  // contain punctuation such as "、".
  auto rs = db.query(QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid").arg(Db::quote(field), Db::quote(table)));
  // A failed query gives an empty list, so a missing table or field shows up as a mismatch in the
  // caller's comparison.
  if (rs)
    for (size_t i = 0; i < rs->size(); ++i)
      out << rs->text(i, 0);
  return out;
}

// Each test gets its own ProgramFolder and Db. folder is declared before db, so it is constructed
// first and folder.open() runs on a ready folder.
class DeliveredDb : public ::testing::Test {
protected:
  ProgramFolder folder;
  std::unique_ptr<Db> db = folder.open();
};

} // namespace

TEST_F(DeliveredDb, FileIsEncryptedAndRefusesAWrongKey) {
  const QString path = folder.file("data/data.dll");
  // A plain SQLite file starts with this 16-byte header, including the trailing NUL; the delivered
  // file must not.
  EXPECT_NE(readAll(path).left(16), QByteArray("SQLite format 3\0", 16));
  EXPECT_TRUE(db->isOpen());

  Db wrong;
  QString error;
  EXPECT_FALSE(wrong.open(path, "not-the-key", &error));
  // A failed open must not echo the key it was given in its message.
  EXPECT_FALSE(error.contains("not-the-key"));
}

TEST_F(DeliveredDb, TablesAndFieldsInOrder) {
  QStringList expected;
  for (const auto &[table, fields] : kTables)
    expected << u(table);
  // The count guards against a row being added to or dropped from kTables itself.
  EXPECT_EQ(expected.size(), 42);
  EXPECT_EQ(db->tables(), expected);
  for (const auto &[table, fields] : kTables)
    EXPECT_EQ(fieldLine(*db, u(table)).toStdString(), std::string(fields)) << table;

  // The schema as the restore reads it: the same tables and fields, in order.
  QStringList read;
  // The restore's own schema list must give the same tables in the same order, each with the live
  // database's field names in column order.
  for (const DeliveredTable &t : deliveredTables()) {
    read << t.name;
    QStringList names;
    for (const Field &f : db->fields(t.name))
      names << f.name;
    EXPECT_EQ(t.fields, names) << t.name.toStdString();
  }
  EXPECT_EQ(read, expected);

  // The file in the source tree is what the database was built from (the embedded copy is
  // not stale), and every declared type is one the data layer knows.
  const QString source = QString::fromUtf8(readAll(QStringLiteral(TC_DATA_SOURCE_DIR "/schema.sql")));
  ASSERT_FALSE(source.isEmpty());
  // The embedded script must equal the source file, so an edit to schema.sql that is not built
  // into the program fails here.
  EXPECT_EQ(source, deliveredSchemaScript());
  QTemporaryDir dir;
  Db fromFile;
  // A scratch database with a throwaway key is built from the source text alone, so the declared
  // types are checked apart from the delivered file.
  ASSERT_TRUE(fromFile.create(dir.path() + "/s.db", "k"));
  ASSERT_TRUE(fromFile.execScript(source));
  EXPECT_EQ(fromFile.tables(), expected);
  const QStringList known = {"TEXT", "INTEGER", "REAL", "MONEY", "DATETIME", "BLOB"};
  for (const QString &table : expected) {
    EXPECT_EQ(fieldLine(fromFile, table), fieldLine(*db, table)) << table.toStdString();
    // In SQLite's table_info, column 2 is the declared type and column 5 is the primary-key flag.
    auto rs = fromFile.query(QStringLiteral("PRAGMA table_info(%1)").arg(Db::quote(table)));
    ASSERT_TRUE(rs.has_value());
    for (size_t i = 0; i < rs->size(); ++i)
      EXPECT_TRUE(known.contains(rs->text(i, 2))) << table.toStdString() << ": " << rs->text(i, 2).toStdString();
    // A key is always an autonumber, so deleted numbers are never given again.
    const QString sql = fromFile.scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = ?1"), {table})
                            ->toString();
    // A table counts as keyed when some column has pk 1; keyed tables must be declared
    // AUTOINCREMENT, and tables without a key, such as 系统信息表, must not contain the phrase.
    const bool hasKey = std::any_of(rs->rows.begin(), rs->rows.end(),
                                    [](const Row &r) { return r.values.value(5).toInt() == 1; });
    EXPECT_EQ(hasKey, sql.contains("INTEGER PRIMARY KEY AUTOINCREMENT")) << table.toStdString();
  }
}

TEST_F(DeliveredDb, MenuTreeIsConsistent) {
  const std::vector<MenuRow> rows = menuRows(*db);
  ASSERT_FALSE(rows.empty());
  QSet<QString> captions, codes, toolbarCodes, libraries;
  for (const MenuRow &r : rows) {
    SCOPED_TRACE(r.code.toStdString());
    // Empty captions count too, so at most one row may have an empty caption; the stock width row
    // checked below is one.
    EXPECT_FALSE(captions.contains(r.caption)) << "duplicate caption " << r.caption.toStdString();
    EXPECT_FALSE(codes.contains(r.code)) << "duplicate code";
    captions << r.caption;
    codes << r.code;
    EXPECT_TRUE(r.library.isEmpty() || kLibraries.contains(r.library)) << r.library.toStdString();
    if (!r.library.isEmpty())
      libraries << r.library;
    // The icon index must lie between 0 and 233 inclusive, 234 possible values.
    EXPECT_GE(r.icon, 0);
    EXPECT_LE(r.icon, 233);
    // Toolbar rows are top level (parent "0"), have codes without an underscore and open no
    // library.
    if (r.category == u("工具条")) {
      EXPECT_EQ(r.parent, "0");
      EXPECT_FALSE(r.code.contains('_'));
      EXPECT_TRUE(r.library.isEmpty());
      EXPECT_FALSE(r.caption.isEmpty());
      toolbarCodes << r.code;
    } else {
      // An item follows its toolbar row and carries its code as prefix.
      EXPECT_TRUE(toolbarCodes.contains(r.parent));
      EXPECT_TRUE(r.code.startsWith(r.parent + "_"));
    }
  }
  // Every module library is reachable from the menu.
  EXPECT_EQ(libraries, kLibraries);

  // A linear search that returns the first row with the code; the uniqueness check above makes
  // that row the only one.
  auto rowOf = [&](const QString &code) -> const MenuRow * {
    for (const MenuRow &r : rows)
      if (r.code == code)
        return &r;
    return nullptr;
  };
  for (const auto &[code, library] : kFixedCodes) {
    const MenuRow *r = rowOf(code);
    // ASSERT stops the test before a null r is dereferenced.
    ASSERT_NE(r, nullptr) << code.toStdString();
    EXPECT_EQ(r->library, library) << code.toStdString();
    EXPECT_FALSE(r->caption.isEmpty());
  }
  // The stock picker's width row exists but never shows in a menu.
  const MenuRow *stock = rowOf("1005_01");
  ASSERT_NE(stock, nullptr);
  EXPECT_TRUE(stock->caption.isEmpty());
  EXPECT_TRUE(stock->library.isEmpty());

  // The host's own commands: two toolbar entries, two roll-up items; none names a library.
  struct Command { const char *caption; bool toolbar; };
  for (const Command &c : {Command{"退出系统", true}, Command{"交流论坛", true}, Command{"dovad", false},
                           Command{"联网升级", false}}) {
    // Host commands are found by caption, because their codes are not fixed by this test, except
    // 2000 below.
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const MenuRow &r) { return r.caption == u(c.caption); });
    ASSERT_NE(it, rows.end()) << c.caption;
    EXPECT_TRUE(it->library.isEmpty()) << c.caption;
    EXPECT_EQ(it->category == u("工具条"), c.toolbar) << c.caption;
  }

  // Under the default permission lists every listed item that exists has its toolbar entry
  // listed too (else it could never be shown), and the exit command is among them.
  for (const char *list : kDefaultLists) {
    // The leading and trailing commas give empty parts, which SkipEmptyParts drops. Example:
    // ",1000,1000_01," becomes ["1000", "1000_01"].
    const QStringList listed = QString::fromLatin1(list).split(',', Qt::SkipEmptyParts);
    EXPECT_TRUE(listed.contains("2000"));
    EXPECT_EQ(rowOf("2000")->caption, u("退出系统"));
    for (const QString &code : listed) {
      const MenuRow *r = rowOf(code);
      // Codes that have no menu row are skipped. Only item codes, which contain an underscore,
      // need their parent toolbar code in the same list.
      if (r && code.contains('_'))
        EXPECT_TRUE(listed.contains(r->parent)) << code.toStdString();
    }
  }
}

TEST_F(DeliveredDb, SuperAdministratorSignsInWithHisPassword) {
  auto rs = db->readTable(u("用户管理"));
  ASSERT_TRUE(rs.has_value());
  ASSERT_EQ(rs->size(), 1u);
  EXPECT_EQ(rs->text(0, u("用户名")), u("超级管理员"));
  EXPECT_EQ(rs->text(0, u("用户组")), u("超级管理员"));
  EXPECT_EQ(rs->text(0, u("权限")), "*");
  const QString stored = rs->text(0, u("用户密码"));
  // legacy starts true, so the test only passes if verifyPassword sets it to false for the stored
  // hash.
  bool legacy = true;
  EXPECT_TRUE(verifyPassword(stored, QString::fromLatin1(test::kAdminPassword), &legacy));
  EXPECT_FALSE(legacy);
  // A password one character short must be rejected.
  EXPECT_FALSE(verifyPassword(stored, "admin-pas"));
  EXPECT_FALSE(stored.contains(test::kAdminPassword));
  // The name is unique: a second row of that name is refused.
  EXPECT_FALSE(db->insert(u("用户管理"), {{u("用户名"), u("超级管理员")}, {u("用户组"), u("普通用户")}}));
}

TEST_F(DeliveredDb, SystemRowsDictionariesAndStock) {
  // Exactly one system information row, with a non-empty church name.
  EXPECT_EQ(column(*db, u("系统信息表"), u("教会名称")).size(), 1);
  EXPECT_FALSE(column(*db, u("系统信息表"), u("教会名称")).value(0).isEmpty());
  EXPECT_EQ(column(*db, u("联网升级配置表"), u("FTP地址")), QStringList{"127.0.0.1"});
  EXPECT_FALSE(column(*db, u("联网升级配置表"), u("FTP用户名")).value(0).isEmpty());

  for (const auto &[table, fields] : kTables) {
    const QString name = u(table);
    // Each dictionary table is 字典_ followed by its single field's name; mid(3) drops the
    // three-character prefix, so 字典_性别 reads field 性别.
    if (name.startsWith(u("字典_")))
      EXPECT_FALSE(column(*db, name, name.mid(3)).isEmpty()) << table;
  }
  QStringList years;
  // 22 entries, one per year in the loop's range, each the number followed by 年, in that order.
  for (int y = 2009; y <= 2030; ++y)
    years << QString::number(y) + u("年");
  EXPECT_EQ(column(*db, u("字典_年份"), u("年份")), years);

  // The believers register files a new believer by keywords in his duty and service kind; the
  // drop-down values must be able to name each of them.
  const std::pair<const char *, std::vector<const char *>> keywords[] = {
      {"职务", {"堂委", "主任", "诗班", "乐队"}},
      {"侍奉类别", {"诗班", "乐队", "讲员", "证道", "传道", "马大", "探访"}}};
  for (const auto &[field, words] : keywords) {
    // A value passes when it contains the keyword anywhere, so a longer entry such as one that
    // embeds 诗班 also counts.
    const QStringList values = column(*db, u("字典_") + u(field), u(field));
    for (const char *w : words)
      EXPECT_TRUE(std::any_of(values.begin(), values.end(), [&](const QString &v) { return v.contains(u(w)); }))
          << field << " " << w;
  }

  auto stock = db->readTable(u("图书库存管理"));
  ASSERT_TRUE(stock.has_value());
  // The sample stock has between 5 and 10 titles.
  EXPECT_GE(stock->size(), 5u);
  EXPECT_LE(stock->size(), 10u);
  const QStringList categories = column(*db, u("字典_图书分类"), u("图书分类"));
  for (size_t i = 0; i < stock->size(); ++i) {
    EXPECT_FALSE(stock->text(i, u("书名")).isEmpty());
    // The in-stock count must be positive and must not exceed the total count.
    EXPECT_LE(stock->text(i, u("库存数量")).toInt(), stock->text(i, u("数量")).toInt());
    EXPECT_GT(stock->text(i, u("库存数量")).toInt(), 0);
    // A book's category must be one of the dictionary's values, and its intake date must parse.
    EXPECT_TRUE(categories.contains(stock->text(i, u("图书分类"))));
    EXPECT_TRUE(parseDateText(stock->text(i, u("入库日期"))).has_value());
  }
}

TEST(DeliveredBuild, RefusesAndLeavesNothingBehind) {
  QTemporaryDir dir;
  const QString existing = dir.path() + "/data.dll";
  {
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a database, but somebody's file");
  }
  const QByteArray before = readAll(existing);

  // Each case is refused for one reason only; the other arguments are valid.
  struct Case { const char *what; QString path; QByteArray key; QString admin; };
  const Case cases[] = {
      {"existing file", existing, "k", "pw"},
      {"empty key", dir.path() + "/a.dll", "", "pw"},
      {"empty admin password", dir.path() + "/b.dll", "k", ""},
      {"admin password GBK cannot hold", dir.path() + "/c.dll", "k", QString::fromUtf8("密码\xF0\x9F\x98\x80")},
      {"missing folder", dir.path() + "/none/d.dll", "k", "pw"},
  };
  for (const Case &c : cases) {
    QString error;
    EXPECT_FALSE(buildDeliveredDatabase(c.path, c.key, c.admin, &error)) << c.what;
    EXPECT_FALSE(error.isEmpty()) << c.what;
    // A refused build must not leave a file at a new path; the pre-existing file is instead
    // compared byte for byte below.
    if (c.path != existing)
      EXPECT_FALSE(QFileInfo::exists(c.path)) << c.what;
  }
  EXPECT_EQ(readAll(existing), before);

  // A delivered database is not rebuilt either.
  const QString built = dir.path() + "/built.dll";
  // The error argument is left out here.
  ASSERT_TRUE(buildDeliveredDatabase(built, "k", "pw"));
  const QByteArray first = readAll(built);
  // A second build on the same path is refused even with another password, and the file's bytes
  // stay the same.
  EXPECT_FALSE(buildDeliveredDatabase(built, "k", "other"));
  EXPECT_EQ(readAll(built), first);
}

namespace {

struct SetupRun {
  // -1 stands for a timeout, a crash or a failure to start.
  int code = -1;
  QString out;
};

SetupRun runSetup(const QString &programDir, const QString *adminPassword,
                  const QList<QPair<QString, QString>> &variables = {}) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The inherited values are removed first, so that variables in the developer's shell cannot
  // change the results.
  for (const char *name : {"TC_ADMIN_PASSWORD", "TC_CHURCH_NAME", "TC_CHURCH_ADDRESS", "TC_CHURCH_PHONE"})
    env.remove(name);
  if (adminPassword)
    env.insert("TC_ADMIN_PASSWORD", *adminPassword);
  for (const auto &[name, value] : variables)
    env.insert(name, value);
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(TC_SETUP_PATH), {programDir});
  // A timeout returns the defaults: code -1 and empty output.
  if (!p.waitForFinished(60000))
    return {};
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
          QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
}

} // namespace

TEST(SetupTool, PreparesAProgramFolderOnce) {
  // fromEnv false leaves TC_ADMIN_PASSWORD unset, so the tool must generate a password and print
  // it. signIn is what the administrator then types.
  struct Case { const char *what; bool fromEnv; QString env; QString signIn; };
  const Case cases[] = {
      {"password from the environment", true, "Gemeinde-2009", "Gemeinde-2009"},
      {"apostrophes dropped as at sign-in", true, "ab'cd'", "abcd"},
      {"generated password", false, "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    const QString program = dir.path() + "/app";
    const SetupRun run = runSetup(program, c.fromEnv ? &c.env : nullptr);
    ASSERT_EQ(run.code, 0) << run.out.toStdString();

    const QString ini = program + "/settings.ini";
    // The group and other read and write bits must all be clear; only the owner's bits may be set.
    EXPECT_EQ(QFileInfo(ini).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    Settings settings;
    ASSERT_TRUE(loadSettingsFrom(ini, &settings));
    ASSERT_FALSE(settings.databasePassword.isEmpty());
    EXPECT_FALSE(run.out.contains(settings.databasePassword)) << "the key is never printed";

    QString password = c.signIn;
    if (!c.fromEnv) {
      // Printed once, on its own line after the colon.
      const QRegularExpressionMatch m = QRegularExpression(u("初始密码[^：]*：(\\S+)")).match(run.out);
      ASSERT_TRUE(m.hasMatch()) << run.out.toStdString();
      password = m.captured(1);
    } else {
      // A password taken from the environment must not be echoed.
      EXPECT_FALSE(run.out.contains(c.env));
    }

    Db db;
    ASSERT_TRUE(db.open(program + "/data/data.dll", settings.databasePassword.toUtf8()));
    auto stored = db.scalar(u("SELECT \"用户密码\" FROM \"用户管理\" WHERE \"用户名\" = ?1"), {u("超级管理员")});
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(verifyPassword(stored->toString(), password));
    db.close();

    // A second run keeps the database and the settings as they are.
    const QByteArray dbBefore = readAll(program + "/data/data.dll");
    const QByteArray iniBefore = readAll(ini);
    const QString other = "something-else";
    // The second run passes a different password and must still exit 0 and change neither file.
    const SetupRun again = runSetup(program, &other);
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(readAll(program + "/data/data.dll"), dbBefore);
    EXPECT_EQ(readAll(ini), iniBefore);
  }
}

TEST(SetupTool, TakesTheChurchDetailsFromTheEnvironmentAtTheFirstBuild) {
  const QStringList placeholders = {u("Tavrin基督教会"), u("（请填写教会地址）"), u("（请填写联系电话）")};
  struct Case {
    const char *what;
    QList<QPair<QString, QString>> variables;
    // Expected values in the order the comparison below builds them.
    QStringList stored; // 教会名称, 教会地址, 联系电话
  };
  const Case cases[] = {
      {"all three, with quotes and Chinese text",
       {{"TC_CHURCH_NAME", u("杭州\"恩典\"堂")},
        {"TC_CHURCH_ADDRESS", u("浙江省杭州市西湖区'天目山路' 1号; DROP TABLE \"系统信息表\"")},
        {"TC_CHURCH_PHONE", u("0571-88886666")}},
       {u("杭州\"恩典\"堂"), u("浙江省杭州市西湖区'天目山路' 1号; DROP TABLE \"系统信息表\""), u("0571-88886666")}},
      {"surrounding blanks dropped, a blank one keeps its placeholder",
       {{"TC_CHURCH_NAME", u("  锡安堂\u3000")}, {"TC_CHURCH_ADDRESS", u(" \t ")}},
       {u("锡安堂"), placeholders[1], placeholders[2]}},
      {"none set", {}, placeholders},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    const QString program = dir.path() + "/app";
    const QString pw = "Gemeinde-2009";
    const SetupRun run = runSetup(program, &pw, c.variables);
    ASSERT_EQ(run.code, 0) << run.out.toStdString();
    Settings settings;
    ASSERT_TRUE(loadSettingsFrom(program + "/settings.ini", &settings));
    Db db;
    ASSERT_TRUE(db.open(program + "/data/data.dll", settings.databasePassword.toUtf8()));
    auto rs = db.readTable(u("系统信息表"));
    ASSERT_TRUE(rs.has_value());
    ASSERT_EQ(rs->size(), 1u);
    EXPECT_EQ((QStringList{rs->text(0, u("教会名称")), rs->text(0, u("教会地址")), rs->text(0, u("联系电话"))}),
              c.stored);
    // Each variable left unset is named, with where to change the placeholder later.
    for (const char *variable : {"TC_CHURCH_NAME", "TC_CHURCH_ADDRESS", "TC_CHURCH_PHONE"}) {
      // A variable counts as given only when it is set and non-blank after trimming, so the blank
      // address must still be reported as unset.
      const bool given = std::any_of(c.variables.begin(), c.variables.end(), [&](const auto &v) {
        return v.first == QLatin1String(variable) && !v.second.trimmed().isEmpty();
      });
      EXPECT_EQ(run.out.contains(u("没有设置环境变量 ") + variable), !given) << variable;
    }
    db.close();

    // Later runs never change an existing database; they say where the details are changed.
    const QByteArray before = readAll(program + "/data/data.dll");
    // A new name on a later run must leave the database bytes unchanged, and the output must point
    // to data/README.md.
    const SetupRun again = runSetup(program, &pw, {{"TC_CHURCH_NAME", u("别的名字")}});
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(readAll(program + "/data/data.dll"), before);
    EXPECT_TRUE(again.out.contains("data/README.md")) << again.out.toStdString();
  }
}

// The command and the statements that data/README.md gives for changing an installed database,
// run as written on a fresh program folder.
TEST(SetupTool, TheDocumentedWayChangesAnInstalledDatabase) {
  ASSERT_FALSE(QStandardPaths::findExecutable("sqlcipher").isEmpty()) << "sqlcipher is missing: run scripts/setup";
  const QString readme = QString::fromUtf8(readAll(QStringLiteral(TC_DATA_SOURCE_DIR "/README.md")));
  QString command;
  // The last README line containing "| sqlcipher" wins.
  for (const QString &line : readme.split('\n'))
    if (line.contains("| sqlcipher"))
      command = line;
  ASSERT_FALSE(command.isEmpty());
  ASSERT_TRUE(command.contains(u("修改.sql")));
  QStringList statements;
  // The lazy .*? together with DotMatchesEverythingOption captures each sql block separately
  // across newlines; exactly three blocks are expected.
  auto blocks = QRegularExpression("```sql\n(.*?)```", QRegularExpression::DotMatchesEverythingOption).globalMatch(readme);
  while (blocks.hasNext())
    statements << blocks.next().captured(1);
  ASSERT_EQ(statements.size(), 3);

  QTemporaryDir dir;
  const QString program = dir.path() + "/app";
  const QString pw = "Gemeinde-2009";
  ASSERT_EQ(runSetup(program, &pw).code, 0);
  // Each statement overwrites 修改.sql in the program folder, then the README command runs through
  // bash in that folder; -1 stands for a crash.
  const auto run = [&](const QString &sql) {
    QFile f(program + u("/修改.sql"));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(sql.toUtf8());
    f.close();
    QProcess p;
    p.setWorkingDirectory(program);
    p.start("/bin/bash", {"-c", command});
    EXPECT_TRUE(p.waitForFinished(60000));
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  };
  for (const QString &sql : statements)
    EXPECT_EQ(run(sql), 0) << sql.toStdString();

  Settings settings;
  ASSERT_TRUE(loadSettingsFrom(program + "/settings.ini", &settings));
  Db db;
  ASSERT_TRUE(db.open(program + "/data/data.dll", settings.databasePassword.toUtf8()));
  // These values are what the three README statements are expected to set or insert.
  EXPECT_EQ(column(db, u("系统信息表"), u("教会名称")), QStringList{u("杭州恩典堂")});
  EXPECT_EQ(column(db, u("联网升级配置表"), u("FTP地址")), QStringList{u("update.example.org")});
  auto book = db.query(u("SELECT \"出版日期\", \"价格\", \"数量\", \"库存数量\", \"图书分类\" FROM \"图书库存管理\" "
                         "WHERE \"书名\" = '属灵人'"));
  ASSERT_TRUE(book.has_value());
  ASSERT_EQ(book->size(), 1u);
  // The stored date and money values must come back through the program's own display helpers in
  // their usual form.
  EXPECT_EQ(displayDate(book->text(0, 0)), u("1998年5月1日"));
  EXPECT_EQ(displayMoney(book->rows[0].values[1]), "32.00");
  EXPECT_EQ(book->text(0, 2), "2");
  EXPECT_EQ(book->text(0, 3), "2");
  EXPECT_TRUE(column(db, u("字典_图书分类"), u("图书分类")).contains(book->text(0, 4)));
  // The row count is kept so that it can be compared after the failing script.
  const qint64 titles = db.scalar(u("SELECT count(*) FROM \"图书库存管理\""))->toLongLong();
  db.close();

  // A statement that fails stops the file, and the database keeps none of it.
  EXPECT_NE(run(u("BEGIN;\nINSERT INTO \"图书库存管理\" (\"书名\") VALUES ('甲');\n"
                  "INSERT INTO \"图书库存管理\" (\"没有的字段\") VALUES ('乙');\nCOMMIT;\n")),
            0);
  ASSERT_TRUE(db.open(program + "/data/data.dll", settings.databasePassword.toUtf8()));
  EXPECT_EQ(db.scalar(u("SELECT count(*) FROM \"图书库存管理\""))->toLongLong(), titles);
}

TEST(SetupTool, WithoutAFolderItExplainsItsUse) {
  QProcess p;
  p.start(QStringLiteral(TC_SETUP_PATH), {});
  ASSERT_TRUE(p.waitForFinished(60000));
  // With no folder argument, the tool must exit non-zero and write an explanation to stderr.
  EXPECT_NE(p.exitCode(), 0);
  EXPECT_FALSE(p.readAllStandardError().isEmpty());
}

namespace {

// Every file under a folder with its bytes, so that a refusal can be shown to write nothing.
std::map<QString, QByteArray> filesUnder(const QString &root) {
  std::map<QString, QByteArray> files;
  // Hidden and System are included so that dotfiles and special files count toward the snapshot.
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    files[path] = readAll(path);
  }
  return files;
}

} // namespace

TEST(SetupTool, RefusesAndWritesNothing) {
  // A program folder that has its database but lost settings.ini (the owner-only file that a
  // copy easily leaves behind): a new key beside the old database would lock everyone out.
  QTemporaryDir dir;
  const QString program = dir.path() + "/app";
  const QString pw = "Gemeinde-2009";
  ASSERT_EQ(runSetup(program, &pw).code, 0);
  ASSERT_TRUE(QFile::remove(program + "/settings.ini"));
  // A snapshot of every file and its bytes before the refused runs.
  const auto lost = filesUnder(program);
  // Refusal is expected both without and with an administrator password.
  for (const QString *admin : {static_cast<const QString *>(nullptr), &pw}) {
    const SetupRun run = runSetup(program, admin);
    EXPECT_NE(run.code, 0) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("settings.ini")) << run.out.toStdString();
    // The folder must be byte-identical to the snapshot, with no new settings.ini.
    EXPECT_EQ(filesUnder(program), lost);
  }

  // A password the sign-in would never accept, on a fresh folder.
  const QString unusable[] = {"", "   ", "''", " ' \t'"};
  for (const QString &admin : unusable) {
    SCOPED_TRACE(admin.toStdString());
    QTemporaryDir fresh;
    // The fresh temporary folder itself is the program folder, and it exists and is empty.
    const SetupRun run = runSetup(fresh.path(), &admin);
    EXPECT_NE(run.code, 0) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("TC_ADMIN_PASSWORD"));
    EXPECT_TRUE(filesUnder(fresh.path()).empty());
    // No data folder may be created before the refusal.
    EXPECT_FALSE(QFileInfo::exists(fresh.path() + "/data"));
  }
}
