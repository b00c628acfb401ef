#include "username.h"

#include <QByteArrayView>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uscript.h>
#include <unicode/uspoof.h>

namespace tc {
namespace {

// Unicode gives no property to a symbol drawn as an empty cell (U+2800 BRAILLE PATTERN BLANK, the
// hieroglyph blanks); its name is the one place that says so. "BLANK SYMBOL" (U+2422) is a
// visible sign standing for a blank and stays allowed.
bool namedBlank(UChar32 c) {
  char name[128];
  UErrorCode error = U_ZERO_ERROR;
  const int32_t length = u_charName(c, U_UNICODE_CHAR_NAME, name, sizeof name, &error);
  return U_SUCCESS(error) && QByteArrayView(name, length).endsWith(" BLANK");
}

// U+FFFC stands in for an embedded object and has no picture of its own. Private-use and
// unassigned characters have no agreed picture: a font draws them as whatever it holds there,
// often nothing.
bool showsNothing(UChar32 c) {
  const int8_t type = u_charType(c);
  return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR || type == U_PRIVATE_USE_CHAR ||
         type == U_UNASSIGNED || c == 0xFFFC ||
         u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) || namedBlank(c);
}

bool drawnOnItsBase(int8_t type) { return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK; }

// Ideographs, Hangul, kana, Bopomofo and Yi have no place for an accent: fonts draw a mark on them
// inside the character or not at all, so the name shows as the one without it.
bool takesNoMarks(UChar32 base) {
  UErrorCode error = U_ZERO_ERROR;
  switch (uscript_getScript(base, &error)) {
  case USCRIPT_HAN:
  case USCRIPT_HANGUL:
  case USCRIPT_HIRAGANA:
  case USCRIPT_KATAKANA:
  case USCRIPT_BOPOMOFO:
  case USCRIPT_YI:
    return true;
  default:
    return U_FAILURE(error);
  }
}

// A nonspacing or enclosing mark shows only on a letter that takes one, and a pile of them, or
// the same one twice, lies on one spot. Spacing marks (Mc) take room of their own and belong to
// the letter before them, as in Indic vowel signs, so they neither end nor count in the pile.
bool hasUndrawnMarks(const QList<uint> &points) {
  std::optional<UChar32> base;
  QList<UChar32> pile;
  for (const uint point : points) {
    const auto c = static_cast<UChar32>(point);
    const int8_t type = u_charType(c);
    if (type == U_COMBINING_SPACING_MARK)
      continue;
    if (!drawnOnItsBase(type)) {
      base = c;
      pile.clear();
      continue;
    }
    if (!base || !(U_GET_GC_MASK(*base) & U_GC_L_MASK) || takesNoMarks(*base) || pile.contains(c))
      return true;
    pile << c;
    if (pile.size() > 2)
      return true;
  }
  return false;
}

// Configured once; ICU allows its checks to run on one checker from any thread.
const USpoofChecker *spoofChecker() {
  static const USpoofChecker *checker = [] {
    UErrorCode error = U_ZERO_ERROR;
    USpoofChecker *c = uspoof_open(&error);
    if (U_FAILURE(error)) {
      uspoof_close(c);
      return static_cast<USpoofChecker *>(nullptr);
    }
    return c;
  }();
  return checker;
}

const UChar *utf16(const QString &s) { return reinterpret_cast<const UChar *>(s.utf16()); }

// The name with width and case taken out (NFKC with case folding): "Ｐａｕｌ", "PAUL" and "paul"
// all give "paul", and a composed and a decomposed "é" give one form. nullopt when ICU fails.
std::optional<QString> folded(const QString &name) {
  UErrorCode error = U_ZERO_ERROR;
  const UNormalizer2 *nfkcCf = unorm2_getNFKCCasefoldInstance(&error);
  if (U_FAILURE(error))
    return std::nullopt;
  QString out(name.size() * 2 + 8, Qt::Uninitialized);
  int32_t length = unorm2_normalize(nfkcCf, utf16(name), int32_t(name.size()),
                                    reinterpret_cast<UChar *>(out.data()), int32_t(out.size()), &error);
  if (error == U_BUFFER_OVERFLOW_ERROR) {
    error = U_ZERO_ERROR;
    out.resize(length);
    length = unorm2_normalize(nfkcCf, utf16(name), int32_t(name.size()), reinterpret_cast<UChar *>(out.data()),
                              int32_t(out.size()), &error);
  }
  if (U_FAILURE(error))
    return std::nullopt;
  out.truncate(length);
  return out;
}

// 1 when confusable, 0 when not, -1 when ICU failed.
int confusable(const USpoofChecker *checker, const QString &a, const QString &b) {
  UErrorCode error = U_ZERO_ERROR;
  const int32_t found =
      uspoof_areConfusable(checker, utf16(a), int32_t(a.size()), utf16(b), int32_t(b.size()), &error);
  return U_FAILURE(error) ? -1 : found != 0;
}

} // namespace

QString trimmedUserName(const QString &typed) {
  // QChar::isSpace covers the ideographic space U+3000 as well as tabs and ASCII blanks.
  return typed.trimmed();
}

bool hasInvisibleCharacters(const QString &name) {
  // By code point: a variation selector or a language tag may lie outside the BMP.
  const QList<uint> points = name.toUcs4();
  for (qsizetype i = 0; i < points.size(); ++i) {
    const auto c = static_cast<UChar32>(points[i]);
    if (c == U' ') {
      // Two spaces look like one, and one at an end like none.
      if (i == 0 || i + 1 == points.size() || points[i + 1] == U' ')
        return true;
    } else if (u_isUWhiteSpace(c) || showsNothing(c)) {
      return true;
    }
  }
  return hasUndrawnMarks(points);
}

std::optional<QString> lookAlikeUserName(const QString &name, const QStringList &existing, bool *ok) {
  if (ok)
    *ok = false;
  const USpoofChecker *checker = spoofChecker();
  const auto foldedName = folded(name);
  if (!checker || !foldedName)
    return std::nullopt;
  for (const QString &other : existing) {
    // The very same name is not a look-alike: adding it is refused as a second row of it.
    if (other == name || other.isEmpty())
      continue;
    const auto foldedOther = folded(other);
    if (!foldedOther)
      return std::nullopt;
    // Confusables data knows Cyrillic а and capital I for l but not case, and folding alone
    // would lose "PauI": both are asked.
    const int raw = confusable(checker, name, other);
    const int afterFolding = *foldedName == *foldedOther ? 1 : confusable(checker, *foldedName, *foldedOther);
    if (raw < 0 || afterFolding < 0)
      return std::nullopt;
    if (raw || afterFolding) {
      if (ok)
        *ok = true;
      return other;
    }
  }
  if (ok)
    *ok = true;
  return std::nullopt;
}

} // namespace tc
