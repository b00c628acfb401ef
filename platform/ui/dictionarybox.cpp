#include "dictionarybox.h"

#include <QComboBox>
#include <QCompleter>

namespace tc {

void makeDictionaryBox(QComboBox *box) {
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  // Qt's editable drop-down completes inline, so a shorter new value cannot be typed, and on
  // Return or leaving the box takes an entry matching the text but for case.
  if (QCompleter *completer = box->completer()) {
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->setCaseSensitivity(Qt::CaseSensitive);
  }
}

} // namespace tc
