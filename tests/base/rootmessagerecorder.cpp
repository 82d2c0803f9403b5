/*
 * Listens on a private X connection for client messages sent to the root window. The constructor
 * subscribes to them, and they queue on that connection until collect() drains it. To know where
 * to stop, collect() sends a marker message of its own behind everything already sent and reads
 * until it comes back.
 */
#include "tests/base/rootmessagerecorder.h"

#include <QDeadlineTimer>
#include <QX11Info>

#include <X11/Xlib.h>
#include <poll.h>

namespace {
const char *const kSentinel = "ZZ_TEST_RECORDER_SENTINEL";
Display *dpy(void *d)
{
    return static_cast<Display *>(d);
}
}

RootMessageRecorder::RootMessageRecorder()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return;
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    // Waits until the server has handled the subscription, so a message sent right after
    // construction is not missed.
    XSync(display, False);
    m_display = display;
}

RootMessageRecorder::~RootMessageRecorder()
{
    if (m_display)
        XCloseDisplay(dpy(m_display));
}

long RootMessageRecorder::atom(const char *name) const
{
    return long(XInternAtom(dpy(m_display), name, False));
}

QByteArray RootMessageRecorder::atomName(long id) const
{
    if (!id)
        return QByteArray();
    char *name = XGetAtomName(dpy(m_display), Atom(id));
    const QByteArray result(name);
    XFree(name);
    return result;
}

QVector<RootMessageRecorder::Message> RootMessageRecorder::collect()
{
    QVector<Message> messages;
    Display *display = dpy(m_display);
    // Everything the application sent is handled before our sentinel.
    if (QX11Info::display())
        XSync(QX11Info::display(), False);
    // The server delivers events to this connection in order, so whatever precedes the marker was
    // sent before it.
    XEvent sentinel = {};
    sentinel.xclient.type = ClientMessage;
    sentinel.xclient.message_type = Atom(atom(kSentinel));
    sentinel.xclient.window = DefaultRootWindow(display);
    sentinel.xclient.format = 32;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureNotifyMask, &sentinel);
    XFlush(display);
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            // The same event mask also reports child windows being created, moved or mapped; those
            // are dropped.
            if (event.type != ClientMessage)
                continue;
            if (long(event.xclient.message_type) == atom(kSentinel))
                return messages;
            Message m;
            m.type = atomName(long(event.xclient.message_type));
            m.window = event.xclient.window;
            for (int i = 0; i < 5; ++i)
                m.data[i] = event.xclient.data.l[i];
            messages << m;
        }
        // Sleeps only once the queue is empty, and at most 100 ms, so the deadline is checked
        // again.
        pollfd pfd = {ConnectionNumber(display), POLLIN, 0};
        ::poll(&pfd, 1, 100);
    }
    return messages;
}
