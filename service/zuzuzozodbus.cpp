#include "service/zuzuzozodbus.h"

#include "service/dbusadaptor.h"
#include "service/jwttoken.h"
#include "service/packagerecords.h"
#include "service/shellexecutor.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDebug>
#include <QMetaObject>
#include <QRunnable>
#include <QThreadPool>

namespace {

// A bound that only catches a bus daemon that stopped reading.
const int kBusCatchUpMs = 60000;

} // namespace

ZuzUzozoDBus::ZuzUzozoDBus(QObject *parent, bool registerOnBus)
    : QObject(parent), m_fileWork(new QThreadPool(this)), m_onBus(registerOnBus)
{
    // One command at a time, as when they ran on the bus thread: two copies
    // of one archive never race for its temporary name.
    m_fileWork->setMaxThreadCount(1);
    m_fileWork->setExpiryTimeout(-1);
    new DBusAdaptor(this);
    if (!registerOnBus)
        return;
    QDBusConnection bus = QDBusConnection::systemBus();
    qDebug() << "system dbus connect status:" << (bus.isConnected() ? "true" : "false");
    if (!bus.registerService(QStringLiteral("org.polkit.vamzuzuzozo"))
        || !bus.registerObject(QStringLiteral("/"), this, QDBusConnection::ExportAdaptors)) {
        qWarning() << "register dbus service failed, error:" << bus.lastError().message();
    }
}

ZuzUzozoDBus::~ZuzUzozoDBus()
{
    m_fileWork->waitForDone();
}

bool ZuzUzozoDBus::tokenValid(const QString &token) const
{
    JwtToken jwt = createToken();
    return verifyToken(jwt, token);
}

QString ZuzUzozoDBus::getToken(const QString &appId, const QString &secret)
{
    QString token;
    issueToken(createToken(), appId, secret, token);
    return token;
}

QString ZuzUzozoDBus::execShell(const QString &token, const QString &command)
{
    if (!tokenValid(token))
        return QStringLiteral("no");
    return ShellExecutor::run(command, m_callerUid);
}

void ZuzUzozoDBus::execShellLater(const QString &token, const QString &command, uint uid,
                                  const std::function<void(const QString &)> &done)
{
    if (!tokenValid(token)) {
        done(QStringLiteral("no"));
        return;
    }
    m_fileWork->start(QRunnable::create([this, command, uid, done]() {
        const QString answer = ShellExecutor::run(command, uid_t(uid));
        QMetaObject::invokeMethod(this, [done, answer]() { done(answer); }, Qt::QueuedConnection);
    }));
}

bool ZuzUzozoDBus::installedApp(const QString &token, const QString &pkgName)
{
    if (!tokenValid(token))
        return false;
    return PackageRecords::installedApp(pkgName);
}

bool ZuzUzozoDBus::removedApp(const QString &token, const QString &pkgName)
{
    if (!tokenValid(token))
        return false;
    return PackageRecords::removedApp(pkgName);
}

bool ZuzUzozoDBus::ignoreAppUpgrade(const QString &token, const QString &pkgName,
                                    const QString &ignoreVer)
{
    if (!tokenValid(token))
        return false;
    return PackageRecords::ignoreAppUpgrade(pkgName, ignoreVer);
}

bool ZuzUzozoDBus::syncRepo(const QString &token)
{
    if (!tokenValid(token))
        return false;
    emit sigSyncRepo();
    return true;
}

bool ZuzUzozoDBus::collectDriverRecords(const QString &pkgName, QVariantList &list)
{
    return PackageRecords::collectDriverRecords(pkgName, list);
}

void ZuzUzozoDBus::waitUntilBusTookSignals() const
{
    if (!m_onBus)
        return;
    // The daemon answers a call on a connection only after it has read every
    // earlier message of that connection, and the call leaves after the
    // signals already handed to the connection: its answer means none of
    // them waits in this process any more.
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
    const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, kBusCatchUpMs);
    if (reply.type() != QDBusMessage::ReplyMessage)
        qWarning() << "the bus did not confirm the signals sent:" << reply.errorMessage();
}
