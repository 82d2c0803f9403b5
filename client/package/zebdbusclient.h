#pragma once

#include <QDBusPendingCall>
#include <QString>

#include <functional>

class QObject;
class ServiceBusClient;

// Blocking calls of the system service's bus interface, sharing one cached
// access token for the whole process. Callable from any thread.

// The cached token, obtained from the service on first need.
QString dbusGetToken();
// 0 when the service answered ("yes" or "no" in `out`), -1 when the bus call
// failed (the bus error's message in `out`).
int dbusExecShell(const QString &command, QString &out);
// 0 when the service answered true, -1 otherwise.
int dbusInstalledApp(const QString &pkgName);
// dbusInstalledApp without waiting: `done` gets its result on `context`'s
// thread when the service has answered.
QDBusPendingCall dbusInstalledAppLater(const QString &pkgName, QObject *context,
                                       const std::function<void(int)> &done);
int dbusRemovedApp(const QString &pkgName);
QDBusPendingCall dbusRemovedAppLater(const QString &pkgName, QObject *context,
                                     const std::function<void(int)> &done);
int dbusIgnoreAppUpgrade(const QString &pkgName, const QString &version);

// The process-wide client behind the functions above.
ServiceBusClient &processServiceClient();
