// Runs the network monitor inside a fresh network namespace (start it under
// `unshare -n`). It makes its own interfaces, starts the sample store server
// on the namespace's loopback, and prints what the monitor and the checker
// report while an interface goes down and up again. Output lines:
//   SKIP <reason>                       (exit code 77)
//   WATCHED <names>, ALL <names>        the monitor's interface lists
//   LINK <name> <0|1>                   netlinkChanged
//   QUIET <connected> <disconnected>    signals while everything ran
//   PASSES_BEFORE_DOWN_EVENT <n>        passes between interface down and networkDisconnected
//   REQUESTS_WHILE_DOWN <n>             connectivity requests while down
//   UP_EVENTS <connected> <disconnected>
//   DONE

#include "client/server/netlinkmonitor.h"
#include "client/server/networkchecker.h"
#include "tests/support/sampleserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QProcess>
#include <QTextStream>
#include <QThread>

#include <functional>

namespace {

const int kCheckInterval = 100;
const QString kCheckNet = QStringLiteral("/VAM_DudoDavuDevozu/software/checkNet");

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

void say(const QString &line)
{
    out() << line << '\n';
    out().flush();
}

bool ip(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("ip"), args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A running Ethernet-like interface; the dummy driver is not everywhere.
bool addInterface(const QString &name)
{
    for (const char *type : {"dummy", "ifb", "bridge"}) {
        if (ip({QStringLiteral("link"), QStringLiteral("add"), name, QStringLiteral("type"),
                QString::fromLatin1(type)})) {
            return ip({QStringLiteral("link"), QStringLiteral("set"), name, QStringLiteral("up")});
        }
    }
    return false;
}

bool setUp(const QString &name, bool up)
{
    return ip({QStringLiteral("link"), QStringLiteral("set"), name,
               up ? QStringLiteral("up") : QStringLiteral("down")});
}

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return done();
}

void pause(int ms)
{
    waitFor([] { return false; }, ms);
}

int checkNetRequests(const SampleServer &server)
{
    int count = 0;
    for (const auto &entry : server.requestLog())
        count += entry.toObject().value(QStringLiteral("path")).toString() == kCheckNet;
    return count;
}

int skip(const QString &reason)
{
    say(QStringLiteral("SKIP ") + reason);
    return 77;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")}))
        return skip(QStringLiteral("cannot bring up the loopback interface"));
    if (!addInterface(QStringLiteral("dummy0")))
        return skip(QStringLiteral("cannot create a virtual interface (no dummy, ifb or bridge driver)"));
    // An address under a label of its own, in the loopback range: no traffic
    // leaves the namespace.
    ip({QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("127.0.0.2/32"), QStringLiteral("dev"),
        QStringLiteral("dummy0"), QStringLiteral("label"), QStringLiteral("dummy0:1")});
    // Never watched: virtual-machine and capture adapters by name, in any case.
    addInterface(QStringLiteral("VMnet8"));
    addInterface(QStringLiteral("npcap0"));
    // Never watched: point-to-point.
    ip({QStringLiteral("tuntap"), QStringLiteral("add"), QStringLiteral("mode"), QStringLiteral("tun"),
        QStringLiteral("name"), QStringLiteral("tun0")});

    SampleServer server;
    if (!server.start())
        return skip(QStringLiteral("the sample server did not start inside the namespace"));

    qputenv("ZUZUZOZO_TEST_NETLINK_INTERVAL_MS", "50");
    NetlinkMonitor *monitor = NetlinkMonitor::instance();
    QStringList watched, all;
    monitor->interfaceNames(watched, false);
    monitor->interfaceNames(all, true);
    say(QStringLiteral("WATCHED ") + watched.join(QLatin1Char(',')));
    say(QStringLiteral("ALL ") + all.join(QLatin1Char(',')));
    QObject::connect(monitor, &NetlinkMonitor::netlinkChanged, &app,
                     [](const QString &name, bool state) {
                         say(QStringLiteral("LINK %1 %2").arg(name).arg(int(state)));
                     });

    // Every pass then reaches the connectivity request, which shows in the log.
    server.setFault(QStringLiteral("heartbeat"), QStringLiteral("close"));

    int connected = 0, disconnected = 0;
    NetworkChecker checker(nullptr, kCheckInterval);
    QObject::connect(&checker, &NetworkChecker::networkConnected, &app, [&] { ++connected; });
    QObject::connect(&checker, &NetworkChecker::networkDisconnected, &app, [&] { ++disconnected; });
    checker.setUrl(server.baseUrl());
    checker.setServer(QStringLiteral("127.0.0.1"), quint16(server.heartbeatPort()));
    checker.start();

    pause(600);
    // Interfaces that appear later, or that are not watched, change nothing.
    addInterface(QStringLiteral("late0"));
    setUp(QStringLiteral("VMnet8"), false);
    pause(300);
    setUp(QStringLiteral("late0"), false);
    setUp(QStringLiteral("VMnet8"), true);
    pause(300);
    say(QStringLiteral("QUIET %1 %2").arg(connected).arg(disconnected));

    // Counted in the checker's own passes, which a busy machine slows as
    // much as it slows the interface watch.
    const int passesBeforeDown = checkNetRequests(server);
    setUp(QStringLiteral("dummy0"), false);
    const bool down = waitFor([&] { return disconnected > 0; }, 60000);
    say(QStringLiteral("PASSES_BEFORE_DOWN_EVENT %1").arg(down ? checkNetRequests(server) - passesBeforeDown : -1));
    // A pass that began before the change may still be under way.
    pause(2 * kCheckInterval);
    const int before = checkNetRequests(server);
    pause(6 * kCheckInterval);
    say(QStringLiteral("REQUESTS_WHILE_DOWN %1").arg(checkNetRequests(server) - before));

    setUp(QStringLiteral("dummy0"), true);
    waitFor([&] { return connected > 0; }, 60000);
    pause(4 * kCheckInterval);
    say(QStringLiteral("UP_EVENTS %1 %2").arg(connected).arg(disconnected));

    checker.stop();
    checker.wait();
    say(QStringLiteral("DONE"));
    return 0;
}
