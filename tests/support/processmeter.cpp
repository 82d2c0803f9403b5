/*
 * Reads the process's resource counters from Linux's /proc/self and times the gaps between ticks
 * of a 1 ms timer. Each counter call reads /proc afresh. start() sets the wall clock and processor
 * time baselines that tick() then compares with and moves on, so it must run on the thread whose
 * event loop serves the timer: threadCpuNs() counts the calling thread alone.
 */
#include "tests/support/processmeter.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <time.h>

namespace ProcessMeter {

namespace {

int entries(const QString &dir)
{
    // QDir::System is needed for descriptors: a socket or pipe shows up as a link to no existing
    // path, and QDir lists such broken links only with this flag.
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size();
}

qint64 statusKb(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression line(QStringLiteral("^%1:\\s+(\\d+) kB$").arg(QLatin1String(key)),
                                  QRegularExpression::MultilineOption);
    const auto match = line.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

} // namespace

int threads() { return entries(QStringLiteral("/proc/self/task")); }
int descriptors() { return entries(QStringLiteral("/proc/self/fd")); }
qint64 rssKb() { return statusKb("VmRSS"); }
qint64 peakRssKb() { return statusKb("VmHWM"); }

void resetPeakRss()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

} // namespace ProcessMeter

namespace {

qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace

StallMeter::StallMeter(QObject *parent)
    : QObject(parent)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(1);
    connect(&m_timer, &QTimer::timeout, this, &StallMeter::tick);
}

void StallMeter::start()
{
    m_clock.start();
    m_lastNs = 0;
    m_longestNs = 0;
    m_lastCpuNs = threadCpuNs();
    m_longestCpuNs = 0;
    m_timer.start();
}

void StallMeter::tick()
{
    const qint64 now = m_clock.nsecsElapsed();
    // A gap counts only once a tick closes it, so a stall still under way is missing from
    // longestMs().
    m_longestNs = qMax(m_longestNs, now - m_lastNs);
    m_lastNs = now;
    const qint64 cpu = threadCpuNs();
    m_longestCpuNs = qMax(m_longestCpuNs, cpu - m_lastCpuNs);
    m_lastCpuNs = cpu;
}
