#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QUdpSocket>
#include <QtTest>

#include "tests/support/testmain.h"
#include "tests/updater/updaterfixture.h"
#include "updater/mainwindow.h"
#include "updater/resources.h"
#include "updater/taskmanager.h"

using Updater::MainWindow;

namespace {

// Compared byte for byte with what the script read, so the space before the line end counts.
const QByteArray kInstall = "install zeb-zuzuzozo \r\n";
const QByteArray kExit = "exit\r\n";
const int kWait = 60000;

// A report as the script sends it; "%k" stands for the key of the run.
QByteArray report(const QByteArray &status, const QByteArray &percent = QByteArray())
{
    // Gives seven fields: action, package, status, two empty ones, key and percent.
    // report("inprogress", "42") becomes "install;zeb-zuzuzozo;inprogress;;;%k;42"; without a
    // percent the last semicolon stays, so the seventh field is present but empty.
    return "install;zeb-zuzuzozo;" + status + ";;;%k;" + percent;
}

} // namespace

// The course of one update against a stand-in package script: what the
// window shows, the exact bytes the script receives, and which end follows
// from which report.
class TestUpdaterMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Updater::initResources(); }
    void progressMovesBarOnly_data();
    void progressMovesBarOnly();
    void ends_data();
    void ends();
    void failsBeforeInstall_data();
    void failsBeforeInstall();
    void installWaitsForClientExit();

private:
    // `datagram` with "%k" standing for the key the updater handed the script
    // (the stand-in keeps it before it reads anything else).
    void send(const UpdaterFixture &fx, QByteArray datagram)
    {
        // The placeholder is replaced wherever it stands, so a row can spoil the key on purpose:
        // "%k0" becomes the right key with one character too many.
        datagram.replace("%k", fx.daemonKey());
        QCOMPARE(m_sender.writeDatagram(datagram, QHostAddress::LocalHost, quint16(fx.port())),
                 qint64(datagram.size()));
    }
    // All datagrams leave through this one socket, so loopback hands them over in sending order.
    // progressMovesBarOnly depends on that when its closing 33 stands for "everything before has
    // been handled".
    QUdpSocket m_sender;
    // Looks the label up by object name, so the window's widgets must keep the names used in these
    // tests.
    QLabel *label(MainWindow &w, const char *name) { return w.findChild<QLabel *>(name); }
};

void TestUpdaterMainWindow::progressMovesBarOnly_data()
{
    QTest::addColumn<QByteArrayList>("datagrams");
    QTest::addColumn<QString>("shown");

    QTest::newRow("42") << QByteArrayList{report("inprogress", "42")} << "42%";
    QTest::newRow("100 is no end") << QByteArrayList{report("inprogress", "100")} << "100%";
    QTest::newRow("150 clamped, no end") << QByteArrayList{report("inprogress", "150")} << "100%";
    QTest::newRow("-3 clamped") << QByteArrayList{report("inprogress", "-3")} << "0%";
    // An unreadable percent still counts as a report and shows 0%; the test waits for its progress
    // signal.
    QTest::newRow("not a number") << QByteArrayList{report("inprogress", "4x")} << "0%";
    // The datagrams before the last must be dropped without effect: too few fields, another action
    // or package, a leading NUL byte, or an empty or wrong key. Several carry a final status, so
    // accepting one would end or repair the update. The explicit length 35 counts the NUL and the
    // 34 characters after it; without it the array would stop at the NUL and be empty. The closing
    // 17 is what the row expects to see.
    QTest::newRow("short, foreign, mismatched, keyless")
        << QByteArrayList{QByteArray(),
                          "install;zeb-zuzuzozo",
                          "install;zeb-zuzuzozo;inprogress;;;%k",
                          "remove;zeb-zuzuzozo;success;;;%k;100",
                          "install;zeb-zuzuzozo-extra;manager failed;;;%k;",
                          "upgrade;zeb-zuzuzozo;cache broken;;;%k",
                          QByteArray("\0install;zeb-zuzuzozo;success;;;%k;", 35),
                          "garbage",
                          "install;zeb-zuzuzozo;success;;;;100",
                          "install;zeb-zuzuzozo;cache broken;;;%k0;",
                          report("inprogress", "17")}
        << "17%";
}

