// The output commands driven from a management window: print (person report, period window),
// export in both forms and the import through dll_excelimport, checked in the database file.
#include "excel.h"
#include "grid.h"
#include "library.h"
#include "managementwindow.h"
#include "module_abi.h"
#include "output.h"
#include "paths.h"
#include "support.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDate>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tc;

namespace {

using test::click;
using test::command;
using test::pdfText;
using test::printPreviewTo;
using test::readFile;

const QString kIncome = QStringLiteral("收入管理");

using test::choose;

class OutputTest : public ::testing::Test {
protected:
  void SetUp() override {
    db = folder.open();
    ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM \"系统信息表\"")));
    ASSERT_TRUE(db->exec(QStringLiteral("INSERT INTO \"系统信息表\" VALUES ('锡安堂', '和平路1号', '0571-1234567')")));
    module.entry(0, 0, "tester", false, "收入管理");
  }
  void TearDown() override { delete window; }

  tmpl::ModuleProfile incomeProfile(tmpl::ExportKind kind = tmpl::ExportKind::Jet) {
    tmpl::ModuleProfile p;
    p.table = kIncome;
    p.widthKey = QStringLiteral("1004_01");
    p.searchCommand = false;
    p.dialogFrame = tmpl::DialogFrame::Own;
    p.print = tmpl::PrintKind::PeriodWindow;
    p.reportTemplate = QStringLiteral("财务收入信息表.grf");
    p.periodDateField = QStringLiteral("收入日期");
    p.exportKind = kind;
    return p;
  }
  tmpl::ManagementWindow *open(const tmpl::ModuleProfile &p) {
    delete window;
    window = new tmpl::ManagementWindow(p, module);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->show();
    return window;
  }
  void addIncome(const char *date, const char *amount, const char *source, const char *note = "") {
    ASSERT_TRUE(db->insert(kIncome, {{QStringLiteral("收入日期"), QString::fromUtf8(date)},
                                     {QStringLiteral("收入金额"), QString::fromUtf8(amount)},
                                     {QStringLiteral("收入来源"), QString::fromUtf8(source)},
                                     {QStringLiteral("经手人"), QStringLiteral("王会计")},
                                     {QStringLiteral("备注"), QString::fromUtf8(note)}}));
  }
  // The rows of a table without their record numbers, as text.
  std::vector<QStringList> rowsOf(const QString &table) {
    std::vector<QStringList> out;
    auto rs = db->query(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(Db::quote(table)));
    EXPECT_TRUE(rs.has_value());
    for (size_t r = 0; rs && r < rs->size(); ++r) {
      QStringList row;
      for (int c = 1; c < rs->columns.size(); ++c)
        row << rs->text(r, c);
      out.push_back(row);
    }
    return out;
  }
  // Runs the import window of the import command: opens `file`, saves, closes.
  void importThroughWindow(const QString &file, QStringList *sheets = nullptr, int *gridRows = nullptr) {
    folder.prompts.files = {file};
    TC_EXPECT_DIALOG(folder.prompts, [&](QDialog *d) {
      ASSERT_EQ(d->objectName(), QStringLiteral("导入EXCEL数据"));
      EXPECT_EQ(d->windowTitle(), QStringLiteral("收入管理——导入EXCEL数据"));
      click(d, QStringLiteral("超级按钮1"));
      auto *list = d->findChild<QComboBox *>(QStringLiteral("组合框1"));
      if (sheets)
        for (int i = 0; list && i < list->count(); ++i)
          *sheets << list->itemText(i);
      if (gridRows)
        *gridRows = d->findChild<QTableView *>(QStringLiteral("高级表格1"))->model()->rowCount();
      click(d, QStringLiteral("超级按钮3"));
      click(d, QStringLiteral("超级按钮2"));
    });
    command(window, QStringLiteral("导入数据"));
    folder.prompts.onDialog = nullptr;
  }

  test::ProgramFolder folder;
  std::unique_ptr<Db> db;
  tmpl::Module module{QStringLiteral("099"), QStringLiteral("测试"), nullptr};
  tmpl::ManagementWindow *window = nullptr;
  QTemporaryDir tmp;
};

} // namespace

TEST_F(OutputTest, RegisterFromItsLibraryPrintsWithChurchLineAndPhotoChoice) {
  for (const char *name : {"赵一", "钱二"})
    ASSERT_TRUE(db->insert(QStringLiteral("人员管理_信徒人员管理"),
                           {{QStringLiteral("姓名"), QString::fromUtf8(name)},
                            {QStringLiteral("联系电话"), QStringLiteral("05710001")},
                            {QStringLiteral("照片"), test::pngBytes(30, 40, Qt::darkGreen)}}));
  void *lib = loadLibrary(programPath(QStringLiteral("dll_members.so")));
  ASSERT_NE(lib, nullptr);
  auto entry = reinterpret_cast<tc_entry_fn>(findSymbol(lib, exports::entry));
  ASSERT_NE(entry, nullptr);
  ASSERT_TRUE(entry(0, 0, "tester", false, "信徒人员管理"));
  tmpl::ManagementWindow *w = nullptr;
  for (QWidget *top : QApplication::topLevelWidgets())
    if (auto *m = dynamic_cast<tmpl::ManagementWindow *>(top); m && m->windowTitle() == QStringLiteral("信徒人员管理"))
      w = m;
  ASSERT_NE(w, nullptr);

  for (bool photos : {true, false}) {
    SCOPED_TRACE(photos);
    const QString pdf = tmp.path() + (photos ? "/photos.pdf" : "/plain.pdf");
    folder.prompts.log.clear();
    folder.prompts.answers = {photos ? Answer::Yes : Answer::No};
    folder.prompts.onDialog = [&](QDialog *d) { printPreviewTo(d, pdf); };
    command(w, QStringLiteral("打印"));
    ASSERT_FALSE(folder.prompts.log.isEmpty());
    EXPECT_EQ(folder.prompts.log.front().text, QStringLiteral("请问：生成的报表是否要带照片？"));
    EXPECT_EQ(folder.prompts.log.front().title, QStringLiteral("提示"));
    EXPECT_EQ(folder.prompts.log.front().buttons, Buttons::YesNo);
    EXPECT_EQ(folder.prompts.dialogs.back(), QStringLiteral("报表预览"));
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("信徒人员管理表")));
    EXPECT_TRUE(text.contains(QStringLiteral("教会名称：锡安堂  地址：和平路1号  联系电话：0571-1234567").simplified().left(8)));
    EXPECT_TRUE(text.contains(QStringLiteral("和平路1号")));
    EXPECT_TRUE(text.contains(QStringLiteral("赵一")) && text.contains(QStringLiteral("钱二")));
    EXPECT_EQ(text.contains(QStringLiteral("照片")), photos);
  }
  folder.prompts.onDialog = nullptr;

  // Workbook form: the grid as text, its empty column 0 in column A.
  const QString path = tmp.path() + "/信徒";
  folder.prompts.files = {path};
  folder.prompts.log.clear();
  command(w, QStringLiteral("导出数据"));
  EXPECT_TRUE(folder.prompts.log.isEmpty()); // no message after a successful export
  auto t = excel::readSheet(path + ".xlsx", QStringLiteral("Sheet1"));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->firstColumn, 1);
  ASSERT_EQ(t->rows.size(), 3u);
  EXPECT_EQ(t->rows[0].mid(0, 2), (QStringList{QStringLiteral("编号"), QStringLiteral("姓名")}));
  EXPECT_EQ(t->rows[1][5], QStringLiteral("05710001"));
  w->close();
}

TEST_F(OutputTest, SheetFormExportThenImportGivesTheSameRows) {
  addIncome("2009-10-05", "12.5", "奉献", "001");
  addIncome("2009-12-31 18:30:00", "1000", "什一", "0571-88886666");
  addIncome("2010-01-01", "0.1", "感恩", "330102198001011234");
  const auto before = rowsOf(kIncome);
  open(incomeProfile());

  const QString path = tmp.path() + "/收入.xlsx";
  folder.prompts.files = {path};
  command(window, QStringLiteral("导出数据"));
  EXPECT_EQ(folder.prompts.lastText(), QStringLiteral("“收入管理”导出成功！\r\n"));
  EXPECT_EQ(folder.prompts.log.back().icon, Icon::Information);
  // The window's own connection stays open and usable.
  EXPECT_TRUE(window->db().isOpen());
  EXPECT_TRUE(window->db().scalar(QStringLiteral("SELECT count(*) FROM \"收入管理\"")).has_value());

  // The same sheet again is refused and the file stays as it was.
  const QByteArray exported = readFile(path);
  folder.prompts.files = {path};
  command(window, QStringLiteral("导出数据"));
  EXPECT_TRUE(folder.prompts.lastText().startsWith(QStringLiteral("“收入管理”导出失败！\r\n")));
  EXPECT_EQ(readFile(path), exported);

  ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM \"收入管理\"")));
  QStringList sheets;
  int gridRows = 0;
  folder.prompts.log.clear();
  importThroughWindow(path, &sheets, &gridRows);
  EXPECT_EQ(sheets, QStringList{kIncome});
  EXPECT_EQ(gridRows, 3);
  EXPECT_TRUE(folder.prompts.lastText().startsWith(QStringLiteral("导入数据成功！")));
  EXPECT_EQ(rowsOf(kIncome), before);
}

TEST_F(OutputTest, WorkbookFormExportThenImportGivesTheSameRows) {
  addIncome("2009-10-05", "12.5", "奉献", "001");
  addIncome("2009-12-31 18:30:00", "1000", "什一", "0571-88886666");
  const auto before = rowsOf(kIncome);
  open(incomeProfile(tmpl::ExportKind::Workbook));
  const QString path = tmp.path() + "/grid.xlsx";
  folder.prompts.files = {path};
  command(window, QStringLiteral("导出数据"));
  ASSERT_TRUE(QFile::exists(path));
  ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM \"收入管理\"")));
  importThroughWindow(path);
  EXPECT_TRUE(folder.prompts.lastText().startsWith(QStringLiteral("导入数据成功！")));
  EXPECT_EQ(rowsOf(kIncome), before);
}

