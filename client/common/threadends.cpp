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
std::atomic<void (*)()> g_pauseWatch{nullptr};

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
    while (!m_stop && !deadline.hasExpired()) {
        if (void (*watch)() = g_pauseWatch.load())
            watch();
        m_stopped.wait(&m_lock, deadline);
    }
    return !m_stop;
}

void StopFlag::watchPauses(void (*watch)())
{
    g_pauseWatch = watch;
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

EndingPool::EndingPool(int maxThreads, int expiryMs, int waitMs, std::function<void()> stopping)
    : m_pool(std::make_shared<QThreadPool>())
    , m_waitMs(waitMs)
    , m_stopping(std::move(stopping))
{
    m_pool->setMaxThreadCount(maxThreads);
    m_pool->setExpiryTimeout(expiryMs);
    m_stop = add([this] { end(); });
}

EndingPool::~EndingPool()
{
    remove(m_stop);
    end();
}

bool EndingPool::start(std::function<void()> work)
{
    QMutexLocker locked(&m_lock);
    if (m_pool == nullptr || g_ending)
        return false;
    m_pool->start(std::move(work));
    return true;
}

// Without the lock: the work waited for may start more on this pool. The
// pool stays alive while it is waited for, even when the end comes meanwhile.
bool EndingPool::waitForDone(int waitMs)
{
    std::shared_ptr<QThreadPool> pool;
    {
        QMutexLocker locked(&m_lock);
        pool = m_pool;
    }
    return pool == nullptr || pool->waitForDone(waitMs);
}

// The lock is not held while waiting: running work may start more, which
// is refused by then. Nothing of this object is used after the swap but the
// copies taken with it, so a destructor may run beside an end in progress.
void EndingPool::end()
{
    std::shared_ptr<QThreadPool> pool;
    std::function<void()> stopping;
    int waitMs = 0;
    {
        QMutexLocker locked(&m_lock);
        std::swap(pool, m_pool);
        stopping = m_stopping;
        waitMs = m_waitMs;
    }
    if (pool == nullptr)
        return;
    if (stopping)
        stopping();
    pool->clear();
    if (pool->waitForDone(waitMs))
        return; // deleted with the last holder, its work done
    qWarning() << "a worker thread is still busy at the end; it is left running";
    // Its destructor would wait for the work without a bound.
    new std::shared_ptr<QThreadPool>(std::move(pool));
}

} // namespace ThreadEnds