// Reports move the bar and never end the update; a last datagram shows that
// every earlier one has been handled.
void TestUpdaterMainWindow::progressMovesBarOnly()
{
    QFETCH(QByteArrayList, datagrams);
    QFETCH(QString, shown);
    UpdaterFixture fx;
    QVERIFY(fx.isValid());
    MainWindow window;
    window.start(QString());
    QTRY_COMPARE_WITH_TIMEOUT(fx.daemonStdin(), kInstall, kWait);

    for (const QByteArray &datagram : datagrams)
        send(fx, datagram);
    // The x and y fill the two fields that report() leaves empty, showing that their content
    // doesn't matter. No row expects 33, so seeing it proves that this datagram arrived.
    send(fx, "install;zeb-zuzuzozo;inprogress;x;y;%k;33");
    QTRY_COMPARE_WITH_TIMEOUT(label(window, "labelProgress")->text(), QStringLiteral("33%"), kWait);
    QCOMPARE(window.findChild<QProgressBar *>("progressBar")->value(), 33);

    // Replay up to the last datagram of the row to see what it showed.
    MainWindow *w = &window;
    // The spy is created after the 33 has been shown, so what it catches belongs to the repeated
    // datagram and not to the first round.
    QSignalSpy shownSpy(w->taskManager(), &Updater::TaskManager::sigProgressChanged);
    send(fx, datagrams.last());
    QTRY_VERIFY_WITH_TIMEOUT(!shownSpy.isEmpty(), kWait);
    QCOMPARE(label(window, "labelProgress")->text(), shown);
    // Drops the percent sign, so "42%" is compared with the bar as 42.
    QCOMPARE(window.findChild<QProgressBar *>("progressBar")->value(), shown.chopped(1).toInt());
    QVERIFY(!window.isFinished());
    // Still the single install line: no report caused a second install or an "exit".
    QCOMPARE(fx.daemonStdin(), kInstall);

    // The frame refuses to close while the update runs.
    QWidget frame;
    // The window acts as event filter for a frame around it. close() returns false when the close
    // event is refused, which ends() checks the other way round once the update is over.
    frame.installEventFilter(&window);
    frame.show();
    QVERIFY(!frame.close());
}

void TestUpdaterMainWindow::ends_data()
{
    // Steps: "send <datagram>", "stdin <n>" (wait for n install lines),
    // "version <v>" (the installed version becomes v).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QByteArray>("mode");       // ZZ_DAEMON_MODE
    QTest::addColumn<QByteArray>("fixExit");    // ZZ_FIX_EXIT
    QTest::addColumn<bool>("refusingLauncher");
    QTest::addColumn<QByteArray>("written");    // the script's input at the end
    QTest::addColumn<bool>("restarted");
    QTest::addColumn<bool>("failureBox");
    QTest::addColumn<int>("fixes");

    const QByteArray once = kInstall + kExit;
    // The second install line is the new attempt after a repair.
    const QByteArray twice = kInstall + kInstall + kExit;
    QTest::newRow("success") << QStringList{"send success"} << QByteArray() << QByteArray()
                             << false << once << true << false << 0;
    QTest::newRow("failure, version unchanged")
        << QStringList{"send manager failed"} << QByteArray() << QByteArray() << false << once
        << false << true << 0;
    // The installed version decides here, not the report: it changed during the run, so a failed
    // status still leads to a restart of the client and exit code 0.
    QTest::newRow("failure, version changed")
        << QStringList{"version 2.0.0-1", "send downloadFailed"} << QByteArray() << QByteArray()
        << false << once << true << false << 0;
    QTest::newRow("cache broken once, repaired")
        << QStringList{"send cache broken", "stdin 2", "send success"} << QByteArray()
        << QByteArray() << false << twice << true << false << 1;
    // One repair per run: the second "cache broken" is final, so the count of fixes stays at 1.
    QTest::newRow("cache broken twice")
        << QStringList{"send cache broken", "stdin 2", "send cache broken"} << QByteArray()
        << QByteArray() << false << twice << false << true << 1;
    // The repair command exits with 1, so no second install is written and the script only gets
    // "exit".
    QTest::newRow("repair fails") << QStringList{"send cache broken"} << QByteArray()
                                  << QByteArray("1") << false << once << false << true << 1;
    QTest::newRow("no report") << QStringList{} << QByteArray() << QByteArray() << false << once
                               << false << true << 0;
    // The script is gone by itself, so there is nobody to send "exit" to and only the install line
    // was read.
    QTest::newRow("script exits silently")
        << QStringList{} << QByteArray("silent-exit") << QByteArray() << false << kInstall
        << false << true << 0;
    QTest::newRow("launcher refuses") << QStringList{} << QByteArray() << QByteArray() << true
                                      << QByteArray() << false << true << 0;
}

