// The eight register libraries, loaded from the program folder and driven through their windows.
#include "registers.h"
#include "fixture.h"
#include "library.h"
#include "module_abi.h"
#include "paths.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

using namespace tc;
using namespace tc::test;

namespace {

const QString kBelievers = QStringLiteral("人员管理_信徒人员管理");
const QString kCommittee = QStringLiteral("人员管理_堂委人员管理");
const QString kPreachers = QStringLiteral("人员管理_证道人员管理");
const QString kChoir = QStringLiteral("人员管理_诗班人员管理");
const QString kBand = QStringLiteral("人员管理_乐队人员管理");
const QString kVisitors = QStringLiteral("人员管理_探访人员管理");
const QString kHospitality = QStringLiteral("人员管理_马大人员管理");
const QString kSchool = QStringLiteral("小组管理_主日学管理");
// The six staff registers a believer can be filed into. The believers' and the Sunday school's own
// tables are left out.
const QStringList kStaff{kCommittee, kChoir, kBand, kPreachers, kHospitality, kVisitors};

void *library(const QString &file) { return moduleLibrary(file); }

// Each test gets a database opened from the program folder. TearDown deletes every module window,
// so none carries over into the next test.
class RegisterTest : public ::testing::Test {
protected:
  void SetUp() override { db = folder.open(); }
  void TearDown() override { deleteModuleWindows(); }

  // Opens a register as the main program does: its entry with the menu caption.
  tmpl::ManagementWindow *open(const QString &file, const QString &caption) {
    // The entry is looked up in the module library and called like the main program calls it. A
    // missing symbol fails the test and returns null.
    auto entry = reinterpret_cast<tc_entry_fn>(findSymbol(library(file), exports::entry));
    EXPECT_NE(entry, nullptr);
    if (!entry)
      return nullptr;
    // The UTF-8 bytes are held in c, so constData stays valid for the whole call.
    const QByteArray c = caption.toUtf8();
    EXPECT_TRUE(entry(0, 0, "tester", false, c.constData()));
    // The window opened is the visible management window whose title is the caption.
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *m = qobject_cast<tmpl::ManagementWindow *>(w))
        if (m->isVisible() && m->windowTitle() == caption)
          return m;
    ADD_FAILURE() << "no window " << caption.toStdString();
    return nullptr;
  }

  void addThroughDialog(tmpl::ManagementWindow *w, const QList<QPair<QString, QString>> &inputs) {
    tc::test::addThroughDialog(folder.prompts, w, inputs);
  }

  // A failed query gives -1, which no real count can be, so it is never mistaken for an empty
  // table.
  int count(const QString &table) {
    auto v = db->scalar(QStringLiteral("SELECT count(*) FROM %1").arg(Db::quote(table)));
    return v ? v->toInt() : -1;
  }

  ProgramFolder folder;
  std::unique_ptr<Db> db;
};

} // namespace

