#include "client/base/handlermeter.h"

#include "client/common/systempaths.h"

#include <QAbstractEventDispatcher>
#include <QEvent>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace {

// Shorter stretches are no stall anyone sees; leaving them out keeps the
// writes rare.
const double kShortestLoggedMs = 2.0;

} // namespace

HandlerMeter *HandlerMeter::fromEnvironment(QObject *parent)
{
    const QByteArray path = QFile::encodeName(qEnvironmentVariable("ZUZUZOZO_HANDLER_LOG"));
    if (path.isEmpty())
        return nullptr;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        qWarning("HandlerMeter: cannot open %s", path.constData());
        return nullptr;
    }
    return new HandlerMeter(fd, parent);
}

HandlerMeter::HandlerMeter(int fd, QObject *parent)
    : QObject(parent)
    , m_fd(fd)
{
    // Made on the GUI thread: its own figures, kept open for cheap rereads.
    const QByteArray sched = QFile::encodeName(SystemPaths::procDir() + QStringLiteral("/thread-self/schedstat"));
    m_schedFd = ::open(sched.constData(), O_RDONLY | O_CLOEXEC);
    // A nested event loop that waits gives the thread back to the loop.
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (m_openedAt >= 0)
                closeStretch();
        });
}

HandlerMeter::~HandlerMeter()
{
    ::close(m_fd);
    if (m_schedFd >= 0)
        ::close(m_schedFd);
}

double HandlerMeter::nowMs()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

double HandlerMeter::threadCpuMs()
{
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

// The thread's schedstat holds its time on a core, its time ready on a run
// queue (both in nanoseconds) and its number of turns.
double HandlerMeter::coreWaitMs() const
{
    if (m_schedFd < 0)
        return -1;
    char text[96];
    const ssize_t n = ::pread(m_schedFd, text, sizeof text - 1, 0);
    if (n <= 0)
        return -1;
    text[n] = 0;
    unsigned long long onCpu = 0, waiting = 0;
    if (std::sscanf(text, "%llu %llu", &onCpu, &waiting) != 2)
        return -1;
    return waiting / 1e6;
}

void HandlerMeter::begin(QObject *receiver, QEvent *event)
{
    if (m_openedAt < 0) {
        m_openedAt = m_depth;
        m_startMs = nowMs();
        m_startCpuMs = threadCpuMs();
        m_startCoreWaitMs = coreWaitMs();
        m_eventType = event->type();
        // Class names are static strings: safe to keep past the receiver.
        m_receiverClass = receiver ? receiver->metaObject()->className() : "";
        const QObject *owner = receiver ? receiver->parent() : nullptr;
        m_ownerClass = owner ? owner->metaObject()->className() : "-";
    }
    ++m_depth;
}

void HandlerMeter::end()
{
    --m_depth;
    if (m_openedAt == m_depth)
        closeStretch();
}

void HandlerMeter::closeStretch()
{
    m_openedAt = -1;
    const double endMs = nowMs();
    const double length = endMs - m_startMs;
    if (length < kShortestLoggedMs)
        return;
    const double cpu = threadCpuMs() - m_startCpuMs;
    const double endCoreWait = coreWaitMs();
    const double coreWait = endCoreWait >= 0 && m_startCoreWaitMs >= 0 ? endCoreWait - m_startCoreWaitMs : -1;
    char line[360];
    const int n = std::snprintf(line, sizeof line, "%.3f %.3f %d %s %.3f %s %.3f\n", endMs, length,
                                m_eventType, m_receiverClass, cpu, m_ownerClass, coreWait);
    if (n <= 0)
        return;
    // A lost line only loses a figure.
    const ssize_t written = ::write(m_fd, line, size_t(std::min<int>(n, sizeof line - 1)));
    Q_UNUSED(written)
}
