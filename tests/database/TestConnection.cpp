#include "client/common/systempaths.h"
#include "client/database/connection.h"
#include "client/database/schema.h"
#include "tests/support/testenv.h"
#include "tests/support/testmain.h"

#include <QtTest>
#include <QSqlQuery>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The lock wait of the tests in which no wait should happen: an operation
// that waited on a lock nobody frees takes all of it, however busy the machine.
const int kMinuteMs = 60000;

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

QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

// Whether an flock() on `path` could be taken now. The probe opens the file
// for itself, so a lock this process holds through another descriptor counts
// as taken.
bool lockIsFree(const QString &path)
{
    const int fd = ::open(nativePath(path).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// Lets a reader that blocks in open() on the FIFO `path` go on.
void releaseFifoReader(const QString &path)
{
    const int fd = ::open(nativePath(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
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
    void lockOfKilledHolderIsFreeAtOnce();
    void lockFileOfAnotherUserIsShared_data();
    void lockFileOfAnotherUserIsShared();
    void plantedObjectAtLockPathIsNotUsed_data();
    void plantedObjectAtLockPathIsNotUsed();

private:
    void resetRegistry();
    void createSchema();
    QString appFile(const QString &relative) const { return m_root->appDir() + relative; }
    QProcess *startLockHolder(int holdMs, uint asUid = 0);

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

// A second process holding the lock for `holdMs`, running as `asUid` (the
// same uid as its group id) when that is not root.
QProcess *TestConnection::startLockHolder(int holdMs, uint asUid)
{
    const QString holder = TestEnv::builtProgram(QStringLiteral("zz_db_lockholder"));
    if (holder.isEmpty())
        return nullptr;
    if (asUid == 0)
        return TestEnv::startChild(holder, {QString::number(holdMs)}, "locked");
    return TestEnv::startChild(QStringLiteral("setpriv"),
                               {QStringLiteral("--reuid=%1").arg(asUid),
                                QStringLiteral("--regid=%1").arg(asUid),
                                QStringLiteral("--clear-groups"), holder,
                                QString::number(holdMs)},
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
    // The wait outlasts the hold however slowly the holder ends.
    qputenv("ZUZUZOZO_DB_LOCK_TIMEOUT_MS", QByteArray::number(kMinuteMs));
    std::unique_ptr<QProcess> holder(startLockHolder(3000));
    QVERIFY(holder);
    QElapsedTimer waited;
    waited.start();
    {
        DbOperationLock lock;
        QVERIFY(!lock.timedOut());
        QVERIFY2(waited.elapsed() >= 300, qPrintable(QString::number(waited.elapsed())));
        // Now this process holds the lock.
        QVERIFY(!lockIsFree(SystemPaths::lockFile()));
    }
    QVERIFY(lockIsFree(SystemPaths::lockFile()));
    QVERIFY(holder->waitForFinished(60000));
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
    // It gave up while the holder still held the lock.
    QCOMPARE(holder->state(), QProcess::Running);

    // Once the holder is gone its lock is gone with it.
    holder->kill();
    QVERIFY(holder->waitForFinished(60000));
    QCOMPARE(countSetupRowsOperation(), 0);
}

void TestConnection::nestedOperationDoesNotWaitOnItself()
{
    // Waiting on itself would take the whole minute.
    qputenv("ZUZUZOZO_DB_LOCK_TIMEOUT_MS", QByteArray::number(kMinuteMs));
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
        QVERIFY(!lockIsFree(SystemPaths::lockFile()));
    }
    QVERIFY(waited.elapsed() < kMinuteMs);
    QVERIFY(lockIsFree(SystemPaths::lockFile()));
    // The guard was released with the outer lock.
    QCOMPARE(countSetupRowsOperation(), 0);
}

void TestConnection::otherThreadWaitsForHolder()
{
    qputenv("ZUZUZOZO_DB_LOCK_TIMEOUT_MS", QByteArray::number(kMinuteMs));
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

void TestConnection::lockOfKilledHolderIsFreeAtOnce()
{
    // A lock left behind would hold the wait for the whole minute.
    qputenv("ZUZUZOZO_DB_LOCK_TIMEOUT_MS", QByteArray::number(kMinuteMs));
    std::unique_ptr<QProcess> holder(startLockHolder(30000));
    QVERIFY(holder);
    QVERIFY(!lockIsFree(SystemPaths::lockFile()));
    holder->kill();
    QVERIFY(holder->waitForFinished(60000));

    QElapsedTimer waited;
    waited.start();
    DbOperationLock lock;
    QVERIFY(!lock.timedOut());
    QVERIFY2(waited.elapsed() < kMinuteMs, qPrintable(QString::number(waited.elapsed())));
    QVERIFY(!lockIsFree(SystemPaths::lockFile()));
}

void TestConnection::lockFileOfAnotherUserIsShared_data()
{
    QTest::addColumn<uint>("fileOwner");
    QTest::addColumn<uint>("holderUid");
    // The file the service created, locked by a user's client.
    QTest::newRow("root's file, user locks") << 0u << 65534u;
    // A file a user's client created first, locked by the service. With
    // fs.protected_regular the service may not open it with O_CREAT.
    QTest::newRow("user's file, root locks") << 65534u << 0u;
}

void TestConnection::lockFileOfAnotherUserIsShared()
{
    QFETCH(uint, fileOwner);
    QFETCH(uint, holderUid);
    const QByteArray lockPath = nativePath(SystemPaths::lockFile());
    // The lock directory is world-writable and sticky, as on the real system.
    QCOMPARE(::chmod(nativePath(m_root->path("/var/lock")).constData(), 01777), 0);
    QVERIFY(m_root->writeFile("/var/lock/zuzuzozo.lock", QByteArray()));
    QCOMPARE(::chmod(lockPath.constData(), 0644), 0);
    QCOMPARE(::chown(lockPath.constData(), fileOwner, fileOwner), 0);

    std::unique_ptr<QProcess> holder(startLockHolder(30000, holderUid));
    QVERIFY(holder);
    QVERIFY(!lockIsFree(SystemPaths::lockFile()));
    holder->kill();
    QVERIFY(holder->waitForFinished(60000));
}

void TestConnection::plantedObjectAtLockPathIsNotUsed_data()
{
    QTest::addColumn<QString>("planted");
    QTest::newRow("fifo") << "fifo";
    QTest::newRow("dangling symlink") << "dangling symlink";
    QTest::newRow("symlink to a file") << "symlink to a file";
    QTest::newRow("symlink to a fifo") << "symlink to a fifo";
    QTest::newRow("directory") << "directory";
}

void TestConnection::plantedObjectAtLockPathIsNotUsed()
{
    QFETCH(QString, planted);
    qputenv("ZUZUZOZO_DB_LOCK_TIMEOUT_MS", "5000");
    const QString lockPath = SystemPaths::lockFile();
    const QString target = m_root->path("/target");
    const QByteArray lockName = nativePath(lockPath);
    const QByteArray targetName = nativePath(target);
    if (planted == "fifo")
        QCOMPARE(::mkfifo(lockName.constData(), 0666), 0);
    if (planted == "directory")
        QVERIFY(QDir().mkdir(lockPath));
    if (planted == "symlink to a file")
        QVERIFY(m_root->writeFile("/target", "x"));
    if (planted == "symlink to a fifo")
        QCOMPARE(::mkfifo(targetName.constData(), 0666), 0);
    if (planted.contains("symlink"))
        QCOMPARE(::symlink(targetName.constData(), lockName.constData()), 0);

    const QRegularExpression notRegular("lock file .* is not a regular file");
    QTest::ignoreMessage(QtWarningMsg, notRegular);
    std::atomic<bool> done{false};
    std::atomic<bool> timedOut{true};
    std::atomic<bool> targetLocked{false};
    std::thread operation([&] {
        DbOperationLock lock;
        timedOut = lock.timedOut();
        targetLocked = QFileInfo(target).isFile() && !lockIsFree(target);
        done = true;
    });
    QElapsedTimer waited;
    waited.start();
    // An open() of the fifo never returns by itself, so any bound tells it
    // apart from a slow machine; this one only keeps a failure from hanging.
    while (!done && waited.elapsed() < kMinuteMs / 2)
        QThread::msleep(10);
    const bool stuck = !done;
    if (stuck) {
        releaseFifoReader(lockPath);
        releaseFifoReader(target);
    }
    operation.join();

    QVERIFY2(!stuck, "the operation was stuck opening the planted object");
    QVERIFY(!timedOut);
    QVERIFY(!targetLocked);
    if (planted == "dangling symlink")
        QVERIFY(!QFileInfo::exists(target));

    // Data access goes on without the lock.
    QTest::ignoreMessage(QtWarningMsg, notRegular);
    QCOMPARE(countSetupRowsOperation(), 0);
}

ZZ_TEST_GUILESS_MAIN(TestConnection)
#include "TestConnection.moc"