// Every workbook-form export (导出数据 of the workbook form and a search window's 导出结果) writes
// the money and date columns typed and keeps the rest as text, whatever the grid shows them as.
TEST_F(OutputTest, WorkbookFormTypesMoneyAndDatesAndKeepsTextsAsTyped) {
  addIncome("2009-10-05", "12.5", "奉献", "001");
  addIncome("2009-12-31 18:30:00", "0.29", "什一", "0571-88886666");
  addIncome("2010-01-01", "19.99", "感恩", "330102198001011234");
  tmpl::ModuleProfile p = incomeProfile(tmpl::ExportKind::Workbook);
  p.datesAsShown = true; // dates shown as "2009年10月5日"; amounts shown as stored ("12.5")
  p.searchCommand = true;
  p.searchTitle = QStringLiteral("收入查找");
  p.searchInputs = {tmpl::edit(QStringLiteral("收入来源"))};
  open(p);
  for (const bool searchResult : {false, true}) {
    SCOPED_TRACE(searchResult ? "导出结果" : "导出数据");
    const QString path = tmp.filePath(searchResult ? "结果.xlsx" : "数据.xlsx");
    folder.prompts.files = {path};
    if (searchResult) {
      TC_EXPECT_DIALOG(folder.prompts, [&](QDialog *d) {
        d->findChild<QAction *>(QStringLiteral("导出结果"))->trigger();
      });
      command(window, QStringLiteral("查找"));
    } else {
      command(window, QStringLiteral("导出数据"));
    }
    ASSERT_TRUE(QFile::exists(path));
    // Type, value and number format of columns C (收入日期), D (收入金额) and H (备注).
    const QString cells = test::python(QStringLiteral(R"py(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
for row in ws.iter_rows(min_row=1, max_row=ws.max_row):
    print("|".join("%s:%s:%s" % (type(c.value).__name__, c.value, c.number_format) for c in (row[2], row[3], row[7])))
)py"),
                                       {path});
    const QString date = QStringLiteral("yyyy\"年\"m\"月\"d\"日\"");
    EXPECT_EQ(cells.trimmed().split('\n'),
              (QStringList{"str:收入日期:@|str:收入金额:@|str:备注:@",
                           "datetime:2009-10-05 00:00:00:" + date + "|float:12.5:0.00|str:001:@",
                           "datetime:2009-12-31 00:00:00:" + date + "|float:0.29:0.00|str:0571-88886666:@",
                           "datetime:2010-01-01 00:00:00:" + date + "|float:19.99:0.00|str:330102198001011234:@"}));
  }
}

TEST_F(OutputTest, ImportIsAllOrNothingAndNamesTheCell) {
  addIncome("2009-01-01", "1", "旧");
  const auto before = rowsOf(kIncome);
  open(incomeProfile());
  const QString path = tmp.path() + "/bad.xls";
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"),
          {QStringLiteral("-c"), QStringLiteral(R"(
import sys, xlwt
wb = xlwt.Workbook(encoding="utf-8")
ws = wb.add_sheet("收入")
for c, h in enumerate(["编号", "收入日期", "收入金额", "收入来源"]):
    ws.write(0, c, h)
ws.write(1, 0, 1); ws.write(1, 1, "2009-02-01"); ws.write(1, 2, 5); ws.write(1, 3, "好")
ws.write(2, 0, 2); ws.write(2, 1, "2009-02-02"); ws.write(2, 2, "五元"); ws.write(2, 3, "坏")
wb.save(sys.argv[1])
)"),
           path});
  ASSERT_TRUE(p.waitForFinished(60000));
  ASSERT_EQ(p.exitCode(), 0);
  int gridRows = 0;
  importThroughWindow(path, nullptr, &gridRows);
  EXPECT_EQ(gridRows, 2);
  const auto &e = folder.prompts.log.back();
  EXPECT_EQ(e.icon, Icon::Error);
  EXPECT_TRUE(e.text.startsWith(QStringLiteral("工作表“收入”第3行第C列（“收入金额”）的内容不能导入："))) << e.text.toStdString();
  EXPECT_EQ(rowsOf(kIncome), before);
}

// An import takes amounts by the rule of the dialogs: past the bound, a third decimal (typed as
// text or stored as a number), a misplaced comma and a second sign are refused, naming the cell,
// and nothing is written; binary noise of a number (0.1 + 0.2) is no third decimal.
TEST_F(OutputTest, ImportRefusesTheAmountsTheDialogsRefuse) {
  // Python expressions of the amount cell of a workbook's second row; its first row is good.
  struct Case {
    const char *amount;
    QString reason;       // "" when the row is imported
    QString stored = {};  // then: the amount stored
  };
  const QString twoDecimals = QStringLiteral("最多只能有两位小数");
  const Case cases[] = {{"'6222021202001234567'", maxMoneyText()},
                        {"6222021202001234567", maxMoneyText()},
                        {"1e300", maxMoneyText()},
                        {"'99999999999999999999'", maxMoneyText()},
                        {"'-1000000000000'", maxMoneyText()},
                        {"0.125", twoDecimals},
                        {"'100.005'", twoDecimals},
                        {"1000000.001", twoDecimals},
                        {"'1,2.5'", QStringLiteral("不是有效的金额")},
                        {"'2,25'", QStringLiteral("不是有效的金额")},
                        {"'+-5'", QStringLiteral("不是有效的金额")},
                        {"'++5'", QStringLiteral("不是有效的金额")},
                        {"'42471e-3'", twoDecimals},
                        {"0.1 + 0.2", {}, "0.3"},
                        {"'1,000.50'", {}, "1000.5"},
                        // Decimals of the value, not of its spelling.
                        {"'42470e-3'", {}, "42.47"}};
  addIncome("2009-01-01", "1", "旧");
  const auto before = rowsOf(kIncome);
  open(incomeProfile());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.amount);
    ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM \"收入管理\" WHERE \"收入来源\" <> '旧'")));
    const QString path = tmp.path() + "/amounts.xlsx";
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), QStringLiteral(R"(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "收入"
ws.append(["编号", "收入日期", "收入金额", "收入来源"])
ws.append([1, "2009-02-01", 5, "好"])
ws.append([2, "2009-02-02", %1, "卡号"])
wb.save(sys.argv[1])
)").arg(QString::fromLatin1(c.amount)),
             path});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    folder.prompts.log.clear();
    importThroughWindow(path);
    ASSERT_FALSE(folder.prompts.log.empty());
    if (c.reason.isEmpty()) {
      EXPECT_TRUE(folder.prompts.lastText().startsWith(QStringLiteral("导入数据成功！")));
      const auto rows = rowsOf(kIncome);
      ASSERT_EQ(rows.size(), 3u);
      EXPECT_EQ(rows[2][1], c.stored);
      continue;
    }
    bool named = false;
    for (const auto &e : folder.prompts.log)
      named = named || (e.icon == Icon::Error && e.text.contains(QStringLiteral("第3行第C列")) &&
                        e.text.contains(QStringLiteral("收入金额")) && e.text.contains(c.reason));
    EXPECT_TRUE(named) << folder.prompts.log.back().text.toStdString();
    EXPECT_EQ(rowsOf(kIncome), before);
  }
}

TEST_F(OutputTest, ImportWritesOnlyIntoTheGridModulesTables) {
  const QString path = tmp.path() + "/users.xlsx";
  ASSERT_TRUE(excel::writeTextWorkbook(path, {{"", "id", "用户名", "用户密码", "用户组", "权限"},
                                              {"", "9", "闯入者", "x", "超级管理员", "all"}}));
  void *lib = loadLibrary(programPath(QStringLiteral("dll_excelimport.so")));
  ASSERT_NE(lib, nullptr);
  auto import = reinterpret_cast<tc_import_fn>(findSymbol(lib, exports::importExcel));
  ASSERT_NE(import, nullptr);
  for (const char *table : {"用户管理", "菜单表", "系统信息表", "字典_性别", "no such table"}) {
    SCOPED_TRACE(table);
    const auto users = rowsOf(QStringLiteral("用户管理"));
    const auto menu = rowsOf(QStringLiteral("菜单表"));
    folder.prompts.files = {path};
    folder.prompts.log.clear();
    bool closed = false;
    folder.prompts.onDialog = [&](QDialog *d) {
      click(d, QStringLiteral("超级按钮1"));
      click(d, QStringLiteral("超级按钮3"));
      closed = !d->isVisible();
      d->close();
    };
    import("标题", "100,100,100,100,100", table);
    EXPECT_EQ(folder.prompts.lastText(), QStringLiteral("数据库打开失败！"));
    EXPECT_TRUE(closed);
    EXPECT_EQ(rowsOf(QStringLiteral("用户管理")), users);
    EXPECT_EQ(rowsOf(QStringLiteral("菜单表")), menu);
  }
  folder.prompts.onDialog = nullptr;
}

TEST_F(OutputTest, ImportShowsTheSheetWithTheCallersWidthsOrNotAtAll) {
  open(incomeProfile());
  const QString narrow = tmp.path() + "/narrow.xlsx";
  ASSERT_TRUE(excel::writeTextWorkbook(narrow, {{"编号", "收入日期", "收入金额"}, {"1", "2009-03-04", "7"}}));
  QStringList wide0{QStringLiteral("编号")}, wide1{QStringLiteral("1")};
  for (int c = 0; c < 8; ++c) {
    wide0 << QStringLiteral("列%1").arg(c);
    wide1 << QStringLiteral("值");
  }
  const QString wide = tmp.path() + "/wide.xlsx";
  ASSERT_TRUE(excel::writeTextWorkbook(wide, {wide0, wide1}));

  QTableView *grid = window->grid();
  grid->setColumnWidth(2, 333); // dragged after opening: the import gets the opening widths
  const QStringList opened = window->defaultColumnWidths().split(QLatin1Char(','));
  folder.prompts.files = {narrow, wide};
  int narrowColumns = -1, wideColumns = -1, width1 = 0;
  folder.prompts.onDialog = [&](QDialog *d) {
    auto *g = d->findChild<QTableView *>(QStringLiteral("高级表格1"));
    click(d, QStringLiteral("超级按钮1"));
    narrowColumns = g->model()->columnCount();
    width1 = g->columnWidth(2);
    click(d, QStringLiteral("超级按钮3")); // fewer columns: the fields behind stay empty
    click(d, QStringLiteral("超级按钮1"));
    wideColumns = g->model()->rowCount();
    d->close();
  };
  command(window, QStringLiteral("导入数据"));
  EXPECT_EQ(narrowColumns, 4);
  EXPECT_EQ(QString::number(width1), opened.value(1));
  EXPECT_EQ(wideColumns, 0);
  EXPECT_EQ(rowsOf(kIncome), (std::vector<QStringList>{{"2009-03-04", "7", "", "", "", ""}}));
}

