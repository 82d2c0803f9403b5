#pragma once

#include <QSqlDatabase>
#include <QString>

// The named SQLite connections of the local store database and the
// cross-process lock that every data-access operation holds.
//
// Nine connections are registered, all with the QSQLITE driver and a file in
// the application directory (SystemPaths::appDir()):
//   db_connection                dudodavudevozu.db   installed software
//   db2_connection               dudodavudevozu2.db  catalogue
//   db3_connection               dudodavudevozu3.db  software categories
//   all_software_desc_connection dudodavudevozu2.db  whole-catalogue reads
//   searchlog_connection         data/searchlog.db
//   comment_connection           data/comment.db
//   offline_comment_connection   data/offlineappcomment.db
//   drv_connection               drivecenter.db      installed drivers
//   drv2_connection              drivecenter2.db     driver catalogue
//
// Every source file that includes this header gets its own "registered" flag
// and its own lock object (both live behind an internal-linkage function
// below): createConnections() sets the flag of the calling file, and the first
// openConnection() of a file that has not registered yet registers all nine
// connections. A second registration opens every connection whose file can be
// opened, without a transaction, so the next operation on it runs in
// autocommit and closes it.
//
// One data-access operation:
//
//     DbOperationLock lock;              // bounded wait for the lock file
//     if (lock.timedOut())
//         return {};                     // the operation's empty result
//     QSqlDatabase db = operationConnection(QStringLiteral("db_connection"));
//     if (!db.isOpen())
//         return {};
//     ... QSqlQuery with bound values ...
//     endOperationConnection(db);        // commit (rollback on failure)
//
// (DaoOperation in daooperation.h does all of this.) A caller that works on
// a named connection of the registry instead uses openConnection and
// closeConnection, which open and close it.
//
// The lock is an flock() on SystemPaths::lockFile(), a file in a directory
// every user can write to. The file is opened without following a symbolic
// link and without blocking, and anything but a regular file there is refused
// with a warning; the operation then runs without the lock, as it does when
// the file cannot be opened at all. The file stays in place after use; a lock
// whose holder died is released by the kernel.
//
// The lock is not re-entrant: do not call another data-access operation while
// holding it, except inside a DbOperationUnit. A nested DbOperationLock in the
// same thread does not touch the lock file again; it runs under the outer
// lock, with a warning unless a unit holds it. Other
// threads of the process wait for the holder (within the same bound).

// Whether operations take the lock file (the default). The root service
// turns it off for its whole process: any local user can hold that file, and
// the service must neither stall nor drop its writes for it. SQLite's own
// locking and busy time-out keep the files consistent without it; operations
// of the same process still run one at a time.
void setOperationLockFileUsed(bool used);

// How many data-access operations of the calling thread have given up waiting
// for the lock (held by another process, or by a stuck operation of this one)
// and returned their empty result. A reader compares it before and after its
// work to tell an empty result from one it did not get.
quint64 operationLockGiveUps();

// Registers connection `name` on `path`, or points an already registered
// connection at `path` (that lookup opens it; the new file takes effect on the
// next open).
void addConnection(const QString &name, const QString &path);

// Ends the unit of work on `db`: commit, rollback if the commit fails, close.
// Does nothing for an invalid handle.
void closeConnection(QSqlDatabase db);

// Connections of the data-access operations themselves. Opening a database
// file and reading its schema costs more than most statements, and closing
// throws SQLite's page cache away, so each thread keeps one connection of its
// own per registered name open between operations (a Qt connection serves
// only the thread that made it). An operation gets it inside a new
// transaction and ends it with endOperationConnection, which commits (rolls
// back when the commit fails) and leaves it open without a transaction, so an
// idle connection holds no SQLite lock and other processes' writes are seen
// by the next transaction. It is opened afresh when the registered path has
// changed, when the file at that path is no longer the one it has open (a
// database replaced by rename), and after createConnections(true). The
// named connections of the registry are not touched. A thread's connections
// are closed when the thread ends.
void endOperationConnection(QSqlDatabase db);

