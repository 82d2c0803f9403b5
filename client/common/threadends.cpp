#include "client/common/threadends.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QThreadPool>
#include <QVector>

#include <atomic>

namespace ThreadEnds {

namespace {

std::atomic<bool> g_ending{false};

struct Stop
{
    int number;
    std::function<void()> run;
};

struct Stops
{
    QMutex lock;
    QVector<Stop> pending;
    int lastNumber = 0;
    bool routineAdded = false;
};

// Never destroyed: a stop may be added or run while static objects go.
Stops &stops()
{
    static Stops *kept = new Stops;
    return *kept;
}

std::function<void()> takeLatest()
{
    Stops &all = stops();
    QMutexLocker locked(&all.lock);
    if (all.pending.isEmpty())
        return {};
    return all.pending.takeLast().run;
}

} // namespace

int add(std::function<void()> stop)
{
    Stops &all = stops();
    QMutexLocker locked(&all.lock);
    const int number = ++all.lastNumber;
    all.pending.append({number, std::move(stop)});
    if (!all.routineAdded) {
        all.routineAdded = true;
        qAddPostRoutine(endAll);
    }
    return number;
}

void remove(int stop)
{
    Stops &all = stops();
    QMutexLocker locked(&all.lock);
    for (int i = 0; i < all.pending.size(); ++i) {
        if (all.pending.at(i).number == stop) {
            all.pending.remove(i);
            return;
        }
    }
}

void endAll()
{
    g_ending = true;
    while (std::function<void()> stop = takeLatest())
        stop();
}

bool ending()
{
    return g_ending;
}

void StopFlag::stop()
{
    QMutexLocker locked(&m_lock);
    m_stop = true;
    m_stopped.wakeAll();
}

bool StopFlag::isStopped() const
{
    QMutexLocker locked(&m_lock);
    return m_stop;
}

bool StopFlag::pause(int ms)
{
    const QDeadlineTimer deadline(qMax(ms, 0));
    QMutexLocker locked(&m_lock);
    while (!m_stop && !deadline.hasExpired())
        m_stopped.wait(&m_lock, deadline);
    return !m_stop;
}

bool stopThread(QThread *thread, const std::function<void()> &stop, int waitMs)
{
    stop();
    if (thread->wait(ulong(qMax(waitMs, 0))))
        return true;
    qWarning().noquote() << "the thread" << thread->objectName()
                         << "is still busy at the end; it is left running";
    return false;
}

struct EndingPool::State
{
    State(const char *name, int waitMs, std::function<void()> stopping)
        : name(name)
        , waitMs(waitMs)
        , stopping(std::move(stopping))
    {
    }

    QMutex lock;
    QWaitCondition endFinished;
    const char *const name;
    // Kept after the end, so that waitForDone() still sees the work.
    const std::shared_ptr<QThreadPool> pool = std::make_shared<QThreadPool>();
    const int waitMs;
    const std::function<void()> stopping;
    bool endBegun = false;
    bool ended = false;
};

namespace {

// Ends the pool once, whoever comes first: the application's end or the
// pool's destructor. The destructor (`waitForOther`) also waits for an end
// that the application began, which may still run `stopping`.
void endPool(const std::shared_ptr<EndingPool::State> &state, bool waitForOther)
{
    {
        QMutexLocker locked(&state->lock);
        if (state->endBegun) {
            while (waitForOther && !state->ended)
                state->endFinished.wait(&state->lock);
            return;
        }
        state->endBegun = true;
    }
    if (state->stopping)
        state->stopping();
    state->pool->clear();
    if (!state->pool->waitForDone(state->waitMs)) {
        qWarning().noquote() << "the worker pool" << state->name
                             << "is still busy at the end; it is left running";
        // Its destructor would wait for the work without a bound.
        new std::shared_ptr<QThreadPool>(state->pool);
    }
    QMutexLocker locked(&state->lock);
    state->ended = true;
    state->endFinished.wakeAll();
}

} // namespace

EndingPool::EndingPool(const char *name, int maxThreads, int expiryMs, int waitMs,
                       std::function<void()> stopping)
    : m_state(std::make_shared<State>(name, waitMs, std::move(stopping)))
{
    m_state->pool->setMaxThreadCount(maxThreads);
    m_state->pool->setExpiryTimeout(expiryMs);
    m_stop = add([state = m_state] { endPool(state, false); });
}

EndingPool::~EndingPool()
{
    remove(m_stop);
    endPool(m_state, true);
}

bool EndingPool::start(std::function<void()> work)
{
    QMutexLocker locked(&m_state->lock);
    if (m_state->endBegun || g_ending)
        return false;
    m_state->pool->start(std::move(work));
    return true;
}

// Without the lock: the work waited for may start more on this pool.
bool EndingPool::waitForDone(int waitMs)
{
    return m_state->pool->waitForDone(waitMs);
}

} // namespace ThreadEnds