void TestUpdaterMainWindow::ends()
{
    QFETCH(QStringList, steps);
    QFETCH(QByteArray, mode);
    QFETCH(QByteArray, fixExit);
    QFETCH(bool, refusingLauncher);
    QFETCH(QByteArray, written);
    QFETCH(bool, restarted);
    QFETCH(bool, failureBox);
    QFETCH(int, fixes);

    UpdaterFixture fx;
    QVERIFY(fx.isValid());
    // Both are set in every row, even to an empty value, so that a mode from the row before can't
    // carry over.
    qputenv("ZZ_DAEMON_MODE", mode);
    qputenv("ZZ_FIX_EXIT", fixExit);
    // Only the rows without a final report wait for the limit.
    qputenv("ZUZUZOZO_UPDATER_TIMEOUT_MS", steps.isEmpty() ? "1500" : "600000");
    if (refusingLauncher)
        fx.useRefusingLauncher();
    BoxWatcher boxes;
    MainWindow window;
    // Connected before start(), so a close that happens inside start() is counted too.
    QSignalSpy closed(&window, &MainWindow::closed);
    window.start(QString());
    // A refused launcher starts no script, so waiting for its input would only run into the limit.
    // startsWith is used because "exit" may already follow the install line in rows that end
    // without a step.
    if (!refusingLauncher)
        QTRY_VERIFY_WITH_TIMEOUT(fx.daemonStdin().startsWith(kInstall), kWait);

    for (const QString &step : qAsConst(steps)) {
        // Everything after the first space, later spaces included: "send manager failed" gives
        // "manager failed". The "stdin 2" step holds back the next report until the second install
        // was read, so that it answers the second attempt.
        const QString arg = step.section(QLatin1Char(' '), 1);
        if (step.startsWith(QLatin1String("send ")))
            send(fx, report(arg.toUtf8()));
        else if (step.startsWith(QLatin1String("stdin ")))
            QTRY_COMPARE_WITH_TIMEOUT(fx.daemonStdin().count(kInstall), arg.toInt(), kWait);
        else if (step.startsWith(QLatin1String("version ")))
            fx.setInstalledVersion(arg);
    }
    QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, kWait);
    QVERIFY(window.isFinished());
    QCOMPARE(window.exitCode(), failureBox ? 1 : 0);
    // The script is a separate process and may record "exit" only after the window has closed,
    // hence the wait.
    QTRY_COMPARE_WITH_TIMEOUT(fx.daemonStdin(), written, kWait);
    QCOMPARE(fx.events().filter(QStringLiteral("FIX")).size(), fixes);

    if (restarted) {
        QTRY_COMPARE_WITH_TIMEOUT(fx.clientStarts().size(), 1, kWait);
        // The client came after the script had ended.
        const QStringList events = fx.events();
        const int end = events.indexOf(QStringLiteral("DAEMON-END"));
        QVERIFY(end >= 0);
        // indexOf gives -1 when no client start was logged, which fails here as well because end
        // is at least 0.
        QVERIFY(events.indexOf(QRegularExpression(QStringLiteral("^CLIENT-START .*"))) > end);
        // The success report carries no percent, so the 100% comes from the status itself. After
        // "downloadFailed" with a changed version the label stays at 0% although the client is
        // restarted.
        QCOMPARE(label(window, "labelProgress")->text(),
                 steps.last().endsWith(QLatin1String("success")) ? QStringLiteral("100%")
                                                                : QStringLiteral("0%"));
    } else {
        QVERIFY(fx.clientStarts().isEmpty());
    }
    if (failureBox) {
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.first().text, QStringLiteral("软件中心升级失败，请联系系统管理员！"));
        QCOMPARE(boxes.boxes.first().title, QStringLiteral("提示"));
        QCOMPARE(boxes.boxes.first().buttons, QStringList{QStringLiteral("确定")});
    } else {
        QVERIFY(boxes.boxes.isEmpty());
    }

    QWidget frame;
    frame.installEventFilter(&window);
    frame.show();
    QVERIFY(frame.close());

    // A report after the end changes nothing.
    const QString shown = label(window, "labelProgress")->text();
    send(fx, report("inprogress", "64"));
    // A change that must not happen can't be waited for, so the datagram gets a fixed 200 ms to
    // arrive. 64 differs from the 0% and 100% that the rows can end with.
    QTest::qWait(200);
    QCOMPARE(label(window, "labelProgress")->text(), shown);
}

