/*
 * Seeds the installed and catalogue tables of apps and drivers, calls PackageRecords, and compares
 * what the tables then hold. The test reaches the four SQLite files through connections of its
 * own, while the calls under test work on the same files below one temporary root. That root and
 * its tables are made once and shared by the tests, and the tables are emptied before each run.
 * Seeds and expectations are strings that start with a short file key and a bar, which the helpers
 * split off to pick the connection.
 */
#include "client/database/packagename.h"
#include "client/database/schema.h"
#include "service/packagerecords.h"
#include "service/servicedatabase.h"
#include "tests/support/testenv.h"
#include "tests/support/testmain.h"

#include <QDateTime>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

namespace {

// Seeding and checking go through a connection of the test's own, by file.
const QMap<QString, QString> kFiles = {
    {"sw", "/dudodavudevozu.db"}, {"cat", "/dudodavudevozu2.db"},
    {"drv", "/drivecenter.db"}, {"dcat", "/drivecenter2.db"}};

const char kCatalogueRow[] =
    "insert into isoftware (software, id, title, size, cversion, short_desc, status, categoryId,"
    " presenter, auditor, verified, cmd, method, isSys, iconPath)"
    " values ('%1', %2, 'Title %1', 2048, '%3', 'short %1', %4, 12, 'p', 'a', 1, 'run-%1', 2, 1, '/icons/%1.png')";
// There is no column list, so the values must follow the table's column order. That is why %4, the
// iv value, stands before %3, the nv value.
const char kAppRow[] =
    "insert into vam_installed_software values ('%1', 5, 'Old', '%2', 1000, 0, '%4', '%3', 10,"
    " %5, 1000, 'cmd', 1, 3, 0, 'desc', 1, 'en', 'en desc', '/i.png')";
const char kDriverCatalogueRow[] =
    "insert into drive_info values (%1, 4, 'Driver %1', '%2', '%3', 4096, 'model', 5, 'maker', 'x',"
    " 'descr', 111, 222, 'cert', 9, '/d%1.png')";
// %3 fills both dversion and nv, so a seeded driver has an upgrade pending when its cv, %5, is
// lower. Its iv starts as an empty string.
const char kDriverRow[] =
    "insert into vam_installed_drive values (%1, 4, 'Driver', '%2', '%3', 4096, 'm', 5, 'c', 'x',"
    " 'd', 111, 222, 'cert', 9, %4, '%5', 1000, 0, '', '%3', '/d.png')";

QString app(const QString &pkg, const QString &cv, const QString &nv, const QString &iv, int status)
{
    // The four-string arg() fills %1 to %4 in one pass, and the following arg() takes the lowest
    // marker left, %5.
    return "sw|" + QString::fromLatin1(kAppRow).arg(pkg, cv, nv, iv).arg(status);
}
QString catalogue(const QString &pkg, int id, const QString &version, int status = 1)
{
    return "cat|" + QString::fromLatin1(kCatalogueRow).arg(pkg).arg(id).arg(version).arg(status);
}
QString driverCatalogue(int id, const QString &pkg, const QString &version)
{
    return "dcat|" + QString::fromLatin1(kDriverCatalogueRow).arg(id).arg(pkg, version);
}
QString driver(int id, const QString &pkg, const QString &dversion, int status, const QString &cv)
{
    return "drv|" + QString::fromLatin1(kDriverRow).arg(id).arg(pkg, dversion).arg(status).arg(cv);
}

} // namespace

class TestPackageRecords : public QObject
{
    Q_OBJECT
private:
    // Must outlive the connections, whose database files lie below it.
    std::unique_ptr<TestEnv::TempRoot> root;

