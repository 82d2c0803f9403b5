#include "client/package/qapt/zebpkgcachefile.h"

#include <apt-pkg/algorithms.h>
#include <apt-pkg/configuration.h>
#include <apt-pkg/depcache.h>
#include <apt-pkg/error.h>
#include <apt-pkg/upgrade.h>

#include <QDebug>

namespace QApt {

ZebpkgCacheFile::ZebpkgCacheFile(QObject *parent)
    : QObject(parent)
{
}

ZebpkgCacheFile::~ZebpkgCacheFile()
{
    Close();
}

bool ZebpkgCacheFile::open(bool withLock)
{
    // No progress object: libapt's text progress would write to stdout.
    return pkgCacheFile::Open(nullptr, withLock);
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

    if (cache->BrokenCount() == 0 || allowBroken)
        return true;

    if (fixBroken) {
        qDebug() << "Correcting dependencies...";
        if (!pkgFixBroken(*cache) || cache->BrokenCount() != 0) {
            qDebug() << " failed.";
            return _error->Error("Unable to correct dependencies");
        }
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
