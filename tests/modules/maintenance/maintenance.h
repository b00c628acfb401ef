#pragma once
// The data-maintenance libraries loaded from a temporary program folder and driven through their
// windows; effects are checked in the folder's encrypted database and data folder.
#include "library.h"
#include "module_abi.h"
#include "support.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QListWidget>
#include <QPointer>
#include <QTest>
#include <map>

namespace tc::test {

// Every table of a database with its rows as text (rowid first, each value with its kind), for
// before/after comparisons that print readably.
using Snapshot = std::map<QString, QStringList>;

inline QString describe(const QVariant &v) {
  if (!v.isValid() || v.isNull())
    return QStringLiteral("<null>");
  if (v.typeId() == QMetaType::QByteArray)
    return QStringLiteral("<%1 bytes %2>")
        .arg(v.toByteArray().size())
        .arg(QString::fromLatin1(QCryptographicHash::hash(v.toByteArray(), QCryptographicHash::Sha1).toHex().left(12)));
  return QString::fromLatin1(v.typeName()) + QLatin1Char(':') + v.toString();
}

inline Snapshot snapshot(Db &db) {
  Snapshot out;
  for (const QString &table : db.tables()) {
    auto rs = db.query(QStringLiteral("SELECT rowid, * FROM %1 ORDER BY rowid").arg(Db::quote(table)));
    EXPECT_TRUE(rs.has_value()) << table.toStdString();
    QStringList &rows = out[table];
    for (size_t i = 0; rs && i < rs->size(); ++i) {
      QStringList values;
      for (const QVariant &v : rs->rows[i].values)
        values << describe(v);
      rows << values.join(QLatin1Char('|'));
    }
  }
  return out;
}

class MaintenanceTest : public ::testing::Test {
protected:
  void SetUp() override { db = folder.open(); }
  void TearDown() override {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->objectName() == QStringLiteral("数据字典") || w->objectName() == QStringLiteral("恢复数据库"))
        delete w;
  }

  // Calls the library's entry as the main program does and returns the window it opened.
  static QWidget *open(const char *library, const QString &caption, const QString &user, const QString &windowName) {
    QString error;
    void *h = loadLibrary(moduleLibraryPath(QString::fromUtf8(library) + ".dll"), &error);
    EXPECT_NE(h, nullptr) << error.toStdString();
    auto entry = reinterpret_cast<tc_entry_fn>(findSymbol(h, exports::entry));
    EXPECT_NE(entry, nullptr);
    if (!entry)
      return nullptr;
    EXPECT_TRUE(entry(0, 0, user.toUtf8().constData(), false, caption.toUtf8().constData()));
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->objectName() == windowName && w->isVisible())
        return w;
    ADD_FAILURE() << "no window " << windowName.toStdString();
    return nullptr;
  }

  static QStringList items(QListWidget *list) {
    QStringList out;
    for (int i = 0; list && i < list->count(); ++i)
      out << list->item(i)->text();
    return out;
  }
  // Clicks the item with that text, as a user choosing it.
  static void choose(QListWidget *list, const QString &text);

  ProgramFolder folder;
  std::unique_ptr<Db> db;
};

inline void MaintenanceTest::choose(QListWidget *list, const QString &text) {
  ASSERT_NE(list, nullptr);
  const auto found = list->findItems(text, Qt::MatchExactly);
  ASSERT_EQ(found.size(), 1) << text.toStdString();
  list->scrollToItem(found.front());
  const QRect r = list->visualItemRect(found.front());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
  ASSERT_EQ(list->selectedItems().value(0), found.front());
}

} // namespace tc::test
