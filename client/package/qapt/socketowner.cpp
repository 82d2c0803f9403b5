#include "client/package/qapt/socketowner.h"

#include <QFile>
#include <QList>

#include <unistd.h>

namespace QApt {

namespace {

// An address column of /proc/net/udp or udp6 that a datagram from the
// loopback can have come from: the wildcard or a loopback address. The
// table prints each 32-bit word in host (little-endian) order, so 127.0.0.1
// is 0100007F and ::1 ends in 01000000.
bool isLocalBinding(const QByteArray &hex)
{
    if (hex.count('0') == hex.size())
        return true;
    if (hex.size() == 8)
        return hex.endsWith("7F");
    return hex == "00000000000000000000000001000000"
           || (hex.startsWith("0000000000000000FFFF0000") && hex.endsWith("7F"));
}

// Adds the owners of the local sockets on `port` in one socket table.
void collectOwners(const QString &table, quint16 port, QList<uint> &owners)
{
    QFile file(table);
    if (!file.open(QIODevice::ReadOnly))
        return;
    file.readLine(); // column titles
    while (!file.atEnd()) {
        const QList<QByteArray> columns = file.readLine().simplified().split(' ');
        const QList<QByteArray> local = columns.value(1).split(':');
        bool okPort = false;
        bool okUid = false;
        if (columns.size() < 8 || local.size() != 2)
            continue;
        const uint localPort = local.at(1).toUInt(&okPort, 16);
        const uint uid = columns.at(7).toUInt(&okUid);
        if (okPort && okUid && localPort == port && isLocalBinding(local.at(0)))
            owners << uid;
    }
}

QList<uint> ownersOf(quint16 port)
{
    QList<uint> owners;
    collectOwners(QStringLiteral("/proc/net/udp"), port, owners);
    collectOwners(QStringLiteral("/proc/net/udp6"), port, owners);
    return owners;
}

} // namespace

bool udpSocketOwner(quint16 port, uid_t *owner)
{
    const QList<uint> owners = ownersOf(port);
    if (owners.isEmpty())
        return false;
    *owner = uid_t(owners.first());
    // Sockets of two users on one port: report one that is not root.
    for (uint uid : owners) {
        if (uid != 0)
            *owner = uid_t(uid);
    }
    return true;
}

} // namespace QApt
