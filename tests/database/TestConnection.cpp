#include "client/common/systempaths.h"
#include "client/database/connection.h"
#include "client/database/schema.h"
#include "tests/support/testenv.h"

#include <QtTest>
#include <QSqlQuery>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

const QStringList kAllConnections = {
    "db_connection",        "db2_connection",     "db3_connection",
    "all_software_desc_connection", "searchlog_connection", "comment_connection",
    "offline_comment_connection", "drv_connection", "drv2_connection"};

int countRows(const QSqlDatabase &db, const QString &table)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select count(*) from ") + table) || !q.next())
        return -1;
    return q.value(0).toInt();
}

// Counts rows through a connection of its own, outside the registry's nine.
int countRowsInFile(const QString &file, const QString &table)
{
    int n = -1;
    {
        QSqlDatabase probe = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"),
                                                       QStringLiteral("probe"));
        probe.setDatabaseName(file);
        if (probe.open())
            n = countRows(probe, table);
        probe.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("probe"));
    return n;
}

bool insertSetupRow(const QSqlDatabase &db, int value)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("insert into vam_setup values(?)"));
    q.addBindValue(value);
    return q.exec();
}

// A data-access operation as the DAOs write it: -1 when the lock or the
// connection is not available, else the number of vam_setup rows.
int countSetupRowsOperation()
{
    DbOperationLock lock;
    if (lock.timedOut())
        return -1;
    QSqlDatabase db = openConnection(QStringLiteral("db_connection"));
    if (!db.isOpen())
        return -1;
    const int n = countRows(db, QStringLiteral("vam_setup"));
    closeConnection(db);
    return n;
}

} // namespace

class TestConnection : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void openBeginsTransactionOnlyWhenItOpens();
    void closeCommitsAndCloses();
    void secondRegistrationLeavesConnectionsOpen();
    void fileThatCannotOpenGivesClosedHandle();
    void catalogueConnectionsAreIndependent();
    void emptyOrUnknownNameGivesInvalidHandle();
    void recreatePicksUpReplacedFiles();

    void lockHeldByAnotherProcessMakesOperationWait();
    void lockHeldPastBoundGivesEmptyResult();
    void nestedOperationDoesNotWaitOnItself();
    void otherThreadWaitsForHolder();
    void missingLockDirectoryRunsWithoutLock();

private:
    void resetRegistry();
    void createSchema();
    QString appFile(const QString &relative) const { return m_root->appDir() + relative; }
    QProcess *startLockHolder(int holdMs);

    std::unique_ptr<TestEnv::TempRoot> m_root;
};

