#pragma once

#include <QString>
#include <QtPlugin>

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
    virtual void engineProcessProgress(const QString &pkgName, double percent) = 0;
    virtual void engineDownloadProgress(const QString &pkgName, qulonglong cps,
                                        double percent) = 0;

protected:
    ~PackageEngineListener() = default;
};

// The requests of the task manager; the meaning of each is the engine's
// (see QApt::AptWorker). Created on the GUI thread and used there.
class PackageEngine
{
public:
    virtual ~PackageEngine() = default;
    virtual void install(const QString &pkgName) = 0;
    virtual void remove(const QString &pkgName) = 0;
    virtual void upgrade(const QString &pkgName) = 0;
    virtual void cancel(const QString &pkgName) = 0;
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
    virtual PackageEngine *createEngine(const QString &downloadDir, int maxDownloads,
                                        PackageEngineListener *listener) = 0;
};

#define PackageEngineFactory_iid "org.zuzuzozo.PackageEngineFactory/1"
Q_DECLARE_INTERFACE(PackageEngineFactory, PackageEngineFactory_iid)
