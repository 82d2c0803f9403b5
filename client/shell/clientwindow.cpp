#include "client/shell/clientwindow.h"

#include "client/base/framelesswindow.h"
#include "client/common/threadends.h"
#include "client/server/networkbackend.h"
#include "client/base/shellresources.h"
#include "client/base/singleapplication.h"
#include "client/shell/widget.h"

#include <QDebug>
#include <QGuiApplication>
#include <QIcon>
#include <QWindow>

namespace {

// Brings the frame to the front, un-minimised and un-maximised.
void raiseToNormal(FramelessWindow *frame)
{
    // The native window's flags, not the widget's: changing the widget's
    // would hide it and replace its native window, which the window manager
    // then sees as one window going and another coming.
    if (QWindow *native = frame->windowHandle())
        native->setFlags(native->flags() | Qt::WindowStaysOnTopHint);
    frame->activateWindow();
    frame->raise();
    if (QWindow *native = frame->windowHandle())
        native->setFlags(native->flags() & ~Qt::WindowStaysOnTopHint);
    // Qt may not have seen the window manager's minimise yet, so clear the
    // state explicitly and activate the re-shown window: the activation is
    // what makes the window manager un-minimise it.
    frame->setWindowState(frame->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    frame->showNormal();
    frame->raise();
    frame->activateWindow();
}

// The window manager's close button: bring the window forward, then let the
// main window ask before it closes.
void askBeforeClose(FramelessWindow *frame, Widget *window)
{
    if (QWindow *native = frame->windowHandle())
        native->setFlags(native->flags() | Qt::WindowStaysOnTopHint);
    frame->activateWindow();
    frame->raise();
    if (QWindow *native = frame->windowHandle())
        native->setFlags(native->flags() & ~Qt::WindowStaysOnTopHint);
    if (!frame->isMaximized())
        frame->showNormal();
    window->on_close_pushButton_clicked();
}

} // namespace

void connectClientWindow(SingleApplication *app, FramelessWindow *frame, Widget *window)
{
    frame->setTitleBar(window->titleBar());
    frame->setWindowTitle(QStringLiteral("软件中心"));
    frame->setWindowIcon(QIcon(shippedPixmap(QStringLiteral(":/image/icon/24px.png"))));
    QObject::connect(app, &SingleApplication::instanceStarted, frame,
                     [frame] { raiseToNormal(frame); }, Qt::DirectConnection);
    QObject::connect(frame, &FramelessWindow::wndStateChanged, window, &Widget::changeWndState);
    QObject::connect(app, &SingleApplication::aboutToCloseWindow, frame,
                     [frame, window] { askBeforeClose(frame, window); }, Qt::DirectConnection);
}

void beginEndAtLastClose(QGuiApplication *app)
{
    QObject::connect(app, &QGuiApplication::lastWindowClosed, app, [] {
        qDebug() << "the window has closed: the end begins";
        NetworkBackend::dropAllPictures();
        ThreadEnds::beginEnd();
        // The event loop returns once the events at hand are handled: the
        // application's own quit would wait for everything queued meanwhile
        // (answers, the home page's fill), for a window that is gone.
        QCoreApplication::exit(0);
    });
}
