/*
 * Runs the service under test against a temporary root and a private bus, and gives tests ways to
 * call it, end it and read its log and memory use. The constructor prepares the configuration and
 * the caller program, so start() only has to launch the process and wait for its bus name. Each
 * launch adds a process group to m_groups, which outlives stop() and kill() and is swept in the
 * destructor. Calls go either over the fixture's own bus connection or through the caller program
 * under another uid.
 */
#include "servicefixture.h"

#include "tests/support/childprocess.h"

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The service leads a process group of its own, which the programs it starts
// (the unpack script, the package script) join.
class ServiceProcess : public ChildProcess
{
protected:
    // Runs in the child between fork and exec, so the group exists before the service can start
    // anything. The group id equals the service's pid, which lets start() record processId() as
    // the group.
    void setupChildProcess() override
    {
        ChildProcess::setupChildProcess();
        ::setpgid(0, 0);
    }
};

} // namespace

const QString ServiceFixture::appId = QStringLiteral("00aa11bb22cc33dd44ee55ff");
const QString ServiceFixture::secret = QStringLiteral("A1B2C3D4.00112233445566778899aabbccddeeff");
const QString ServiceFixture::signingKey = QStringLiteral("TestSigningKey0123456");

ServiceFixture::ServiceFixture()
    : m_root(new TestEnv::TempRoot), m_bus(new TestEnv::PrivateBus)
{
    const QString conf = m_root->path("/etc/zuzuzozo/service.conf");
    m_root->writeFile("/etc/zuzuzozo/service.conf",
                      "signingKey=" + signingKey.toLatin1() + "\nappIdList=" + appId.toLatin1()
                          + "\nappSecretList=" + secret.toLatin1() + "\n");
    ::chmod(QFile::encodeName(conf).constData(), 0600);
    QDir().mkpath(m_root->appDir() + QStringLiteral("/data"));

    // The caller program must be reachable by an unprivileged user.
    ::chmod(QFile::encodeName(m_callerDir.path()).constData(), 0755);
    m_caller = m_callerDir.path() + QStringLiteral("/zz-service-caller");
    QFile::copy(TestEnv::builtProgram(QStringLiteral("zz-service-caller")), m_caller);
    ::chmod(QFile::encodeName(m_caller).constData(), 0755);
}

ServiceFixture::~ServiceFixture()
{
    stop();
    endProcessGroups();
}

// A negative pid addresses the whole group, so programs that outlived the service are killed too.
// Signal 0 sends nothing and only tests whether the group still has a member.
void ServiceFixture::endProcessGroups()
{
    for (const qint64 group : qAsConst(m_groups)) {
        ::kill(pid_t(-group), SIGKILL);
        // A bound that only catches a hang: the killed are reaped at once.
        QDeadlineTimer deadline(10000);
        while (::kill(pid_t(-group), 0) == 0 && !deadline.hasExpired())
            QThread::msleep(10);
    }
    // Forgotten once ended, since the system may give the same ids to unrelated processes later.
    m_groups.clear();
}

bool ServiceFixture::start(const QStringList &extraEnv)
{
    if (!m_bus->isValid())
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZUZUZOZO_ROOT"), m_root->root());
    env.insert(QStringLiteral("ZUZUZOZO_APP_DIR"), m_root->appDir());
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_bus->address());
    // Only the first "=" splits, so "A=b=c" sets A to "b=c". Coming last, these entries can
    // override the ones above.
    for (const QString &kv : extraEnv)
        env.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
    m_service.reset(new ServiceProcess);
    m_service->setProcessEnvironment(env);
    // Appending keeps the output of earlier runs when a test restarts the service.
    m_service->setStandardOutputFile(m_root->path("/service.log"), QIODevice::Append);
    m_service->setStandardErrorFile(m_root->path("/service.log"), QIODevice::Append);
    m_service->start(TestEnv::builtProgram(QStringLiteral("zuzuzozo-service")), {QStringLiteral("-v")});
    // Recorded before the wait, so the group is swept even when startup fails later.
    if (m_service->processId() > 0)
        m_groups << m_service->processId();
    return m_service->waitForStarted(60000)
           && m_bus->waitForName(QStringLiteral("org.polkit.vamzuzuzozo"));
}

void ServiceFixture::stop()
{
    if (!m_service)
        return;
    m_service->terminate();
    if (!m_service->waitForFinished(3000)) {
        m_service->kill();
        m_service->waitForFinished(3000);
    }
    m_service.reset();
}

// SIGKILL leaves the service no chance to clean up, and reaches only the service: its scripts may
// run on until endProcessGroups().
void ServiceFixture::kill()
{
    if (!m_service)
        return;
    m_service->kill();
    m_service->waitForFinished(60000);
    m_service.reset();
}

qint64 ServiceFixture::processId() const
{
    return m_service ? m_service->processId() : 0;
}

qint64 ServiceFixture::peakMemoryKb() const
{
    QFile status(QStringLiteral("/proc/%1/status").arg(processId()));
    if (processId() <= 0 || !status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // "VmHWM:    5120 kB" becomes "5120 kB" after the cut and trim, then 5120.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

QDBusMessage ServiceFixture::call(const QString &method, const QVariantList &args)
{
    QDBusMessage msg = QDBusMessage::createMethodCall(
        QStringLiteral("org.polkit.vamzuzuzozo"), QStringLiteral("/"),
        QStringLiteral("org.polkit.vamzuzuzozo.interface"), method);
    msg.setArguments(args);
    return QDBusConnection(m_bus->connectionName()).call(msg, QDBus::Block, 60000);
}

QString ServiceFixture::token()
{
    const QDBusMessage reply = call(QStringLiteral("getToken"), {appId, secret});
    return reply.arguments().value(0).toString();
}

QString ServiceFixture::log() const
{
    QFile f(m_root->path("/service.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString ServiceFixture::callAsNobody(const QString &method, const QStringList &args)
{
    QByteArray out;
    // With method "--own" and one name, the result is "OWNED" or "ERROR " plus the error name.
    TestEnv::run(QStringLiteral("setpriv"),
                 QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", m_caller, method} + args,
                 &out, 60000);
    return QString::fromUtf8(out).trimmed();
}
