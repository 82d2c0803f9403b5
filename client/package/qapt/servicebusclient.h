#pragma once

#include <QDBusPendingCall>
#include <QMutex>
#include <QString>
#include <QVariantList>

#include <functional>

class QObject;

// Blocking calls of the system service's bus interface with a cached access
// token. The process-wide functions (client/package/zebdbusclient.h) use one
// instance; the package Backend keeps an instance of its own. Every member may
// be called from any thread.
//
// The client identifier and secret come from SystemPaths::clientConfigFile()
// (QSettings ini, keys "appId" and "appSecret" of the group "service", as
// dist/gen-service-config.sh writes them); they are never written to the log.
class ServiceBusClient
{
public:
    static const char *const ServiceName;   // "org.polkit.vamzuzuzozo"
    static const char *const ObjectPath;    // "/"
    static const char *const InterfaceName; // "org.polkit.vamzuzuzozo.interface"

    // execShell waits for the service's own 30 s limit and then some.
    static const int ExecShellTimeoutMs = 60000;

    ServiceBusClient() = default;
    ServiceBusClient(const ServiceBusClient &) = delete;
    ServiceBusClient &operator=(const ServiceBusClient &) = delete;

    // The cached token; the first call (and every call while it is empty)
    // asks the service with getToken.
    QString token();
    // 0 when the service answered (`out` = "yes"/"no"), -1 when the bus call
    // failed (`out` = the bus error's message).
    int execShell(const QString &command, QString &out);
    // 0 when the service answered true, -1 otherwise (one warning line).
    int installedApp(const QString &pkgName);
    // The same call without waiting: `done` runs on `context`'s thread with
    // installedApp's result once the service has answered (not at all when
    // `context` is gone by then). The returned call may be waited for.
    QDBusPendingCall installedAppLater(const QString &pkgName, QObject *context,
                                       const std::function<void(int)> &done);
    int removedApp(const QString &pkgName);
    QDBusPendingCall removedAppLater(const QString &pkgName, QObject *context,
                                     const std::function<void(int)> &done);
    int ignoreAppUpgrade(const QString &pkgName, const QString &version);
    // Asks for a refresh of the store repository; the answer is not used.
    void syncRepo();

    // How many getToken calls this instance has made (for diagnostics).
    int tokenRequests() const;

private:
    static bool answeredTrue(const QDBusMessage &reply, QString *errorMessage);
    bool callBool(const char *method, const QVariantList &args, QString *errorMessage);
    // callBool's answer as 0, or -1 after a warning naming `method`.
    int callForResult(const char *method, const QVariantList &args);
    // `method` with the token and `pkgName`, answered on `context`'s thread.
    QDBusPendingCall callLater(const char *method, const QString &pkgName, QObject *context,
                               const std::function<void(int)> &done);

    mutable QMutex m_mutex;
    QString m_token;
    int m_tokenRequests = 0;
};
