#pragma once
// The finance libraries, loaded from a temporary program folder and opened through their entry.
#include "datebox.h"
#include "editdialog.h"
#include "library.h"
#include "managementwindow.h"
#include "module_abi.h"
#include "paths.h"
#include "registers.h"
#include "searchwindow.h"
#include "support.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>

namespace tc::test {

inline void *financeLibrary(const QString &file) { return moduleLibrary(file); }

class FinanceTest : public ::testing::Test {
protected:
  void SetUp() override { db = folder.open(); }
  void TearDown() override {
    deleteModuleWindows();
    // The windows of the single-window libraries.
    QList<QPointer<QWidget>> open;
    for (QWidget *w : QApplication::topLevelWidgets())
      if (!caption_.isEmpty() && w->windowTitle() == caption_)
        open << w;
    for (const auto &w : open)
      delete w.data();
  }

  // Opens a library as the main program does: its entry with the menu caption; the visible
  // top-level window of type W that has the caption as its title.
  template <typename W = tmpl::ManagementWindow> W *open(const QString &file, const QString &caption) {
    auto entry = reinterpret_cast<tc_entry_fn>(findSymbol(financeLibrary(file), exports::entry));
    EXPECT_NE(entry, nullptr);
    if (!entry)
      return nullptr;
    caption_ = caption;
    const QByteArray c = caption.toUtf8();
    EXPECT_TRUE(entry(0, 0, "tester", false, c.constData()));
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *m = qobject_cast<W *>(w); m && m->isVisible() && m->windowTitle() == caption)
        return m;
    ADD_FAILURE() << "no window " << caption.toStdString();
    return nullptr;
  }

  QString label(QWidget *w) {
    auto *l = w->findChild<QLabel *>(QStringLiteral("透明标签1"));
    return l ? l->text() : QStringLiteral("<no label>");
  }
  // An income row; an invalid source or note stays NULL.
  void addIncome(const QString &date, double amount, const QVariant &source, const QVariant &note = QStringLiteral("无")) {
    tmpl::FieldValues v{{"收入日期", date}, {"收入金额", amount}, {"经手人", "王"}, {"审核", "李"}};
    if (source.isValid())
      v.append({QStringLiteral("收入来源"), source});
    if (note.isValid())
      v.append({QStringLiteral("备注"), note});
    ASSERT_TRUE(db->insert("收入管理", v));
  }
  // Rows of a ledger: a category or note of nullptr stays NULL.
  struct Entry {
    const char *date;
    double amount;
    const char *category;
    const char *note = "无";
  };
  void addIncomes(std::initializer_list<Entry> rows) {
    auto text = [](const char *t) { return t ? QVariant(QString::fromUtf8(t)) : QVariant(); };
    for (const Entry &r : rows)
      addIncome(QString::fromUtf8(r.date), r.amount, text(r.category), text(r.note));
  }
  void addExpense(const Entry &r) {
    ASSERT_TRUE(db->insert("支出管理", {{"支出日期", r.date}, {"支出金额", r.amount}, {"支出用途", "电"},
                                        {"支出分类", r.category}, {"经手人", "王"}, {"审核", "李"}, {"备注", r.note}}));
  }
  int count(const QString &table) {
    auto v = db->scalar(QStringLiteral("SELECT count(*) FROM %1").arg(Db::quote(table)));
    return v ? v->toInt() : -1;
  }
  static void setDate(QWidget *parent, const QString &name, const QDate &date) {
    auto *d = parent->findChild<tmpl::DatePicker *>(name);
    ASSERT_NE(d, nullptr) << name.toStdString();
    d->setDate(date);
  }
  // The dialog opened by a toolbar command: inputs typed, the date set, then its save pressed.
  // The titles of the dialogs run, in order.
  QStringList saveThroughDialog(QWidget *window, const QString &commandCaption,
                                const QList<QPair<QString, QString>> &inputs,
                                const QString &dateBox = {}, const QDate &date = {}) {
    QStringList titles;
    folder.prompts.onDialog = [&](QDialog *d) {
      titles << d->windowTitle();
      if (!dateBox.isEmpty())
        setDate(d, dateBox, date);
      for (const auto &[name, text] : inputs)
        type(d, name, text);
      click(d, QStringLiteral("超级按钮1"));
      d->reject();
    };
    command(window, commandCaption);
    folder.prompts.onDialog = nullptr;
    return titles;
  }

  ProgramFolder folder;
  std::unique_ptr<Db> db;
  QString caption_;
  QTemporaryDir tmp;
};

} // namespace tc::test
