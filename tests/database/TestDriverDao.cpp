/*
 * Checks the driver data-access class against database tables: which rows its lists return, what
 * its writes change, and whether it closes the connection it worked on. Models built by driver()
 * are wrapped into variants for the batch calls, then read back through DriverDao or by plain SQL
 * through the fixture. One fixture serves the whole run and its tables are emptied before each
 * test, so a test has to insert the rows it needs. Installed drivers are read through
 * drv_connection, catalogue rows through drv2_connection.
 */
#include "client/database/driverdao.h"
#include "tests/database/daofixture.h"
#include "tests/support/testmain.h"

#include <QtTest>

namespace {

// The arguments are the fields that the queries under test filter, sort or update on; the rest is
// fixed filler. A test that passes QString() for nv or iv stores a null, which the upgrade list
// treats differently from a text.
DriverModel driver(qint64 id, const QString &package, qint64 installedtime, qint8 status = 3,
                   const QString &nv = QStringLiteral("1.0"), const QString &iv = QStringLiteral(""))
{
    DriverModel m;
    m.id = id;
    m.category_id = 4;
    m.drive_name = QStringLiteral("Driver ") + package;
    m.package_name = package;
    m.dversion = QStringLiteral("1.0");
    m.size = 5000;
    m.cv = QStringLiteral("1.0");
    m.installedtime = installedtime;
    m.status = status;
    m.nv = nv;
    m.iv = iv;
    return m;
}

QVariantList variants(const QList<DriverModel> &rows)
{
    QVariantList result;
    for (const DriverModel &m : rows)
        result << QVariant::fromValue(m);
    return result;
}

// Reduces a result to its ids, in order, so that one comparison covers both content and sorting.
// An element of another type would be read as a default-constructed model and add an extra id, so
// markers must be removed first.
QStringList ids(const QVariantList &rows)
{
    QStringList result;
    for (const QVariant &v : rows)
        result << QString::number(v.value<DriverModel>().id);
    return result;
}

} // namespace

class TestDriverDao : public QObject
{
    Q_OBJECT
    std::unique_ptr<DaoFixture> m_fixture;

    // Kept out of the slots so that QtTest does not run it as a test. Id and install time rise
    // together, from 1 with 1001 to 10 with 1010, so newest first is also highest id first. A
    // failed QVERIFY here returns from this helper only, and the calling test goes on.
    void addTen()
    {
        QList<DriverModel> rows;
        for (int i = 1; i <= 10; ++i)
            rows << driver(i, QStringLiteral("pkg%1").arg(i), 1000 + i);
        QVERIFY(DriverDao().add_drivers(variants(rows)));
    }

private slots:
    void initTestCase()
    {
        m_fixture.reset(new DaoFixture);
        QVERIFY(m_fixture->isValid());
    }
    // QtTest calls this before each data row as well, so the rows of one table-driven test do not
    // see each other's writes.
    void init() { m_fixture->clearTables(); }

    void listDriversPages_data();
    void listDriversPages();
    void listUpgradableSkipsIgnoredAndNull();
    void passedConnectionStaysOpen_data();
    void passedConnectionStaysOpen();
    void ownConnectionIsClosedAndCommitted();
    void batchesSurviveDuplicateId();
    void lookupAndEightBitFields();
    void writesActOnEveryRowOfThePackage();
    void updatesLeaveVersionsAlone();
    void storeVersionComparesText();
};

void TestDriverDao::listDriversPages_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("all") << -1 << 0 << QStringList{"10", "9", "8", "7", "6", "5", "4", "3", "2", "1"};
    // Offset 7 skips ids 10 down to 4, which leaves three rows for a page that could hold seven.
    QTest::newRow("second page of seven") << 7 << 7 << QStringList{"3", "2", "1"};
    QTest::newRow("offset past the end") << 5 << 20 << QStringList{};
}