namespace DbConnectionDetail {

// What each including source file keeps for itself.
struct FileState
{
    bool registered = false;
    int lockFd = -1; // open, and locked, only while an operation holds the lock
};

bool createConnections(bool recreate, FileState &state);
QSqlDatabase openConnection(const QString &name, FileState &state);
QSqlDatabase operationConnection(const QString &name, FileState &state);

// Takes the lock file for `state` for one operation. Returns false when the
// wait ran out (the lock is then not held); `heldFile` tells whether this call
// locked the file and must release it.
bool acquireOperationLock(FileState &state, bool *heldFile, bool *heldGuard);
void releaseOperationLock(FileState &state, bool heldFile, bool heldGuard);
// Marks the calling thread as inside a unit of several operations, whose
// nested operations run under the unit's lock as intended.
void beginOperationUnit();
void endOperationUnit();

// The bound of the lock wait in milliseconds: ZUZUZOZO_DB_LOCK_TIMEOUT_MS
// when set to a non-negative number, else 5000.
int lockTimeoutMs();

} // namespace DbConnectionDetail

namespace {

// This source file's flag and lock object.
inline DbConnectionDetail::FileState &thisFileDbState()
{
    static DbConnectionDetail::FileState state;
    return state;
}

// Registers the nine connections and sets this source file's flag; returns
// true. With `recreate`, first closes and removes every connection so that
// files replaced on disk are picked up.
inline bool createConnections(bool recreate = false)
{
    return DbConnectionDetail::createConnections(recreate, thisFileDbState());
}

// The named connection, opened and inside a new transaction when it was
// closed; an already open connection is returned unchanged. An empty name
// gives an invalid handle; a file that does not open gives a closed one.
inline QSqlDatabase openConnection(const QString &name)
{
    return DbConnectionDetail::openConnection(name, thisFileDbState());
}

// The calling thread's kept connection to the file of the registered
// connection `name`, open and inside a new transaction; end the unit of work
// with endOperationConnection. An empty or unknown name gives an invalid
// handle; a file that does not open gives a closed one.
inline QSqlDatabase operationConnection(const QString &name)
{
    return DbConnectionDetail::operationConnection(name, thisFileDbState());
}

// Holds this source file's lock object on the lock file for one data-access
// operation. Use it only as a local variable.
class DbOperationLock
{
public:
    DbOperationLock()
    {
        m_timedOut = !DbConnectionDetail::acquireOperationLock(thisFileDbState(), &m_heldFile,
                                                               &m_heldGuard);
    }
    ~DbOperationLock()
    {
        DbConnectionDetail::releaseOperationLock(thisFileDbState(), m_heldFile, m_heldGuard);
    }
    DbOperationLock(const DbOperationLock &) = delete;
    DbOperationLock &operator=(const DbOperationLock &) = delete;

    // True when another process held the lock past the bound: the operation
    // returns its empty result without touching the database.
    bool timedOut() const { return m_timedOut; }

private:
    bool m_timedOut = false;
    bool m_heldFile = false;
    bool m_heldGuard = false;
};

// Several data-access operations as one unit under one hold of the lock: a
// read and the write that depends on it see the same data, and a lock held
// elsewhere makes the whole unit fail at once instead of letting its reads
// come back empty as if nothing were there. Use it only as a local variable.
class DbOperationUnit
{
public:
    DbOperationUnit()
    {
        if (!m_lock.timedOut())
            DbConnectionDetail::beginOperationUnit();
    }
    ~DbOperationUnit()
    {
        if (!m_lock.timedOut())
            DbConnectionDetail::endOperationUnit();
    }
    DbOperationUnit(const DbOperationUnit &) = delete;
    DbOperationUnit &operator=(const DbOperationUnit &) = delete;

    bool timedOut() const { return m_lock.timedOut(); }

private:
    DbOperationLock m_lock;
};

} // namespace