// For every register, the test checks the exported symbols, the version and interface texts, its
// menu row and table, opening and moving its window, and that a second open reuses the window.
TEST_F(RegisterTest, EveryLibraryLoadsExportsItsContractAndOpensItsTable) {
  for (const RegisterLibrary &lib : kRegisters) {
    SCOPED_TRACE(lib.file);
    void *h = library(QString::fromUtf8(lib.file));
    ASSERT_NE(h, nullptr);
    auto version = reinterpret_cast<tc_text_fn>(findSymbol(h, exports::versionInfo));
    auto iface = reinterpret_cast<tc_text_fn>(findSymbol(h, exports::interfaceInfo));
    auto move = reinterpret_cast<tc_move_fn>(findSymbol(h, exports::moveWindow));
    ASSERT_NE(findSymbol(h, exports::entry), nullptr);
    ASSERT_TRUE(version && iface && move);
    const QString info = QString::fromUtf8(version());
    // The version text starts with the module number line and the module name line, each ending in
    // \r\n.
    EXPECT_TRUE(info.startsWith(QStringLiteral("模块编号：%1\r\n模块名称：%2\r\n")
                                    .arg(QString::fromUtf8(lib.number), QString::fromUtf8(lib.caption))))
        << info.toStdString();
    EXPECT_EQ(QString::fromUtf8(iface()), tmpl::interfaceText());

    // The delivered menu row names this library and carries the width key; the table exists.
    auto row = db->query(QStringLiteral("SELECT \"菜单名\", \"调用DLL\" FROM \"菜单表\" WHERE \"编号\"=?1"),
                         {QString::fromUtf8(lib.code)});
    // The menu code must match exactly one row of 菜单表.
    ASSERT_TRUE(row && row->size() == 1);
    EXPECT_EQ(row->text(0, 1), QString::fromUtf8(lib.file) + ".dll");
    ASSERT_TRUE(db->hasTable(QString::fromUtf8(lib.table)));

    // Before any window is open, the move export reports failure.
    EXPECT_FALSE(move(500, 400)); // no window yet
    const QString caption = row->text(0, 0);
    tmpl::ManagementWindow *w = open(QString::fromUtf8(lib.file), caption);
    ASSERT_NE(w, nullptr);
    QStringList fields;
    for (const Field &f : db->fields(QString::fromUtf8(lib.table)))
      fields << f.name;
    // The window's model has the table's fields, in the table's order.
    EXPECT_EQ(w->model().fields(), fields);
    EXPECT_EQ(w->toolbar()->actions().size(), 11);
    // Once the window exists, moving succeeds and applies the 500x400 size.
    EXPECT_TRUE(move(500, 400));
    EXPECT_EQ(w->size(), QSize(500, 400));
    // A second call raises the same window.
    EXPECT_EQ(open(QString::fromUtf8(lib.file), caption), w);
    delete w;
  }
}

TEST_F(RegisterTest, ANewBelieverIsFiledIntoTheRegistersHisDutyOrServiceNames) {
  struct Case {
    const char *duty, *kind, *post;
    QList<QPair<QString, QString>> filed; // staff table -> the post it keeps ("" none)
  };
  // Each case gives the duty, service kind and post typed, and the staff tables a row must reach
  // with the post each keeps. For example, 堂委主任 still files into the committee, 讲员马大 files into
  // both preachers and hospitality, and 诗班 as the kind alone files into the choir with no post.
  const Case cases[] = {
      {"堂委", "无", "", {{kCommittee, ""}}},
      {"诗班", "诗班", "女高音", {{kChoir, "女高音"}}},
      {"堂委主任", "无", "", {{kCommittee, ""}}},
      {"无", "探访", "", {{kVisitors, ""}}},
      {"无", "无", "", {}},
      {"无", "诗班", "女高音", {{kChoir, ""}}},
      {"乐队", "探访", "鼓手", {{kBand, "鼓手"}, {kVisitors, ""}}},
      {"堂委", "乐队", "长笛", {{kCommittee, ""}, {kBand, ""}}},
      {"执事", "证道", "", {{kPreachers, ""}}},
      {"无", "传道人", "", {{kPreachers, ""}}},
      {"无", "讲员马大", "", {{kPreachers, ""}, {kHospitality, ""}}},
      // The GBK bytes of "主任" occur across these characters, the characters do not.
      {"爸魅巍", "无", "", {}},
  };
  tmpl::ManagementWindow *w = open("dll_members", "信徒人员管理");
  ASSERT_NE(w, nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.duty) + "/" + c.kind);
    // Every table is emptied before each case, so the row counts below belong to that case alone.
    for (const QString &t : kStaff + QStringList{kBelievers})
      ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM %1").arg(Db::quote(t))));
    folder.prompts.log.clear();
    addThroughDialog(w, believerInputs("张三", QString::fromUtf8(c.duty), QString::fromUtf8(c.kind),
                                 QString::fromUtf8(c.post)));
    EXPECT_EQ(folder.prompts.texts(), QStringList{QStringLiteral("添加数据成功！")});
    ASSERT_EQ(count(kBelievers), 1);
    auto believerRow = db->readTable(kBelievers);
    // No photo is typed, yet the stored believer has a non-empty photo.
    const QByteArray photo = believerRow->rows[0].values[believerRow->columnIndex("照片")].toByteArray();
    EXPECT_FALSE(photo.isEmpty());
    for (const QString &t : kStaff) {
      auto it = std::find_if(c.filed.begin(), c.filed.end(), [&](const auto &p) { return p.first == t; });
      auto rs = db->readTable(t);
      // A staff table holds one row when the case lists it, and none otherwise.
      ASSERT_EQ(rs->size(), it == c.filed.end() ? 0u : 1u) << t.toStdString();
      if (it == c.filed.end())
        continue;
      // The filed row copies these fields and the photo from the believer's row.
      for (const QString &f : {"姓名", "职务", "侍奉类别", "受洗时间", "籍贯"})
        EXPECT_EQ(rs->text(0, f), believerRow->text(0, f)) << f.toStdString();
      EXPECT_EQ(rs->rows[0].values[rs->columnIndex("照片")].toByteArray(), photo);
      // The post is compared only in tables that have a 侍奉岗位 column.
      if (rs->columnIndex("侍奉岗位") >= 0)
        EXPECT_EQ(rs->text(0, "侍奉岗位"), it->second) << t.toStdString();
    }
  }
}

