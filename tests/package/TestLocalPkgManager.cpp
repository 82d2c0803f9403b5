// The installed-package registry against real database files (the service's
// bus announcements are covered by the end-to-end task test): read off the
// GUI thread, also while another process holds the database lock.
#include "client/database/driverdao.h"
#include "client/database/softwaredao.h"
#include "client/package/localpkgmanager.h"
#include "tests/database/daofixture.h"
#include "tests/support/privatebus.h"
#include "tests/support/testenv.h"
#include "tests/support/testmain.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
QAtomicInt g_lockGiveUps;

void countLockGiveUps(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (message.contains(QLatin1String("installed packages not read yet")))
        g_lockGiveUps.fetchAndAddOrdered(1);
}
} // namespace

class TestLocalPkgManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void readsWhileTheLockIsHeldElsewhere();
    void loadsBothInstalledTables();
    void directUpdatesKeepOneEntryAndStaySilent();

private:
    std::unique_ptr<TestEnv::PrivateBus> bus;
    std::unique_ptr<DaoFixture> db;
};

void TestLocalPkgManager::initTestCase()
{
    // A bus without the service: the registry must still answer from the tables.
    bus.reset(new TestEnv::PrivateBus);
    QVERIFY(bus->isValid());
    db.reset(new DaoFixture);
    QVERIFY(db->isValid());

    SoftwareDao software;
    for (const QString &name : {QStringLiteral("zz-textpad"), QStringLiteral("zz-calendar")}) {
        SoftwareModel row;
        row.packageName = name;
        row.softwareId = 1000;
        row.status = SoftwareStatus::Installed;
        QVERIFY(software.add_software(row));
    }
    // package_name is no key of the driver table: the same driver twice.
    DriverDao drivers;
    for (qint64 id : {7, 8}) {
        DriverModel row;
        row.id = id;
        row.package_name = QStringLiteral("zz-printdrv");
        QVERIFY(drivers.add_driver(row));
    }
}

// Another process holds the lock file for as long as it likes: the registry
// comes back at once, not known yet, the event loop runs on, the reading
// tries again after each bounded wait, and changes heard meanwhile are kept
// on top of what is read once the lock is free.
void TestLocalPkgManager::readsWhileTheLockIsHeldElsewhere()
{
    qputenv("ZUZUZOZO_DB_LOCK_TIMEOUT_MS", "100");
    std::unique_ptr<QProcess> holder(TestEnv::startChild(
        TestEnv::builtProgram(QStringLiteral("zz_db_lockholder")), {QStringLiteral("600000")}, "locked"));
    QVERIFY(holder);
    qInstallMessageHandler(countLockGiveUps);

    LocalPkgManager *registry = LocalPkgManager::instance();
    QSignalSpy loaded(registry, &LocalPkgManager::loaded);
    QVERIFY(!registry->isLoaded());
    QVERIFY(!registry->isLocalPkg(QStringLiteral("zz-textpad")));
    registry->installedPkg(QStringLiteral("zz-webfox"));
    registry->removedPkg(QStringLiteral("zz-calendar"));
    QVERIFY(registry->isLocalPkg(QStringLiteral("zz-webfox")));
    QTRY_VERIFY_WITH_TIMEOUT(g_lockGiveUps.loadAcquire() >= 2, 60000);
    QVERIFY(!registry->isLoaded());

    holder->kill();
    QVERIFY(holder->waitForFinished(60000));
    QVERIFY(loaded.wait(60000));
    qInstallMessageHandler(nullptr);
    qunsetenv("ZUZUZOZO_DB_LOCK_TIMEOUT_MS");
    QVERIFY(registry->isLoaded());
    QStringList names = registry->names();
    names.sort();
    QCOMPARE(names, QStringList({QStringLiteral("zz-printdrv"), QStringLiteral("zz-printdrv"),
                                 QStringLiteral("zz-textpad"), QStringLiteral("zz-webfox")}));
    QCOMPARE(loaded.count(), 1);
}

void TestLocalPkgManager::loadsBothInstalledTables()
{
    LocalPkgManager *registry = LocalPkgManager::instance();
    QCOMPARE(LocalPkgManager::instance(), registry);
    QVERIFY(registry->isLocalPkg(QStringLiteral("zz-textpad")));
    QVERIFY(registry->isLocalPkg(QStringLiteral("zz-printdrv")));
    QVERIFY(!registry->isLocalPkg(QStringLiteral("ZZ-TEXTPAD")));
    QVERIFY(!registry->isLocalPkg(QStringLiteral("zz-text")));
}

void TestLocalPkgManager::directUpdatesKeepOneEntryAndStaySilent()
{
    LocalPkgManager *registry = LocalPkgManager::instance();
    QSignalSpy installed(registry, &LocalPkgManager::sigInstalledPkg);
    QSignalSpy removed(registry, &LocalPkgManager::sigRemovedPkg);

    registry->installedPkg(QStringLiteral("zz-webfox"));
    registry->installedPkg(QStringLiteral("zz-webfox"));
    registry->installedPkg(QStringLiteral("zz-textpad"));
    QCOMPARE(registry->names().count(QStringLiteral("zz-webfox")), 1);
    QCOMPARE(registry->names().count(QStringLiteral("zz-textpad")), 1);

    registry->removedPkg(QStringLiteral("zz-printdrv"));
    QVERIFY(!registry->isLocalPkg(QStringLiteral("zz-printdrv")));
    registry->removedPkg(QStringLiteral("zz-unknown"));
    QCOMPARE(registry->names().size(), 2);

    // Only announcements from the bus are relayed.
    QCOMPARE(installed.count(), 0);
    QCOMPARE(removed.count(), 0);
}

ZZ_TEST_GUILESS_MAIN(TestLocalPkgManager)
#include "TestLocalPkgManager.moc"
