/*
 * Calls the methods of a system service over the D-Bus system bus. Apart from getToken itself,
 * each call carries the token as its first argument, so a call made while no token is cached first
 * costs a blocking round trip to fetch one. Replies of the true/false methods go through
 * answeredTrue and callResult, whether the caller waits or not. The mutex guards the token and its
 * request counter; the calls that use the token run outside it.
 */
#include "client/package/qapt/servicebusclient.h"

#include "client/common/systempaths.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDebug>
#include <QSettings>
#include <QVariant>

const char *const ServiceBusClient::ServiceName = "org.polkit.vamzuzuzozo";
const char *const ServiceBusClient::ObjectPath = "/";
const char *const ServiceBusClient::InterfaceName = "org.polkit.vamzuzuzozo.interface";

namespace {

QDBusMessage methodCall(const char *method)
{
    return QDBusMessage::createMethodCall(QLatin1String(ServiceBusClient::ServiceName),
                                          QLatin1String(ServiceBusClient::ObjectPath),
                                          QLatin1String(ServiceBusClient::InterfaceName),
                                          QLatin1String(method));
}

struct Credentials
{
    QString appId;
    QString secret;
};

Credentials readCredentials()
{
    // Read again for each getToken request, so credentials that change while the token is still
    // empty are picked up by the next call. A missing key gives an empty string, which is sent all
    // the same.
    const QSettings s(SystemPaths::clientConfigFile(), QSettings::IniFormat);
    return {s.value(QStringLiteral("service/appId")).toString().trimmed(),
            s.value(QStringLiteral("service/appSecret")).toString().trimmed()};
}

} // namespace

QString ServiceBusClient::token()
{
    // Held across the blocking bus call below, so threads that need the first token at the same
    // time wait for one request instead of each sending their own. tokenRequests() waits as well
    // during that time.
    QMutexLocker locker(&m_mutex);
    if (!m_token.isEmpty())
        return m_token;
    const Credentials credentials = readCredentials();
    QDBusMessage call = methodCall("getToken");
    call << credentials.appId << credentials.secret;
    // Counted before the call, so failed and refused requests are included.
    ++m_tokenRequests;
    const QDBusReply<QString> reply = QDBusConnection::systemBus().call(call, QDBus::Block);
    // An empty answer is how the service refuses the pair; it is kept and
    // asked again next time, like a failed call.
    if (reply.isValid())
        m_token = reply.value();
    return m_token;
}

int ServiceBusClient::tokenRequests() const
{
    QMutexLocker locker(&m_mutex);
    return m_tokenRequests;
}

int ServiceBusClient::execShell(const QString &command, QString &out)
{
    QDBusMessage call = methodCall("execShell");
    call << token() << command;
    const QDBusMessage reply =
        QDBusConnection::systemBus().call(call, QDBus::Block, ExecShellTimeoutMs);
    // A timeout or an unreachable service also arrives as an error message, not as an exception or
    // a null reply.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        out = reply.errorMessage();
        return -1;
    }
    // A reply without arguments leaves out empty and still returns 0.
    out = reply.arguments().value(0).toString();
    return 0;
}

bool ServiceBusClient::answeredTrue(const QDBusMessage &reply, QString *errorMessage)
{
    // Only a bus failure fills errorMessage. When the service answers false it stays empty, which
    // tells the two cases apart in the warning of callResult.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        *errorMessage = reply.errorMessage();
        return false;
    }
    // A reply without arguments gives an invalid QVariant, which counts as false.
    const QVariant answer = reply.arguments().value(0);
    return answer.canConvert<bool>() && answer.toBool();
}

bool ServiceBusClient::callBool(const char *method, const QVariantList &args,
                                QString *errorMessage)
{
    QDBusMessage call = methodCall(method);
    call << token();
    // Appended one at a time because each value must become a D-Bus argument of its own; the list
    // streamed as a whole would arrive as a single array.
    for (const QVariant &arg : args)
        call << arg;
    return answeredTrue(QDBusConnection::systemBus().call(call, QDBus::Block), errorMessage);
}

namespace {

// 0 when the service answered true, else -1 after a warning naming `method`.
int callResult(const char *method, bool answeredTrue, const QString &error)
{
    if (answeredTrue)
        return 0;
    qWarning() << "dbus call" << method << "failed, error:" << error;
    return -1;
}

} // namespace

int ServiceBusClient::installedApp(const QString &pkgName)
{
    return callForResult("installedApp", {pkgName});
}

int ServiceBusClient::callForResult(const char *method, const QVariantList &args)
{
    QString error;
    const bool ok = callBool(method, args, &error);
    return callResult(method, ok, error);
}

QDBusPendingCall ServiceBusClient::installedAppLater(const QString &pkgName, QObject *context,
                                                     const std::function<void(int)> &done)
{
    return callLater("installedApp", pkgName, context, done);
}

QDBusPendingCall ServiceBusClient::removedAppLater(const QString &pkgName, QObject *context,
                                                   const std::function<void(int)> &done)
{
    return callLater("removedApp", pkgName, context, done);
}

QDBusPendingCall ServiceBusClient::callLater(const char *method, const QString &pkgName,
                                             QObject *context,
                                             const std::function<void(int)> &done)
{
    QDBusMessage call = methodCall(method);
    // token() can block here when none is cached, even though the call itself is asynchronous.
    call << token() << pkgName;
    const QDBusPendingCall pending = QDBusConnection::systemBus().asyncCall(call);
    // As a child of context the watcher is destroyed with it, and done then never runs.
    auto *watcher = new QDBusPendingCallWatcher(pending, context);
    // The lambda keeps method as a bare pointer, so callers must pass a string that outlives the
    // call, as the literals above do.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, done, method](QDBusPendingCallWatcher *) {
                         // Deletion is deferred because this runs inside the watcher's own signal,
                         // and its reply is still read below.
                         watcher->deleteLater();
                         QString error;
                         const bool ok = answeredTrue(watcher->reply(), &error);
                         done(callResult(method, ok, error));
                     });
    // The watcher keeps its own handle on the same call, so a caller may drop the returned one and
    // done still runs.
    return pending;
}

int ServiceBusClient::removedApp(const QString &pkgName)
{
    return callForResult("removedApp", {pkgName});
}

int ServiceBusClient::ignoreAppUpgrade(const QString &pkgName, const QString &version)
{
    return callForResult("ignoreAppUpgrade", {pkgName, version});
}

void ServiceBusClient::syncRepo()
{
    QDBusMessage call = methodCall("syncRepo");
    call << token();
    // Blocks until the service answers or the call fails; the reply is dropped, so the log line
    // below appears in both cases.
    QDBusConnection::systemBus().call(call, QDBus::Block);
    qDebug() << "notice zuzuzozo service sync repo";
}
