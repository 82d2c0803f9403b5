// The rate floor that ends downloads a server only trickles: samples of the
// bytes fetched so far, judged over a sliding window.
#include "client/package/qapt/zebpkgprogress.h"
#include "tests/support/testmain.h"

#include <QtTest>

using Samples = QVector<QPair<qint64, qulonglong>>; // ms, bytes so far

Q_DECLARE_METATYPE(Samples)

namespace {

// Samples every `stepMs` from `fromMs` to `toMs`, the bytes growing by `step`.
void addSeries(Samples &samples, qint64 fromMs, qint64 toMs, qint64 stepMs, qulonglong startBytes,
               qulonglong step)
{
    qulonglong bytes = startBytes;
    for (qint64 ms = fromMs; ms <= toMs; ms += stepMs, bytes += step)
        samples.append({ms, bytes});
}

Samples series(qint64 toMs, qint64 stepMs, qulonglong step)
{
    Samples samples;
    addSeries(samples, 0, toMs, stepMs, 0, step);
    return samples;
}

} // namespace

class TestTransferRateFloor : public QObject
{
    Q_OBJECT
private slots:
    void judgesTheLastWindow_data();
    void judgesTheLastWindow();
    void environmentShortensTheWindow();
};

void TestTransferRateFloor::judgesTheLastWindow_data()
{
    // Window 10000 ms, floor 1000 bytes/s; the verdict after the last sample.
    QTest::addColumn<Samples>("samples");
    QTest::addColumn<bool>("tooSlow");

    QTest::newRow("silent for less than a window") << series(9500, 500, 0) << false;
    QTest::newRow("silent for a whole window") << series(10000, 500, 0) << true;
    QTest::newRow("steady at the floor") << series(30000, 500, 500) << false;
    QTest::newRow("one byte every 500 ms") << series(10000, 500, 1) << true;
    QTest::newRow("pulses far apart, a few bytes") << Samples{{0, 0}, {30000, 5}} << true;

    Samples stalled = series(5000, 1000, 1000000);
    addSeries(stalled, 6000, 14000, 1000, 5000000, 0);
    QTest::newRow("fast, then stalled for less than a window") << stalled << false;
    addSeries(stalled, 15000, 16000, 1000, 5000000, 0);
    QTest::newRow("fast, then stalled for a window") << stalled << true;

    // Fewer bytes than before: the file started over; a new window begins.
    Samples restarted = series(8000, 1000, 2000);
    addSeries(restarted, 9000, 17000, 1000, 0, 1);
    QTest::newRow("started over less than a window ago") << restarted << false;
    addSeries(restarted, 18000, 19000, 1000, 10, 1);
    QTest::newRow("started over, then a trickle for a window") << restarted << true;
}

void TestTransferRateFloor::judgesTheLastWindow()
{
    QFETCH(Samples, samples);
    QFETCH(bool, tooSlow);
    QApt::TransferRateFloor floor(10000, 1000);
    bool verdict = false;
    for (const auto &sample : samples) {
        verdict = floor.tooSlow(sample.first, sample.second);
        if (&sample != &samples.last())
            QVERIFY2(!verdict || tooSlow, qPrintable(QString("too slow at %1 ms").arg(sample.first)));
    }
    QCOMPARE(verdict, tooSlow);

    // A new fetch run starts a new window.
    floor.restart();
    QVERIFY(!floor.tooSlow(samples.last().first + 1, samples.last().second));
}

void TestTransferRateFloor::environmentShortensTheWindow()
{
    QCOMPARE(QApt::TransferRateFloor::fromEnvironment().windowMs(), 60000);
    QCOMPARE(QApt::TransferRateFloor::fromEnvironment().bytesPerSecond(), 1024ULL);
    qputenv("ZUZUZOZO_TEST_DOWNLOAD_WINDOW_MS", "1500");
    qputenv("ZUZUZOZO_TEST_DOWNLOAD_FLOOR_BPS", "-5"); // ignored: not a rate
    const QApt::TransferRateFloor floor = QApt::TransferRateFloor::fromEnvironment();
    qunsetenv("ZUZUZOZO_TEST_DOWNLOAD_WINDOW_MS");
    qunsetenv("ZUZUZOZO_TEST_DOWNLOAD_FLOOR_BPS");
    QCOMPARE(floor.windowMs(), 1500);
    QCOMPARE(floor.bytesPerSecond(), 1024ULL);
}

ZZ_TEST_GUILESS_MAIN(TestTransferRateFloor)
#include "TestTransferRateFloor.moc"
