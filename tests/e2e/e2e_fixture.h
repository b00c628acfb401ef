// The end-to-end fixture: a temporary program folder, the real start-up through the sign-in
// library answered as the administrator, and the main window shown; module windows are opened
// by clicking the toolbar entry and the roll-up item, as a user would.
#pragma once
#include "host_fixture.h"
#include "registers.h" // deleteModuleWindows
#include "managementwindow.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <functional>
#include <QTemporaryDir>

namespace tc::host::test {

inline const QString kBelievers = QStringLiteral("人员管理_信徒人员管理");

class EndToEnd : public HostTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(HostTest::SetUp());
    ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM \"系统信息表\"")));
    ASSERT_TRUE(db->exec(QStringLiteral("INSERT INTO \"系统信息表\" VALUES (?1, ?2, ?3)"),
                         {QStringLiteral("锡安堂"), QStringLiteral("和平路1号"), QStringLiteral("0571-1234567")}));
    // The real start-up: the sign-in library's dialog, answered as the administrator.
    answerSignIn(kAdmin, QString::fromLatin1(kAdminPassword));
    host = std::make_unique<HostWindow>();
    ASSERT_TRUE(host->startUp());
    ASSERT_EQ(folder->prompts.texts(), QStringList{"用户登录成功！"});
    ASSERT_EQ(host->currentUser(), kAdmin);
    folder->prompts.onDialog = nullptr;
    folder->prompts.log.clear();
    folder->prompts.dialogs.clear();
    host->resize(1280, 800);
    host->show();
  }
  void TearDown() override {
    // Module windows hold connections to the folder's database.
    tc::test::deleteModuleWindows();
    host.reset();
    HostTest::TearDown();
  }

  // Clicks the toolbar entry and its roll-up item; the visible top-level window of type W that
  // has the caption as its title.
  template <typename W = tmpl::ManagementWindow>
  W *openFromMenu(const QString &entry, const QString &caption) {
    clickToolbarEntry(*host, entry);
    if (HasFatalFailure())
      return nullptr;
    EXPECT_EQ(host->rollup()->header(), entry);
    clickRollupItem(*host, caption);
    if (HasFatalFailure())
      return nullptr;
    EXPECT_EQ(host->paneText(1), QStringLiteral("  当前操作：") + caption);
    W *found = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *m = qobject_cast<W *>(w); m && m->isVisible() && m->windowTitle() == caption) {
        EXPECT_EQ(found, nullptr) << "two windows " << caption.toStdString();
        found = m;
      }
    EXPECT_NE(found, nullptr) << "no window " << caption.toStdString();
    return found;
  }
  tmpl::ManagementWindow *openBelievers() { return openFromMenu("人员管理", "信徒人员管理"); }

  std::unique_ptr<RecordSet> rows(const QString &table) {
    auto rs = db->readTable(table);
    EXPECT_TRUE(rs.has_value());
    return std::make_unique<RecordSet>(rs ? *rs : RecordSet());
  }
  // The grid column of a field: column 0 is the grid's empty first column.
  static int column(tmpl::ManagementWindow *w, const QString &field) {
    return w->model().fields().indexOf(field) + 1;
  }
  QStringList gridColumn(tmpl::GridModel &m, int column) {
    QStringList out;
    for (int r = 0; r < m.recordCount(); ++r)
      out << m.text(r, column);
    return out;
  }
  QString storedWidths(const char *code) {
    auto v = db->scalar(QStringLiteral("SELECT \"个性列宽\" FROM \"菜单表\" WHERE \"编号\" = ?1"),
                        {QString::fromUtf8(code)});
    return v ? v->toString() : QStringLiteral("<none>");
  }
  qint64 addBeliever(const QString &name, const QString &phone) {
    auto id = db->insert(kBelievers, {{"姓名", name},       {"性别", "女"},      {"职务", "无"},
                                      {"年龄", "40"},       {"联系电话", phone}, {"家庭住址", "城北"},
                                      {"婚姻情况", "未婚"}, {"籍贯", "本地"},    {"学历", "高中"},
                                      {"职业", "农民"},     {"侍奉类别", "无"},  {"受洗情况", "已受洗"},
                                      {"受洗时间", "1999年"}});
    EXPECT_TRUE(id.has_value());
    return id.value_or(0);
  }

  // 查找 of the window, criteria typed by `criteria` into the search window, then its 导出结果
  // into the workbook at path.
  void exportSearchResult(tmpl::ManagementWindow *w, const QString &path,
                          const std::function<void(QDialog *)> &criteria = {}) {
    folder->prompts.files = {path};
    TC_EXPECT_DIALOG(folder->prompts, [&](QDialog *d) {
      if (criteria)
        criteria(d);
      auto *exportResult = d->findChild<QAction *>("导出结果");
      ASSERT_NE(exportResult, nullptr);
      exportResult->trigger();
      d->reject();
    });
    tc::test::command(w, "查找");
    folder->prompts.onDialog = nullptr;
  }

  std::unique_ptr<HostWindow> host;
  QTemporaryDir tmp;
};

} // namespace tc::host::test
