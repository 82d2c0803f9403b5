#pragma once

#include <QObject>

#include <cstdint>

class QEvent;

// Times how long the GUI thread stays in the handling of one event (the
// outermost delivery, with everything it sends on synchronously) and
// appends every stretch of at least a few milliseconds to a file:
//   <end, CLOCK_MONOTONIC ms> <length ms> <event type> <receiver class>
//   <thread CPU ms> <owner class> <core wait ms>
// The owner is the receiver's parent's class ("-" for none): it tells one
// QTimer from another. The thread's CPU time beside the length tells work
// from waiting; the core wait (the time the thread was ready to run but
// waited for a core, -1 where the kernel does not tell it) tells a loaded
// machine's queue from a wait for another process, such as the X server. A
// load test reads the file to tell which handler held the window up.
// When a handler runs an event loop of its own, its stretch ends where that
// loop first waits; the events that loop delivers are timed on their own.
class HandlerMeter : public QObject
{
public:
    // A meter writing to the file named by ZUZUZOZO_HANDLER_LOG, or null
    // when the variable is unset or the file cannot be opened.
    static HandlerMeter *fromEnvironment(QObject *parent);
    ~HandlerMeter() override;

    void begin(QObject *receiver, QEvent *event);
    void end();

    // Monotonic milliseconds, as written to the file.
    static double nowMs();
    // CPU milliseconds of the calling thread.
    static double threadCpuMs();
    // Milliseconds the GUI thread has waited for a core since it started;
    // -1 when the kernel keeps no such figure.
    double coreWaitMs() const;

private:
    HandlerMeter(int fd, QObject *parent);
    void closeStretch();

    int m_fd;
    // The GUI thread's scheduler figures, read again at each stretch.
    int m_schedFd = -1;
    int m_depth = 0;
    // Depth whose delivery opened the current stretch; -1 when none is open.
    int m_openedAt = -1;
    double m_startMs = 0;
    double m_startCpuMs = 0;
    double m_startCoreWaitMs = -1;
    int m_eventType = 0;
    const char *m_receiverClass = "";
    const char *m_ownerClass = "-";
};
