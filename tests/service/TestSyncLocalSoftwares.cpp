/*
 * Exercises SyncLocalSoftwares end to end: a pass reads dpkg's status and a catalogue, then brings
 * the table of installed packages in line and announces what came or went. Each test seeds the
 * catalogues with addApp() or addDriver(), writes a status, runs a pass, and reads back tables,
 * signals and log lines. Applications use db2_connection as catalogue and db_connection for
 * installed rows; drivers use drv2_connection and drv_connection. Both kinds of pass announce
 * through the same two signals, so tests clear the spies between steps when only the later pass is
 * of interest.
 */
#include "service/synclocalsoftwares.h"
#include "tests/support/testmain.h"

#include "client/database/driverdao.h"
#include "client/database/softwaredao.h"
#include "tests/support/logcapture.h"
#include "synctestdb.h"

#include "client/database/tablecolumns.h"

#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <cstdio>

using namespace SyncTestDb;

// Every test function, and every data row of one, gets its own root, service and spies. The
// service remembers things from one pass to the next, such as whether its inputs are unchanged, so
// sharing one object would let a test alter the outcome of another.
class TestSyncLocalSoftwares : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void firstSyncAddsInstalledCataloguePackages();
    void statusRule_data();
    void statusRule();
    void updateKeepsUserFields();
    void catalogueChangeReachesTheRow_data();
    void catalogueChangeReachesTheRow();
    void passOfManyRowsWritesAndAnnouncesEach();
    void removedAndDroppedPackagesAreDeleted();
    void unreadableInputLeavesTablesAlone_data();
    void unreadableInputLeavesTablesAlone();
    void packageOfSeveralArchitecturesCountsOnce_data();
    void packageOfSeveralArchitecturesCountsOnce();
    void driverSync();
    void driverVersionsFollowEachPass_data();
    void driverVersionsFollowEachPass();
    void passSeesEveryChangeOfItsInputs_data();
    void passSeesEveryChangeOfItsInputs();
    void changeTest();
    void oversizeCatalogueTextIsDropped_data();
    void oversizeCatalogueTextIsDropped();
    void oversizeDriverTextIsDropped();
    void oversizeInstalledTextIsRewritten();

private:
    // A failed QVERIFY in these two helpers returns from the helper only. The test is marked
    // failed, yet the calling function runs on.
    void writeStatus(const QByteArray &content);
    void replaceCatalogue(const QString &sql);
    // Goes through SoftwareDao rather than plain SQL, so the row checks also cover how the DAO
    // maps columns to fields.
    SoftwareModel appRow(const QString &name) { return SoftwareDao().getSoftwareByPackage(name); }
    // Sorted by name, so comparisons don't depend on the order in which a pass wrote the rows.
    QStringList appNames() { return column("db_connection", "select packageName from vam_installed_software order by packageName"); }

    // The four objects are owned here: init() creates them and cleanup() deletes them.
    TestEnv::TempRoot *m_root = nullptr;
    SyncLocalSoftwares *m_sync = nullptr;
    QSignalSpy *m_installed = nullptr;
    QSignalSpy *m_removed = nullptr;
};

// Takes the first argument of each recorded signal, the package name, in the order of emission.
// Comparing the result with a list therefore checks the order of announcements too.
static QStringList names(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &args : spy)
        out << args.value(0).toString();
    return out;
}

void TestSyncLocalSoftwares::init()
{
    // The root comes first: the databases and the dpkg files that a pass works on live below it.
    m_root = new TestEnv::TempRoot;
    QVERIFY(setUp());
    m_sync = new SyncLocalSoftwares;
    // A spy records only what is emitted after it was built, so both are attached before any pass
    // can run.
    m_installed = new QSignalSpy(m_sync, &SyncLocalSoftwares::thirdInstallApp);
    m_removed = new QSignalSpy(m_sync, &SyncLocalSoftwares::thirdRemoveApp);
}

void TestSyncLocalSoftwares::cleanup()
{
    // Reverse order of init(): the spies go before the object they watch, and the root goes last,
    // after the service that works on its files.
    delete m_installed;
    delete m_removed;
    delete m_sync;
    delete m_root;
}

void TestSyncLocalSoftwares::writeStatus(const QByteArray &content)
{
    QVERIFY(m_root->writeFile("/var/lib/dpkg/status", content));
}

