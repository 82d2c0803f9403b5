// Test helper: holds the store database lock from a second process, taking it
// through the library's own DbOperationLock.
//   zz_db_lockholder HOLD_MS
// The lock file is SystemPaths::lockFile() under the ZUZUZOZO_ROOT the caller
// passes down. Prints "locked" once it holds the lock, keeps it for HOLD_MS
// milliseconds, then releases it and exits. Exits 1 when it could not take
// the lock within 10 s or found no usable lock file.

#include "client/database/connection.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool ok = false;
    const ulong holdMs = args.size() == 2 ? args.at(1).toULong(&ok) : 0;
    if (!ok)
        return 2;

    qputenv("ZUZUZOZO_DB_LOCK_TIMEOUT_MS", "10000");
    DbOperationLock lock;
    // Without a usable lock file the lock object lets its operation run
    // unlocked; a holder that holds nothing would make the tests meaningless.
    if (lock.timedOut() || thisFileDbState().lockFd < 0)
        return 1;
    std::printf("locked\n");
    std::fflush(stdout);
    QThread::msleep(holdMs);
    return 0;
}
