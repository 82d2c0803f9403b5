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

struct Stops
{
    QMutex lock;
    QVector<std::function<void()>> pending;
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
    std::function<void()> latest = all.pending.takeLast();
    return latest;
}

} // namespace

void add(std::function<void()> stop)
{
    Stops &all = stops();
    QMutexLocker locked(&all.lock);
    all.pending.append(std::move(stop));
    if (all.routineAdded)
        return;
    all.routineAdded = true;
    qAddPostRoutine(endAll);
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
    : m_pool(new QThreadPool)
    , m_waitMs(waitMs)
    , m_stopping(std::move(stopping))
{
    m_pool->setMaxThreadCount(maxThreads);
    m_pool->setExpiryTimeout(expiryMs);
    add([this] { end(); });
}

bool EndingPool::start(std::function<void()> work)
{
    QMutexLocker locked(&m_lock);
    if (m_pool == nullptr || g_ending)
        return false;
    m_pool->start(std::move(work));
    return true;
}

bool EndingPool::waitForDone(int waitMs)
{
    QMutexLocker locked(&m_lock);
    return m_pool == nullptr || m_pool->waitForDone(waitMs);
}

// The lock is not held while waiting: running work may start more, which
// is refused by then.
void EndingPool::end()
{
    QThreadPool *pool = nullptr;
    {
        QMutexLocker locked(&m_lock);
        std::swap(pool, m_pool);
    }
    if (pool == nullptr)
        return;
    if (m_stopping)
        m_stopping();
    pool->clear();
    if (pool->waitForDone(m_waitMs))
        delete pool;
    else
        qWarning() << "a worker thread is still busy at the end; it is left running";
}

} // namespace ThreadEnds