void TestConnection::resetRegistry()
{
    for (const QString &name : QSqlDatabase::connectionNames()) {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    thisFileDbState().registered = false;
}

void TestConnection::createSchema()
{
    QList<QSqlDatabase> open;
    for (const QString &name : Schema::connectionNames())
        open << openConnection(name);
    QVERIFY(Schema::createMissingTables(open));
    for (const QSqlDatabase &db : qAsConst(open))
        closeConnection(db);
}

QProcess *TestConnection::startLockHolder(int holdMs)
{
    const QString holder = TestEnv::builtProgram(QStringLiteral("zz_db_lockholder"));
    if (holder.isEmpty())
        return nullptr;
    return TestEnv::startChild(holder, {SystemPaths::lockFile(), QString::number(holdMs)},
                               "locked");
}

void TestConnection::init()
{
    m_root.reset(new TestEnv::TempRoot);
    QVERIFY(m_root->isValid());
    QVERIFY(QDir().mkpath(appFile("/data")));
    resetRegistry();
    createSchema();
}

void TestConnection::cleanup()
{
    resetRegistry();
    m_root.reset();
    qunsetenv("ZUZUZOZO_DB_LOCK_TIMEOUT_MS");
}

void TestConnection::openBeginsTransactionOnlyWhenItOpens()
{
    QSqlDatabase db = openConnection(QStringLiteral("db_connection"));
    QVERIFY(db.isOpen());
    QCOMPARE(db.databaseName(), appFile("/dudodavudevozu.db"));
    QVERIFY(insertSetupRow(db, 1));
    QVERIFY(db.rollback()); // the open began a transaction
    QCOMPARE(countRows(db, "vam_setup"), 0);

    // Already open: returned as it is, no new transaction, so writes stick.
    QSqlDatabase again = openConnection(QStringLiteral("db_connection"));
    QVERIFY(again.isOpen());
    QVERIFY(insertSetupRow(again, 2));
    QVERIFY(!again.rollback());
    closeConnection(again);
    QVERIFY(!db.isOpen());
    QCOMPARE(countRowsInFile(appFile("/dudodavudevozu.db"), "vam_setup"), 1);
}

void TestConnection::closeCommitsAndCloses()
{
    QSqlDatabase db = openConnection(QStringLiteral("drv_connection"));
    QVERIFY(db.isOpen());
    QSqlQuery q(db);
    QVERIFY(q.exec("insert into vam_installed_drive (id, category_id, drive_name, package_name,"
                   " cv, installedtime) values (1, 2, 'd', 'p', '1.0', 0)"));
    q.finish();
    closeConnection(db);
    QVERIFY(!db.isOpen());
    QCOMPARE(countRowsInFile(appFile("/drivecenter.db"), "vam_installed_drive"), 1);

    // The next open works inside a transaction again.
    db = openConnection(QStringLiteral("drv_connection"));
    QVERIFY(db.transaction() == false);
    closeConnection(db);
}

void TestConnection::secondRegistrationLeavesConnectionsOpen()
{
    resetRegistry();
    QVERIFY(createConnections());
    for (const QString &name : kAllConnections)
        QVERIFY2(!QSqlDatabase::database(name, false).isOpen(), qPrintable(name));

    QVERIFY(createConnections());
    for (const QString &name : kAllConnections)
        QVERIFY2(QSqlDatabase::database(name, false).isOpen(), qPrintable(name));

    // The next operation runs in autocommit: its close cannot commit, closes
    // all the same, and the write is kept.
    QSqlDatabase db = openConnection(QStringLiteral("db_connection"));
    QVERIFY(insertSetupRow(db, 7));
    closeConnection(db);
    QVERIFY(!db.isOpen());
    QCOMPARE(countRowsInFile(appFile("/dudodavudevozu.db"), "vam_setup"), 1);

    // After that it is an ordinary closed connection again.
    db = openConnection(QStringLiteral("db_connection"));
    QVERIFY(insertSetupRow(db, 8));
    QVERIFY(db.rollback());
    closeConnection(db);
    QCOMPARE(countRowsInFile(appFile("/dudodavudevozu.db"), "vam_setup"), 1);
}

void TestConnection::fileThatCannotOpenGivesClosedHandle()
{
    resetRegistry();
    QVERIFY(QDir(appFile("/data")).removeRecursively());

    QSqlDatabase db = openConnection(QStringLiteral("searchlog_connection"));
    QVERIFY(db.isValid());
    QVERIFY(!db.isOpen());
    closeConnection(db);
    QCOMPARE(countSetupRowsOperation(), 0); // other files are unaffected

    // A second registration opens what it can and leaves the rest closed.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("unable to open database"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("unable to open database"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("unable to open database"));
    QVERIFY(createConnections());
    QVERIFY(!QSqlDatabase::database("searchlog_connection", false).isOpen());
    QVERIFY(QSqlDatabase::database("drv2_connection", false).isOpen());
}

void TestConnection::catalogueConnectionsAreIndependent()
{
    QSqlDatabase catalogue = openConnection(QStringLiteral("db2_connection"));
    QSqlDatabase whole = openConnection(QStringLiteral("all_software_desc_connection"));
    QVERIFY(catalogue.isOpen());
    QVERIFY(whole.isOpen());
    QCOMPARE(whole.databaseName(), catalogue.databaseName());
    QCOMPARE(whole.connectOptions(), QStringLiteral("QSQLITE_ENABLE_SHARED_CACHE=1"));

    QSqlQuery q(catalogue);
    QVERIFY(q.exec("insert into isoftware (software, id, title, size, status, presenter, auditor,"
                   " verified, method) values ('pkg', 1, 't', 1, 1, 'p', 'a', 1, 0)"));
    q.finish();
    closeConnection(catalogue);
    QVERIFY(!catalogue.isOpen());
    QVERIFY(whole.isOpen());
    QCOMPARE(countRows(whole, "isoftware"), 1);
    closeConnection(whole);
    QVERIFY(!whole.isOpen());
}

void TestConnection::emptyOrUnknownNameGivesInvalidHandle()
{
    resetRegistry();
    QSqlDatabase db = openConnection(QString());
    QVERIFY(!db.isValid());
    // Registration happened all the same.
    for (const QString &name : kAllConnections)
        QVERIFY2(QSqlDatabase::contains(name), qPrintable(name));
    closeConnection(db);
    QVERIFY(!openConnection(QStringLiteral("no_such_connection")).isValid());
}

void TestConnection::recreatePicksUpReplacedFiles()
{
    QVERIFY(createConnections()); // second registration: every connection is open
    QVERIFY(QSqlDatabase::database("db2_connection", false).isOpen());

    // Replace the catalogue file on disk, as the unpack of a data archive does.
    const QString replacement = m_root->root() + "/new.db";
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "raw");
        raw.setDatabaseName(replacement);
        QVERIFY(raw.open());
        QSqlQuery q(raw);
        QVERIFY(q.exec("create table version (v integer)"));
        QVERIFY(q.exec("insert into version values (42)"));
        q.finish();
        raw.close();
    }
    QSqlDatabase::removeDatabase("raw");
    QVERIFY(::rename(QFile::encodeName(replacement).constData(),
                     QFile::encodeName(appFile("/dudodavudevozu2.db")).constData()) == 0);

    {
        QSqlDatabase stale = openConnection(QStringLiteral("db2_connection"));
        QCOMPARE(countRows(stale, "version"), -1); // still the old file
    }

    QTest::ignoreMessage(QtInfoMsg, "connections have been created before, remove them and "
                                    "created again for file changed...");
    QVERIFY(createConnections(true));
    for (const QString &name : kAllConnections) {
        QVERIFY2(QSqlDatabase::contains(name), qPrintable(name));
        QVERIFY2(!QSqlDatabase::database(name, false).isOpen(), qPrintable(name));
    }
    for (const QString &name : {"db2_connection", "all_software_desc_connection"}) {
        QSqlDatabase db = openConnection(name);
        QCOMPARE(countRows(db, "version"), 1);
        closeConnection(db);
    }
}

