// Every search window finds the rows that are there: rows put in by the real import of a workbook,
// a day spelled as the sheet had it ("2024/2/29", "2024-2-29", a date cell) and fields the sheet
// had no column for. And the toolbar's export writes a day kept as text as the date it is.
#include "registers.h"
#include "e2e_fixture.h"
#include "excel.h"
#include "gridmodel.h"
#include "searchwindow.h"

#include <QAction>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTableView>

namespace tc::host::test {
namespace {

using tc::test::click;
using tc::test::command;
using tc::test::type;

// A workbook with one sheet of these rows; a cell "date:2024-02-29" is a date cell, every other a
// text cell.
void writeWorkbook(const QString &path, const QList<QStringList> &rows) {
  QJsonArray json;
  for (const QStringList &row : rows)
    json.append(QJsonArray::fromStringList(row));
  tc::test::python(QStringLiteral(R"(
import sys, json, datetime, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
for row in json.loads(sys.argv[2]):
    ws.append([datetime.date.fromisoformat(c[5:]) if c.startswith("date:") else c for c in row])
wb.save(sys.argv[1])
)"),
                   {path, QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact))});
}

// A criterion typed into the search window and the rows it finds, named by their key field.
struct Step {
  const char *input, *text;
  bool commit; // a date box or a same-day box: finished with Return
  QStringList found;
};
struct SearchCase {
  const char *entry, *caption;
  QList<QList<QStringList>> workbooks; // imported in turn; the first column of each stands for the number
  const char *key;
  QList<Step> steps;
};

// The rows of the search window's result grid, by their key field.
QStringList found(QDialog *d, const QString &key) {
  tmpl::GridModel *model = nullptr;
  if (auto *s = qobject_cast<tmpl::SearchWindow *>(d))
    model = &s->model(); // the newest result
  else if (auto *grid = d->findChild<QTableView *>(QStringLiteral("高级表格1")))
    model = qobject_cast<tmpl::GridModel *>(grid->model());
  EXPECT_NE(model, nullptr);
  QStringList out;
  const int column = model ? model->fields().indexOf(key) + 1 : 0;
  for (int r = 0; model && column > 0 && r < model->recordCount(); ++r)
    out << model->text(r, column);
  return out;
}

