/*
 * Lends one package cache per process to the downloads that open without the system lock, and
 * gives each a marking state of its own. Such an opening takes the cache mutex, compares a stamp
 * of the apt and dpkg files with the stamp of the last build, rebuilds on a difference and unlocks
 * before attaching. Attaching points the inherited pkgCacheFile members at objects owned
 * elsewhere, so closing has to clear them before the base class deletes what it holds.
 */
#include "client/package/qapt/zebpkgcachefile.h"

#include "client/package/qapt/cachelock.h"

#include <apt-pkg/algorithms.h>
#include <apt-pkg/configuration.h>
#include <apt-pkg/depcache.h>
#include <apt-pkg/error.h>
#include <apt-pkg/policy.h>
#include <apt-pkg/upgrade.h>

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <string>

#include <sys/stat.h>

namespace QApt {

namespace {

// What a cache was built from: every file's name, inode (dpkg and apt replace
// their files by renaming), size and change time.
QByteArray fileStamp(const std::string &path)
{
    struct stat st;
    // A missing file still gets an entry, "path:-", so its later appearance changes the stamp.
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return QByteArray::fromStdString(path) + ":-\n";
    return QByteArray::fromStdString(path) + ':' + QByteArray::number(quint64(st.st_ino)) + ':'
           + QByteArray::number(qint64(st.st_size)) + ':'
           + QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.'
           + QByteArray::number(qint64(st.st_mtim.tv_nsec)) + '\n';
}

QByteArray dirStamp(const std::string &dir)
{
    QByteArray stamp = fileStamp(dir);
    const QString path = QString::fromStdString(dir);
    // Sorted by name, so an unchanged directory gives the same stamp each time; subdirectories are
    // left out.
    const QStringList entries = QDir(path).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries)
        stamp += fileStamp((path + QLatin1Char('/') + entry).toStdString());
    return stamp;
}

QByteArray sourcesStamp()
{
    return fileStamp(_config->FindFile("Dir::State::status"))
           + dirStamp(_config->FindDir("Dir::State::lists"))
           + fileStamp(_config->FindFile("Dir::Etc::sourcelist"))
           + dirStamp(_config->FindDir("Dir::Etc::sourceparts"))
           + fileStamp(_config->FindFile("Dir::Etc::preferences"))
           + dirStamp(_config->FindDir("Dir::Etc::preferencesparts"));
}

// The stamp and the cache change only under the cache mutex; the counter is atomic because
// sharedBuildCount() reads it without.
struct SharedCache
{
    QByteArray stamp;
    std::shared_ptr<pkgCacheFile> cache;
    std::atomic<int> builds{0};
};

SharedCache &shared()
{
    static SharedCache instance;
    return instance;
}

bool lockCacheMutex(QDeadlineTimer deadline, const std::function<bool()> &cancelled)
{
    // A free mutex is taken at once, without asking the deadline or the cancel check; on true the
    // caller has to unlock it.
    if (ReadCacheFile_mutex.tryLock())
        return true;
    qDebug() << "a download waits for the package cache";
    return lockCacheUnlessStopped(cancelled, deadline);
}

// The shared cache, built anew when a file it was built from changed. Under
// the cache mutex, so that it is never built while the package script
// changes the package system. The caller holds the mutex.
std::shared_ptr<pkgCacheFile> currentSharedCache()
{
    SharedCache &s = shared();
    // Taken before the build: a file that changes meanwhile leaves an outdated stamp, and the next
    // call builds again.
    const QByteArray stamp = sourcesStamp();
    if (s.cache && stamp == s.stamp)
        return s.cache;
    // A failed build leaves no shared cache, so the next call tries again; downloads still
    // attached keep the old one alive through their own pointer.
    s.cache.reset();
    auto cache = std::make_shared<pkgCacheFile>();
    if (!cache->BuildCaches(nullptr, false) || !cache->BuildPolicy(nullptr)
        || !cache->BuildSourceList(nullptr) || _error->PendingError())
        return nullptr;
    ++s.builds;
    s.stamp = stamp;
    s.cache = cache;
    return cache;
}

} // namespace

ZebpkgCacheFile::ZebpkgCacheFile(QObject *parent)
    : QObject(parent)
{
}

