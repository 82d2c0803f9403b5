#include "client/common/threadends.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QThreadPool>
#include <QVector>

#include <algorithm>
#include <atomic>
#include <vector>

namespace ThreadEnds {

namespace {

// A stop this slow, and stops this slow together, are told of in the debug
// output.
const qint64 kSlowStopMs = 20;

std::atomic<bool> g_ending{false};
std::atomic<bool> g_endBegun{false};
std::atomic<quint64> g_workBegun{0};

struct Stop
{
    int number;
    std::function<void()> run;
};

struct Stops
{
    QMutex lock;
    QVector<Stop> pending;
    QVector<std::function<void()>> early; // for beginEnd()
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
    beginEnd();
    g_ending = true;
    QElapsedTimer all;
    all.start();
    int ran = 0;
    while (std::function<void()> stop = takeLatest()) {
        QElapsedTimer one;
        one.start();
        stop();
        ++ran;
        if (one.elapsed() >= kSlowStopMs)
            qDebug() << "the end: a stop took" << one.elapsed() << "ms";
    }
    if (all.elapsed() >= kSlowStopMs)
        qDebug() << "the end:" << ran << "stops in" << all.elapsed() << "ms";
}

bool ending()
{
    return g_ending;
}

bool endBegun()
{
    return g_endBegun;
}

quint64 workBegun()
{
    return g_workBegun;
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
    bool intakeEnded = false; // nothing more starts, the queue is dropped
    bool endBegun = false;
    bool ended = false;
};

namespace {

// The pools alive, for beginEnd(); never destroyed, like the stops.
struct Pools
{
    QMutex lock;
    std::vector<std::weak_ptr<EndingPool::State>> all;
};

Pools &pools()
{
    static Pools *kept = new Pools;
    return *kept;
}

// Ends the pool's intake once: `stopping` tells the running work to give up
// soon, the queued work goes.
void endIntake(const std::shared_ptr<EndingPool::State> &state)
{
    {
        QMutexLocker locked(&state->lock);
        if (state->intakeEnded)
            return;
        state->intakeEnded = true;
    }
    if (state->stopping)
        state->stopping();
    state->pool->clear();
}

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
    endIntake(state);
    QElapsedTimer waited;
    waited.start();
    const bool done = state->pool->waitForDone(state->waitMs);
    if (waited.elapsed() >= kSlowStopMs)
        qDebug().noquote() << "the end: the worker pool" << state->name << "took" << waited.elapsed() << "ms";
    if (!done) {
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
    Pools &live = pools();
    QMutexLocker locked(&live.lock);
    live.all.erase(std::remove_if(live.all.begin(), live.all.end(),
                                  [](const std::weak_ptr<State> &pool) { return pool.expired(); }),
                   live.all.end());
    live.all.push_back(m_state);
}

EndingPool::~EndingPool()
{
    remove(m_stop);
    endPool(m_state, true);
}

// Work taken from the queue just before the intake ended does not begin
// either: the check and the count are under the lock that ends the intake.
bool EndingPool::start(std::function<void()> work)
{
    QMutexLocker locked(&m_state->lock);
    if (m_state->intakeEnded || m_state->endBegun || g_endBegun)
        return false;
    m_state->pool->start([state = std::weak_ptr<State>(m_state), work = std::move(work)] {
        {
            const std::shared_ptr<State> alive = state.lock();
            if (!alive)
                return;
            QMutexLocker locked(&alive->lock);
            if (alive->intakeEnded)
                return;
            ++g_workBegun;
        }
        work();
    });
    return true;
}

void atBeginEnd(std::function<void()> early)
{
    {
        Stops &all = stops();
        QMutexLocker locked(&all.lock);
        if (!g_endBegun) {
            all.early.append(std::move(early));
            return;
        }
    }
    early();
}

void beginEnd()
{
    QVector<std::function<void()>> early;
    {
        Stops &all = stops();
        QMutexLocker locked(&all.lock);
        if (g_endBegun.exchange(true))
            return;
        early.swap(all.early);
    }
    for (const std::function<void()> &tell : qAsConst(early))
        tell();
    std::vector<std::shared_ptr<EndingPool::State>> alive;
    {
        Pools &live = pools();
        QMutexLocker locked(&live.lock);
        for (const std::weak_ptr<EndingPool::State> &pool : live.all) {
            if (std::shared_ptr<EndingPool::State> state = pool.lock())
                alive.push_back(state);
        }
    }
    for (const std::shared_ptr<EndingPool::State> &state : alive)
        endIntake(state);
}

// Without the lock: the work waited for may start more on this pool.
bool EndingPool::waitForDone(int waitMs)
{
    return m_state->pool->waitForDone(waitMs);
}

} // namespace ThreadEnds
