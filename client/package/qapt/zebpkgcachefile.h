#pragma once

#include <QDeadlineTimer>
#include <QObject>

#include <apt-pkg/cachefile.h>

#include <functional>
#include <memory>

namespace QApt {

// The apt cache of one download: opened without the system lock (the client
// only reads the package system) and checked before anything is marked.
//
// Building the package cache from the package lists and the dpkg status is
// the costly part of a download, so every download reads one shared cache
// (with its source list and pin policy) for as long as none of the files it
// was built from changed; only the marking state is each download's own.
class ZebpkgCacheFile : public QObject, public pkgCacheFile
{
    Q_OBJECT
public:
    explicit ZebpkgCacheFile(QObject *parent = nullptr);
    ~ZebpkgCacheFile() override;

    // Without the lock: on the shared cache, built anew first when its files
    // changed (takes the cache mutex for that moment; the caller must not
    // hold it). The mutex is waited for until `lockDeadline`, and no longer
    // once `cancelled` answers true (asked every 100 ms); giving up fails the
    // opening, and gaveUpWaiting() tells why. With the lock: a cache of its
    // own, as apt-get opens one.
    bool open(bool withLock = false, QDeadlineTimer lockDeadline = QDeadlineTimer(DefaultLockWaitMs),
              const std::function<bool()> &cancelled = {});
    static const int DefaultLockWaitMs = 60000;
    bool gaveUpWaiting() const { return m_gaveUpWaiting; }
    // The shared cache, for a caller that holds the cache mutex already.
    bool openWithMutexHeld();
    void close();
    // The dependency check of a freshly opened cache. With allowBroken a
    // cache whose installed packages have broken dependencies still passes.
    bool checkDeps(bool allowBroken);

    // How many times the shared cache has been built in this process.
    static int sharedBuildCount();

private:
    // Leaves the shared parts to their owner before the base class deletes
    // what it holds.
    void detachShared();
    // Takes the shared cache just fetched, with a marking state of its own.
    bool attachShared();

    std::shared_ptr<pkgCacheFile> m_shared;
    bool m_gaveUpWaiting = false;
};

} // namespace QApt
