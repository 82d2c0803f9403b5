// The client's window as the client program wires it (the single-instance
// application object, the frameless frame, the main window), under Xvfb with
// openbox, against the sample store server: the settings menu and its
// settings dialog, built on their first opening, where the menu opens,
// the maximise button following the window manager (and, on a display
// without one, keeping its image), the window manager's close request while a
// download runs, and the desktop setting that silences task notices when
// another process changes it.
#include "client/package/taskinfo.h"
#include "client/package/taskmanager.h"
#include "client/server/userconfig.h"
#include "client/base/desktopsettings.h"
#include "client/base/framelesswindow.h"
#include "client/base/notify.h"
#include "client/base/shellresources.h"
#include "client/base/singleapplication.h"
#include "client/shell/clientwindow.h"
#include "client/shell/menusettingform.h"
#include "client/shell/popsetteingmenu.h"
#include "client/shell/widget.h"
#include "tests/package/downloadfixture.h"
#include "tests/shell/dialogwatcher.h"
#include "tests/shell/wmcontrol.h"
#include "tests/support/screenofwindow.h"
#include "tests/support/testenv.h"
#include "tests/support/xdisplay.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QUdpSocket>
#include <QX11Info>
#include <QtTest>

#include <X11/Xlib.h>

#include <memory>

namespace {

int freeUdpPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return socket.localPort();
}

AppInfo app(const QString &pkg, const QString &name)
{
    AppInfo info;
    info.pkgName = pkg;
    info.name = name;
    return info;
}

// The visible toasts whose body is `body`.
int toastsWithBody(const QString &body)
{
    int n = 0;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        auto *toast = qobject_cast<Notify *>(top);
        n += toast && toast->isVisible() && toast->bodyLabel()->text() == body ? 1 : 0;
    }
    return n;
}

QRect globalRect(const QWidget *w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

// Set for the run on a display without a window manager.
bool withoutWindowManager()
{
    return qEnvironmentVariableIsSet("ZZ_TEST_NO_WINDOW_MANAGER");
}

bool showsRestore(const QPushButton *button)
{
    return button->styleSheet().contains(QLatin1String("new_max_restore.png"));
}

} // namespace

class TestClientWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void firstMenuOpening();
    void menuOpensUnderItsButton_data();
    void menuOpensUnderItsButton();
    void maxButtonFollowsWindowManager();
    void maxButtonShowsRestoreOnceMaximised();
    void restoreKeepsTheSize_data();
    void restoreKeepsTheSize();
    void silencedByAnotherProcess();
    void closeAsksWhileDownloadRuns();

private:
    void setMaximized(bool maximized);
    QPushButton *button(const char *name) const;

    DownloadFixture fx;
    std::unique_ptr<WmControl> wm;
    FramelessWindow *frame = nullptr;
    Widget *window = nullptr;
    unsigned long windowId = 0;
    QSize firstSize;
};

void TestClientWindow::initTestCase()
{
    QString problem;
    QVERIFY2(fx.setUp(&problem), qPrintable(problem));
    QVERIFY(fx.server.writeServerConfig(fx.root->appDir()));
    // The key file outlives the suite; an earlier run may have stopped with
    // the notices off.
    QCOMPARE(TestEnv::run(QStringLiteral("gsettings"),
                          {"reset", "org.pril", "display-notifications"}), 0);
    qputenv("ZUZUZOZO_PACKAGE_PORT", QByteArray::number(freeUdpPort()));
    initShellResources();
    qApp->setStyleSheet(shellStyleSheet());
    globalUserConfig().setUpdateRemindChecked(false);

    wm.reset(new WmControl(qEnvironmentVariable("DISPLAY")));
    QVERIFY(wm->isValid());
    // Built as the program builds it: the window inside its frame.
    frame = new FramelessWindow;
    window = new Widget(frame);
    frame->setContent(window);
    connectClientWindow(qobject_cast<SingleApplication *>(qApp), frame, window);
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame, ZzWaitBounds::kMinimumMs));
    firstSize = frame->size();
    if (withoutWindowManager())
        return;
    QTRY_VERIFY_WITH_TIMEOUT((windowId = wm->findClient(QStringLiteral("软件中心"))) != 0, 60000);
}

void TestClientWindow::cleanupTestCase()
{
    delete frame;
}

QPushButton *TestClientWindow::button(const char *name) const
{
    return window->findChild<QPushButton *>(QString::fromLatin1(name));
}