TEST_F(EndToEnd, EverySearchFindsImportedRowsByAnySpellingOfTheirDayAndWithEmptyFields) {
  const QList<SearchCase> cases{
      {"圣工管理", "主日圣工管理",
       {{{"编号", "日期", "是否圣餐记念", "晨祷领会人"},
         {"1", "2024/2/29", "是", "甲"},
         {"2", "2024-2-29", "否", "乙"},
         {"3", "2024年2月29日", "是", "丙"},
         {"4", "date:2024-02-29", "否", "丁"},
         {"5", "2024年3月1日", "否", "戊"}}},
       "晨祷领会人",
       {{"组合框_晨祷领会人", "戊", false, {"戊"}},
        // No condition on an empty criterion: the fields the sheet had no column for are empty.
        {"组合框_晨祷领会人", "", false, {"甲", "乙", "丙", "丁", "戊"}},
        {"编辑框_日期", "2024.2.29", true, {"甲", "乙", "丙", "丁"}},
        // A part of a date matches as typed.
        {"编辑框_日期", "2024年3", true, {"戊"}},
        {"编辑框_日期", "", true, {"甲", "乙", "丙", "丁", "戊"}}}},
      {"圣工管理", "探访圣工管理",
       {{{"编号", "日期", "被探访人姓名"}, {"1", "2024/2/29", "甲"}, {"2", "2024-2-29", "乙"}, {"3", "2024年3月1日", "丙"}}},
       "被探访人姓名",
       {{"编辑框_被探访人姓名", "丙", false, {"丙"}},
        {"编辑框_被探访人姓名", "", false, {"甲", "乙", "丙"}},
        {"编辑框_日期", "2024年2月29日", true, {"甲", "乙"}},
        {"编辑框_日期", "", true, {"甲", "乙", "丙"}}}},
      // The funerals' date criterion is a plain edit box: a whole date searches as it is typed.
      {"圣工管理", "丧事圣工管理",
       {{{"编号", "日期", "丧者姓名"}, {"1", "2024/2/29", "甲"}, {"2", "2024年2月29日", "乙"}, {"3", "2024-3-1", "丙"}}},
       "丧者姓名",
       {{"编辑框_日期", "2024-2-29", false, {"甲", "乙"}},
        {"编辑框_日期", "2024-", false, {"丙"}},
        {"编辑框_日期", "", false, {"甲", "乙", "丙"}}}},
      {"固定资产", "资产管理",
       {{{"id", "编号", "名称", "购置价格", "数量", "用途", "购置日期"},
         {"1", "ZC-1", "投影仪", "1999.5", "1", "礼拜", "2024/2/29"},
         {"2", "ZC-2", "音响", "800", "2", "礼拜", "2024年2月29日"},
         {"3", "ZC-3", "钢琴", "5000", "1", "诗班", "2023-12-1"}}},
       "名称",
       {{"编辑框_名称", "琴", false, {"钢琴"}},
        {"编辑框_名称", "", false, {"投影仪", "音响", "钢琴"}},
        {"编辑框_购置日期", "2024-2-29", true, {"投影仪", "音响"}},
        {"编辑框_购置日期", "", true, {"投影仪", "音响", "钢琴"}}}},
      // The second sheet has no column beyond 性别: its believers have no baptism date.
      {"人员管理", "信徒人员管理",
       {{{"编号", "姓名", "性别", "职务", "年龄", "联系电话", "家庭住址", "婚姻情况", "籍贯", "学历", "职业",
          "侍奉类别", "受洗情况", "受洗时间"},
         {"1", "赵一", "男", "无", "40", "1", "城北", "已婚", "本地", "高中", "农民", "无", "已受洗", "2001/5/1"},
         {"2", "钱二", "女", "无", "30", "2", "城南", "未婚", "本地", "高中", "工人", "无", "已受洗", "2001年5月1日"},
         {"3", "孙三", "女", "无", "50", "3", "城东", "已婚", "外地", "初中", "工人", "无", "已受洗", "2001年"}},
        {{"编号", "姓名", "性别"}, {"1", "李四", "男"}}},
       "姓名",
       {{"编辑框_受洗时间", "2001-5-1", false, {"赵一", "钱二"}},
        {"编辑框_受洗时间", "2001年", false, {"钱二", "孙三"}},
        {"编辑框_受洗时间", "", false, {"赵一", "钱二", "孙三", "李四"}},
        {"组合框_性别", "男", false, {"赵一", "李四"}}}},
      {"财务管理", "存款管理",
       {{{"编号", "支票编号", "是否已到期", "存款日期", "存入金额"},
         {"1", "Z1", "", "2024/2/29", "100"},
         {"2", "Z2", "", "2024年2月29日", "200"},
         {"3", "Z3", "", "2024-3-1", "300"}}},
       "支票编号",
       {{"编辑框_支票编号", "Z3", false, {"Z3"}},
        {"编辑框_支票编号", "", false, {"Z1", "Z2", "Z3"}},
        {"编辑框_存款日期", "2024-2-29", true, {"Z1", "Z2"}},
        {"编辑框_存款日期", "", true, {"Z1", "Z2", "Z3"}}}},
      {"事工安排", "主日证道事工安排",
       {{{"编号", "日期", "是否圣餐", "上午主礼"}, {"1", "2024/3/3", "√", "甲"}, {"2", "2024年3月10日", "", "乙"}}},
       "上午主礼",
       {{"组合框_上午主礼", "乙", false, {"乙"}},
        {"组合框_上午主礼", "", false, {"甲", "乙"}},
        {"编辑框_日期", "2024-3-3", true, {"甲"}},
        {"编辑框_日期", "", true, {"甲", "乙"}}}},
      {"小组管理", "食堂小组管理",
       {{{"编号", "食堂小组名称", "成立日期"}, {"1", "一组", "2010/1/5"}, {"2", "二组", "2011年3月1日"}}},
       "食堂小组名称",
       {{"编辑框_成立日期", "2010-1-5", false, {"一组"}},
        {"编辑框_成立日期", "2011年3", false, {"二组"}},
        {"编辑框_成立日期", "", false, {"一组", "二组"}}}},
      {"图书管理", "图书借出管理",
       {{{"编号", "是否已还", "书名", "作者", "出版日期"},
         {"1", "", "荒漠甘泉", "考门夫人", "2001/5/1"},
         {"2", "√", "标杆人生", "华理克", "2003年10月1日"}}},
       "书名",
       {{"编辑框_作者", "华", false, {"标杆人生"}},
        {"编辑框_作者", "", false, {"荒漠甘泉", "标杆人生"}},
        {"编辑框_出版日期", "2001年5月1日", false, {"荒漠甘泉"}},
        {"编辑框_出版日期", "", false, {"荒漠甘泉", "标杆人生"}}}},
      {"图书管理", "图书还入管理",
       {{{"编号", "书名", "作者", "出版日期"}, {"1", "荒漠甘泉", "考门夫人", "2001-5-1"}, {"2", "标杆人生", "华理克", "2003.10.1"}}},
       "书名",
       {{"编辑框_书名", "标杆", false, {"标杆人生"}},
        {"编辑框_书名", "", false, {"荒漠甘泉", "标杆人生"}},
        {"编辑框_出版日期", "2003/10/1", false, {"标杆人生"}},
        {"编辑框_出版日期", "", false, {"荒漠甘泉", "标杆人生"}}}},
  };
  for (const SearchCase &c : cases) {
    SCOPED_TRACE(c.caption);
    tmpl::ManagementWindow *w = openFromMenu(QString::fromUtf8(c.entry), QString::fromUtf8(c.caption));
    ASSERT_NE(w, nullptr);
    for (const QList<QStringList> &rows : c.workbooks) {
      const QString file = tmp.path() + "/" + c.caption + ".xlsx";
      QFile::remove(file);
      writeWorkbook(file, rows);
      folder->prompts.files = {file};
      folder->prompts.log.clear();
      TC_EXPECT_DIALOG(folder->prompts, [&](QDialog *d) {
        EXPECT_EQ(d->objectName(), QStringLiteral("导入EXCEL数据"));
        click(d, "超级按钮1");
        click(d, "超级按钮3");
        click(d, "超级按钮2");
      });
      command(w, "导入数据");
      folder->prompts.onDialog = nullptr;
      ASSERT_TRUE(folder->prompts.lastText().startsWith("导入数据成功！")) << folder->prompts.lastText().toStdString();
    }
    folder->prompts.log.clear();
    bool searched = false;
    folder->prompts.onDialog = [&](QDialog *d) {
      searched = true;
      const QString key = QString::fromUtf8(c.key);
      for (const Step &step : c.steps) {
        SCOPED_TRACE(std::string(step.input) + "=" + step.text);
        type(d, QString::fromUtf8(step.input), QString::fromUtf8(step.text));
        if (step.commit)
          QTest::keyClick(d->findChild<QLineEdit *>(QString::fromUtf8(step.input)), Qt::Key_Return);
        EXPECT_EQ(found(d, key), step.found);
      }
      d->reject();
    };
    command(w, "查找");
    folder->prompts.onDialog = nullptr;
    EXPECT_TRUE(searched);
    EXPECT_TRUE(folder->prompts.log.isEmpty()) << folder->prompts.lastText().toStdString();
  }
}