TEST_F(OutputTest, PeriodWindowPrintsTheChosenQuarter) {
  addIncome("2009-09-30 23:59:00", "11.11", "九月末");
  addIncome("2009-10-01", "22.22", "十月初");
  addIncome("2009-12-31 18:00:00", "33.33", "年末");
  addIncome("2010-01-01", "44.44", "新年");
  open(incomeProfile());
  const QString pdf = tmp.path() + "/q4.pdf";
  QString afterYear = QStringLiteral("x"), afterRange = QStringLiteral("x");
  QStringList messages;
  TC_EXPECT_DIALOG(folder.prompts, [&](QDialog *d) {
    if (d->objectName() == QStringLiteral("报表预览")) {
      printPreviewTo(d, pdf);
      return;
    }
    ASSERT_EQ(d->objectName(), QStringLiteral("生成报表"));
    click(d, QStringLiteral("超级按钮1")); // no type
    choose(d, QStringLiteral("组合框_报表类型"), QStringLiteral("按季度生成"));
    EXPECT_EQ(d->findChild<QLabel *>(QStringLiteral("透明标签2"))->text(), QStringLiteral("季度："));
    choose(d, QStringLiteral("组合框_报表年份"), QStringLiteral("2009年"));
    choose(d, QStringLiteral("组合框_时间范围"), QStringLiteral("第4季度"));
    click(d, QStringLiteral("超级按钮1"));
    afterYear = d->findChild<QComboBox *>(QStringLiteral("组合框_报表年份"))->currentText();
    afterRange = d->findChild<QComboBox *>(QStringLiteral("组合框_时间范围"))->currentText();
    choose(d, QStringLiteral("组合框_时间范围"), QStringLiteral("第4季度"));
    click(d, QStringLiteral("超级按钮1")); // the year was emptied by the report: a new choice is needed
    for (const auto &e : folder.prompts.log)
      messages << e.text;
    click(d, QStringLiteral("超级按钮2"));
  });
  command(window, QStringLiteral("打印"));
  folder.prompts.onDialog = nullptr;
  EXPECT_EQ(messages, (QStringList{QStringLiteral("请选择相应的报表类型！"), QStringLiteral("请选择相应的年份！")}));
  EXPECT_TRUE(afterYear.isEmpty());
  EXPECT_TRUE(afterRange.isEmpty());
  const QString text = pdfText(pdf);
  EXPECT_TRUE(text.contains(QStringLiteral("收入管理表")));
  EXPECT_TRUE(text.contains(QStringLiteral("2009年第4季度")));
  EXPECT_TRUE(text.contains(QStringLiteral("锡安堂")));
  EXPECT_FALSE(text.contains(QStringLiteral("11.11")));
  EXPECT_TRUE(text.contains(QStringLiteral("22.22")));
  EXPECT_TRUE(text.contains(QStringLiteral("33.33")));
  EXPECT_FALSE(text.contains(QStringLiteral("44.44")));
  EXPECT_TRUE(text.contains(QStringLiteral("55.55"))); // the total of the quarter
}

// The period window's lists show their items whole in their own font, and the year list opens on
// this year when the dictionary holds it.
TEST_F(OutputTest, PeriodWindowListsShowTheirItemsWholeAndOpenOnThisYear) {
  const QString thisYear = QStringLiteral("%1年").arg(QDate::currentDate().year());
  for (const bool listed : {true, false}) {
    SCOPED_TRACE(listed ? "this year listed" : "this year not listed");
    ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM \"字典_年份\"")));
    for (const QString &y : {QStringLiteral("2009年"), listed ? thisYear : QStringLiteral("2010年")})
      ASSERT_TRUE(db->insert(QStringLiteral("字典_年份"), {{QStringLiteral("年份"), y}}));
    open(incomeProfile());
    QString year;
    QStringList cut;
    TC_EXPECT_DIALOG(folder.prompts, [&](QDialog *d) {
      ASSERT_EQ(d->objectName(), QStringLiteral("生成报表"));
      d->show();
      QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      auto *yearBox = d->findChild<QComboBox *>(QStringLiteral("组合框_报表年份"));
      year = yearBox->currentText();
      // Every item each list can hold, measured against the part of the box that shows text.
      auto wholeIn = [&](const QString &name) {
        auto *c = d->findChild<QComboBox *>(name);
        QStyleOptionComboBox opt;
        opt.initFrom(c);
        const int room = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c).width();
        for (int i = 0; i < c->count(); ++i)
          if (c->fontMetrics().horizontalAdvance(c->itemText(i)) > room)
            cut << c->itemText(i);
      };
      wholeIn(QStringLiteral("组合框_报表类型"));
      wholeIn(QStringLiteral("组合框_报表年份"));
      choose(d, QStringLiteral("组合框_报表类型"), QStringLiteral("按月份生成"));
      wholeIn(QStringLiteral("组合框_时间范围"));
      choose(d, QStringLiteral("组合框_报表类型"), QStringLiteral("按季度生成"));
      wholeIn(QStringLiteral("组合框_时间范围"));
      click(d, QStringLiteral("超级按钮2"));
    });
    command(window, QStringLiteral("打印"));
    folder.prompts.onDialog = nullptr;
    EXPECT_EQ(year, listed ? thisYear : QString());
    EXPECT_EQ(cut, QStringList());
  }
}

TEST_F(OutputTest, PeriodWindowEverythingIgnoresTheLists) {
  addIncome("2008-05-05", "1.5", "甲");
  addIncome("2011-05-05", "2.5", "乙");
  open(incomeProfile());
  const QString pdf = tmp.path() + "/all.pdf";
  bool yearEnabled = true;
  folder.prompts.onDialog = [&](QDialog *d) {
    if (d->objectName() == QStringLiteral("报表预览")) {
      printPreviewTo(d, pdf);
      return;
    }
    choose(d, QStringLiteral("组合框_报表类型"), QStringLiteral("按月份生成"));
    choose(d, QStringLiteral("组合框_报表年份"), QStringLiteral("2009年"));
    choose(d, QStringLiteral("组合框_时间范围"), QStringLiteral("3月"));
    choose(d, QStringLiteral("组合框_报表类型"), QStringLiteral("全部生成"));
    yearEnabled = d->findChild<QComboBox *>(QStringLiteral("组合框_报表年份"))->isEnabled();
    click(d, QStringLiteral("超级按钮1"));
    d->reject();
  };
  command(window, QStringLiteral("打印"));
  folder.prompts.onDialog = nullptr;
  EXPECT_FALSE(yearEnabled);
  const QString text = pdfText(pdf);
  EXPECT_TRUE(text.contains(QStringLiteral("全部记录")));
  EXPECT_TRUE(text.contains(QStringLiteral("1.50")) && text.contains(QStringLiteral("2.50")));
  EXPECT_TRUE(text.contains(QStringLiteral("4.00")));
}

TEST_F(OutputTest, ImportTakesAWorkbookOfAnotherProgramByPosition) {
  open(incomeProfile());
  const QString path = tmp.path() + "/other.xlsx";
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral(R"(
import sys, datetime, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "二〇〇九"
for c, h in enumerate(["序号", "日期", "金额", "来源", "经手", "审核", "备注"]):
    ws.cell(row=3, column=3 + c, value=h)
ws.cell(row=4, column=3, value=1); ws.cell(row=4, column=4, value=datetime.date(2008, 2, 29))
ws.cell(row=4, column=5, value=12.5); ws.cell(row=4, column=6, value="主日奉献"); ws.cell(row=4, column=9, value="001")
ws.cell(row=6, column=3, value=2); ws.cell(row=6, column=4, value=datetime.datetime(2009, 12, 31, 18, 30))
ws.cell(row=6, column=5, value=3); ws.cell(row=6, column=6, value="什一"); ws.cell(row=6, column=8, value="李")
wb.save(sys.argv[1])
)"), path});
  ASSERT_TRUE(p.waitForFinished(60000));
  ASSERT_EQ(p.exitCode(), 0);
  importThroughWindow(path);
  EXPECT_TRUE(folder.prompts.lastText().startsWith(QStringLiteral("导入数据成功！")));
  // The empty row 5 adds nothing; the first column stands for the record number.
  EXPECT_EQ(rowsOf(kIncome), (std::vector<QStringList>{{"2008-02-29", "12.5", "主日奉献", "", "", "001"},
                                                       {"2009-12-31 18:30:00", "3", "什一", "", "李", ""}}));
}

TEST_F(OutputTest, ImportLibraryOpenedFromTheMenuHasNoTable) {
  void *lib = loadLibrary(programPath(QStringLiteral("dll_excelimport.so")));
  ASSERT_NE(lib, nullptr);
  auto entry = reinterpret_cast<tc_entry_fn>(findSymbol(lib, exports::entry));
  ASSERT_NE(entry, nullptr);
  ASSERT_TRUE(entry(0, 0, "tester", false, "导入EXCEL数据"));
  QWidget *w = nullptr;
  for (QWidget *top : QApplication::topLevelWidgets())
    if (top->objectName() == QStringLiteral("导入EXCEL数据") && top->isVisible())
      w = top;
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->windowTitle(), QStringLiteral("——导入EXCEL数据"));
  // Said once, plainly: importing is done from a module's own command.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !folder.prompts.log.isEmpty(); }, 5000));
  ASSERT_EQ(folder.prompts.log.size(), 1);
  EXPECT_EQ(folder.prompts.log[0].icon, Icon::Information);
  EXPECT_TRUE(folder.prompts.log[0].text.contains(QStringLiteral("“导入数据”命令")));
  // Nothing to press that could only end in a refusal; the window stays until 退出.
  const auto menu = rowsOf(QStringLiteral("菜单表"));
  folder.prompts.files = {tmp.path() + "/none.xlsx"};
  for (const char *name : {"超级按钮1", "超级按钮3"}) {
    auto *b = w->findChild<QAbstractButton *>(QString::fromUtf8(name));
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->isEnabled()) << name;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  EXPECT_EQ(folder.prompts.log.size(), 1);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(rowsOf(QStringLiteral("菜单表")), menu);
  click(w, QStringLiteral("超级按钮2"));
  EXPECT_FALSE(w->isVisible());
}

