#pragma once
// The service, group and roster libraries loaded from the program folder, opened as the main
// program opens them, and the staff rows their pickers offer.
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
#include <QLineEdit>
#include <QPointer>
#include <QTableView>
#include <QTest>

namespace tc::test {

inline const QString kSundayService = QStringLiteral("圣工管理_主日圣工");
inline const QString kFunerals = QStringLiteral("圣工管理_丧事圣工");
inline const QString kVisits = QStringLiteral("圣工管理_探访圣工");
inline const QString kCanteen = QStringLiteral("小组管理_食堂");
inline const QString kPreaching = QStringLiteral("事工安排_主日事工");
inline const QString kMeetings = QStringLiteral("事工安排_每周聚会");
inline const QString kCommitteeTable = QStringLiteral("人员管理_堂委人员管理");
inline const QString kChoirTable = QStringLiteral("人员管理_诗班人员管理");
inline const QString kPreachersTable = QStringLiteral("人员管理_证道人员管理");

struct ServiceLibrary {
  const char *file, *number, *code, *table;
};
// The five libraries on the management window, with their menu code.
inline const ServiceLibrary kGridLibraries[] = {
    {"dll_sundayservice", "011", "1001_01", "圣工管理_主日圣工"},
    {"dll_funerals", "012", "1001_02", "圣工管理_丧事圣工"},
    {"dll_visitwork", "013", "1001_03", "圣工管理_探访圣工"},
    {"dll_canteen", "015", "1003_03", "小组管理_食堂"},
    {"dll_preachroster", "026", "1002_01", "事工安排_主日事工"},
};

inline QStringList items(QComboBox *c) {
  QStringList out;
  for (int i = 0; c && i < c->count(); ++i)
    out << c->itemText(i);
  return out;
}

class ServiceTest : public ::testing::Test {
protected:
  void SetUp() override { db = folder.open(); }
  void TearDown() override {
    deleteModuleWindows();
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->objectName() == QStringLiteral("meeting_window"))
        delete w;
  }

  void *library(const QString &file) {
    QString error;
    void *h = loadLibrary(moduleLibraryPath(file + ".dll"), &error);
    EXPECT_NE(h, nullptr) << error.toStdString();
    return h;
  }
  // The caption of a menu row.
  QString caption(const QString &code) {
    auto v = db->scalar(QStringLiteral("SELECT \"菜单名\" FROM \"菜单表\" WHERE \"编号\"=?1"), {code});
    return v ? v->toString() : QString();
  }
  // Calls the library's entry with the caption; the visible top-level window with that title.
  QWidget *open(const QString &file, const QString &caption) {
    auto entry = reinterpret_cast<tc_entry_fn>(findSymbol(library(file), exports::entry));
    EXPECT_NE(entry, nullptr);
    if (!entry)
      return nullptr;
    const QByteArray c = caption.toUtf8();
    if (!entry(0, 0, "tester", false, c.constData()))
      return nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowTitle() == caption)
        return w;
    return nullptr;
  }
  tmpl::ManagementWindow *openGrid(const ServiceLibrary &lib) {
    auto *w = qobject_cast<tmpl::ManagementWindow *>(
        open(QString::fromUtf8(lib.file), caption(QString::fromUtf8(lib.code))));
    EXPECT_NE(w, nullptr) << lib.file;
    return w;
  }
  tmpl::ManagementWindow *openGrid(const char *file) {
    for (const ServiceLibrary &lib : kGridLibraries)
      if (QByteArray(lib.file) == file)
        return openGrid(lib);
    ADD_FAILURE() << file;
    return nullptr;
  }

  int count(const QString &table) {
    auto v = db->scalar(QStringLiteral("SELECT count(*) FROM %1").arg(Db::quote(table)));
    return v ? v->toInt() : -1;
  }
  RecordSet rows(const QString &table) {
    auto rs = db->readTable(table);
    EXPECT_TRUE(rs.has_value());
    return rs ? *rs : RecordSet();
  }
  // A record with every field filled (a field's own name, or a date) but those given.
  void insertFull(const QString &table, const QList<QPair<QString, QVariant>> &given) {
    QList<QPair<QString, QVariant>> all;
    for (const Field &f : db->fields(table)) {
      if (f.kind == FieldKind::AutoNumber)
        continue;
      auto it = std::find_if(given.begin(), given.end(), [&](const auto &p) { return p.first == f.name; });
      if (it != given.end())
        all.append(*it);
      else
        all.append({f.name, f.kind == FieldKind::DateTime ? QVariant("2000-01-01") : QVariant(f.name)});
    }
    ASSERT_TRUE(db->insert(table, all).has_value()) << db->lastError().toStdString();
  }
  void addPeople(const QString &table, const QStringList &names) {
    for (const QString &n : names)
      ASSERT_TRUE(db->insert(table, {{"姓名", n}}).has_value());
  }
  // Runs the window's command with a dialog driver; true when a dialog was run.
  bool withDialog(QWidget *window, const QString &command, const std::function<void(QDialog *)> &drive) {
    const qsizetype before = folder.prompts.dialogs.size();
    folder.prompts.onDialog = [&](QDialog *d) {
      drive(d);
      if (d->isVisible())
        d->reject();
    };
    tc::test::command(window, command);
    folder.prompts.onDialog = nullptr;
    return folder.prompts.dialogs.size() > before;
  }
  // Types a date into a date-entry box and finishes it with Return, as a user does.
  static void typeDate(QWidget *parent, const QString &name, const QString &text) {
    type(parent, name, text);
    if (auto *e = parent->findChild<QLineEdit *>(name))
      QTest::keyClick(e, Qt::Key_Return);
  }

  ProgramFolder folder;
  std::unique_ptr<Db> db;
  QTemporaryDir tmp;
};

} // namespace tc::test
