#include "tests/support/shownarea.h"

#include <QWidget>
#include <QWindow>
#include <QX11Info>

#include <X11/Xlib.h>

namespace TestEnv {

namespace {

Display *xDisplay()
{
    return QX11Info::isPlatformX11() ? QX11Info::display() : nullptr;
}

// The X window of the top-level window of `widget`, 0 when there is none yet.
// Asked of its QWindow: when a window is made again (a tooltip is, as its
// flags change), QWidget::internalWinId() can still name the destroyed one.
::Window xWindowOf(const QWidget *widget)
{
    const QWindow *handle = widget->window()->windowHandle();
    return handle && handle->handle() ? ::Window(handle->winId()) : 0;
}

// Where `id` lies on the root window, inside its border or with it; empty
// when the server does not know the window.
QRect areaOnRoot(Display *display, ::Window id, bool withBorder)
{
    XWindowAttributes attributes;
    int x = 0;
    int y = 0;
    ::Window child = 0;
    if (!XGetWindowAttributes(display, id, &attributes)
        || !XTranslateCoordinates(display, id, QX11Info::appRootWindow(), 0, 0, &x, &y, &child))
        return {};
    const int border = withBorder ? attributes.border_width : 0;
    return QRect(x - border, y - border, attributes.width + 2 * border, attributes.height + 2 * border);
}

} // namespace

QRect shownArea(const QWidget *widget)
{
    Display *display = xDisplay();
    const ::Window id = xWindowOf(widget);
    if (!display || !id)
        return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    const QRect window = areaOnRoot(display, id, false);
    if (widget->isWindow() || window.isNull())
        return window;
    return QRect(window.topLeft() + widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

QRect shownFrameArea(const QWidget *widget)
{
    Display *display = xDisplay();
    ::Window id = xWindowOf(widget);
    if (!display || !id)
        return widget->window()->frameGeometry();
    // The frame is the ancestor that is a child of the root window.
    const ::Window root = QX11Info::appRootWindow();
    for (;;) {
        ::Window rootOfTree = 0;
        ::Window parent = 0;
        ::Window *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, id, &rootOfTree, &parent, &children, &count))
            return {};
        if (children)
            XFree(children);
        if (!parent || parent == root)
            break;
        id = parent;
    }
    return areaOnRoot(display, id, true);
}

} // namespace TestEnv
