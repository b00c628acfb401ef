// What a new user name draws as in the fonts the program shows names in: no name that adding a
// user accepts may draw exactly as the name it extends by one character, before or after it.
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
#include <unicode/uspoof.h>
#include <unicode/utf16.h>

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

// Where a character that draws nothing or a speck hides: the marks, symbols, punctuation, spaces
// and private-use characters of the BMP, and the letters and digits Unicode's confusables data
// takes for punctuation (U+1427 CANADIAN SYLLABICS FINAL MIDDLE DOT, U+0660 ARABIC-INDIC DIGIT
// ZERO).
QList<char32_t> candidates() {
  UErrorCode error = U_ZERO_ERROR;
  USpoofChecker *checker = uspoof_open(&error);
  EXPECT_TRUE(U_SUCCESS(error));
  const auto punctuation = [](UChar32 c) {
    return (U_GET_GC_MASK(c) & (U_GC_P_MASK | U_GC_S_MASK | U_GC_Z_MASK)) != 0;
  };
  const auto drawnAsPunctuation = [&](char32_t c) {
    const UChar in[1] = {UChar(c)};
    UChar out[16];
    UErrorCode e = U_ZERO_ERROR;
    const int32_t n = uspoof_getSkeleton(checker, 0, in, 1, out, 16, &e);
    if (U_FAILURE(e) || n == 0)
      return false;
    for (int32_t i = 0; i < n;) {
      UChar32 p;
      U16_NEXT(out, i, n, p);
      if (!punctuation(p))
        return false;
    }
    return true;
  };
  QList<char32_t> out;
  for (char32_t c = 0; c < 0x10000; ++c) {
    if (c >= 0xD800 && c < 0xE000)
      continue;
    switch (u_charType(UChar32(c))) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_PRIVATE_USE_CHAR:
    case U_SPACE_SEPARATOR:
      out << c;
      break;
    case U_UNASSIGNED:
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      break;
    default:
      if (punctuation(UChar32(c)) || drawnAsPunctuation(c))
        out << c;
      break;
    }
  }
  uspoof_close(checker);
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
        const QString one = QStringView(QChar::fromUcs4(c)).toString();
        // After the name and before it (a right-to-left sign before it is drawn after it).
        for (const QString &name : {base + one, one + base}) {
          if (drawing.draw(name) != alone)
            continue;
          const bool accept = accepted(name, base);
          const QString at = where + (name.startsWith(base) ? QString() : QStringLiteral("before ")) + hex(c);
          EXPECT_FALSE(accept) << (at + QStringLiteral(" is accepted but draws as ") + base).toStdString();
          if (!accept)
            refusedAlike << at;
        }
      }
    }
  }
  // A dot draws as a speck, not as nothing: the names with one are refused by the reading
  // without punctuation, not by the drawing above.
  for (const QFont &font : fonts)
    for (const auto &[name, base] : {std::pair{QStringLiteral("超级管理员."), QStringLiteral("超级管理员")},
                                     {QStringLiteral("超级管理员\u2027"), QStringLiteral("超级管理员")},
                                     {QStringLiteral("\u05BE超级管理员"), QStringLiteral("超级管理员")},
                                     {QStringLiteral("管理员\u1427"), QStringLiteral("管理员")}}) {
      Drawing drawing(font, base);
      EXPECT_NE(drawing.draw(name), drawing.draw(base)) << name.toStdString();
      EXPECT_FALSE(accepted(name, base)) << name.toStdString();
    }
  // The drawing sees what the rules are for: U+FFFC draws nothing, and neither does U+E202 (in
  // OpenSymbol, which comes with LibreOffice, an empty glyph).
  for (const char32_t c : {0xFFFC, 0xE202})
    EXPECT_TRUE(refusedAlike.contains(QFontInfo(fonts.front()).family() + QStringLiteral(" 超级管理员 ") + hex(c)))
        << hex(c).toStdString() << " " << refusedAlike.join(QLatin1Char(',')).toStdString();
}

} // namespace
} // namespace tc::admin::test