// A package gets a row only if it is in the catalogue and its dpkg state is "installed". zz-a and
// zz-held qualify, since "hold" is only the wanted action. zz-conf left nothing but its
// configuration, zz-notinstalled has no stanza, and zz-other is unknown to the catalogue.
void TestSyncLocalSoftwares::firstSyncAddsInstalledCataloguePackages()
{
    QVERIFY(addApp("zz-a", 11, "1.0-1"));
    QVERIFY(addApp("zz-held", 12, "2.0", 1, 0)); // catalogue size 0
    QVERIFY(addApp("zz-conf", 13, "1.0"));
    QVERIFY(addApp("zz-notinstalled", 14, "1.0"));
    // The times of this list file are the source of the installedTime checked below.
    QVERIFY(m_root->writeFile("/var/lib/dpkg/info/zz-a.list", "/.\n"));
    // zz-held stands before zz-a here, unlike in the catalogue and in the alphabet, so the signal
    // check can tell that announcements follow the status.
    writeStatus(stanza("zz-other", "1.0") + stanza("zz-held", "2.0", "hold ok installed")
                + stanza("zz-a", "1.0-1") + stanza("zz-conf", "1.0", "deinstall ok config-files"));

    QVERIFY(m_sync->syncLocalInstallApps());

    QCOMPARE(names(*m_installed), QStringList({"zz-held", "zz-a"}));
    QCOMPARE(m_removed->count(), 0);
    QCOMPARE(appNames(), QStringList({"zz-a", "zz-held"}));
    const SoftwareModel a = appRow("zz-a");
    QCOMPARE(a.softwareId, 11);
    QCOMPARE(a.title, QString("zz-a title"));
    // cv is the version dpkg reports and nv the one the catalogue offers. They are equal here,
    // which gives status 3 rather than 7.
    QCOMPARE(a.cv, QString("1.0-1"));
    QCOMPARE(a.nv, QString("1.0-1"));
    QCOMPARE(a.status, short(3));
    QCOMPARE(a.record, short(1));
    QCOMPARE(a.iv, QString());
    QCOMPARE(a.ignored, short(0));
    QCOMPARE(a.size, 1000);
    QCOMPARE(a.cmd, QString("zz-a-cmd"));
    QCOMPARE(a.method, short(2));
    QCOMPARE(a.categoryId, 5);
    QCOMPARE(a.en_desc, QString("en desc"));
    QCOMPARE(a.iconPath, QString("/icons/zz-a"));
    const QFileInfo list(m_root->path("/var/lib/dpkg/info/zz-a.list"));
    // Not every file system records a birth time, so the expected value falls back to the metadata
    // change time.
    const QDateTime listTime = list.birthTime().isValid() ? list.birthTime() : list.metadataChangeTime();
    QCOMPARE(a.installedTime, listTime.toMSecsSinceEpoch());
    // The pass stamps the new row with the current time, so only closeness can be checked, here
    // within a minute.
    QVERIFY(qAbs(a.lastUsedTime - QDateTime::currentMSecsSinceEpoch()) < 60000);
    // A new row has no earlier size to keep, so the catalogue's 0 goes in as it is.
    // updateKeepsUserFields() covers the row that already has a size.
    QCOMPARE(appRow("zz-held").size, 0);

    // A second pass over the same state changes nothing and announces nothing.
    m_installed->clear();
    QVERIFY(m_sync->syncLocalInstallApps());
    // Neither count can be negative, so a sum of 0 means that both are 0.
    QCOMPARE(m_installed->count() + m_removed->count(), 0);
    QCOMPARE(appRow("zz-a").installedTime, a.installedTime);
}

// The rule under test: status is 7 when the installed version is older than the catalogue's and
// the package is on the shelf, otherwise 3. So 1.0 against 1.2 gives 7 on the shelf and 3 off it.
void TestSyncLocalSoftwares::statusRule_data()
{
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("catalogue");
    QTest::addColumn<int>("shelf");
    QTest::addColumn<int>("status");

    QTest::newRow("older, on shelf") << "1.0" << "1.2" << 1 << 7;
    QTest::newRow("older, off shelf") << "1.0" << "1.2" << 0 << 3;
    QTest::newRow("equal") << "1.2" << "1.2" << 1 << 3;
    QTest::newRow("newer than catalogue") << "1.3" << "1.2" << 1 << 3;
    // A version without an epoch has epoch 0, so 1:1.0 is newer than 2.0 although 1.0 alone is
    // older. Comparing the versions as plain text or numbers would give 7 here.
    QTest::newRow("epoch makes it newer") << "1:1.0" << "2.0" << 1 << 3;
    // The upstream part 2.0 is the same on both sides, so the revision decides: 1 is older than 2.
    QTest::newRow("revision") << "2.0-1" << "2.0-2" << 1 << 7;
}

void TestSyncLocalSoftwares::statusRule()
{
    QFETCH(QString, installed);
    QFETCH(QString, catalogue);
    QFETCH(int, shelf);
    QFETCH(int, status);
    QVERIFY(addApp("zz-a", 1, catalogue, shelf));
    writeStatus(stanza("zz-a", installed));
    QVERIFY(m_sync->syncLocalInstallApps());
    QCOMPARE(int(appRow("zz-a").status), status);
    QCOMPARE(appRow("zz-a").cv, installed);
    QCOMPARE(appRow("zz-a").nv, catalogue);
}

// A pass over an existing row takes cv from dpkg and nv, title and status from the catalogue
// comparison, but leaves what belongs to the user or the row's history: ignored, iv, installedTime
// and lastUsedTime.
void TestSyncLocalSoftwares::updateKeepsUserFields()
{
    QVERIFY(addApp("zz-a", 1, "2.0", 1, 0)); // catalogue size 0
    SoftwareModel row;
    row.packageName = "zz-a";
    row.softwareId = 1;
    row.title = "old title";
    // The seeded cv, nv, title and status all differ from the expected result, so a pass that
    // wrote nothing would fail the checks.
    row.cv = "0.5";
    row.installedTime = 123;
    row.ignored = 1;
    row.iv = "2.0";
    row.nv = "1.0";
    // The catalogue size is 0, which must not overwrite this 77.
    row.size = 77;
    row.status = 3;
    row.lastUsedTime = 456;
    row.method = 1;
    row.categoryId = 1;
    row.record = 1;
    QVERIFY(SoftwareDao().add_software(row));
    writeStatus(stanza("zz-a", "1.5"));

    QVERIFY(m_sync->syncLocalInstallApps());

    // The package has a row before the pass and keeps it, so it counts as neither new nor removed.
    QCOMPARE(m_installed->count() + m_removed->count(), 0);
    const SoftwareModel after = appRow("zz-a");
    QCOMPARE(after.cv, QString("1.5"));
    QCOMPARE(after.nv, QString("2.0"));
    // 1.5 is older than 2.0, hence 7, even though 2.0 is the very version the row ignores:
    // ignoring a version doesn't change the status.
    QCOMPARE(after.status, short(7));
    QCOMPARE(after.title, QString("zz-a title"));
    QCOMPARE(after.iv, QString("2.0"));
    QCOMPARE(after.ignored, short(1));
    QCOMPARE(after.installedTime, 123);
    QCOMPARE(after.lastUsedTime, 456);
    QCOMPARE(after.size, 77);
}

