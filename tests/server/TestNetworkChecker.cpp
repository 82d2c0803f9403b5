#include "client/common/threadends.h"
#include "client/server/netlinkmonitor.h"
#include "client/server/networkchecker.h"
#include "tests/support/sampleserver.h"
#include "tests/support/testmain.h"
#include "tests/support/threadstate.h"

#include <QJsonObject>
#include <QTest>

#include <atomic>

namespace {

const int kInterval = 150;
const QString kCheckNet = QStringLiteral("/VAM_DudoDavuDevozu/software/checkNet");
// Far beyond the test's waits: such a pause ends in time only when woken.
const int kLongPauseMs = 10 * 60 * 1000;
const int kTestWaitMs = 30000;

} // namespace

// The checker against the sample store server's heartbeat port and its
// connectivity request, with a short pause between passes.
class TestNetworkChecker : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void reachableServerEmitsNothing_data();
    void reachableServerEmitsNothing();
    void unreachableServerDisconnectsOnceThenReconnects_data();
    void unreachableServerDisconnectsOnceThenReconnects();
    void checksWithoutConfiguration();
    void stopEndsLoopWithoutAnotherPass();
    void instanceIsOneStartedMonitor();

private:
    NetworkChecker *startChecker(bool withUrl = true, bool withServer = true);
    int checkNetRequests() const;
    void applyFault(const QString &path, const QString &fault);

    QScopedPointer<SampleServer> m_server;
    QScopedPointer<NetworkChecker> m_checker;
    int m_connected = 0;
    int m_disconnected = 0;
};

void TestNetworkChecker::initTestCase()
{
    if (NetlinkMonitor::instance()->runningCount() <= 0)
        QSKIP("no running network interface here: the checker would make no checks at all");
    m_server.reset(new SampleServer);
    QVERIFY(m_server->start());
}

void TestNetworkChecker::init()
{
    m_server->clearFaults();
    m_server->clearLog();
    m_connected = m_disconnected = 0;
}

void TestNetworkChecker::cleanup()
{
    if (m_checker) {
        m_checker->stop();
        const bool ended = m_checker->wait(5000);
        if (!ended)
            m_checker.take(); // left to the end of the process, not waited for again
        QVERIFY2(ended, "the checker did not stop");
        m_checker.reset();
    }
    m_server->clearFaults();
}

NetworkChecker *TestNetworkChecker::startChecker(bool withUrl, bool withServer)
{
    m_checker.reset(new NetworkChecker(nullptr, kInterval));
    connect(m_checker.data(), &NetworkChecker::networkConnected, this, [this] { ++m_connected; });
    connect(m_checker.data(), &NetworkChecker::networkDisconnected, this, [this] { ++m_disconnected; });
    if (withUrl)
        m_checker->setUrl(m_server->baseUrl());
    if (withServer)
        m_checker->setServer(QStringLiteral("127.0.0.1"), quint16(m_server->heartbeatPort()));
    m_checker->start();
    return m_checker.data();
}

int TestNetworkChecker::checkNetRequests() const
{
    int count = 0;
    for (const auto &entry : m_server->requestLog())
        count += entry.toObject().value(QStringLiteral("path")).toString() == kCheckNet;
    return count;
}

// fault: "" (none), a fault name of the sample server, or "status:<n>" /
// "body:<text>" for an answer with that status or text.
void TestNetworkChecker::applyFault(const QString &path, const QString &fault)
{
    if (fault.isEmpty())
        return;
    if (fault.startsWith(QLatin1String("status:")))
        QVERIFY(m_server->setFaultBody(path, QByteArray(), fault.mid(7).toInt()));
    else if (fault.startsWith(QLatin1String("body:")))
        QVERIFY(m_server->setFaultBody(path, fault.mid(5).toUtf8()));
    else
        QVERIFY(m_server->setFault(path, fault));
}

void TestNetworkChecker::reachableServerEmitsNothing_data()
{
    QTest::addColumn<QString>("heartbeatFault");
    QTest::addColumn<QString>("httpFault");
    QTest::addColumn<bool>("httpChecked");

    QTest::newRow("heartbeat answers ok") << QString() << QString() << false;
    QTest::newRow("ok with line end, http 200") << QStringLiteral("body:ok\n") << QString() << true;
    QTest::newRow("heartbeat closed, http 204")
        << QStringLiteral("close") << QStringLiteral("status:204") << true;
    QTest::newRow("heartbeat silent, http 299")
        << QStringLiteral("hang") << QStringLiteral("status:299") << true;
}