ZebpkgCacheFile::~ZebpkgCacheFile()
{
    // Must come before the base destructor runs, which would otherwise delete objects it does not
    // own.
    close();
}

int ZebpkgCacheFile::sharedBuildCount()
{
    return shared().builds.load();
}

void ZebpkgCacheFile::detachShared()
{
    // After an opening with the lock the members are the base class's own and stay for Close() to
    // delete.
    if (!m_shared)
        return;
    // DCache is not cleared: it was allocated for this object alone, so Close() deletes it.
    Map = nullptr;
    Cache = nullptr;
    Policy = nullptr;
    SrcList = nullptr;
    m_shared.reset();
}

void ZebpkgCacheFile::close()
{
    detachShared();
    Close();
}

bool ZebpkgCacheFile::open(bool withLock, QDeadlineTimer lockDeadline,
                           const std::function<bool()> &cancelled)
{
    close();
    m_gaveUpWaiting = false;
    // No progress object: libapt's text progress would write to stdout.
    if (withLock)
        return pkgCacheFile::Open(nullptr, true);
    if (!lockCacheMutex(lockDeadline, cancelled)) {
        m_gaveUpWaiting = true;
        return false;
    }
    m_shared = currentSharedCache();
    // Unlocked before attaching, as m_shared keeps this cache alive even if another download
    // replaces the shared one.
    ReadCacheFile_mutex.unlock();
    return attachShared();
}

bool ZebpkgCacheFile::openWithMutexHeld()
{
    close();
    m_gaveUpWaiting = false;
    m_shared = currentSharedCache();
    return attachShared();
}

bool ZebpkgCacheFile::attachShared()
{
    if (!m_shared)
        return false;
    Map = m_shared->GetPkgCache() ? &m_shared->GetPkgCache()->GetMap() : nullptr;
    Cache = m_shared->GetPkgCache();
    Policy = m_shared->GetPolicy();
    SrcList = m_shared->GetSourceList();
    // The marking state of this download alone, on the shared cache.
    auto *depCache = new pkgDepCache(Cache, Policy);
    // Stored before Init(), so that close() deletes it even when Init() fails.
    DCache = depCache;
    return depCache->Init(nullptr) && !_error->PendingError();
}
bool ZebpkgCacheFile::checkDeps(bool allowBroken)
{
    bool fixBroken = _config->FindB("APT::Get::Fix-Broken", false);
    if (_error->PendingError())
        return false;

    pkgDepCache *cache = GetDepCache();
    if (cache == nullptr)
        return false;
    if (cache->DelCount() != 0 || cache->InstCount() != 0)
        return _error->Error("Internal error, non-zero counts");

    // Half-installed packages get their target state from the status.
    if (!pkgApplyStatus(*cache))
        return false;

    if (_config->FindB("APT::Get::Fix-Policy-Broken", false)) {
        fixBroken = true;
        if (cache->PolicyBrokenCount() > 0) {
            for (pkgCache::PkgIterator pkg = cache->PkgBegin(); !pkg.end(); ++pkg) {
                if ((*cache)[pkg].NowPolicyBroken())
                    cache->MarkInstall(pkg, true, 0, false, true);
            }
        }
    }

    // With allowBroken a broken cache passes as it is, even when the configuration asks for a
    // repair.
    if (cache->BrokenCount() == 0 || allowBroken)
        return true;

    if (fixBroken) {
        qDebug() << "Correcting dependencies...";
        if (!pkgFixBroken(*cache) || cache->BrokenCount() != 0) {
            qDebug() << " failed.";
            return _error->Error("Unable to correct dependencies");
        }
        // The repair may have marked more upgrades than needed; this takes back those that can
        // stay as they are.
        if (!pkgMinimizeUpgrade(*cache))
            return _error->Error("Unable to minimize the upgrade set");
        qDebug() << " Done";
        return true;
    }
    qDebug() << "You might want to run 'apt --fix-broken install' to correct these.";
    return _error->Error("Unmet dependencies. Try 'apt --fix-broken install' with no packages "
                         "(or specify a solution).");
}

} // namespace QApt

#include "moc_zebpkgcachefile.cpp"
