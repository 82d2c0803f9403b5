/*
 * Chooses the one backend that the process's requests go through: an installed one first, else the
 * module, loaded on demand. Both pointers share one mutex. A failed load also yields a backend, so
 * callers get a non-null pointer and hear of the failure through their usual handlers.
 */
#include "client/server/networkbackend.h"

#include "client/common/systempaths.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QPluginLoader>
#include <QTimer>

namespace {

// Stands in for a module that would not load: every request fails, later,
// as the callers expect of a network error.
class UnavailableBackend : public NetworkBackend
{
public:
    explicit UnavailableBackend(const QString &why) : m_why(why) {}

    void send(const HttpRequest &request) override
    {
        // The lambda holds copies because it runs from the calling thread's event loop, after
        // send() has returned.
        QTimer::singleShot(0, [request, why = m_why] {
            if (request.onFail)
                request.onFail(why, kUnavailableError);
            if (request.onComplete)
                request.onComplete();
        });
    }

    QObject *fetch(const FetchRequest &request, QObject *context,
                   std::function<void(const FetchAnswer &)> done) override
    {
        FetchAnswer answer{QUrl(request.url), kUnavailableError, m_why, QByteArray(), false};
        // With `context` as receiver, Qt runs the call on its thread and drops it if `context` is
        // destroyed first.
        QTimer::singleShot(0, context, [answer, done] { done(answer); });
        return nullptr;
    }

    void keepPicture(const QUrl &, const QByteArray &) override {}
    void dropPictures() override {}
    bool heartbeat(const QString &, quint16) override { return false; }
    bool answers(const QString &) override { return false; }

private:
    QString m_why;
};

QMutex g_mutex;
NetworkBackend *g_installed = nullptr;
NetworkBackend *g_loaded = nullptr;

// Never unloaded: replies and threads of the module live as long as the process.
NetworkBackend *loadModule()
{
    const QString path = SystemPaths::networkModule();
    QPluginLoader loader(path);
    QObject *root = loader.instance();
    // The cast matches the interface id string, so a plugin declaring another id is refused even
    // though it loaded.
    if (auto *backend = qobject_cast<NetworkBackend *>(root))
        return backend;
    const QString why = root == nullptr
                            ? QStringLiteral("cannot load the network module %1: %2").arg(path, loader.errorString())
                            : QStringLiteral("%1 is not a network module").arg(path);
    qWarning().noquote() << why;
    return new UnavailableBackend(why);
}

} // namespace

NetworkBackend *NetworkBackend::instance()
{
    QMutexLocker locker(&g_mutex);
    if (g_installed)
        return g_installed;
    // Loading under the lock makes concurrent first callers wait for one result; a failure is kept
    // too, never retried.
    if (!g_loaded)
        g_loaded = loadModule();
    return g_loaded;
}

void NetworkBackend::prepareFirstRequest()
{
    instance()->prepare();
}

void NetworkBackend::dropAllPictures()
{
    NetworkBackend *inUse = nullptr;
    {
        QMutexLocker locker(&g_mutex);
        inUse = g_installed ? g_installed : g_loaded;
    }
    // Called after unlocking: the mutex is not recursive, so a backend calling instance() from
    // here would otherwise deadlock.
    if (inUse)
        inUse->dropPictures();
}

void NetworkBackend::install(NetworkBackend *backend)
{
    QMutexLocker locker(&g_mutex);
    // The previous backend is not deleted, and g_loaded stays for a later null.
    g_installed = backend;
}
