// The worker pools that end with the application: work that starts more
// work while the pool is waited for, and a pool that goes before the end.
#include "client/common/threadends.h"
#include "tests/support/testmain.h"
#include "tests/support/watchdog.h"

#include <QFile>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

pid_t threadId()
{
    return pid_t(::syscall(SYS_gettid));
}

// Whether the thread sleeps (blocked in the kernel), from /proc.
bool isSleeping(pid_t tid)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const int end = line.lastIndexOf(')');
    return end > 0 && line.mid(end + 2, 1) == "S";
}

} // namespace

class TestEndingPool : public QObject
{
    Q_OBJECT
private slots:
    void workStartsMoreWorkWhileWaitedFor();
    void destroyedPoolTakesItsStopBack();
};

// The waiter is inside its wait (asleep) when the running work starts more:
// a wait that held the pool's lock would keep that start, and so itself,
// waiting for ever.
void TestEndingPool::workStartsMoreWorkWhileWaitedFor()
{
    ThreadEnds::EndingPool pool(2, -1, 60000);
    const pid_t waiter = threadId();
    QSemaphore go;
    std::atomic<bool> waiting{false};
    std::atomic<bool> secondRan{false};
    std::atomic<bool> started{false};
    QVERIFY(pool.start([&] {
        go.acquire();
        while (!waiting || !isSleeping(waiter))
            QThread::msleep(1);
        started = pool.start([&secondRan] { secondRan = true; });
    }));
    go.release();
    bool done = false;
    runWithWatchdog(
        [&] {
            waiting = true;
            done = pool.waitForDone(-1);
        },
        60000, "waitForDone with work that starts more work");
    QVERIFY(done);
    QVERIFY(started);
    QVERIFY(secondRan);
}

// Runs last: the end is once per process.
void TestEndingPool::destroyedPoolTakesItsStopBack()
{
    std::atomic<int> told{0};
    std::atomic<bool> workEnded{false};
    QSemaphore running;
    {
        ThreadEnds::EndingPool pool(1, -1, 60000, [&told] { ++told; });
        QVERIFY(pool.start([&] {
            running.release();
            while (told == 0)
                QThread::msleep(1);
            workEnded = true;
        }));
        running.acquire();
    }
    // The destructor told the work to stop and waited for it.
    QCOMPARE(told.load(), 1);
    QVERIFY(workEnded);
    // The end finds nothing of the pool that is gone.
    ThreadEnds::endAll();
    QCOMPARE(told.load(), 1);
}

ZZ_TEST_GUILESS_MAIN(TestEndingPool)
#include "TestEndingPool.moc"
