#include "client/package/taskmanager.h"

#include "client/common/systempaths.h"
#include "client/common/threadends.h"
#include "client/database/backgroundread.h"
#include "client/database/idriverdao.h"
#include "client/database/packagename.h"
#include "client/package/failurereason.h"
#include "client/package/launchcommand.h"
#include "client/package/localpkgmanager.h"
#include "client/package/packageengineloader.h"
#include "client/package/packagetitles.h"
#include "client/package/protectedpackages.h"
#include "client/package/qapt/qapterror.h"
#include "client/package/zebdbusclient.h"
#include "client/server/httpconn.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QReadWriteLock>
#include <QRegularExpression>
#include <QRunnable>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <memory>
#include <utility>

#include <unistd.h>

namespace {

const int MaxDownloads = 5;
// The service refuses a record while its database stays busy (another
// process holding it for seconds); the install is real, so its record is
// asked for again a few times before the failure is reported.
const int RecordAttempts = 3;
const int RecordRetryMs = 2000;

// How long the end waits for a desktop launcher still being made (a dpkg
// listing and a call to the service), and for a removal plan.
const int EndWaitMs = 3000;

QMutex g_creationMutex;
std::atomic<TaskManager *> g_instance{nullptr};

// Write access to the task map. Every access runs on the GUI thread, so the
// lock can only be busy when a reader of the same thread is still inside;
// waiting would then deadlock, so the update goes ahead without it.
class MapWriteLocker
{
public:
    explicit MapWriteLocker(QReadWriteLock &lock)
        : m_lock(lock)
        , m_held(lock.tryLockForWrite())
    {
        if (!m_held)
            qWarning() << "task map is busy, updating it without the write lock";
    }
    ~MapWriteLocker()
    {
        if (m_held)
            m_lock.unlock();
    }
    MapWriteLocker(const MapWriteLocker &) = delete;
    MapWriteLocker &operator=(const MapWriteLocker &) = delete;

private:
    QReadWriteLock &m_lock;
    bool m_held;
};

// One word for the service's command splitter, which separates at blanks
// and groups with double quotes only (a tripled quote stands for a literal
// one): as it is when it holds nothing else, else in double quotes. Single
// quotes would reach the script as part of the word.
QString shellWord(const QString &word)
{
    static const QRegularExpression plain(QStringLiteral("\\A[A-Za-z0-9_./+:@%,=-]+\\z"));
    if (plain.match(word).hasMatch())
        return word;
    QString quoted = word;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

// One removal command of the package script: the tasks it carries (the
// chosen packages, by their task names) and the packages that go along with
// them, as the user confirmed them. apt may stop part way through them, so
// once the command has ended each task follows what dpkg holds of its own
// package (`checked`), whatever the command's verdict.
struct RemovalRun
{
    QStringList tasks;
    QStringList targets; // the tasks' packages as the command names them, the first leads
    QStringList along;
    bool checked = false; // the dpkg status was read after the command:
    QStringList gone;     // what it named and dpkg no longer lists as installed
    QStringList broken;   // what it left broken
};

class TaskManagerPrivate : public PackageEngineListener
{
public:
    explicit TaskManagerPrivate(TaskManager *owner);

    void connectSources();
    // The engine, loaded on the first call and tried again on later ones
    // while it cannot be loaded; null then, with the reason in engineProblem.
    // The one the loader made (startEngine) is taken, else one is made here.
    PackageEngine *engine();
    // On the loader's thread: the engine made there, for engine() to take.
    void makeEngine(PackageEngineFactory *factory, QThread *owner);
    PackageEngine *takeMadeEngine();
    // A request that found no engine fails at once, with the reason logged.
    void failWithoutEngine(const QString &pkgName);
    // At the end of the application: the engine goes, with its downloads
    // and threads, and the launcher and plan jobs are waited for (bounded);
    // nothing starts again after.
    void endWork();
    // The task manager's stop at the end of the application. The object
    // itself is kept: windows that outlive the end still hold it.
    static void endWorkOfInstance();
    // The plan jobs stop waiting for the cache and are joined (bounded);
    // false when one is left running (it still uses the engine).
    bool endPlans();
    // On the plan thread.
    QList<RemovalPlan> plansOf(PackageEngine *engine, const QString &noEngine,
                               const QStringList &pkgNames);
    // On the plan thread: the titles the store knows of the others.
    void titleOthers(QList<RemovalPlan> *plans);
    // The first package of `names` the system needs, else an empty string.
    static QString firstProtected(const QStringList &names);

    void engineError(const QString &pkgName, int code, const QString &message) override
    {
        if (!endRemoval(pkgName, QApt::QAptError(code), message))
            onError(pkgName, QApt::QAptError(code), message);
    }
    void engineDownloadFinished(const QString &pkgName) override { onDownloadFinished(pkgName); }
    void engineInstallFinished(const QString &pkgName) override { onInstallFinished(pkgName); }
    void engineRemoveFinished(const QString &pkgName) override { onRemoveFinished(pkgName); }
    void engineUpgradeFinished(const QString &pkgName) override { onUpgradeFinished(pkgName); }
    void engineRemovalChecked(const QString &pkgName, const QStringList &gone,
                              const QStringList &broken) override
    {
        const auto run = removals.find(pkgName);
        if (run == removals.end())
            return;
        run->checked = true;
        run->gone = gone;
        run->broken = broken;
    }
    void engineInstalledAlong(const QString &pkgName, const QStringList &along) override
    {
        Q_UNUSED(pkgName)
        announceAlong(along, true);
    }
    void engineProcessProgress(const QString &pkgName, double percent) override
    {
        const auto run = removals.constFind(pkgName);
        for (const QString &task : run == removals.constEnd() ? QStringList(pkgName) : run->tasks)
            onProcessProgress(task, percent);
    }
    void engineDownloadProgress(const QString &pkgName, qulonglong cps, double percent) override
    {
        onDownloadProgress(pkgName, cps, percent);
    }

    // The one place where requests and engine outcomes change a task.
    void updateStatus(const QString &pkgName, int newState, const AppInfo *info, int errorCode,
                      const QString &errorReason = QString());
    // Returns false when the package has no task.
    bool applyProgress(const QString &pkgName, bool markDownloading, qulonglong cps, int percent);
    int stateOf(const QString &pkgName);
    bool park(const QString &pkgName);

    void onDownloadProgress(const QString &pkgName, qulonglong cps, double percent);
    void onProcessProgress(const QString &pkgName, double percent);
    void onDownloadFinished(const QString &pkgName);
    void onInstallFinished(const QString &pkgName);
    void onUpgradeFinished(const QString &pkgName);
    void onRemoveFinished(const QString &pkgName);
    void onError(const QString &pkgName, QApt::QAptError err, const QString &errMsg);
    void onRegistryInstalled(const QString &pkgName);
    void onRegistryRemoved(const QString &pkgName);
    // The removal command led by `lead` has ended, with `err` (0: its report
    // and dpkg agree that everything it named is gone). Every task it
    // carries ends: when dpkg was read afterwards, each as dpkg holds its
    // own package (gone: removed; left broken: failed, saying so; still
    // there: failed with the command's reason), else each with the
    // command's verdict. False when no removal command is led by that name.
    bool endRemoval(const QString &lead, QApt::QAptError err, const QString &errMsg);
    // One task of an ended removal, by what dpkg holds of `target`.
    void endRemovalTask(const RemovalRun &run, const QString &task, const QString &target,
                        QApt::QAptError err, const QString &errMsg);
    // The packages a command took along (what a removal took with its
    // packages, the dependencies an install or upgrade brought) leave or
    // reach the registry, the service's records and every page at once, as
    // the command's own packages do, and before their records.
    void announceAlong(const QStringList &along, bool installed);
    // A package that went or came along: its finished task, if any, reads
    // removed or installed; false when a task of its own is running (that
    // task reports itself).
    bool markAlong(const QString &pkgName, bool installed);
    // The task's installed flag, which its card shows once the task has ended.
    void setInstalledFlag(const QString &pkgName, bool installed);
    // The launchers go first, after any still being made and while dpkg
    // still lists the package's files, off the GUI thread; the engine is
    // asked on the GUI thread once they are gone.
    void removeAfterShortcuts(const RemovalRun &run);
    void startRemoval(const RemovalRun &run);

    // Off the GUI thread and after the installed state: the listing and one
    // service call per launcher take a while, and nothing waits for them.
    void createShortcutsLater(const QString &pkgName);
    void createShortcuts(const QString &pkgName);
    void removeShortcuts(const QString &pkgName);

    void emitDataChanged(const QString &pkgName, int state, int progress, qulonglong cps);
    void emitResultNotice(const QString &name, bool isInstall, bool success);
    // The service's record of an install, without waiting for it: the user
    // sees the installed state as soon as dpkg has confirmed the package.
    void recordInstall(const QString &pkgName, int attempt = 1);
    void recordInstallAgain(const QString &pkgName, int attempt);
    void afterPendingRecord(const QString &pkgName, const std::function<void()> &send);
    bool dropFinishedRecord(const QString &pkgName);
    void recordRemoval(const QString &pkgName);

    std::unique_ptr<PackageEngine> packageEngine;
    // Under madeMutex: whether an engine was made (here or by the loader),
    // and the loader's while engine() has not taken it.
    QMutex madeMutex;
    bool engineMade = false;
    PackageEngine *madeEngine = nullptr;
    bool engineStarted = false;
    QString engineProblem;
    TaskManager *q;
    QReadWriteLock mapLock;
    QMutex listMutex;
    QString downloadDir;
    QMap<QString, TaskInfo> tasks;
    QStringList repairedOnce;
    QStringList parked;
    // Install records the service has not answered yet, so that a removal
    // record of the same package never overtakes one.
    QHash<QString, QDBusPendingCall> pendingRecords;
    QSet<QString> recordRetries;
    // The running removal commands, by the name each one leads with.
    QHash<QString, RemovalRun> removals;
    LocalPkgManager *registry;
    Http_conn serverClient;
    bool createShortcut = false;
    // Removal plans, one at a time; stopped and joined before the engine goes.
    QThreadPool planWork;
    std::atomic<bool> planStop{false};
    // One launcher job at a time, in order; last, so that it ends first.
    QThreadPool shortcutWork;
    bool ended = false;
};

TaskManagerPrivate::TaskManagerPrivate(TaskManager *owner)
    : q(owner)
    , registry(LocalPkgManager::instance())
{
    shortcutWork.setMaxThreadCount(1);
    planWork.setMaxThreadCount(1);
    // Found as the service finds it, so that it accepts this copy.
    downloadDir = SystemPaths::downloadDir(::geteuid());
    qDebug() << "task manager: download directory" << downloadDir << "task number" << MaxDownloads;
}

PackageEngine *TaskManagerPrivate::engine()
{
    if (packageEngine || ended)
        return packageEngine.get();
    engineStarted = true; // a start meanwhile has nothing left to do
    // Waits for a load under way, and so for the engine it makes.
    PackageEngineFactory *factory = PackageEngineLoader::factory(&engineProblem);
    if (factory == nullptr) {
        qWarning() << "task manager:" << engineProblem;
        return nullptr;
    }
    QMutexLocker locker(&madeMutex);
    if (engineMade) {
        packageEngine.reset(std::exchange(madeEngine, nullptr));
    } else {
        packageEngine.reset(
            factory->createEngine(downloadDir, MaxDownloads, this, QThread::currentThread()));
        engineMade = bool(packageEngine);
    }
    return packageEngine.get();
}

// Under the lock throughout: an engine() that got to the factory first
// makes the engine itself, and this one then makes none.
void TaskManagerPrivate::makeEngine(PackageEngineFactory *factory, QThread *owner)
{
    QMutexLocker locker(&madeMutex);
    if (engineMade)
        return;
    madeEngine = factory->createEngine(downloadDir, MaxDownloads, this, owner);
    engineMade = madeEngine != nullptr;
}

PackageEngine *TaskManagerPrivate::takeMadeEngine()
{
    QMutexLocker locker(&madeMutex);
    return std::exchange(madeEngine, nullptr);
}

void TaskManagerPrivate::endWork()
{
    ended = true;
    engineProblem = QStringLiteral("the application is ending");
    if (!packageEngine)
        packageEngine.reset(takeMadeEngine()); // made, and not taken before the end
    if (endPlans())
        packageEngine.reset();
    else
        packageEngine.release(); // the engine's threads end with their own stop
    shortcutWork.clear();
    if (!shortcutWork.waitForDone(EndWaitMs))
        qWarning() << "a desktop launcher is still being made at the end; it is left running";
}

bool TaskManagerPrivate::endPlans()
{
    planStop = true;
    planWork.clear();
    if (planWork.waitForDone(EndWaitMs))
        return true;
    qWarning() << "a removal plan is still being worked out at the end; it is left running";
    return false;
}

QList<RemovalPlan> TaskManagerPrivate::plansOf(PackageEngine *engine, const QString &noEngine,
                                               const QStringList &pkgNames)
{
    QList<RemovalPlan> plans;
    const auto stopped = [this] { return planStop.load(); };
    for (const QString &name : pkgNames) {
        RemovalOutcome outcome;
        if (engine == nullptr)
            outcome.problem = noEngine;
        else if (isValidPackageName(name))
            outcome = engine->removalOutcome(name, stopped);
        else
            outcome.problem = QStringLiteral("not a package name");
        plans << RemovalPlan::fromOutcome(name, outcome);
    }
    titleOthers(&plans);
    return plans;
}

void TaskManagerPrivate::titleOthers(QList<RemovalPlan> *plans)
{
    QStringList others;
    for (const RemovalPlan &plan : qAsConst(*plans))
        others << plan.others;
    if (others.isEmpty())
        return;
    const QHash<QString, QString> titles =
        PackageTitles::lookUp(others, [this] { return planStop.load(); });
    for (RemovalPlan &plan : *plans) {
        for (const QString &name : qAsConst(plan.others)) {
            if (titles.contains(name))
                plan.titles.insert(name, titles.value(name));
        }
    }
}

void TaskManagerPrivate::endWorkOfInstance()
{
    if (TaskManager *manager = g_instance.load())
        manager->d->endWork();
}

void TaskManagerPrivate::failWithoutEngine(const QString &pkgName)
{
    qWarning() << "the task of" << pkgName << "fails: no package engine," << engineProblem;
    onError(pkgName, QApt::EngineUnavailable, engineProblem);
}

void TaskManagerPrivate::connectSources()
{
    const Qt::ConnectionType direct = Qt::DirectConnection;
    QObject::connect(
        registry, &LocalPkgManager::sigInstalledPkg, q,
        [this](const QString &p) { onRegistryInstalled(p); }, direct);
    QObject::connect(
        registry, &LocalPkgManager::sigRemovedPkg, q,
        [this](const QString &p) { onRegistryRemoved(p); }, direct);
}

void TaskManagerPrivate::emitDataChanged(const QString &pkgName, int state, int progress,
                                         qulonglong cps)
{
    qDebug() << "emit data changed" << pkgName << state << progress << cps;
    emit q->dataChanged(pkgName, state, progress, cps);
}

void TaskManagerPrivate::emitResultNotice(const QString &name, bool isInstall, bool success)
{
    qDebug() << "emit data result" << name << (isInstall ? "true" : "false")
             << (success ? "true" : "false");
    emit q->resultNotice(name, isInstall, success);
}

void TaskManagerPrivate::updateStatus(const QString &pkgName, int newState, const AppInfo *info,
                                      int errorCode, const QString &errorReason)
{
    QString noticeName;
    {
        MapWriteLocker locker(mapLock);
        auto it = tasks.find(pkgName);
        if (it == tasks.end()) {
            if (info == nullptr) {
                qWarning() << "BAD BUG:" << pkgName
                           << "not found in task manager when update status" << newState;
                return;
            }
            TaskInfo task;
            task.info = *info;
            task.info.state = newState;
            tasks.insert(pkgName, task);
            noticeName = info->name;
        } else {
            TaskInfo &task = it.value();
            if (newState == TaskInstalled || newState == TaskRemoved) {
                task.info.installed = newState == TaskInstalled ? 2 : 0;
                noticeName = task.pendingNames.isEmpty() ? task.info.name
                                                         : task.pendingNames.takeFirst();
            } else if (newState == TaskWaiting || newState == TaskInstalling
                       || newState == TaskUpgrading || newState == TaskRemoving) {
                task.cps = 0;
                if (task.info.state != TaskPaused)
                    task.progress = 0;
                if ((newState == TaskUpgrading || newState == TaskRemoving) && info != nullptr
                    && info->name != task.info.name)
                    task.pendingNames << info->name;
                noticeName = task.info.name;
            } else {
                if (newState != TaskPaused && newState != TaskCancelled) {
                    task.errorCode = errorCode;
                    task.errorReason = errorReason;
                }
                noticeName = task.info.name;
            }
            task.info.state = newState;
        }
    }

    switch (newState) {
    case TaskInstalled:
        recordInstall(pkgName);
        registry->installedPkg(pkgName);
        emitResultNotice(noticeName, true, true);
        if (createShortcut)
            createShortcutsLater(pkgName);
        break;
    case TaskRemoved:
        recordRemoval(pkgName);
        registry->removedPkg(pkgName);
        emitResultNotice(noticeName, false, true);
        break;
    default:
        qDebug() << "Don't need change status in database" << pkgName << newState;
        if (newState == TaskInstallFailed || newState == TaskUpgradeFailed)
            emitResultNotice(noticeName, true, false);
        else if (newState == TaskRemoveFailed)
            emitResultNotice(noticeName, false, false);
        break;
    }
}

void TaskManagerPrivate::recordInstall(const QString &pkgName, int attempt)
{
    afterPendingRecord(pkgName, [this, pkgName, attempt] {
        const QDBusPendingCall call =
            dbusInstalledAppLater(pkgName, q, [this, pkgName, attempt](int result) {
                // A later record of the same package may be waiting by now.
                const bool latest = dropFinishedRecord(pkgName);
                if (result != 0 && latest && attempt < RecordAttempts) {
                    recordInstallAgain(pkgName, attempt + 1);
                    return;
                }
                emit q->installRecorded(pkgName, result == 0);
            });
        pendingRecords.insert(pkgName, call);
    });
}

void TaskManagerPrivate::recordInstallAgain(const QString &pkgName, int attempt)
{
    qWarning() << "the service did not record the install of" << pkgName
               << "; asking again in" << RecordRetryMs << "ms";
    recordRetries.insert(pkgName);
    QTimer::singleShot(RecordRetryMs, q, [this, pkgName, attempt] {
        // A removal meanwhile drops the retry.
        if (recordRetries.remove(pkgName))
            recordInstall(pkgName, attempt);
    });
}

void TaskManagerPrivate::recordRemoval(const QString &pkgName)
{
    recordRetries.remove(pkgName);
    afterPendingRecord(pkgName, [this, pkgName] {
        const QDBusPendingCall call = dbusRemovedAppLater(pkgName, q, [this, pkgName](int result) {
            dropFinishedRecord(pkgName);
            emit q->removalRecorded(pkgName, result == 0);
        });
        pendingRecords.insert(pkgName, call);
    });
}

// Records of one package reach the service in the order they were made, and
// none waits on the GUI thread: the service may take seconds while its
// database is busy.
void TaskManagerPrivate::afterPendingRecord(const QString &pkgName,
                                            const std::function<void()> &send)
{
    const auto it = pendingRecords.find(pkgName);
    if (it == pendingRecords.end() || it->isFinished()) {
        send();
        return;
    }
    // The pending record is no longer the latest: its retry, if any, is dropped.
    auto *watcher = new QDBusPendingCallWatcher(*it, q);
    pendingRecords.erase(it);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, q, [watcher, send] {
        watcher->deleteLater();
        send();
    });
}

// Forgets the package's pending record once it has finished; true when it
// was still the latest one.
bool TaskManagerPrivate::dropFinishedRecord(const QString &pkgName)
{
    const auto it = pendingRecords.find(pkgName);
    const bool latest = it != pendingRecords.end() && it->isFinished();
    if (latest)
        pendingRecords.erase(it);
    return latest;
}

bool TaskManagerPrivate::applyProgress(const QString &pkgName, bool markDownloading,
                                       qulonglong cps, int percent)
{
    MapWriteLocker locker(mapLock);
    auto it = tasks.find(pkgName);
    if (it == tasks.end()) {
        qWarning() << "BAD BUG:" << pkgName << "not found in task manager when update progress";
        return false;
    }
    TaskInfo &task = it.value();
    if (markDownloading) {
        task.info.state = TaskDownloading;
        task.cps = cps;
        if (percent != 0)
            task.progress = percent;
    } else {
        task.cps = cps;
        if (task.info.state != TaskDownloading || percent != 0)
            task.progress = percent;
    }
    return true;
}

int TaskManagerPrivate::stateOf(const QString &pkgName)
{
    QReadLocker locker(&mapLock);
    const auto it = tasks.constFind(pkgName);
    return it == tasks.constEnd() ? int(TaskNone) : it->info.state;
}

bool TaskManagerPrivate::park(const QString &pkgName)
{
    QMutexLocker locker(&listMutex);
    if (repairedOnce.contains(pkgName))
        return false;
    parked << pkgName;
    return true;
}

void TaskManagerPrivate::onDownloadProgress(const QString &pkgName, qulonglong cps, double percent)
{
    const int p = int(percent);
    const int before = stateOf(pkgName);
    // A report that arrives after a pause or a cancel belongs to a download
    // that has been stopped: it must not bring the task back to life.
    if (before != TaskNone && before != TaskWaiting && before != TaskDownloading) {
        qDebug() << "download progress ignored for a stopped task" << pkgName << before;
        return;
    }
    if (!applyProgress(pkgName, true, cps, p))
        return;
    if (before == TaskDownloading && p == 0)
        return;
    qDebug() << "update download percent" << pkgName << percent << cps;
    emitDataChanged(pkgName, TaskDownloading, p, cps);
}

void TaskManagerPrivate::onProcessProgress(const QString &pkgName, double percent)
{
    const int p = int(percent);
    const int state = stateOf(pkgName);
    if (!applyProgress(pkgName, false, 0, p))
        return;
    qDebug() << "update process percent" << pkgName << percent;
    emitDataChanged(pkgName, state, p, 0);
}

void TaskManagerPrivate::onDownloadFinished(const QString &pkgName)
{
    const int state = stateOf(pkgName);
    if (state != TaskWaiting && state != TaskDownloading)
        return;
    updateStatus(pkgName, TaskInstalling, nullptr, 0);
    emitDataChanged(pkgName, TaskInstalling, 0, 0);
}

void TaskManagerPrivate::onInstallFinished(const QString &pkgName)
{
    updateStatus(pkgName, TaskInstalled, nullptr, 0);
    emitDataChanged(pkgName, TaskInstalled, 0, 0);
    {
        QMutexLocker locker(&listMutex);
        repairedOnce.removeOne(pkgName);
    }
    QString id;
    {
        QReadLocker locker(&mapLock);
        const auto it = tasks.constFind(pkgName);
        if (it == tasks.constEnd())
            return;
        id = it->info.id;
    }
    q->isDriverPackage(pkgName, q, [this, id](bool driver) {
        if (driver)
            serverClient.httpUpdateDrvDownloadCount(id);
        else
            serverClient.httpUpdateDownloadCount(id);
    });
}

void TaskManagerPrivate::onUpgradeFinished(const QString &pkgName)
{
    updateStatus(pkgName, TaskInstalled, nullptr, 0);
    emitDataChanged(pkgName, TaskInstalled, 0, 0);
}

void TaskManagerPrivate::onRemoveFinished(const QString &pkgName)
{
    if (endRemoval(pkgName, QApt::QAptError(0), QString()))
        return;
    updateStatus(pkgName, TaskRemoved, nullptr, 0);
    emitDataChanged(pkgName, TaskRemoved, 0, 0);
}

void TaskManagerPrivate::announceAlong(const QStringList &along, bool installed)
{
    for (const QString &name : along) {
        // The registry and the records know packages by their bare names;
        // a copy of another architecture is left to the service's sync.
        if (name.contains(QLatin1Char(':')))
            continue;
        if (installed) {
            recordInstall(name);
            registry->installedPkg(name);
        } else {
            recordRemoval(name);
            registry->removedPkg(name);
        }
        if (markAlong(name, installed))
            emitDataChanged(name, installed ? TaskInstalled : TaskRemoved, 0, 0);
    }
}

bool TaskManagerPrivate::markAlong(const QString &pkgName, bool installed)
{
    MapWriteLocker locker(mapLock);
    auto it = tasks.find(pkgName);
    if (it == tasks.end())
        return true;
    if (isRunningTaskState(it->info.state))
        return false;
    it->info.installed = installed ? 2 : 0;
    it->info.state = installed ? TaskInstalled : TaskRemoved;
    return true;
}

void TaskManagerPrivate::removeAfterShortcuts(const RemovalRun &run)
{
    // Without an engine (nothing starts on the launcher thread once the
    // application ends either) the request fails at once.
    if (engine() == nullptr) {
        for (const QString &task : run.tasks)
            failWithoutEngine(task);
        return;
    }
    // In the launcher jobs' order: one still being made goes first.
    shortcutWork.start(QRunnable::create([this, run] {
        for (const QString &task : run.tasks)
            removeShortcuts(task);
        QMetaObject::invokeMethod(
            q, [this, run] { startRemoval(run); }, Qt::QueuedConnection);
    }));
}

void TaskManagerPrivate::startRemoval(const RemovalRun &run)
{
    // The engine goes only at the end, when nothing is asked any more.
    if (ended || !packageEngine)
        return;
    const QString lead = run.targets.first();
    removals.insert(lead, run);
    packageEngine->remove(lead, run.targets.mid(1) + run.along);
}

bool TaskManagerPrivate::endRemoval(const QString &lead, QApt::QAptError err, const QString &errMsg)
{
    const auto it = removals.find(lead);
    if (it == removals.end())
        return false;
    const RemovalRun run = it.value();
    removals.erase(it);
    // The others' records go out first, so that a page that reloads at a
    // task's own record finds them gone too.
    if (run.checked) {
        QStringList goneAlong;
        for (const QString &name : run.along) {
            if (run.gone.contains(name))
                goneAlong << name;
        }
        announceAlong(goneAlong, false);
    } else if (err == 0) {
        announceAlong(run.along, false);
    }
    for (int i = run.tasks.size() - 1; i >= 0; --i)
        endRemovalTask(run, run.tasks.at(i), run.targets.value(i), err, errMsg);
    return true;
}

void TaskManagerPrivate::endRemovalTask(const RemovalRun &run, const QString &task, const QString &target,
                                        QApt::QAptError err, const QString &errMsg)
{
    const bool gone = run.checked ? run.gone.contains(target) : err == 0;
    if (gone) {
        updateStatus(task, TaskRemoved, nullptr, 0);
        emitDataChanged(task, TaskRemoved, 0, 0);
        return;
    }
    const bool broken = run.checked && run.broken.contains(target);
    // The card follows dpkg: a package left broken is not installed to dpkg
    // (nor to the service's sync, which drops its row), one still there is.
    if (run.checked)
        setInstalledFlag(task, !broken);
    if (broken) {
        onError(task, QApt::PackageLeftBroken, errMsg);
        registry->checkDpkg({task});
    } else if (err == 0) {
        // The report said done, and dpkg still lists the package.
        onError(task, QApt::DaemonFailed, QStringLiteral("error found by manual check"));
    } else {
        onError(task, err, errMsg);
    }
}

void TaskManagerPrivate::setInstalledFlag(const QString &pkgName, bool installed)
{
    MapWriteLocker locker(mapLock);
    auto it = tasks.find(pkgName);
    if (it != tasks.end())
        it->info.installed = installed ? 2 : 0;
}

void TaskManagerPrivate::onError(const QString &pkgName, QApt::QAptError err,
                                 const QString &errMsg)
{
    const int state = stateOf(pkgName);
    const QString reason = FailureReason::words(err, errMsg);
    switch (state) {
    case TaskWaiting:
    case TaskDownloading:
    case TaskInstalling:
        if (err == QApt::CacheBroken && park(pkgName)) {
            qDebug() << "emit fix broken";
            emit q->errorFixBroken();
            return;
        }
        qWarning() << pkgName << "install failed:" << reason << errMsg;
        updateStatus(pkgName, TaskInstallFailed, nullptr, err, reason);
        emitDataChanged(pkgName, TaskInstallFailed, 0, 0);
        break;
    case TaskUpgrading:
        qWarning() << pkgName << "upgrade failed:" << reason << errMsg;
        updateStatus(pkgName, TaskUpgradeFailed, nullptr, err, reason);
        emitDataChanged(pkgName, TaskUpgradeFailed, 0, 0);
        break;
    case TaskRemoving:
        qWarning() << pkgName << "removal failed:" << reason << errMsg;
        updateStatus(pkgName, TaskRemoveFailed, nullptr, err, reason);
        emitDataChanged(pkgName, TaskRemoveFailed, 0, 0);
        break;
    default:
        qWarning() << pkgName << "process failed for errors" << int(err) << errMsg << state;
        break;
    }
}

void TaskManagerPrivate::onRegistryInstalled(const QString &pkgName)
{
    MapWriteLocker locker(mapLock);
    auto it = tasks.find(pkgName);
    if (it != tasks.end() && it->info.installed == 0) {
        it->info.installed = 2;
        // News of dpkg never overwrites what a running task reports.
        if (!isRunningTaskState(it->info.state))
            it->info.state = TaskInstalled;
    }
}

void TaskManagerPrivate::onRegistryRemoved(const QString &pkgName)
{
    MapWriteLocker locker(mapLock);
    auto it = tasks.find(pkgName);
    if (it != tasks.end() && it->info.installed != 0) {
        it->info.installed = 0;
        if (!isRunningTaskState(it->info.state))
            it->info.state = TaskRemoved;
    }
}

namespace {

QString userName()
{
    return QFileInfo(QDir::homePath()).fileName();
}

QString desktopDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

void runServiceScript(const QString &script, const QStringList &args)
{
    QStringList words{QStringLiteral("sh"), shellWord(SystemPaths::appDir() + QLatin1Char('/') + script)};
    for (const QString &arg : args)
        words << shellWord(arg);
    QString answer;
    dbusExecShell(words.join(QLatin1Char(' ')), answer);
    qDebug() << script << "answered" << answer;
}

} // namespace

void TaskManagerPrivate::createShortcutsLater(const QString &pkgName)
{
    shortcutWork.start(QRunnable::create([this, pkgName] { createShortcuts(pkgName); }));
}

// The launchers of the entries that "open" could start, read as it reads
// them; another package's launcher of the same name stays.
void TaskManagerPrivate::createShortcuts(const QString &pkgName)
{
    const QString desktop = desktopDir();
    for (const DesktopShortcut &shortcut : packageShortcuts(pkgName, desktop))
        runServiceScript(QStringLiteral("shortcut.sh"), {userName(), shortcut.name, shortcut.source, desktop});
}

// Whatever launcher an entry of the package may have got, shown or not,
// but never another package's of the same name.
void TaskManagerPrivate::removeShortcuts(const QString &pkgName)
{
    const QString desktop = desktopDir();
    for (const QString &name : packageShortcutsToRemove(pkgName, desktop))
        runServiceScript(QStringLiteral("rmshortcut.sh"), {userName(), name, desktop});
}

// ---------------------------------------------------------------------------

TaskManager::TaskManager()
    : d(new TaskManagerPrivate(this))
{
    d->connectSources();
}

// The engine starts before the first request, so that its package script
// and the check of the store's package lists are done by then: the
// module's library is loaded and the engine made off the GUI thread, and
// taken here in an event-loop turn of its own. A request before then
// waits for the load. A failure is logged then and again at each request.
void TaskManager::startEngine()
{
    if (d->engineStarted || d->ended)
        return;
    d->engineStarted = true;
    TaskManagerPrivate *priv = d.data();
    QThread *owner = thread();
    PackageEngineLoader::preload(
        this, [priv, owner](PackageEngineFactory *factory) { priv->makeEngine(factory, owner); },
        [this] { d->engine(); });
}

TaskManager::~TaskManager() = default;

TaskManager *TaskManager::instance()
{
    TaskManager *manager = g_instance.load();
    if (manager != nullptr)
        return manager;
    QMutexLocker locker(&g_creationMutex);
    manager = g_instance.load();
    if (manager == nullptr) {
        qRegisterMetaType<AppInfo>("AppInfo");
        qRegisterMetaType<APP_INFO>("APP_INFO");
        qRegisterMetaType<TaskInfo>("TaskInfo");
        manager = new TaskManager;
        g_instance.store(manager);
        // Its one end; never deleted, so never torn down before it.
        ThreadEnds::add(TaskManagerPrivate::endWorkOfInstance);
    }
    return manager;
}

namespace {

// Requests carry the name into paths and engine commands: only a
// well-formed Debian package name goes on.
bool acceptRequest(const QString &pkgName, const char *what)
{
    if (pkgName.isEmpty())
        return false;
    if (!isValidPackageName(pkgName)) {
        qWarning() << what << "refused, not a package name:" << pkgName;
        return false;
    }
    return true;
}

} // namespace

void TaskManager::installPackage(const AppInfo &info)
{
    if (!acceptRequest(info.pkgName, "install"))
        return;
    qDebug() << "install package" << info.pkgName;
    PackageEngine *engine = d->engine();
    if (engine)
        engine->install(info.pkgName);
    d->updateStatus(info.pkgName, TaskWaiting, &info, 0);
    d->emitDataChanged(info.pkgName, TaskWaiting, 0, 0);
    if (!engine)
        d->failWithoutEngine(info.pkgName);
}

QString TaskManagerPrivate::firstProtected(const QStringList &names)
{
    for (const QString &name : names) {
        if (ProtectedPackages::isProtected(name))
            return name;
    }
    return QString();
}

void TaskManager::removePackage(const AppInfo &info, const QStringList &others)
{
    RemovalPlan plan;
    plan.pkgName = info.pkgName;
    plan.others = others;
    removePackages({info}, {plan});
}

void TaskManager::removePackages(const QList<AppInfo> &infos, const QList<RemovalPlan> &plans)
{
    RemovalRun run;
    for (int i = 0; i < infos.size(); ++i) {
        const AppInfo &info = infos.at(i);
        const QString target = plans.value(i).target.isEmpty() ? info.pkgName : plans.value(i).target;
        if (!acceptRequest(info.pkgName, "remove") || !acceptRequest(target, "remove"))
            return;
        // Another copy of the same package, never another package.
        if (packageWithoutArch(target) != packageWithoutArch(info.pkgName)) {
            qWarning() << "remove refused:" << target << "is not a copy of" << info.pkgName;
            return;
        }
        if (run.tasks.contains(info.pkgName))
            continue;
        run.tasks << info.pkgName;
        run.targets << target;
    }
    for (const RemovalPlan &plan : plans) {
        for (const QString &name : plan.others) {
            if (!acceptRequest(name, "remove"))
                return;
            if (!run.targets.contains(name) && !run.along.contains(name))
                run.along << name;
        }
    }
    if (run.tasks.isEmpty())
        return;
    const QString needed = TaskManagerPrivate::firstProtected(run.targets + run.along);
    if (!needed.isEmpty()) {
        qWarning() << "remove refused:" << needed << "is needed by the system (or its status is unreadable);"
                   << "asked to remove" << run.tasks;
        const int shown = qMax(0, run.targets.indexOf(needed));
        emit removalRefused(infos.at(shown).pkgName, infos.at(shown).name);
        return;
    }
    for (const AppInfo &info : infos) {
        d->updateStatus(info.pkgName, TaskRemoving, &info, 0);
        d->emitDataChanged(info.pkgName, TaskRemoving, 0, 0);
    }
    d->removeAfterShortcuts(run);
}

void TaskManager::planRemoval(const QStringList &pkgNames, QObject *receiver,
                              const std::function<void(const QList<RemovalPlan> &)> &done)
{
    // Nothing starts once the application ends.
    if (d->ended)
        return;
    PackageEngine *engine = d->engine();
    const QString noEngine = d->engineProblem;
    TaskManagerPrivate *priv = d.data();
    QPointer<QObject> target(receiver);
    d->planWork.start(QRunnable::create([priv, engine, noEngine, pkgNames, target, done, this] {
        const QList<RemovalPlan> plans = priv->plansOf(engine, noEngine, pkgNames);
        if (priv->planStop || ThreadEnds::ending())
            return;
        QMetaObject::invokeMethod(
            this,
            [target, done, plans] {
                if (target)
                    done(plans);
            },
            Qt::QueuedConnection);
    }));
}

void TaskManager::endGoneRemoval(const AppInfo &info)
{
    if (!acceptRequest(info.pkgName, "remove"))
        return;
    if (isRunningTaskState(d->stateOf(info.pkgName))) {
        qWarning() << "the task of" << info.pkgName << "runs; it is not ended as removed";
        return;
    }
    qDebug() << info.pkgName << "is no longer installed; its removal ends as done";
    d->updateStatus(info.pkgName, TaskRemoved, &info, 0);
    d->emitDataChanged(info.pkgName, TaskRemoved, 0, 0);
}

void TaskManager::upgradePackage(const AppInfo &info)
{
    if (!acceptRequest(info.pkgName, "upgrade"))
        return;
    PackageEngine *engine = d->engine();
    if (engine)
        engine->upgrade(info.pkgName);
    d->updateStatus(info.pkgName, TaskUpgrading, &info, 0);
    d->emitDataChanged(info.pkgName, TaskUpgrading, 0, 0);
    if (!engine)
        d->failWithoutEngine(info.pkgName);
}

bool TaskManager::cancelTask(const QString &pkgName)
{
    const int state = pkgName.isEmpty() ? int(TaskNone) : d->stateOf(pkgName);
    if (state == TaskNone) {
        qDebug() << "cancel failed, not found" << pkgName << 0;
        return false;
    }
    bool cancelled = false;
    if (state == TaskWaiting || state == TaskDownloading || state == TaskPaused) {
        if (d->packageEngine)
            d->packageEngine->cancel(pkgName);
        d->updateStatus(pkgName, TaskCancelled, nullptr, 0);
        QDir(d->downloadDir + QLatin1Char('/') + pkgName).removeRecursively();
        cancelled = true;
    }
    d->emitDataChanged(pkgName, TaskCancelled, 0, 0);
    return cancelled;
}

bool TaskManager::pauseTask(const QString &pkgName)
{
    const int state = pkgName.isEmpty() ? int(TaskNone) : d->stateOf(pkgName);
    if (state == TaskNone)
        return false;
    bool paused = false;
    if (state == TaskWaiting || state == TaskDownloading) {
        if (d->packageEngine)
            d->packageEngine->cancel(pkgName);
        d->updateStatus(pkgName, TaskPaused, nullptr, 0);
        paused = true;
    }
    d->emitDataChanged(pkgName, TaskPaused, 0, 0);
    return paused;
}

void TaskManager::getTaskStatus(const QString &pkgName, int *installed, int *state)
{
    if (pkgName.isEmpty())
        return;
    {
        QReadLocker locker(&d->mapLock);
        const auto it = d->tasks.constFind(pkgName);
        if (it != d->tasks.constEnd()) {
            *installed = it->info.installed;
            *state = it->info.state;
            return;
        }
    }
    const bool local = d->registry->isLocalPkg(pkgName);
    *installed = local ? 2 : 0;
    *state = local ? TaskInstalled : TaskNone;
}

bool TaskManager::getDownloadProgress(const QString &pkgName, int *progress)
{
    QReadLocker locker(&d->mapLock);
    const auto it = d->tasks.constFind(pkgName);
    if (pkgName.isEmpty() || it == d->tasks.constEnd()
        || (it->info.state != TaskDownloading && it->info.state != TaskPaused))
        return false;
    *progress = it->progress;
    return true;
}

bool TaskManager::getProcessProgress(const QString &pkgName, int *progress)
{
    QReadLocker locker(&d->mapLock);
    const auto it = d->tasks.constFind(pkgName);
    if (pkgName.isEmpty() || it == d->tasks.constEnd()
        || (it->info.state != TaskInstalling && it->info.state != TaskUpgrading
            && it->info.state != TaskRemoving))
        return false;
    *progress = it->progress;
    return true;
}

bool TaskManager::getTaskList(QList<TaskInfo> *out, bool finished)
{
    QReadLocker locker(&d->mapLock);
    for (const TaskInfo &task : qAsConst(d->tasks)) {
        if (isRunningTaskState(task.info.state) != finished)
            out->append(task);
    }
    return true;
}

int TaskManager::getTaskCount(int kind)
{
    QReadLocker locker(&d->mapLock);
    int count = 0;
    for (const TaskInfo &task : qAsConst(d->tasks)) {
        const int s = task.info.state;
        if (kind == 1 && (s == TaskPaused || s == TaskInstalling || s == TaskUpgrading
                          || s == TaskRemoving))
            ++count;
        else if (kind == 3 && (s == TaskWaiting || s == TaskDownloading || s == TaskInstalling
                               || s == TaskUpgrading || s == TaskRemoving))
            ++count;
    }
    return count;
}

void TaskManager::isDriverPackage(const QString &pkgName, QObject *receiver,
                                  const std::function<void(bool)> &done)
{
    BackgroundRead::start(receiver, QStringLiteral("the driver catalogue entry of %1").arg(pkgName),
                          [pkgName] { return IDriverDao().exists(pkgName); }, done);
}

void TaskManager::setCreateShortcut(bool create)
{
    d->createShortcut = create;
}

// Only a running engine parks packages and has a cache to repair.
void TaskManager::lockAptCache()
{
    if (d->packageEngine)
        d->packageEngine->lockCache();
}

void TaskManager::unlockAptCache()
{
    if (!d->packageEngine)
        return;
    d->packageEngine->unlockCache();
    QMutexLocker locker(&d->listMutex);
    for (const QString &name : qAsConst(d->parked)) {
        d->packageEngine->install(name);
        d->updateStatus(name, TaskWaiting, nullptr, 0);
        d->emitDataChanged(name, TaskWaiting, 0, 0);
    }
    d->repairedOnce << d->parked;
    d->parked.clear();
}

void TaskManager::emitRemoveAgain(const QString &pkgName)
{
    qDebug() << "emit remove again" << pkgName;
    emit removeAgain(pkgName);
}

#include "moc_taskmanager.cpp"