// The export's file gets the .xlsx suffix after the save dialog checked the typed name: a
// workbook of the final name is never replaced without a question.
TEST_F(OutputTest, ExportNeverReplacesAnExistingWorkbookUnasked) {
  addIncome("2009-10-05", "12.5", "奉献");
  open(incomeProfile(tmpl::ExportKind::Workbook));
  const QString target = tmp.path() + "/名单.xlsx";
  struct Case {
    const char *typed;
    bool searchResult; // 导出结果 of the search window instead of 导出数据
    std::optional<Answer> answer; // the question's answer; none: no question expected
  };
  const Case cases[] = {
      {"名单", false, Answer::No},       {"名单.xls", false, Answer::No}, {"名单", true, Answer::No},
      {"名单.xls", true, Answer::No},    {"名单", false, Answer::Yes},    {"名单.xlsx", false, std::nullopt},
      // The suffix in another letter case names the same workbook, not "名单.XLSx" beside it.
      {"名单.XLS", false, Answer::No},   {"名单.XLS", true, Answer::No},  {"名单.Xls", false, Answer::Yes},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.typed) + (c.searchResult ? " 导出结果" : " 导出数据"));
    test::writeFile(target, "other bytes");
    folder.prompts.log.clear();
    folder.prompts.files = {tmp.path() + "/" + QString::fromUtf8(c.typed)};
    if (c.answer)
      folder.prompts.answers = {*c.answer};
    if (c.searchResult)
      tmpl::exportSearchResults(window, window->model());
    else
      command(window, QStringLiteral("导出数据"));
    EXPECT_TRUE(folder.prompts.files.isEmpty()); // the save dialog was shown
    if (c.answer) {
      ASSERT_EQ(folder.prompts.log.size(), 1);
      EXPECT_EQ(folder.prompts.log[0].text, QStringLiteral("文件“名单.xlsx”已经存在，要替换它吗？"));
      EXPECT_EQ(folder.prompts.log[0].buttons, Buttons::YesNo);
    } else {
      EXPECT_TRUE(folder.prompts.log.isEmpty());
    }
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files), QStringList{"名单.xlsx"});
    if (c.answer == Answer::No) {
      EXPECT_EQ(readFile(target), QByteArray("other bytes"));
    } else {
      auto sheet = excel::readSheet(target, QStringLiteral("Sheet1"));
      ASSERT_TRUE(sheet);
      EXPECT_EQ(sheet->rows.size(), 2u);
    }
  }
  folder.prompts.answers.clear();
}

// The sheet form adds its sheet to the workbook the typed name stands for and replaces nothing:
// its save dialog does not ask whether to replace the file; the export asks whether to add the
// sheet to it, and 否 writes nothing. A new name is written without a question.
TEST_F(OutputTest, SheetFormAsksWhetherToAddItsSheetToAnExistingWorkbook) {
  addIncome("2009-10-05", "12.5", "奉献");
  open(incomeProfile(tmpl::ExportKind::Jet));
  const QString target = tmp.path() + "/名单.xlsx";
  const QString question = QStringLiteral("文件“名单.xlsx”已经存在。要把“收入管理”作为新的工作表添加到这个工作簿中吗？");
  const struct {
    const char *typed;
    bool exists;
    std::optional<Answer> answer; // none: no question expected
  } cases[] = {
      {"名单.xlsx", true, Answer::No}, {"名单.XLS", true, Answer::No}, {"名单", true, Answer::No},
      {"名单.xlsx", true, Answer::Yes}, {"名单.XLS", true, Answer::Yes}, {"名单", false, std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.typed) + (c.answer == Answer::No ? " 否" : " 是"));
    QFile::remove(target);
    if (c.exists)
      ASSERT_TRUE(excel::writeTextWorkbook(target, {{"姓名"}, {"张三"}}));
    const QByteArray before = c.exists ? readFile(target) : QByteArray();
    folder.prompts.log.clear();
    folder.prompts.overwriteConfirmed.clear();
    folder.prompts.files = {tmp.path() + "/" + QString::fromUtf8(c.typed)};
    if (c.answer)
      folder.prompts.answers = {*c.answer};
    command(window, QStringLiteral("导出数据"));
    // The save dialog was shown, told to take an existing file without its own question.
    EXPECT_EQ(folder.prompts.overwriteConfirmed, QList<bool>{false});
    QStringList texts;
    if (c.answer) {
      ASSERT_FALSE(folder.prompts.log.isEmpty());
      EXPECT_EQ(folder.prompts.log[0].title, QStringLiteral("提示"));
      EXPECT_EQ(folder.prompts.log[0].icon, Icon::Question);
      EXPECT_EQ(folder.prompts.log[0].buttons, Buttons::YesNo);
      texts << question;
    }
    if (c.answer != Answer::No)
      texts << QStringLiteral("“收入管理”导出成功！\r\n");
    EXPECT_EQ(folder.prompts.texts(), texts);
    EXPECT_TRUE(folder.prompts.answers.isEmpty());
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files), QStringList{"名单.xlsx"});
    if (c.answer == Answer::No) {
      EXPECT_EQ(readFile(target), before);
    } else {
      EXPECT_EQ(excel::listSheets(target),
                c.exists ? (QStringList{"Sheet1", "收入管理"}) : QStringList{"收入管理"});
      auto sheet = excel::readSheet(target, QStringLiteral("收入管理"));
      ASSERT_TRUE(sheet);
      EXPECT_EQ(sheet->rows.size(), 2u);
    }
  }
}

// The sheet form through the real save dialog and message boxes: the existing workbook's name
// chosen as it stands meets no question of the dialog whether to replace it, only the export's
// question whether to add the sheet; 否 writes nothing and 是 adds the sheet.
TEST_F(OutputTest, RealSaveDialogOfTheSheetFormAsksOnlyWhetherToAddTheSheet) {
  addIncome("2009-10-05", "12.5", "奉献");
  open(incomeProfile(tmpl::ExportKind::Jet));
  const QString target = tmp.path() + "/名单.xlsx";
  ASSERT_TRUE(excel::writeTextWorkbook(target, {{"姓名"}, {"张三"}}));
  const QByteArray before = readFile(target);
  test::RealPrompts real;
  const QString question = QStringLiteral("文件“名单.xlsx”已经存在。要把“收入管理”作为新的工作表添加到这个工作簿中吗？");
  QString asked, title;
  auto answer = [&](int button) {
    return [&, button](QWidget *w) {
      title = w->windowTitle();
      test::pressButton(button, &asked)(w);
    };
  };
  {
    test::ModalDriver driver({test::chooseFile(target), answer(QMessageBox::No)});
    command(window, QStringLiteral("导出数据"));
    EXPECT_EQ(driver.handled(), 2);
    EXPECT_EQ(driver.met, (QStringList{"QFileDialog", "QMessageBox"}));
  }
  EXPECT_EQ(asked, question);
  EXPECT_EQ(title, QStringLiteral("提示"));
  EXPECT_EQ(readFile(target), before);
  asked.clear();
  QString done;
  {
    test::ModalDriver driver({test::chooseFile(target), answer(QMessageBox::Yes),
                              test::pressButton(QMessageBox::Ok, &done)});
    command(window, QStringLiteral("导出数据"));
    EXPECT_EQ(driver.handled(), 3);
    EXPECT_EQ(driver.met, (QStringList{"QFileDialog", "QMessageBox", "QMessageBox"}));
  }
  EXPECT_EQ(asked, question);
  EXPECT_EQ(done, QStringLiteral("“收入管理”导出成功！\r\n"));
  EXPECT_EQ(excel::listSheets(target), (QStringList{"Sheet1", "收入管理"}));
}

// The same through the real save dialog and question: the pattern Qt reads from the filter
// lists workbooks, a bare name is checked by the dialog itself with its suffix, and a typed
// ".xls" name is asked about by the export.
TEST_F(OutputTest, RealSaveDialogOfTheExportAsksBeforeReplacing) {
  addIncome("2009-10-05", "12.5", "奉献");
  open(incomeProfile(tmpl::ExportKind::Workbook));
  const QString target = tmp.path() + "/名单.xlsx";
  test::writeFile(target, "other bytes");
  test::RealPrompts real;
  QStringList patterns;
  QString question;
  {
    test::ModalDriver driver({test::chooseFile(tmp.path() + "/名单.xls", &patterns),
                              test::pressButton(QMessageBox::No, &question)});
    command(window, QStringLiteral("导出数据"));
    EXPECT_EQ(driver.handled(), 2);
    EXPECT_EQ(driver.met, (QStringList{"QFileDialog", "QMessageBox"}));
  }
  EXPECT_TRUE(test::filterMatches(patterns, QStringLiteral("x.xlsx"))) << patterns.join(' ').toStdString();
  EXPECT_EQ(question, QStringLiteral("文件“名单.xlsx”已经存在，要替换它吗？"));
  EXPECT_EQ(readFile(target), QByteArray("other bytes"));
  {
    // The dialog's own question, answered 是, is the only one.
    test::ModalDriver driver({test::chooseFile(tmp.path() + "/名单"), test::pressButton(QMessageBox::Yes)});
    command(window, QStringLiteral("导出数据"));
    EXPECT_EQ(driver.handled(), 2);
    EXPECT_EQ(driver.unexpected(), 0);
  }
  auto sheet = excel::readSheet(target, QStringLiteral("Sheet1"));
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->rows.size(), 2u);
}

