#pragma once

#include <QRect>

class QWidget;

namespace TestEnv {

// Where the X server shows `widget` now, in screen coordinates: the area of
// its window (or of a child widget inside it), without the window manager's
// frame. Qt's idea of it can be stale: for a frameless window under openbox,
// Qt measures the frame while openbox is still building it (1x1 at 0,0) and
// keeps that measure until the window next moves or resizes, so
// frameGeometry() and pos() may read 1x1 or 0,0 while the window is drawn
// whole at its place. Without an X display (offscreen) or before the window
// exists, Qt's geometry.
QRect shownArea(const QWidget *widget);

// The same for the window manager's frame around the top-level window of
// `widget` (title bar and borders included; the window itself when no window
// manager has reparented it).
QRect shownFrameArea(const QWidget *widget);

} // namespace TestEnv
