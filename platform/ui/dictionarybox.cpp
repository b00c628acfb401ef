#include "dictionarybox.h"

#include <QComboBox>

namespace tc {

void makeDictionaryBox(QComboBox *box) {
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  // Qt's editable drop-down completes inline, so a shorter new value cannot be typed, and takes
  // an entry that matches the text but for case when the box is left. A completer offering the
  // entries in a list of its own would swallow the first click elsewhere (the click meant for
  // the next input only closes that list, and the typing goes on into this box), so there is
  // none: the box's own list offers the entries.
  box->setCompleter(nullptr);
}

} // namespace tc
