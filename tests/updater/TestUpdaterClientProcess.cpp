/*
 * Tests how the updater picks and ends the client process it is told about: first the text of a
 * pid is parsed, then a process is opened by that pid and an application directory, then it is
 * stopped. The refusal rows and the accepting test run the same open, spy and stop sequence
 * against real child processes. They judge the result by the stopped signal, by whether the
 * process lives, and by the lines the client writes to the fixture's events.
 */
#include <QSignalSpy>
#include <QtTest>

#include <csignal>

#include "tests/support/testmain.h"
#include "tests/updater/updaterfixture.h"
#include "updater/clientprocess.h"

using Updater::ClientProcess;

// Which process the updater may stop: only the store client of its own
// application directory, running as its own user.
class TestUpdaterClientProcess : public QObject
{
    Q_OBJECT

private slots:
    void parsePid_data();
    void parsePid();
    void notTheClient_data();
    void notTheClient();
    void clientIsStopped();

private:
    // Signal 0 delivers nothing and only asks whether the pid exists and may be signalled.
    static bool alive(qint64 pid) { return ::kill(pid_t(pid), 0) == 0; }
};

void TestUpdaterClientProcess::parsePid_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<int>("pid");
    QTest::newRow("none") << QString() << 0;
    QTest::newRow("letters") << "abc" << 0;
    QTest::newRow("negative") << "-5" << 0;
    QTest::newRow("zero") << "0" << 0;
    // QString::toInt would take this row and the next as 12, so plain number conversion is not
    // strict enough; 0 stands for refused.
    QTest::newRow("plus sign") << "+12" << 0;
    QTest::newRow("blank") << " 12" << 0;
    QTest::newRow("trailing text") << "12x" << 0;
    // 99999999999 exceeds 2147483647, the largest 32-bit pid, and must give 0, not a wrapped
    // number.
    QTest::newRow("too large") << "99999999999" << 0;
    QTest::newRow("pid") << "4321" << 4321;
}

void TestUpdaterClientProcess::parsePid()
{
    QFETCH(QString, argument);
    QFETCH(int, pid);
    QCOMPARE(int(ClientProcess::parsePid(argument)), pid);
}

void TestUpdaterClientProcess::notTheClient_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("sleep of the same user") << "sleep";
    QTest::newRow("another user's client") << "other-user";
    QTest::newRow("client copy outside the application directory") << "copy";
}

void TestUpdaterClientProcess::notTheClient()
{
    QFETCH(QString, kind);
    UpdaterFixture fx;
    QVERIFY(fx.isValid());
    QProcess process;
    if (kind == QLatin1String("sleep")) {
        process.start(QStringLiteral("sleep"), {QStringLiteral("300")});
    } else if (kind == QLatin1String("other-user")) {
        if (::getuid() != 0)
            QSKIP("needs root to run a process as another user");
        // The client of the application directory itself, as user nobody.
        QFile::setPermissions(fx.root().root(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                    | QFile::ExeOther | QFile::ReadOther);
        // setpriv replaces itself with the client, so processId() is the client's own pid.
        process.start(QStringLiteral("setpriv"),
                      {"--reuid=65534", "--regid=65534", "--clear-groups",
                       fx.appDir() + QStringLiteral("/pril-zuzuzozo")});
    } else {
        // The file name stays the same, so only the directory tells this process from the real
        // client.
        const QString copy = fx.root().path(QStringLiteral("/elsewhere/pril-zuzuzozo"));
        QDir().mkpath(QFileInfo(copy).path());
        QVERIFY(QFile::copy(fx.appDir() + QStringLiteral("/pril-zuzuzozo"), copy));
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner);
        process.start(copy, QStringList());
    }
    QVERIFY(process.waitForStarted(60000));
    // Output shows that the client itself is running; before that the pid could still be setpriv.
    // sleep prints nothing, so waiting on it would time out.
    if (kind != QLatin1String("sleep"))
        QVERIFY(process.waitForReadyRead(60000));

    ClientProcess client;
    QVERIFY(!client.open(QString::number(process.processId()), fx.appDir()));
    QSignalSpy stopped(&client, &ClientProcess::stopped);
    // Even after a refused open, stop() must report stopped once, so a caller waiting for it goes
    // on. The process is checked only after that.
    client.stop();
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 60000);
    QVERIFY(alive(process.processId()));
    QVERIFY(!fx.events().contains(QStringLiteral("CLIENT-TERM")));
    process.kill();
    process.waitForFinished(60000);
}

void TestUpdaterClientProcess::clientIsStopped()
{
    UpdaterFixture fx;
    QVERIFY(fx.isValid());
    // The delay keeps the client alive for a while after it is asked to end, so a stopped signal
    // sent too early would arrive before CLIENT-EXIT is written.
    QProcess *process = fx.startClient(QString(), {QStringLiteral("ZZ_CLIENT_EXIT_DELAY_MS=300")});
    QVERIFY(process);

    ClientProcess client;
    QVERIFY(client.open(QString::number(process->processId()), fx.appDir()));
    QSignalSpy stopped(&client, &ClientProcess::stopped);
    client.stop();
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 60000);
    QCOMPARE(stopped.first().first().toBool(), true);
    // Gone means ended: the exit line is written before the process ends.
    QVERIFY(fx.events().contains(QStringLiteral("CLIENT-EXIT")));
    // QProcess notices the exit through the event loop, which may be later than the stopped
    // signal.
    QTRY_COMPARE_WITH_TIMEOUT(process->state(), QProcess::NotRunning, 60000);
    QCOMPARE(process->exitCode(), 0);
}

ZZ_TEST_GUILESS_MAIN(TestUpdaterClientProcess)
#include "TestUpdaterClientProcess.moc"
