// What a new user name draws as in the fonts the program shows names in: no name that adding a
// user accepts may draw exactly as the name it extends by one character.
#include "admin_fixture.h"
#include "permissionwindow.h"
#include "username.h"
#include "userwindow.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QRawFont>
#include <QStatusBar>
#include <QTextLayout>
#include <unicode/uchar.h>

namespace tc::admin::test {
namespace {

// Draws texts as the lists and the status panes draw a cell: one line, left and centred.
class Drawing {
public:
  Drawing(const QFont &font, const QString &base) : font_(font) {
    const QFontMetrics metrics(font);
    // Room for a wide symbol or a mark hanging off either end of the longest candidate.
    image_ = QImage(2 * kMargin + metrics.horizontalAdvance(base) + 4 * metrics.height(), 3 * metrics.height(),
                    QImage::Format_ARGB32_Premultiplied);
  }
  QImage draw(const QString &text) {
    image_.fill(Qt::white);
    QPainter painter(&image_);
    painter.setFont(font_);
    painter.setPen(Qt::black);
    painter.drawText(QRectF(kMargin, 0, image_.width() - kMargin, image_.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text);
    painter.end();
    return image_.copy();
  }

private:
  static constexpr int kMargin = 24;
  QFont font_;
  QImage image_;
};

QString hex(char32_t c) { return QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper(); }

// Where a character that draws nothing hides: the marks, other symbols and private-use
// characters of the BMP.
QList<char32_t> candidates() {
  QList<char32_t> out;
  for (char32_t c = 0; c < 0x10000; ++c) {
    if (c >= 0xD800 && c < 0xE000)
      continue;
    switch (u_charType(UChar32(c))) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_OTHER_SYMBOL:
    case U_PRIVATE_USE_CHAR:
      out << c;
      break;
    default:
      break;
    }
  }
  return out;
}

// As adding the user judges the name beside the one it extends.
bool accepted(const QString &name, const QString &existing) {
  bool ok = false;
  return !hasInvisibleCharacters(name) && !lookAlikeUserName(name, {existing}, &ok) && ok;
}

class NameDrawingTest : public AdminTest {};

TEST_F(NameDrawingTest, NoAcceptedNameDrawsAsTheNameItExtendsByOneCharacter) {
  signedInAs(QStringLiteral("超级管理员"));
  QDialog *users = keep(createUserWindow(module));
  QDialog *permissions = keep(createPermissionWindow(module));
  ASSERT_NE(users, nullptr);
  ASSERT_NE(permissions, nullptr);
  showPage(users, QStringLiteral("删除用户"));
  auto *list = users->findChild<QTreeWidget *>(QStringLiteral("超级列表框_人员"));
  ASSERT_NE(list, nullptr);
  QLabel *pane = nullptr;
  for (QLabel *label : permissions->findChild<QStatusBar *>()->findChildren<QLabel *>())
    if (label->text().contains(QStringLiteral("当前操作员：超级管理员")))
      pane = label;
  ASSERT_NE(pane, nullptr);
  // The fonts names are shown in, taken from the windows: the user list's and the operator
  // pane's (the skin names its family for the windows, which Qt does not hand down to their
  // lists and labels; the main window's status bar, which sets none, has the same), and the
  // skin's own on the window.
  QList<QFont> fonts;
  for (const QFont &f : {list->font(), pane->font(), users->font()})
    if (!fonts.contains(f))
      fonts << f;
  ASSERT_TRUE(QFontDatabase::families().contains(QStringLiteral("Noto Sans CJK SC")));
  EXPECT_EQ(QFontInfo(users->font()).family(), QStringLiteral("Noto Sans CJK SC"));
  // Offscreen finds the fonts a display finds: the ideographs are drawn from a CJK face, not as
  // boxes of a stand-in.
  for (const QFont &f : fonts) {
    QTextLayout layout(QStringLiteral("超级管理员"), f);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun &run : layout.glyphRuns())
      EXPECT_TRUE(run.rawFont().familyName().startsWith(QStringLiteral("Noto Sans CJK")))
          << run.rawFont().familyName().toStdString();
  }

  const QList<char32_t> all = candidates();
  ASSERT_GT(all.size(), 10000);
  QStringList refusedAlike;
  for (const QFont &font : fonts) {
    // The super administrator, one ideograph as the shortest name, and a Latin name whose last
    // letter takes marks.
    for (const QString &base : {QStringLiteral("超级管理员"), QStringLiteral("超"), QStringLiteral("Paul")}) {
      const QString where = QFontInfo(font).family() + QLatin1Char(' ') + base + QLatin1Char(' ');
      Drawing drawing(font, base);
      const QImage alone = drawing.draw(base);
      ASSERT_NE(alone, drawing.draw(QString())) << where.toStdString();
      for (const char32_t c : all) {
        const QString name = base + QStringView(QChar::fromUcs4(c)).toString();
        if (drawing.draw(name) != alone)
          continue;
        const bool accept = accepted(name, base);
        EXPECT_FALSE(accept) << (where + hex(c) + QStringLiteral(" is accepted but draws as ") + base).toStdString();
        if (!accept)
          refusedAlike << where + hex(c);
      }
    }
  }
  // The drawing sees what the rules are for: U+FFFC draws nothing, and neither does U+E202 (in
  // OpenSymbol, which comes with LibreOffice, an empty glyph).
  for (const char32_t c : {0xFFFC, 0xE202})
    EXPECT_TRUE(refusedAlike.contains(QFontInfo(fonts.front()).family() + QStringLiteral(" 超级管理员 ") + hex(c)))
        << hex(c).toStdString() << " " << refusedAlike.join(QLatin1Char(',')).toStdString();
}

} // namespace
} // namespace tc::admin::test
