#include "client/database/connection.h"

#include "client/common/systempaths.h"

#include <QAtomicInt>
#include <QAtomicPointer>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QSqlDriver>
#include <QThread>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
// How often a lock held elsewhere is tried again: flock() itself either fails
// at once or blocks without a bound.
constexpr int kLockPollMs = 20;

// Serialises data-access operations across the threads of this process, and
// lets a nested operation in the holding thread be recognised instead of
// waiting on a lock that its own process holds.
QMutex g_operationMutex;
QAtomicPointer<void> g_operationOwner;
QAtomicInt g_lockFileUsed(1);

void *currentThreadTag()
{
    return static_cast<void *>(QThread::currentThreadId());
}

void warnNotRegular(const QString &path)
{
    qWarning() << "DbOperationLock: lock file" << path
               << "is not a regular file; the operation runs without the lock";
}

// Opens the lock file for flock(), creating it when missing. Any user can
// place things in the lock directory, so the open never follows a symbolic
// link and never blocks (a FIFO would otherwise wait for a writer), and only a
// regular file is accepted. Read-only suffices for flock() and works on a file
// another user created. Returns -1, after logging why, when there is no
// usable file.
int openLockFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(name.constData(), flags | O_CREAT, 0644);
    // fs.protected_regular refuses O_CREAT on another user's existing file in
    // a sticky directory even where a plain open is allowed.
    if (fd < 0 && errno == EACCES)
        fd = ::open(name.constData(), flags);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP || error == EISDIR)
            warnNotRegular(path);
        else
            qDebug() << "DbOperationLock: cannot open lock file" << path << ::strerror(error);
        return -1;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        warnNotRegular(path);
        ::close(fd);
        return -1;
    }
    return fd;
}

enum class LockAttempt { Locked, HeldElsewhere, Failed };

// Tries flock() on `fd` until `timeoutMs` (counted from `since`) has passed.
// Stops at once on an error other than a lock held elsewhere.
LockAttempt lockWithin(int fd, int timeoutMs, const QElapsedTimer &since)
{
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return LockAttempt::Locked;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return LockAttempt::Failed;
        const qint64 left = timeoutMs - since.elapsed();
        if (left <= 0)
            return LockAttempt::HeldElsewhere;
        QThread::msleep(ulong(qMin<qint64>(left, kLockPollMs)));
    }
}

} // namespace

void setOperationLockFileUsed(bool used)
{
    g_lockFileUsed.storeRelease(used ? 1 : 0);
}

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

    if (!g_lockFileUsed.loadAcquire())
        return true;
    const QString path = SystemPaths::lockFile();
    const int fd = openLockFile(path);
    if (fd < 0)
        return true; // no usable lock file: the operation runs without it

    switch (lockWithin(fd, timeout, waited)) {
    case LockAttempt::Locked:
        state.lockFd = fd;
        *heldFile = true;
        return true;
    case LockAttempt::HeldElsewhere:
        qWarning() << "DbOperationLock: lock file" << path
                   << "held by another process for more than" << timeout << "ms";
        ::close(fd);
        releaseOperationLock(state, false, true);
        *heldGuard = false;
        return false;
    case LockAttempt::Failed:
        break;
    }
    const int error = errno;
    qDebug() << "DbOperationLock: cannot lock" << path << ::strerror(error);
    ::close(fd);
    return true; // the lock cannot be taken at all: the operation runs without it
}

void releaseOperationLock(FileState &state, bool heldFile, bool heldGuard)
{
    if (heldFile && state.lockFd >= 0) {
        ::flock(state.lockFd, LOCK_UN);
        ::close(state.lockFd);
        state.lockFd = -1;
    }
    if (heldGuard) {
        g_operationOwner.storeRelease(nullptr);
        g_operationMutex.unlock();
    }
}

} // namespace DbConnectionDetail
