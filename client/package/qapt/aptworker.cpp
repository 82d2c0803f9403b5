#include "client/package/qapt/aptworker.h"

#include "client/common/threadends.h"
#include "client/package/qapt/aptconfig.h"
#include "client/package/qapt/backend.h"
#include "client/package/qapt/cachelock.h"
#include "client/package/qapt/zebdownload.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <utility>

namespace QApt {

class AptWorkerPrivate
{
public:
    explicit AptWorkerPrivate(AptWorker *owner);
    // Only once end() has returned true.
    ~AptWorkerPrivate();

    // At the end of the application: downloads cancelled, the package script
    // and the Backend's thread stopped, the download threads waited for, each
    // wait bounded. False when a thread is left running: it still uses this
    // object, the Backend and the pool, which must then stay.
    bool end();
    // The package script ended while commands waited for it: every download
    // was to become one of its commands, so each stops and fails alike.
    void failDownloads(QAptError err, const QString &errMsg);

    // Called by a download once it has ended: true when it is still the
    // registered download of its package (then it is unregistered, drops
    // the files of a failure and reports), false when it was cancelled or
    // replaced meanwhile.
    bool claimOutcome(Zebdownload *download);
    // Called by every download once its run is over; starts the download of
    // the same package that waited for it.
    void onEnded(Zebdownload *download);
    // With downloadsMutex held. A package's downloads never run at once: a
    // new one waits until the stopped one has really ended, since apt's
    // download method goes on writing and only dates the partial file when
    // it is stopped, and a resume must name that date to get only the rest.
    void startOrWait(Zebdownload *download);
    // With downloadsMutex held: a stopped download still queued for a pool
    // thread is dropped, so nothing has to wait for it.
    void dropUnstarted(const QString &pkgName);

