#include "client/package/packageengineloader.h"

#include "client/common/systempaths.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QPluginLoader>

namespace PackageEngineLoader {

namespace {
QMutex g_mutex;
PackageEngineFactory *g_factory = nullptr;

PackageEngineFactory *loadModule(QString *error)
{
    const QString path = SystemPaths::packageEngineModule();
    // Never unloaded: the engine's threads and exit routines live in it.
    QPluginLoader loader(path);
    QObject *instance = loader.instance();
    auto *found = qobject_cast<PackageEngineFactory *>(instance);
    if (found != nullptr)
        return found;
    *error = instance == nullptr
                 ? QStringLiteral("cannot load the package engine %1: %2").arg(path, loader.errorString())
                 : QStringLiteral("%1 is not a package engine").arg(path);
    return nullptr;
}
} // namespace

PackageEngineFactory *factory(QString *error)
{
    QMutexLocker locker(&g_mutex);
    if (g_factory == nullptr)
        g_factory = loadModule(error);
    return g_factory;
}

void setFactory(PackageEngineFactory *factory)
{
    QMutexLocker locker(&g_mutex);
    g_factory = factory;
}

} // namespace PackageEngineLoader
