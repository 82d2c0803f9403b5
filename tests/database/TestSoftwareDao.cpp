/*
 * Runs the software DAO against real SQLite tables and checks ordering, paging, batches, lookups,
 * partial updates, grouping by status and the handling of connections passed in by the caller. One
 * DaoFixture serves the whole run, and its tables are cleared before each test, so every test adds
 * the rows it needs. These are mostly built by row(), stored through the DAO, and read back either
 * through the DAO or with plain SQL through the fixture, which shows what really reached the file.
 * Many expected lists rest on a descending installedTime, so the times given to row() decide the
 * order.
 */
#include "client/database/softwaredao.h"
#include "tests/database/daofixture.h"
#include "tests/support/testmain.h"

#include "client/database/driverdao.h"

#include <QtTest>
#include <unistd.h>

namespace {

// Builds a model with enough fields set to be stored. The installed time doubles as softwareId, so
// rows with different times also differ in their id. The default iv is empty but not null; a test
// that needs a null passes QString() instead.
SoftwareModel row(const QString &package, qint64 installedTime, short status = 3,
                  const QString &nv = QStringLiteral("1.0"), const QString &iv = QStringLiteral(""),
                  short record = 1)
{
    SoftwareModel m;
    m.packageName = package;
    m.softwareId = installedTime;
    m.title = QStringLiteral("Title ") + package;
    m.cv = QStringLiteral("1.0");
    m.installedTime = installedTime;
    m.nv = nv;
    m.iv = iv;
    m.size = 10;
    m.status = status;
    m.method = 0;
    m.categoryId = 2;
    m.record = record;
    return m;
}

// Keeps the order of the rows, so comparing the result checks the sorting along with the content.
QStringList names(const QVariantList &rows)
{
    QStringList result;
    for (const QVariant &v : rows)
        result << v.value<SoftwareModel>().packageName;
    return result;
}

} // namespace

class TestSoftwareDao : public QObject
{
    Q_OBJECT
    std::unique_ptr<DaoFixture> m_fixture;

    // A failed QVERIFY returns from this helper only. The calling test is marked as failed but
    // goes on with the rows stored so far.
    void addRows(const QList<SoftwareModel> &rows)
    {
        for (const SoftwareModel &m : rows)
            QVERIFY(SoftwareDao().add_software(m));
    }

private slots:
    void initTestCase()
    {
        // If this check fails, Qt Test runs none of the test functions, so they may rely on a
        // valid fixture.
        m_fixture.reset(new DaoFixture);
        QVERIFY(m_fixture->isValid());
    }
    // This also runs before each data row, so the rows of a data-driven test do not see each
    // other's entries.
    void init() { m_fixture->clearTables(); }

    void listSoftwaresPages_data();
    void listSoftwaresPages();
    void listUpgradableSkipsIgnoredAndNull();
    void passedConnectionRules_data();
    void passedConnectionRules();
    void closedPassedConnectionGivesEmptyResult();
    void batchesSurviveDuplicateKey();
    void rowRoundTripAndLookups();
    void updatesKeepIgnoredVersion();
    void writesByPackage();
    void catalogueQuestions();
    void searchInstalledWildcards();
    void groupByState();
    void onShelfFilters();
    void anotherUserReadsRootsFiles();
    void oversizeTextReadsEmpty();
};

// A limit of -1 means no limit. With five rows, limit 2 and offset 4 leave just the oldest one,
// "a", and an offset of 10 gives an empty page.
void TestSoftwareDao::listSoftwaresPages_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("all") << -1 << 0 << QStringList{"e", "d", "c", "b", "a"};
    QTest::newRow("first page") << 2 << 0 << QStringList{"e", "d"};
    QTest::newRow("last partial page") << 2 << 4 << QStringList{"a"};
    QTest::newRow("rest after offset") << -1 << 3 << QStringList{"b", "a"};
    QTest::newRow("offset past the end") << 2 << 10 << QStringList{};
}

void TestSoftwareDao::listSoftwaresPages()
{
    QFETCH(int, limit);
    QFETCH(int, offset);
    QFETCH(QStringList, expected);
    // The rows are added out of order, so the expected order cannot come from the order of
    // insertion.
    addRows({row("c", 300), row("a", 100), row("e", 500), row("b", 200), row("d", 400)});

    // The value already in the list shows that the DAO appends to the list and does not clear it.
    // It is taken out again before the names are compared.
    QVariantList out{QVariant(42)};
    // The return value is the number of all rows and not the size of the page, so it is 5 even
    // when the offset lies past the end.
    QCOMPARE(SoftwareDao().listSoftwares(out, nullptr, limit, offset), 5);
    QCOMPARE(out.takeFirst(), QVariant(42));
    QCOMPARE(names(out), expected);
}

