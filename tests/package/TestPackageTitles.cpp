// The titles a removal question shows, read from the installed tables by the
// names asked alone, however many rows any local user wrote into them.
#include "client/database/connection.h"
#include "client/database/softwaredao.h"
#include "client/package/packagetitles.h"
#include "tests/database/daofixture.h"
#include "tests/package/floodeddrivers.h"
#include "tests/support/testmain.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QtTest>

#include <sqlite3.h>

#include <memory>

namespace {

const int kDriverRows = 20000;
const int kFloodRows = 2000;
const int kTextBytes = 24; // the short texts of FloodedDrivers::fill
const QString kFlood = QStringLiteral("zz-flood");

int countInstruction(void *count)
{
    ++*static_cast<qint64 *>(count);
    return 0;
}

sqlite3 *handleOf(const QSqlDatabase &db)
{
    const QVariant handle = db.driver()->handle();
    return handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0 ? *static_cast<sqlite3 *const *>(handle.data())
                                                                           : nullptr;
}

// The SQLite instructions that `work` runs on this thread's kept connections,
// which the lookup's operations use; -1 when they could not be watched.
template<typename Work>
qint64 instructionsOf(Work &&work)
{
    const QStringList connections{QStringLiteral("db_connection"), QStringLiteral("drv_connection")};
    qint64 instructions = 0;
    for (const QString &name : connections) {
        QSqlDatabase db = operationConnection(name);
        sqlite3 *handle = handleOf(db);
        if (!handle)
            return -1;
        sqlite3_progress_handler(handle, 1, countInstruction, &instructions);
        endOperationConnection(db);
    }
    instructions = 0;
    work();
    const qint64 counted = instructions;
    for (const QString &name : connections) {
        QSqlDatabase db = operationConnection(name);
        sqlite3_progress_handler(handleOf(db), 0, nullptr, nullptr);
        endOperationConnection(db);
    }
    return counted;
}

const QStringList kFewNames{QStringLiteral("zz-app-00042"), kFlood, QStringLiteral("zz-none"),
                            FloodedDrivers::package(12345, kTextBytes)};

} // namespace

class TestPackageTitles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void titlesOfTheNamesAsked();
    void readsOnlyTheNamesAsked();
    void aDroppedIndexReadsNothing();

private:
    std::unique_ptr<DaoFixture> m_db;
};

void TestPackageTitles::initTestCase()
{
    m_db.reset(new DaoFixture);
    QVERIFY(m_db->isValid());
    QVERIFY(FloodedDrivers::fill(kDriverRows, kFlood, kFloodRows, false));
    QVariantList apps;
    for (int i = 0; i < 2000; ++i) {
        SoftwareModel app;
        app.packageName = QStringLiteral("zz-app-%1").arg(i, 5, 10, QLatin1Char('0'));
        app.softwareId = i + 1;
        app.title = QStringLiteral("应用 %1").arg(i);
        app.cv = QStringLiteral("1.0");
        app.installedTime = 1700000000000LL;
        apps << QVariant::fromValue(app);
    }
    // An app and a driver of one package: the app's title counts.
    SoftwareModel both;
    both.packageName = FloodedDrivers::package(7, kTextBytes);
    both.softwareId = 9999;
    both.title = QStringLiteral("应用与驱动");
    both.cv = QStringLiteral("1.0");
    apps << QVariant::fromValue(both);
    QVERIFY(SoftwareDao().add_softwares(apps));
}

void TestPackageTitles::titlesOfTheNamesAsked()
{
    const QString last = FloodedDrivers::package(kDriverRows - 1, kTextBytes);
    const QString shared = FloodedDrivers::package(7, kTextBytes);
    const QHash<QString, QString> titles = PackageTitles::lookUp(
        {QStringLiteral("zz-app-01999"), last + QStringLiteral(":i386"), kFlood, shared, QStringLiteral("zz-none")},
        [] { return false; });
    QHash<QString, QString> expected;
    expected.insert(QStringLiteral("zz-app-01999"), QStringLiteral("应用 1999"));
    expected.insert(last + QStringLiteral(":i386"), FloodedDrivers::title(kDriverRows - 1, kTextBytes));
    expected.insert(kFlood, FloodedDrivers::title(0, kTextBytes));
    expected.insert(shared, QStringLiteral("应用与驱动"));
    QCOMPARE(titles, expected);
}

// One lookup of a few names among 20,000 driver rows (2,000 of them of one
// package) and 2,000 apps runs a few hundred SQLite instructions per name,
// where reading the tables would run millions.
void TestPackageTitles::readsOnlyTheNamesAsked()
{
    QHash<QString, QString> titles;
    const qint64 instructions = instructionsOf([&] { titles = PackageTitles::lookUp(kFewNames, [] { return false; }); });
    QCOMPARE(titles.size(), 3);
    qInfo() << "SQLite instructions for" << kFewNames.size() << "names:" << instructions;
    QVERIFY(instructions > 0); // the lookup ran on the measured connections
    QVERIFY2(instructions < 2000 * kFewNames.size(), qPrintable(QString::number(instructions)));
}

// A local user dropped the drivers' package index: the lookup reads no
// driver rows rather than all of them, and the apps' titles still come.
void TestPackageTitles::aDroppedIndexReadsNothing()
{
    QVERIFY(m_db->exec(QStringLiteral("drv_connection"), QStringLiteral("drop index vam_installed_drive_package")));
    auto restore = qScopeGuard([] {
        QSqlDatabase db = openConnection(QStringLiteral("drv_connection"));
        Schema::createMissingTables({db});
        closeConnection(db);
    });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("lookup failed: .*no such index"));
    QHash<QString, QString> titles;
    const qint64 instructions = instructionsOf([&] { titles = PackageTitles::lookUp(kFewNames, [] { return false; }); });
    QCOMPARE(titles.keys(), QStringList{QStringLiteral("zz-app-00042")});
    QVERIFY(instructions > 0);
    QVERIFY2(instructions < 2000 * kFewNames.size(), qPrintable(QString::number(instructions)));
}

ZZ_TEST_GUILESS_MAIN(TestPackageTitles)
#include "TestPackageTitles.moc"