// "change" is the SET clause applied to the catalogue, "field" an SQL expression read from the
// installed row, and "expected" its value as text. An empty "expected" marks the case in which the
// row must not be written.
void TestSyncLocalSoftwares::catalogueChangeReachesTheRow_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");
    QTest::newRow("id") << "id = 99" << "softwareid" << "99";
    QTest::newRow("title") << "title = 'new'" << "title" << "new";
    QTest::newRow("cmd") << "cmd = 'new'" << "cmd" << "new";
    QTest::newRow("method") << "method = 7" << "method" << "7";
    QTest::newRow("category") << "categoryId = 8" << "categoryId" << "8";
    QTest::newRow("system package") << "isSys = 1" << "sys" << "1";
    QTest::newRow("short description") << "short_desc = 'new'" << "short_desc" << "new";
    QTest::newRow("English title") << "en_title = 'new'" << "en_title" << "new";
    QTest::newRow("English description") << "en_desc = 'new'" << "en_desc" << "new";
    QTest::newRow("icon") << "iconPath = 'new'" << "iconPath" << "new";
    QTest::newRow("size") << "size = 5" << "size" << "5";
    // One expression covers two columns: the new catalogue version must arrive in nv and turn the
    // status from 3 to 7, which reads as "2.0 7".
    QTest::newRow("newer version") << "cversion = '2.0'" << "nv || ' ' || status" << "2.0 7";
    // The same texts, empty instead of missing: nothing to write.
    QTest::newRow("missing text made empty") << "cmd = ''" << "cmd" << "";
}

// Each column a row takes from the catalogue follows a change of it, and a
// row is rewritten only for a change.
void TestSyncLocalSoftwares::catalogueChangeReachesTheRow()
{
    QFETCH(QString, change);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    QVERIFY(addApp("zz-a", 11, "1.0"));
    // A missing cmd is the starting point for the last data row, which turns it into an empty
    // text; the two must count as equal.
    QVERIFY(exec("db2_connection", "update isoftware set cmd = null"));
    writeStatus(stanza("zz-a", "1.0"));
    QVERIFY(m_sync->syncLocalInstallApps());
    // Sets the write counter to 1. This has to happen before the trigger exists, or the update
    // would count itself.
    QVERIFY(exec("db_connection", "update vam_installed_software set lastUsedTime = 1"));

    QVERIFY(exec("db2_connection", "update isoftware set " + change));
    // Each update of the row adds 1 to lastUsedTime, a column that a pass leaves alone. The
    // trigger's own update doesn't fire it again, because SQLite has recursive triggers off by
    // default.
    QVERIFY(exec("db_connection", "create trigger counted after update on vam_installed_software "
                                  "begin update vam_installed_software set lastUsedTime = lastUsedTime + 1; end"));
    QVERIFY(m_sync->syncLocalInstallApps());

    QCOMPARE(column("db_connection", "select " + field + " from vam_installed_software"), QStringList{expected});
    // The counter starts at 1, so "1" means the pass left the row alone and "2" means it wrote it
    // exactly once.
    const QString writes = expected.isEmpty() ? "1" : "2";
    QCOMPARE(column("db_connection", "select lastUsedTime from vam_installed_software"), QStringList{writes});
    // The spy was not cleared, so this one signal is the first pass adding the package; the update
    // announced nothing.
    QCOMPARE(m_installed->count(), 1);
}

// More rows than one write: every one lands, and the new packages are
// announced in the order of the dpkg status.
void TestSyncLocalSoftwares::passOfManyRowsWritesAndAnnouncesEach()
{
    // The helper returns the package names in the order expected from the signals. An empty list
    // is treated as a failed setup.
    const QStringList expected = installManyCatalogueApps(*m_root, 5000);
    QVERIFY(!expected.isEmpty());

    QVERIFY(m_sync->syncLocalInstallApps());

    QCOMPARE(names(*m_installed), expected);
    // column() returns texts, so the count is compared as "5000".
    QCOMPARE(column("db_connection", "select count(1) from vam_installed_software"), QStringList{"5000"});
}