void TestSoftwareDao::listUpgradableSkipsIgnoredAndNull()
{
    // A row counts as upgradable with status 7 and an nv that differs from iv, neither of them
    // null. So "up-new" with 3.0 against 2.0 is listed, "ignored" with 2.0 against 2.0 is not, and
    // "installed" fails on its status 3.
    addRows({row("up-old", 100, 7, "2.0", ""), row("up-new", 300, 7, "3.0", "2.0"),
             row("ignored", 200, 7, "2.0", "2.0"), row("nv-null", 400, 7, QString(), ""),
             row("iv-null", 500, 7, "2.0", QString()), row("installed", 600, 3, "2.0", "")});

    QVariantList all;
    const int total = SoftwareDao().listUpgradable(all, nullptr, -1, 0);
    QCOMPARE(names(all), (QStringList{"up-new", "up-old"}));
    QCOMPARE(total, all.size());

    QVariantList page;
    // The total covers the rows that pass the filter, here 2 of 6, while limit 1 and offset 1
    // return only the older of the two.
    QCOMPARE(SoftwareDao().listUpgradable(page, nullptr, 1, 1), 2);
    QCOMPARE(names(page), QStringList{"up-old"});
}

// Callers have to know which operations close the connection they pass in: the six list and batch
// operations here do, the lookup by package leaves it open.
void TestSoftwareDao::passedConnectionRules_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("staysOpen");
    QTest::newRow("listSoftwares") << "listSoftwares" << false;
    QTest::newRow("listUpgradable") << "listUpgradable" << false;
    QTest::newRow("add_softwares") << "add_softwares" << false;
    QTest::newRow("update_softwares") << "update_softwares" << false;
    QTest::newRow("delete_softwares") << "delete_softwares" << false;
    QTest::newRow("listInstalledSoftwares") << "listInstalledSoftwares" << false;
    QTest::newRow("getSoftwareByPackage") << "getSoftwareByPackage" << true;
}

void TestSoftwareDao::passedConnectionRules()
{
    QFETCH(QString, operation);
    QFETCH(bool, staysOpen);
    addRows({row("kept", 100)});

    QSqlDatabase db = openConnection(QStringLiteral("db_connection"));
    QVERIFY(db.isOpen());
    SoftwareDao dao;
    QVariantList out;
    // An operation name without a branch of its own ends up in the lookup of the last else, so a
    // new data row needs a new branch as well.
    if (operation == "listSoftwares")
        QCOMPARE(dao.listSoftwares(out, &db, -1, 0), 1);
    else if (operation == "listUpgradable")
        dao.listUpgradable(out, &db, -1, 0);
    else if (operation == "add_softwares")
        QVERIFY(dao.add_softwares({QVariant::fromValue(row("added", 200))}, &db));
    else if (operation == "update_softwares")
        dao.update_softwares({QVariant::fromValue(row("kept", 900))}, &db);
    else if (operation == "delete_softwares")
        QVERIFY(dao.delete_softwares({"kept"}, &db));
    else if (operation == "listInstalledSoftwares")
        dao.listInstalledSoftwares(out, &db);
    else
        QCOMPARE(dao.getSoftwareByPackage(QStringLiteral("kept"), &db).packageName, QStringLiteral("kept"));

    // The handle shares its connection with the one the DAO worked on, so it shows whether the DAO
    // closed it.
    QCOMPARE(db.isOpen(), staysOpen);
    // The connection is closed before the rows are read, so work left in an open transaction would
    // not be found.
    closeConnection(db);

    // The work done on the caller's connection is committed.
    const QStringList rows = m_fixture->column("db_connection",
                                               "select packageName || ':' || installedTime from "
                                               "vam_installed_software order by packageName");
    // Only the writing operations are checked here. The update finds its row by package name and
    // replaces the time, so "kept:100" becomes "kept:900".
    if (operation == "add_softwares")
        QCOMPARE(rows, (QStringList{"added:200", "kept:100"}));
    else if (operation == "update_softwares")
        QCOMPARE(rows, QStringList{"kept:900"});
    else if (operation == "delete_softwares")
        QVERIFY(rows.isEmpty());
}

