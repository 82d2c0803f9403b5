// The end of the application's threads: the stops registered run once, the
// latest first; an ending pool drops its queued work, has its running work
// told to stop and waits for it, but not past its bound; a stopped pass
// pause wakes at once.
#include "client/common/threadends.h"
#include "tests/support/testmain.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QStringList>
#include <QtTest>

#include <atomic>
#include <thread>

class TestThreadEnds : public QObject
{
    Q_OBJECT

private slots:
    void stopWakesAPause();
    void endingStopsOnceAndLatestFirst();
};

void TestThreadEnds::stopWakesAPause()
{
    ThreadEnds::StopFlag flag;
    QElapsedTimer clock;
    clock.start();
    bool goOn = true;
    std::thread pausing([&] { goOn = flag.pause(600000); });
    flag.stop();
    pausing.join();
    QVERIFY(!goOn);
    QVERIFY(flag.isStopped());
    QVERIFY2(clock.elapsed() < 300000, "the pause ran its course");
    QVERIFY(!flag.pause(600000)); // stopped before it starts: no pause at all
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
