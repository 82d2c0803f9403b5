// How the shared test fixtures end with the test process. A suite that ends
// badly must end at once: a test object outliving the application (and so
// crashing in its widgets' destructors), or a server, bus or display that
// survives a crashed test and keeps CTest's output pipe open, turns into a
// suite that "hangs" until CTest's time-out.
//
// The cases run this program again as a child in a mode of its own (the
// environment variable below), which sets the fixtures up and then ends as
// the case asks. The child's temporary directory (TMPDIR) is one the case
// owns and removes: a child that dies without its destructors cannot remove
// what its fixtures keep on disk.
#include "tests/support/privatebus.h"
#include "tests/support/sampleserver.h"
#include "tests/support/testenv.h"
#include "tests/support/xdisplay.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/resource.h>

namespace {

const char *const kModeVariable = "ZZ_FIXTURE_LIFETIME_MODE";

// Gone, or a zombie nobody reaped yet: either way it holds no pipe.
bool processGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const int end = line.lastIndexOf(')');
    return end < 0 || line.mid(end + 2, 1) == "Z";
}

void report(const char *what, qint64 pid)
{
    std::printf("%s %lld\n", what, static_cast<long long>(pid));
    std::fflush(stdout);
}

void reportPath(const QString &path)
{
    std::printf("path %s\n", qPrintable(path));
    std::fflush(stdout);
}

// Child mode "crash": starts every long-lived fixture process, tells their
// ids and the directories they keep on disk, and crashes the way a test can
// (abort skips every destructor).
int crashWithFixtures()
{
    TestEnv::XDisplay display;
    if (!display.start(640, 480, true))
        return 2;
    SampleServer server;
    if (!server.start())
        return 3;
    TestEnv::PrivateBus bus(QDir::tempPath());
    if (!bus.isValid() || !bus.startPolkit())
        return 4;
    std::unique_ptr<QProcess> child(TestEnv::startChild(
        QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo up; exec sleep 600")},
        "up"));
    if (!child)
        return 5;
    report("xvfb", display.serverPid());
    report("openbox", display.windowManagerPid());
    report("server", server.processId());
    report("bus", bus.daemonPid());
    report("child", child->processId());
    reportPath(QFileInfo(TestEnv::XDisplay::authorityFile()).path());
    reportPath(bus.socketDir());
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    std::abort();
}

// A suite whose window keeps the keyboard focus to the end and is destroyed
// with the suite: that is only sound while the application still exists.
class FocusedWindowSuite : public QObject
{
    Q_OBJECT
public:
    ~FocusedWindowSuite() override
    {
        std::printf("suite destroyed %s the application\n", qApp ? "within" : "after");
        std::fflush(stdout);
    }

private slots:
    void focusStaysInTheWindow()
    {
        m_window.show();
        m_window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&m_window, ZzWaitBounds::kMinimumMs));
        m_window.setFocus();
        QTRY_VERIFY(m_window.hasFocus());
    }

private:
    QLineEdit m_window;
};

} // namespace

class TestFixtureLifetime : public QObject
{
    Q_OBJECT
private slots:
    void fixtureProcessesEndWithACrashedTest();
    void suiteObjectEndsBeforeTheApplication();

private:
    static QProcess *startMode(const QByteArray &mode, const QString &tempDir);
};

QProcess *TestFixtureLifetime::startMode(const QByteArray &mode, const QString &tempDir)
{
    auto *p = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kModeVariable), QString::fromLatin1(mode));
    env.insert(QStringLiteral("TMPDIR"), tempDir);
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(QCoreApplication::applicationFilePath(), QStringList());
    return p;
}

// The processes go with the crashed test, and what its fixtures keep on
// disk (the X cookie, the bus socket) lies below the temporary directory it
// was given, which this case removes.
void TestFixtureLifetime::fixtureProcessesEndWithACrashedTest()
{
    QTemporaryDir childTemp;
    QVERIFY(childTemp.isValid());
    std::unique_ptr<QProcess> test(startMode("crash", childTemp.path()));
    QVERIFY(test->waitForFinished(180000));
    QCOMPARE(test->exitStatus(), QProcess::CrashExit);

    QMap<QString, qint64> pids;
    QStringList paths;
    for (const QByteArray &line : test->readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() == 2 && parts.at(0) == "path")
            paths << QFile::decodeName(parts.at(1));
        else if (parts.size() == 2)
            pids.insert(QString::fromLatin1(parts.at(0)), parts.at(1).toLongLong());
    }
    QCOMPARE(paths.size(), 2);
    for (const QString &path : paths)
        QVERIFY2(path.startsWith(childTemp.path() + QLatin1Char('/')), qPrintable(path));
    QCOMPARE(pids.keys(), (QStringList{"bus", "child", "openbox", "server", "xvfb"}));
    for (auto it = pids.cbegin(); it != pids.cend(); ++it) {
        QVERIFY2(it.value() > 0, qPrintable(it.key()));
        QTRY_VERIFY2_WITH_TIMEOUT(processGone(it.value()), qPrintable(it.key()), 60000);
    }
    QVERIFY(childTemp.remove());
}

void TestFixtureLifetime::suiteObjectEndsBeforeTheApplication()
{
    QTemporaryDir childTemp;
    QVERIFY(childTemp.isValid());
    std::unique_ptr<QProcess> test(startMode("focused-window", childTemp.path()));
    QVERIFY(test->waitForFinished(180000));
    const QByteArray out = test->readAllStandardOutput();
    QVERIFY2(out.contains("suite destroyed within the application"), out.constData());
    QCOMPARE(test->exitStatus(), QProcess::NormalExit);
    QCOMPARE(test->exitCode(), 0);
}

int main(int argc, char **argv)
{
    const QByteArray mode = qgetenv(kModeVariable);
    if (mode == "crash") {
        QCoreApplication app(argc, argv);
        return crashWithFixtures();
    }
    if (mode == "focused-window") {
        // Only the suite's own function; the arguments are the child's.
        char *childArgv[] = {argv[0], nullptr};
        return TestEnv::runOnXDisplay(1, childArgv, TestEnv::makeTestObject<FocusedWindowSuite>,
                                      640, 480, true);
    }
    QCoreApplication app(argc, argv);
    TestFixtureLifetime test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "TestFixtureLifetime.moc"