void TestSoftwareDao::closedPassedConnectionGivesEmptyResult()
{
    // The stored row makes sure that the empty results below come from the closed connection and
    // not from an empty table.
    addRows({row("a", 100)});
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("db_connection"), false);
    db.close();
    SoftwareDao dao;
    QVariantList out;
    QCOMPARE(dao.listSoftwares(out, &db, -1, 0), 0);
    QVERIFY(out.isEmpty());
    QVERIFY(!dao.add_softwares({QVariant::fromValue(row("b", 1))}, &db));
    QVERIFY(dao.getSoftwareByPackage(QStringLiteral("a"), &db).packageName.isEmpty());
    // The DAO must not open the caller's connection by itself.
    QVERIFY(!db.isOpen());
}

void TestSoftwareDao::batchesSurviveDuplicateKey()
{
    SoftwareDao dao;
    QVERIFY(dao.add_software(row("a", 100)));
    // The package name is the primary key, so the second insert fails and the first row keeps its
    // time of 100.
    QVERIFY(!dao.add_software(row("a", 999)));

    // A failing element neither stops the batch nor undoes the others; the
    // result is the outcome of the last insert.
    QVERIFY(dao.add_softwares({QVariant::fromValue(row("b", 200)), QVariant::fromValue(row("a", 300)),
                               QVariant::fromValue(row("c", 400))}));
    // Here "d" is stored, but the result is false because the last element repeats the key "b".
    QVERIFY(!dao.add_softwares({QVariant::fromValue(row("d", 500)), QVariant::fromValue(row("b", 600))}));
    // An empty batch counts as a failure for adding, while delete_softwares() accepts an empty
    // list.
    QVERIFY(!dao.add_softwares({}));

    QCOMPARE(m_fixture->column("db_connection",
                               "select packageName || ':' || installedTime from "
                               "vam_installed_software order by packageName"),
             (QStringList{"a:100", "b:200", "c:400", "d:500"}));
}

void TestSoftwareDao::rowRoundTripAndLookups()
{
    // The ids and times do not fit into 32 bits, so a narrowing on the way to the table or back
    // would show. The different nv and iv would reveal swapped columns.
    SoftwareModel m = row("full", 1700000000123LL, 7, "2.0", "1.5");
    m.softwareId = 1234567890123LL;
    m.ignored = 1;
    m.lastUsedTime = 1700000000999LL;
    m.cmd = QStringLiteral("full --start");
    m.method = 1;
    m.sys = 1;
    // Text outside ASCII has to come back unchanged as well.
    m.short_desc = QStringLiteral("短描述");
    m.record = 1;
    m.en_title = QStringLiteral("Full");
    m.en_desc = QStringLiteral("Full app");
    m.iconPath = QStringLiteral("/icons/full.png");
    SoftwareDao dao;
    QVERIFY(dao.add_software(m));

    const SoftwareModel back = dao.getSoftwareByPackage(QStringLiteral("full"));
    QCOMPARE(back.packageName, m.packageName);
    QCOMPARE(back.softwareId, m.softwareId);
    QCOMPARE(back.installedTime, m.installedTime);
    QCOMPARE(back.ignored, m.ignored);
    QCOMPARE(back.iv, m.iv);
    QCOMPARE(back.nv, m.nv);
    QCOMPARE(back.status, m.status);
    QCOMPARE(back.lastUsedTime, m.lastUsedTime);
    QCOMPARE(back.cmd, m.cmd);
    QCOMPARE(back.method, m.method);
    QCOMPARE(back.sys, m.sys);
    QCOMPARE(back.short_desc, m.short_desc);
    QCOMPARE(back.record, m.record);
    QCOMPARE(back.en_title, m.en_title);
    QCOMPARE(back.en_desc, m.en_desc);
    QCOMPARE(back.iconPath, m.iconPath);
    QCOMPARE(dao.get_software(1234567890123LL).packageName, QStringLiteral("full"));

    // A lookup that finds nothing returns a model with an empty package name and -1 as id and
    // status; callers can recognise it by these.
    const SoftwareModel missing = dao.getSoftwareByPackage(QStringLiteral("missing"));
    QVERIFY(missing.packageName.isEmpty());
    QCOMPARE(missing.softwareId, qint64(-1));
    QCOMPARE(missing.status, short(-1));
}

