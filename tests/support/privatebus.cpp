/*
 * Runs a dbus-daemon, and on request a mock polkit authority on it, as child processes of the
 * test. The constructor writes a configuration, starts the daemon, reads its address from standard
 * output and exports it, so children started afterwards find this bus as the system bus. Calls to
 * the authority go over one named connection of this process. Teardown runs the other way:
 * authority, connection, daemon, directory, environment.
 */
#include "tests/support/privatebus.h"

#include "tests/support/childprocess.h"
#include "tests/support/testenv.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace TestEnv {

namespace {

const char kPolkitName[] = "org.freedesktop.PolicyKit1";
const char kPolkitPath[] = "/org/freedesktop/PolicyKit1/Authority";
const char kMockInterface[] = "org.freedesktop.DBus.Mock";
// Bounds that only catch a hang: a loaded machine may take many seconds.
const int kHangMs = 60000;

// The private system bus the run uses too, with the project's policy and the
// stand-in authority's.
QString busConfig(const QString &socket, const QString &policyFile)
{
    // Fills the template's socket and include placeholders, with one include line for each of the
    // two policies. An unreadable template gives an empty string, which the constructor takes as
    // failure.
    QFile file(sourceDir() + QStringLiteral("/tools/private-bus/system-bus.conf.in"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QString includes;
    for (const QString &policy : {policyFile, sourceDir() + QStringLiteral("/tests/support/standin-authority.conf")})
        includes += QStringLiteral("<include>%1</include>").arg(policy);
    return QString::fromUtf8(file.readAll())
        .replace(QLatin1String("@SOCKET@"), socket)
        .replace(QLatin1String("@INCLUDES@"), includes);
}

// Looks the connection up by name, so callers pass connectionName(), which makes it first. Blocks
// for up to a minute; a failure comes back as a message of another type than ReplyMessage, which
// is what the callers compare.
QDBusMessage mockCall(const QString &connection, const char *method, const QVariantList &args)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kPolkitName),
                                                       QLatin1String(kPolkitPath),
                                                       QLatin1String(kMockInterface),
                                                       QLatin1String(method));
    call.setArguments(args);
    return QDBusConnection(connection).call(call, QDBus::Block, kHangMs);
}

} // namespace

PrivateBus::PrivateBus(const QString &parentDir)
{
    // Saved before any early return, since the destructor restores the variable even when the bus
    // did not start.
    m_hadAddress = qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS");
    m_oldAddress = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");

    QByteArray tmpl = QFile::encodeName(parentDir) + "/zzbus-XXXXXX";
    // mkdtemp() replaces the X's in place, so the same buffer holds the real directory name
    // afterwards.
    if (!::mkdtemp(tmpl.data()))
        return;
    m_dir = QString::fromLocal8Bit(tmpl);
    // Other users (tests that drop privileges) must reach the socket.
    ::chmod(tmpl.constData(), 0755);

    const QString socket = m_dir + QStringLiteral("/s");
    const QString policy = sourceDir() + QStringLiteral("/dist/org.polkit.vamzuzuzozo.conf");
    const QString config = m_dir + QStringLiteral("/bus.conf");
    QFile f(config);
    const QString text = busConfig(socket, policy);
    if (text.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0)
        return;
    // Closing flushes the text to disk before the daemon reads it.
    f.close();

    // In the foreground, as our own child: it goes with the test even when
    // the test crashes (a forked daemon would outlive it).
    m_daemon = new ChildProcess;
    m_daemon->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_daemon->start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                     QStringLiteral("--nopidfile"), QStringLiteral("--nosyslog"),
                     QStringLiteral("--print-address=1")});
    QElapsedTimer waited;
    waited.start();
    QByteArray out;
    // The address may arrive in pieces, and the newline marks its end. The loop also ends when the
    // daemon exits early, for instance over a bad configuration.
    while (!out.contains('\n') && m_daemon->state() != QProcess::NotRunning
           && waited.elapsed() < kHangMs) {
        m_daemon->waitForReadyRead(int(kHangMs - waited.elapsed()));
        out += m_daemon->readAllStandardOutput();
    }
    const QByteArray address = out.trimmed();
    if (!address.startsWith("unix:")) {
        stopDaemon();
        return;
    }
    // Set only here, so isValid() is true only after the daemon has reported its address. The
    // environment is left alone on the failing paths.
    m_address = QString::fromLatin1(address);
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.toLatin1());
}