TEST_F(RegisterTest, AFailingStaffWriteLeavesNoRowsAnywhere) {
  // Inserts into the visitors table are refused. A believer with duty 堂委 and kind 探访 would also be
  // filed into the committee.
  ASSERT_TRUE(db->exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON \"人员管理_探访人员管理\" "
                                      "BEGIN SELECT RAISE(ABORT, '写入被拒绝'); END")));
  tmpl::ManagementWindow *w = open("dll_members", "信徒人员管理");
  ASSERT_NE(w, nullptr);
  addThroughDialog(w, believerInputs("张三", "堂委", "探访"));
  ASSERT_EQ(folder.prompts.log.size(), 1);
  EXPECT_EQ(folder.prompts.log[0].icon, Icon::Error);
  EXPECT_TRUE(folder.prompts.log[0].text.startsWith(QStringLiteral("添加数据失败！")));
  // The error names the table that failed. Empty tables everywhere, the committee and believers
  // included, show that the whole add is undone.
  EXPECT_TRUE(folder.prompts.log[0].text.contains(kVisitors));
  for (const QString &t : kStaff + QStringList{kBelievers})
    EXPECT_EQ(count(t), 0) << t.toStdString();
  EXPECT_EQ(w->model().recordCount(), 0);
}

// A believer added as the office does it: a click on 增加, Return to close "添加数据成功！", one more
// Return. One believer, filed once into the committee.
TEST_F(RegisterTest, ABelieverAddedWithTheKeyboardIsAddedAndFiledOnce) {
  tmpl::ManagementWindow *w = open("dll_members", "信徒人员管理");
  ASSERT_NE(w, nullptr);
  QString focused;
  // The handler runs on the dialog that the 增加 command below opens.
  TC_EXPECT_DIALOG(folder.prompts, [&](QDialog *d) {
    for (const auto &[name, text] : believerInputs("张三", "堂委", "无"))
      type(d, name, text);
    click(d, "超级按钮1"); // the recorder answers the message as Return does
    // The focus is recorded after the success message is answered.
    focused = focusedName(d);
    QWidget *f = d->focusWidget();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f, d->findChild<QWidget *>("编辑框_姓名"));
    // One more Return on the name box. The counts of one believer and one committee row show that
    // this Return neither adds nor files again.
    QTest::keyClick(f, Qt::Key_Return);
  });
  command(w, "增加");
  EXPECT_EQ(folder.prompts.texts(), QStringList{"添加数据成功！"});
  EXPECT_EQ(focused, QStringLiteral("编辑框_姓名"));
  EXPECT_EQ(count(kBelievers), 1);
  EXPECT_EQ(count(kCommittee), 1);
}

