#include <QDir>
#include <QRegularExpression>
#include <QUdpSocket>
#include <QtTest>

#include "tests/updater/updaterfixture.h"

namespace {

const int kWait = 60000;

// A private X server with openbox, on a display number Xvfb picks itself.
class XServer
{
public:
    ~XServer()
    {
        for (QProcess *p : {&m_wm, &m_server}) {
            p->kill();
            p->waitForFinished(10000);
        }
    }

    bool start(int width, int height)
    {
        m_server.start(QStringLiteral("Xvfb"),
                       {"-screen", "0", QStringLiteral("%1x%2x24").arg(width).arg(height),
                        "-nolisten", "tcp", "-displayfd", "1"});
        if (!m_server.waitForReadyRead(kWait))
            return false;
        m_display = QLatin1Char(':') + QString::fromLatin1(m_server.readLine().trimmed());
        qputenv("DISPLAY", m_display.toLatin1());
        qputenv("HOME", m_home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", m_home.path().toLocal8Bit());
        qputenv("XDG_CACHE_HOME", m_home.path().toLocal8Bit());
        m_wm.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < kWait) {
            if (run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id"))
                return true;
            QTest::qWait(100);
        }
        return false;
    }

    static QByteArray run(const QStringList &command)
    {
        QByteArray out;
        TestEnv::run(command.first(), command.mid(1), &out, kWait);
        return out;
    }

private:
    QProcess m_server, m_wm;
    QTemporaryDir m_home;
    QString m_display;
};

// "X=375\nY=256\nWIDTH=530\nHEIGHT=287\n..." of xdotool's shell output.
QRect geometryOf(const QByteArray &window)
{
    const QString text = QString::fromUtf8(
        XServer::run({"xdotool", "getwindowgeometry", "--shell", QString::fromLatin1(window)}));
    auto value = [&text](const char *key) {
        const QRegularExpression re(QStringLiteral("^%1=(-?\\d+)$").arg(QLatin1String(key)),
                                    QRegularExpression::MultilineOption);
        return re.match(text).captured(1).toInt();
    };
    return QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
}

} // namespace

// The program as the client starts it: with the client's pid, to its exit.
class TestUpdaterProgram : public QObject
{
    Q_OBJECT

private slots:
    void updatesAndRestartsClient();
    void windowUnderWindowManager();

private:
    QString updater() const { return TestEnv::builtProgram(QStringLiteral("pril-zuzuzozo-updater")); }
};

void TestUpdaterProgram::updatesAndRestartsClient()
{
    UpdaterFixture fx;
    QVERIFY(fx.isValid());
    qputenv("ZZ_DAEMON_MODE", "succeed");
    QProcess *client = fx.startClient();
    QVERIFY(client);

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(updater(), {QString::number(client->processId())});
    QVERIFY(program.waitForFinished(kWait));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(fx.daemonStdin(), QByteArray("install zeb-zuzuzozo \r\nexit\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(fx.clientStarts().size(), 2, kWait);
    QVERIFY(fx.events().contains(QStringLiteral("CLIENT-EXIT")));
}

// Centred at 1280x800, moved by a title bar drag, and what the user sees
// while the package is being installed.
void TestUpdaterProgram::windowUnderWindowManager()
{
    for (const char *tool : {"Xvfb", "openbox", "xdotool", "xprop"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            QSKIP("needs Xvfb, openbox, xdotool and xprop");
    }
    UpdaterFixture fx;
    QVERIFY(fx.isValid());
    XServer x;
    QVERIFY(x.start(1280, 800));

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(updater(), QStringList());
    QVERIFY(program.waitForStarted(kWait));

    const QByteArray window =
        XServer::run({"xdotool", "search", "--sync", "--onlyvisible", "--name", "软件更新"})
            .split('\n').first();
    QVERIFY2(!window.isEmpty(), "the updater window did not appear");
    QTRY_COMPARE_WITH_TIMEOUT(fx.daemonStdin(), QByteArray("install zeb-zuzuzozo \r\n"), kWait);
    QUdpSocket socket;
    socket.writeDatagram("install;zeb-zuzuzozo;inprogress;;;;42", QHostAddress::LocalHost,
                         quint16(fx.port()));
    QTRY_COMPARE_WITH_TIMEOUT(geometryOf(window), QRect(375, 256, 530, 287), kWait);

    const QString shots = TestEnv::binaryDir() + QStringLiteral("/screenshots/updater");
    QDir().mkpath(shots);
    QTest::qWait(500); // the 42% reaches the screen
    QCOMPARE(TestEnv::run(QStringLiteral("import"),
                          {"-window", "root", shots + QStringLiteral("/updating.png")}),
             0);

    // A drag on the title bar (the frame's 5-pixel margin, then the bar).
    XServer::run({"xdotool", "mousemove", "500", "275", "mousedown", "1"});
    XServer::run({"xdotool", "mousemove", "540", "300"});
    XServer::run({"xdotool", "mousemove", "600", "340", "mouseup", "1"});
    QTRY_VERIFY_WITH_TIMEOUT(geometryOf(window).topLeft() != QPoint(375, 256), kWait);
    QVERIFY(geometryOf(window).x() > 375);

    socket.writeDatagram("install;zeb-zuzuzozo;success;;;;100", QHostAddress::LocalHost,
                         quint16(fx.port()));
    QVERIFY(program.waitForFinished(kWait));
    QCOMPARE(program.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(fx.clientStarts().size(), 1, kWait);
}

QTEST_GUILESS_MAIN(TestUpdaterProgram)
#include "TestUpdaterProgram.moc"