// A row goes when its package leaves either side. zz-gone is no longer in dpkg; zz-dropped is
// still installed but has lost its catalogue entry. Only zz-kept is in both.
void TestSyncLocalSoftwares::removedAndDroppedPackagesAreDeleted()
{
    QVERIFY(addApp("zz-gone", 1, "1.0"));
    QVERIFY(addApp("zz-kept", 2, "1.0"));
    QVERIFY(addApp("zz-dropped", 3, "1.0"));
    writeStatus(stanza("zz-gone", "1.0") + stanza("zz-kept", "1.0") + stanza("zz-dropped", "1.0"));
    QVERIFY(m_sync->syncLocalInstallApps());
    QCOMPARE(appNames().size(), 3);
    m_installed->clear();

    // zz-gone is removed from dpkg, zz-dropped from the catalogue.
    writeStatus(stanza("zz-kept", "1.0") + stanza("zz-dropped", "1.0"));
    QVERIFY(exec("db2_connection", "delete from isoftware where software = ?", {"zz-dropped"}));
    QVERIFY(m_sync->syncLocalInstallApps());

    // Fixes the order of the removals as well: zz-dropped comes first, although zz-gone was ahead
    // of it in the catalogue and in the former status.
    QCOMPARE(names(*m_removed), QStringList({"zz-dropped", "zz-gone"}));
    QCOMPARE(m_installed->count(), 0);
    QCOMPARE(appNames(), QStringList({"zz-kept"}));
}

void TestSyncLocalSoftwares::unreadableInputLeavesTablesAlone_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("status file missing") << "missing";
    QTest::newRow("status file empty") << "empty";
    QTest::newRow("status file unreadable") << "directory";
    QTest::newRow("catalogue unreadable") << "catalogue";
    QTest::newRow("driver catalogue unreadable") << "drivers";
}

// An input that can't be read must not be taken for "nothing is installed", which would delete
// every row and announce a removal for each. The pass has to return false and leave the tables and
// signals untouched.
void TestSyncLocalSoftwares::unreadableInputLeavesTablesAlone()
{
    QFETCH(QString, fault);
    QVERIFY(addApp("zz-a", 1, "1.0"));
    QVERIFY(addDriver(7, "zz-drv", "1.0"));
    writeStatus(stanza("zz-a", "1.0") + stanza("zz-drv", "1.0"));
    // Both tables need a row first; with empty tables a wrong deletion would go unnoticed.
    QVERIFY(m_sync->syncLocalInstallApps());
    QVERIFY(m_sync->syncLocalInstallDrivers());
    m_installed->clear();

    const QString status = m_root->path("/var/lib/dpkg/status");
    if (fault == "missing") {
        QVERIFY(QFile::remove(status));
    } else if (fault == "empty") {
        writeStatus(QByteArray());
    } else if (fault == "directory") {
        QVERIFY(QFile::remove(status));
        // A directory in place of the file makes reading fail for every user. Taking away the read
        // permission would not stop a test run as root.
        QVERIFY(QDir().mkpath(status));
    } else if (fault == "catalogue") {
        writeStatus(QByteArray()); // would otherwise be a legitimate change
        writeStatus(stanza("zz-a", "1.0") + stanza("zz-drv", "1.0"));
        QVERIFY(exec("db2_connection", "drop table isoftware"));
    } else {
        QVERIFY(exec("drv2_connection", "drop table drive_info"));
    }

    const bool appsRan = m_sync->syncLocalInstallApps();
    const bool driversRan = m_sync->syncLocalInstallDrivers();
    // The status feeds both passes, so its three faults stop both. A broken catalogue stops only
    // its own pass: with "drivers" the application pass still succeeds, and with "catalogue" the
    // driver pass does.
    QCOMPARE(appsRan, fault == "drivers");
    QCOMPARE(driversRan, fault == "catalogue");
    QCOMPARE(m_installed->count() + m_removed->count(), 0);
    QCOMPARE(appNames(), QStringList({"zz-a"}));
    QCOMPARE(DriverDao().getDriverByPackage("zz-drv").package_name, QString("zz-drv"));
}

// dpkg writes its status sorted by name (a shorter path); a status in any
// other order must come out the same.
void TestSyncLocalSoftwares::packageOfSeveralArchitecturesCountsOnce_data()
{
    QTest::addColumn<QByteArray>("status");
    // Builds an installed stanza for one architecture; the version is the same for all of them, so
    // only name and architecture vary.
    const auto multi = [](const char *name, const char *arch) {
        return stanza(name, "1.0", "install ok installed", arch);
    };
    // zz-multi is also the beginning of zz-multi-drv, so the cases work only if whole names are
    // compared.
    QTest::newRow("dpkg's order") << multi("zz-multi", "amd64") + multi("zz-multi", "i386")
                                         + multi("zz-multi-drv", "amd64") + multi("zz-multi-drv", "i386");
    // The stanzas of one package are not next to each other here, so skipping a repeated neighbour
    // would not be enough to count it once.
    QTest::newRow("any order") << multi("zz-multi-drv", "amd64") + multi("zz-multi", "i386")
                                      + multi("zz-multi-drv", "i386") + multi("zz-multi", "amd64");
}

void TestSyncLocalSoftwares::packageOfSeveralArchitecturesCountsOnce()
{
    QFETCH(QByteArray, status);
    QVERIFY(addApp("zz-multi", 1, "1.0"));
    QVERIFY(addDriver(3, "zz-multi-drv", "1.0"));
    writeStatus(status);
    QVERIFY(m_sync->syncLocalInstallApps());
    QVERIFY(m_sync->syncLocalInstallDrivers());
    // Both passes feed this spy, the application pass first, which gives the order. Two
    // architectures each would make four entries if stanzas were counted instead of packages.
    QCOMPARE(names(*m_installed), QStringList({"zz-multi", "zz-multi-drv"}));
    QCOMPARE(appNames(), QStringList({"zz-multi"}));
}