void TestDriverDao::listDriversPages()
{
    QFETCH(int, limit);
    QFETCH(int, offset);
    QFETCH(QStringList, expected);
    addTen();
    // The marker already in the list shows that listDrivers() appends to the caller's list instead
    // of replacing its content.
    QVariantList out{QVariant(7)};
    // The return value is the total number of rows, not the page size: it stays 10 even for the
    // offset of 20, where the page is empty.
    QCOMPARE(DriverDao().listDrivers(out, nullptr, limit, offset), 10);
    QCOMPARE(out.takeFirst(), QVariant(7));
    QCOMPARE(ids(out), expected);

    QVariantList none;
    m_fixture->clearTables();
    QCOMPARE(DriverDao().listDrivers(none, nullptr, -1, 0), 0);
    QVERIFY(none.isEmpty());
}

void TestDriverDao::listUpgradableSkipsIgnoredAndNull()
{
    // Rows 1 and 6 qualify: status 7 and an nv that differs from iv. Row 2 drops out because both
    // are 2.0, row 3 because nv is null, row 4 because iv is null, and row 5 because its status is
    // 3.
    QVERIFY(DriverDao().add_drivers(variants({driver(1, "a", 10, 7, "2.0", ""), driver(2, "b", 20, 7, "2.0", "2.0"),
                                              driver(3, "c", 30, 7, QString(), ""),
                                              driver(4, "d", 40, 7, "2.0", QString()),
                                              driver(5, "e", 50, 3, "2.0", ""), driver(6, "f", 60, 7, "3.0", "2.0")})));
    QVariantList out;
    const int total = DriverDao().listUpgradable(out, nullptr, -1, 0);
    QCOMPARE(ids(out), (QStringList{"6", "1"}));
    QCOMPARE(total, 2);
    out.clear();
    // The second page of size one holds id 1, after id 6 with the later install time, while the
    // total still counts both matches.
    QCOMPARE(DriverDao().listUpgradable(out, nullptr, 1, 1), 2);
    QCOMPARE(ids(out), QStringList{"1"});
}

void TestDriverDao::passedConnectionStaysOpen_data()
{
    QTest::addColumn<QString>("operation");
    for (const char *op : {"listDrivers", "listUpgradable", "getDriverByPackage", "add_drivers",
                           "update_drivers", "delete_drivers"})
        QTest::newRow(op) << op;
}

// A connection handed in by the caller belongs to the caller: the operation must neither close it
// nor need one of its own. The names come from the data function, and the last branch takes
// whatever the others did not match, here delete_drivers.
void TestDriverDao::passedConnectionStaysOpen()
{
    QFETCH(QString, operation);
    // Goes through the DAO's own connection, which is closed again before the test opens the same
    // named one below.
    QVERIFY(DriverDao().add_driver(driver(1, "a", 10)));
    QSqlDatabase db = openConnection(QStringLiteral("drv_connection"));
    QVERIFY(db.isOpen());
    DriverDao dao;
    QVariantList out;
    if (operation == "listDrivers")
        QCOMPARE(dao.listDrivers(out, &db, -1, 0), 1);
    else if (operation == "listUpgradable")
        dao.listUpgradable(out, &db, -1, 0);
    else if (operation == "getDriverByPackage")
        QCOMPARE(dao.getDriverByPackage(QStringLiteral("a"), &db).id, qint64(1));
    else if (operation == "add_drivers")
        QVERIFY(dao.add_drivers(variants({driver(2, "b", 20)}), &db));
    else if (operation == "update_drivers")
        dao.update_drivers(variants({driver(1, "a", 99)}), &db);
    else
        QVERIFY(dao.delete_drivers({"a"}, &db));
    QVERIFY(db.isOpen());
    // Closing commits the transaction that openConnection() began, so the rows read next show what
    // the operation really left behind.
    closeConnection(db);

    const QStringList rows = m_fixture->column(
        "drv_connection", "select id || ':' || installedtime from vam_installed_drive order by id");
    if (operation == "add_drivers")
        QCOMPARE(rows, (QStringList{"1:10", "2:20"}));
    else if (operation == "update_drivers")
        QCOMPARE(rows, QStringList{"1:99"});
    else if (operation == "delete_drivers")
        QVERIFY(rows.isEmpty());
}

