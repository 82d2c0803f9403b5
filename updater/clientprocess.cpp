/*
 * Asks a running store client to end and reports once per request whether it has gone. open()
 * turns a process id given as text into a pidfd after checking owner and program. stop() sends
 * SIGTERM through that descriptor and waits for the exit or the timeout, whichever comes first.
 * Both end in report(), which closes the descriptor before emitting stopped(). Without an open
 * process stop() reports success, so the result of open() matters.
 */
#include "updater/clientprocess.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "client/common/systempaths.h"

namespace Updater {

namespace {

QString procEntry(pid_t pid, const char *name)
{
    return SystemPaths::procDir() + QLatin1Char('/') + QString::number(pid) + QLatin1Char('/')
           + QLatin1String(name);
}

QString linkTarget(const QString &path)
{
    char buffer[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    // A completely filled buffer may hold a cut-off path, so it counts as a failure like an
    // unreadable link.
    return n > 0 && size_t(n) < sizeof buffer ? QFile::decodeName(QByteArray(buffer, int(n)))
                                              : QString();
}

// Through syscall(2): the C library's C++ declarations are incomplete.
int pidfdOpen(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

int pidfdSignal(int pidfd, int signal)
{
    return int(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

bool ownedByUs(pid_t pid)
{
    struct stat info;
    const QByteArray path = QFile::encodeName(procEntry(pid, ""));
    return ::stat(path.constData(), &info) == 0 && info.st_uid == ::getuid();
}

bool runsClientOf(pid_t pid, const QString &appDir)
{
    const QString client =
        QFileInfo(QDir(appDir).filePath(QStringLiteral("pril-zuzuzozo"))).canonicalFilePath();
    // Without the empty test, a missing client file and an unreadable link would both be empty and
    // compare equal.
    return !client.isEmpty() && linkTarget(procEntry(pid, "exe")) == client;
}

} // namespace

ClientProcess::ClientProcess(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        qWarning() << "Updater::ClientProcess the client" << m_pid << "still runs";
        report(false);
    });
}

ClientProcess::~ClientProcess()
{
    close();
}

pid_t ClientProcess::parsePid(const QString &argument)
{
    if (argument.isEmpty() || argument.size() > 10)
        return 0;
    for (const QChar c : argument) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    }
    const qlonglong value = argument.toLongLong();
    // Zero stands for "no valid id". At most ten digits reach the conversion, so it cannot
    // overflow, and "0042" gives 42.
    return value > 0 && value <= 0x3fffffff ? pid_t(value) : 0;
}

bool ClientProcess::open(const QString &argument, const QString &appDir)
{
    close();
    const pid_t pid = parsePid(argument);
    if (pid <= 0) {
        if (!argument.isEmpty())
            qWarning() << "Updater::ClientProcess not a process id:" << argument;
        return false;
    }
    // Held first, checked second: a later reuse of the pid cannot be hit.
    const int fd = pidfdOpen(pid);
    if (fd < 0) {
        qWarning() << "Updater::ClientProcess no process" << pid;
        return false;
    }
    if (!ownedByUs(pid) || !runsClientOf(pid, appDir)) {
        qWarning() << "Updater::ClientProcess process" << pid << "is not the store client";
        ::close(fd);
        return false;
    }
    m_pid = pid;
    m_pidfd = fd;
    return true;
}

void ClientProcess::stop(int timeoutMs)
{
    m_reported = false;
    if (m_pidfd < 0) {
        // Queued, so stopped() arrives after stop() has returned, as in the waiting case.
        QMetaObject::invokeMethod(this, [this] { report(true); }, Qt::QueuedConnection);
        return;
    }
    // ESRCH means the process has already ended. After another error the wait still runs, at worst
    // until the timeout.
    if (pidfdSignal(m_pidfd, SIGTERM) != 0 && errno == ESRCH) {
        QMetaObject::invokeMethod(this, [this] { report(true); }, Qt::QueuedConnection);
        return;
    }
    // A pidfd becomes readable when its process has ended.
    m_exitNotifier = new QSocketNotifier(m_pidfd, QSocketNotifier::Read, this);
    connect(m_exitNotifier, &QSocketNotifier::activated, this, [this] { report(true); });
    m_timer.start(timeoutMs);
}

void ClientProcess::report(bool gone)
{
    // Exit and timeout can both come in; only the first is reported.
    if (m_reported)
        return;
    m_reported = true;
    m_timer.stop();
    // Closed before the signal, so a slot may call open() again at once.
    close();
    emit stopped(gone);
}

void ClientProcess::close()
{
    // Called from the notifier's own signal, so it goes later, disabled
    // before its descriptor is closed.
    if (m_exitNotifier) {
        m_exitNotifier->setEnabled(false);
        m_exitNotifier->deleteLater();
        m_exitNotifier = nullptr;
    }
    if (m_pidfd >= 0)
        ::close(m_pidfd);
    m_pidfd = -1;
}

} // namespace Updater