// The import through the real open dialog and message box: the filter lists both workbook
// kinds, the chosen file reaches the window, and the answer to the success box lets it go on.
TEST_F(OutputTest, RealOpenDialogOfTheImportListsWorkbooks) {
  open(incomeProfile());
  const QString path = tmp.path() + "/收入.xlsx";
  ASSERT_TRUE(excel::writeTextWorkbook(path, {{"编号", "收入日期", "收入金额"}, {"1", "2009-03-04", "7"}}));
  test::RealPrompts real;
  QStringList patterns;
  QString success;
  int gridRows = -1;
  test::ModalDriver driver({[&](QWidget *w) {
                              ASSERT_EQ(w->objectName(), QStringLiteral("导入EXCEL数据"));
                              click(w, QStringLiteral("超级按钮1"));
                              gridRows = w->findChild<QTableView *>(QStringLiteral("高级表格1"))->model()->rowCount();
                              click(w, QStringLiteral("超级按钮3"));
                              click(w, QStringLiteral("超级按钮2"));
                            },
                            test::chooseFile(path, &patterns), test::pressKey(Qt::Key_Return, &success)});
  command(window, QStringLiteral("导入数据"));
  EXPECT_EQ(driver.handled(), 3);
  EXPECT_EQ(driver.met, (QStringList{"QDialog", "QFileDialog", "QMessageBox"}));
  EXPECT_TRUE(test::filterMatches(patterns, QStringLiteral("x.xlsx"))) << patterns.join(' ').toStdString();
  EXPECT_TRUE(test::filterMatches(patterns, QStringLiteral("x.xls")));
  EXPECT_EQ(gridRows, 1);
  EXPECT_TRUE(success.startsWith(QStringLiteral("导入数据成功！")));
  EXPECT_EQ(rowsOf(kIncome), (std::vector<QStringList>{{"2009-03-04", "7", "", "", "", ""}}));
}

// Whenever a save writes nothing, the import says so and never claims success.
TEST_F(OutputTest, ImportThatWritesNothingSaysSoWithoutTheSuccessText) {
  addIncome("2009-01-01", "1", "旧");
  const auto before = rowsOf(kIncome);
  open(incomeProfile());
  const int fields = int(db->fields(kIncome).size());

  const QString headerOnly = tmp.path() + "/header.xlsx";
  ASSERT_TRUE(excel::writeTextWorkbook(headerOnly, {{"编号", "收入日期", "收入金额"}}));
  const QString empty = tmp.path() + "/empty.xlsx";
  ASSERT_TRUE(excel::writeTextWorkbook(empty, {}));
  QStringList wideHeader, wideRow;
  for (int c = 0; c <= fields; ++c) {
    wideHeader << QStringLiteral("列%1").arg(c);
    wideRow << QStringLiteral("1");
  }
  const QString wide = tmp.path() + "/wide.xlsx";
  ASSERT_TRUE(excel::writeTextWorkbook(wide, {wideHeader, wideRow}));
  const QString notBook = test::writeFile(tmp, QStringLiteral("notes.xlsx"), "just some text\n");
  // A workbook whose list of sheets reads but whose sheet is cut off.
  const QString damagedSheet = tmp.path() + "/damaged.xlsx";
  ASSERT_TRUE(excel::writeTextWorkbook(damagedSheet, {{"编号", "收入日期"}, {"1", "2009-03-04"}}));
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral(R"(
import sys, zipfile, shutil
src = sys.argv[1]; tmp = src + ".tmp"
with zipfile.ZipFile(src) as zin, zipfile.ZipFile(tmp, "w") as zout:
    for item in zin.infolist():
        data = zin.read(item.filename)
        if item.filename.startswith("xl/worksheets/"):
            data = data[: len(data) // 2]
        zout.writestr(item, data)
shutil.move(tmp, src)
)"), damagedSheet});
  ASSERT_TRUE(p.waitForFinished(60000));
  ASSERT_EQ(p.exitCode(), 0);
  // A few rows and one stray cell at the last place of a sheet: IV65536 of an .xls, XFD1048576
  // of an .xlsx. The sheet is not too large; it is too wide for the fields.
  const QString strayXls = tmp.path() + "/stray.xls", strayXlsx = tmp.path() + "/stray.xlsx";
  test::python(QStringLiteral(R"(
import sys, xlwt, openpyxl
rows = [["编号", "收入日期", "收入金额"], [1, "2009-03-04", 7], [2, "2009-03-05", 8]]
wb = xlwt.Workbook(encoding="utf-8")
ws = wb.add_sheet("Sheet1")
for r, cells in enumerate(rows):
    for c, v in enumerate(cells):
        ws.write(r, c, v)
ws.write(65535, 255, "远")
wb.save(sys.argv[1])
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Sheet1"
for cells in rows:
    ws.append(cells)
ws.cell(row=1048576, column=16384, value="远")
wb.save(sys.argv[2])
)"),
               {strayXls, strayXlsx});
  auto tooWide = [&](int columns) {
    return QStringLiteral("工作表“Sheet1”有%1列，而“收入管理”只有%2个字段，不能显示，也不能导入。").arg(columns).arg(fields);
  };

  struct Case {
    const char *name;
    QString file;
    QString says; // a message shown before the save
  };
  const Case cases[] = {
      {"header only", headerOnly, QString()},
      {"empty sheet", empty, QString()},
      {"wider than the table",
       wide,
       QStringLiteral("工作表“Sheet1”有%1列，而“收入管理”只有%2个字段，不能显示，也不能导入。").arg(fields + 1).arg(fields)},
      {"a stray cell far out in an .xls", strayXls, tooWide(256)},
      {"a stray cell far out in an .xlsx", strayXlsx, tooWide(16384)},
      {"not a workbook", notBook, QStringLiteral("notes.xlsx")},
      {"damaged sheet", damagedSheet, QStringLiteral("Sheet1")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    folder.prompts.log.clear();
    folder.prompts.dialogs.clear();
    importThroughWindow(c.file);
    EXPECT_EQ(folder.prompts.dialogs, QStringList{QStringLiteral("导入EXCEL数据")});
    const QStringList texts = folder.prompts.texts();
    for (const QString &t : texts)
      EXPECT_FALSE(t.contains(QStringLiteral("成功"))) << t.toStdString();
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_TRUE(texts.back().endsWith(QStringLiteral("没有导入任何数据。"))) << texts.back().toStdString();
    if (!c.says.isEmpty()) {
      ASSERT_GE(texts.size(), 2);
      EXPECT_TRUE(texts.front().contains(c.says)) << texts.front().toStdString();
    }
    EXPECT_EQ(rowsOf(kIncome), before);
  }
}

// All rows or none: a row refused by the database after earlier batches were written takes
// every row of the save back with it.
TEST_F(OutputTest, ImportRefusedAtALateRowWritesNoRow) {
  addIncome("2009-01-01", "1", "旧");
  const auto before = rowsOf(kIncome);
  ASSERT_TRUE(db->exec(QStringLiteral("CREATE TRIGGER \"拒绝\" BEFORE INSERT ON \"收入管理\" "
                                      "WHEN NEW.\"收入来源\" = '拒绝' BEGIN SELECT RAISE(ABORT, '此行被拒绝'); END")));
  open(incomeProfile());
  // Far more rows than one insert statement takes, the refused one near the end.
  std::vector<QStringList> rows{{"编号", "收入日期", "收入金额", "收入来源"}};
  for (int i = 1; i <= 1500; ++i)
    rows.push_back({QString::number(i), "2009-02-01", QString::number(i), i == 1400 ? "拒绝" : "奉献"});
  const QString path = tmp.path() + "/late.xlsx";
  ASSERT_TRUE(excel::writeTextWorkbook(path, rows));
  folder.prompts.dialogs.clear();
  importThroughWindow(path);
  EXPECT_EQ(folder.prompts.dialogs, QStringList{QStringLiteral("导入EXCEL数据")});
  EXPECT_TRUE(folder.prompts.lastText().startsWith(QStringLiteral("导入失败，没有导入任何数据：")))
      << folder.prompts.lastText().toStdString();
  EXPECT_TRUE(folder.prompts.lastText().contains(QStringLiteral("此行被拒绝")));
  EXPECT_EQ(rowsOf(kIncome), before);
}

namespace {

// An income workbook of `rows` data rows under the field names, every cell as text.
std::vector<QStringList> incomeSheet(int rows) {
  std::vector<QStringList> out{{"编号", "收入日期", "收入金额", "收入来源", "经手人", "审核", "备注"}};
  for (int i = 1; i <= rows; ++i)
    out.push_back({QString::number(i), QStringLiteral("2009-02-%1").arg(i % 28 + 1, 2, 10, QLatin1Char('0')),
                   QString::number(i % 100 + 1), QStringLiteral("奉献"), QStringLiteral("王会计"),
                   QStringLiteral("审核人"), QStringLiteral("第%1笔的备注文字").arg(i)});
  return out;
}

} // namespace

// Reading and saving a large sheet show a progress bar that moves and draws what the window is
// doing from the start, and the window's event loop keeps running meanwhile (a timer of the test
// fires) with the buttons that would start the work again disabled; afterwards the bar is gone
// and every row is in the table.
TEST_F(OutputTest, ImportShowsProgressWhileItReadsAndSaves) {
  open(incomeProfile());
  const int rows = 40000;
  const QString path = tmp.path() + "/large.xlsx";
  ASSERT_TRUE(excel::writeTextWorkbook(path, incomeSheet(rows)));
  struct Seen {
    bool visible;
    QString format;
    QString text; // what the bar draws
    int value;
    bool buttonsEnabled;
  };
  std::vector<Seen> reading, saving;
  int gridRows = 0;
  bool hiddenAfter = false, enabledAfter = false;
  folder.prompts.files = {path};
  TC_EXPECT_DIALOG(folder.prompts, [&](QDialog *d) {
    auto *bar = d->findChild<QProgressBar *>(QStringLiteral("进度条"));
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isVisibleTo(d));
    auto *openButton = d->findChild<QAbstractButton *>(QStringLiteral("超级按钮1"));
    auto *saveButton = d->findChild<QAbstractButton *>(QStringLiteral("超级按钮3"));
    std::vector<Seen> *into = &reading;
    QTimer sample;
    sample.setInterval(5);
    QObject::connect(&sample, &QTimer::timeout, [&] {
      into->push_back({bar->isVisibleTo(d), bar->format(), bar->text(), bar->maximum() > 0 ? bar->value() : -1,
                       openButton->isEnabled() || saveButton->isEnabled()});
    });
    sample.start();
    click(d, QStringLiteral("超级按钮1"));
    gridRows = d->findChild<QTableView *>(QStringLiteral("高级表格1"))->model()->rowCount();
    into = &saving;
    click(d, QStringLiteral("超级按钮3"));
    sample.stop();
    hiddenAfter = !bar->isVisibleTo(d);
    enabledAfter = openButton->isEnabled() && saveButton->isEnabled();
    click(d, QStringLiteral("超级按钮2"));
  });
  command(window, QStringLiteral("导入数据"));
  folder.prompts.onDialog = nullptr;

  EXPECT_EQ(gridRows, rows);
  EXPECT_TRUE(hiddenAfter);
  EXPECT_TRUE(enabledAfter);
  EXPECT_TRUE(folder.prompts.lastText().startsWith(QStringLiteral("导入数据成功！"))) << folder.prompts.lastText().toStdString();
  EXPECT_EQ(rowsOf(kIncome).size(), size_t(rows));
  struct Phase {
    const char *name;
    const std::vector<Seen> &seen;
    const char *says;
    const char *before; // what it says before, "" for nothing
  };
  // Reading lists the workbook's sheets first, then reads the first sheet.
  for (const Phase &p : {Phase{"reading", reading, "正在读取工作表", "正在读取工作簿“large.xlsx”……"},
                         Phase{"saving", saving, "正在保存到数据库", ""}}) {
    SCOPED_TRACE(p.name);
    ASSERT_FALSE(p.seen.empty()) << "the window's event loop did not run";
    int moved = 0;
    for (const Seen &s : p.seen) {
      EXPECT_TRUE(s.visible);
      EXPECT_TRUE(s.format.contains(QString::fromUtf8(p.says)) || (*p.before && s.format == QString::fromUtf8(p.before)))
          << s.format.toStdString();
      // Before the work first tells how far it is too (a bar in busy mode draws no text).
      EXPECT_TRUE(s.text.startsWith(s.format.left(s.format.indexOf(QLatin1Char('%'))))) << s.text.toStdString();
      EXPECT_FALSE(s.buttonsEnabled);
      moved = std::max(moved, s.value);
    }
    EXPECT_GT(moved, 0) << "the bar never moved";
  }
}

// A sheet whose stream breaks in the middle, after many rows were read: the damaged-file message,
// nothing shown, and a save after it writes nothing.
TEST_F(OutputTest, ImportOfASheetDamagedInTheMiddleShowsTheMessageAndWritesNothing) {
  addIncome("2009-01-01", "1", "旧");
  const auto before = rowsOf(kIncome);
  open(incomeProfile());
  // "inflate": bytes in the middle of the compressed sheet overwritten; "checksum": the sheet
  // inflates and parses whole, but its CRC is not the one the package states.
  for (const char *how : {"inflate", "checksum"}) {
    SCOPED_TRACE(how);
    const QString path = tmp.path() + QStringLiteral("/damaged-%1.xlsx").arg(QLatin1String(how));
    ASSERT_TRUE(excel::writeTextWorkbook(path, incomeSheet(20000)));
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral(R"(
import sys, struct, zipfile
path, how = sys.argv[1], sys.argv[2]
data = bytearray(open(path, "rb").read())
info = [i for i in zipfile.ZipFile(path).infolist() if i.filename.startswith("xl/worksheets/")][0]
local = info.header_offset
nlen, xlen = struct.unpack_from("<HH", data, local + 26)
start = local + 30 + nlen + xlen
if how == "inflate":
    mid = start + info.compress_size // 2
    data[mid:mid + 64] = b"\xff" * 64
else:
    crc = info.CRC ^ 0x5a5a
    if struct.unpack_from("<I", data, local + 14)[0]:
        struct.pack_into("<I", data, local + 14, crc)
    at = 0
    while True:
        at = data.find(b"PK\x01\x02", at)
        assert at >= 0
        n = struct.unpack_from("<H", data, at + 28)[0]
        if data[at + 46:at + 46 + n].decode() == info.filename:
            struct.pack_into("<I", data, at + 16, crc)
            break
        at += 4
open(path, "wb").write(data)
)"), path, QLatin1String(how)});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    folder.prompts.log.clear();
    int gridRows = -1;
    importThroughWindow(path, nullptr, &gridRows);
    EXPECT_EQ(gridRows, 0);
    const QStringList texts = folder.prompts.texts();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts.front(), QStringLiteral("工作表“Sheet1”无法读取，文件可能已损坏。"));
    EXPECT_EQ(texts.back(), QStringLiteral("没有可以导入的工作表，没有导入任何数据。"));
    EXPECT_EQ(rowsOf(kIncome), before);
  }
}