void TestDriverDao::ownConnectionIsClosedAndCommitted()
{
    QVERIFY(DriverDao().add_driver(driver(1, "a", 10)));
    // The false argument keeps database() from opening the connection, which would defeat the
    // check.
    QVERIFY(!QSqlDatabase::database(QStringLiteral("drv_connection"), false).isOpen());
    // An empty batch reports failure, and still leaves the connection closed.
    QVERIFY(!DriverDao().add_drivers({}));
    QVERIFY(!QSqlDatabase::database(QStringLiteral("drv_connection"), false).isOpen());

    // A closed handle is not opened on the caller's behalf: the list reports 0 rows and adds
    // nothing.
    QSqlDatabase closed = QSqlDatabase::database(QStringLiteral("drv_connection"), false);
    QVariantList out;
    QCOMPARE(DriverDao().listDrivers(out, &closed, -1, 0), 0);
    QVERIFY(out.isEmpty());
    QVERIFY(!closed.isOpen());
}

// A duplicate id fails for its own row only; the rows before and after it in the batch are still
// stored, and the existing row keeps its package name.
void TestDriverDao::batchesSurviveDuplicateId()
{
    DriverDao dao;
    QVERIFY(dao.add_driver(driver(1, "a", 10)));
    QVERIFY(!dao.add_driver(driver(1, "other", 11)));
    // The result is true although id 1 was refused, because the last row, id 3, went in. The next
    // batch stores id 4 but ends on a refused row and gives false.
    QVERIFY(dao.add_drivers(variants({driver(2, "b", 20), driver(1, "dup", 21), driver(3, "c", 30)})));
    QVERIFY(!dao.add_drivers(variants({driver(4, "d", 40), driver(3, "dup", 41)})));
    QCOMPARE(m_fixture->column("drv_connection",
                               "select id || ':' || package_name from vam_installed_drive order by id"),
             (QStringList{"1:a", "2:b", "3:c", "4:d"}));
}

void TestDriverDao::lookupAndEightBitFields()
{
    // The id and the install time are both too large for 32 bits, so a narrowing anywhere on the
    // way to the table and back would show up.
    DriverModel full = driver(9000000000LL, "full", 1700000000000LL, 7, "2.0", "1.5");
    full.model = QStringLiteral("M1");
    full.star = 4;
    full.company = QStringLiteral("公司");
    full.pril = QStringLiteral("p");
    full.descript = QStringLiteral("desc");
    full.create_date = 111;
    full.auth_date = 222;
    full.cert_no = QStringLiteral("C-1");
    full.totalDownloadedCount = 333;
    full.ignored = 1;
    full.iconPath = QStringLiteral("/i.png");
    DriverDao dao;
    QVERIFY(dao.add_driver(full));
    const DriverModel back = dao.getDriverByPackage(QStringLiteral("full"));
    QCOMPARE(back.id, full.id);
    QCOMPARE(back.category_id, full.category_id);
    QCOMPARE(back.model, full.model);
    QCOMPARE(back.star, full.star);
    QCOMPARE(back.company, full.company);
    QCOMPARE(back.create_date, full.create_date);
    QCOMPARE(back.auth_date, full.auth_date);
    QCOMPARE(back.cert_no, full.cert_no);
    QCOMPARE(back.totalDownloadedCount, full.totalDownloadedCount);
    QCOMPARE(back.status, full.status);
    QCOMPARE(back.installedtime, full.installedtime);
    QCOMPARE(back.ignored, full.ignored);
    QCOMPARE(back.iv, full.iv);
    QCOMPARE(back.nv, full.nv);
    QCOMPARE(back.iconPath, full.iconPath);

    // Written by SQL because the model's 8-bit status cannot hold 300. Reading it back keeps the
    // low eight bits: 300 - 256 = 44.
    QVERIFY(m_fixture->exec("drv_connection", "update vam_installed_drive set status = 300"));
    QCOMPARE(dao.getDriverByPackage(QStringLiteral("full")).status, qint8(44));

    // A lookup without a match returns a model rather than an error, so callers can recognise it
    // by the empty package name or the id 0.
    const DriverModel missing = dao.getDriverByPackage(QStringLiteral("missing"));
    QVERIFY(missing.package_name.isEmpty());
    QCOMPARE(missing.id, qint64(0));
    QCOMPARE(missing.status, qint8(-1));
}