    // The current download of each package, running or waiting.
    QHash<QString, Zebdownload *> downloads;
    // Handed to the pool and not ended yet; the pool deletes them.
    QHash<QString, Zebdownload *> inPool;
    // Owned until started: each waits for its package's download in the pool.
    QHash<QString, Zebdownload *> waiting;
    mutable QMutex downloadsMutex;
    QThreadPool *pool = nullptr;
    // apt's configuration is read before the Backend starts its launcher:
    // apt reads dpkg's answer through a pipe any child forked meanwhile
    // would inherit, and then waits for that child's end.
    bool aptConfigRead = false;
    Backend *backend = nullptr;
    AptWorker *q = nullptr;
    bool initialised = false;
};

namespace {
QMutex g_instanceMutex;
std::atomic<AptWorker *> g_instance{nullptr};
// How long the end waits for the downloads to notice their cancel: a fetch
// notices it at its next progress pulse, a wait for the cache at once.
const int DownloadEndWaitMs = 3000;
} // namespace

AptWorkerPrivate::AptWorkerPrivate(AptWorker *owner)
    : pool(new QThreadPool)
    , aptConfigRead(preparedOrInitAptConfig())
    , backend(new Backend)
    , q(owner)
{
    QObject::connect(backend, &Backend::error, q, &AptWorker::error);
    QObject::connect(backend, &Backend::downloadFinished, q, &AptWorker::downloadFinished);
    QObject::connect(backend, &Backend::installFinished, q, &AptWorker::installFinished);
    QObject::connect(backend, &Backend::removeFinished, q, &AptWorker::removeFinished);
    QObject::connect(backend, &Backend::upgradeFinished, q, &AptWorker::upgradeFinished);
    QObject::connect(backend, &Backend::removalChecked, q, &AptWorker::removalChecked);
    QObject::connect(backend, &Backend::installedAlong, q, &AptWorker::installedAlong);
    QObject::connect(
        backend, &Backend::scriptEnded, backend,
        [this](QAptError err, const QString &errMsg) { failDownloads(err, errMsg); },
        Qt::DirectConnection);
    QObject::connect(backend, &Backend::processProgress, q, &AptWorker::processProgress);
    QObject::connect(backend, &Backend::downloadProgress, q, &AptWorker::downloadProgress);
    // A finished download starts the install step at once on the Backend's
    // thread, and a quick failure there (the archive copy) is queued to the
    // GUI thread from it. Queued calls run in the order they were posted, and
    // a signal posts to its receivers in connection order: so the install step
    // is connected after the relay above, and the news that the download ended
    // always reaches the task manager before that step's outcome.
    QObject::disconnect(backend, &Backend::downloadFinished, backend, &Backend::readyInstall);
    QObject::connect(backend, &Backend::downloadFinished, backend, &Backend::readyInstall);

    Backend *target = backend;
    setProgressHook([target](const QByteArray &pkgName, qulonglong cps, qulonglong currentBytes,
                             qulonglong totalBytes, double percent) {
        emit target->downloadProgress(QString::fromUtf8(pkgName), cps, currentBytes, totalBytes,
                                      percent);
    });
}

AptWorkerPrivate::~AptWorkerPrivate()
{
    delete backend;
    delete pool;
}

bool AptWorkerPrivate::end()
{
    {
        QMutexLocker locker(&downloadsMutex);
        for (Zebdownload *download : qAsConst(downloads))
            download->cancel();
        downloads.clear();
        qDeleteAll(waiting);
        waiting.clear();
        inPool.clear();
    }
    pool->clear(); // downloads still waiting for a thread never run
    setProgressHook(ProgressHook());
    // First, since a command in flight holds the cache mutex that a download
    // may wait for.
    const bool backendEnded = backend->shutdown(Backend::DefaultShutdownWaitMs);
    if (pool->waitForDone(DownloadEndWaitMs))
        return backendEnded;
    qWarning() << "a package download is still running at the end; it is left running";
    return false;
}

void AptWorkerPrivate::failDownloads(QAptError err, const QString &errMsg)
{
    QStringList failed;
    {
        QMutexLocker locker(&downloadsMutex);
        for (Zebdownload *download : qAsConst(downloads))
            download->cancel();
        failed = downloads.keys();
        downloads.clear();
        qDeleteAll(waiting);
        waiting.clear();
    }
    for (const QString &name : qAsConst(failed)) {
        qWarning() << "download of" << name << "stops: the package script is not running";
        emit backend->error(name, err, errMsg);
    }
}

bool AptWorkerPrivate::claimOutcome(Zebdownload *download)
{
    QMutexLocker locker(&downloadsMutex);
    const QString name = download->packageName();
    const auto it = downloads.find(name);
    if (it == downloads.end() || it.value() != download || download->isCancelled())
        return false;
    downloads.erase(it);
    // Under the lock: a new download of the package cannot start on these
    // files before they are gone.
    if (download->result() == Zebdownload::Failed)
        download->discardFiles();
    return true;
}

void AptWorkerPrivate::onEnded(Zebdownload *download)
{
    QMutexLocker locker(&downloadsMutex);
    const QString name = download->packageName();
    if (inPool.value(name) != download)
        return;
    inPool.remove(name);
    Zebdownload *next = waiting.take(name);
    if (next == nullptr)
        return;
    qDebug() << "the stopped download of" << name << "has ended, the new one starts";
    inPool.insert(name, next);
    pool->start(next);
}

void AptWorkerPrivate::startOrWait(Zebdownload *download)
{
    const QString name = download->packageName();
    if (!inPool.contains(name)) {
        inPool.insert(name, download);
        pool->start(download);
        return;
    }
    qDebug() << "download of" << name << "waits until its stopped download has ended";
    delete waiting.take(name);
    waiting.insert(name, download);
}

void AptWorkerPrivate::dropUnstarted(const QString &pkgName)
{
    Zebdownload *queued = inPool.value(pkgName);
    if (queued == nullptr || !pool->tryTake(queued))
        return;
    inPool.remove(pkgName);
    delete queued;
}

AptWorker::AptWorker(QObject *parent)
    : QObject(parent)
    , d(new AptWorkerPrivate(this))
{
}

AptWorker::~AptWorker() = default;

AptWorker *AptWorker::instance()
{
    AptWorker *worker = g_instance.load();
    if (worker != nullptr)
        return worker;
    QMutexLocker locker(&g_instanceMutex);
    worker = g_instance.load();
    if (worker == nullptr) {
        registerErrorMetaType();
        worker = new AptWorker;
        g_instance.store(worker);
        ThreadEnds::add(endInstance);
    }
    return worker;
}

void AptWorker::endInstance()
{
    AptWorker *worker = g_instance.exchange(nullptr);
    if (worker == nullptr)
        return;
    if (worker->d->end())
        delete worker;
    else
        qWarning() << "the package engine is left to its running threads";
}

bool AptWorker::init(const QString &downloadDir, int maxThreads)
{
    if (d->initialised)
        return true;
    d->initialised = std::exchange(d->aptConfigRead, false) || preparedOrInitAptConfig();
    Backend::setDownloadDir(downloadDir);
    Zebdownload::setDownloadDir(downloadDir);
    d->pool->setMaxThreadCount(maxThreads);
    qDebug() << "AptWorker::init" << downloadDir << maxThreads << "apt ready:" << d->initialised;
    return true;
}

void AptWorker::install(const QString &pkgName)
{
    d->backend->taskStarted();
    auto *download = new Zebdownload(pkgName);
    download->setBackend(d->backend);
    AptWorkerPrivate *priv = d.data();
    download->setOutcomeGate([priv](Zebdownload *finished) { return priv->claimOutcome(finished); });
    download->setEndHook([priv](Zebdownload *ended) { priv->onEnded(ended); });
    QMutexLocker locker(&d->downloadsMutex);
    // One download per package: an earlier one still running stops and
    // stays silent, so its files and outcome never mix with this one's.
    Zebdownload *earlier = d->downloads.value(pkgName);
    if (earlier != nullptr)
        earlier->cancel();
    d->downloads.insert(pkgName, download);
    d->dropUnstarted(pkgName);
    d->startOrWait(download);
}

void AptWorker::remove(const QString &pkgName, const QStringList &others)
{
    d->backend->remove(pkgName, others);
}

void AptWorker::upgrade(const QString &pkgName)
{
    d->backend->upgrade(pkgName);
}

void AptWorker::cancel(const QString &pkgName)
{
    QMutexLocker locker(&d->downloadsMutex);
    const auto it = d->downloads.find(pkgName);
    if (it == d->downloads.end())
        return;
    Zebdownload *download = it.value();
    download->cancel();
    d->downloads.erase(it);
    if (d->waiting.value(pkgName) == download)
        delete d->waiting.take(pkgName);
    else
        d->dropUnstarted(pkgName);
}

void AptWorker::lockCache()
{
    ReadCacheFile_mutex.lock();
}

void AptWorker::unlockCache()
{
    ReadCacheFile_mutex.unlock();
}

void AptWorker::handTo(QThread *owner)
{
    if (thread() != QThread::currentThread() || owner == thread())
        return;
    d->pool->moveToThread(owner);
    d->backend->handReportsTo(owner);
    moveToThread(owner);
}

Backend *AptWorker::backend() const
{
    return d->backend;
}

int AptWorker::downloadCount() const
{
    QMutexLocker locker(&d->downloadsMutex);
    return d->downloads.size();
}

} // namespace QApt

#include "moc_aptworker.cpp"
