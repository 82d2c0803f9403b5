/*
 * Runs the privileged repair script under a mutex and tells whether an apt list refresh is holding
 * a file lock. A repair request travels by signal to the slot that starts the script, waits for it
 * and then announces the end, while the mutex doubles as the running flag. The refresh check is
 * separate and keeps no state: it matches process ids from the command lines in the proc directory
 * against the lock table there.
 */
#include "client/package/brokenfixer.h"

#include "client/common/systempaths.h"
#include "client/package/qapt/privilegelauncher.h"

#include <QAtomicInt>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <unistd.h>

namespace {
QAtomicInt g_repairTimeoutMs(30000);

QByteArray readProcFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// Process ids whose command line names an apt or apt-get list refresh.
QSet<QByteArray> aptUpdatePids()
{
    static const QRegularExpression pattern(QStringLiteral("apt\\s*update|apt-get\\s*update"));
    const QString proc = SystemPaths::procDir();
    const QByteArray self = QByteArray::number(qint64(::getpid()));
    QSet<QByteArray> pids;
    const QStringList entries = QDir(proc).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        if (!numeric || entry.toLatin1() == self)
            continue;
        QByteArray cmdline = readProcFile(proc + QLatin1Char('/') + entry + QStringLiteral("/cmdline"));
        // Arguments in cmdline end in NUL bytes, which \s does not match: "apt\0update\0" must
        // become "apt update " for the pattern to hit.
        cmdline.replace('\0', ' ');
        if (pattern.match(QString::fromLocal8Bit(cmdline)).hasMatch())
            pids.insert(entry.toLatin1());
    }
    return pids;
}
} // namespace

BrokenFixer *BrokenFixer::instance()
{
    static BrokenFixer fixer;
    return &fixer;
}

BrokenFixer::BrokenFixer()
{
    connect(this, &BrokenFixer::sigStartFixup, this, &BrokenFixer::processStartFixup);
}

BrokenFixer::~BrokenFixer() = default;

void BrokenFixer::setRepairTimeout(int ms)
{
    // Zero or a negative value restores the default, since waitForFinished(-1) would block without
    // limit.
    g_repairTimeoutMs.storeRelaxed(ms > 0 ? ms : 30000);
}

int BrokenFixer::repairTimeout()
{
    return g_repairTimeoutMs.loadRelaxed();
}

bool BrokenFixer::isRunning()
{
    // The mutex is not recursive, so this reports true even on the thread that is running the
    // repair.
    if (!mutex.tryLock())
        return true;
    mutex.unlock();
    return false;
}

void BrokenFixer::startFixup()
{
    emit sigStartFixup();
}

void BrokenFixer::processStartFixup()
{
    {
        QMutexLocker locker(&mutex);
        QProcess process;
        const QString script = SystemPaths::appDir() + QStringLiteral("/aptfix.sh");
        QApt::startPrivileged(&process, script);
        qDebug() << "BrokenFixer: repair started:" << QApt::privilegeLauncher() << script;
        if (!process.waitForFinished(repairTimeout())) {
            qWarning() << "BrokenFixer: repair did not end in time or did not start:"
                       << process.errorString();
            process.kill();
            process.waitForFinished(1000);
        }
    }
    // Emitted after the inner block has released the mutex, so a directly connected slot sees
    // isRunning() false and can start another repair without deadlock.
    emit sigFinishedFixup();
}

bool isAptUpdateRunning()
{
    const QSet<QByteArray> pids = aptUpdatePids();
    if (pids.isEmpty())
        return false;
    // A lock line names its holder's pid as a field of its own
    // ("1: POSIX  ADVISORY  WRITE 1234 08:01:5678 0 EOF").
    const QByteArray locks = readProcFile(SystemPaths::procDir() + QStringLiteral("/locks"));
    for (const QByteArray &line : locks.split('\n')) {
        // Whole fields are compared, so pid 123 does not match a lock held by 1234.
        for (const QByteArray &field : line.simplified().split(' ')) {
            if (pids.contains(field))
                return true;
        }
    }
    return false;
}
