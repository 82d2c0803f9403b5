// Window-manager requests of the frameless windows (declared in
// framelesswindow.h). Kept apart because Xlib's macros clash with Qt names.

#include "client/base/framelesswindow.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QX11Info>

#include <X11/Xlib.h>

namespace {

// Only a real X11 connection can take the EWMH messages; offscreen the display
// is null and Xlib would crash on it.
bool onX11()
{
    return QX11Info::isPlatformX11() && QX11Info::display();
}

Atom atom(const char *name)
{
    return XInternAtom(QX11Info::display(), name, False);
}

void sendToRoot(QWidget *window, const char *type, const long (&data)[5])
{
    Display *display = QX11Info::display();
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.message_type = atom(type);
    event.xclient.display = display;
    event.xclient.window = window->winId();
    event.xclient.format = 32;
    for (int i = 0; i < 5; ++i)
        event.xclient.data.l[i] = data[i];
    XSendEvent(display, QX11Info::appRootWindow(QX11Info::appScreen()), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

} // namespace

namespace WindowManager {

void setMaximized(QWidget *window, int action)
{
    if (!onX11()) {
        action ? window->showMaximized() : window->showNormal();
        return;
    }
    sendToRoot(window, "_NET_WM_STATE",
               {action, long(atom("_NET_WM_STATE_MAXIMIZED_VERT")),
                long(atom("_NET_WM_STATE_MAXIMIZED_HORZ")), 1, 0});
    XFlush(QX11Info::display());
}

void setMinimized(QWidget *window, int action)
{
    if (!onX11()) {
        if (action)
            window->showMinimized();
        return;
    }
    sendToRoot(window, "_NET_WM_STATE", {action, long(atom("_NET_WM_STATE_HIDDEN")), 0, 1, 0});
    XIconifyWindow(QX11Info::display(), window->winId(), QX11Info::appScreen());
    XFlush(QX11Info::display());
}

QPoint cursorRootPosition(QWidget *window)
{
    QWindow *handle = window->windowHandle();
    QScreen *screen = handle && handle->screen() ? handle->screen() : QGuiApplication::primaryScreen();
    const QPoint p = QCursor::pos(screen);
    const QRect r = screen->geometry();
    const qreal d = screen->devicePixelRatio();
    return QPoint(r.x() + qRound((p.x() - r.x()) * d), r.y() + qRound((p.y() - r.y()) * d));
}

void startSystemMove(QWidget *window)
{
    if (!onX11()) {
        if (QWindow *handle = window->windowHandle())
            handle->startSystemMove();
        return;
    }
    const QPoint root = cursorRootPosition(window);
    XUngrabPointer(QX11Info::display(), CurrentTime);
    // 8: move; button 1; 1: the request comes from a normal application.
    sendToRoot(window, "_NET_WM_MOVERESIZE", {root.x(), root.y(), 8, 1, 1});
    XFlush(QX11Info::display());
}

} // namespace WindowManager