TEST_F(RegisterTest, BelieversAddSearchModifyAndDelete) {
  // 李四 is written straight into the table, so the window opens with one record before the dialog
  // adds 张三.
  ASSERT_TRUE(db->insert(kBelievers, {{"姓名", "李四"}, {"性别", "女"}, {"职务", "无"}, {"年龄", "40"},
                                      {"联系电话", "1"}, {"家庭住址", "x"}, {"婚姻情况", "未婚"},
                                      {"籍贯", "y"}, {"学历", "z"}, {"职业", "q"}, {"侍奉类别", "无"},
                                      {"受洗情况", "w"}, {"受洗时间", "v"}})
                  .has_value());
  tmpl::ManagementWindow *w = open("dll_members", "信徒人员管理");
  ASSERT_NE(w, nullptr);
  addThroughDialog(w, believerInputs("张三", "无", "无"));
  ASSERT_EQ(count(kBelievers), 2);
  ASSERT_EQ(w->model().recordCount(), 2);

  TC_EXPECT_DIALOG(folder.prompts, [&](QDialog *d) {
    EXPECT_EQ(d->windowTitle(), QStringLiteral("信徒人员信息查找"));
    EXPECT_EQ(d->findChild<QComboBox *>("组合框_侍奉岗位"), nullptr);
    // The search dialog has no post box and exactly eight drop-downs.
    EXPECT_EQ(d->findChildren<QComboBox *>().size(), 8);
    auto *s = qobject_cast<tmpl::SearchWindow *>(d);
    type(d, "编辑框_姓名", "张");
    EXPECT_EQ(s->model().recordCount(), 1);
    EXPECT_EQ(s->model().text(0, 2), QStringLiteral("张三"));
    type(d, "组合框_性别", "女");
    // The name and sex conditions combine: 张三 was typed as 男, so adding 女 leaves no match.
    EXPECT_EQ(s->model().recordCount(), 0);
  });
  command(w, "查找");

  // Modify the new believer to a committee duty: only his own record changes.
  selectRow(w->grid(), 1);
  // Row 1 is 张三, added after 李四.
  TC_EXPECT_DIALOG(folder.prompts, [&](QDialog *d) {
    EXPECT_EQ(d->windowTitle(), QStringLiteral("信徒人员管理——信息修改"));
    EXPECT_EQ(qobject_cast<tmpl::RecordDialog *>(d)->text("组合框_职务"), QStringLiteral("无"));
    // The post is no field of the believers: its box opens empty, not on the list's first item.
    EXPECT_EQ(qobject_cast<tmpl::RecordDialog *>(d)->text("组合框_侍奉岗位"), QString());
    type(d, "组合框_职务", "堂委");
    click(d, "超级按钮1");
  });
  command(w, "修改");
  auto rs = db->readTable(kBelievers);
  // Only 张三's duty changes. Unlike an add, the modify files nothing into the committee.
  EXPECT_EQ(rs->text(1, "职务"), QStringLiteral("堂委"));
  EXPECT_EQ(rs->text(0, "职务"), QStringLiteral("无"));
  EXPECT_EQ(count(kCommittee), 0);

  selectRow(w->grid(), 0);
  // The first delete is answered No and keeps both records. The second is answered Yes and removes
  // 李四 from row 0.
  folder.prompts.answers = {Answer::No, Answer::Yes};
  command(w, "删除");
  EXPECT_EQ(count(kBelievers), 2);
  command(w, "删除");
  rs = db->readTable(kBelievers);
  ASSERT_EQ(rs->size(), 1u);
  EXPECT_EQ(rs->text(0, "姓名"), QStringLiteral("张三"));
}

