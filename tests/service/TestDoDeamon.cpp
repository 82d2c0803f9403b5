#include "service/dodeamon.h"

#include "service/syncdbfromsrv.h"
#include "service/synclocalsoftwares.h"
#include "service/zuzuzozodbus.h"
#include "logcapture.h"
#include "synctestdb.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

using namespace SyncTestDb;

namespace {
const QString kVersionPath = QStringLiteral("/VAM_DudoDavuDevozu/software/getRepoVersion");
}

// The scheduler in process (its bus object unregistered), its slots called
// directly; the timers are set far apart so that only the test drives it.
class TestDoDeamon : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void localTickWaitsForTheServerCycle();
    void endWithoutCycleIsIgnored();
    void relaysToTheBusObject();

private:
    int versionRequests();

    SampleServer *m_server = nullptr;
    TestEnv::TempRoot *m_root = nullptr;
    DoDeamon *m_deamon = nullptr;
};

void TestDoDeamon::initTestCase()
{
    qputenv("ZUZUZOZO_TEST_SYNC_INTERVAL_MS", "600000");
    qputenv("ZUZUZOZO_TEST_LOCAL_DELAY_MS", "600000");
    m_server = new SampleServer({QStringLiteral("--no-repo")});
    QVERIFY(m_server->start());
}

void TestDoDeamon::cleanupTestCase()
{
    delete m_server;
}

void TestDoDeamon::init()
{
    m_server->clearFaults();
    m_server->clearLog();
    m_root = new TestEnv::TempRoot;
    QVERIFY(setUp());
    QVERIFY(prepareAppDir(*m_root, *m_server));
    QVERIFY(m_root->writeFile("/etc/apt/sources.list.d/pril-zuzuzozo.list", "deb http://127.0.0.1/repo ./\n"));
    m_deamon = new DoDeamon(nullptr, false);
}

void TestDoDeamon::cleanup()
{
    delete m_deamon;
    delete m_root;
}

int TestDoDeamon::versionRequests()
{
    int n = 0;
    for (const QJsonValue &v : m_server->requestLog())
        n += v.toObject().value("path").toString() == kVersionPath;
    return n;
}

void TestDoDeamon::localTickWaitsForTheServerCycle()
{
    // An installed catalogue package that the first catalogue data brings.
    QVERIFY(m_root->writeFile("/var/lib/dpkg/status", stanza("zz-textpad", "2.1.0-1")));
    QVERIFY(m_server->setFault("/data/db/1/pril", "delay", 1500));
    QSignalSpy cycleEnd(m_deamon->serverSync(), &SyncDBFromsrv::SrvDataSyncFinishedSignal);
    QSignalSpy installed(m_deamon->localSync(), &SyncLocalSoftwares::thirdInstallApp);

    m_deamon->startAllTimer();
    QVERIFY(m_deamon->isServerSyncRunning());
    QTRY_COMPARE(versionRequests(), 1);

    // A server tick during the cycle does nothing, and says nothing.
    {
        LogCapture log;
        m_deamon->doSyncServerDB();
        QVERIFY2(log.lines().isEmpty(), qPrintable(log.lines().join('\n')));
    }
    QCOMPARE(versionRequests(), 1);

    // While the local tick below waits, further ticks return at once.
    QElapsedTimer nestedTicks;
    qint64 nestedMs = -1;
    bool stillWaiting = false;
    QTimer::singleShot(200, this, [&] {
        nestedTicks.start();
        m_deamon->doSyncLocalInstall();
        m_deamon->doSyncServerDB();
        m_deamon->doFisrtDataSyncFinished();
        nestedMs = nestedTicks.elapsed();
        stillWaiting = m_deamon->isServerSyncRunning();
    });

    int cycleEndsWhenLocalRan = -1;
    connect(m_deamon->localSync(), &SyncLocalSoftwares::thirdInstallApp, this,
            [&] { cycleEndsWhenLocalRan = cycleEnd.count(); });
    QElapsedTimer waited;
    waited.start();
    m_deamon->doSyncLocalInstall();

    QVERIFY2(waited.elapsed() >= 1000, "the local sync did not wait for the cycle");
    QVERIFY(nestedMs >= 0 && nestedMs < 100);
    QVERIFY(stillWaiting);
    QCOMPARE(cycleEnd.count(), 1);
    QCOMPARE(cycleEnd.first().value(0).toBool(), true);
    QVERIFY(!m_deamon->isServerSyncRunning());
    // It ran after the cycle's end, on the catalogue that cycle brought.
    QCOMPARE(cycleEndsWhenLocalRan, 1);
    QCOMPARE(installed.count(), 1);
    QCOMPARE(installed.first().value(0).toString(), QString("zz-textpad"));
    QCOMPARE(versionRequests(), 1);

    // Afterwards the mutex is free: the next ticks run at once.
    waited.restart();
    QVERIFY(m_server->setFaultBody(kVersionPath, "3"));
    m_deamon->doSyncServerDB();
    QVERIFY(cycleEnd.wait(60000));
    QCOMPARE(cycleEnd.last().value(0).toBool(), false);
    m_deamon->doSyncLocalInstall();
    QVERIFY(waited.elapsed() < 5000);
}

void TestDoDeamon::endWithoutCycleIsIgnored()
{
    QVERIFY(m_server->setFaultBody(kVersionPath, "-1")); // no version: the cycle ends at once
    QSignalSpy cycleEnd(m_deamon->serverSync(), &SyncDBFromsrv::SrvDataSyncFinishedSignal);
    m_deamon->startAllTimer();
    QVERIFY(cycleEnd.wait(60000));
    QVERIFY(!m_deamon->isServerSyncRunning());

    // A stray end signal changes nothing (the mutex is not released twice).
    emit m_deamon->serverSync()->SrvDataSyncFinishedSignal(true);
    QVERIFY(!m_deamon->isServerSyncRunning());

    // The mutex still works: a cycle holds it, so a local tick waits for it.
    QVERIFY(m_server->setFault(kVersionPath, "delay", 700));
    m_deamon->doSyncServerDB();
    QVERIFY(m_deamon->isServerSyncRunning());
    QElapsedTimer waited;
    waited.start();
    m_deamon->doSyncLocalInstall();
    QVERIFY(waited.elapsed() >= 400);
    QVERIFY(!m_deamon->isServerSyncRunning());
}

void TestDoDeamon::relaysToTheBusObject()
{
    QSignalSpy busInstalled(m_deamon->busObject(), &ZuzUzozoDBus::thirdInstallApp);
    QSignalSpy busRemoved(m_deamon->busObject(), &ZuzUzozoDBus::thirdRemoveApp);
    emit m_deamon->localSync()->thirdInstallApp("zz-a");
    emit m_deamon->localSync()->thirdRemoveApp("zz-b");
    QCOMPARE(busInstalled.count(), 1);
    QCOMPARE(busInstalled.first().value(0).toString(), QString("zz-a"));
    QCOMPARE(busRemoved.first().value(0).toString(), QString("zz-b"));

    // The bus object's repository request reaches the refresh.
    emit m_deamon->busObject()->sigSyncRepo();
    QTRY_COMPARE(QFile(m_root->path("/aptupdate.log")).size(), qint64(4));
}

QTEST_GUILESS_MAIN(TestDoDeamon)
#include "TestDoDeamon.moc"