// Rows go in batch by batch as they are checked: a cell refused long after the first batches
// were written still leaves the table as it was, and the message names that cell.
TEST_F(OutputTest, ImportRefusesALateCellAfterEarlierBatchesWereWritten) {
  addIncome("2009-01-01", "1", "旧");
  const auto before = rowsOf(kIncome);
  open(incomeProfile());
  std::vector<QStringList> sheet = incomeSheet(1500);
  sheet[1400][2] = QStringLiteral("五元");
  const QString path = tmp.path() + "/late-cell.xlsx";
  ASSERT_TRUE(excel::writeTextWorkbook(path, sheet));
  importThroughWindow(path);
  const auto &e = folder.prompts.log.back();
  EXPECT_EQ(e.icon, Icon::Error);
  EXPECT_TRUE(e.text.startsWith(QStringLiteral("工作表“Sheet1”第1401行第C列（“收入金额”）的内容不能导入：")))
      << e.text.toStdString();
  EXPECT_TRUE(e.text.endsWith(QStringLiteral("没有导入任何数据。")));
  EXPECT_EQ(rowsOf(kIncome), before);
}

// Formula cells come in as the results their workbook stores, shown so in the window before the
// save; an error value, or a formula saved without its result (openpyxl saves them so), refuses
// the import naming the sheet and the cell, and nothing is written. The workbooks are saved by
// LibreOffice, as .xls and as .xlsx.
TEST_F(OutputTest, ImportTakesTheResultsOfFormulasOrRefusesNamingTheCell) {
  addIncome("2009-01-01", "1", "旧");
  const auto before = rowsOf(kIncome);
  open(incomeProfile());
  const QString good = tmp.filePath("公式.xlsx"), bad = tmp.filePath("错误.xlsx");
  test::python(QStringLiteral(R"py(
import sys, openpyxl
for path, amount in ((sys.argv[1], "=10+2.5"), (sys.argv[2], "=1/0")):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "收入"
    ws.append(["编号", "收入日期", "收入金额", "收入来源"])
    ws.append([1, "2009-10-04", 7, "现金"])
    ws.append([2, "=DATE(2009,10,5)", amount, '="主日"&"奉献"'])
    ws["B3"].number_format = "yyyy-mm-dd"
    wb.save(path)
)py"),
               {good, bad});
  QTemporaryDir out;
  const auto xls = test::calcConvert({good, bad}, QStringLiteral("xls"), out.path());
  const auto xlsx = test::calcConvert({good, bad}, QStringLiteral("xlsx"), out.path());
  if (!xls || !xlsx)
    GTEST_SKIP() << "soffice (LibreOffice) is not installed: no workbook with stored formula results";
  ASSERT_EQ(xls->size(), 2);
  ASSERT_EQ(xlsx->size(), 2);

  struct Case {
    QString file;
    QString refusal; // "" when the rows are imported
  };
  const QString divided = QStringLiteral("工作表“收入”第3行第C列是错误值“#DIV/0!”，不能导入。\r\n没有导入任何数据。");
  const Case cases[] = {
      {xls->at(0), {}},
      {xlsx->at(0), {}},
      {xls->at(1), divided},
      {xlsx->at(1), divided},
      {good, QStringLiteral("工作表“收入”第3行第B列的公式没有保存计算结果，不能导入。\r\n"
                                  "请先用电子表格程序（如 LibreOffice 或 Excel）打开这个工作簿并保存，再导入。\r\n"
                                  "没有导入任何数据。")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM \"收入管理\" WHERE \"收入来源\" <> '旧'")));
    folder.prompts.log.clear();
    folder.prompts.files = {c.file};
    QStringList shown; // the amounts in the window before the save
    TC_EXPECT_DIALOG(folder.prompts, [&](QDialog *d) {
      click(d, QStringLiteral("超级按钮1"));
      const QAbstractItemModel *m = d->findChild<QTableView *>(QStringLiteral("高级表格1"))->model();
      if (m->rowCount() > 0)
        EXPECT_EQ(m->headerData(3, Qt::Horizontal).toString(), QStringLiteral("收入金额"));
      for (int r = 0; r < m->rowCount(); ++r)
        shown << m->index(r, 3).data().toString();
      click(d, QStringLiteral("超级按钮3"));
      click(d, QStringLiteral("超级按钮2"));
    });
    command(window, QStringLiteral("导入数据"));
    folder.prompts.onDialog = nullptr;
    const QStringList texts = folder.prompts.texts();
    if (c.refusal.isEmpty()) {
      EXPECT_EQ(shown, (QStringList{QStringLiteral("7"), QStringLiteral("12.5")}));
      EXPECT_TRUE(folder.prompts.lastText().startsWith(QStringLiteral("导入数据成功！"))) << texts.join('|').toStdString();
      auto expected = before;
      expected.push_back({"2009-10-04", "7", "现金", "", "", ""});
      expected.push_back({"2009-10-05", "12.5", "主日奉献", "", "", ""});
      EXPECT_EQ(rowsOf(kIncome), expected);
    } else {
      EXPECT_TRUE(shown.isEmpty());
      EXPECT_TRUE(texts.contains(c.refusal)) << texts.join('|').toStdString();
      for (const QString &t : texts)
        EXPECT_FALSE(t.contains(QStringLiteral("成功"))) << t.toStdString();
      EXPECT_EQ(rowsOf(kIncome), before);
    }
  }
}

