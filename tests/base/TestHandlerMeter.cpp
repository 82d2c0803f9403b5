// The GUI thread's handler log: each long stretch gives its length, the
// thread's CPU time and its wait for a core, so that a load test tells work,
// a loaded machine's queue and a wait for another process apart.

#include "client/base/handlermeter.h"
#include "tests/support/testmain.h"

#include <QEvent>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>
#include <sched.h>
#include <thread>
#include <time.h>

namespace {

struct Stretch
{
    double length = -1;
    double cpu = -1;
    double coreWait = -2;
};

// Spends `ms` of the calling thread's CPU time.
void spin(double ms)
{
    const double until = HandlerMeter::threadCpuMs() + ms;
    while (HandlerMeter::threadCpuMs() < until) {
    }
}

} // namespace

class TestHandlerMeter : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void sleepIsNeitherCpuNorCoreWait();
    void sharedCoreIsCoreWait();

private:
    Stretch measure(const std::function<void()> &handler);

    QTemporaryDir m_dir;
    QString m_log;
};

void TestHandlerMeter::init()
{
    QVERIFY(m_dir.isValid());
    m_log = m_dir.filePath(QStringLiteral("handlers-%1.log").arg(QTest::currentTestFunction()));
    qputenv("ZUZUZOZO_HANDLER_LOG", QFile::encodeName(m_log));
}

void TestHandlerMeter::cleanup()
{
    qunsetenv("ZUZUZOZO_HANDLER_LOG");
}

// One stretch around `handler`, read back from the log.
Stretch TestHandlerMeter::measure(const std::function<void()> &handler)
{
    std::unique_ptr<HandlerMeter> meter(HandlerMeter::fromEnvironment(nullptr));
    if (!meter)
        return {};
    QTimer receiver;
    QEvent event(QEvent::Timer);
    meter->begin(&receiver, &event);
    handler();
    meter->end();
    meter.reset();
    QFile log(m_log);
    if (!log.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> fields = log.readAll().trimmed().split(' ');
    if (fields.size() != 7 || fields.at(3) != "QTimer")
        return {};
    return {fields.at(1).toDouble(), fields.at(4).toDouble(), fields.at(6).toDouble()};
}

// A handler that sleeps: its length is mostly neither CPU nor core wait,
// as a wait for the X server's answer is.
void TestHandlerMeter::sleepIsNeitherCpuNorCoreWait()
{
    const Stretch s = measure([] {
        const timespec pause = {0, 30 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    });
    QVERIFY2(s.length >= 30, qPrintable(QString::number(s.length)));
    QVERIFY2(s.coreWait >= 0, "no core wait logged");
    QVERIFY2(s.length - s.cpu - s.coreWait >= 25,
             qPrintable(QStringLiteral("length %1, CPU %2, core wait %3").arg(s.length).arg(s.cpu).arg(s.coreWait)));
}

// A handler that computes while another thread computes on the same core
// waits for that core about as long as it computes.
void TestHandlerMeter::sharedCoreIsCoreWait()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    QCOMPARE(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int core = 0;
    while (!CPU_ISSET(core, &allowed))
        ++core;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    QCOMPARE(sched_setaffinity(0, sizeof one, &one), 0);
    std::atomic<bool> stop{false};
    std::thread rival([&stop, one] {
        sched_setaffinity(0, sizeof one, &one);
        while (!stop.load()) {
        }
    });
    const Stretch s = measure([] { spin(40); });
    stop = true;
    rival.join();
    sched_setaffinity(0, sizeof allowed, &allowed);
    QVERIFY2(s.cpu >= 40, qPrintable(QString::number(s.cpu)));
    QVERIFY2(s.coreWait >= 10,
             qPrintable(QStringLiteral("length %1, CPU %2, core wait %3").arg(s.length).arg(s.cpu).arg(s.coreWait)));
    QVERIFY(s.coreWait <= s.length - s.cpu + 5);
}

ZZ_TEST_GUILESS_MAIN(TestHandlerMeter)
#include "TestHandlerMeter.moc"
