#include "client/server/networkchecker.h"

#include "client/common/threadends.h"

#include "client/server/netlinkmonitor.h"
#include "client/server/networkbackend.h"

#include <QDebug>
#include <QMutex>

#include <atomic>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

const int kDefaultIntervalMs = 5000;
const char kCheckNetPath[] = "/VAM_DudoDavuDevozu/software/checkNet";
const int kFailuresBeforeDisconnect = 3;
// How long the end of the application waits for a check under way.
const int kEndWaitMs = 3000;

std::atomic<NetworkChecker *> g_checker{nullptr};
QMutex g_checkerMutex;

// The first IPv4 address of `host` in dotted form, empty when the lookup fails.
QString lookupIPv4(const QString &host)
{
    if (host.isEmpty())
        return QString();
    struct addrinfo hints = {};
    hints.ai_family = AF_INET;
    struct addrinfo *found = nullptr;
    if (::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) != 0 || !found)
        return QString();
    char text[INET_ADDRSTRLEN] = {};
    const auto *address = reinterpret_cast<const struct sockaddr_in *>(found->ai_addr);
    const bool ok = ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)) != nullptr;
    ::freeaddrinfo(found);
    return ok ? QString::fromLatin1(text) : QString();
}

} // namespace

class NetworkCheckerPrivate
{
public:
    NetworkCheckerPrivate(NetworkChecker *q, int intervalMs)
        : q(q)
        , interval(intervalMs < 0 ? kDefaultIntervalMs : intervalMs)
    {
        monitor = NetlinkMonitor::instance();
        runningCount = monitor->runningCount();
        // Direct: the count changes in the monitor's thread, before the
        // monitor's next pass, and the connection exists before it starts.
        QObject::connect(monitor, &NetlinkMonitor::netlinkChanged, q,
                         [this](const QString &, bool curState) {
                             runningCount += curState ? 1 : -1;
                         },
                         Qt::DirectConnection);
        monitor->start();
    }

    bool checkHeartbeat() const
    {
        return NetworkBackend::instance()->heartbeat(host, port);
    }

    bool checkHttp() const
    {
        return NetworkBackend::instance()->answers(url + QLatin1String(kCheckNetPath));
    }

    NetworkChecker *q;
    NetlinkMonitor *monitor = nullptr;
    std::atomic<int> runningCount{0};
    int interval;
    QString url;
    QString hostName;
    QString host; // hostName's address, looked up by the checker's thread
    quint16 port = 0;
    ThreadEnds::StopFlag stopped;
};

NetworkChecker *NetworkChecker::instance()
{
    if (!g_checker.load()) {
        QMutexLocker lock(&g_checkerMutex);
        if (!g_checker.load()) {
            g_checker.store(new NetworkChecker(nullptr, kDefaultIntervalMs));
            // Kept for the rest of the process: widgets hold it.
            ThreadEnds::add([] {
                NetworkChecker *checker = g_checker.load();
                ThreadEnds::stopThread(checker, [checker] { checker->stop(); }, kEndWaitMs);
            });
        }
    }
    return g_checker.load();
}

NetworkChecker::NetworkChecker(QObject *parent, int intervalMs)
    : QThread(parent)
    , d(new NetworkCheckerPrivate(this, intervalMs))
{
}

NetworkChecker::~NetworkChecker()
{
    // The monitor is shared by every checker of the process and keeps
    // running; only this checker's link to it goes.
    QObject::disconnect(d->monitor, nullptr, this, nullptr);
    d->stopped.stop();
    wait();
    delete d;
}

void NetworkChecker::setUrl(const QString &url)
{
    d->url = url;
}

void NetworkChecker::setServer(const QString &host, quint16 port)
{
    d->hostName = host;
    d->port = port;
}

void NetworkChecker::stop()
{
    d->stopped.stop();
}

void NetworkChecker::run()
{
    d->host = lookupIPv4(d->hostName);
    bool connected = true;
    int failures = 0;
    const int interval = d->interval;
    for (bool go = !d->stopped.isStopped(); go; go = d->stopped.pause(interval)) {
        if (d->runningCount <= 0) {
            if (connected) {
                qDebug() << "notice disconnect for local interface disactive";
                emit networkDisconnected();
            }
            connected = false;
            continue;
        }
        const bool reachable = d->checkHeartbeat() || d->checkHttp();
        if (d->stopped.isStopped())
            return; // the application may be ending: nobody listens
        if (reachable) {
            failures = 0;
            if (!connected) {
                qDebug() << "notice connect for heartbeat check";
                emit networkConnected();
                connected = true;
            }
        } else if (connected && failures < kFailuresBeforeDisconnect) {
            if (++failures == kFailuresBeforeDisconnect) {
                qDebug() << "notice disconnect for heartbeat check";
                emit networkDisconnected();
                connected = false;
            }
        }
    }
}

#include "moc_networkchecker.cpp"
