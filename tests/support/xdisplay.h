#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class QProcess;

namespace TestEnv {

// A private X server for GUI tests: Xvfb with one screen of the given size on
// a display number that the server picks itself (so parallel suites never
// collide), optionally with the openbox window manager. Both processes are
// stopped by their own ids when the object goes away.
//
// The server admits only clients that present this process's random
// MIT-MAGIC-COOKIE-1, kept in a file only this user can read: the clients
// of a test often run as root, and no other local user may watch or steer
// them. start() points XAUTHORITY of this process at that file, so the
// test's own clients and the programs it starts find the cookie.
class XDisplay
{
public:
    XDisplay();
    ~XDisplay();
    XDisplay(const XDisplay &) = delete;
    XDisplay &operator=(const XDisplay &) = delete;

    // Starts the server and waits until it accepts clients; with
    // `windowManager`, also starts openbox and waits until it manages the
    // screen. False (see errorString()) when either does not come up within
    // timeoutMs.
    bool start(int width = 1920, int height = 1080, bool windowManager = false,
               int timeoutMs = 60000);
    void stop();

    bool isRunning() const;
    QString display() const { return m_display; }  // ":<n>"
    qint64 serverPid() const;
    qint64 windowManagerPid() const;
    QString errorString() const { return m_error; }

    // Points this process at the display: DISPLAY, and QT_QPA_PLATFORM=xcb.
    void exportToEnvironment() const;

    // The authority file that holds the cookie of every display of this
    // process (empty when it could not be written).
    static QString authorityFile();

private:
    bool startWindowManager(int timeoutMs);
    static void stopProcess(std::unique_ptr<QProcess> &process);

    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_windowManager;
    QTemporaryDir m_home;  // openbox's HOME and configuration directories
    QString m_display;
    QString m_error;
};

// Builds a suite's test object. Called once the application object exists,
// and the object is destroyed before the application goes (as QTEST_MAIN
// does): widgets, windows and fixtures a suite keeps in its members must not
// outlive the application, its X connection or the display.
using TestObjectFactory = std::function<std::unique_ptr<QObject>()>;

template <typename TestClass>
std::unique_ptr<QObject> makeTestObject()
{
    return std::unique_ptr<QObject>(new TestClass);
}

// Runs one Qt Test class on a private X display of width x height (with
// openbox when `wm` is true): the display is started and exported before the
// application object exists, and stopped after both are gone.
int runOnXDisplay(int argc, char **argv, const TestObjectFactory &makeTest, int width, int height,
                  bool wm);

} // namespace TestEnv

// Like QTEST_MAIN, for widget tests that need a real X server.
#define ZZ_QTEST_X11_MAIN(TestClass, width, height, wm)                                 \
    int main(int argc, char **argv)                                                      \
    {                                                                                    \
        return TestEnv::runOnXDisplay(argc, argv, TestEnv::makeTestObject<TestClass>,     \
                                      width, height, wm);                                \
    }