TEST_F(RegisterTest, StaffAndSundaySchoolRegistersAddSearchModifyAndDelete) {
  struct Reg {
    const char *file, *caption;
    QString table;
  };
  const Reg regs[] = {{"dll_committee", "堂委人员管理", kCommittee},
                      {"dll_choir", "诗班人员管理", kChoir},
                      {"dll_sundayschool", "主日学管理", kSchool}};
  for (const Reg &r : regs) {
    SCOPED_TRACE(r.file);
    for (const QString &t : kStaff + QStringList{kBelievers, kSchool})
      ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM %1").arg(Db::quote(t))));
    folder.prompts.log.clear();
    tmpl::ManagementWindow *w = open(r.file, r.caption);
    ASSERT_NE(w, nullptr);
    // Two records are added with every field typed from the table's own field list.
    addThroughDialog(w, registerInputs(*db, r.table, "赵六"));
    addThroughDialog(w, registerInputs(*db, r.table, "钱七"));
    EXPECT_EQ(folder.prompts.texts(), QStringList(2, QStringLiteral("添加数据成功！")));
    auto rs = db->readTable(r.table);
    ASSERT_EQ(rs->size(), 2u);
    // mid(4) drops the four-character prefix of the input name. For example, "组合框_性别" becomes 性别,
    // the column to compare.
    for (const auto &[input, text] : registerInputs(*db, r.table, "赵六"))
      EXPECT_EQ(rs->text(0, input.mid(4)), text) << input.toStdString();
    // Nothing is filed anywhere else.
    for (const QString &t : kStaff + QStringList{kBelievers, kSchool})
      if (t != r.table)
        EXPECT_EQ(count(t), 0) << t.toStdString();

    TC_EXPECT_DIALOG(folder.prompts, [&](QDialog *d) {
      auto *s = qobject_cast<tmpl::SearchWindow *>(d);
      type(d, "编辑框_姓名", "钱");
      ASSERT_EQ(s->model().recordCount(), 1);
      EXPECT_EQ(s->model().text(0, 2), QStringLiteral("钱七"));
    });
    command(w, "查找");

    // Row 0 is 赵六. Its age is changed through the modify dialog.
    selectRow(w->grid(), 0);
    folder.prompts.onDialog = [&](QDialog *d) {
      type(d, "编辑框_年龄", "77");
      click(d, "超级按钮1");
    };
    command(w, "修改");
    EXPECT_EQ(db->readTable(r.table)->text(0, "年龄"), QStringLiteral("77"));

    // Row 1, 钱七, is deleted with the answer Yes, leaving only 赵六.
    selectRow(w->grid(), 1);
    folder.prompts.answers = {Answer::Yes};
    command(w, "删除");
    rs = db->readTable(r.table);
    ASSERT_EQ(rs->size(), 1u);
    EXPECT_EQ(rs->text(0, "姓名"), QStringLiteral("赵六"));
    delete w;
  }
}

TEST_F(RegisterTest, ServicePostBoxFollowsTheServiceKind) {
  // Each of these tables gets a record with kind 探访, so the modify cases have a row to open.
  for (const QString &t : {kBelievers, kChoir, kBand})
    ASSERT_TRUE(db->insert(t, {{"姓名", "甲"}, {"侍奉类别", "探访"}}).has_value());
  struct Step {
    const char *kind;
    bool enabled;
  };
  struct Case {
    const char *file, *caption;
    bool modify;
    bool opensEnabled;
    QList<Step> steps;
  };
  // Believers open enabled for an add. 探访, 诗班组 and an empty kind disable the post box, while 诗班
  // and 乐队 enable it. A believer modify opens on the stored 探访 and so opens disabled. The choir
  // enables the box only for 诗班, and the band keeps it enabled for every kind tried.
  const Case cases[] = {
      {"dll_members", "信徒人员管理", false, true,
       {{"探访", false}, {"诗班", true}, {"乐队", true}, {"诗班组", false}, {"", false}}},
      {"dll_members", "信徒人员管理", true, false, {{"诗班", true}}},
      {"dll_choir", "诗班人员管理", true, true, {{"乐队", false}, {"诗班", true}}},
      {"dll_band", "乐队人员管理", true, true, {{"探访", true}, {"", true}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.modify ? " modify" : " add"));
    tmpl::ManagementWindow *w = open(c.file, c.caption);
    ASSERT_NE(w, nullptr);
    TC_EXPECT_DIALOG(folder.prompts, [&](QDialog *d) {
      auto *post = d->findChild<QComboBox *>("组合框_侍奉岗位");
      ASSERT_NE(post, nullptr);
      EXPECT_EQ(post->isEnabled(), c.opensEnabled);
      // The post text is set before the kinds are typed, so each step can check that disabling
      // keeps it.
      post->setEditText("女高音");
      for (const Step &s : c.steps) {
        type(d, "组合框_侍奉类别", QString::fromUtf8(s.kind));
        EXPECT_EQ(post->isEnabled(), s.enabled) << s.kind;
        EXPECT_EQ(post->currentText(), QStringLiteral("女高音")); // disabling keeps the text
      }
    });
    if (c.modify) {
      selectRow(w->grid(), 0);
      command(w, "修改");
    } else {
      command(w, "增加");
    }
    delete w;
  }
}

