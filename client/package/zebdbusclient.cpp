/*
 * Plain functions over one process-wide ServiceBusClient: each call forwards its arguments to the
 * client that processServiceClient() hands out and returns the client's result unchanged, so they
 * all share that object's state.
 */
#include "client/package/zebdbusclient.h"

#include "client/package/qapt/servicebusclient.h"

ServiceBusClient &processServiceClient()
{
    // Built by the first call from whichever thread comes first; C++ makes other callers wait
    // until it is ready. It lives until process exit, so callers must not delete it.
    static ServiceBusClient client;
    return client;
}

QString dbusGetToken()
{
    return processServiceClient().token();
}

int dbusExecShell(const QString &command, QString &out)
{
    return processServiceClient().execShell(command, out);
}

int dbusInstalledApp(const QString &pkgName)
{
    return processServiceClient().installedApp(pkgName);
}

QDBusPendingCall dbusInstalledAppLater(const QString &pkgName, QObject *context,
                                       const std::function<void(int)> &done)
{
    return processServiceClient().installedAppLater(pkgName, context, done);
}

int dbusRemovedApp(const QString &pkgName)
{
    return processServiceClient().removedApp(pkgName);
}

QDBusPendingCall dbusRemovedAppLater(const QString &pkgName, QObject *context,
                                     const std::function<void(int)> &done)
{
    return processServiceClient().removedAppLater(pkgName, context, done);
}

int dbusIgnoreAppUpgrade(const QString &pkgName, const QString &version)
{
    return processServiceClient().ignoreAppUpgrade(pkgName, version);
}