void TestSyncLocalSoftwares::driverSync()
{
    QVERIFY(addDriver(41, "zz-drv", "2.0"));
    QVERIFY(addDriver(42, "zz-drv-b", "1.0", 0));
    QVERIFY(addApp("zz-app", 1, "1.0")); // applications are not drivers
    writeStatus(stanza("zz-drv", "1.0") + stanza("zz-drv-b", "1.0") + stanza("zz-app", "1.0"));

    {
        // Both upgrade lines for the older driver, none for the current one.
        LogCapture log;
        // The capture lives in its own block, so the log lines of the later passes stay out of
        // these counts.
        QVERIFY(m_sync->syncLocalInstallDrivers());
        QCOMPARE(log.matching("~~~driver upgrade check:").size(), 1);
        // The quotes are part of the search: without them zz-drv would also be found inside
        // zz-drv-b.
        QVERIFY(log.matching("~~~driver upgrade check:").first().contains("\"zz-drv\""));
        QCOMPARE(log.matching("~~~driver need upgrade:").size(), 1);
        QVERIFY(log.matching("~~~driver need upgrade:").first().contains("\"zz-drv\""));
    }
    QCOMPARE(names(*m_installed), QStringList({"zz-drv", "zz-drv-b"}));
    DriverModel drv = DriverDao().getDriverByPackage("zz-drv");
    QCOMPARE(drv.id, 41);
    QCOMPARE(drv.category_id, 9);
    QCOMPARE(drv.drive_name, QString("zz-drv driver"));
    QCOMPARE(drv.model, QString("M1"));
    QCOMPARE(int(drv.star), 4);
    QCOMPARE(drv.cert_no, QString("C-1"));
    QCOMPARE(drv.totalDownloadedCount, 77);
    QCOMPARE(drv.iconPath, QString("/icons/zz-drv"));
    QCOMPARE(drv.cv, QString("1.0"));
    QCOMPARE(drv.nv, QString("2.0"));
    QCOMPARE(drv.iv, QString());
    // 1.0 installed against 2.0 offered gives 7; zz-drv-b has 1.0 on both sides and gets 3, the
    // same rule as for applications.
    QCOMPARE(int(drv.status), 7);
    QCOMPARE(int(DriverDao().getDriverByPackage("zz-drv-b").status), 3);

    // Upgraded outside the store: the row shows the installed version and the
    // status follows; an ignored version is never touched; size 0 in the
    // catalogue keeps the row's.
    QVERIFY(DriverDao().updateIgnoredVersion("zz-drv", "2.0"));
    // The 99 differs from what the catalogue holds, so it can only survive if the pass keeps the
    // row's own size.
    QVERIFY(exec("drv_connection", "update vam_installed_drive set `size` = 99 where package_name = 'zz-drv-b'"));
    m_installed->clear();
    writeStatus(stanza("zz-drv", "2.0") + stanza("zz-drv-b", "1.0"));
    QVERIFY(m_sync->syncLocalInstallDrivers());
    QCOMPARE(m_installed->count() + m_removed->count(), 0);
    drv = DriverDao().getDriverByPackage("zz-drv");
    QCOMPARE(int(drv.status), 3);
    QCOMPARE(drv.cv, QString("2.0"));
    QCOMPARE(drv.nv, QString("2.0"));
    QCOMPARE(drv.iv, QString("2.0"));
    QCOMPARE(DriverDao().getDriverByPackage("zz-drv-b").size, 99);

    // Removed, and dropped from the driver catalogue.
    QVERIFY(exec("drv2_connection", "delete from drive_info where package_name = 'zz-drv-b'"));
    writeStatus(stanza("zz-drv-b", "1.0") + stanza("zz-app", "1.0"));
    QVERIFY(m_sync->syncLocalInstallDrivers());
    // zz-drv lost its stanza and zz-drv-b its catalogue entry. zz-app is installed but never had a
    // driver row, so it isn't announced.
    QCOMPARE(names(*m_removed), QStringList({"zz-drv", "zz-drv-b"}));
    QCOMPARE(column("drv_connection", "select package_name from vam_installed_drive"), QStringList());
}

// Every case starts from 1.0 installed and 2.0 offered; the columns give the pair that the second
// pass finds. In the downgrade the status stays 7, so only the changed cv calls for a write.
void TestSyncLocalSoftwares::driverVersionsFollowEachPass_data()
{
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("catalogue");
    QTest::addColumn<int>("status");

    QTest::newRow("upgraded outside the store") << "1.5" << "2.0" << 7;
    QTest::newRow("downgraded outside the store") << "0.9" << "2.0" << 7;
    QTest::newRow("new catalogue version") << "1.0" << "3.0" << 7;
    QTest::newRow("both, now current") << "3.0" << "3.0" << 3;
}