void TestNetworkChecker::reachableServerEmitsNothing()
{
    QFETCH(QString, heartbeatFault);
    QFETCH(QString, httpFault);
    QFETCH(bool, httpChecked);
    applyFault(QStringLiteral("heartbeat"), heartbeatFault);
    applyFault(kCheckNet, httpFault);

    startChecker();
    // Passes are counted where they reach the server; a machine under load
    // makes them slower, not fewer.
    if (httpChecked)
        QTRY_VERIFY_WITH_TIMEOUT(checkNetRequests() >= 3, 30000);
    else
        QTest::qWait(6 * kInterval + 600);
    QCOMPARE(m_disconnected, 0);
    QCOMPARE(m_connected, 0);
    if (!httpChecked)
        QCOMPARE(checkNetRequests(), 0);
}

void TestNetworkChecker::unreachableServerDisconnectsOnceThenReconnects_data()
{
    QTest::addColumn<QString>("heartbeatFault");
    QTest::addColumn<QString>("httpFault");

    QTest::newRow("redirect") << QStringLiteral("close") << QStringLiteral("status:301");
    QTest::newRow("not found, wrong heartbeat text")
        << QStringLiteral("body:OK") << QStringLiteral("404");
    QTest::newRow("server error") << QStringLiteral("close") << QStringLiteral("500");
    QTest::newRow("http hangs past 1000 ms") << QStringLiteral("hang") << QStringLiteral("hang");
}

void TestNetworkChecker::unreachableServerDisconnectsOnceThenReconnects()
{
    QFETCH(QString, heartbeatFault);
    QFETCH(QString, httpFault);
    applyFault(QStringLiteral("heartbeat"), heartbeatFault);
    applyFault(kCheckNet, httpFault);

    startChecker();
    QTRY_COMPARE_WITH_TIMEOUT(m_disconnected, 1, 10000);
    // Three failed passes were needed for the announcement.
    QVERIFY(checkNetRequests() >= 3);
    QTest::qWait(3 * kInterval);
    QCOMPARE(m_disconnected, 1);
    QCOMPARE(m_connected, 0);

    m_server->clearFaults();
    QTRY_COMPARE_WITH_TIMEOUT(m_connected, 1, 5000);
    QTest::qWait(4 * kInterval);
    QCOMPARE(m_connected, 1);
    QCOMPARE(m_disconnected, 1);
}

void TestNetworkChecker::checksWithoutConfiguration()
{
    // No heartbeat host: the HTTP check alone decides, and it passes.
    startChecker(true, false);
    QTRY_VERIFY_WITH_TIMEOUT(checkNetRequests() >= 3, 30000);
    QCOMPARE(m_disconnected, 0);
    cleanup();
    init();

    // Neither: the bare path has no host, so every pass fails.
    startChecker(false, false);
    QTRY_COMPARE_WITH_TIMEOUT(m_disconnected, 1, 5000);
    QCOMPARE(checkNetRequests(), 0);
}

void TestNetworkChecker::stopEndsLoopWithoutAnotherPass()
{
    // Every pass reaches the connectivity request, so passes can be counted.
    applyFault(QStringLiteral("heartbeat"), QStringLiteral("close"));
    m_checker.reset(new NetworkChecker(nullptr, kLongPauseMs));
    m_checker->setUrl(m_server->baseUrl());
    m_checker->setObjectName(QStringLiteral("zz-paused"));
    m_checker->start();
    // The first pass is over (its request served) and the thread waits: in
    // the pause after it.
    QTRY_VERIFY(ThreadState::named("zz-paused").size() == 1);
    const pid_t checker = ThreadState::named("zz-paused").value(0);
    QTRY_VERIFY(checkNetRequests() == 1 && ThreadState::waitsOnLock(checker));
    // Only the stop's wake ends that pause within the test's wait.
    m_checker->stop();
    QVERIFY2(m_checker->wait(kTestWaitMs), "the stop did not end the checker's pause");
    QCOMPARE(checkNetRequests(), 1);
    QCOMPARE(m_disconnected + m_connected, 0);
}

void TestNetworkChecker::instanceIsOneStartedMonitor()
{
    NetworkChecker *checker = NetworkChecker::instance();
    QVERIFY(checker);
    QCOMPARE(NetworkChecker::instance(), checker);
    QVERIFY(!checker->isRunning());
    QVERIFY(NetlinkMonitor::instance()->isRunning());
}

ZZ_TEST_GUILESS_MAIN(TestNetworkChecker)
#include "TestNetworkChecker.moc"
