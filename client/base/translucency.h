#pragma once

#include <QString>

class QWidget;

// Dialogs, menus and toasts draw a white rounded panel inside a window whose
// margin around the panel is see-through, with a soft shadow there. Only a
// compositing manager makes such pixels see-through: without one the X
// server shows the margin black. There the window is cut to its panel
// instead, by a mask with the panel's rounded corners, without the shadow.
namespace Translucency {

// True when see-through pixels show what lies below the window: on X11 while
// a compositing manager runs, on other platforms always.
bool isAvailable();

// Sets up `window` (top level, not yet shown) around `panel`, one of its
// children, whose corners have `radius` pixels. With `shadow` the panel casts
// the store's shadow where see-through pixels are available. The window
// follows later moves and resizes of the panel.
void setUp(QWidget *window, QWidget *panel, int radius, bool shadow);

// Tooltips have rounded corners in the application's style. Where
// see-through pixels are not available, the pixels outside those corners show
// the tip window's own background instead of what lies below, so there tips
// are plain rectangles: `styleSheet` gets the rule that squares them
// appended; elsewhere it is returned as it is.
QString withPlainToolTips(const QString &styleSheet);

} // namespace Translucency
