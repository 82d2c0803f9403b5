#pragma once

#include <QMutex>
#include <QtGlobal>
#include <QWaitCondition>

#include <functional>
#include <memory>

class QThread;
class QThreadPool;

// Every thread of the program ends before the application object does. An
// owner of long-lived threads registers how to stop and join them; the stops
// run once, the latest registered first, when the application object is
// destroyed (from one of its post routines), or earlier through endAll().
// A stop waits a bounded time; a thread it gives up on must touch nothing of
// the application's from then on (see ending()).
namespace ThreadEnds {

// Returns the stop's number, for remove().
int add(std::function<void()> stop);
// Takes back a stop not run yet (its owner ends before the application).
void remove(int stop);

// Runs the stops not run yet. Also what a test harness calls before the
// test log closes, since the application object outlives the log there.
void endAll();

// True once the stops have begun: work still running must then not post,
// log or use a Qt object any more.
bool ending();

// Begins the end when the program's last window closes, before its event
// loop returns: every pool's intake ends at once (its `stopping` runs, its
// queued work is dropped and nothing more starts on it), so that nothing
// the closed window asked for keeps the end waiting. The stops still run in
// endAll(), which waits for the work already running within their bounds.
void beginEnd();
// True once beginEnd() or endAll() has run.
bool endBegun();
// Runs `early` at beginEnd() (at once when the end has begun already): for
// an owner whose work can be told to give up before its stop waits for it.
// Quick, on the thread that begins the end, and never taken back: it must
// hold nothing that goes before the application.
void atBeginEnd(std::function<void()> early);
// How many pieces of work the pools have begun so far.
quint64 workBegun();

// The stop request of a thread that works in passes with pauses between
// them: stop() ends a pause at once.
class StopFlag
{
public:
    void stop();
    bool isStopped() const;
    // Pauses up to `ms`; false when the thread is to stop.
    bool pause(int ms);

private:
    mutable QMutex m_lock;
    QWaitCondition m_stopped;
    bool m_stop = false;
};

// Stops `thread` with `stop` and waits at most `waitMs` for it; true when
// it has ended (or never ran).
bool stopThread(QThread *thread, const std::function<void()> &stop, int waitMs);

// A pool of worker threads that ends with the application. At the end
// `stopping` runs first (it tells the running work to give up soon), then
// the queued work is dropped and the running work waited for, at most
// `waitMs`; work that outlives the wait is logged under the pool's `name`
// and left running, with the threads it runs on. From the end on (or from
// beginEnd()), nothing more starts. A pool destroyed before the application ends takes its stop
// back and ends the same way; one destroyed while the application's end
// ends it waits for that end to finish.
class EndingPool
{
public:
    EndingPool(const char *name, int maxThreads, int expiryMs, int waitMs,
               std::function<void()> stopping = {});
    ~EndingPool();
    EndingPool(const EndingPool &) = delete;
    EndingPool &operator=(const EndingPool &) = delete;

    // False, and `work` is dropped, once the application's end has begun.
    bool start(std::function<void()> work);
    // Waits until the work started so far is done; true when it is, also
    // after the end (false while work the end left is still running). Work
    // may start more work meanwhile (the wait holds no lock).
    bool waitForDone(int waitMs = -1);

    struct State;

private:
    // Shared with the stop registered for the end: it outlives this object
    // when the end runs beside the destructor.
    std::shared_ptr<State> m_state;
    int m_stop = 0;
};

} // namespace ThreadEnds
