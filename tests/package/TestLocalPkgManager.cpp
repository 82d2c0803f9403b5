// The installed-package registry against real database files (the service's
// bus announcements are covered by the end-to-end task test).
#include "client/database/driverdao.h"
#include "client/database/softwaredao.h"
#include "client/package/localpkgmanager.h"
#include "tests/database/daofixture.h"
#include "tests/support/privatebus.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

class TestLocalPkgManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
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

void TestLocalPkgManager::loadsBothInstalledTables()
{
    LocalPkgManager *registry = LocalPkgManager::instance();
    QCOMPARE(LocalPkgManager::instance(), registry);

    QStringList names = registry->names();
    names.sort();
    QCOMPARE(names, QStringList({QStringLiteral("zz-calendar"), QStringLiteral("zz-printdrv"),
                                 QStringLiteral("zz-printdrv"), QStringLiteral("zz-textpad")}));
    QVERIFY(registry->isLocalPkg(QStringLiteral("zz-textpad")));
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
    QCOMPARE(registry->names().size(), 3);

    // Only announcements from the bus are relayed.
    QCOMPARE(installed.count(), 0);
    QCOMPARE(removed.count(), 0);
}

QTEST_GUILESS_MAIN(TestLocalPkgManager)
#include "TestLocalPkgManager.moc"
