// The worker pools that end with the application: work that starts more
// work while the pool is waited for, a pool that goes before the end, and
// one destroyed on another thread while the end ends it.
#include "client/common/threadends.h"
#include "tests/support/testmain.h"
#include "tests/support/threadstate.h"
#include "tests/support/watchdog.h"

#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

using ThreadState::isSleeping;

class TestEndingPool : public QObject
{
    Q_OBJECT
private slots:
    void workStartsMoreWorkWhileWaitedFor();
    void destroyedPoolTakesItsStopBack();
    void poolDestroyedDuringTheEndWaitsForIt();
};

// The waiter is inside its wait (asleep) when the running work starts more:
// a wait that held the pool's lock would keep that start, and so itself,
// waiting for ever.
void TestEndingPool::workStartsMoreWorkWhileWaitedFor()
{
    ThreadEnds::EndingPool pool("of chained work", 2, -1, 60000);
    const pid_t waiter = ThreadState::currentId();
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

void TestEndingPool::destroyedPoolTakesItsStopBack()
{
    std::atomic<int> told{0};
    std::atomic<bool> workEnded{false};
    QSemaphore running;
    {
        ThreadEnds::EndingPool pool("going early", 1, -1, 60000, [&told] { ++told; });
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
    // The end (in the next test) finds nothing of the pool that is gone.
}

// Runs last: the end is once per process. The pool's owner destroys it on
// another thread while the end tells its work to stop: the destructor
// returns only once that end is over, since the end still runs what the
// owner gave the pool.
void TestEndingPool::poolDestroyedDuringTheEndWaitsForIt()
{
    std::atomic<bool> deleting{false};
    std::atomic<bool> destroyed{false};
    std::atomic<pid_t> destroyerId{0};
    std::atomic<bool> stop{false};
    bool destroyedWhileStopping = true;
    QSemaphore destroy;
    auto *pool = new ThreadEnds::EndingPool("owned", 1, -1, 60000, [&] {
        destroy.release();
        // Until the destructor has returned or waits for this end.
        while (!destroyed && !(deleting && ThreadState::waitsOnLock(destroyerId)))
            QThread::msleep(1);
        destroyedWhileStopping = destroyed;
        stop = true;
    });
    std::unique_ptr<QThread> destroyer(QThread::create([&] {
        destroyerId = ThreadState::currentId();
        destroy.acquire();
        deleting = true;
        delete pool;
        destroyed = true;
    }));
    QSemaphore running;
    QVERIFY(pool->start([&] {
        running.release();
        while (!stop)
            QThread::msleep(1);
    }));
    running.acquire();
    destroyer->start();
    runWithWatchdog(ThreadEnds::endAll, 60000, "the end beside a pool destroyed meanwhile");
    QVERIFY(destroyer->wait(60000));
    QVERIFY2(!destroyedWhileStopping, "the pool's destructor returned while its end was running");
    QVERIFY(destroyed);
}

ZZ_TEST_GUILESS_MAIN(TestEndingPool)
#include "TestEndingPool.moc"
