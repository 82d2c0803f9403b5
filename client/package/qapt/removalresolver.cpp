#include "client/package/qapt/removalresolver.h"

#include "client/package/qapt/cachelock.h"
#include "client/package/qapt/zebpkgcachefile.h"

#include <apt-pkg/algorithms.h>
#include <apt-pkg/depcache.h>
#include <apt-pkg/error.h>

#include <QDebug>

namespace QApt {

namespace {

QString nameOf(const pkgCache::PkgIterator &pkg)
{
    return QString::fromStdString(pkg.FullName(true));
}

// Marks the package for removal as apt-get's remove does; false when that
// cannot be worked out (then with a problem) or when the package is not
// installed (nothing goes).
bool markRemoval(pkgDepCache &cache, const QString &pkgName, RemovalOutcome *out)
{
    pkgCache::PkgIterator pkg = cache.FindPkg(pkgName.toStdString());
    if (pkg.end() || pkg->CurrentVer == 0)
        return false;
    out->asked = nameOf(pkg);
    pkgDepCache::ActionGroup group(cache);
    pkgProblemResolver fix(&cache);
    cache.MarkDelete(pkg, false, 0, false);
    fix.Clear(pkg);
    fix.Protect(pkg);
    fix.Remove(pkg);
    if (!fix.Resolve(true) || cache.BrokenCount() != 0) {
        out->problem = QStringLiteral("apt cannot work out the removal of %1").arg(pkgName);
        return false;
    }
    return true;
}

void collectChanges(pkgDepCache &cache, RemovalOutcome *out)
{
    for (pkgCache::PkgIterator pkg = cache.PkgBegin(); !pkg.end(); ++pkg) {
        const pkgDepCache::StateCache &state = cache[pkg];
        if (state.Delete())
            out->removed << nameOf(pkg);
        else if (state.NewInstall() || state.Upgrade() || state.Downgrade())
            out->changed << nameOf(pkg);
    }
    out->removed.sort();
    out->changed.sort();
}

} // namespace

RemovalOutcome resolveRemoval(const QString &pkgName, const std::function<bool()> &stopped)
{
    RemovalOutcome out;
    if (!lockCacheUnlessStopped(stopped)) {
        out.problem = QStringLiteral("the application is ending");
        return out;
    }
    {
        ZebpkgCacheFile cache;
        if (!cache.openWithMutexHeld() || !cache.checkDeps(false))
            out.problem = QStringLiteral("the apt cache did not open or has broken dependencies");
        else if (markRemoval(*cache.GetDepCache(), pkgName, &out))
            collectChanges(*cache.GetDepCache(), &out);
    }
    ReadCacheFile_mutex.unlock();
    if (!out.problem.isEmpty()) {
        qWarning() << "removal of" << pkgName << "not worked out:" << out.problem;
        _error->Discard();
    }
    return out;
}

} // namespace QApt
