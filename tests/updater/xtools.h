#pragma once

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

// xdotool and import on the display DISPLAY names, for the updater window
// seen from outside its process.
namespace XTools {

// Runs a command to its end (a minute at most); its standard output.
QByteArray run(const QStringList &command);
// The first visible window whose name is `name`, waiting until it is mapped.
QByteArray waitForWindow(const QString &name);
QRect geometryOf(const QByteArray &window);
// The geometry of the visible window named `name` now; empty when none is.
QRect geometryOfNamed(const QString &name);
// Presses button 1 at `from`, moves to `to` in two steps and releases.
void drag(const QPoint &from, const QPoint &to);
// Saves the whole screen under $ZZ_BINARY_DIR/screenshots/updater/.
bool screenshot(const QString &name);

} // namespace XTools
