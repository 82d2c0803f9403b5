#include "service/dodeamon.h"
#include "tests/support/testmain.h"

#include "service/syncdbfromsrv.h"
#include "service/synclocalsoftwares.h"
#include "service/zuzuzozodbus.h"
#include "bussignals.h"
#include "tests/support/logcapture.h"
#include "synctestdb.h"
#include "tests/support/privatebus.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QtTest>

using namespace SyncTestDb;

namespace {
const QString kVersionPath = QStringLiteral("/VAM_DudoDavuDevozu/software/getRepoVersion");
const QString kDatabaseArchivePath = QStringLiteral("/data/db/1/pril");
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
    void localPassRunsOffTheBusThread();
    void announcementsCrossTheBusInOrder();

private:
    int versionRequests();

    // The process's system bus, from the start: the process connects to it
    // once, the first time anything asks for it.
    TestEnv::PrivateBus *m_bus = nullptr;
    SampleServer *m_server = nullptr;
    TestEnv::TempRoot *m_root = nullptr;
    DoDeamon *m_deamon = nullptr;
};

void TestDoDeamon::initTestCase()
{
    qputenv("ZUZUZOZO_TEST_SYNC_INTERVAL_MS", "600000");
    qputenv("ZUZUZOZO_TEST_LOCAL_DELAY_MS", "600000");
    m_bus = new TestEnv::PrivateBus;
    QVERIFY(m_bus->isValid());
    m_server = new SampleServer({QStringLiteral("--no-repo")});
    QVERIFY(m_server->start());
}

