#include "client/database/connection.h"

#include "client/common/systempaths.h"

#include <QAtomicInt>
#include <QAtomicPointer>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QSqlDriver>
#include <QThread>
#include <QThreadStorage>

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
// Depth of DbOperationUnit frames in the calling thread.
thread_local int t_unitDepth = 0;
// Operations of this thread that gave up waiting for the lock.
thread_local quint64 t_lockGiveUps = 0;

// The file of every registered connection, readable from any thread (the
// registry's own handles serve only the thread that registered them), and a
// count of createConnections(true) calls, after which kept connections are
// opened afresh.
QMutex g_registeredMutex;
QHash<QString, QString> g_registeredPaths;
quint64 g_registrationGeneration = 0;

bool registeredPath(const QString &name, QString *path, quint64 *generation)
{
    QMutexLocker locker(&g_registeredMutex);
    const auto it = g_registeredPaths.constFind(name);
    if (it == g_registeredPaths.constEnd())
        return false;
    *path = *it;
    *generation = g_registrationGeneration;
    return true;
}

bool anyRegistered()
{
    QMutexLocker locker(&g_registeredMutex);
    return !g_registeredPaths.isEmpty();
}

// One kept connection of a thread, and what identifies the file it has open.
struct KeptConnection
{
    QSqlDatabase db;
    QString path;
    quint64 generation = 0;
    dev_t device = 0;
    ino_t inode = 0;
};

bool fileIdentity(const QString &path, dev_t *device, ino_t *inode)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    *device = info.st_dev;
    *inode = info.st_ino;
    return true;
}

// Whether `kept` still has the file open that `path` names now.
bool stillCurrent(const KeptConnection &kept, const QString &path, quint64 generation)
{
    dev_t device;
    ino_t inode;
    return kept.path == path && kept.generation == generation && fileIdentity(path, &device, &inode)
        && device == kept.device && inode == kept.inode;
}

// The kept connections of one thread, closed and unregistered when it ends.
class ThreadConnections
{
public:
    ~ThreadConnections()
    {
        for (KeptConnection &kept : m_kept) {
            const QString name = kept.db.connectionName();
            kept.db.close();
            kept.db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
        }
    }

    KeptConnection &forName(const QString &name)
    {
        auto it = m_kept.find(name);
        if (it == m_kept.end()) {
            it = m_kept.insert(name, KeptConnection());
            it->db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), uniqueName(name));
        }
        return *it;
    }

private:
    static QString uniqueName(const QString &name)
    {
        static QAtomicInt serial;
        return QStringLiteral("%1#operations%2").arg(name).arg(serial.fetchAndAddRelaxed(1));
    }

    QHash<QString, KeptConnection> m_kept;
};

// Deleted in the thread itself when it finishes (before QThread::wait()
// returns), and for the main thread when the application object goes.
QThreadStorage<ThreadConnections *> g_threadConnections;

ThreadConnections &threadConnections()
{
    if (!g_threadConnections.hasLocalData())
        g_threadConnections.setLocalData(new ThreadConnections);
    return *g_threadConnections.localData();
}

// Opens `kept` on `path` unless it has that very file open already.
void openKept(KeptConnection &kept, const QString &path, quint64 generation)
{
    if (kept.db.isOpen() && stillCurrent(kept, path, generation))
        return;
    kept.db.close();
    // A private page cache: a shared one is found by path name, so a new
    // connection would join the cache of another that still has the replaced
    // file open, and read the old file.
    kept.db.setDatabaseName(path);
    if (!kept.db.open())
        return;
    kept.path = path;
    kept.generation = generation;
    // The file exists now (SQLite creates a missing one); should the stat
    // fail all the same, the next operation simply opens it again.
    if (!fileIdentity(path, &kept.device, &kept.inode))
        kept.generation = ~generation;
}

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

quint64 operationLockGiveUps()
{
    return t_lockGiveUps;
}

void setOperationLockFileUsed(bool used)
{
    g_lockFileUsed.storeRelease(used ? 1 : 0);
}

void addConnection(const QString &name, const QString &path)
{
    {
        QMutexLocker locker(&g_registeredMutex);
        g_registeredPaths.insert(name, path);
    }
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

void endOperationConnection(QSqlDatabase db)
{
    if (db.isValid() && !db.commit())
        db.rollback();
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
        QMutexLocker locker(&g_registeredMutex);
        ++g_registrationGeneration;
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

QSqlDatabase operationConnection(const QString &name, FileState &state)
{
    // Registering again would open every named connection of the registry
    // (see addConnection); an operation needs only the paths.
    if (!state.registered && !anyRegistered())
        createConnections(false, state);
    state.registered = true;
    QString path;
    quint64 generation = 0;
    if (!registeredPath(name, &path, &generation))
        return QSqlDatabase();
    KeptConnection &kept = threadConnections().forName(name);
    openKept(kept, path, generation);
    if (kept.db.isOpen() && kept.db.driver()->hasFeature(QSqlDriver::Transactions))
        kept.db.transaction();
    return kept.db;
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
        if (t_unitDepth == 0)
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
        ++t_lockGiveUps;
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
        ++t_lockGiveUps;
        return false;
    case LockAttempt::Failed:
        break;
    }
    const int error = errno;
    qDebug() << "DbOperationLock: cannot lock" << path << ::strerror(error);
    ::close(fd);
    return true; // the lock cannot be taken at all: the operation runs without it
}

void beginOperationUnit()
{
    ++t_unitDepth;
}

void endOperationUnit()
{
    --t_unitDepth;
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