void TestSoftwareDao::updatesKeepIgnoredVersion()
{
    SoftwareDao dao;
    QVERIFY(dao.add_software(row("p", 100, 7, "2.0", "2.0")));
    // The changed model carries another iv on purpose: an update writes title and nv but leaves
    // the stored iv alone, so the version the row ignores stays 2.0.
    SoftwareModel changed = row("p", 200, 3, "3.0", "other");
    changed.title = QStringLiteral("New");
    QVERIFY(dao.update_software(changed));
    SoftwareModel back = dao.getSoftwareByPackage(QStringLiteral("p"));
    QCOMPARE(back.title, QStringLiteral("New"));
    QCOMPARE(back.nv, QStringLiteral("3.0"));
    QCOMPARE(back.iv, QStringLiteral("2.0"));

    // The same rule holds for the batch update.
    changed.nv = QStringLiteral("4.0");
    dao.update_softwares({QVariant::fromValue(changed)});
    back = dao.getSoftwareByPackage(QStringLiteral("p"));
    QCOMPARE(back.nv, QStringLiteral("4.0"));
    QCOMPARE(back.iv, QStringLiteral("2.0"));
}

void TestSoftwareDao::writesByPackage()
{
    SoftwareDao dao;
    addRows({row("p", 100, 7, "2.0", ""), row("q", 200)});
    // The third argument goes into cv, which changes from 1.0 to 2.0 together with the status.
    QVERIFY(dao.updateStatusByPackage(QStringLiteral("p"), 3, QStringLiteral("2.0")));
    QVERIFY(dao.updateIgnoredVersion(QStringLiteral("p"), QStringLiteral("2.5")));
    // A failed upgrade is stored as status 18, the value that groupByState() below expects under
    // "upgradeFailedSoftwares".
    QVERIFY(dao.markUpgradeFailed(QStringLiteral("q")));
    SoftwareModel p = dao.getSoftwareByPackage(QStringLiteral("p"));
    QCOMPARE(p.status, short(3));
    QCOMPARE(p.cv, QStringLiteral("2.0"));
    QCOMPARE(p.iv, QStringLiteral("2.5"));
    QCOMPARE(dao.getSoftwareByPackage(QStringLiteral("q")).status, short(18));

    QVERIFY(dao.ignoreUpgradeByPackage(QStringLiteral("p"), QStringLiteral("9"), 1));
    QCOMPARE(dao.getSoftwareByPackage(QStringLiteral("p")).ignored, short(1));

    QVERIFY(dao.deleteByPackage(QStringLiteral("p")));
    // Deleting a package that has no row is a success. An empty list is one too and deletes
    // nothing: "q" is still there at the end.
    QVERIFY(dao.deleteByPackage(QStringLiteral("never-there")));
    QVERIFY(dao.delete_softwares({}));
    QVERIFY(dao.getSoftwareByPackage(QStringLiteral("p")).packageName.isEmpty());
    QCOMPARE(dao.getSoftwareByPackage(QStringLiteral("q")).packageName, QStringLiteral("q"));
}

void TestSoftwareDao::catalogueQuestions()
{
    // The fourth argument puts the entry on the shelf with 1 and takes it off with 0.
    QVERIFY(m_fixture->addCatalogueRow("onshelf", 1, "On", 1, "2.0"));
    QVERIFY(m_fixture->addCatalogueRow("offshelf", 2, "Off", 0, "2.0"));
    SoftwareDao dao;
    QVERIFY(dao.isOnShelf(QStringLiteral("onshelf")));
    QVERIFY(!dao.isOnShelf(QStringLiteral("offshelf")));
    QVERIFY(dao.isStoreVersion(QStringLiteral("onshelf"), QStringLiteral("2.0")));
    // Versions are compared as text, so "2.0.0" is not "2.0". An entry that is off the shelf never
    // matches, even with an equal version.
    QVERIFY(!dao.isStoreVersion(QStringLiteral("onshelf"), QStringLiteral("2.0.0")));
    QVERIFY(!dao.isStoreVersion(QStringLiteral("offshelf"), QStringLiteral("2.0")));
}

void TestSoftwareDao::searchInstalledWildcards()
{
    addRows({row("libfoo", 100), row("lib-foo", 200), row("bar", 300)});
    QVariantList out;
    // Wildcards in the search text keep their SQL meaning. The underscore stands for exactly one
    // character, so "lib_foo" finds "lib-foo" but not "libfoo".
    SoftwareDao().searchInstalled(out, QStringLiteral("lib_foo"));
    QCOMPARE(names(out), (QStringList{"lib-foo"}));
    out.clear();
    // The percent sign stands for any run of characters, so both names match, the newer one first;
    // "bar" has no "o" after its "b".
    SoftwareDao().searchInstalled(out, QStringLiteral("b%o"));
    QCOMPARE(names(out), (QStringList{"lib-foo", "libfoo"}));
    out.clear();
    // Quotes are taken as part of the text to search for, and no row contains it.
    SoftwareDao().searchInstalled(out, QStringLiteral("x' or '1'='1"));
    QVERIFY(out.isEmpty());
}

