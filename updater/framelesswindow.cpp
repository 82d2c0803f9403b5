/*
 * Hands a window drag over to the X11 window manager: one client message to the root window
 * carries the pointer position, the direction and the button, and the window manager then moves
 * the window itself.
 */
#include "updater/framelesswindow.h"

#include <QX11Info>

#include <X11/Xlib.h>

namespace Updater {

namespace {
// _NET_WM_MOVERESIZE: direction "move", source "normal application".
const long kMoveDirection = 8;
const long kSourceApplication = 1;
} // namespace

void startSystemMove(QWidget *window, const QPoint &globalPos)
{
    // The offscreen and other platforms have no X display to talk to.
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !QX11Info::isPlatformX11())
        return;
    Display *display = QX11Info::display();
    if (!display)
        return;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.message_type = XInternAtom(display, "_NET_WM_MOVERESIZE", False);
    event.xclient.display = display;
    event.xclient.window = window->winId();
    event.xclient.format = 32;
    event.xclient.data.l[0] = globalPos.x();
    event.xclient.data.l[1] = globalPos.y();
    event.xclient.data.l[2] = kMoveDirection;
    event.xclient.data.l[3] = Button1;
    event.xclient.data.l[4] = kSourceApplication;
    // The button press left this client holding the pointer; while that grab lasts the window
    // manager cannot take the pointer to follow the drag, so it goes first.
    XUngrabPointer(display, CurrentTime);
    XSendEvent(display, QX11Info::appRootWindow(QX11Info::appScreen()), False,
               SubstructureNotifyMask | SubstructureRedirectMask, &event);
    XFlush(display);
}

} // namespace Updater