    // Opens the connection for a file key on first use and hands out the same one afterwards.
    // Passing false to database() fetches it without opening it, so the file name is set before
    // open().
    QSqlDatabase db(const QString &key)
    {
        const QString name = QStringLiteral("test-") + key;
        QSqlDatabase d = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                      : QSqlDatabase::addDatabase("QSQLITE", name);
        d.setDatabaseName(root->appDir() + kFiles.value(key));
        if (!d.isOpen())
            d.open();
        return d;
    }
    bool exec(const QString &spec)
    {
        // The first bar ends the file key. Everything after it is SQL, which may therefore contain
        // bars itself.
        QSqlQuery q(db(spec.section('|', 0, 0)));
        if (!q.exec(spec.section('|', 1)))
            qWarning() << q.lastError().text() << spec;
        return q.isActive();
    }
    // All rows of a select, fields joined by ",", rows by ";".
    QString rows(const QString &spec)
    {
        QSqlQuery q(db(spec.section('|', 0, 0)));
        // Returning the error as text makes the comparison fail with the SQL message in view.
        if (!q.exec(spec.section('|', 1)))
            return "error: " + q.lastError().text();
        QStringList out;
        while (q.next()) {
            QStringList fields;
            for (int i = 0; i < q.record().count(); ++i)
                fields << q.value(i).toString();
            out << fields.join(',');
        }
        // No rows and one row with a single empty field both read as an empty string, so rows that
        // test for absence use count(*).
        return out.join(';');
    }

private slots:
    void initTestCase()
    {
        root.reset(new TestEnv::TempRoot);
        qputenv("ZUZUZOZO_DB_LOCK_TIMEOUT_MS", "2000");
        // The directory has to exist before createTables(), because SQLite creates a missing file
        // but not a missing directory.
        QVERIFY(QDir().mkpath(root->appDir() + "/data"));
        QVERIFY(createTables());
    }
    // Qt Test calls this before each data row as well as each plain test, so seeds do not leak
    // from one row into the next.
    void init()
    {
        for (const QString &t : {"sw|delete from vam_installed_software", "cat|delete from isoftware",
                                 "drv|delete from vam_installed_drive", "dcat|delete from drive_info"})
            QVERIFY(exec(t));
    }
    void cleanupTestCase()
    {
        for (const QString &key : kFiles.keys()) {
            // Close and remove while no handle or query is alive: the temporary handle ends with
            // this statement, before removeDatabase() runs. The files go last, with the root.
            QSqlDatabase::database(QStringLiteral("test-") + key, false).close();
            QSqlDatabase::removeDatabase(QStringLiteral("test-") + key);
        }
        root.reset();
    }

    void records_data()
    {
        QTest::addColumn<QStringList>("seed");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("checks"); // "file|select ...|expected rows"

        // Status goes from 7 to 3 and cv from 1.0 to 2.0, while the ignored version 1.5 stays.
        QTest::newRow("recorded app with an upgrade becomes installed")
            << QStringList{app("gimp", "1.0", "2.0", "1.5", 7), catalogue("gimp", 5, "2.0")}
            << "installed" << QStringList{"gimp"}
            << QStringList{"sw|select status, cv, nv, iv from vam_installed_software|3,2.0,2.0,1.5"};
        // Unlike the app, a driver keeps cv at 2.0 although 3.0 was pending. Both rows of the
        // package change status.
        QTest::newRow("recorded driver with an upgrade becomes installed, cv kept")
            << QStringList{driver(31, "drvpkg", "3.0", 7, "2.0"), driver(32, "drvpkg", "3.0", 7, "2.0")}
            << "installed" << QStringList{"drvpkg"}
            << QStringList{"drv|select id, status, cv from vam_installed_drive order by id|31,3,2.0;32,3,2.0"};
        // The catalogue version 9.0 fills both cv and nv. A null would also print as an empty
        // field, so the typeof query proves that iv and the English texts are stored as empty
        // strings.
        QTest::newRow("catalogue app gets a new row")
            << QStringList{catalogue("vim", 77, "9.0", 0)}
            << "installed" << QStringList{"vim"}
            << QStringList{
                   "sw|select packageName, softwareid, title, cv, ignored, iv, nv, size, status, cmd, method,"
                   " categoryid, sys, short_desc, record, en_title, en_desc, iconPath"
                   " from vam_installed_software"
                   "|vim,77,Title vim,9.0,0,,9.0,2048,3,run-vim,2,12,1,short vim,1,,,/icons/vim.png",
                   "sw|select typeof(iv), typeof(en_title), typeof(en_desc) from vam_installed_software|text,text,text"};
        // One package can stand for several catalogue ids, and each gets its own row with its own
        // version. The other package's entry is not copied.
        QTest::newRow("driver package with two catalogue rows")
            << QStringList{driverCatalogue(41, "nvdrv", "1.1"), driverCatalogue(42, "nvdrv", "1.2"),
                           driverCatalogue(43, "otherdrv", "5")}
            << "installed" << QStringList{"nvdrv"}
            << QStringList{"drv|select id, drive_name, package_name, dversion, size, model, star, company, pril,"
                           " descript, create_date, auth_date, cert_no, totalDownloadedCount, status, cv,"
                           " ignored, iv, nv, iconPath from vam_installed_drive order by id"
                           "|41,Driver 41,nvdrv,1.1,4096,model,5,maker,x,descr,111,222,cert,9,3,1.1,0,,1.1,/d41.png;"
                           "42,Driver 42,nvdrv,1.2,4096,model,5,maker,x,descr,111,222,cert,9,3,1.2,0,,1.2,/d42.png",
                           "drv|select distinct typeof(iv) from vam_installed_drive|text",
                           "sw|select count(*) from vam_installed_software|0"};
        // With no recorded row and the name in both catalogues, the app entry wins and no driver
        // row is made.
        QTest::newRow("app before driver")
            << QStringList{catalogue("both", 8, "1"), driverCatalogue(51, "both", "1")}
            << "installed" << QStringList{"both"}
            << QStringList{"sw|select packageName, status from vam_installed_software|both,3",
                           "drv|select count(*) from vam_installed_drive|0"};
        // An existing driver row is updated first, and the app catalogue then adds nothing.
        QTest::newRow("recorded driver wins over the app catalogue")
            << QStringList{driver(61, "dual", "2", 7, "1"), catalogue("dual", 9, "2")}
            << "installed" << QStringList{"dual"}
            << QStringList{"drv|select status, cv from vam_installed_drive|3,1",
                           "sw|select count(*) from vam_installed_software|0"};
        QTest::newRow("unknown package changes nothing")
            << QStringList{app("kept", "1", "1", "", 3)}
            << "installed" << QStringList{"nothing-known"}
            << QStringList{"sw|select packageName from vam_installed_software|kept",
                           "drv|select count(*) from vam_installed_drive|0"};
        QTest::newRow("removed deletes both kinds")
            << QStringList{app("both", "1", "1", "", 3), driver(71, "both", "1", 3, "1"),
                           driver(72, "both", "1", 3, "1"), app("other", "1", "1", "", 3)}
            << "removed" << QStringList{"both"}
            << QStringList{"sw|select packageName from vam_installed_software|other",
                           "drv|select count(*) from vam_installed_drive|0"};
        // When both kinds are recorded, the app row takes the ignored version and the driver row
        // keeps its empty iv. Status and nv do not change.
        QTest::newRow("ignore on an app row")
            << QStringList{app("gimp", "1.0", "2.0", "", 7), driver(81, "gimp", "1", 7, "1")}
            << "ignore" << QStringList{"gimp", "2.0"}
            << QStringList{"sw|select iv, status, nv from vam_installed_software|2.0,7,2.0",
                           "drv|select iv from vam_installed_drive|"};
        QTest::newRow("ignore on driver rows")
            << QStringList{driver(91, "drvpkg", "3", 7, "2"), driver(92, "drvpkg", "3", 7, "2")}
            << "ignore" << QStringList{"drvpkg", "3"}
            << QStringList{"drv|select iv from vam_installed_drive order by id|3;3"};
        // A catalogue entry alone is not enough: ignoring an upgrade does not create a row.
        QTest::newRow("ignore without a row")
            << QStringList{catalogue("gimp", 5, "2.0")}
            << "ignore" << QStringList{"gimp", "2.0"}
            << QStringList{"sw|select count(*) from vam_installed_software|0"};
    }
    void records()
    {
        QFETCH(QStringList, seed);
        QFETCH(QString, operation);
        QFETCH(QStringList, args);
        QFETCH(QStringList, checks);
        for (const QString &s : seed)
            QVERIFY2(exec(s), qPrintable(s));
        // Any operation other than installed or removed lands in the last branch, which needs two
        // arguments.
        if (operation == "installed")
            PackageRecords::installedApp(args.at(0));
        else if (operation == "removed")
            PackageRecords::removedApp(args.at(0));
        else
            PackageRecords::ignoreAppUpgrade(args.at(0), args.at(1));
        for (const QString &c : checks) {
            // Fields 0 and 1 are the file key and the select. The rest is the expected text, so a
            // select in this table must not contain a bar.
            const QString query = c.section('|', 0, 1);
            QCOMPARE(rows(query), c.section('|', 2));
        }
    }

