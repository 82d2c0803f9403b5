// Test helper: holds a lock file from a second process.
//   zz_db_lockholder LOCKPATH HOLD_MS
// Prints "locked" once it holds the lock, keeps it for HOLD_MS milliseconds,
// then releases it and exits.

#include <QCoreApplication>
#include <QLockFile>
#include <QThread>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    QLockFile lock(args.at(1));
    if (!lock.tryLock(10000))
        return 1;
    std::printf("locked\n");
    std::fflush(stdout);
    QThread::msleep(args.at(2).toULong());
    lock.unlock();
    return 0;
}
