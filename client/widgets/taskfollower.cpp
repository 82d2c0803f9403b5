#include "client/widgets/taskfollower.h"

#include "client/package/localpkgmanager.h"
#include "client/package/taskinfo.h"
#include "client/package/taskmanager.h"

#include <QHash>
#include <QPointer>
#include <QVector>

namespace {

// The one receiver of the task manager's changes, handing each to the
// followers of its package.
class FollowerHub : public QObject
{
public:
    static FollowerHub &instance()
    {
        static FollowerHub *hub = new FollowerHub;
        return *hub;
    }

    void add(const QString &pkg, TaskFollower *follower) { followers[pkg].append(follower); }

    void remove(const QString &pkg, TaskFollower *follower)
    {
        auto it = followers.find(pkg);
        if (it == followers.end())
            return;
        it->removeOne(follower);
        if (it->isEmpty())
            followers.erase(it);
    }

private:
    FollowerHub()
    {
        connect(TaskManager::instance(), &TaskManager::dataChanged, this, &FollowerHub::dispatch);
        connect(LocalPkgManager::instance(), &LocalPkgManager::loaded, this,
                &FollowerHub::announceInstalled);
        // Installs and removals no task of the store reports: made outside
        // the store, or taken along by one of its tasks.
        connect(LocalPkgManager::instance(), &LocalPkgManager::sigInstalledPkg, this,
                [this](const QString &pkg) { announceOutside(pkg, TaskInstalled); });
        connect(LocalPkgManager::instance(), &LocalPkgManager::sigRemovedPkg, this,
                [this](const QString &pkg) { announceOutside(pkg, TaskRemoved); });
        connect(TaskManager::instance(), &TaskManager::dataChanged, this,
                [this](const QString &pkg, int state) { afterTask(pkg, state); });
    }

    // A package's own running task reports itself.
    void announceOutside(const QString &pkg, int state)
    {
        int installed = 0, taskState = TaskNone;
        TaskManager::instance()->getTaskStatus(pkg, &installed, &taskState);
        if (!isRunningTaskState(taskState))
            dispatch(pkg, state, 0, 0);
    }

    // An install, upgrade or removal may have taken other packages along (a
    // dependency), and one that failed may have done part of its work:
    // either way dpkg says which of those shown changed.
    void afterTask(const QString &pkg, int state)
    {
        if (state != TaskInstalled && state != TaskRemoved && state != TaskInstallFailed
            && state != TaskUpgradeFailed && state != TaskRemoveFailed)
            return;
        QStringList shown = followers.keys();
        shown.removeAll(pkg);
        LocalPkgManager::instance()->checkDpkg(shown);
    }

    // Which packages are installed is known only once the registry has read
    // the installed tables: the followers of those packages hear of it then.
    void announceInstalled()
    {
        const QStringList packages = followers.keys();
        for (const QString &pkg : packages) {
            int installed = 0, state = TaskNone;
            TaskManager::instance()->getTaskStatus(pkg, &installed, &state);
            if (state == TaskInstalled)
                dispatch(pkg, state, 0, 0);
        }
    }

    void dispatch(const QString &pkg, int state, int progress, qulonglong cps)
    {
        const auto it = followers.constFind(pkg);
        if (it == followers.constEnd())
            return;
        // A follower's card may delete other cards (or itself) while it
        // handles the change.
        QVector<QPointer<TaskFollower>> targets;
        for (TaskFollower *f : *it)
            targets.append(f);
        for (const QPointer<TaskFollower> &f : qAsConst(targets)) {
            if (f && f->package() == pkg)
                emit f->taskChanged(state, progress, cps);
        }
    }

    QHash<QString, QVector<TaskFollower *>> followers;
};

} // namespace

TaskFollower::TaskFollower(QObject *parent)
    : QObject(parent)
{
}

TaskFollower::~TaskFollower()
{
    follow(QString());
}

void TaskFollower::follow(const QString &pkgName)
{
    if (pkgName == m_pkgName)
        return;
    FollowerHub &hub = FollowerHub::instance();
    if (!m_pkgName.isEmpty())
        hub.remove(m_pkgName, this);
    m_pkgName = pkgName;
    if (!m_pkgName.isEmpty())
        hub.add(m_pkgName, this);
}