void TestClientWindow::setMaximized(bool maximized)
{
    wm->requestMaximized(windowId, maximized);
    QTRY_COMPARE_WITH_TIMEOUT(wm->isMaximized(windowId), maximized, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(frame->isMaximized(), maximized, 60000);
}

// Nothing of the menu exists before its button is pressed; the first press,
// from the keyboard, shows it with its entries, and the settings dialog it
// then builds answers clicks.
void TestClientWindow::firstMenuOpening()
{
    QVERIFY(!window->findChild<PopSetteingMenu *>());
    QVERIFY(!window->findChild<MenuSettingForm *>());
    QPushButton *menuButton = button("menu_pushButton");
    frame->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(frame->isActiveWindow(), 60000);
    menuButton->setFocus(Qt::TabFocusReason);
    QTest::keyClick(menuButton, Qt::Key_Space);
    auto *menu = window->findChild<PopSetteingMenu *>();
    QVERIFY(menu);
    QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 60000);
    QStringList entries;
    QPushButton *settings = nullptr;
    for (QPushButton *entry : menu->findChildren<QPushButton *>()) {
        if (entry->isVisibleTo(menu))
            entries << entry->text();
        if (entry->text() == QStringLiteral("设置"))
            settings = entry;
    }
    QCOMPARE(entries, (QStringList{"设置", "反馈", "关于"}));

    QTest::mouseClick(settings, Qt::LeftButton);
    auto *dialog = window->findChild<MenuSettingForm *>();
    QVERIFY(dialog);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible(), 60000);
    QVERIFY(!menu->isVisible());
    auto *version = dialog->findChild<QPushButton *>(QStringLiteral("set_left_version_pushButton"));
    auto *stack = dialog->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    QTest::mouseClick(version, Qt::LeftButton);
    QCOMPARE(stack->currentIndex(), 1);
    dialog->hide();
}

void TestClientWindow::menuOpensUnderItsButton_data()
{
    QTest::addColumn<bool>("maximized");
    QTest::newRow("normal") << false;
    QTest::newRow("maximised") << true;
}

// The white panel of the menu lies inside the window, right-aligned with the
// menu button and just below it.
void TestClientWindow::menuOpensUnderItsButton()
{
    QFETCH(bool, maximized);
    setMaximized(maximized);
    QPushButton *menuButton = button("menu_pushButton");
    QTest::mouseClick(menuButton, Qt::LeftButton);
    auto *menu = window->findChild<PopSetteingMenu *>();
    QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 60000);
    const int m = PopSetteingMenu::kShadowMargin;
    const QRect panel = menu->geometry().adjusted(m, m, -m, -m);
    const QRect b = globalRect(menuButton);
    QVERIFY2(globalRect(window).contains(panel),
             qPrintable(QStringLiteral("menu %1,%2 %3x%4 outside the window")
                            .arg(panel.x()).arg(panel.y()).arg(panel.width()).arg(panel.height())));
    QCOMPARE(panel.right(), b.right());
    QVERIFY(panel.top() > b.bottom());
    QVERIFY(panel.top() - b.bottom() <= 8);
    menu->close();
    setMaximized(false);
}

void TestClientWindow::maxButtonFollowsWindowManager()
{
    QPushButton *max = button("max_pushButton");
    QVERIFY(!max->styleSheet().contains("new_max_restore.png"));
    wm->requestMaximized(windowId, true);
    QTRY_VERIFY_WITH_TIMEOUT(max->styleSheet().contains("new_max_restore.png"), 60000);
    QVERIFY(wm->isMaximized(windowId));
    wm->requestMaximized(windowId, false);
    QTRY_VERIFY_WITH_TIMEOUT(max->styleSheet().contains("new_max.png"), 60000);
    QVERIFY(!wm->isMaximized(windowId));
}