void TestSoftwareDao::groupByState()
{
    SoftwareDao dao;
    // An empty package list leaves the map as it was, with no empty groups added.
    QMap<QString, QVariant> map{{"untouched", 1}};
    dao.groupByState(map, {});
    QCOMPARE(map.keys(), QStringList{"untouched"});

    // The statuses cover each group: -1 is installing, 3 and 9 are installed, 5 is uninstalling, 7
    // is updated and 18 is a failed upgrade. Status 1 belongs to no group.
    addRows({row("busy", 1, -1), row("inst", 2, 3), row("other", 3, 9), row("rm", 4, 5),
             row("up", 5, 7), row("failed", 6, 18), row("odd", 7, 1)});
    map.clear();
    dao.groupPackagesByState(map, {"busy", "inst", "other", "rm", "up", "failed", "odd", "absent"});
    // Eight packages are asked for, but "odd" has a status without a group and "absent" has no
    // row, so six packages end up in five groups.
    QCOMPARE(map.size(), 5);
    QCOMPARE(names(map.value("installingSoftwares").toList()), QStringList{"busy"});
    // Sorted because the order within a group is not part of this check.
    QStringList installed = names(map.value("installedSoftwares").toList());
    installed.sort();
    QCOMPARE(installed, (QStringList{"inst", "other"}));
    QCOMPARE(names(map.value("uninstallingSoftwares").toList()), QStringList{"rm"});
    QCOMPARE(names(map.value("updatedSoftwares").toList()), QStringList{"up"});
    QCOMPARE(names(map.value("upgradeFailedSoftwares").toList()), QStringList{"failed"});
}

void TestSoftwareDao::onShelfFilters()
{
    // All packages except "busy" get a catalogue entry, and only the entry of "off" is not on the
    // shelf.
    for (const char *p : {"inst", "up", "up-ignored", "off", "local"})
        QVERIFY(m_fixture->addCatalogueRow(p, 1, p, QByteArray(p) == "off" ? 0 : 1));
    SoftwareModel ignoredUp = row("up-ignored", 3, 7, "2.0", "");
    ignoredUp.ignored = 1;
    // "local" is the only row with record 0. The times run from 1 to 6 and give the order of the
    // lists below.
    addRows({row("inst", 1, 3), row("up", 2, 7, "2.0", ""), ignoredUp, row("off", 4, 7, "2.0", ""),
             row("local", 5, 3, "1.0", "", 0), row("busy", 6, 8)});

    SoftwareDao dao;
    QVariantList out;
    // Left out are "off", which is not on the shelf, "local" with record 0, and "busy" with status
    // 8.
    dao.listRemoveSoftwares(out);
    QCOMPARE(names(out), (QStringList{"up-ignored", "up", "inst"}));
    out.clear();
    // Only status 7 on the shelf remains. The ignored flag does not hide a row from this list or
    // from the search in it.
    dao.listUpgradeSoftwares(out);
    QCOMPARE(names(out), (QStringList{"up-ignored", "up"}));
    out.clear();
    dao.searchUpgradeSoftwares(out, QStringLiteral("ignored"));
    QCOMPARE(names(out), QStringList{"up-ignored"});
    // The count, unlike the list, skips the ignored row: two are listed and one is counted. The
    // DAO also keeps the number in upgradeCount.
    QCOMPARE(dao.countUpgradeSoftwares(), 1);
    QCOMPARE(dao.upgradeCount, 1);
    out.clear();
    // This list depends on neither the shelf nor record, so "off" and "local" appear; only "busy"
    // is missing.
    dao.listInstalledSoftwares(out);
    QCOMPARE(names(out), (QStringList{"local", "off", "up-ignored", "up", "inst"}));
    out.clear();
    dao.listIgnoredSoftwares(out);
    QCOMPARE(names(out), QStringList{"up-ignored"});
    out.clear();
    dao.listBusySoftwares(out);
    QCOMPARE(names(out), QStringList{"busy"});
}

