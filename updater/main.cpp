#include <QApplication>
#include <QDebug>
#include <QIcon>
#include <QMainWindow>

#include <csignal>

#include "updater/framelesswindow.h"
#include "updater/mainwindow.h"
#include "updater/resources.h"

// pril-zuzuzozo-updater CLIENT_PID: replaces the store package with its new
// version while the store client is stopped, then starts the client again.
int main(int argc, char *argv[])
{
    // It outlives the client that started it, and with the client often
    // whatever read the client's output: a log line written then must fail,
    // not end the update half done.
    ::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    Updater::initResources();
    app.setStyleSheet(Updater::applicationStyleSheet());

    auto *window = new Updater::MainWindow;
    Updater::FramelessWindow<QMainWindow> frame(true, window);
    frame.setDragRect(window->titleBarRect());
    frame.installEventFilter(window);
    QObject::connect(window, &Updater::MainWindow::closed, &frame, [&frame] { frame.close(); },
                     Qt::DirectConnection);
    // The end of the update ends the program even when the frame was never
    // the last window to close (queued: it takes effect inside the loop).
    QObject::connect(window, &Updater::MainWindow::closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    QObject::connect(window, &Updater::MainWindow::showMinimized, &frame,
                     [&frame] { frame.showMinimized(); }, Qt::DirectConnection);
    frame.setWindowTitle(QStringLiteral("软件更新"));
    frame.setWindowIcon(QIcon(QStringLiteral(":/img/logo.png")));
    frame.show();

    window->start(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
    const int loopCode = app.exec();
    const int code = loopCode != 0 ? loopCode : window->exitCode();
    qDebug() << "success ..." << code;
    return code;
}
