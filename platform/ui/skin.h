#pragma once
#include "tc_export.h"
#include <QString>

class QWidget;

namespace tc {

// The window skin that the sign-in dialog and the updater wear: a Qt style sheet compiled into
// the platform library. It changes only the look; when it cannot be read nothing changes.
TC_API QString skinStyleSheet();
// Dresses one window (and its children) in the skin. False when the skin could not be read.
TC_API bool applySkin(QWidget *window);

} // namespace tc
