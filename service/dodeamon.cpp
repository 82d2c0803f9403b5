/*
 * Runs the server and local syncs in turn from one event loop, with a mutex deciding whose turn it
 * is. A server cycle spans several events: doSyncServerDB locks and starts it, and
 * onServerSyncFinished unlocks. A local sync locks and unlocks within runLocalSync, while its pass
 * runs on the other thread. The flags are read and written on the scheduler's own thread only,
 * where they tell ticks arriving in nested event loops what is already under way. startAllTimer
 * has to run first, as it connects the end of a server cycle and starts the timers.
 */
#include "service/dodeamon.h"

#include "service/aptpinning.h"
#include "service/servicedatabase.h"
#include "service/syncdbfromsrv.h"
#include "service/synclocalsoftwares.h"
#include "service/zuzuzozodbus.h"

#include <QDebug>
#include <QEventLoop>
#include <QTimer>

namespace {

const int kSyncIntervalMs = 10000;
const int kLocalStartDelayMs = 5000;
const int kLockPollMs = 50;

// Unset, non-numeric and negative values give the fallback, while 0 is accepted: "200" gives 200,
// "abc" or "-1" the fallback.
int envMs(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value >= 0 ? value : fallback;
}

} // namespace

DoDeamon::DoDeamon(QObject *parent, bool registerOnBus)
    : QObject(parent),
      m_localTimer(new QTimer(this)),
      m_serverTimer(new QTimer(this)),
      m_localSync(new SyncLocalSoftwares(this)),
      m_serverSync(new SyncDBFromsrv(this))
{
    connect(m_localTimer, &QTimer::timeout, this, &DoDeamon::doSyncLocalInstall);
    connect(m_serverTimer, &QTimer::timeout, this, &DoDeamon::doSyncServerDB);

    // Lives as long as the process: clients may hold on to it.
    m_busObject = new ZuzUzozoDBus(nullptr, registerOnBus);
    connect(m_localSync, &SyncLocalSoftwares::thirdInstallApp, m_busObject,
            &ZuzUzozoDBus::thirdInstallApp);
    connect(m_localSync, &SyncLocalSoftwares::thirdRemoveApp, m_busObject,
            &ZuzUzozoDBus::thirdRemoveApp);
    m_localSync->setBatchRelayed([bus = m_busObject] { bus->waitUntilBusTookSignals(); });
    connect(m_busObject, &ZuzUzozoDBus::sigSyncRepo, m_serverSync, &SyncDBFromsrv::syncRepo);
    m_serverSync->setFirstRetryDelay(syncIntervalMs());

    // Created without a parent, because Qt does not move an object that has one to another thread.
    // Functions invoked on it run on the pass thread.
    m_passContext = new QObject;
    m_passContext->moveToThread(&m_passThread);
    connect(&m_passThread, &QThread::finished, m_passContext, &QObject::deleteLater);
    m_passThread.start();
}

DoDeamon::~DoDeamon()
{
    // The thread's loop ends only after a pass in progress has returned. Waiting for that keeps
    // the sync objects alive while the pass uses them, and a QThread must not be destroyed while
    // running.
    m_passThread.quit();
    m_passThread.wait();
}

int DoDeamon::syncIntervalMs()
{
    return envMs("ZUZUZOZO_TEST_SYNC_INTERVAL_MS", kSyncIntervalMs);
}

int DoDeamon::localStartDelayMs()
{
    return envMs("ZUZUZOZO_TEST_LOCAL_DELAY_MS", kLocalStartDelayMs);
}

void DoDeamon::startAllTimer()
{
    qDebug() << "~~~~~~DoDeamon::check apt priority";
    AptPinning::writeIfMissing();
    qDebug() << "~~~~~~DoDeamon::startAllTimer ";
    connect(m_serverSync, &SyncDBFromsrv::SrvDataSyncFinishedSignal, this,
            &DoDeamon::onServerSyncFinished, Qt::UniqueConnection);

    lockSync();
    // Set before `run`, since onServerSyncFinished ignores an end reported while the flag is false
    // and would then leave the mutex locked.
    m_serverSyncRunning = true;
    m_serverSync->run();

    m_serverTimer->start(syncIntervalMs());
    // The local timer starts a little later. This is a timer rather than a
    // sleep so that the first cycle's reply (which has its own 5 s limit)
    // and bus calls are handled in the meantime.
    QTimer::singleShot(localStartDelayMs(), this, [this] { m_localTimer->start(syncIntervalMs()); });
}

void DoDeamon::onServerSyncFinished(bool ok)
{
    // Without this test a stray signal would unlock a mutex that is free or held by a local sync.
    if (!m_serverSyncRunning) {
        qWarning() << "end of a server sync that is not running: ignored";
        return;
    }
    // Done before unlocking, so no local pass is running while the databases are reopened.
    if (ok)
        reopenDatabases();
    m_serverSyncRunning = false;
    unlockSync();
}

void DoDeamon::doSyncServerDB()
{
    if (m_serverSyncRunning)
        return;
    if (m_localSyncRunning) {
        // Served by the pass's wait; the cycle follows the pass instead.
        m_serverTickPending = true;
        return;
    }
    qDebug() << "~~~~~~DoDeamon::doSyncServerDB ";
    if (!lockSync())
        return;
    m_serverSyncRunning = true;
    m_serverSync->run();
}

void DoDeamon::doSyncLocalInstall()
{
    qDebug() << "~~~~~~DoDeamon::doSyncLocalInstall ";
    if (m_localSyncRunning)
        return;
    runLocalSync();
}

void DoDeamon::doFisrtDataSyncFinished()
{
    qDebug() << "~~~Server data sync finished, start thread to scan local software status ";
    runLocalSync();
}

void DoDeamon::runLocalSync()
{
    if (!lockSync())
        return;
    m_localSyncRunning = true;
    runLocalPassOffThread();
    m_localSyncRunning = false;
    unlockSync();
    // Must follow the unlock. A server cycle started earlier would wait for a mutex held further
    // down its own call stack.
    if (m_serverTickPending) {
        m_serverTickPending = false;
        doSyncServerDB();
    }
}

void DoDeamon::runLocalPassOffThread()
{
    QEventLoop loop;
    bool ended = false;
    // The queued delivery waits in this thread's event queue, so a pass that ends before `exec`
    // starts is not missed. `ended` sends the loop round again if `exec` returns for another
    // reason.
    connect(this, &DoDeamon::localPassEnded, &loop, [&loop, &ended] {
        ended = true;
        loop.quit();
    }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(m_passContext, [this] {
        m_localSync->doSyncLocalSoftwares();
        emit localPassEnded();
    });
    // Other ticks return at once meanwhile, as they do during a wait for the
    // mutex.
    m_waiting = true;
    while (!ended)
        loop.exec();
    m_waiting = false;
}

// Polls instead of blocking, because a running server cycle ends through a signal that this thread
// must handle; a plain lock would stop it from ever arriving. With 50 ms polls, a mutex freed
// after 120 ms is taken at about 150 ms. A call made during another wait gets false and must not
// unlock.
bool DoDeamon::lockSync()
{
    if (m_waiting)
        return false;
    if (m_syncMutex.tryLock(0))
        return true;
    m_waiting = true;
    while (!m_syncMutex.tryLock(0)) {
        QEventLoop loop;
        QTimer::singleShot(kLockPollMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    m_waiting = false;
    return true;
}

void DoDeamon::unlockSync()
{
    m_syncMutex.unlock();
}

#include "moc_dodeamon.cpp"
