#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// What the process holds, read from /proc/self.
namespace ProcessMeter {
int threads();          // entries of /proc/self/task
int descriptors();      // entries of /proc/self/fd
qint64 rssKb();         // VmRSS
qint64 peakRssKb();     // VmHWM
void resetPeakRss();    // VmHWM back to the current RSS
} // namespace ProcessMeter

// Measures the longest time the thread's event loop went without serving a
// timer that asks to run every millisecond: the longest stall a user saw.
// On a busy machine that time includes waits for a processor, so the thread's
// own processor time between two ticks (the work done without returning to
// the event loop) is measured beside it.
class StallMeter : public QObject
{
public:
    explicit StallMeter(QObject *parent = nullptr);
    void start();
    qint64 longestMs() const { return m_longestNs / 1000000; }
    qint64 longestCpuMs() const { return m_longestCpuNs / 1000000; }

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_longestNs = 0;
    qint64 m_lastCpuNs = 0;
    qint64 m_longestCpuNs = 0;
};
