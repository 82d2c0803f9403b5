// The application ends while the package engine module downloads and a
// picture decodes, many times over and under load: every run must end on
// its own, with status 0, without giving up on a thread ("left running"),
// and nothing of it may run, log or crash after the end of main (the probe
// prints a marker there, last).
#include "tests/package/downloadfixture.h"
#include "tests/support/testenv.h"
#include "tests/support/testmain.h"

#include <QHostAddress>
#include <QProcess>
#include <QUdpSocket>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

const char kEndMarker[] = "probe: end of main";
const char kPackage[] = "zz-mailbird";
const char kPackageFile[] = "zz-mailbird_2.9-1_all.deb";
const int kRuns = 24;
const int kAtOnce = 2;
const int kBusyThreads = 2;

int freeUdpPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return socket.localPort();
}

// Two processors kept busy while it lives: the probes compete for the rest,
// as on a loaded two-core machine, without starving the suites beside it.
class BusyLoad
{
public:
    BusyLoad()
    {
        for (int i = 0; i < kBusyThreads; ++i)
            m_threads.emplace_back([this] {
                while (!m_stop.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~BusyLoad()
    {
        m_stop = true;
        for (std::thread &thread : m_threads)
            thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// Why the run went wrong; empty when it ended cleanly.
QString problemOf(QProcess &probe)
{
    if (!probe.waitForFinished(120000))
        return QStringLiteral("did not end");
    const QByteArray errors = probe.readAllStandardError();
    const int marker = errors.lastIndexOf(kEndMarker);
    if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0 || marker < 0)
        return QStringLiteral("status %1, code %2: %3")
            .arg(probe.exitStatus()).arg(probe.exitCode()).arg(QString::fromLocal8Bit(errors.right(2000)));
    const QByteArray after = errors.mid(marker + int(qstrlen(kEndMarker))).trimmed();
    return after.isEmpty() ? QString() : QStringLiteral("after the end: ") + QString::fromLocal8Bit(after);
}

} // namespace

class TestEndWhileBusy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void endsCleanlyWhileADownloadAndADecodeRun();

private:
    DownloadFixture m_fx;
};

void TestEndWhileBusy::initTestCase()
{
    QString problem;
    QVERIFY2(m_fx.setUp(&problem), qPrintable(problem));
    // The package script's stand-in exits at once, the service is out of reach.
    qputenv("ZUZUZOZO_LAUNCHER", "/bin/true");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/zz-no-bus");
    // The download is still fetching whenever the probe ends.
    QVERIFY(m_fx.server.setFault(DownloadFixture::repoPath(kPackageFile), "delay", 120000));
    QVERIFY(!TestEnv::builtProgram("zz_end_while_busy_probe").isEmpty());
}

void TestEndWhileBusy::endsCleanlyWhileADownloadAndADecodeRun()
{
    const QString program = TestEnv::builtProgram("zz_end_while_busy_probe");
    BusyLoad load;
    QStringList problems;
    for (int run = 0; run < kRuns; run += kAtOnce) {
        std::vector<std::unique_ptr<QProcess>> probes;
        for (int i = 0; i < kAtOnce; ++i) {
            // Each with a reply port of its own.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("ZUZUZOZO_PACKAGE_PORT", QString::number(freeUdpPort()));
            probes.emplace_back(new QProcess);
            probes.back()->setProcessEnvironment(env);
            probes.back()->start(program, {kPackage});
        }
        for (auto &probe : probes) {
            const QString problem = problemOf(*probe);
            if (!problem.isEmpty())
                problems << problem;
        }
    }
    QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("%1 of %2 runs: %3")
                                                .arg(problems.size()).arg(kRuns).arg(problems.join("\n---\n"))));
}

ZZ_TEST_GUILESS_MAIN(TestEndWhileBusy)
#include "TestEndWhileBusy.moc"
