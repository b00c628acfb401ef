#include "username.h"

#include <QByteArrayView>
#include <unicode/uchar.h>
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

bool showsNothing(UChar32 c) {
  const int8_t type = u_charType(c);
  return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR ||
         u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) || namedBlank(c);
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
  return false;
}

std::optional<QString> lookAlikeUserName(const QString &name, const QStringList &existing, bool *ok) {
  if (ok)
    *ok = false;
  const USpoofChecker *checker = spoofChecker();
  if (!checker)
    return std::nullopt;
  for (const QString &other : existing) {
    // The very same name is not a look-alike: adding it is refused as a second row of it.
    if (other == name || other.isEmpty())
      continue;
    UErrorCode error = U_ZERO_ERROR;
    const int32_t found = uspoof_areConfusable(checker, reinterpret_cast<const UChar *>(name.utf16()),
                                               int32_t(name.size()), reinterpret_cast<const UChar *>(other.utf16()),
                                               int32_t(other.size()), &error);
    if (U_FAILURE(error))
      return std::nullopt;
    if (found != 0) {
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
