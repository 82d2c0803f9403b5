/*
 * Talks to an X server over Xlib to find a client window by title, read its state and send
 * requests to the window manager. Reads go through two property helpers that turn an unset
 * property or a vanished window into an empty result. Requests only post a message and return, so
 * a caller has to read the state again until the change shows. Everything but isValid() and the
 * destructor needs an open connection.
 */
#include "tests/shell/wmcontrol.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>

namespace {

Display *dpy(void *d)
{
    return static_cast<Display *>(d);
}

// The items of a window property (32-bit items as longs), empty when unset.
QVector<long> longProperty(Display *display, Window window, Atom property, Atom type)
{
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, rest = 0;
    unsigned char *data = nullptr;
    QVector<long> items;
    // The length 1024 counts 32-bit units, so at most 1024 items are read. A property of another
    // type yields a count of 0 and so an empty vector.
    if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actualType, &format,
                           &count, &rest, &data) == Success && data && format == 32) {
        // Xlib hands out format 32 items as C longs, even where a long has 64 bits.
        const long *values = reinterpret_cast<const long *>(data);
        items = QVector<long>(values, values + count);
    }
    if (data)
        XFree(data);
    return items;
}

QByteArray textProperty(Display *display, Window window, Atom property, Atom type)
{
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, rest = 0;
    unsigned char *data = nullptr;
    QByteArray text;
    // Here the same 1024 units limit the text to 4096 bytes.
    if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actualType, &format,
                           &count, &rest, &data) == Success && data && format == 8)
        text = QByteArray(reinterpret_cast<const char *>(data), int(count));
    if (data)
        XFree(data);
    return text;
}

// Windows come and go between listing them and reading their properties (a
// second client start ends, the client closes). Xlib's default handler would
// end the whole test on the resulting BadWindow; such a read just finds nothing.
int ignoreXError(Display *, XErrorEvent *)
{
    return 0;
}

} // namespace

WmControl::WmControl(const QString &display)
    : m_display(XOpenDisplay(display.toLocal8Bit().constData()))
{
    // The handler applies to the whole process, so it also covers other Xlib connections in it.
    XSetErrorHandler(ignoreXError);
}

WmControl::~WmControl()
{
    if (m_display)
        XCloseDisplay(dpy(m_display));
}

long WmControl::atom(const char *name) const
{
    return long(XInternAtom(dpy(m_display), name, False));
}

// Titles must match byte for byte in UTF-8. If several windows share one, the first in the list
// wins.
unsigned long WmControl::findClient(const QString &title) const
{
    Display *d = dpy(m_display);
    const QByteArray wanted = title.toUtf8();
    const Atom utf8 = Atom(atom("UTF8_STRING"));
    for (long window : longProperty(d, DefaultRootWindow(d), Atom(atom("_NET_CLIENT_LIST")), XA_WINDOW)) {
        if (textProperty(d, Window(window), Atom(atom("_NET_WM_NAME")), utf8) == wanted)
            return (unsigned long)window;
    }
    return 0;
}

QByteArrayList WmControl::state(unsigned long window) const
{
    Display *d = dpy(m_display);
    QByteArrayList names;
    for (long id : longProperty(d, Window(window), Atom(atom("_NET_WM_STATE")), XA_ATOM)) {
        char *name = XGetAtomName(d, Atom(id));
        names << QByteArray(name);
        XFree(name);
    }
    return names;
}

bool WmControl::isMaximized(unsigned long window) const
{
    const QByteArrayList s = state(window);
    // A window maximised along one axis only does not count.
    return s.contains("_NET_WM_STATE_MAXIMIZED_VERT") && s.contains("_NET_WM_STATE_MAXIMIZED_HORZ");
}

bool WmControl::isHidden(unsigned long window) const
{
    return state(window).contains("_NET_WM_STATE_HIDDEN");
}

// EWMH: source indication 2 marks a request of a pager or taskbar, which the
// window manager carries out without asking the client.
void WmControl::sendToRoot(unsigned long window, const char *type, std::initializer_list<long> data)
{
    Display *d = dpy(m_display);
    XEvent event;
    std::memset(&event, 0, sizeof(event));
    event.xclient.type = ClientMessage;
    event.xclient.window = Window(window);
    event.xclient.message_type = Atom(atom(type));
    event.xclient.format = 32;
    int i = 0;
    // The message holds five longs, so data may have at most five values; those not given stay 0
    // from the memset.
    for (long value : data)
        event.xclient.data.l[i++] = value;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    // XSendEvent only queues the request; without the flush it could sit in the buffer while the
    // test waits.
    XFlush(d);
}

void WmControl::requestMaximized(unsigned long window, bool maximized)
{
    // The first value adds (1) or removes (0) both states in one message. Maximising sends 1,
    // vertical, horizontal, 2, and leaves the fifth long 0.
    sendToRoot(window, "_NET_WM_STATE",
               {maximized ? 1 : 0, atom("_NET_WM_STATE_MAXIMIZED_VERT"),
                atom("_NET_WM_STATE_MAXIMIZED_HORZ"), 2});
}

void WmControl::requestMinimized(unsigned long window)
{
    Display *d = dpy(m_display);
    // Xlib itself sends the iconify message to the root window, so sendToRoot() is not needed.
    XIconifyWindow(d, Window(window), DefaultScreen(d));
    XFlush(d);
}

void WmControl::requestClose(unsigned long window)
{
    // The timestamp comes first here, and the source indication second.
    sendToRoot(window, "_NET_CLOSE_WINDOW", {CurrentTime, 2});
}
