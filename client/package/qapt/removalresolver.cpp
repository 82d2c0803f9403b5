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

// apt takes "name:any" and "name:native" as patterns; dpkg has no copy by
// either name, so the package script would find it left where it is.
bool isArchPattern(const QString &pkgName)
{
    const QString arch = pkgName.section(QLatin1Char(':'), 1);
    return arch == QLatin1String("any") || arch == QLatin1String("native");
}

// The installed copy `pkgName` stands for: the named architecture's, for a
// bare name the native one, or while that is not installed the first copy
// of another architecture that is (the one left behind). When no copy is
// installed, the native one, else any copy apt knows.
pkgCache::PkgIterator installedCopy(pkgDepCache &cache, const QString &pkgName)
{
    pkgCache::PkgIterator pkg = cache.FindPkg(pkgName.toStdString());
    if ((!pkg.end() && pkg->CurrentVer != 0) || pkgName.contains(QLatin1Char(':')))
        return pkg;
    pkgCache::GrpIterator group = cache.GetCache().FindGrp(pkgName.toStdString());
    if (group.end())
        return pkg;
    for (pkgCache::PkgIterator copy = group.PackageList(); !copy.end(); copy = group.NextPkg(copy)) {
        if (copy->CurrentVer != 0)
            return copy;
    }
    return pkg.end() ? group.PackageList() : pkg;
}

// What the dpkg status (as apt read it) holds of the copy.
PackagePresence presenceOf(const pkgCache::PkgIterator &pkg)
{
    if (pkg.end())
        return PackagePresence::NotInstalled;
    if (pkg->CurrentVer != 0)
        return PackagePresence::Installed;
    if (pkg->CurrentState == pkgCache::State::ConfigFiles)
        return PackagePresence::ConfigFiles;
    for (pkgCache::PrvIterator prv = pkg.ProvidesList(); !prv.end(); ++prv) {
        if (prv.OwnerPkg().CurrentVer() == prv.OwnerVer())
            return PackagePresence::OnlyProvided;
    }
    return PackagePresence::NotInstalled;
}

// Marks the package for removal as apt-get's remove does; false when that
// cannot be worked out (then with a problem) or when the package is not
// installed (nothing goes; `presence` says what dpkg holds instead).
bool markRemoval(pkgDepCache &cache, const QString &pkgName, RemovalOutcome *out)
{
    if (isArchPattern(pkgName)) {
        out->presence = PackagePresence::NoSingleCopy;
        return false;
    }
    pkgCache::PkgIterator pkg = installedCopy(cache, pkgName);
    out->presence = presenceOf(pkg);
    if (out->presence != PackagePresence::Installed)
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

// When a copy of another architecture goes too, the asked one is named with
// its architecture, so that the question names both copies.
void qualifyAskedCopy(pkgDepCache &cache, RemovalOutcome *out)
{
    const QString bare = out->asked.section(QLatin1Char(':'), 0, 0);
    bool otherCopy = false;
    for (const QString &name : qAsConst(out->removed))
        otherCopy = otherCopy || (name != out->asked && name.section(QLatin1Char(':'), 0, 0) == bare);
    if (!otherCopy || out->asked.contains(QLatin1Char(':')))
        return;
    const pkgCache::PkgIterator pkg = cache.FindPkg(out->asked.toStdString());
    if (pkg.end())
        return;
    const QString qualified = QString::fromStdString(pkg.FullName(false));
    for (QString &name : out->removed) {
        if (name == out->asked)
            name = qualified;
    }
    out->removed.sort();
    out->asked = qualified;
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
        {
            collectChanges(*cache.GetDepCache(), &out);
            qualifyAskedCopy(*cache.GetDepCache(), &out);
        }
    }
    ReadCacheFile_mutex.unlock();
    if (!out.problem.isEmpty()) {
        qWarning() << "removal of" << pkgName << "not worked out:" << out.problem;
        _error->Discard();
    }
    return out;
}

} // namespace QApt