void TestConnection::lockHeldByAnotherProcessMakesOperationWait()
{
    std::unique_ptr<QProcess> holder(startLockHolder(1000));
    QVERIFY(holder);
    QElapsedTimer waited;
    waited.start();
    {
        DbOperationLock lock;
        QVERIFY(!lock.timedOut());
        QVERIFY2(waited.elapsed() >= 300, qPrintable(QString::number(waited.elapsed())));
        // Now this process holds the file.
        qint64 pid = 0;
        QString host, app;
        QLockFile probe(SystemPaths::lockFile());
        QVERIFY(probe.getLockInfo(&pid, &host, &app));
        QCOMPARE(pid, QCoreApplication::applicationPid());
    }
    QVERIFY(!QFile::exists(SystemPaths::lockFile()));
    QVERIFY(holder->waitForFinished(5000));
    QCOMPARE(holder->exitCode(), 0);
}

void TestConnection::lockHeldPastBoundGivesEmptyResult()
{
    qputenv("ZUZUZOZO_DB_LOCK_TIMEOUT_MS", "300");
    std::unique_ptr<QProcess> holder(startLockHolder(20000));
    QVERIFY(holder);

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("lock file .* held by another process for more "
                                            "than 300 ms"));
    QElapsedTimer waited;
    waited.start();
    QCOMPARE(countSetupRowsOperation(), -1);
    QVERIFY(waited.elapsed() >= 250);
    QVERIFY2(waited.elapsed() < 3000, qPrintable(QString::number(waited.elapsed())));

    // Once the holder is gone its lock is stale and is taken over.
    holder->kill();
    QVERIFY(holder->waitForFinished(5000));
    QCOMPARE(countSetupRowsOperation(), 0);
}

void TestConnection::nestedOperationDoesNotWaitOnItself()
{
    QElapsedTimer waited;
    waited.start();
    {
        DbOperationLock outer;
        QVERIFY(!outer.timedOut());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("nested database operation"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("nested database operation"));
        QCOMPARE(countSetupRowsOperation(), 0);
        DbOperationLock inner;
        QVERIFY(!inner.timedOut());
        QVERIFY(QFile::exists(SystemPaths::lockFile()));
    }
    QVERIFY(waited.elapsed() < 3000);
    QVERIFY(!QFile::exists(SystemPaths::lockFile()));
    // The guard was released with the outer lock.
    QCOMPARE(countSetupRowsOperation(), 0);
}

void TestConnection::otherThreadWaitsForHolder()
{
    qputenv("ZUZUZOZO_DB_LOCK_TIMEOUT_MS", "5000");
    std::atomic<bool> timedOut{true};
    std::atomic<bool> done{false};
    std::thread other;
    {
        DbOperationLock lock;
        other = std::thread([&] {
            DbOperationLock theirs;
            timedOut = theirs.timedOut();
            done = true;
        });
        QTest::qWait(200);
        QVERIFY(!done);
    }
    other.join();
    QVERIFY(done);
    QVERIFY(!timedOut);

    // Past the bound the other thread gives up.
    qputenv("ZUZUZOZO_DB_LOCK_TIMEOUT_MS", "100");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("did not finish within 100 ms"));
    {
        DbOperationLock lock;
        other = std::thread([&] { timedOut = DbOperationLock().timedOut(); });
        other.join();
    }
    QVERIFY(timedOut);
}

void TestConnection::missingLockDirectoryRunsWithoutLock()
{
    QVERIFY(QDir(m_root->path("/var/lock")).removeRecursively());
    {
        DbOperationLock lock;
        QVERIFY(!lock.timedOut());
    }
    QCOMPARE(countSetupRowsOperation(), 0);
}

QTEST_GUILESS_MAIN(TestConnection)
#include "TestConnection.moc"