// The toolbar's 导出数据 (a new sheet of the whole table) and 查找's 导出结果 (the grid as it
// shows) write a whole date kept as text as a date cell, however it is spelled; other text stays.
// The sheets go into one workbook: the first makes it, the others are added to it.
TEST_F(EndToEnd, BothExportsWriteWholeDatesKeptAsTextAsDates) {
  struct ExportCase {
    const char *entry, *caption, *table, *field;
    QList<QPair<QString, QVariant>> values; // of the rows' other fields
  };
  const ExportCase cases[] = {
      {"圣工管理", "主日圣工管理", "圣工管理_主日圣工", "日期", {}},
      {"固定资产", "资产管理", "资产管理_资产管理", "购置日期", {{"名称", "投影仪"}}},
      {"财务管理", "存款管理", "存款管理", "到期日期", {{"存款日期", "2024-02-29"}, {"存入金额", "100"}}},
  };
  const QStringList stored{"2024/2/29", "2024年3月1日", "2024-3-2", "未知"};
  const QStringList exported{"2024-02-29", "2024-03-01", "2024-03-02", "未知"};
  for (const ExportCase &c : cases) {
    SCOPED_TRACE(c.caption);
    const QString table = QString::fromUtf8(c.table), field = QString::fromUtf8(c.field);
    for (const QString &day : stored) {
      auto values = c.values;
      values.append({field, day});
      ASSERT_TRUE(db->insert(table, values).has_value()) << db->lastError().toStdString();
    }
    tmpl::ManagementWindow *w = openFromMenu(QString::fromUtf8(c.entry), QString::fromUtf8(c.caption));
    ASSERT_NE(w, nullptr);
    auto column = [&](const std::optional<excel::SheetTable> &sheet, const QString &name) {
      QStringList out;
      EXPECT_TRUE(sheet.has_value());
      const int k = sheet && !sheet->rows.empty() ? int(sheet->rows[0].indexOf(name)) : -1;
      EXPECT_GE(k, 0) << name.toStdString();
      for (size_t r = 1; k >= 0 && r < sheet->rows.size(); ++r)
        out << sheet->rows[r][k];
      return out;
    };

    const QString whole = tmp.path() + "/导出.xlsx";
    folder->prompts.files = {whole};
    command(w, "导出数据");
    EXPECT_EQ(folder->prompts.lastText(), QStringLiteral("“%1”导出成功！\r\n").arg(table));
    const auto sheet = excel::readSheet(whole, table);
    EXPECT_EQ(column(sheet, field), exported);
    if (table == QStringLiteral("存款管理")) // beside the deposit date, a date as well
      EXPECT_EQ(column(sheet, "存款日期"), QStringList(4, "2024-02-29"));

    const QString result = tmp.path() + "/" + c.caption + "查找结果.xlsx";
    exportSearchResult(w, result);
    EXPECT_EQ(column(excel::readSheet(result, "Sheet1"), field), exported);
  }
}

} // namespace
} // namespace tc::host::test
