#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QProcess;

namespace TestEnv {

// A private dbus-daemon standing in for the system bus, with the default-deny
// policy of a system bus plus the bus policy the project ships
// (dist/org.polkit.vamzuzuzozo.conf), so tests run against the real policy.
// Construction starts the daemon and points DBUS_SYSTEM_BUS_ADDRESS at it (the
// previous value comes back on destruction); the socket lies in a short,
// unique directory under `parentDir` (/tmp, which other users may reach;
// a test process that may die without its destructors passes a directory
// its parent removes). Optionally a fake
// polkit authority (python3-dbusmock's polkitd template) answers
// CheckAuthorization on it. Everything started here is stopped in the
// destructor.
//
// QDBusConnection::systemBus() caches its connection: a test process that
// talks to the bus itself should use connect() below instead.
class PrivateBus
{
public:
    explicit PrivateBus(const QString &parentDir = QStringLiteral("/tmp"));
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    bool isValid() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }
    QString socketDir() const { return m_dir; }
    qint64 daemonPid() const;

    // A named connection of this process to the bus (made on first use).
    QString connectionName() const;

    // Starts the fake polkit authority (all actions denied at first);
    // returns when it owns org.freedesktop.PolicyKit1.
    bool startPolkit();
    void stopPolkit();
    // Actions the fake authority allows from now on.
    bool setAllowed(const QStringList &actionIds);
    // Makes the fake authority hold its answers (to test time-outs).
    bool setPolkitHang(bool hang);
    // Whether a held check has come in, and answering the held checks now
    // (with the actions allowed when they came).
    bool hasHangingPolkitCalls();
    bool releaseHangingPolkitCalls();

    // Waits until `name` has an owner on the bus.
    bool waitForName(const QString &name, int timeoutMs = 60000) const;

private:
    void stopDaemon();

    QString m_dir;
    QString m_address;
    QProcess *m_daemon = nullptr;
    QProcess *m_polkit = nullptr;
    QByteArray m_oldAddress;
    bool m_hadAddress = false;
};

} // namespace TestEnv
