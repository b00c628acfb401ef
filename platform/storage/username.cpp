#include "username.h"

#include <QByteArrayView>
#include <algorithm>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uscript.h>
#include <unicode/uset.h>
#include <unicode/uspoof.h>
#include <unicode/utf16.h>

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

// The marks of a letter all belong to its own script (Hebrew points, Tibetan subjoined letters,
// Myanmar medials and vowels): the script's shaping gives each a place of its own, unlike the
// accents every script shares, which stack on one spot.
bool marksOfItsScript(UChar32 base, const QList<UChar32> &marks) {
  UErrorCode error = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(base, &error);
  if (U_FAILURE(error) || script == USCRIPT_COMMON || script == USCRIPT_INHERITED)
    return false;
  return std::all_of(marks.begin(), marks.end(), [&](UChar32 m) { return uscript_hasScript(m, script); });
}

// The marks inside a letter Unicode encodes whole (ú holds U+0301), by its canonical
// decomposition.
QList<UChar32> marksInside(const UNormalizer2 *nfc, UChar32 letter) {
  QList<UChar32> out;
  UChar parts[32];
  UErrorCode error = U_ZERO_ERROR;
  const int32_t n = nfc ? unorm2_getDecomposition(nfc, letter, parts, 32, &error) : -1;
  for (int32_t i = 0; U_SUCCESS(error) && i < n;) {
    UChar32 p;
    U16_NEXT(parts, i, n, p);
    if (drawnOnItsBase(u_charType(p)))
      out << p;
  }
  return out;
}

