#pragma once
#include "tc_export.h"
#include <QString>
#include <QStringList>
#include <optional>

namespace tc {

// A user name as it is checked, stored and looked up: the blanks at both ends removed (ASCII and
// full-width alike), so that "超级管理员 " cannot stand beside 超级管理员 as another user.
TC_API QString trimmedUserName(const QString &typed);

// True when a name holds a character that shows nothing, so that the name would be shown exactly
// like another one: a control or format character, a default-ignorable code point (variation
// selectors, fillers, joiners), a symbol Unicode names a blank, U+FFFC, a private-use or
// unassigned character, any blank but a single space between two other characters, or a
// nonspacing or enclosing mark that does not sit on a letter that takes it in the composed form
// (NFC): first, after a non-letter, on an ideograph, Hangul, kana, Bopomofo or Yi, the same one
// twice on one letter, a third on a letter unless all three are of the letter's script (Hebrew
// dagesh, shin dot and vowel), or a fourth.
TC_API bool hasInvisibleCharacters(const QString &name);

// The first of the existing names, other than name itself, that looks like name: equal to it
// after NFKC case folding (so width and case make no new name), or confusable with it to
// Unicode's confusables data (ICU's spoof checker), as typed or folded, or once punctuation,
// symbols and spaces are taken out of both folded names (with the letters of another script than
// the rest that the confusables data draws as punctuation, such as U+1427, a Canadian Syllabics
// dot); nullopt when none is.
// *ok is set false when the check could not be made, and then nullopt is returned too.
TC_API std::optional<QString> lookAlikeUserName(const QString &name, const QStringList &existing,
                                                bool *ok = nullptr);

} // namespace tc
