/*
 * Puts caller checks between the bus and the parent object, which does the real work. A guarded
 * slot packs its call into a closure and hands it to `serve`, which tests bus context, uid, token
 * and polkit consent in that order and runs the closure only when they pass. Quick calls go
 * through `serveNow`, while execShell uses `serve` directly because its result comes later.
 * getToken skips these checks, since a caller has no token before it. Once a call is past the
 * token check, its answer is sent by hand and the slot's return value no longer counts.
 */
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
    // A parent of another type has no uid to set, and `work` then runs without one. The former uid
    // is put back rather than cleared, so a call served in the middle of another one's work leaves
    // the outer caller's uid intact.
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
    // Parent signals with the same signature as this adaptor's, thirdInstallApp and
    // thirdRemoveApp, are passed on to the bus without explicit connects.
    setAutoRelaySignals(true);
}

DBusAdaptor::~DBusAdaptor() = default;

template <typename R>
R DBusAdaptor::serve(const char *action, const QString &token, R refused,
                     const std::function<void(uint, Reply<R>)> &work)
{
    // QtDBus keeps the call's context on the adaptor's parent. Without it
    // the caller is unknown: refuse rather than run as the service.
    auto *context = qobject_cast<ZuzUzozoDBus *>(parent());
    if (!context || !context->calledFromDBus()) {
        qWarning() << "call without a bus context refused";
        return refused;
    }
    // Message and connection are copied because the parent's context describes only the call being
    // handled now, while polkit's answer arrives after this function has returned.
    const QDBusMessage call = context->message();
    QDBusConnection bus = context->connection();
    // The uid comes from the bus daemon, not from the message. The reply is invalid when, for
    // instance, the caller has already left the bus.
    const QDBusReply<uint> uidReply = bus.interface()->serviceUid(call.service());
    if (!uidReply.isValid()) {
        qWarning() << "caller unknown to the bus, access denied";
        context->sendErrorReply(QDBusError::AccessDenied, QStringLiteral("caller unknown"));
        return refused;
    }
    const uint uid = uidReply.value();
    // Nothing to ask polkit about for a token that is no good.
    if (uid != 0) {
        // A bad token is answered with the plain `refused` value, such as "no" for execShell. That
        // works only because the delayed reply is not switched on yet; after that point a bare
        // return would leave the caller without an answer.
        JwtToken jwt = createToken();
        if (!verifyToken(jwt, token))
            return refused;
    }

    context->setDelayedReply(true);
    const Reply<R> reply = [call, bus](const R &result) mutable {
        bus.send(call.createReply(QVariant::fromValue(result)));
    };
    // Root needs neither token nor polkit, yet it is answered through `reply` too, since the call
    // is already marked as delayed.
    if (uid == 0) {
        work(0, reply);
        return refused;
    }
    const QString actionId = QStringLiteral("org.polkit.vamzuzuzozo.") + QLatin1String(action);
    // The parent may be destroyed while polkit is still deciding. The pointer is then null, and
    // the caller gets AccessDenied instead of `work` touching a dead object.
    QPointer<QObject> target(parent());
    m_polkit->check(call.service(), actionId,
                    [call, bus, uid, target, work, reply](bool authorized) mutable {
        if (!authorized || !target) {
            bus.send(call.createErrorReply(QDBusError::AccessDenied,
                                           QStringLiteral("Not authorized")));
            return;
        }
        work(uid, reply);
    });
    return refused;
}

template <typename R, typename Work>
R DBusAdaptor::serveNow(const char *action, const QString &token, R refused, Work work)
{
    QObject *target = parent();
    // Capturing the raw `target` is enough here: `serve` runs this closure either before it
    // returns or right after finding the parent still alive.
    return serve<R>(action, token, refused, [target, work](uint uid, Reply<R> reply) {
        reply(asCaller(target, uid, work));
    });
}

QString DBusAdaptor::getToken(const QString &appId, const QString &secret)
{
    QString out;
    // A return value can be fetched only by a direct call, which AutoConnection makes when parent
    // and adaptor share a thread. If the call fails, `out` stays empty.
    QMetaObject::invokeMethod(parent(), "getToken", Qt::AutoConnection, Q_RETURN_ARG(QString, out),
                              Q_ARG(QString, appId), Q_ARG(QString, secret));
    return out;
}

QString DBusAdaptor::execShell(const QString &token, const QString &command)
{
    QPointer<ZuzUzozoDBus> target(qobject_cast<ZuzUzozoDBus *>(parent()));
    // `reply` is handed on to execShellLater, so the bus call stays open until that side uses it.
    return serve<QString>("execshell", token, QStringLiteral("no"),
                          [target, token, command](uint uid, Reply<QString> reply) {
                              if (target)
                                  target->execShellLater(token, command, uid, reply);
                          });
}

bool DBusAdaptor::installedApp(const QString &token, const QString &pkgName)
{
    QObject *target = parent();
    // The `false` both fixes the reply type as bool and is the answer to a bad token. Arguments
    // are captured by value because the closure may run after this slot has returned.
    return serveNow("installedapp", token, false, [target, token, pkgName]() {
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
    return serveNow("removedapp", token, false, [target, token, pkgName]() {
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
    return serveNow("ignoreappupgrade", token, false, [target, token, pkgName, ignoreVer]() {
        // The slot is looked up by name and argument types at run time. If the parent's signature
        // no longer matches, the build still passes and `out` stays false.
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
    return serveNow("syncrepo", token, false, [target, token]() {
        bool out = false;
        QMetaObject::invokeMethod(target, "syncRepo", Qt::AutoConnection,
                                  Q_RETURN_ARG(bool, out), Q_ARG(QString, token));
        return out;
    });
}