// Each pass rewrites a driver row whose versions moved and leaves the other
// rows unwritten (a trigger records every update of the table).
void TestSyncLocalSoftwares::driverVersionsFollowEachPass()
{
    QFETCH(QString, installed);
    QFETCH(QString, catalogue);
    QFETCH(int, status);
    QVERIFY(addDriver(41, "zz-drv", "2.0"));
    QVERIFY(addDriver(42, "zz-same", "1.0"));
    writeStatus(stanza("zz-drv", "1.0") + stanza("zz-same", "1.0"));
    QVERIFY(m_sync->syncLocalInstallDrivers());
    // The table and its trigger are set up after the first pass, so they record only what later
    // passes update.
    QVERIFY(exec("drv_connection", "create table updated (name text)"));
    QVERIFY(exec("drv_connection", "create trigger logUpdate after update on vam_installed_drive "
                                   "begin insert into updated values (new.package_name); end"));
    m_installed->clear();

    writeStatus(stanza("zz-drv", installed) + stanza("zz-same", "1.0"));
    QVERIFY(exec("drv2_connection", "update drive_info set dversion = ? where package_name = 'zz-drv'",
                 {catalogue}));
    QVERIFY(m_sync->syncLocalInstallDrivers());

    const DriverModel drv = DriverDao().getDriverByPackage("zz-drv");
    QCOMPARE(drv.cv, installed);
    QCOMPARE(drv.nv, catalogue);
    // The catalogue version is stored twice in a driver row, as nv and as dversion, and both have
    // to move.
    QCOMPARE(drv.dversion, catalogue);
    QCOMPARE(int(drv.status), status);
    QCOMPARE(drv.id, 41);
    // A single entry proves two things: zz-drv was written once, not column by column, and the
    // unchanged zz-same was not written at all.
    QCOMPARE(column("drv_connection", "select name from updated"), QStringList({"zz-drv"}));
    QCOMPARE(m_installed->count() + m_removed->count(), 0);

    // The next pass over the same state writes nothing.
    QVERIFY(exec("drv_connection", "delete from updated"));
    QVERIFY(m_sync->syncLocalInstallDrivers());
    QCOMPARE(column("drv_connection", "select name from updated"), QStringList());
}

// Writes a copy of the catalogue changed by `sql` and renames it over the
// catalogue, as a new data archive does.
void TestSyncLocalSoftwares::replaceCatalogue(const QString &sql)
{
    const QString catalogue = m_root->appDir() + "/dudodavudevozu2.db";
    const QString copy = catalogue + ".new";
    QVERIFY(QFile::copy(catalogue, copy));
    {
        // The block ends the handle and the query before removeDatabase(), which would otherwise
        // warn that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "replacement");
        db.setDatabaseName(copy);
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec(sql));
        db.close();
    }
    QSqlDatabase::removeDatabase("replacement");
    // std::rename() replaces an existing file in one step on POSIX systems, while QFile::rename()
    // refuses to. A connection opened earlier still refers to the old file, so the pass has to
    // notice the exchange.
    QCOMPARE(std::rename(QFile::encodeName(copy).constData(), QFile::encodeName(catalogue).constData()), 0);
}

// "skipped" says whether the pass may stop early, and "added" lists the packages it must announce.
// Just the untouched state allows a skip.
void TestSyncLocalSoftwares::passSeesEveryChangeOfItsInputs_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("skipped");
    QTest::addColumn<QString>("cv");
    QTest::addColumn<QString>("nv");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("added");

    QTest::newRow("nothing") << "nothing" << true << "1.0" << "1.0" << 3 << QStringList();
    // The deleted row is in the pass's own output table, not in dpkg or the catalogue. It still
    // has to be noticed, and the package then counts as new again.
    QTest::newRow("row deleted by another writer") << "row deleted" << false << "1.0" << "1.0" << 3
                                                   << QStringList({"zz-a"});
    QTest::newRow("catalogue written in place") << "catalogue written" << false << "1.0" << "2.0" << 7
                                                << QStringList();
    QTest::newRow("catalogue replaced by rename") << "catalogue replaced" << false << "1.0" << "2.0" << 7
                                                  << QStringList();
    // "1.0" and "1.2" are equally long, so the file size gives no hint of the change. The status
    // stays 3 because 1.2 is newer than the catalogue's 1.0.
    QTest::newRow("installed version, same status size") << "status rewritten" << false << "1.2" << "1.0"
                                                         << 3 << QStringList();
}

// A pass that found nothing to change lets the next one stop early only
// while its inputs stay exactly the same; every change made right after it
// (within the same clock tick, same file sizes) is still seen.
void TestSyncLocalSoftwares::passSeesEveryChangeOfItsInputs()
{
    QFETCH(QString, change);
    QFETCH(bool, skipped);
    QFETCH(QString, cv);
    QFETCH(QString, nv);
    QFETCH(int, status);
    QFETCH(QStringList, added);
    QVERIFY(addApp("zz-a", 1, "1.0"));
    writeStatus(stanza("zz-a", "1.0"));
    // This pass adds the row and so did find something to change; it takes the second one to reach
    // the state from which a pass can be skipped.
    QVERIFY(m_sync->syncLocalInstallApps());
    QVERIFY(m_sync->syncLocalInstallApps()); // nothing to change: settled
    m_installed->clear();

    // The case "nothing" matches no branch, so the pass below meets the settled state.
    if (change == "row deleted")
        QVERIFY(exec("db_connection", "delete from vam_installed_software"));
    else if (change == "catalogue written")
        QVERIFY(exec("db2_connection", "update isoftware set cversion = '2.0'"));
    else if (change == "catalogue replaced")
        replaceCatalogue("update isoftware set cversion = '2.0'");
    else if (change == "status rewritten")
        writeStatus(stanza("zz-a", "1.2"));

    LogCapture log;
    QVERIFY(m_sync->syncLocalInstallApps());
    // This log line is what tells a skipped pass from a full one that changed nothing, since the
    // return value is true for both.
    QCOMPARE(log.matching("unchanged since the last pass").size(), skipped ? 1 : 0);
    const SoftwareModel row = appRow("zz-a");
    QCOMPARE(row.cv, cv);
    QCOMPARE(row.nv, nv);
    QCOMPARE(int(row.status), status);
    QCOMPARE(names(*m_installed), added);
    QCOMPARE(m_removed->count(), 0);
}

