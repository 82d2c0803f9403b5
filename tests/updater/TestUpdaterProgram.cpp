#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

#include <unistd.h>

#include "tests/package/forgedreports.h"
#include "tests/support/testmain.h"
#include "tests/support/xdisplay.h"
#include "tests/updater/updaterfixture.h"
#include "tests/updater/xtools.h"

namespace {

const int kWait = 60000;

// A Python program run as the user nobody, who is neither root nor the
// updater's user. "hold PORT" binds 127.0.0.1:PORT; it prints READY then and
// keeps the socket until its input closes.
const char kOtherUser[] = R"(import socket, sys
mode, port = sys.argv[1], int(sys.argv[2])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", port))
print("READY", flush=True)
sys.stdin.read()
)";

// Ends the program by closing its input.
struct EndByInput
{
    void operator()(QProcess *process) const
    {
        process->closeWriteChannel();
        if (!process->waitForFinished(kWait))
            process->kill();
        process->waitForFinished(kWait);
        delete process;
    }
};
using OtherUserProgram = std::unique_ptr<QProcess, EndByInput>;

OtherUserProgram asOtherUser(const QStringList &args)
{
    return OtherUserProgram(TestEnv::startChild(QStringLiteral("setpriv"),
                               QStringList{"--reuid=65534", "--regid=65534", "--clear-groups",
                                           "/usr/bin/python3", "-c", kOtherUser}
                                   + args,
                               "READY"));
}

} // namespace

// The program as the client starts it: with the client's pid, to its exit.
class TestUpdaterProgram : public QObject
{
    Q_OBJECT

private slots:
    void updatesAndRestartsClient_data();
    void updatesAndRestartsClient();
    void windowUnderWindowManager();
    void failureShowsBoxAndExits1_data();
    void failureShowsBoxAndExits1();
    void reportsOfOtherUsersIgnored();

private:
    // A 1280x800 screen with openbox, where the updater's boxes can be answered.
    static bool showOn(TestEnv::XDisplay &x)
    {
        if (!x.start(1280, 800, true))
            return false;
        x.exportToEnvironment();
        return true;
    }
    void startFor(QProcess &program, QProcess *client)
    {
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(updater(), {QString::number(client->processId())});
    }
    // The failure box appears; once it is answered the program ends with 1.
    void endsAfterFailureBox(QProcess &program, const QString &shot)
    {
        QVERIFY(XTools::answerMessageBox(shot));
        QVERIFY2(program.waitForFinished(kWait), output(program).constData());
        QCOMPARE(program.exitCode(), 1);
    }
    // The updater's output so far (both channels merged).
    QByteArray output(QProcess &program)
    {
        m_output += program.readAll();
        return m_output;
    }
    QByteArray m_output;
    QString updater() const { return TestEnv::builtProgram(QStringLiteral("pril-zuzuzozo-updater")); }
};

void TestUpdaterProgram::updatesAndRestartsClient_data()
{
    QTest::addColumn<bool>("outputClosed");
    QTest::addColumn<bool>("oldPortHeld");
    QTest::newRow("output read") << false << false;
    // As when what read the client's output stops at the client's end.
    QTest::newRow("output closed") << true << false;
    // Without the test's port: another user holding the port the updater
    // once used keeps nothing from updating.
    QTest::newRow("port 8689 held by another user") << false << true;
}

