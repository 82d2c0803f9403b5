#include "service/dbusadaptor.h"

#include "service/jwttoken.h"
#include "service/polkitauthority.h"
#include "service/zuzuzozodbus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDebug>
#include <QMetaObject>
#include <QPointer>

namespace {

// Runs `work` with the parent object told who the caller is.
template <typename Work>
auto asCaller(QObject *parent, uint uid, Work work) -> decltype(work())
{
    auto *bus = qobject_cast<ZuzUzozoDBus *>(parent);
    const uint previous = bus ? bus->callerUid() : 0;
    if (bus)
        bus->setCallerUid(uid);
    auto result = work();
    if (bus)
        bus->setCallerUid(previous);
    return result;
}

} // namespace

DBusAdaptor::DBusAdaptor(QObject *parent)
    : QDBusAbstractAdaptor(parent), m_polkit(new PolkitAuthority(this))
{
    setAutoRelaySignals(true);
}

DBusAdaptor::~DBusAdaptor() = default;

template <typename R, typename Work>
R DBusAdaptor::serve(const char *action, const QString &token, R refused, Work work)
{
    // QtDBus keeps the call's context on the adaptor's parent. Without it
    // the caller is unknown: refuse rather than run as the service.
    auto *context = qobject_cast<ZuzUzozoDBus *>(parent());
    if (!context || !context->calledFromDBus()) {
        qWarning() << "call without a bus context refused";
        return refused;
    }
    const QDBusMessage call = context->message();
    QDBusConnection bus = context->connection();
    const QDBusReply<uint> uidReply = bus.interface()->serviceUid(call.service());
    if (!uidReply.isValid()) {
        qWarning() << "caller unknown to the bus, access denied";
        context->sendErrorReply(QDBusError::AccessDenied, QStringLiteral("caller unknown"));
        return refused;
    }
    const uint uid = uidReply.value();
    if (uid == 0)
        return asCaller(parent(), 0, work);

    // Nothing to ask polkit about for a token that is no good.
    JwtToken jwt = createToken();
    if (!verifyToken(jwt, token))
        return refused;

    context->setDelayedReply(true);
    const QString actionId = QStringLiteral("org.polkit.vamzuzuzozo.") + QLatin1String(action);
    QPointer<QObject> target(parent());
    m_polkit->check(call.service(), actionId, [call, bus, uid, target, work](bool authorized) mutable {
        if (!authorized || !target) {
            bus.send(call.createErrorReply(QDBusError::AccessDenied,
                                           QStringLiteral("Not authorized")));
            return;
        }
        const R result = asCaller(target.data(), uid, work);
        bus.send(call.createReply(QVariant::fromValue(result)));
    });
    return refused;
}

QString DBusAdaptor::getToken(const QString &appId, const QString &secret)
{
    QString out;
    QMetaObject::invokeMethod(parent(), "getToken", Qt::AutoConnection, Q_RETURN_ARG(QString, out),
                              Q_ARG(QString, appId), Q_ARG(QString, secret));
    return out;
}

QString DBusAdaptor::execShell(const QString &token, const QString &command)
{
    QObject *target = parent();
    return serve("execshell", token, QStringLiteral("no"), [target, token, command]() {
        QString out = QStringLiteral("no");
        QMetaObject::invokeMethod(target, "execShell", Qt::AutoConnection,
                                  Q_RETURN_ARG(QString, out), Q_ARG(QString, token),
                                  Q_ARG(QString, command));
        return out;
    });
}

bool DBusAdaptor::installedApp(const QString &token, const QString &pkgName)
{
    QObject *target = parent();
    return serve("installedapp", token, false, [target, token, pkgName]() {
        bool out = false;
        QMetaObject::invokeMethod(target, "installedApp", Qt::AutoConnection,
                                  Q_RETURN_ARG(bool, out), Q_ARG(QString, token),
                                  Q_ARG(QString, pkgName));
        return out;
    });
}

bool DBusAdaptor::removedApp(const QString &token, const QString &pkgName)
{
    QObject *target = parent();
    return serve("removedapp", token, false, [target, token, pkgName]() {
        bool out = false;
        QMetaObject::invokeMethod(target, "removedApp", Qt::AutoConnection,
                                  Q_RETURN_ARG(bool, out), Q_ARG(QString, token),
                                  Q_ARG(QString, pkgName));
        return out;
    });
}

bool DBusAdaptor::ignoreAppUpgrade(const QString &token, const QString &pkgName,
                                   const QString &ignoreVer)
{
    QObject *target = parent();
    return serve("ignoreappupgrade", token, false, [target, token, pkgName, ignoreVer]() {
        bool out = false;
        QMetaObject::invokeMethod(target, "ignoreAppUpgrade", Qt::AutoConnection,
                                  Q_RETURN_ARG(bool, out), Q_ARG(QString, token),
                                  Q_ARG(QString, pkgName), Q_ARG(QString, ignoreVer));
        return out;
    });
}

bool DBusAdaptor::syncRepo(const QString &token)
{
    QObject *target = parent();
    return serve("syncrepo", token, false, [target, token]() {
        bool out = false;
        QMetaObject::invokeMethod(target, "syncRepo", Qt::AutoConnection,
                                  Q_RETURN_ARG(bool, out), Q_ARG(QString, token));
        return out;
    });
}
