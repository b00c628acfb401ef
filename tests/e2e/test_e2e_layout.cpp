// Every window a menu item opens, checked for what a user sees first: where the window stands,
// whether the inputs of its group boxes sit inside the frames instead of across their titles,
// whole dates in the grid and the item's caption whole in the status bar.
#include "e2e_fixture.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QSet>

namespace tc::host::test {
namespace {

// The top-level windows shown now.
QSet<QWidget *> shownWindows() {
  QSet<QWidget *> out;
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w->isVisible())
      out.insert(w);
  return out;
}

// Child widgets of a group box that reach above the frame's inside, by object name or class.
QStringList acrossTheTitle(const QGroupBox *group) {
  QStringList out;
  const int top = group->contentsRect().top();
  for (QObject *o : group->children())
    if (auto *c = qobject_cast<QWidget *>(o); c && !c->isWindow() && !c->isHidden() && c->y() < top)
      out << (c->objectName().isEmpty() ? QString::fromLatin1(c->metaObject()->className()) : c->objectName()) +
                 QStringLiteral(" at %1 above %2").arg(c->y()).arg(top);
  return out;
}

} // namespace

TEST_F(EndToEnd, EveryMenuWindowStandsOnTheScreenWithItsInputsInsideTheirFrames) {
  // Every roll-up item with a library, under its toolbar entry, in the menu table's order.
  auto items = db->query(QStringLiteral("SELECT p.\"菜单名\", c.\"菜单名\" FROM \"菜单表\" c JOIN \"菜单表\" p "
                                        "ON p.\"编号\" = c.\"上级编号\" WHERE c.\"菜单类别\" = '卷帘菜单' "
                                        "AND c.\"调用DLL\" <> '' "
                                        "ORDER BY c.rowid"));
  ASSERT_TRUE(items.has_value());
  ASSERT_GE(items->size(), 25u);
  // A small screen of the kind church offices still use: a window that ends below it hides its
  // buttons or rows.
  const QRect screen(0, 0, 1024, 768);
  for (size_t i = 0; i < items->size(); ++i) {
    const QString entry = items->text(i, 0), caption = items->text(i, 1);
    SCOPED_TRACE(caption.toStdString());
    const QSet<QWidget *> before = shownWindows();
    clickToolbarEntry(*host, entry);
    clickRollupItem(*host, caption);
    // The status bar names the item in full.
    auto *pane = host->findChild<QLabel *>(QStringLiteral("状态条_窗格1"));
    ASSERT_NE(pane, nullptr);
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_TRUE(pane->text().endsWith(caption));
    EXPECT_GE(pane->contentsRect().width(), pane->fontMetrics().horizontalAdvance(pane->text()));
    QSet<QWidget *> opened = shownWindows() - before;
    ASSERT_EQ(opened.size(), 1);
    QWidget *w = *opened.begin();
    EXPECT_TRUE(w->testAttribute(Qt::WA_Moved)) << "left to the window manager's placing";
    EXPECT_TRUE(screen.contains(w->geometry())) << w->geometry().x() << "," << w->geometry().y() << " "
                                                << w->width() << "x" << w->height();
    for (QGroupBox *g : w->findChildren<QGroupBox *>())
      EXPECT_EQ(acrossTheTitle(g), QStringList()) << g->title().toStdString();
    // A date column shows the whole of a date with a two-digit month and day, whether the date
    // is kept as a date or as text; a money column is shown as money, as wide as its amounts.
    if (auto *m = qobject_cast<tmpl::ManagementWindow *>(w)) {
      const int date = m->grid()->fontMetrics().horizontalAdvance(QStringLiteral("2026年12月14日"));
      // The text fields that hold dates, as the office types them.
      const QStringList textDates{"日期", "到期日期", "受洗时间", "购置日期"};
      for (const Field &f : db->fields(m->profile().table)) {
        const int k = int(m->model().fields().indexOf(f.name)) + 1;
        if (k < 1)
          continue;
        SCOPED_TRACE(f.name.toStdString());
        if (f.kind == FieldKind::DateTime || (f.kind == FieldKind::Text && textDates.contains(f.name)))
          EXPECT_GE(m->grid()->horizontalHeader()->sectionSize(k), date + 6);
        if (f.kind == FieldKind::Money)
          EXPECT_EQ(m->model().columnFormat(k), tmpl::CellFormat::Money);
        tc::test::expectWholeColumn(m->grid(), k);
      }
    }
    w->close();
    tc::test::deleteModuleWindows();
  }
}

} // namespace tc::host::test
