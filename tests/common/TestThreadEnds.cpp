// The end of the application's threads: the stops registered run once, the
// latest first; an ending pool drops its queued work, has its running work
// told to stop and waits for it, but not past its bound, and names the work
// it leaves; a stop wakes a pass pause that has begun.
#include "client/common/threadends.h"
#include "tests/support/testmain.h"
#include "tests/support/threadstate.h"
#include "tests/support/watchdog.h"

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
    std::atomic<pid_t> pausingId{0};
    std::unique_ptr<QThread> pausing(QThread::create([state, &pausingId] {
        pausingId = ThreadState::currentId();
        state->goOn = state->flag.pause(kLongPauseMs);
    }));
    const auto ended = qScopeGuard([&] {
        state->flag.stop();
        if (!pausing->wait(kTestWaitMs))
            pausing.release(); // left to the end of the process
    });
    pausing->start();
    // The pause has begun: the thread does nothing else that waits.
    QTRY_VERIFY(pausingId != 0 && ThreadState::waitsOnLock(pausingId));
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
    ThreadEnds::EndingPool pool("told to stop", 1, -1, 60000, [&told] { told = true; });
    QVERIFY(pool.start([&] {
        running.release();
        while (!told)
            QThread::msleep(1);
    }));
    QVERIFY(pool.start([&queuedRan] { queuedRan = true; }));

    // Work that ignores the end is given up on after the bound.
    const int stuckBoundMs = 200;
    QSemaphore release;
    std::atomic<bool> stuckDone{false};
    ThreadEnds::EndingPool stuck("of stuck work", 1, 100, stuckBoundMs);
    QVERIFY(stuck.start([&] {
        running.release();
        release.acquire();
        stuckDone = true;
    }));
    ThreadEnds::add([&stops] { stops << "last"; });
    running.acquire(2); // both pools are busy

    QVERIFY(!ThreadEnds::ending());
    QTest::ignoreMessage(QtWarningMsg,
                         "the worker pool of stuck work is still busy at the end; it is left running");
    runWithinBound(ThreadEnds::endAll, stuckBoundMs, "the end beside work that ignores it");
    QVERIFY(ThreadEnds::ending());
    QCOMPARE(stops, QStringList({"last", "first"}));
    QVERIFY(told);
    QVERIFY(!queuedRan);
    QVERIFY(!stuckDone);
    QVERIFY(!pool.start([] {}));
    QVERIFY(pool.waitForDone());
    QVERIFY2(!stuck.waitForDone(0), "the work left running counts as done");

    ThreadEnds::endAll();
    QCOMPARE(stops.size(), 2);
    release.release();
    QVERIFY(stuck.waitForDone(kTestWaitMs));
    QVERIFY(stuckDone);
}

ZZ_TEST_GUILESS_MAIN(TestThreadEnds)
#include "TestThreadEnds.moc"
