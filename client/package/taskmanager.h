#pragma once

#include "client/package/appinfo.h"
#include "client/package/removalplan.h"
#include "client/package/taskinfo.h"

#include <QList>
#include <QObject>
#include <QScopedPointer>
#include <QString>

#include <functional>

class TaskManagerPrivate;

// The client's single owner of install, upgrade and removal tasks, one task
// per Debian package name. Pages, cards and the task window start, pause,
// cancel and query tasks only here and learn of every change through
// dataChanged. Beneath it the package engine does the work; the task manager
// turns the engine's reports into task states, tells the system service and
// the installed-package registry of finished work, handles desktop shortcuts
// and download counters, and parks packages that hit a broken package cache
// until the cache has been repaired. A process-wide singleton on the GUI
// thread, kept for the life of the process; its work (the engine, launcher
// jobs) ends with the application's other threads (ThreadEnds).
//
// Made cheaply: cards ask it for states while the home page fills, and the
// states come from the tasks and the installed-package registry. The engine
// (its module, its package script) comes with startEngine(), or with the
// first request that needs it, which then waits for it.
class TaskManager : public QObject
{
    Q_OBJECT
public:
    static TaskManager *instance();
    ~TaskManager() override;

    // Loads the engine's module off the GUI thread and then creates the
    // engine, which starts the package script; once only, and not after
    // the application's end. Until then no engine exists and no child runs.
    void startEngine();

    // Requests. An empty or malformed package name does nothing; a package
    // the system needs is not removed (removalRefused), nor one whose
    // removal takes such a package along.
    void installPackage(const AppInfo &info); // also resumes a paused download
    // Removes the package and, with it, exactly the packages `others` the
    // user was shown (RemovalPlan::others); when the removal would take
    // any other package, it fails and nothing is removed. The package's
    // desktop launchers go first, off the GUI thread. Once it is removed,
    // each of the others (by its bare name) hears dataChanged(TaskRemoved)
    // too, unless a task of its own runs, and its removal is recorded.
    void removePackage(const AppInfo &info, const QStringList &others = QStringList());
    // Removes the chosen packages (each by its plan's target) and, with
    // them, exactly what their plans take along, in one command of the
    // package script. Each chosen package has a task of its own; the tasks
    // end together, each as the dpkg status holds its own package after the
    // command (apt may stop part way: some go, others stay or are left
    // broken). Refused as a whole as removePackage refuses.
    void removePackages(const QList<AppInfo> &infos, const QList<RemovalPlan> &plans);
    // Works out, off the GUI thread, what removing each package would take,
    // and tells `done` on the GUI thread, the plans in the order of
    // `pkgNames`; nothing is told when `receiver` is gone by then or the
    // application ends first.
    void planRemoval(const QStringList &pkgNames, QObject *receiver,
                     const std::function<void(const QList<RemovalPlan> &)> &done);
    // A removal asked again of a package the dpkg status no longer holds
    // installed (RemovalPlan::gone): nothing is run, and the package's
    // finished task ends as removed, as when its removal goes. A running
    // task is left as it is.
    void endGoneRemoval(const AppInfo &info);
    void upgradePackage(const AppInfo &info);
    // Both emit dataChanged (12 resp. 3) for every existing task, also when
    // the task's state refuses the request (then false).
    bool cancelTask(const QString &pkgName);
    bool pauseTask(const QString &pkgName);

    // Queries.
    void getTaskStatus(const QString &pkgName, int *installed, int *state);
    bool getDownloadProgress(const QString &pkgName, int *progress); // states 2 and 3
    bool getProcessProgress(const QString &pkgName, int *progress);  // states 4, 6 and 7
    // Appends the running (finished == false) or finished tasks in ascending
    // order of package name; always true.
    bool getTaskList(QList<TaskInfo> *out, bool finished);
    // kind 1: tasks in 3, 4, 6, 7; kind 3: tasks in 1, 2, 4, 6, 7; else 0.
    int getTaskCount(int kind);
    // Tells `done`, on the GUI thread, whether the driver catalogue lists
    // `pkgName`. The catalogue is read off the GUI thread (the database lock
    // may be held elsewhere for long); nothing is told when `receiver` is
    // gone by then.
    void isDriverPackage(const QString &pkgName, QObject *receiver,
                         const std::function<void(bool)> &done);

    void setCreateShortcut(bool create);

    // Around the repair of a broken package cache: the engine's cache mutex;
    // unlocking also restarts every parked package from its download.
    void lockAptCache();
    void unlockAptCache();

    void emitRemoveAgain(const QString &pkgName);

Q_SIGNALS:
    void errorFixBroken();
    void dataChanged(const QString &pkgName, int state, int progress, qulonglong cps);
    void resultNotice(const QString &sName, bool isInstall, bool bSuccess);
    // The service has answered the record of a finished install or upgrade,
    // which goes out after dataChanged's installed state: from here on the
    // installed tables show it (`recorded` false: the service did not record
    // it, and the next local sync will). The records of the packages an
    // install or upgrade took along go out before the package's own.
    void installRecorded(const QString &pkgName, bool recorded);
    // The service's answer to the record of a removal, which comes after
    // the removed state; the records of the packages a removal took along
    // go out before the package's own.
    void removalRecorded(const QString &pkgName, bool recorded);
    void removeAgain(const QString &pkgName);
    // A removal was refused before it started: the system needs the package
    // (ProtectedPackages). `name` is the title it was asked under.
    void removalRefused(const QString &pkgName, const QString &name);

private:
    TaskManager();
    QScopedPointer<TaskManagerPrivate> d;
    friend class TaskManagerPrivate;
};
