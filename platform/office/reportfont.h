#pragma once
#include "tc_export.h"

#include <QFont>
#include <QString>

namespace tc {

// The font a report draws a template's font family with. It prints exactly like that family; the
// difference is in the PDF: text copied or searched out of it is the text that was printed.
//
// Qt's PDF writer gives each glyph back the lowest code point of the font that maps to it. CJK
// fonts draw the Kangxi and supplementary radicals (U+2E80 to U+2FDF) and a few look-alike symbols
// with the glyph of the usual character, so 入, 日, 月, 金 would read back as radicals: the family is
// used through a copy of its faces whose character map leaves those look-alikes out. And a glyph
// that text shaping substitutes (a CJK font's language forms of Latin digits and quotes) has no code
// point at all and would be dropped from the text: report text takes the font's own glyph of every
// character instead (no shaping is needed for the scripts a report prints).
TC_API QFont reportFont(const QString &family, double pointSize, bool bold);

} // namespace tc
