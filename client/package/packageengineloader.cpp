#include "client/package/packageengineloader.h"

#include "client/common/systempaths.h"
#include "client/common/threadends.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QPluginLoader>
#include <QThread>

namespace PackageEngineLoader {

namespace {
// How long the end waits for a load still in the dynamic loader.
const int LoadEndWaitMs = 5000;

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

void preload(QObject *context, const std::function<void()> &loaded)
{
    preload(context, {}, loaded);
}

// The module's root object is made here and handed to the context's
// thread, where factory() finds it; its preparation runs here too, and so
// does the engine's making.
void preload(QObject *context, const std::function<void(PackageEngineFactory *)> &make,
             const std::function<void()> &loaded)
{
    const QString path = SystemPaths::packageEngineModule();
    QThread *owner = context->thread();
    QThread *loader = QThread::create([path, owner, make] {
        QMutexLocker locker(&g_mutex);
        if (g_factory == nullptr) {
            QObject *root = QPluginLoader(path).instance();
            auto *found = qobject_cast<PackageEngineFactory *>(root);
            if (found == nullptr)
                return; // factory() says why
            root->moveToThread(owner);
            found->prepare();
            g_factory = found;
        }
        if (make && !ThreadEnds::endBegun())
            make(g_factory);
    });
    loader->setObjectName(QStringLiteral("package engine loader"));
    QObject::connect(loader, &QThread::finished, context, loaded);
    // A window closed at once must not end the process while the loader is
    // still inside the dynamic loader: apt's static initialisers would run
    // beside the exit routines. The load takes well under a second; on a
    // machine so loaded that it takes longer, the loader is left to it (and
    // kept, since its QThread may not be destroyed while it runs). Its
    // QThread goes at the end, once joined: deleted at `finished`, it would
    // have the GUI thread wait for the rest of the loader's own end.
    ThreadEnds::add([loader] {
        if (ThreadEnds::stopThread(loader, [] {}, LoadEndWaitMs))
            delete loader;
    });
    loader->start();
}

} // namespace PackageEngineLoader
