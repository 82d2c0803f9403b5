/*
 * Checks the read-only lookups on the driver catalogue: existence by package name, the rows of one
 * package, and the full list. Before each test the fixture's tables are emptied and the same four
 * catalogue rows inserted, three for drv-print and one for drv-scan, and the expected counts rest
 * on them. Lookups run either on a connection the DAO opens and closes itself or on one the test
 * passes in.
 */
#include "client/database/idriverdao.h"
#include "tests/database/daofixture.h"
#include "tests/support/testmain.h"

#include <QtTest>

class TestIDriverDao : public QObject
{
    Q_OBJECT
    std::unique_ptr<DaoFixture> m_fixture;

private slots:
    void initTestCase()
    {
        m_fixture.reset(new DaoFixture);
        QVERIFY(m_fixture->isValid());
    }
    void init()
    {
        m_fixture->clearTables();
        // The insert names no columns, so the values must follow the table's column order and
        // cover all of it. Row 2 has a star of 300, which is too large for the model's 8-bit
        // field.
        QVERIFY(m_fixture->exec(
            "drv2_connection",
            "insert into drive_info values "
            "(1, 10, 'Printer', 'drv-print', '1.0', 100, 'M', 3, 'Co', 'p', 'd', 11, 12, 'C1', 5, '/a.png'),"
            "(2, 10, 'Printer', 'drv-print', '1.1', 100, 'M', 300, 'Co', 'p', 'd', 11, 12, 'C1', 5, ''),"
            "(3, 10, 'Printer', 'drv-print', '1.2', 100, 'M', 3, 'Co', 'p', 'd', 11, 12, 'C1', 5, ''),"
            "(4, 20, 'Scanner', 'drv-scan', '2.0', 200, 'S', 1, 'Co', 'p', 'd', 21, 22, 'C2', 6, '')"));
    }

    void exists_data();
    void exists();
    void getDriverInfoAppends();
    void listDriverInfosAppends();
    void passedConnectionStaysOpen();
    void missingTableGivesNoRows();
};

void TestIDriverDao::exists_data()
{
    QTest::addColumn<QString>("package");
    QTest::addColumn<bool>("expected");
    QTest::newRow("several rows") << "drv-print" << true;
    QTest::newRow("one row") << "drv-scan" << true;
    QTest::newRow("no row") << "drv-none" << false;
    // Pasted into the SQL text, this name would make the condition true for all rows; the expected
    // false shows that it is compared as a plain value.
    QTest::newRow("quote in name") << "x' or '1'='1" << false;
}

void TestIDriverDao::exists()
{
    QFETCH(QString, package);
    QFETCH(bool, expected);
    QCOMPARE(IDriverDao().exists(package), expected);
    QVERIFY(!QSqlDatabase::database(QStringLiteral("drv2_connection"), false).isOpen());
}

void TestIDriverDao::getDriverInfoAppends()
{
    QVariantList out{QVariant(1)};
    QVERIFY(IDriverDao().getDriverInfo(out, QStringLiteral("drv-print")));
    // One marker that was there before plus the three drv-print rows.
    QCOMPARE(out.size(), 4);
    QCOMPARE(out.first(), QVariant(1));
    const IDriverModel first = out.at(1).value<IDriverModel>();
    QCOMPARE(first.id, qint64(1));
    QCOMPARE(first.category_id, qint64(10));
    QCOMPARE(first.dversion, QStringLiteral("1.0"));
    QCOMPARE(first.size, qint64(100));
    QCOMPARE(first.star, qint8(3));
    QCOMPARE(first.create_date, qint64(11));
    QCOMPARE(first.auth_date, qint64(12));
    QCOMPARE(first.cert_no, QStringLiteral("C1"));
    QCOMPARE(first.totalDownloadedCount, qint64(5));
    QCOMPARE(first.iconPath, QStringLiteral("/a.png"));
    // 300 keeps only its low eight bits: 300 - 256 = 44.
    QCOMPARE(out.at(2).value<IDriverModel>().star, qint8(44));

    QVariantList none;
    // This overload takes the name first and the list second. Finding no row still counts as
    // success, so callers must look at the list.
    QVERIFY(IDriverDao().getDriverInfo(QStringLiteral("drv-none"), none));
    QVERIFY(none.isEmpty());
}

void TestIDriverDao::listDriverInfosAppends()
{
    QVariantList out{QVariant(1)};
    IDriverDao().listDriverInfos(out);
    QCOMPARE(out.size(), 5);
    QCOMPARE(IDriverDao().listDriverInfos().size(), 4);
}

void TestIDriverDao::passedConnectionStaysOpen()
{
    QSqlDatabase db = openConnection(QStringLiteral("drv2_connection"));
    QVERIFY(db.isOpen());
    QVERIFY(IDriverDao().exists(QStringLiteral("drv-scan"), &db));
    QVariantList out;
    QVERIFY(IDriverDao().getDriverInfo(out, QStringLiteral("drv-scan"), &db));
    QCOMPARE(out.size(), 1);
    QVERIFY(db.isOpen());
    closeConnection(db);

    QSqlDatabase closed = QSqlDatabase::database(QStringLiteral("drv2_connection"), false);
    out.clear();
    // With a closed connection the result is false, unlike the true for a package that has no
    // rows.
    QVERIFY(!IDriverDao().getDriverInfo(out, QStringLiteral("drv-scan"), &closed));
    QVERIFY(!IDriverDao().exists(QStringLiteral("drv-scan"), &closed));
    QVERIFY(out.isEmpty());
    QVERIFY(!closed.isOpen());
}

void TestIDriverDao::missingTableGivesNoRows()
{
    QVERIFY(m_fixture->exec("drv2_connection", "drop table drive_info"));
    QVariantList out;
    QVERIFY(!IDriverDao().exists(QStringLiteral("drv-print")));
    // Still true although the table is gone, so the result does not tell a failed query from an
    // empty one.
    QVERIFY(IDriverDao().getDriverInfo(out, QStringLiteral("drv-print")));
    IDriverDao().listDriverInfos(out);
    QVERIFY(out.isEmpty());
    // The fixture outlives this test, and init() inserts into this table, so it has to be put
    // back.
    QVERIFY(m_fixture->exec("drv2_connection", Schema::kDriverCatalogue));
}

ZZ_TEST_GUILESS_MAIN(TestIDriverDao)
#include "TestIDriverDao.moc"
