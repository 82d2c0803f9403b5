/*
 * Lets a waiter for the cache mutex give up, and passes download progress to a replaceable hook
 * kept under a mutex of its own.
 */
#include "client/package/qapt/cachelock.h"
#include "client/package/qapt/qapterror.h"

namespace QApt {

QMutex ReadCacheFile_mutex;

bool lockCacheUnlessStopped(const std::function<bool()> &stopped, QDeadlineTimer deadline)
{
    const int sliceMs = 100;
    auto slice = [&] {
        // With 250 ms left the waits are 100, 100 and 50 ms. An expired deadline gives 0, which
        // still tries once, so a free mutex is taken even then.
        return deadline.isForever() ? sliceMs
                                    : int(qBound<qint64>(0, deadline.remainingTime(), sliceMs));
    };
    while (!ReadCacheFile_mutex.tryLock(slice())) {
        if (deadline.hasExpired() || (stopped && stopped()))
            return false;
    }
    return true;
}

namespace {
QMutex hookMutex;
ProgressHook &hookStorage()
{
    static ProgressHook hook;
    return hook;
}
} // namespace

void setProgressHook(const ProgressHook &hook)
{
    QMutexLocker locker(&hookMutex);
    hookStorage() = hook;
}

bool callProgressHook(const QByteArray &pkgName, qulonglong cps, qulonglong currentBytes,
                      qulonglong totalBytes, double percent)
{
    ProgressHook hook;
    {
        // Copied under the lock but called after it, so a hook may call setProgressHook without
        // deadlocking.
        QMutexLocker locker(&hookMutex);
        hook = hookStorage();
    }
    if (!hook)
        return false;
    hook(pkgName, cps, currentBytes, totalBytes, percent);
    return true;
}

void registerErrorMetaType()
{
    qRegisterMetaType<QApt::QAptError>("QApt::QAptError");
    qRegisterMetaType<QApt::QAptError>("QAptError");
}

} // namespace QApt