TEST_F(RegisterTest, ChoirAndBandRequireTheServicePost) {
  tmpl::ManagementWindow *w = open("dll_band", "乐队人员管理");
  ASSERT_NE(w, nullptr);
  // Only the post is left empty. The band refuses the add with a warning and stores nothing.
  auto inputs = registerInputs(*db, kBand, "孙八");
  for (auto &p : inputs)
    if (p.first == QStringLiteral("组合框_侍奉岗位"))
      p.second.clear();
  addThroughDialog(w, inputs);
  EXPECT_EQ(folder.prompts.texts(),
            QStringList{QStringLiteral("输入的信息不能有空！若信息不确定，则可用“无”或“未知”填写！")});
  EXPECT_EQ(count(kBand), 0);
}

// The workbook-form exports (导出数据 and the search window's 导出结果) write a baptism time that is
// a whole date, in any form the date boxes take, as a date, which sorts as one; any other text of
// the column stays the text it is.
TEST_F(RegisterTest, WorkbookExportsWriteWholeBaptismDatesAsDates) {
  // The values cover three whole dates in different forms, a year only, an impossible date, plain
  // text and an empty value.
  const QStringList baptised = {"2001年3月4日", "2001-03-05", "2001/3/6", "2001年", "2001年2月30日", "不详", ""};
  for (const QString &when : baptised)
    ASSERT_TRUE(db->insert(kBelievers, {{"姓名", "受洗" + when}, {"受洗时间", when}}).has_value());
  tmpl::ManagementWindow *w = open("dll_members", "信徒人员管理");
  ASSERT_NE(w, nullptr);
  QTemporaryDir dir;
  for (const bool searchResult : {false, true}) {
    SCOPED_TRACE(searchResult ? "导出结果" : "导出数据");
    const QString path = dir.filePath(searchResult ? "结果.xlsx" : "数据.xlsx");
    // The queued path answers the export's save-file question.
    folder.prompts.files = {path};
    if (searchResult) {
      TC_EXPECT_DIALOG(folder.prompts, [&](QDialog *d) {
        // The export action inside the search dialog writes the search result.
        d->findChild<QAction *>(QStringLiteral("导出结果"))->trigger();
      });
      command(w, "查找");
    } else {
      command(w, "导出数据");
    }
    ASSERT_TRUE(QFile::exists(path));
    // Type, value and number format of the column headed 受洗时间, from its header down.
    const QString cells = python(QStringLiteral(R"py(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
col = [c.column for c in ws[1] if c.value == "受洗时间"][0]
for row in ws.iter_rows(min_row=1, max_row=ws.max_row, min_col=col, max_col=col):
    c = row[0]
    print("%s:%s:%s" % (type(c.value).__name__, c.value, c.number_format))
)py"),
                                 {path});
    const QString date = QStringLiteral("yyyy\"年\"m\"月\"d\"日\"");
    // Only the three whole dates become datetimes with the date format. Year-only, impossible and
    // plain text stay strings in text format "@", and the empty value is an empty cell with
    // General format.
    EXPECT_EQ(cells.trimmed().split('\n'),
              (QStringList{"str:受洗时间:@", "datetime:2001-03-04 00:00:00:" + date,
                           "datetime:2001-03-05 00:00:00:" + date, "datetime:2001-03-06 00:00:00:" + date,
                           "str:2001年:@", "str:2001年2月30日:@", "str:不详:@", "NoneType:None:General"}));
  }
}
