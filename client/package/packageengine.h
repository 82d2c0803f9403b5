#pragma once

#include <QString>
#include <QStringList>
#include <QtPlugin>

#include <functional>

class QThread;

// The package engine behind the task manager, reached through these plain
// interfaces only: the engine over libapt-pkg is a module the client loads
// when its task manager starts, so the libraries of apt are not loaded
// before the window is up. No Qt meta-object crosses the boundary.

// What the engine reports, always on the GUI thread. Error codes are those
// of QApt::QAptError.
class PackageEngineListener
{
public:
    virtual void engineError(const QString &pkgName, int code, const QString &message) = 0;
    virtual void engineDownloadFinished(const QString &pkgName) = 0;
    virtual void engineInstallFinished(const QString &pkgName) = 0;
    virtual void engineRemoveFinished(const QString &pkgName) = 0;
    virtual void engineUpgradeFinished(const QString &pkgName) = 0;
    // Before the verdict of a removal led by `pkgName` (engineRemoveFinished
    // or engineError): which packages the command named dpkg no longer
    // lists as installed, and which it left broken; the others stay.
    virtual void engineRemovalChecked(const QString &pkgName, const QStringList &gone,
                                      const QStringList &broken) = 0;
    // Before the verdict of an install or upgrade of `pkgName`: the packages
    // dpkg installed with it.
    virtual void engineInstalledAlong(const QString &pkgName, const QStringList &along) = 0;
    virtual void engineProcessProgress(const QString &pkgName, double percent) = 0;
    virtual void engineDownloadProgress(const QString &pkgName, qulonglong cps,
                                        double percent) = 0;

protected:
    ~PackageEngineListener() = default;
};

// What the dpkg status holds of the package a removal names. Only an
// installed package is removed; of one that is not, nothing would go.
enum class PackagePresence : int {
    NotLookedUp = 0, // no cache to look in (the outcome has a problem)
    Installed,       // a version installed, also one dpkg left unpacked or half-configured
    NotInstalled,    // unknown, or known without an installed version (a list's, a purged one)
    OnlyProvided,    // no package of its own: installed packages provide the name
    ConfigFiles,     // removed, with only its configuration files left
    NoSingleCopy     // "name:any" or "name:native": a pattern, not one copy's name
};

// What removing one package would do, as the engine's resolver works it
// out on the installed system.
struct RemovalOutcome
{
    QStringList removed; // every package that would go, the asked one among them
    QString asked;       // the asked package as `removed` names it
    QStringList changed; // packages that would be installed or changed as well
    QString problem;     // not empty: no outcome could be worked out
    PackagePresence presence = PackagePresence::NotLookedUp; // of the asked package
};

// The requests of the task manager; the meaning of each is the engine's
// (see QApt::AptWorker). Made on any thread and used on the GUI thread.
class PackageEngine
{
public:
    virtual ~PackageEngine() = default;
    virtual void install(const QString &pkgName) = 0;
    // Removes the package and, with it, exactly the packages in `others`
    // (what the user was shown); anything more refuses the removal.
    virtual void remove(const QString &pkgName, const QStringList &others) = 0;
    virtual void upgrade(const QString &pkgName) = 0;
    virtual void cancel(const QString &pkgName) = 0;
    // What removing the package would do. Blocking and callable on any
    // thread (not the GUI thread: it waits while a package command runs);
    // gives up, with a problem, once `stopped` answers true.
    virtual RemovalOutcome removalOutcome(const QString &pkgName,
                                          const std::function<bool()> &stopped) = 0;
    // The engine's cache mutex, around the repair of a broken package cache.
    virtual void lockCache() = 0;
    virtual void unlockCache() = 0;
};

// The module's entry: one engine per process (the engine starts the package
// script and owns the download pool). `listener` outlives the engine.
class PackageEngineFactory
{
public:
    virtual ~PackageEngineFactory() = default;
    // Made on the calling thread (the module's loader, so that the GUI
    // thread does not spend the making), then handed to `owner`, the GUI
    // thread, where it is used and reports to `listener`.
    virtual PackageEngine *createEngine(const QString &downloadDir, int maxDownloads,
                                        PackageEngineListener *listener, QThread *owner) = 0;
    // Work of createEngine() that needs no event loop and may take long
    // (apt's configuration and the dpkg status), done ahead on the thread
    // that loads the module.
    virtual void prepare() {}
};

#define PackageEngineFactory_iid "org.zuzuzozo.PackageEngineFactory/5"
Q_DECLARE_INTERFACE(PackageEngineFactory, PackageEngineFactory_iid)
