#include "client/server/netlinkmonitor.h"

#include "client/common/threadends.h"

#include <QDebug>
#include <QHash>
#include <QMutex>
#include <QVector>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const int kDefaultIntervalMs = 1000;
// How long the end of the application waits for a polling pass.
const int kEndWaitMs = 3000;

std::atomic<NetlinkMonitor *> g_monitor{nullptr};
QMutex g_monitorMutex;

// Tests may poll faster; the product never sets this.
int intervalOverride(int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("ZUZUZOZO_TEST_NETLINK_INTERVAL_MS", &ok);
    return ok && value > 0 ? value : fallback;
}

// A network interface as the kernel lists it: its name and IFF_* flags.
struct Interface
{
    QString name;
    unsigned int flags;
};

bool isWatched(const Interface &iface)
{
    if (iface.flags & (IFF_LOOPBACK | IFF_POINTOPOINT))
        return false;
    const QString name = iface.name.toLower();
    return !name.startsWith(QLatin1String("vm")) && !name.startsWith(QLatin1String("npcap"));
}

bool isUpAndRunning(const Interface &iface)
{
    return (iface.flags & IFF_UP) && (iface.flags & IFF_RUNNING);
}

bool isLinkEntry(const ifaddrs &entry)
{
    return entry.ifa_addr && entry.ifa_addr->sa_family == AF_PACKET;
}

// Adds an entry of the kernel's list: each interface comes once, with the
// flags of its link entry, else of its first entry. A name with ':' is the
// label of an address, not an interface (no interface name holds one).
void addEntry(QVector<Interface> *interfaces, const ifaddrs &entry)
{
    const QString name = QString::fromUtf8(entry.ifa_name);
    if (name.isEmpty() || name.contains(QLatin1Char(':')))
        return;
    const auto known = std::find_if(interfaces->begin(), interfaces->end(),
                                    [&name](const Interface &iface) { return iface.name == name; });
    if (known == interfaces->end())
        interfaces->append({name, entry.ifa_flags});
    else if (isLinkEntry(entry))
        known->flags = entry.ifa_flags;
}

// Every interface once, in the kernel's order; none when it cannot be asked.
QVector<Interface> allInterfaces()
{
    QVector<Interface> interfaces;
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0) {
        qWarning() << "cannot list the network interfaces:" << qt_error_string(errno);
        return interfaces;
    }
    for (const ifaddrs *entry = list; entry; entry = entry->ifa_next)
        addEntry(&interfaces, *entry);
    ::freeifaddrs(list);
    return interfaces;
}

} // namespace

class NetlinkMonitorPrivate
{
public:
    NetlinkMonitorPrivate(NetlinkMonitor *q, int intervalMs)
        : q(q)
        , interval(intervalMs < 0 ? kDefaultIntervalMs : intervalMs)
    {
        int running = 0;
        for (const Interface &iface : allInterfaces()) {
            allNames << iface.name;
            if (!isWatched(iface))
                continue;
            watchedNames << iface.name;
            running += isUpAndRunning(iface);
        }
        runningCount = running;
    }

    // Asks the kernel for the interface flags; any failure counts as down.
    static bool isRunning(const QString &name)
    {
        const QByteArray bytes = name.toUtf8();
        // The kernel's name field holds 15 bytes and a terminator; a longer
        // name cannot be asked for and would name another interface if cut.
        if (bytes.isEmpty() || bytes.size() >= IFNAMSIZ)
            return false;
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        if (fd < 0)
            return false;
        struct ifreq request;
        std::memset(&request, 0, sizeof(request));
        std::memcpy(request.ifr_name, bytes.constData(), size_t(bytes.size()));
        const bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
        ::close(fd);
        return ok && (request.ifr_flags & IFF_RUNNING);
    }

    NetlinkMonitor *q;
    QStringList watchedNames;
    QStringList allNames;
    std::atomic<int> runningCount{0};
    int interval;
    ThreadEnds::StopFlag stopped;
};

NetlinkMonitor *NetlinkMonitor::instance()
{
    if (!g_monitor.load()) {
        QMutexLocker lock(&g_monitorMutex);
        if (!g_monitor.load()) {
            g_monitor.store(new NetlinkMonitor(nullptr, intervalOverride(kDefaultIntervalMs)));
            // Kept for the rest of the process: checkers hold it.
            ThreadEnds::add([] {
                NetlinkMonitor *monitor = g_monitor.load();
                ThreadEnds::stopThread(monitor, [monitor] { monitor->stop(); }, kEndWaitMs);
            });
        }
    }
    return g_monitor.load();
}

NetlinkMonitor::NetlinkMonitor(QObject *parent, int intervalMs)
    : QThread(parent)
    , d(new NetlinkMonitorPrivate(this, intervalMs))
{
}

NetlinkMonitor::~NetlinkMonitor()
{
    d->stopped.stop();
    wait();
    delete d;
}

int NetlinkMonitor::runningCount() const
{
    return d->runningCount;
}

void NetlinkMonitor::interfaceNames(QStringList &names, bool all) const
{
    names = all ? d->allNames : d->watchedNames;
}

void NetlinkMonitor::stop()
{
    d->stopped.stop();
}

void NetlinkMonitor::run()
{
    const int interval = d->interval;
    QHash<QString, bool> lastState;
    for (bool go = !d->stopped.isStopped(); go; go = d->stopped.pause(interval)) {
        int count = d->runningCount;
        for (const QString &name : qAsConst(d->watchedNames)) {
            const bool running = NetlinkMonitorPrivate::isRunning(name);
            const auto seen = lastState.constFind(name);
            if (d->stopped.isStopped())
                return;
            if (seen != lastState.constEnd() && seen.value() != running) {
                emit netlinkChanged(name, running);
                count += running ? 1 : -1;
            }
            lastState.insert(name, running);
        }
        d->runningCount = count;
    }
}

#include "moc_netlinkmonitor.cpp"