// The button only asks the window manager: it shows "restore" once the
// window is maximised, not when it is pressed, and back "maximise" once the
// window is restored. Without a window manager the request goes unanswered:
// the window keeps its size and the button its image.
void TestClientWindow::maxButtonShowsRestoreOnceMaximised()
{
    QPushButton *max = button("max_pushButton");
    QVERIFY(!frame->isMaximized());
    QVERIFY(!showsRestore(max));
    QTest::mouseClick(max, Qt::LeftButton);
    // No event has been read since the press: the window is not maximised yet.
    QVERIFY(!frame->isMaximized());
    QVERIFY(!showsRestore(max));
    if (withoutWindowManager()) {
        // The X server has had the request, and what it sent back is read.
        XSync(QX11Info::display(), False);
        QCoreApplication::processEvents();
        QVERIFY(TestEnv::saveScreenOf(frame, "shell", "max-button-without-wm.png"));
        QVERIFY(!frame->isMaximized());
        QVERIFY(!showsRestore(max));
        QCOMPARE(frame->size(), firstSize);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(frame->isMaximized(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(showsRestore(max), 60000);
    QVERIFY(TestEnv::saveScreenOf(frame, "shell", "max-button-maximised.png"));

    QTest::mouseClick(max, Qt::LeftButton);
    QVERIFY(showsRestore(max));
    QTRY_VERIFY_WITH_TIMEOUT(!frame->isMaximized(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!showsRestore(max), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(frame->size(), firstSize, 60000);
    QVERIFY(TestEnv::saveScreenOf(frame, "shell", "max-button-restored.png"));
}

void TestClientWindow::restoreKeepsTheSize_data()
{
    QTest::addColumn<bool>("byButton");
    QTest::newRow("max button") << true;
    QTest::newRow("window manager") << false;
}

// Maximised and restored, through the window's own button or the window
// manager, the window has the size it opened with, however often.
void TestClientWindow::restoreKeepsTheSize()
{
    QFETCH(bool, byButton);
    for (int round = 0; round < 2; ++round) {
        for (bool maximized : {true, false}) {
            if (!byButton) {
                setMaximized(maximized);
                continue;
            }
            QTest::mouseClick(button("max_pushButton"), Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(wm->isMaximized(windowId), maximized, 60000);
            QTRY_COMPARE_WITH_TIMEOUT(frame->isMaximized(), maximized, 60000);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // What the margins and the main window need fits the first size, so
        // nothing makes the frame grow later.
        const QSize needed = frame->minimumSizeHint();
        QVERIFY2(needed.width() <= firstSize.width() && needed.height() <= firstSize.height(),
                 qPrintable(QStringLiteral("%1x%2").arg(needed.width()).arg(needed.height())));
        QTRY_COMPARE_WITH_TIMEOUT(frame->size(), firstSize, 60000);
    }
}

// `gsettings set` from another process silences the next notice; switched
// back on, notices show again.
void TestClientWindow::silencedByAnotherProcess()
{
    QCOMPARE(qEnvironmentVariable("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
    TaskManager *tasks = TaskManager::instance();
    const QString shown = QStringLiteral("'文本编辑器'安装成功!");
    // The main window connects to the task manager after its first paint.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            if (toastsWithBody(shown) == 0)
                emit tasks->resultNotice(QStringLiteral("文本编辑器"), true, true);
            return toastsWithBody(shown) == 1;
        }(),
        60000);

    auto *settings = window->findChild<DesktopSettings *>();
    QVERIFY(settings && settings->isWatching());
    QSignalSpy changed(settings, &DesktopSettings::displayNotificationsChanged);
    const QStringList set = {"set", "org.pril", "display-notifications"};
    QCOMPARE(TestEnv::run(QStringLiteral("gsettings"), set + QStringList{"false"}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, 60000);
    emit tasks->resultNotice(QStringLiteral("静音应用"), false, false);
    emit tasks->resultNotice(QStringLiteral("静音应用"), true, true);
    QCoreApplication::processEvents();
    QCOMPARE(toastsWithBody(QStringLiteral("'静音应用'卸载失败!")), 0);
    QCOMPARE(toastsWithBody(QStringLiteral("'静音应用'安装成功!")), 0);

    QCOMPARE(TestEnv::run(QStringLiteral("gsettings"), set + QStringList{"true"}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 2, 60000);
    emit tasks->resultNotice(QStringLiteral("日历"), true, true);
    QTRY_COMPARE_WITH_TIMEOUT(toastsWithBody(QStringLiteral("'日历'安装成功!")), 1, 60000);
}

// A download held back by the server keeps a task running: the window
// manager's close request asks first; "取消" keeps the window and the task,
// "确认" closes the window.
void TestClientWindow::closeAsksWhileDownloadRuns()
{
    const QString pkg = QStringLiteral("zz-musicbox");
    QVERIFY(fx.server.setFault(DownloadFixture::repoPath("zz-musicbox_3.4-2_all.deb"), "delay", 60000));
    TaskManager *tasks = TaskManager::instance();
    tasks->installPackage(app(pkg, QStringLiteral("音乐播放器")));
    QList<TaskInfo> running;
    QTRY_VERIFY_WITH_TIMEOUT((running.clear(), tasks->getTaskList(&running, false), !running.isEmpty()),
                             60000);

    DialogWatcher watcher(false);
    wm->requestClose(windowId);
    QTRY_COMPARE_WITH_TIMEOUT(watcher.seen.size(), 1, 60000);
    QVERIFY(watcher.sawText(QStringLiteral("当前正在执行安装或卸载任务，是否确认关闭软件中心？")));
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeModalWidget() == nullptr, 60000);
    QVERIFY(frame->isVisible());
    QCOMPARE(wm->findClient(QStringLiteral("软件中心")), windowId);
    int installed = -1, state = -1;
    tasks->getTaskStatus(pkg, &installed, &state);
    QVERIFY2(state == TaskWaiting || state == TaskDownloading, qPrintable(QString::number(state)));

    watcher.setAccept(true);
    wm->requestClose(windowId);
    QTRY_COMPARE_WITH_TIMEOUT(watcher.seen.size(), 2, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!frame->isVisible(), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(wm->findClient(QStringLiteral("软件中心")), 0ul, 60000);
    fx.server.clearFaults();
}

// The application object is the client's own, built on a private X display
// with openbox and with its instance lock and socket in a temporary root.
int main(int argc, char **argv)
{
    TestEnv::XDisplay display;
    if (!display.start(1920, 1080, !withoutWindowManager())) {
        qCritical("%s", qPrintable(display.errorString()));
        return 1;
    }
    display.exportToEnvironment();
    TestEnv::TempRoot root;
    QDir().mkpath(root.path(QStringLiteral("/var/run/lock")));
    const QString runtime = root.path(QStringLiteral("/run"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/zz-no-bus");
    SingleApplication app(argc, argv, QString(), 1000);
    app.setQuitOnLastWindowClosed(false);
    QTEST_SET_MAIN_SOURCE_PATH
    TestClientWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestClientWindow.moc"