void TestDoDeamon::cleanupTestCase()
{
    delete m_server;
    delete m_bus;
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
    // The cycle cannot end before the test lets its database archive go.
    QVERIFY(m_server->setFault(kDatabaseArchivePath, "hold"));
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

    // Runs inside the local tick's wait: further ticks return at once (one
    // that waited as well could only return after the cycle, and the cycle
    // is held), then the archive is let go.
    bool nestedReturned = false;
    bool cycleHeldAfterNested = false;
    QObject scope; // drops the call should the tick not wait at all
    QTimer::singleShot(0, &scope, [&] {
        m_deamon->doSyncLocalInstall();
        m_deamon->doSyncServerDB();
        m_deamon->doFisrtDataSyncFinished();
        nestedReturned = true;
        cycleHeldAfterNested = m_deamon->isServerSyncRunning() && cycleEnd.isEmpty();
        QVERIFY(m_server->setFault(kDatabaseArchivePath, "none"));
    });

    int cycleEndsWhenLocalRan = -1;
    connect(m_deamon->localSync(), &SyncLocalSoftwares::thirdInstallApp, &scope,
            [&] { cycleEndsWhenLocalRan = cycleEnd.count(); });
    QCOMPARE(cycleEnd.count(), 0);
    m_deamon->doSyncLocalInstall();

    // It returned only after the cycle had ended, which the held archive
    // allowed only from inside its wait.
    QVERIFY2(nestedReturned, "the local sync did not wait for the cycle");
    QVERIFY(cycleHeldAfterNested);
    QCOMPARE(cycleEnd.count(), 1);
    QCOMPARE(cycleEnd.first().value(0).toBool(), true);
    QVERIFY(!m_deamon->isServerSyncRunning());
    // It ran after the cycle's end, on the catalogue that cycle brought.
    QCOMPARE(cycleEndsWhenLocalRan, 1);
    QCOMPARE(installed.count(), 1);
    QCOMPARE(installed.first().value(0).toString(), QString("zz-textpad"));
    QCOMPARE(versionRequests(), 1);

    // Afterwards the mutex is free: the next ticks run their work (a mutex
    // left taken would keep the local tick waiting for good).
    QVERIFY(m_server->setFaultBody(kVersionPath, "3"));
    m_deamon->doSyncServerDB();
    QVERIFY(cycleEnd.wait(60000));
    QCOMPARE(cycleEnd.last().value(0).toBool(), false);
    QSignalSpy removed(m_deamon->localSync(), &SyncLocalSoftwares::thirdRemoveApp);
    QVERIFY(m_root->writeFile("/var/lib/dpkg/status", stanza("zz-not-in-store", "1.0")));
    m_deamon->doSyncLocalInstall();
    QCOMPARE(removed.count(), 1);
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
    // The cycle's reply can only come in while the tick lets events through.
    m_deamon->doSyncServerDB();
    QVERIFY(m_deamon->isServerSyncRunning());
    QCOMPARE(cycleEnd.count(), 2); // the first cycle's and the stray one
    m_deamon->doSyncLocalInstall();
    QCOMPARE(cycleEnd.count(), 3);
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

void TestDoDeamon::localPassRunsOffTheBusThread()
{
    QSignalSpy cycleEnd(m_deamon->serverSync(), &SyncDBFromsrv::SrvDataSyncFinishedSignal);
    m_deamon->startAllTimer();
    QVERIFY(cycleEnd.wait(60000));
    QVERIFY(m_root->writeFile("/var/lib/dpkg/status", stanza("zz-textpad", "2.1.0-1")));

    QThread *passThread = nullptr;
    connect(m_deamon->localSync(), &SyncLocalSoftwares::thirdInstallApp, this,
            [&passThread] { passThread = QThread::currentThread(); }, Qt::DirectConnection);
    QSignalSpy busInstalled(m_deamon->busObject(), &ZuzUzozoDBus::thirdInstallApp);
    m_deamon->doSyncLocalInstall();

    // The pass ran elsewhere, its announcement reached the bus object on the
    // bus thread, and the pass had ended when the tick returned.
    QVERIFY(passThread);
    QVERIFY(passThread != QThread::currentThread());
    QCOMPARE(busInstalled.count(), 1);
    QCOMPARE(busInstalled.first().value(0).toString(), QString("zz-textpad"));
    m_deamon->doSyncLocalInstall(); // nothing changed: nothing announced again
    QCOMPARE(busInstalled.count(), 1);
}

// A pass that announces several batches, through the bus object registered
// on a private bus with the shipped policy: each batch waits until the bus
// has taken it, and every announcement arrives, in order.
void TestDoDeamon::announcementsCrossTheBusInOrder()
{
    const int packages = 1234; // two full batches of 500 and a part
    QStringList expected = installManyCatalogueApps(*m_root, packages);
    QVERIFY(!expected.isEmpty());

    DoDeamon deamon(nullptr, true);
    BusSignals received;
    QDBusConnection listener(m_bus->connectionName());
    QVERIFY(listener.connect(QString(), QStringLiteral("/"), QStringLiteral("org.polkit.vamzuzuzozo.interface"),
                             QStringLiteral("thirdInstallApp"), &received, SLOT(onInstalled(QString))));
    QVERIFY(listener.connect(QString(), QStringLiteral("/"), QStringLiteral("org.polkit.vamzuzuzozo.interface"),
                             QStringLiteral("thirdRemoveApp"), &received, SLOT(onRemoved(QString))));
    LogCapture log;
    deamon.doSyncLocalInstall();
    QTRY_COMPARE(received.installed.size(), packages);
    QCOMPARE(received.installed, expected);

    // Removed: announced in name order.
    QVERIFY(m_root->writeFile("/var/lib/dpkg/status", stanza("zz-not-in-store", "1.0")));
    deamon.doSyncLocalInstall();
    QTRY_COMPARE(received.removed.size(), packages);
    std::sort(expected.begin(), expected.end());
    QCOMPARE(received.removed, expected);
    QVERIFY2(log.matching("did not confirm").isEmpty(), qPrintable(log.matching("did not confirm").join('\n')));
}

ZZ_TEST_GUILESS_MAIN(TestDoDeamon)
#include "TestDoDeamon.moc"
