#include <QDir>
#include <QRegularExpression>
#include <QUdpSocket>
#include <QtTest>

#include "tests/support/xdisplay.h"
#include "tests/updater/updaterfixture.h"
#include "tests/updater/xtools.h"

namespace {
const int kWait = 60000;
} // namespace

// The program as the client starts it: with the client's pid, to its exit.
class TestUpdaterProgram : public QObject
{
    Q_OBJECT

private slots:
    void updatesAndRestartsClient_data();
    void updatesAndRestartsClient();
    void windowUnderWindowManager();

private:
    QString updater() const { return TestEnv::builtProgram(QStringLiteral("pril-zuzuzozo-updater")); }
};

void TestUpdaterProgram::updatesAndRestartsClient_data()
{
    QTest::addColumn<bool>("outputClosed");
    QTest::newRow("output read") << false;
    // As when what read the client's output stops at the client's end.
    QTest::newRow("output closed") << true;
}

void TestUpdaterProgram::updatesAndRestartsClient()
{
    QFETCH(bool, outputClosed);
    UpdaterFixture fx;
    QVERIFY(fx.isValid());
    qputenv("ZZ_DAEMON_MODE", "succeed");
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
    QVERIFY2(x.start(1280, 800, true), qPrintable(x.errorString()));
    x.exportToEnvironment();

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(updater(), QStringList());
    QVERIFY(program.waitForStarted(kWait));

    const QByteArray window = XTools::waitForWindow(QStringLiteral("软件更新"));
    QVERIFY2(!window.isEmpty(), "the updater window did not appear");
    QTRY_COMPARE_WITH_TIMEOUT(fx.daemonStdin(), QByteArray("install zeb-zuzuzozo \r\n"), kWait);
    QUdpSocket socket;
    socket.writeDatagram("install;zeb-zuzuzozo;inprogress;;;;42", QHostAddress::LocalHost,
                         quint16(fx.port()));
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

    socket.writeDatagram("install;zeb-zuzuzozo;success;;;;100", QHostAddress::LocalHost,
                         quint16(fx.port()));
    QVERIFY(program.waitForFinished(kWait));
    QCOMPARE(program.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(fx.clientStarts().size(), 1, kWait);
}

QTEST_GUILESS_MAIN(TestUpdaterProgram)
#include "TestUpdaterProgram.moc"
