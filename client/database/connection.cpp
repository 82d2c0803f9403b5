#include "client/database/connection.h"

#include "client/common/systempaths.h"

#include <QAtomicPointer>
#include <QDebug>
#include <QElapsedTimer>
#include <QMutex>
#include <QSqlDriver>
#include <QThread>

namespace {

struct ConnectionFile
{
    const char *name;
    const char *file; // relative to the application directory, starts with '/'
};

// Registration order.
const ConnectionFile kConnections[] = {
    {"db_connection", "/dudodavudevozu.db"},
    {"db2_connection", "/dudodavudevozu2.db"},
    {"db3_connection", "/dudodavudevozu3.db"},
    {"all_software_desc_connection", "/dudodavudevozu2.db"},
    {"searchlog_connection", "/data/searchlog.db"},
    {"comment_connection", "/data/comment.db"},
    {"offline_comment_connection", "/data/offlineappcomment.db"},
    {"drv_connection", "/drivecenter.db"},
    {"drv2_connection", "/drivecenter2.db"},
};

constexpr int kDefaultLockTimeoutMs = 5000;
// How often a held lock file is tried again; QLockFile's own back-off would
// double its sleep up to seconds and so notice a release late.
constexpr int kLockPollMs = 20;

// Serialises data-access operations across the threads of this process, and
// lets a nested operation in the holding thread be recognised instead of
// waiting on a lock file that its own process holds.
QMutex g_operationMutex;
QAtomicPointer<void> g_operationOwner;

void *currentThreadTag()
{
    return static_cast<void *>(QThread::currentThreadId());
}

QLockFile &lockFileFor(DbConnectionDetail::FileState &state)
{
    const QString path = SystemPaths::lockFile();
    if (!state.lockFile || (state.lockPath != path && !state.lockFile->isLocked())) {
        state.lockFile.reset(new QLockFile(path));
        state.lockPath = path;
    }
    return *state.lockFile;
}

// Tries `lockFile` until `timeoutMs` (counted from `since`) has passed. Stops at
// once on an error other than a lock held elsewhere.
bool tryLockWithin(QLockFile &lockFile, int timeoutMs, const QElapsedTimer &since)
{
    for (;;) {
        if (lockFile.tryLock(0))
            return true;
        if (lockFile.error() != QLockFile::LockFailedError)
            return false;
        const qint64 left = timeoutMs - since.elapsed();
        if (left <= 0)
            return false;
        QThread::msleep(ulong(qMin<qint64>(left, kLockPollMs)));
    }
}

} // namespace

void addConnection(const QString &name, const QString &path)
{
    if (QSqlDatabase::database(name, false).isValid()) {
        // Fetching with the default of opening: the connection stays open
        // and picks up the new file at its next open.
        QSqlDatabase db = QSqlDatabase::database(name);
        db.setDatabaseName(path);
        return;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
}

void closeConnection(QSqlDatabase db)
{
    if (!db.isValid())
        return;
    if (!db.commit())
        db.rollback();
    db.close();
}

namespace DbConnectionDetail {

bool createConnections(bool recreate, FileState &state)
{
    if (recreate) {
        qInfo() << "connections have been created before, remove them and created again for file changed...";
        for (const ConnectionFile &c : kConnections) {
            QSqlDatabase db = openConnection(QString::fromLatin1(c.name), state);
            db.close();
        }
        for (const ConnectionFile &c : kConnections)
            QSqlDatabase::removeDatabase(QString::fromLatin1(c.name));
    }

    const QString dir = SystemPaths::appDir();
    qDebug() << "createConnections:" << dir + QStringLiteral("/dudodavudevozu.db");
    for (const ConnectionFile &c : kConnections)
        addConnection(QString::fromLatin1(c.name), dir + QString::fromLatin1(c.file));
    state.registered = true;
    return true;
}

QSqlDatabase openConnection(const QString &name, FileState &state)
{
    if (!state.registered)
        createConnections(false, state);
    if (name.isEmpty())
        return QSqlDatabase();

    QSqlDatabase db = QSqlDatabase::database(name, false);
    if (!db.isValid())
        return db;
    db.setConnectOptions(QStringLiteral("QSQLITE_ENABLE_SHARED_CACHE=1"));
    if (!db.isOpen() && db.open() && db.driver()->hasFeature(QSqlDriver::Transactions))
        db.transaction();
    return db;
}

int lockTimeoutMs()
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("ZUZUZOZO_DB_LOCK_TIMEOUT_MS", &ok);
    return ok && value >= 0 ? value : kDefaultLockTimeoutMs;
}

bool acquireOperationLock(FileState &state, bool *heldFile, bool *heldGuard)
{
    *heldFile = false;
    *heldGuard = false;

    if (g_operationOwner.loadAcquire() == currentThreadTag()) {
        qWarning() << "DbOperationLock: nested database operation; it runs under the lock"
                      " its caller already holds";
        return true;
    }

    const int timeout = lockTimeoutMs();
    QElapsedTimer waited;
    waited.start();
    if (!g_operationMutex.tryLock(timeout)) {
        qWarning() << "DbOperationLock: another database operation of this process did not"
                      " finish within" << timeout << "ms";
        return false;
    }
    g_operationOwner.storeRelease(currentThreadTag());
    *heldGuard = true;

    QLockFile &lockFile = lockFileFor(state);
    if (tryLockWithin(lockFile, timeout, waited)) {
        *heldFile = true;
        return true;
    }
    if (lockFile.error() == QLockFile::LockFailedError) {
        qWarning() << "DbOperationLock: lock file" << state.lockPath
                   << "held by another process for more than" << timeout << "ms";
        releaseOperationLock(state, false, true);
        *heldGuard = false;
        return false;
    }
    // The file cannot be created at all (no permission, missing directory):
    // the operation runs without it.
    qDebug() << "DbOperationLock: cannot take lock file" << state.lockPath
             << "error" << lockFile.error();
    return true;
}

void releaseOperationLock(FileState &state, bool heldFile, bool heldGuard)
{
    if (heldFile && state.lockFile)
        state.lockFile->unlock();
    if (heldGuard) {
        g_operationOwner.storeRelease(nullptr);
        g_operationMutex.unlock();
    }
}

} // namespace DbConnectionDetail