// A workbook whose formulas were never calculated (xlwt stores every formula with an empty text
// for its result) is refused naming its first formula cell, whichever table it was meant for,
// and nothing is written; once a spreadsheet program has saved it, its results come in.
TEST_F(OutputTest, ImportRefusesAWorkbookWhoseFormulasWereNeverCalculated) {
  const QString assets = QStringLiteral("资产管理_资产管理");
  addIncome("2009-01-01", "1", "旧");
  ASSERT_TRUE(db->insert(assets, {{QStringLiteral("编号"), QStringLiteral("旧-1")}}));
  const auto incomeBefore = rowsOf(kIncome), assetsBefore = rowsOf(assets);
  const QString income = tmp.filePath("收入.xls"), asset = tmp.filePath("资产.xls");
  test::python(QStringLiteral(R"py(
import sys, xlwt
wb = xlwt.Workbook(encoding="utf-8")
ws = wb.add_sheet("收入")
for c, h in enumerate(["编号", "收入日期", "收入金额", "收入来源"]):
    ws.write(0, c, h)
ws.write(1, 0, 1); ws.write(1, 1, "2009-10-05"); ws.write(1, 2, xlwt.Formula("10+2.5")); ws.write(1, 3, "现金")
wb.save(sys.argv[1])
wb = xlwt.Workbook(encoding="utf-8")
ws = wb.add_sheet("资产")
for c, h in enumerate(["序号", "编号", "名称", "购置价格", "数量", "用途"]):
    ws.write(0, c, h)
ws.write(1, 0, 1); ws.write(1, 1, "A-1"); ws.write(1, 2, "投影仪")
ws.write(1, 3, xlwt.Formula("1200*2")); ws.write(1, 4, xlwt.Formula("1+1")); ws.write(1, 5, xlwt.Formula('"office"'))
wb.save(sys.argv[2])
)py"),
               {income, asset});
  void *lib = loadLibrary(programPath(QStringLiteral("dll_excelimport.so")));
  ASSERT_NE(lib, nullptr);
  auto import = reinterpret_cast<tc_import_fn>(findSymbol(lib, exports::importExcel));
  ASSERT_NE(import, nullptr);
  auto refusal = [](const char *sheet, const char *cell) {
    return QStringLiteral("工作表“%1”第2行第%2列的公式没有保存计算结果，不能导入。\r\n"
                          "请先用电子表格程序（如 LibreOffice 或 Excel）打开这个工作簿并保存，再导入。\r\n"
                          "没有导入任何数据。")
        .arg(QString::fromUtf8(sheet), QString::fromUtf8(cell));
  };
  const struct {
    QString file, table, refusal;
  } cases[] = {{income, kIncome, refusal("收入", "C")}, {asset, assets, refusal("资产", "D")}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.table.toStdString());
    folder.prompts.log.clear();
    folder.prompts.files = {c.file};
    int gridRows = -1;
    TC_EXPECT_DIALOG(folder.prompts, [&](QDialog *d) {
      click(d, QStringLiteral("超级按钮1"));
      gridRows = d->findChild<QTableView *>(QStringLiteral("高级表格1"))->model()->rowCount();
      click(d, QStringLiteral("超级按钮3"));
      click(d, QStringLiteral("超级按钮2"));
    });
    import("导入", "60,60,60,60,60,60,60,60,60,60,60", c.table.toUtf8().constData());
    folder.prompts.onDialog = nullptr;
    EXPECT_EQ(gridRows, 0);
    const QStringList texts = folder.prompts.texts();
    EXPECT_TRUE(texts.contains(c.refusal)) << texts.join('|').toStdString();
    for (const QString &t : texts)
      EXPECT_FALSE(t.contains(QStringLiteral("成功"))) << t.toStdString();
  }
  EXPECT_EQ(rowsOf(kIncome), incomeBefore);
  EXPECT_EQ(rowsOf(assets), assetsBefore);

  QTemporaryDir out;
  const auto saved = test::calcConvert({income}, QStringLiteral("xls"), out.path());
  if (!saved)
    GTEST_SKIP() << "soffice (LibreOffice) is not installed: no spreadsheet program to save the workbook";
  ASSERT_EQ(saved->size(), 1);
  open(incomeProfile());
  folder.prompts.log.clear();
  importThroughWindow(saved->first());
  EXPECT_TRUE(folder.prompts.lastText().startsWith(QStringLiteral("导入数据成功！"))) << folder.prompts.lastText().toStdString();
  auto expected = incomeBefore;
  expected.push_back({"2009-10-05", "12.5", "现金", "", "", ""});
  EXPECT_EQ(rowsOf(kIncome), expected);
}

// A refusal quotes at most the first 40 characters of a cell, so that a long cell cannot stretch
// its message past the screen: a cell refused by its field, and an error value of any length. Line
// breaks and separators in the cell are quoted as spaces.
TEST_F(OutputTest, ImportRefusalQuotesALongCellInPart) {
  addIncome("2009-01-01", "1", "旧");
  const auto before = rowsOf(kIncome);
  open(incomeProfile());
  const QString amount = tmp.filePath("金额.xlsx"), errorValue = tmp.filePath("错误值.xlsx"),
                lines = tmp.filePath("换行.xlsx");
  test::python(QStringLiteral(R"py(
import sys, openpyxl
for path, long in ((sys.argv[1], False), (sys.argv[2], True), (sys.argv[3], None)):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "收入"
    ws.append(["编号", "收入日期", "收入金额", "收入来源"])
    ws.append([1, "2009-10-05", 5, "现金"])
    ws.append([2, "2009-10-06", "五" * 20000 if long is False else 6, "现金"])
    if long:
        ws["D3"].value = "#" + "错" * 20000
        ws["D3"].data_type = "e"
    if long is None:
        ws["C3"].value = "五\n五\r\n五\u2028五\u202e五"
    wb.save(path)
)py"),
               {amount, errorValue, lines});
  const struct {
    QString file, starts, quoted;
  } cases[] = {
      {amount, QStringLiteral("工作表“收入”第3行第C列（“收入金额”）的内容不能导入："),
       QString(QStringLiteral("五")).repeated(40) + QStringLiteral("……")},
      {errorValue, QStringLiteral("工作表“收入”第3行第D列是错误值“"),
       QStringLiteral("#") + QString(QStringLiteral("错")).repeated(39) + QStringLiteral("……")},
      {lines, QStringLiteral("工作表“收入”第3行第C列（“收入金额”）的内容不能导入："), QStringLiteral("五 五  五 五 五")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    folder.prompts.log.clear();
    importThroughWindow(c.file);
    const QStringList texts = folder.prompts.texts();
    const auto refusal = std::find_if(texts.begin(), texts.end(), [&](const QString &t) { return t.startsWith(c.starts); });
    ASSERT_NE(refusal, texts.end()) << texts.join('|').left(400).toStdString();
    EXPECT_TRUE(refusal->contains(QStringLiteral("“") + c.quoted + QStringLiteral("”"))) << refusal->toStdString();
    EXPECT_LT(refusal->size(), 200) << refusal->toStdString();
    EXPECT_EQ(rowsOf(kIncome), before);
  }
}

// An .xls whose remarks are longer than a record (长×8179+尾, whose end meets a record's end;
// 20,000 Chinese characters; 13,000 Latin; one text of 32,767 characters in thirty rows) and whose
// dates lie past February 2100, imported through the real window: every remark is stored whole
// and every date as the workbook holds it.
TEST_F(OutputTest, ImportOfAnXlsStoresLongRemarksWholeAndLateDatesRight) {
  open(incomeProfile());
  const QString path = tmp.filePath(QStringLiteral("长备注.xls"));
  test::python(QStringLiteral(R"py(
import sys, datetime, xlwt
wb = xlwt.Workbook(encoding="utf-8")
ws = wb.add_sheet("收入")
date = xlwt.easyxf(num_format_str="YYYY-MM-DD")
for c, h in enumerate(["编号", "收入日期", "收入金额", "收入来源", "经手人", "审核", "备注"]):
    ws.write(0, c, h)
rows = [(datetime.date(2009, 10, 5), "长" * 8179 + "尾"), (datetime.date(2100, 3, 1), "中文备注" * 5000),
        (datetime.date(2100, 12, 31), "Latin remark " * 1000), (datetime.date(9999, 12, 31), "混合Mixed" * 3000)]
rows += [(datetime.date(2024, 2, 29), "共" * 32767)] * 30
for r, (d, note) in enumerate(rows, start=1):
    ws.write(r, 0, r); ws.write(r, 1, d, date); ws.write(r, 2, r + 0.25); ws.write(r, 3, "奉献"); ws.write(r, 6, note)
wb.save(sys.argv[1])
)py"),
               {path});
  std::vector<std::pair<QString, QString>> rows = {
      {"2009-10-05", QString(QStringLiteral("长")).repeated(8179) + QStringLiteral("尾")},
      {"2100-03-01", QString(QStringLiteral("中文备注")).repeated(5000)},
      {"2100-12-31", QString(QStringLiteral("Latin remark ")).repeated(1000)},
      {"9999-12-31", QString(QStringLiteral("混合Mixed")).repeated(3000)}};
  for (int i = 0; i < 30; ++i)
    rows.push_back({"2024-02-29", QString(QStringLiteral("共")).repeated(32767)});
  std::vector<QStringList> expected;
  for (size_t r = 0; r < rows.size(); ++r)
    expected.push_back({rows[r].first, QString::number(r + 1.25), QStringLiteral("奉献"), "", "", rows[r].second});

  importThroughWindow(path);
  EXPECT_TRUE(folder.prompts.lastText().startsWith(QStringLiteral("导入数据成功！"))) << folder.prompts.lastText().toStdString();
  const auto stored = rowsOf(kIncome);
  ASSERT_EQ(stored.size(), expected.size());
  for (size_t r = 0; r < stored.size(); ++r) {
    SCOPED_TRACE(r + 2);
    ASSERT_EQ(stored[r].size(), 6);
    EXPECT_EQ(stored[r].mid(0, 5), expected[r].mid(0, 5));
    EXPECT_EQ(stored[r][5].size(), expected[r][5].size());
    EXPECT_TRUE(stored[r][5] == expected[r][5]) << "备注 differs from character "
                                                << std::mismatch(stored[r][5].begin(), stored[r][5].end(),
                                                                 expected[r][5].begin(), expected[r][5].end())
                                                           .first -
                                                       stored[r][5].begin();
  }
}

// Two long remarks shared by 2,000 rows of an .xls and of an .xlsx, imported through the real
// window: the grid keeps one copy of each (not 2,000), shows every row's remark whole, and the
// save stores each row whole.
TEST_F(OutputTest, ImportOfTextsSharedByThousandsOfRowsKeepsOneCopyAndStoresEveryRowWhole) {
  open(incomeProfile());
  const int rows = 2000;
  const QStringList remarks = test::sharedRemarks();
  const qint64 remarkBytes = remarks[0].toUtf8().size() + remarks[1].toUtf8().size();
  for (const char *name : {"共用.xls", "共用.xlsx"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM \"收入管理\"")));
    const QString path = tmp.filePath(QString::fromUtf8(name));
    test::writeSharedRemarksBook(path, rows);
    folder.prompts.files = {path};
    folder.prompts.log.clear();
    int gridRows = -1;
    size_t kept = 0;
    int whole = 0;
    TC_EXPECT_DIALOG(folder.prompts, [&](QDialog *d) {
      click(d, QStringLiteral("超级按钮1"));
      const auto *grid = qobject_cast<tmpl::GridModel *>(d->findChild<QTableView *>(QStringLiteral("高级表格1"))->model());
      ASSERT_NE(grid, nullptr);
      gridRows = grid->rowCount();
      kept = grid->store().pool.size();
      for (int r = 0; r < gridRows; ++r)
        whole += grid->text(r, 7) == remarks[(r + 1) % 2];
      click(d, QStringLiteral("超级按钮3"));
      click(d, QStringLiteral("超级按钮2"));
    });
    command(window, QStringLiteral("导入数据"));
    folder.prompts.onDialog = nullptr;
    EXPECT_EQ(gridRows, rows);
    EXPECT_EQ(whole, rows);
    // The remarks once, and the other cells' few bytes a row; 2,000 copies would be 1,000 times that.
    EXPECT_LT(qint64(kept), 2 * remarkBytes + 64 * rows) << "the grid kept " << kept << " bytes";
    EXPECT_TRUE(folder.prompts.lastText().startsWith(QStringLiteral("导入数据成功！"))) << folder.prompts.lastText().toStdString();
    const auto stored = db->query(QStringLiteral("SELECT \"收入日期\", \"收入金额\", \"收入来源\", \"备注\" = ?1, "
                                                 "\"备注\" = ?2 FROM \"收入管理\" ORDER BY rowid"),
                                  {remarks[0], remarks[1]});
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), size_t(rows));
    for (size_t r = 0; r < stored->size(); ++r) {
      SCOPED_TRACE(r + 2);
      ASSERT_EQ((QStringList{stored->text(r, 0), stored->text(r, 1), stored->text(r, 2)}),
                (QStringList{"2009-10-05", QString::number(r + 1.25), "奉献"}));
      ASSERT_EQ(stored->text(r, r % 2 ? 3 : 4), "1") << "备注 not stored whole";
    }
  }
}

