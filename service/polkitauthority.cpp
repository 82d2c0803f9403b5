/*
 * Sends one CheckAuthorization call to polkit and reduces whatever comes back to a yes or no for
 * the caller's callback. The constructor registers the struct and map types with QtDBus, which
 * must happen before check() marshals them. check() then builds the message and hands the pending
 * call to a watcher, so the event loop keeps running while polkit waits for the user. When the
 * watcher finishes, authorizedFromReply() decides the answer.
 */
#include "service/polkitauthority.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QMap>
#include <QVariantMap>

namespace {

using StringMap = QMap<QString, QString>;

// The subject of a check: ("system-bus-name", {"name": <unique name>}).
struct PolkitSubject
{
    QString kind;
    QVariantMap details;
};

// The order of the fields gives the D-Bus signature (sa{sv}), so both operators must keep to it.
QDBusArgument &operator<<(QDBusArgument &arg, const PolkitSubject &subject)
{
    arg.beginStructure();
    arg << subject.kind << subject.details;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, PolkitSubject &subject)
{
    arg.beginStructure();
    arg >> subject.kind >> subject.details;
    arg.endStructure();
    return arg;
}

// True needs a normal reply with the expected struct and its first flag set; an error, a timeout
// or another shape gives false.
bool authorizedFromReply(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const QVariant first = reply.arguments().first();
    if (!first.canConvert<QDBusArgument>())
        return false;
    const QDBusArgument arg = first.value<QDBusArgument>();
    if (arg.currentSignature() != QLatin1String("(bba{ss})"))
        return false;
    bool authorized = false;
    bool challenge = false;
    StringMap details;
    arg.beginStructure();
    // The fields must be read in signature order. Only the first one counts: (false, true, ...)
    // still means denied.
    arg >> authorized >> challenge >> details;
    arg.endStructure();
    return authorized;
}

} // namespace

Q_DECLARE_METATYPE(PolkitSubject)
Q_DECLARE_METATYPE(StringMap)

PolkitAuthority::PolkitAuthority(QObject *parent) : QObject(parent)
{
    qDBusRegisterMetaType<PolkitSubject>();
    qDBusRegisterMetaType<StringMap>();
}

int PolkitAuthority::timeoutMs()
{
    bool ok = false;
    // `ok` is false for an unset or non-numeric value, so "abc", "0" and "-5" all give 120000.
    const int value = qEnvironmentVariableIntValue("ZUZUZOZO_POLKIT_TIMEOUT_MS", &ok);
    return ok && value > 0 ? value : 120000;
}

void PolkitAuthority::check(const QString &busName, const QString &actionId,
                            std::function<void(bool)> done)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.PolicyKit1"),
        QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
        QStringLiteral("org.freedesktop.PolicyKit1.Authority"),
        QStringLiteral("CheckAuthorization"));
    PolkitSubject subject{QStringLiteral("system-bus-name"),
                          QVariantMap{{QStringLiteral("name"), busName}}};
    // Lets polkit prompt the user, which is why the timeout is minutes long. The type must be
    // 32-bit unsigned to match the method's signature.
    const quint32 allowUserInteraction = 1;
    call << QVariant::fromValue(subject) << actionId << QVariant::fromValue(StringMap())
         << allowUserInteraction << QString();

    const QDBusPendingCall pending = QDBusConnection::systemBus().asyncCall(call, timeoutMs());
    auto *watcher = new QDBusPendingCallWatcher(pending, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [watcher, actionId, done](QDBusPendingCallWatcher *) {
                const QDBusMessage reply = watcher->reply();
                const bool authorized = authorizedFromReply(reply);
                if (reply.type() == QDBusMessage::ErrorMessage)
                    qWarning() << "polkit check failed, access denied:" << actionId
                               << reply.errorName();
                else if (!authorized)
                    qWarning() << "polkit denied" << actionId;
                // The watcher is still emitting finished() here, so it cannot be deleted directly.
                watcher->deleteLater();
                done(authorized);
            });
}