// doSyncLocalSoftwares() decides by the state of the input files which passes to run. Deleted rows
// show its choice: a pass that runs puts its row back and announces it, and one that doesn't
// leaves the table empty.
void TestSyncLocalSoftwares::changeTest()
{
    QVERIFY(addApp("zz-a", 1, "1.0"));
    QVERIFY(addDriver(5, "zz-drv", "1.0"));
    writeStatus(stanza("zz-a", "1.0") + stanza("zz-drv", "1.0"));
    // Moves a file's modification time ahead of now, so it differs from the last one seen even if
    // both fall within the same clock tick. The content stays the same, so the time alone must
    // trigger the pass.
    auto touch = [this](const QString &path, int seconds) {
        QFile f(m_root->path(path));
        // setFileTime() works only on an open file.
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(seconds),
                              QFileDevice::FileModificationTime));
    };

    // First look: every file counts as changed.
    m_sync->doSyncLocalSoftwares();
    QCOMPARE(names(*m_installed), QStringList({"zz-a", "zz-drv"}));

    // Nothing changed: no pass runs, so a row deleted behind its back stays away.
    QVERIFY(exec("db_connection", "delete from vam_installed_software"));
    QVERIFY(exec("drv_connection", "delete from vam_installed_drive"));
    m_installed->clear();
    m_sync->doSyncLocalSoftwares();
    QCOMPARE(m_installed->count(), 0);

    // The application catalogue changed: only the application pass runs.
    touch("/app/dudodavudevozu2.db", 10);
    m_sync->doSyncLocalSoftwares();
    // The driver row is still deleted at this point, so a driver pass would have added zz-drv to
    // the list.
    QCOMPARE(names(*m_installed), QStringList({"zz-a"}));

    // The driver catalogue changed: only the driver pass.
    m_installed->clear();
    touch("/app/drivecenter2.db", 10);
    m_sync->doSyncLocalSoftwares();
    QCOMPARE(names(*m_installed), QStringList({"zz-drv"}));

    // The dpkg status changed: both.
    QVERIFY(exec("db_connection", "delete from vam_installed_software"));
    QVERIFY(exec("drv_connection", "delete from vam_installed_drive"));
    m_installed->clear();
    // The status is an input of both passes, so both rows return, the application first.
    touch("/var/lib/dpkg/status", 10);
    m_sync->doSyncLocalSoftwares();
    QCOMPARE(names(*m_installed), QStringList({"zz-a", "zz-drv"}));
}

// The bound is inclusive: a cmd of exactly kCommandBytes is kept, and one byte more drops the
// whole text instead of cutting it. The 40 MiB case goes far past the bound.
void TestSyncLocalSoftwares::oversizeCatalogueTextIsDropped_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("kept");
    QTest::newRow("cmd of 40 MiB") << "cmd" << 40 * 1024 * 1024 << false;
    QTest::newRow("cmd a byte over") << "cmd" << TableColumns::kCommandBytes + 1 << false;
    QTest::newRow("cmd at its bound") << "cmd" << TableColumns::kCommandBytes << true;
    QTest::newRow("title over") << "title" << TableColumns::kTitleBytes + 1 << false;
    QTest::newRow("summary over") << "short_desc" << TableColumns::kSummaryBytes + 1 << false;
    QTest::newRow("English title over") << "en_title" << TableColumns::kTitleBytes + 1 << false;
    QTest::newRow("English description over") << "en_desc" << TableColumns::kDescriptionBytes + 1 << false;
    QTest::newRow("icon path over") << "iconPath" << TableColumns::kLocationBytes + 1 << false;
}

