// The real pril-zuzuzozo on a private X display with openbox, in a temporary
// root against the sample store server: the window it maps, the exact "-v"
// switch and the single instance.
#include "tests/support/sampleserver.h"
#include "tests/support/testenv.h"
#include "tests/support/xdisplay.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

class TestClientStartup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void mapsTheWindow();
    void debugSwitch_data();
    void debugSwitch();
    void secondInstanceEnds();

private:
    QProcess *start(const QStringList &args);
    QSize mappedWindowSize() const;
    bool waitForWindow();
    void stop(QProcess *client);

    TestEnv::XDisplay display;
    std::unique_ptr<TestEnv::TempRoot> root;
    SampleServer server;
    QList<QProcess *> clients;
};

void TestClientStartup::initTestCase()
{
    QVERIFY2(display.start(1920, 1080, true), qPrintable(display.errorString()));
    root.reset(new TestEnv::TempRoot);
    QVERIFY(QDir().mkpath(root->path("/var/run/lock"))); // the instance lock
    QVERIFY(server.start());
    QVERIFY(server.writeServerConfig(root->appDir()));
    QVERIFY(!TestEnv::builtProgram("pril-zuzuzozo").isEmpty());
}

void TestClientStartup::cleanup()
{
    for (QProcess *client : clients)
        stop(client);
    clients.clear();
}

QProcess *TestClientStartup::start(const QStringList &args)
{
    auto *client = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display.display());
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("HOME", root->root() + "/home");
    env.insert("XDG_RUNTIME_DIR", root->root() + "/run");
    QDir().mkpath(root->root() + "/run");
    QFile::setPermissions(root->root() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    client->setProcessEnvironment(env);
    client->start(TestEnv::builtProgram("pril-zuzuzozo"), args);
    clients << client;
    return client;
}

// The size of the top-level window titled "软件中心", invalid while none.
QSize TestClientStartup::mappedWindowSize() const
{
    QByteArray tree;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QProcess xwininfo;
    env.insert("DISPLAY", display.display());
    xwininfo.setProcessEnvironment(env);
    xwininfo.start("xwininfo", {"-root", "-tree"});
    xwininfo.waitForFinished(30000);
    const QString text = QString::fromUtf8(xwininfo.readAllStandardOutput());
    const QRegularExpression line(QStringLiteral("\"软件中心\".*\\s(\\d+)x(\\d+)\\+"));
    const QRegularExpressionMatch match = line.match(text);
    return match.hasMatch() ? QSize(match.captured(1).toInt(), match.captured(2).toInt()) : QSize();
}

bool TestClientStartup::waitForWindow()
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 60000) {
        if (mappedWindowSize().isValid())
            return true;
        QTest::qWait(100);
    }
    return false;
}

void TestClientStartup::stop(QProcess *client)
{
    if (client->state() != QProcess::NotRunning) {
        client->terminate();
        if (!client->waitForFinished(30000)) {
            client->kill();
            client->waitForFinished(30000);
        }
    }
    delete client;
}

void TestClientStartup::mapsTheWindow()
{
    start({});
    QVERIFY(waitForWindow());
    QCOMPARE(mappedWindowSize(), QSize(1016, 635));
}

void TestClientStartup::debugSwitch_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("debug");
    QTest::newRow("-v") << QStringList{"-v"} << true;
    QTest::newRow("-vv") << QStringList{"-vv"} << false;
    QTest::newRow("x -v") << QStringList{"x", "-v"} << false;
    QTest::newRow("none") << QStringList{} << false;
}

void TestClientStartup::debugSwitch()
{
    QFETCH(QStringList, args);
    QProcess *client = start(args);
    QVERIFY(waitForWindow());
    client->terminate();
    QVERIFY(client->waitForFinished(60000));
    const QByteArray output = client->readAllStandardError() + client->readAllStandardOutput();
    QFETCH(bool, debug);
    QCOMPARE(output.contains("on_hot_pushButton_clicked::"), debug);
}

void TestClientStartup::secondInstanceEnds()
{
    start({});
    QVERIFY(waitForWindow());
    QProcess *second = start({});
    QVERIFY(second->waitForFinished(60000));
    QCOMPARE(second->exitCode(), 1);
    QVERIFY(second->readAllStandardError().contains("varerevuva is running..."));
}

QTEST_GUILESS_MAIN(TestClientStartup)
#include "TestClientStartup.moc"