void TestDriverDao::writesActOnEveryRowOfThePackage()
{
    DriverDao dao;
    QVERIFY(dao.add_drivers(variants({driver(1, "multi", 10), driver(2, "multi", 20), driver(3, "single", 30)})));
    QVERIFY(dao.updateStatus(QStringLiteral("multi"), 7));
    QVERIFY(dao.updateIgnoredVersion(QStringLiteral("multi"), QStringLiteral("2.0")));
    // True means that the statement ran, not that a row matched: no package has this name.
    QVERIFY(dao.updateIgnoredVersion(QStringLiteral("nobody"), QStringLiteral("2.0")));
    QCOMPARE(m_fixture->column("drv_connection",
                               "select id || ':' || status || ':' || iv from vam_installed_drive order by id"),
             (QStringList{"1:7:2.0", "2:7:2.0", "3:3:"}));
    QVERIFY(dao.deleteByPackage(QStringLiteral("multi")));
    QVERIFY(dao.deleteById(3));
    QVERIFY(m_fixture->column("drv_connection", "select id from vam_installed_drive").isEmpty());
}

// Both update calls write size, status, install time and the ignored flag but pass over cv, nv and
// iv. The 9.9 values in the model would surface in the final checks if one of them were written.
void TestDriverDao::updatesLeaveVersionsAlone()
{
    DriverDao dao;
    QVERIFY(dao.add_driver(driver(1, "a", 10, 7, "2.0", "1.5")));
    DriverModel changed = driver(1, "a", 50, 3, "9.9", "9.9");
    changed.cv = QStringLiteral("9.9");
    changed.size = 77;
    changed.ignored = 1;
    QVERIFY(dao.update_driver(changed));
    // A new time for the batch call: reading back 60 rather than 50 proves that update_drivers()
    // wrote too.
    changed.installedtime = 60;
    dao.update_drivers(variants({changed}));
    const DriverModel back = dao.getDriverByPackage(QStringLiteral("a"));
    QCOMPARE(back.size, qint64(77));
    QCOMPARE(back.status, qint8(3));
    QCOMPARE(back.installedtime, qint64(60));
    QCOMPARE(back.ignored, qint8(1));
    QCOMPARE(back.cv, QStringLiteral("1.0"));
    QCOMPARE(back.nv, QStringLiteral("2.0"));
    QCOMPARE(back.iv, QStringLiteral("1.5"));
}

void TestDriverDao::storeVersionComparesText()
{
    // The catalogue may hold several versions of one package, and a match with either row is
    // enough.
    QVERIFY(m_fixture->exec("drv2_connection",
                            "insert into drive_info (id, category_id, drive_name, package_name, dversion) "
                            "values (1, 1, 'D', 'drv', '1.0'), (2, 1, 'D', 'drv', '2.0')"));
    DriverDao dao;
    QVERIFY(dao.isStoreVersion(QStringLiteral("drv"), QStringLiteral("1.0")));
    QVERIFY(dao.isStoreVersion(QStringLiteral("drv"), QStringLiteral("2.0")));
    // Versions are not compared as numbers, so 1.0.0 does not count as 1.0.
    QVERIFY(!dao.isStoreVersion(QStringLiteral("drv"), QStringLiteral("1.0.0")));
    QVERIFY(!dao.isStoreVersion(QStringLiteral("other"), QStringLiteral("1.0")));
}

ZZ_TEST_GUILESS_MAIN(TestDriverDao)
#include "TestDriverDao.moc"