void TestUpdaterMainWindow::failsBeforeInstall_data()
{
    QTest::addColumn<bool>("portTaken");
    QTest::addColumn<bool>("clientStays");
    QTest::addColumn<QByteArray>("written");
    // Nothing touched: the client keeps running, no script was started.
    QTest::newRow("reply port taken") << true << false << QByteArray();
    // A client alive 10 s after SIGTERM: the script only hears "exit".
    QTest::newRow("client stays") << false << true << kExit;
}

void TestUpdaterMainWindow::failsBeforeInstall()
{
    QFETCH(bool, portTaken);
    QFETCH(bool, clientStays);
    QFETCH(QByteArray, written);
    UpdaterFixture fx;
    QVERIFY(fx.isValid());
    QUdpSocket holder;
    // Bound before the window starts, so that the updater finds the port in use.
    if (portTaken)
        QVERIFY(holder.bind(QHostAddress::LocalHost, quint16(fx.port())));
    // The bool is written as 1 or 0.
    QProcess *client = fx.startClient(QString(), {QStringLiteral("ZZ_CLIENT_IGNORE_TERM=%1").arg(clientStays)});
    QVERIFY(client);

    BoxWatcher boxes;
    MainWindow window;
    QSignalSpy closed(&window, &MainWindow::closed);
    window.start(QString::number(client->processId()));
    QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, kWait);
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().text, QStringLiteral("软件中心升级失败，请联系系统管理员！"));
    QCOMPARE(window.exitCode(), 1);
    QCOMPARE(client->state(), QProcess::Running);
    // With the port taken the client must not even have been sent SIGTERM, so the port has to be
    // claimed before the client is asked to end.
    QCOMPARE(fx.events().contains(QStringLiteral("CLIENT-TERM")), clientStays);
    QTRY_COMPARE_WITH_TIMEOUT(fx.daemonStdin(), written, kWait);
    // The one start is the test's own; a failed update starts no further client.
    QCOMPARE(fx.clientStarts().size(), 1);
}

void TestUpdaterMainWindow::installWaitsForClientExit()
{
    UpdaterFixture fx;
    QVERIFY(fx.isValid());
    // The 700 ms between SIGTERM and exit leave room for a premature install to show up: it would
    // be logged before CLIENT-EXIT and break the expected order.
    QProcess *client = fx.startClient(QString(), {QStringLiteral("ZZ_CLIENT_EXIT_DELAY_MS=700")});
    QVERIFY(client);
    qputenv("ZZ_DAEMON_MODE", "succeed");

    MainWindow window;
    QSignalSpy closed(&window, &MainWindow::closed);
    window.start(QString::number(client->processId()));
    QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, kWait);
    // The anchors keep just these three event names, so starts and other entries don't disturb the
    // comparison.
    const QStringList events = fx.events().filter(QRegularExpression(QStringLiteral("^(CLIENT-(TERM|EXIT)|DAEMON-INSTALL)$")));
    QCOMPARE(events, (QStringList{"CLIENT-TERM", "CLIENT-EXIT", "DAEMON-INSTALL"}));
    QCOMPARE(window.exitCode(), 0);
    // Two starts: the client the test launched and the one the updater restarted.
    QTRY_COMPARE_WITH_TIMEOUT(fx.clientStarts().size(), 2, kWait);
}

ZZ_TEST_MAIN(TestUpdaterMainWindow)
#include "TestUpdaterMainWindow.moc"