// A nonspacing or enclosing mark shows only on a letter that takes one, and a pile of them, or
// the same one twice, lies on one spot. Spacing marks (Mc) take room of their own and belong to
// the letter before them, as in Indic vowel signs, so they neither end nor count in the pile.
// Judged on the composed form (NFC): a letter Unicode encodes whole with its accents (が, ᾄ)
// carries them as a letter, and only the marks after it count; one of those that repeats an
// accent inside it lies on the same spot. A letter takes two marks; a third only when all three
// are of its script, as a Hebrew shin takes dagesh, shin dot and vowel and a Tibetan letter two
// subjoined letters and a vowel.
bool hasUndrawnMarks(const QList<uint> &composedPoints, const UNormalizer2 *nfc) {
  std::optional<UChar32> base;
  QList<UChar32> inside, pile;
  for (const uint point : composedPoints) {
    const auto c = static_cast<UChar32>(point);
    const int8_t type = u_charType(c);
    if (type == U_COMBINING_SPACING_MARK)
      continue;
    if (!drawnOnItsBase(type)) {
      base = c;
      inside = marksInside(nfc, c);
      pile.clear();
      continue;
    }
    if (!base || !(U_GET_GC_MASK(*base) & U_GC_L_MASK) || takesNoMarks(*base) || pile.contains(c) ||
        inside.contains(c))
      return true;
    pile << c;
    if (pile.size() > 3 || (pile.size() == 3 && !marksOfItsScript(*base, pile)))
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

std::optional<QString> normalized(const UNormalizer2 *form, const QString &name) {
  UErrorCode error = U_ZERO_ERROR;
  QString out(name.size() * 2 + 8, Qt::Uninitialized);
  int32_t length = unorm2_normalize(form, utf16(name), int32_t(name.size()),
                                    reinterpret_cast<UChar *>(out.data()), int32_t(out.size()), &error);
  if (error == U_BUFFER_OVERFLOW_ERROR) {
    error = U_ZERO_ERROR;
    out.resize(length);
    length = unorm2_normalize(form, utf16(name), int32_t(name.size()), reinterpret_cast<UChar *>(out.data()),
                              int32_t(out.size()), &error);
  }
  if (U_FAILURE(error))
    return std::nullopt;
  out.truncate(length);
  return out;
}

// The name with width and case taken out (NFKC with case folding): "Ｐａｕｌ", "PAUL" and "paul"
// all give "paul", and a composed and a decomposed "é" give one form. nullopt when ICU fails.
std::optional<QString> folded(const QString &name) {
  UErrorCode error = U_ZERO_ERROR;
  const UNormalizer2 *nfkcCf = unorm2_getNFKCCasefoldInstance(&error);
  if (U_FAILURE(error))
    return std::nullopt;
  return normalized(nfkcCf, name);
}

bool punctuationSymbolOrSpace(UChar32 c) { return U_GET_GC_MASK(c) & (U_GC_P_MASK | U_GC_S_MASK | U_GC_Z_MASK); }

// A letter the confusables data draws as punctuation: U+1427 CANADIAN SYLLABICS FINAL MIDDLE DOT
// as a middle dot, U+0660 ARABIC-INDIC DIGIT ZERO as a full stop, U+05D9 HEBREW LETTER YOD as an
// apostrophe.
bool drawnAsPunctuation(const USpoofChecker *checker, UChar32 c) {
  UChar in[2];
  int32_t length = 0;
  U16_APPEND_UNSAFE(in, length, c);
  UChar out[16];
  UErrorCode error = U_ZERO_ERROR;
  const int32_t n = uspoof_getSkeleton(checker, 0, in, length, out, 16, &error);
  if (U_FAILURE(error) || n == 0)
    return false;
  for (int32_t i = 0; i < n;) {
    UChar32 p;
    U16_NEXT(out, i, n, p);
    if (!punctuationSymbolOrSpace(p))
      return false;
  }
  return true;
}

// Han is written together with kana, Hangul and Bopomofo: one writing, not a mix of scripts.
bool eastAsian(UScriptCode s) {
  return s == USCRIPT_HAN || s == USCRIPT_HIRAGANA || s == USCRIPT_KATAKANA || s == USCRIPT_HANGUL ||
         s == USCRIPT_BOPOMOFO;
}

// What a name reads as once the specks are gone: the name without its punctuation, symbols and
// spaces, folded, and again without them (folding turns a spacing accent such as ¨ into a space
// and a combining mark, and ㈱ into "(株)"); then without the letters drawn as punctuation that
// come from a script none of its other letters is written in (a Canadian Syllabics dot after
// Han), or that are not in common use (Unicode's recommended set for identifiers leaves out the
// Latin sinological dot and saltillo). A letter in common use among letters of its own script is
// a letter of the name: the yod of the Hebrew דויד stays. nullopt when ICU fails.
std::optional<QString> readingOf(const USpoofChecker *checker, const QString &name) {
  const auto withoutSpecks = [](const QString &text) {
    QString out;
    for (const uint point : text.toUcs4())
      if (!punctuationSymbolOrSpace(static_cast<UChar32>(point)))
        out += QStringView(QChar::fromUcs4(char32_t(point)));
    return out;
  };
  const auto foldedName = folded(withoutSpecks(name));
  if (!foldedName)
    return std::nullopt;
  const QList<uint> kept = withoutSpecks(*foldedName).toUcs4();
  QList<UChar32> drawnAsDots;
  QList<UScriptCode> scripts;
  for (const uint point : kept) {
    const auto c = static_cast<UChar32>(point);
    UErrorCode error = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(c, &error);
    if (drawnAsPunctuation(checker, c))
      drawnAsDots << c;
    else if (U_SUCCESS(error) && script != USCRIPT_COMMON && script != USCRIPT_INHERITED &&
             !scripts.contains(script))
      scripts << script;
  }
  UErrorCode setError = U_ZERO_ERROR;
  const USet *common = uspoof_getRecommendedSet(&setError);
  if (U_FAILURE(setError))
    return std::nullopt;
  const auto fits = [&](UChar32 c) {
    if (!uset_contains(common, c))
      return false;
    UErrorCode error = U_ZERO_ERROR;
    const UScriptCode own = uscript_getScript(c, &error);
    for (const UScriptCode s : scripts)
      if (uscript_hasScript(c, s) || (U_SUCCESS(error) && eastAsian(own) && eastAsian(s)))
        return true;
    return false;
  };
  QString out;
  for (const uint point : kept) {
    const auto c = static_cast<UChar32>(point);
    // A name of such letters alone is read as it is.
    if (scripts.isEmpty() || !drawnAsDots.contains(c) || fits(c))
      out += QStringView(QChar::fromUcs4(char32_t(c)));
  }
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
  // Marks as they are drawn: on the letters they compose with (か + U+3099 is が). Should ICU
  // fail, as typed.
  UErrorCode error = U_ZERO_ERROR;
  const UNormalizer2 *nfc = unorm2_getNFCInstance(&error);
  const auto composed = U_SUCCESS(error) ? normalized(nfc, name) : std::nullopt;
  return hasUndrawnMarks(composed ? composed->toUcs4() : points, U_SUCCESS(error) ? nfc : nullptr);
}

std::optional<QString> lookAlikeUserName(const QString &name, const QStringList &existing, bool *ok) {
  if (ok)
    *ok = false;
  const USpoofChecker *checker = spoofChecker();
  const auto foldedName = folded(name);
  if (!checker || !foldedName)
    return std::nullopt;
  const auto readName = readingOf(checker, name);
  if (!readName)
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
    // A dot, a symbol or a space beside a name draws as a speck: "超级管理员." is 超级管理员.
    int read = 0;
    if (!raw && !afterFolding) {
      const auto readOther = readingOf(checker, other);
      if (!readOther)
        return std::nullopt;
      // A name of punctuation and symbols alone reads as nothing, like any other such name.
      if (!readName->isEmpty() && !readOther->isEmpty())
        read = *readName == *readOther ? 1 : confusable(checker, *readName, *readOther);
      if (read < 0)
        return std::nullopt;
    }
    if (raw || afterFolding || read) {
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
