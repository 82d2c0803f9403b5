#pragma once

#include <QString>

class QWidget;

namespace TestEnv {

// Saves what the screen shows of `window`, its frame included, as
// <build>/screenshots/<subdir>/<name>, after giving late repaints (icons
// still arriving) half a second. Needs a real X display; where the window
// lies is asked of the X server (see shownarea.h).
bool saveScreenOf(QWidget *window, const QString &subdir, const QString &name);

} // namespace TestEnv