// A catalogue text over its bound reaches the installed row empty, with one
// log line naming the package, however many passes follow; the row's other
// columns and the other packages' rows are written as ever.
void TestSyncLocalSoftwares::oversizeCatalogueTextIsDropped()
{
    QFETCH(QString, field);
    QFETCH(int, bytes);
    QFETCH(bool, kept);
    QVERIFY(addApp("zz-big", 11, "1.0"));
    QVERIFY(addApp("zz-small", 12, "1.0"));
    // In SQLite this printf() repeats the character as often as the bound number says. The column
    // name is joined into the text because SQL can't bind a name.
    QVERIFY(exec("db2_connection",
                 "update isoftware set " + field + " = printf('%.*c', ?, 'x') where software = 'zz-big'", {bytes}));
    writeStatus(stanza("zz-big", "1.0") + stanza("zz-small", "1.0"));

    LogCapture log;
    QVERIFY(m_sync->syncLocalInstallApps());
    QCOMPARE(appNames(), QStringList({"zz-big", "zz-small"}));
    const QString length = "select length(" + field + ") from vam_installed_software where packageName = 'zz-big'";
    // The filler is ASCII, so length(), which counts characters, equals the number of bytes. A
    // dropped text reads as 0.
    QCOMPARE(column("db_connection", length).value(0).toInt(), kept ? bytes : 0);
    const SoftwareModel big = appRow("zz-big");
    QCOMPARE(big.softwareId, 11);
    QCOMPARE(big.cv, QString("1.0"));
    // The column under test may be empty, so its usual value is checked only in the rows that
    // enlarge another one.
    if (field != "title")
        QCOMPARE(big.title, QString("zz-big title"));
    if (field != "cmd")
        QCOMPARE(big.cmd, QString("zz-big-cmd"));
    const SoftwareModel small = appRow("zz-small");
    QCOMPARE(small.title, QString("zz-small title"));
    QCOMPARE(small.cmd, QString("zz-small-cmd"));
    QCOMPARE(small.en_desc, QString("en desc"));

    // Another catalogue change makes the pass compare every row again.
    QVERIFY(exec("db2_connection", "update isoftware set title = 'changed' where software = 'zz-small'"));
    QVERIFY(m_sync->syncLocalInstallApps());
    QCOMPARE(appRow("zz-small").title, QString("changed"));
    const QStringList lines = log.matching("zz-big");
    // The second pass met the over-long text again but had nothing to write for zz-big, so the log
    // still holds just the line from the first pass.
    QCOMPARE(lines.size(), kept ? 0 : 1);
    if (!kept)
        QVERIFY2(lines.first().contains(field), qPrintable(lines.first()));
}

void TestSyncLocalSoftwares::oversizeDriverTextIsDropped()
{
    QVERIFY(addDriver(41, "zz-drv-big", "1.0"));
    QVERIFY(addDriver(42, "zz-drv", "1.0"));
    // Two columns of one driver go over their bounds together, so the test can tell one log line
    // per package from one per column. The values are bound in the order of the two columns.
    QVERIFY(exec("drv2_connection",
                 "update drive_info set descript = printf('%.*c', ?, 'x'), model = printf('%.*c', ?, 'm') "
                 "where package_name = 'zz-drv-big'",
                 {TableColumns::kSummaryBytes + 1, TableColumns::kTitleBytes + 1}));
    writeStatus(stanza("zz-drv-big", "1.0") + stanza("zz-drv", "1.0"));

    LogCapture log;
    QVERIFY(m_sync->syncLocalInstallDrivers());
    QCOMPARE(names(*m_installed), QStringList({"zz-drv-big", "zz-drv"}));
    const DriverModel big = DriverDao().getDriverByPackage("zz-drv-big");
    QCOMPARE(big.descript, QString(""));
    QCOMPARE(big.model, QString(""));
    QCOMPARE(big.drive_name, QString("zz-drv-big driver"));
    QCOMPARE(big.cert_no, QString("C-1"));
    QCOMPARE(DriverDao().getDriverByPackage("zz-drv").descript, QString("desc"));
    // Searches for the longer name; "zz-drv" would match lines about either driver.
    const QStringList lines = log.matching("zz-drv-big");
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains("descript") && lines.first().contains("model"), qPrintable(lines.first()));
}

// A row that an older store wrote with the catalogue's over-long cmd (or any
// local user wrote) is rewritten by the next pass, once.
void TestSyncLocalSoftwares::oversizeInstalledTextIsRewritten()
{
    // arg() replaces only %1. The "%.*c" isn't a place marker, so it reaches SQLite unchanged.
    const QString huge = QStringLiteral("printf('%.*c', %1, 'x')").arg(TableColumns::kCommandBytes + 1);
    QVERIFY(addApp("zz-big", 11, "1.0"));
    QVERIFY(exec("db2_connection", "update isoftware set cmd = " + huge));
    writeStatus(stanza("zz-big", "1.0"));
    QVERIFY(m_sync->syncLocalInstallApps());
    // The first pass dropped the text on its way in, so the over-long value has to be put into the
    // row by hand.
    QVERIFY(exec("db_connection", "update vam_installed_software set cmd = " + huge));

    // Starts after the first pass, whose own line about zz-big must not be counted below.
    LogCapture log;
    // The spies stay tied to the deleted object and record nothing from the new one, so the checks
    // below use only tables and log. cleanup() deletes the replacement.
    delete m_sync; // a new service: its first pass compares every row
    m_sync = new SyncLocalSoftwares;
    QVERIFY(m_sync->syncLocalInstallApps());
    const QString lengths = "select length(cmd) || ' ' || nv from vam_installed_software";
    // "0 1.0" means that cmd is now empty and nv is intact.
    QCOMPARE(column("db_connection", lengths), QStringList({"0 1.0"}));
    QVERIFY(exec("db2_connection", "update isoftware set title = 'changed'"));
    QVERIFY(m_sync->syncLocalInstallApps());
    QCOMPARE(appRow("zz-big").title, QString("changed"));
    // The first line comes from the pass that emptied cmd, the second from the one that brought in
    // the new title. In oversizeCatalogueTextIsDropped() the big row is written only once, hence
    // one line there.
    QCOMPARE(log.matching("zz-big").size(), 2); // once per write of the row
}

// The class is defined in a source file, not a header, so the generated moc code has to be
// included after it; without it the link fails for lack of the meta-object.
ZZ_TEST_GUILESS_MAIN(TestSyncLocalSoftwares)
#include "TestSyncLocalSoftwares.moc"
