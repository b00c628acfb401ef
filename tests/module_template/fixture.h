/*
 * Shared setup for the module template tests. schoolProfile describes the 小组管理_主日学管理 table, its
 * dialog inputs and its search inputs. WindowTest opens a ManagementWindow on that profile inside
 * a temporary program folder. SetUp opens the database and calls the module's entry once, so the
 * module's state holds a user and title before any window is built. open() then replaces any
 * earlier window, and names() and gridNames() read the rows back from the table and from the grid.
 */
#pragma once
// A management window over the Sunday school table, built straight from a profile.
#include "editdialog.h"
#include "grid.h"
#include "managementwindow.h"
#include "searchwindow.h"
#include "support.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QMenu>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>

namespace tc::test {

inline const QString kTable = QStringLiteral("小组管理_主日学管理");

inline tmpl::ModuleProfile schoolProfile() {
  using tmpl::combo;
  using tmpl::edit;
  tmpl::ModuleProfile p;
  p.table = kTable;
  p.widthKey = QStringLiteral("1003_01");
  p.dialogGroup = QStringLiteral("主日学人员信息");
  p.dialogInputs = {edit("编号"),     edit("姓名"),      combo("性别"), edit("年龄"),
                    edit("联系电话"), edit("家庭住址"),  combo("籍贯"), combo("学历"),
                    combo("受洗情况"), edit("受洗时间")};
  p.photoField = QStringLiteral("照片");
  p.searchTitle = QStringLiteral("主日学人员信息查找");
  p.searchInputs = p.dialogInputs;
  return p;
}

// A full set of inputs for the school profile.
inline QList<QPair<QString, QString>> schoolInputs(const QString &name) {
  // Keys are input object names: 编辑框_ for edit inputs and 组合框_ for combo inputs, followed by the
  // field. 编号 is left out.
  return {{"编辑框_姓名", name},      {"组合框_性别", "女"},       {"编辑框_年龄", "12"},
          {"编辑框_联系电话", "123"}, {"编辑框_家庭住址", "城南"}, {"组合框_籍贯", "本地"},
          {"组合框_学历", "小学"},    {"组合框_受洗情况", "未受洗"}, {"编辑框_受洗时间", "无"}};
}

class WindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    db = folder.open();
    // entry runs before any window exists, and open() builds windows itself rather than through
    // entry.
    module.entry(0, 0, "tester", false, "主日学管理");
  }
  void TearDown() override { delete window; }

  tmpl::ManagementWindow *open() {
    delete window;
    window = new tmpl::ManagementWindow(profile, module);
    // With delete-on-close turned off, a closed window stays alive, and the delete in open() or
    // TearDown is its only deletion.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->show();
    return window;
  }
  qint64 addRow(const QString &name, const QString &sex = QStringLiteral("男")) {
    auto id = db->insert(kTable, {{"姓名", name}, {"性别", sex}, {"年龄", "10"}, {"联系电话", "1"},
                                  {"家庭住址", "x"}, {"籍贯", "y"}, {"学历", "z"},
                                  {"受洗情况", "w"}, {"受洗时间", "v"}});
    EXPECT_TRUE(id.has_value());
    return id.value_or(0);
  }
  QStringList names() {
    QStringList out;
    auto rs = db->query(QStringLiteral("SELECT \"姓名\" FROM \"小组管理_主日学管理\" ORDER BY rowid"));
    // A failed query leaves rs empty, and names() then returns an empty list.
    for (size_t i = 0; rs && i < rs->size(); ++i)
      out << rs->text(i, 0);
    return out;
  }
  QStringList gridNames(const tmpl::GridModel &m) {
    QStringList out;
    for (int r = 0; r < m.recordCount(); ++r)
      out << m.text(r, 2);
    return out;
  }

  ProgramFolder folder;
  std::unique_ptr<Db> db;
  tmpl::Module module{QStringLiteral("099"), QStringLiteral("测试"), nullptr};
  tmpl::ModuleProfile profile = schoolProfile();
  tmpl::ManagementWindow *window = nullptr;
};

} // namespace tc::test