    // The app has a .list file, so its install time must equal packageInstallTime(). The driver
    // has none and gets the current time, which has to fall between the two clock readings in
    // milliseconds.
    void newRowTimes()
    {
        QVERIFY(root->writeFile("/var/lib/dpkg/info/vim.list", "/usr/bin/vim\n"));
        QVERIFY(exec(catalogue("vim", 77, "9.0")));
        QVERIFY(exec(driverCatalogue(41, "nvdrv", "1.1")));
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        PackageRecords::installedApp("vim");
        PackageRecords::installedApp("nvdrv");
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        QCOMPARE(rows("sw|select installedtime from vam_installed_software").toLongLong(),
                 packageInstallTime("vim"));
        const qint64 used = rows("sw|select lastusedtime from vam_installed_software").toLongLong();
        QVERIFY(used >= before && used <= after);
        const qint64 driverTime = rows("drv|select installedtime from vam_installed_drive").toLongLong();
        QVERIFY(driverTime >= before && driverTime <= after); // no .list file: now
    }

    // An empty name is refused with false, whereas an unknown package is a successful lookup that
    // adds nothing.
    void collectDriverRecords()
    {
        QVariantList list;
        QVERIFY(!PackageRecords::collectDriverRecords(QString(), list));
        QVERIFY(list.isEmpty());
        QVERIFY(PackageRecords::collectDriverRecords("absent", list));
        QVERIFY(list.isEmpty());
    }
};

ZZ_TEST_GUILESS_MAIN(TestPackageRecords)
#include "TestPackageRecords.moc"
