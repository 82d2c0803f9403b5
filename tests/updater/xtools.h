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
// Whether `window` is the updater window (its form and the frame's margins)
// wholly on the 1280x800 screen. Where it lies is the window manager's
// choice (openbox centres it on an empty screen), not the updater's.
bool isPlacedOnScreen(const QRect &window);
// "window at X,Y WxH", for failure messages.
QString describe(const QRect &window);
// Presses button 1 at `from`, moves to `to` in two steps and releases.
void drag(const QPoint &from, const QPoint &to);
// Waits for the message box titled "提示", saves it as `shot` and presses
// its default button (Return) as a user would; false when none appeared.
bool answerMessageBox(const QString &shot);
// Saves the whole screen under $ZZ_BINARY_DIR/screenshots/updater/.
bool screenshot(const QString &name);

} // namespace XTools
