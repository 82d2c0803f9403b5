// The end of the application's threads: the stops registered run once, the
// latest first; an ending pool drops its queued work, has its running work
// told to stop and waits for it, but not past its bound; a stop wakes a
// pass pause that has begun.
#include "client/common/threadends.h"
#include "tests/support/testmain.h"

#include <QScopeGuard>
#include <QSemaphore>
#include <QStringList>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// Far beyond the test's time-out: a pause this long ends in time only when
// something wakes it.
const int kLongPauseMs = 10 * 60 * 1000;
const int kTestWaitMs = 30000;

QSemaphore g_pausing; // released by each pause as it begins to wait

} // namespace

class TestThreadEnds : public QObject
{
    Q_OBJECT

private slots:
    void stopWakesAPause();
    void endingStopsOnceAndLatestFirst();
};

void TestThreadEnds::stopWakesAPause()
{
    // Shared with the thread, which a failed wake leaves pausing.
    struct Pausing
    {
        ThreadEnds::StopFlag flag;
        std::atomic<bool> goOn{true};
    };
    const auto state = std::make_shared<Pausing>();
    std::unique_ptr<QThread> pausing(
        QThread::create([state] { state->goOn = state->flag.pause(kLongPauseMs); }));
    ThreadEnds::StopFlag::watchPauses([] { g_pausing.release(); });
    const auto ended = qScopeGuard([&] {
        ThreadEnds::StopFlag::watchPauses(nullptr);
        state->flag.stop();
        if (!pausing->wait(kTestWaitMs))
            pausing.release(); // left to the end of the process
    });
    pausing->start();
    // The pause has begun: the flag's lock is free only while it waits.
    QVERIFY(g_pausing.tryAcquire(1, kTestWaitMs));
    state->flag.stop();
    // Well inside the pause: only the stop's wake ends it by then.
    QVERIFY2(pausing->wait(kTestWaitMs), "the stop did not end a pause under way");
    QVERIFY(!state->goOn);
    QVERIFY(state->flag.isStopped());
    QVERIFY(!state->flag.pause(kLongPauseMs)); // stopped before it starts: no pause at all
}

// Runs last: the end is once per process.
void TestThreadEnds::endingStopsOnceAndLatestFirst()
{
    QStringList stops;
    ThreadEnds::add([&stops] { stops << "first"; });

    std::atomic<bool> told{false};
    std::atomic<bool> queuedRan{false};
    QSemaphore running;
    ThreadEnds::EndingPool pool(1, -1, 60000, [&told] { told = true; });
    QVERIFY(pool.start([&] {
        running.release();
        while (!told)
            QThread::msleep(1);
    }));
    QVERIFY(pool.start([&queuedRan] { queuedRan = true; }));

    // Work that ignores the end is given up on after the bound.
    QSemaphore release;
    std::atomic<bool> stuckDone{false};
    ThreadEnds::EndingPool stuck(1, 100, 200);
    QVERIFY(stuck.start([&] {
        running.release();
        release.acquire();
        stuckDone = true;
    }));
    ThreadEnds::add([&stops] { stops << "last"; });
    running.acquire(2); // both pools are busy

    QVERIFY(!ThreadEnds::ending());
    ThreadEnds::endAll();
    QVERIFY(ThreadEnds::ending());
    QCOMPARE(stops, QStringList({"last", "first"}));
    QVERIFY(told);
    QVERIFY(!queuedRan);
    QVERIFY(!stuckDone);
    QVERIFY(!pool.start([] {}));
    QVERIFY(pool.waitForDone());

    ThreadEnds::endAll();
    QCOMPARE(stops.size(), 2);
    release.release();
    QTRY_VERIFY(stuckDone);
}

ZZ_TEST_GUILESS_MAIN(TestThreadEnds)
#include "TestThreadEnds.moc"
