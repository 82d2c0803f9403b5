/*
 * Puts the process-wide AptWorker behind the abstract engine interface. Package actions go down to
 * the worker and return no outcome; that comes back later as a worker signal, which a relay turns
 * into a listener call. An engine is built in a fixed order: worker set up, relays connected, then
 * both handed to the owner's thread. Deleting it ends the shared worker, so one engine must be
 * gone before the next is made.
 */
#include "client/package/qapt/aptengine.h"

#include "client/package/qapt/aptconfig.h"
#include "client/package/qapt/aptworker.h"
#include "client/package/qapt/removalresolver.h"

#include <QObject>

namespace QApt {

namespace {

// Relays the worker's signals, which it delivers on the GUI thread, to the
// listener; the relays end with the engine. Made on any thread; the worker
// goes to the owner's thread once its relays are connected, so that nothing
// it reports is told before them.
class AptEngine : public PackageEngine
{
public:
    AptEngine(const QString &downloadDir, int maxDownloads, PackageEngineListener *listener,
              QThread *owner);
    // The engine's downloads and threads end with it; the worker may be
    // gone already when the application object went first.
    ~AptEngine() override { AptWorker::endInstance(); }

    void install(const QString &pkgName) override { m_worker->install(pkgName); }
    void remove(const QString &pkgName, const QStringList &others) override
    {
        // All names travel in one command: with more than 1024 in total, or one invalid name, the
        // whole removal is refused with an error.
        m_worker->remove(pkgName, others);
    }
    void upgrade(const QString &pkgName) override { m_worker->upgrade(pkgName); }
    // Reaches only a download: once its install command is queued, this changes nothing.
    void cancel(const QString &pkgName) override { m_worker->cancel(pkgName); }
    RemovalOutcome removalOutcome(const QString &pkgName,
                                  const std::function<bool()> &stopped) override
    {
        return resolveRemoval(pkgName, stopped);
    }
    // Blocks while a package command is in flight; until unlockCache no new command is written to
    // the script.
    void lockCache() override { m_worker->lockCache(); }
    void unlockCache() override { m_worker->unlockCache(); }

private:
    void relay(PackageEngineListener *listener);

    AptWorker *m_worker;
    QObject m_relays;
};

AptEngine::AptEngine(const QString &downloadDir, int maxDownloads,
                     PackageEngineListener *listener, QThread *owner)
    : m_worker(AptWorker::instance())
{
    m_worker->init(downloadDir, maxDownloads);
    relay(listener);
    m_relays.moveToThread(owner);
    m_worker->handTo(owner);
}

void AptEngine::relay(PackageEngineListener *l)
{
    // A direct call runs inside the worker's own emit and keeps the signals' order; m_relays only
    // bounds the life of the connections.
    const Qt::ConnectionType direct = Qt::DirectConnection;
    QObject *ctx = &m_relays;
    // The package name is empty when the reply port could not be bound.
    QObject::connect(
        m_worker, &AptWorker::error, ctx,
        [l](const QString &p, QAptError e, const QString &m) { l->engineError(p, int(e), m); },
        direct);
    QObject::connect(
        m_worker, &AptWorker::downloadFinished, ctx,
        [l](const QString &p) { l->engineDownloadFinished(p); }, direct);
    QObject::connect(
        m_worker, &AptWorker::installFinished, ctx,
        [l](const QString &p) { l->engineInstallFinished(p); }, direct);
    QObject::connect(
        m_worker, &AptWorker::removeFinished, ctx,
        [l](const QString &p) { l->engineRemoveFinished(p); }, direct);
    QObject::connect(
        m_worker, &AptWorker::upgradeFinished, ctx,
        [l](const QString &p) { l->engineUpgradeFinished(p); }, direct);
    // Can precede a failure: if a goes and b stays half-configured, gone is {a}, broken is {b},
    // and an error follows instead of engineRemoveFinished.
    QObject::connect(
        m_worker, &AptWorker::removalChecked, ctx,
        [l](const QString &p, const QStringList &gone, const QStringList &broken) {
            l->engineRemovalChecked(p, gone, broken);
        },
        direct);
    QObject::connect(
        m_worker, &AptWorker::installedAlong, ctx,
        [l](const QString &p, const QStringList &along) { l->engineInstalledAlong(p, along); }, direct);
    QObject::connect(
        m_worker, &AptWorker::processProgress, ctx,
        [l](const QString &p, double percent) { l->engineProcessProgress(p, percent); }, direct);
    QObject::connect(
        m_worker, &AptWorker::downloadProgress, ctx,
        [l](const QString &p, qulonglong cps, qulonglong, qulonglong, double percent) {
            l->engineDownloadProgress(p, cps, percent);
        },
        direct);
}

} // namespace

void AptEngineFactory::prepare()
{
    // The result waits for the next worker made, which takes it once; without it createEngine
    // reads the configuration itself.
    prepareAptConfig();
}

PackageEngine *AptEngineFactory::createEngine(const QString &downloadDir, int maxDownloads,
                                              PackageEngineListener *listener, QThread *owner)
{
    return new AptEngine(downloadDir, maxDownloads, listener, owner);
}

} // namespace QApt