void TestSoftwareDao::anotherUserReadsRootsFiles()
{
    // Only root can start the reader under another user id, so the test is skipped for everyone
    // else.
    if (geteuid() != 0)
        QSKIP("needs root to create the files and to switch users");
    addRows({row("zz-root-made", 100)});
    // Each of the four values that the reader prints needs a row: an installed package, a driver,
    // a catalogue entry and a drive_info entry.
    DriverModel driver;
    driver.id = 1;
    driver.package_name = QStringLiteral("zz-driver");
    QVERIFY(DriverDao().add_driver(driver));
    QVERIFY(m_fixture->addCatalogueRow("zz-catalogued", 1, "C", 1));
    QVERIFY(m_fixture->exec("drv2_connection",
                            "insert into drive_info (id, category_id, drive_name, package_name) "
                            "values (1, 1, 'D', 'zz-driver')"));

    // The build tree is not reachable by other users: run a copy from a
    // directory everyone may enter.
    QTemporaryDir binDir;
    // QTemporaryDir makes a directory for its owner alone, so reading and entering it is opened to
    // group and others.
    QVERIFY(QFile::setPermissions(binDir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                     | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                     | QFileDevice::ExeOther | QFileDevice::ReadGroup
                                                     | QFileDevice::ExeGroup));
    const QString reader = binDir.filePath(QStringLiteral("zz_dao_reader"));
    // QFile::copy() carries the permissions over, so the copy stays executable.
    QVERIFY(QFile::copy(TestEnv::builtProgram(QStringLiteral("zz_dao_reader")), reader));

    QByteArray output;
    // The reader runs with user and group id 65534 and without root's additional groups, so it has
    // to manage with the access that any other user has.
    QCOMPARE(TestEnv::run(QStringLiteral("setpriv"),
                          {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                           QStringLiteral("--clear-groups"), reader},
                          &output),
             0);
    QCOMPARE(output.trimmed(),
             QByteArray("installed=1:zz-root-made drivers=1 catalogue=zz-catalogued driverKnown=1"));
}

// Any local user can write the table: a text over its bound reads as empty
// through the lists and lookups, and takes nothing else with it.
void TestSoftwareDao::oversizeTextReadsEmpty()
{
    // "big" has status 7 and an empty iv, which makes it upgradable; "small" has status 3.
    addRows({row("big", 2, 7, "2.0"), row("small", 1)});
    // SQLite's printf() repeats the "x" inside the database, which gives a cmd of 41,943,040
    // characters without building that text in the test. The title gets 1025 characters and nv
    // 257.
    QVERIFY(m_fixture->exec("db_connection",
                            "update vam_installed_software set cmd = printf('%.*c', ?, 'x'), title = ?, nv = ? "
                            "where packageName = 'big'",
                            {40 * 1024 * 1024, QString(1025, QLatin1Char('t')), QString(257, QLatin1Char('9'))}));
    QVERIFY(m_fixture->exec("db_connection", "update vam_installed_software set cmd = 'small --run'"
                                             " where packageName = 'small'"));

    SoftwareDao dao;
    QVariantList listed, upgradable;
    QCOMPARE(dao.listSoftwares(listed, nullptr, -1, 0), 2);
    QCOMPARE(names(listed), QStringList({"big", "small"}));
    // "big" still counts as upgradable although its nv reads as empty, just like its iv, so the
    // filter has to work on the stored text.
    QCOMPARE(dao.listUpgradable(upgradable, nullptr, -1, 0), 1);
    // Both lists and the lookup have to treat the long texts alike, and the fields within their
    // bounds, such as status and cv, must come through unchanged.
    for (const SoftwareModel &big : {listed.at(0).value<SoftwareModel>(), upgradable.at(0).value<SoftwareModel>(),
                                     dao.getSoftwareByPackage("big")}) {
        QCOMPARE(big.packageName, QString("big"));
        QCOMPARE(big.cmd.size(), 0);
        QCOMPARE(big.title.size(), 0);
        QCOMPARE(big.nv.size(), 0);
        QCOMPARE(big.status, short(7));
        QCOMPARE(big.cv, QString("1.0"));
    }
    // The older row comes second and is not affected by its neighbour.
    const SoftwareModel small = listed.at(1).value<SoftwareModel>();
    QCOMPARE(small.cmd, QString("small --run"));
    QCOMPARE(small.title, QString("Title small"));
}

ZZ_TEST_GUILESS_MAIN(TestSoftwareDao)
#include "TestSoftwareDao.moc"
