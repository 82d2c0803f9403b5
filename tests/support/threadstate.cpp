/*
 * Answers each question from a fresh read of /proc/self/task, so a result is a snapshot, and a
 * thread that has ended meanwhile reads as empty and counts as not sleeping.
 */
#include "tests/support/threadstate.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <sys/syscall.h>
#include <unistd.h>

namespace ThreadState {

namespace {

QByteArray readTaskFile(pid_t tid, const char *name)
{
    QFile file(QStringLiteral("/proc/self/task/%1/%2").arg(tid).arg(QLatin1String(name)));
    // The kernel ends these files with a newline, which would spoil the name comparison in
    // named().
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

} // namespace

pid_t currentId()
{
    return pid_t(::syscall(SYS_gettid));
}

QList<pid_t> named(const QByteArray &name)
{
    QList<pid_t> found;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        const pid_t tid = pid_t(task.toInt());
        if (readTaskFile(tid, "comm") == name)
            found << tid;
    }
    return found;
}

bool isSleeping(pid_t tid)
{
    const QByteArray stat = readTaskFile(tid, "stat");
    const int end = stat.lastIndexOf(')');
    return end > 0 && stat.mid(end + 2, 1) == "S";
}

bool waitsOnLock(pid_t tid)
{
    // The kernel function named in wchan differs between kernels, so only its prefix is compared.
    return isSleeping(tid) && readTaskFile(tid, "wchan").startsWith("futex");
}

} // namespace ThreadState