// A FIFO chosen as a workbook is refused at once, with a message naming it, and nothing is
// listed: the window never waits on it. (Should it wait, the test keeps opening the FIFO's other
// end after a while, so that the reader sees its end and the test fails instead of hanging.)
TEST_F(OutputTest, ImportRefusesAFifoChosenAsAWorkbookAtOnce) {
  open(incomeProfile());
  const auto before = rowsOf(kIncome);
  for (const char *name : {"管道.xls", "管道.xlsx"}) {
    SCOPED_TRACE(name);
    const QString fifo = tmp.filePath(QString::fromUtf8(name));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::atomic<bool> waited{false};
    std::thread guard([&] {
      std::unique_lock lock(m);
      if (cv.wait_for(lock, std::chrono::seconds(20), [&] { return done; }))
        return;
      while (!cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; })) {
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
          waited = true;
          ::close(fd);
        }
      }
    });
    folder.prompts.log.clear();
    folder.prompts.files = {fifo};
    int listed = -1, gridRows = -1;
    TC_EXPECT_DIALOG(folder.prompts, [&](QDialog *d) {
      click(d, QStringLiteral("超级按钮1"));
      listed = d->findChild<QComboBox *>(QStringLiteral("组合框1"))->count();
      gridRows = d->findChild<QTableView *>(QStringLiteral("高级表格1"))->model()->rowCount();
      click(d, QStringLiteral("超级按钮2"));
    });
    command(window, QStringLiteral("导入数据"));
    folder.prompts.onDialog = nullptr;
    {
      std::lock_guard lock(m);
      done = true;
    }
    cv.notify_all();
    guard.join();
    EXPECT_FALSE(waited) << "the reader waited on the FIFO";
    ASSERT_EQ(folder.prompts.log.size(), 1) << folder.prompts.texts().join('|').toStdString();
    EXPECT_EQ(folder.prompts.log[0].text, QStringLiteral("“%1”不是普通文件，不能作为Excel工作簿读取。").arg(QString::fromUtf8(name)));
    EXPECT_EQ(listed, 0);
    EXPECT_EQ(gridRows, 0);
  }
  EXPECT_EQ(rowsOf(kIncome), before);
}

// The sheet list is read off the window's thread, as a sheet is: meanwhile the window goes on (a
// timer of the test fires) with a bar that names the workbook in the text it draws, and its
// buttons disabled.
TEST_F(OutputTest, ImportReadsTheSheetListOffTheWindowsThread) {
  open(incomeProfile());
  const QString path = tmp.filePath(QStringLiteral("名单.xls"));
  test::python(QStringLiteral(R"py(
import sys, xlwt
wb = xlwt.Workbook(encoding="utf-8")
ws = wb.add_sheet("收入")
ws.write(0, 0, "编号"); ws.write(0, 1, "收入日期"); ws.write(1, 0, 1); ws.write(1, 1, "2009-10-05")
wb.add_sheet("第二页")
wb.save(sys.argv[1])
)py"),
               {path});
  folder.prompts.files = {path};
  QStringList whileListing;
  QStringList sheets;
  TC_EXPECT_DIALOG(folder.prompts, [&](QDialog *d) {
    auto *bar = d->findChild<QProgressBar *>(QStringLiteral("进度条"));
    auto *openButton = d->findChild<QAbstractButton *>(QStringLiteral("超级按钮1"));
    ASSERT_NE(bar, nullptr);
    QTimer sample;
    sample.setInterval(0);
    QObject::connect(&sample, &QTimer::timeout, [&] {
      if (bar->isVisibleTo(d) && bar->format().startsWith(QStringLiteral("正在读取工作簿")))
        whileListing << bar->format() + "|" + bar->text() + (openButton->isEnabled() ? " enabled" : " disabled");
    });
    sample.start();
    click(d, QStringLiteral("超级按钮1"));
    sample.stop();
    auto *list = d->findChild<QComboBox *>(QStringLiteral("组合框1"));
    for (int i = 0; i < list->count(); ++i)
      sheets << list->itemText(i);
    click(d, QStringLiteral("超级按钮2"));
  });
  command(window, QStringLiteral("导入数据"));
  folder.prompts.onDialog = nullptr;
  ASSERT_FALSE(whileListing.isEmpty()) << "no event of the window ran while the list was read";
  // The bar draws what it says.
  for (const QString &seen : whileListing)
    EXPECT_EQ(seen, QStringLiteral("正在读取工作簿“名单.xls”……|正在读取工作簿“名单.xls”…… disabled"));
  EXPECT_EQ(sheets, (QStringList{QStringLiteral("收入"), QStringLiteral("第二页")}));
}

// Closing the window (Esc) while an .xls sheet is read stops the read: the reader tells how far
// it is during the read, and the window's stop ends it there. The window closes with nothing
// shown, said or saved. The reader itself stops at the first progress its caller refuses.
TEST_F(OutputTest, ImportClosedWhileAnXlsIsReadStopsTheRead) {
  open(incomeProfile());
  const auto before = rowsOf(kIncome);
  const QString path = tmp.filePath(QStringLiteral("大.xls"));
  test::python(QStringLiteral(R"py(
import sys, datetime, xlwt
wb = xlwt.Workbook(encoding="utf-8")
ws = wb.add_sheet("收入")
date = xlwt.easyxf(num_format_str="YYYY-MM-DD")
for c, h in enumerate(["编号", "收入日期", "收入金额", "收入来源", "经手人", "审核", "备注"]):
    ws.write(0, c, h)
start = datetime.date(2000, 1, 1)
for r in range(1, 60001):
    ws.write(r, 0, r); ws.write(r, 1, start + datetime.timedelta(days=r % 4000), date); ws.write(r, 2, r % 997 + 0.5)
    ws.write(r, 3, "奉献"); ws.write(r, 4, "经手人%d" % (r % 50)); ws.write(r, 6, "第%d笔的备注文字" % r)
wb.save(sys.argv[1])
)py"),
               {path});
  folder.prompts.log.clear();
  folder.prompts.files = {path};
  int stoppedAt = -1, gridRows = -1;
  bool closed = false;
  TC_EXPECT_DIALOG(folder.prompts, [&](QDialog *d) {
    auto *bar = d->findChild<QProgressBar *>(QStringLiteral("进度条"));
    ASSERT_NE(bar, nullptr);
    QTimer sample;
    sample.setInterval(1);
    QObject::connect(&sample, &QTimer::timeout, [&] {
      // A bar past 0: the reader has told how far it is.
      if (stoppedAt < 0 && bar->isVisibleTo(d) && bar->format().startsWith(QStringLiteral("正在读取工作表")) &&
          bar->value() > 0) {
        stoppedAt = bar->value();
        QTest::keyClick(d, Qt::Key_Escape);
      }
    });
    sample.start();
    click(d, QStringLiteral("超级按钮1"));
    sample.stop();
    closed = !d->isVisible();
    gridRows = d->findChild<QTableView *>(QStringLiteral("高级表格1"))->model()->rowCount();
  });
  command(window, QStringLiteral("导入数据"));
  folder.prompts.onDialog = nullptr;
  ASSERT_GE(stoppedAt, 0) << "the bar never told how far the read was";
  EXPECT_LT(stoppedAt, 1000);
  EXPECT_TRUE(closed);
  EXPECT_EQ(gridRows, 0);
  EXPECT_EQ(folder.prompts.texts(), QStringList());
  EXPECT_EQ(rowsOf(kIncome), before);

  // The reader tells during the read and ends at the first refused progress, with no message.
  int during = 0, after = 0;
  QString error = QStringLiteral("unset");
  const auto table = excel::readSheetCompact(path, QStringLiteral("收入"), &error, [&](qint64 done, qint64 total) {
    if (during > 0)
      ++after;
    if (done > 0 && done < total)
      ++during;
    return during == 0;
  });
  EXPECT_FALSE(table);
  EXPECT_EQ(during, 1) << "no progress told during the read";
  EXPECT_EQ(after, 0);
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
}
