#include "client/server/netlinkmonitor.h"
#include "tests/support/testenv.h"
#include "tests/support/testmain.h"

#include <QMap>
#include <QNetworkInterface>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

// The interface rules in this process, and the monitor with the checker
// inside a network namespace of their own, where interfaces can be made and
// taken down (tests/server/netnshelper.cpp).
class TestNetlinkMonitor : public QObject
{
    Q_OBJECT
private slots:
    void watchesNoLoopback();
    void namespaceRun();
};

void TestNetlinkMonitor::watchesNoLoopback()
{
    NetlinkMonitor monitor(nullptr, 50);
    QStringList watched, all;
    monitor.interfaceNames(watched, false);
    monitor.interfaceNames(all, true);
    for (const QString &name : watched)
        QVERIFY2(all.contains(name), qPrintable(name));
    // Every interface once, in the kernel's order, as Qt's own list has them.
    QStringList qtNames;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces())
        qtNames << iface.name();
    QCOMPARE(all, qtNames);
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        if (iface.flags() & QNetworkInterface::IsLoopBack) {
            QVERIFY(all.contains(iface.name()));
            QVERIFY(!watched.contains(iface.name()));
        }
    }
    QVERIFY(monitor.runningCount() <= watched.size());
}

void TestNetlinkMonitor::namespaceRun()
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
        QSKIP("unshare or ip is missing: no network namespace for this test");
    QProcess probe;
    probe.start(unshare, {QStringLiteral("-n"), QStringLiteral("true")});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
        QSKIP("cannot make a network namespace here (needs root or CAP_SYS_ADMIN)");

    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(unshare, {QStringLiteral("-n"), TestEnv::builtProgram(QStringLiteral("zz_netns_helper"))});
    QVERIFY(helper.waitForFinished(60000));
    const QString output = QString::fromUtf8(helper.readAllStandardOutput());
    if (helper.exitCode() == 77)
        QSKIP(qPrintable(output.trimmed()));
    QCOMPARE(helper.exitCode(), 0);

    QMap<QString, QString> facts;
    QStringList links;
    for (const QString &line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString key = line.section(QLatin1Char(' '), 0, 0);
        const QString value = line.section(QLatin1Char(' '), 1);
        if (key == QLatin1String("LINK"))
            links << value;
        else
            facts.insert(key, value);
    }
    QVERIFY2(facts.contains(QStringLiteral("DONE")), qPrintable(output));

    // Loopback, VMnet8, npcap0 and the point-to-point tun0 are never watched;
    // dummy0 counts once with its addresses, and an address label is no
    // interface of its own.
    QCOMPARE(facts.value(QStringLiteral("WATCHED")), QStringLiteral("dummy0"));
    const QStringList all = facts.value(QStringLiteral("ALL")).split(QLatin1Char(','));
    for (const char *name : {"lo", "dummy0", "VMnet8", "npcap0"})
        QVERIFY2(all.count(QLatin1String(name)) == 1, name);
    QVERIFY2(!all.contains(QStringLiteral("dummy0:1")), qPrintable(all.join(',')));
    // Only the watched interface's changes are reported: not the interface
    // made after the start, nor VMnet8.
    QCOMPARE(links, (QStringList{QStringLiteral("dummy0 0"), QStringLiteral("dummy0 1")}));

    // With the server reachable nothing is announced until the interface goes
    // down; then at once, not after three failed passes, and no check is
    // made while it is down.
    QCOMPARE(facts.value(QStringLiteral("QUIET")), QStringLiteral("0 0"));
    const int passes = facts.value(QStringLiteral("PASSES_BEFORE_DOWN_EVENT")).toInt();
    QVERIFY2(passes >= 0 && passes < 3, qPrintable(output));
    QCOMPARE(facts.value(QStringLiteral("REQUESTS_WHILE_DOWN")), QStringLiteral("0"));
    QCOMPARE(facts.value(QStringLiteral("UP_EVENTS")), QStringLiteral("1 1"));
}

ZZ_TEST_GUILESS_MAIN(TestNetlinkMonitor)
#include "TestNetlinkMonitor.moc"
