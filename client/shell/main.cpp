// The store client: one instance per machine, its main window inside the
// frameless frame.
#include "client/database/connection.h"
#include "client/shell/base/framelesswindow.h"
#include "client/shell/base/shellresources.h"
#include "client/shell/base/singleapplication.h"
#include "client/shell/widget.h"

#include <QByteArray>
#include <QDebug>
#include <QIcon>
#include <QLoggingCategory>
#include <QWindow>

#include <memory>

namespace {

// The application object must be built without a session manager in its
// environment; the variable comes back afterwards for the programs we start.
std::unique_ptr<SingleApplication> makeApplication(int &argc, char **argv)
{
    const QByteArray sessionManager = qgetenv("SESSION_MANAGER");
    qunsetenv("SESSION_MANAGER");
    auto app = std::make_unique<SingleApplication>(argc, argv, QString(), 1000);
    if (!sessionManager.isEmpty())
        qputenv("SESSION_MANAGER", sessionManager);
    return app;
}

// Brings the frame to the front, un-minimised and un-maximised.
void raiseToNormal(FramelessWindow *frame)
{
    frame->setWindowFlags(frame->windowFlags() | Qt::WindowStaysOnTopHint);
    frame->activateWindow();
    frame->raise();
    frame->setWindowFlags(frame->windowFlags() & ~Qt::WindowStaysOnTopHint);
    frame->showNormal();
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

int main(int argc, char *argv[])
{
    std::unique_ptr<SingleApplication> app = makeApplication(argc, argv);
    initShellResources();
    installShellTranslators();
    const bool verbose = argc > 1 && qstrcmp(argv[1], "-v") == 0;
    QLoggingCategory::defaultCategory()->setEnabled(QtDebugMsg, verbose);
    if (app->isSecondary()) {
        qWarning() << "varerevuva is running...";
        return 1;
    }
    app->setStyleSheet(shellStyleSheet());
    auto *window = new Widget;
    FramelessWindow frame(window);
    frame.setTitleBar(window->titleBar());
    frame.setWindowTitle(QStringLiteral("软件中心"));
    frame.setWindowIcon(QIcon(QStringLiteral(":/image/icon/24px.png")));
    QObject::connect(app.get(), &SingleApplication::instanceStarted, &frame,
                     [&frame] { raiseToNormal(&frame); }, Qt::DirectConnection);
    QObject::connect(&frame, &FramelessWindow::wndStateChanged, window, &Widget::changeWndState);
    QObject::connect(app.get(), &SingleApplication::aboutToCloseWindow, &frame,
                     [&frame, window] { askBeforeClose(&frame, window); }, Qt::DirectConnection);
    createConnections();
    frame.show();
    return app->exec();
}