PrivateBus::~PrivateBus()
{
    // Comes first because stopPolkit() asks the bus whether the name has gone, which needs the
    // daemon still running.
    stopPolkit();
    if (!m_address.isEmpty())
        QDBusConnection::disconnectFromBus(connectionName());
    // The daemon unlinks its socket as it exits; removing the directory
    // meanwhile would race with that and leave the directory behind.
    stopDaemon();
    if (!m_dir.isEmpty()) {
        QDir(m_dir).removeRecursively();
        QDir().rmdir(m_dir);
    }
    // A variable that was unset must be removed again, not set to an empty value; the flag tells
    // the two cases apart.
    if (m_hadAddress)
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_oldAddress);
    else
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

qint64 PrivateBus::daemonPid() const
{
    return m_daemon ? m_daemon->processId() : 0;
}

// Does nothing without a daemon, so the constructor's failure path and the destructor can both
// call it. The daemon is asked to end first and killed only if it has not done so within a minute.
void PrivateBus::stopDaemon()
{
    if (!m_daemon)
        return;
    m_daemon->terminate();
    if (!m_daemon->waitForFinished(kHangMs)) {
        m_daemon->kill();
        m_daemon->waitForFinished(kHangMs);
    }
    delete m_daemon;
    m_daemon = nullptr;
}

QString PrivateBus::connectionName() const
{
    // The unique directory is part of the name, so two buses in one process do not share a
    // connection. Later calls find the open connection by this name.
    const QString name = QStringLiteral("zz-private-bus-") + m_dir;
    if (!QDBusConnection(name).isConnected())
        QDBusConnection::connectToBus(m_address, name);
    return name;
}

bool PrivateBus::waitForName(const QString &name, int timeoutMs) const
{
    QDBusConnection bus(connectionName());
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        // A connection without an interface counts as the name not being there yet. Events are
        // processed between the checks, every 20 ms, so the calling thread's other work is not
        // stalled.
        if (bus.interface() && bus.interface()->isServiceRegistered(name).value())
            return true;
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    return false;
}

bool PrivateBus::startPolkit()
{
    if (m_polkit)
        return true;
    m_polkit = new ChildProcess;
    m_polkit->setProcessChannelMode(QProcess::ForwardedChannels);
    // With --system the mock joins the bus named by DBUS_SYSTEM_BUS_ADDRESS, which the constructor
    // has pointed at this daemon.
    m_polkit->start(TestEnv::python(), {QStringLiteral("-m"), QStringLiteral("dbusmock"),
                               QStringLiteral("--system"), QStringLiteral("--template"),
                               QStringLiteral("polkitd")});
    // A started process is not enough: calls sent before it owns the name would find no authority.
    if (!m_polkit->waitForStarted(kHangMs) || !waitForName(QLatin1String(kPolkitName))) {
        stopPolkit();
        return false;
    }
    return true;
}

void PrivateBus::stopPolkit()
{
    if (!m_polkit)
        return;
    m_polkit->terminate();
    if (!m_polkit->waitForFinished(3000)) {
        m_polkit->kill();
        m_polkit->waitForFinished(3000);
    }
    delete m_polkit;
    m_polkit = nullptr;
    // Wait until the bus has seen the name go.
    QDBusConnection bus(connectionName());
    // The process may be gone before the bus has dropped its name. Without this wait a following
    // startPolkit() could take the old name for the new authority and return too early.
    QElapsedTimer waited;
    waited.start();
    while (bus.interface()->isServiceRegistered(QLatin1String(kPolkitName)).value()
           && waited.elapsed() < kHangMs)
        QThread::msleep(20);
}

bool PrivateBus::setAllowed(const QStringList &actionIds)
{
    // The braces wrap the whole list as one argument, an array of strings, instead of one argument
    // for each action.
    return mockCall(connectionName(), "SetAllowed", {actionIds}).type()
           == QDBusMessage::ReplyMessage;
}

bool PrivateBus::setPolkitHang(bool hang)
{
    return mockCall(connectionName(), "SimulateHang", {hang}).type() == QDBusMessage::ReplyMessage;
}

bool PrivateBus::hasHangingPolkitCalls()
{
    const QDBusMessage reply = mockCall(connectionName(), "HaveHangingCalls", {});
    // A failed call and a reply without arguments both read as false, the same as no held check.
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
}

bool PrivateBus::releaseHangingPolkitCalls()
{
    return mockCall(connectionName(), "ReleaseHangingCalls", {}).type()
           == QDBusMessage::ReplyMessage;
}

} // namespace TestEnv