void TestUpdaterProgram::updatesAndRestartsClient()
{
    QFETCH(bool, outputClosed);
    QFETCH(bool, oldPortHeld);
    if (oldPortHeld && ::geteuid() != 0)
        QSKIP("running as another user needs root");
    UpdaterFixture fx;
    QVERIFY(fx.isValid());
    qputenv("ZZ_DAEMON_MODE", "succeed");
    OtherUserProgram holder;
    if (oldPortHeld) {
        qunsetenv("ZUZUZOZO_UPDATER_PORT");
        holder = asOtherUser({"hold", "8689"});
        // Whoever holds it already (another run beside this one) does as well.
        QUdpSocket probe;
        QVERIFY(!probe.bind(QHostAddress::LocalHost, 8689, QUdpSocket::DontShareAddress));
    }
    QProcess *client = fx.startClient();
    QVERIFY(client);

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    const QString pid = QString::number(client->processId());
    if (outputClosed)
        program.start(QStringLiteral("bash"), {"-c", "\"$0\" \"$1\" 2>&1 | true; exit ${PIPESTATUS[0]}",
                                               updater(), pid});
    else
        program.start(updater(), {pid});
    QVERIFY(program.waitForFinished(kWait));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(fx.daemonStdin(), QByteArray("install zeb-zuzuzozo \r\nexit\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(fx.clientStarts().size(), 2, kWait);
    QVERIFY(fx.events().contains(QStringLiteral("CLIENT-EXIT")));
}

// Placed on the 1280x800 screen, moved by a title bar drag, and what the user sees
// while the package is being installed.
void TestUpdaterProgram::windowUnderWindowManager()
{
    UpdaterFixture fx;
    QVERIFY(fx.isValid());
    TestEnv::XDisplay x;
    QVERIFY2(showOn(x), qPrintable(x.errorString()));

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(updater(), QStringList());
    QVERIFY(program.waitForStarted(kWait));

    const QByteArray window = XTools::waitForWindow(QStringLiteral("软件更新"));
    QVERIFY2(!window.isEmpty(), "the updater window did not appear");
    QTRY_COMPARE_WITH_TIMEOUT(fx.daemonStdin(), QByteArray("install zeb-zuzuzozo \r\n"), kWait);
    QUdpSocket socket;
    socket.writeDatagram("install;zeb-zuzuzozo;inprogress;;;" + fx.daemonKey() + ";42",
                         QHostAddress::LocalHost, quint16(fx.port()));
    QRect placed;
    QTRY_VERIFY2_WITH_TIMEOUT(XTools::isPlacedOnScreen(placed = XTools::geometryOf(window)),
                              qPrintable(XTools::describe(placed)), kWait);
    qInfo() << "the updater window was placed at" << placed;
    QTest::qWait(500); // the 42% reaches the screen
    QVERIFY(XTools::screenshot(QStringLiteral("updating.png")));

    // A drag on the title bar (below the frame's 5-pixel margin), right and down.
    const QPoint grip = placed.topLeft() + QPoint(125, 19);
    XTools::drag(grip, grip + QPoint(100, 65));
    QTRY_VERIFY_WITH_TIMEOUT(XTools::geometryOf(window).topLeft() != placed.topLeft(), kWait);
    QVERIFY(XTools::geometryOf(window).x() > placed.x());

    socket.writeDatagram("install;zeb-zuzuzozo;success;;;" + fx.daemonKey() + ";100",
                         QHostAddress::LocalHost, quint16(fx.port()));
    QVERIFY(program.waitForFinished(kWait));
    QCOMPARE(program.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(fx.clientStarts().size(), 1, kWait);
}

void TestUpdaterProgram::failureShowsBoxAndExits1_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QByteArray>("logged");
    QTest::addColumn<bool>("clientStays");
    // pkexec refused while the client still takes its time to end: the end
    // must not take a version read later for a change.
    QTest::newRow("launcher refused while the client ends")
        << "refused" << QByteArray("the package script ended without a final report") << false;
    QTest::newRow("reply port held by this user")
        << "held here" << QByteArray("is held by another process, of uid") << true;
    QTest::newRow("reply port held by another user")
        << "held by nobody" << QByteArray("is held by another process, of uid 65534") << true;
}

// Every failure shows the box, and the program ends with 1 once the box is
// closed, without starting a client.
void TestUpdaterProgram::failureShowsBoxAndExits1()
{
    QFETCH(QString, cause);
    QFETCH(QByteArray, logged);
    QFETCH(bool, clientStays);
    if (cause == QLatin1String("held by nobody") && ::geteuid() != 0)
        QSKIP("running as another user needs root");
    UpdaterFixture fx;
    QVERIFY(fx.isValid());
    TestEnv::XDisplay x;
    QVERIFY2(showOn(x), qPrintable(x.errorString()));
    QUdpSocket holder;
    OtherUserProgram otherHolder;
    if (cause == QLatin1String("refused"))
        fx.useRefusingLauncher();
    else if (cause == QLatin1String("held here"))
        QVERIFY(holder.bind(QHostAddress::LocalHost, quint16(fx.port())));
    else
        otherHolder = asOtherUser({"hold", QString::number(fx.port())});
    if (cause == QLatin1String("held by nobody"))
        QVERIFY(otherHolder);
    QProcess *client = fx.startClient(QString(), {QStringLiteral("ZZ_CLIENT_EXIT_DELAY_MS=1500")});
    QVERIFY(client);

    QProcess program;
    startFor(program, client);
    endsAfterFailureBox(program, QStringLiteral("failure-box-%1.png").arg(cause).replace(' ', '-'));
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(output(program).contains(logged), m_output.constData());
    QVERIFY2(!m_output.contains("changed from"), m_output.constData());
    if (clientStays)
        QCOMPARE(client->state(), QProcess::Running);
    else
        QVERIFY(client->waitForFinished(kWait));
    QCOMPARE(fx.clientStarts().size(), 1);
    m_output.clear();
}

// Forged reports of another local user move nothing, sent plainly or as
// from 127.0.0.1 and the script's own port (bound on an address off the
// loopback, so that only the script's socket shows on that port), without
// the key or with a wrong one; the script's own failure report still ends
// the update.
void TestUpdaterProgram::reportsOfOtherUsersIgnored()
{
    if (::geteuid() != 0)
        QSKIP("running as another user needs root");
    UpdaterFixture fx;
    QVERIFY(fx.isValid());
    TestEnv::XDisplay x;
    QVERIFY2(showOn(x), qPrintable(x.errorString()));
    QProcess *client = fx.startClient();
    QVERIFY(client);
    QProcess program;
    startFor(program, client);
    QTRY_COMPARE_WITH_TIMEOUT(fx.daemonStdin(), QByteArray("install zeb-zuzuzozo \r\n"), kWait);

    const QStringList forged = {"install;zeb-zuzuzozo;success;done;;;100",
                                "install;zeb-zuzuzozo;cache broken;failed;;" + QString(64, 'a') + ";",
                                "install;zeb-zuzuzozo;manager failed;failed;;;"};
    QVERIFY(ForgedReports::sendAsNobody(fx.port(), QString(), forged));
    const QString offLoopback = ForgedReports::offLoopbackAddress();
    if (offLoopback.isEmpty())
        qWarning("no address off the loopback here: the spoofed forgery is not shown");
    else
        QVERIFY(ForgedReports::sendAsNobody(
            fx.port(), offLoopback + ':' + QString::fromLatin1(fx.daemonSourcePort()), forged));
    QTRY_COMPARE_WITH_TIMEOUT(output(program).count("without the key of this run, ignored"), 1, kWait);
    QCOMPARE(program.state(), QProcess::Running);

    QUdpSocket script; // the package script runs as root here, as it does for real
    script.writeDatagram("install;zeb-zuzuzozo;manager failed;;;" + fx.daemonKey() + ";",
                         QHostAddress::LocalHost, quint16(fx.port()));
    endsAfterFailureBox(program, QStringLiteral("failure-box-after-forgery.png"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY(fx.events().filter(QStringLiteral("FIX")).isEmpty());
    QCOMPARE(fx.clientStarts().size(), 1);
    // One line in the log for the whole flood.
    QCOMPARE(output(program).count("without the key of this run, ignored"), 1);
    m_output.clear();
}

ZZ_TEST_GUILESS_MAIN(TestUpdaterProgram)
#include "TestUpdaterProgram.moc"
