#pragma once
#include "tc_export.h"

class QComboBox;

namespace tc {

// Makes a drop-down a dictionary box: its list offers the known values, and any other may be
// typed. What is typed stays as typed unless the user picks an entry from the list: "慈善" is
// never completed to "慈善救济", nor taken for an entry that differs only in case when the box
// is left. Call it once the box has its edit line (a line edit set on the box later brings Qt's
// completion back).
TC_API void makeDictionaryBox(QComboBox *box);

} // namespace tc
