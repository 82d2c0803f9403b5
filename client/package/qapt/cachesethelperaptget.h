#pragma once

#include <apt-pkg/cacheset.h>
#include <apt-pkg/pkgcache.h>

#include <list>
#include <map>
#include <string>
#include <utility>

class QMutex;

namespace QApt {

class ZebpkgCacheFile;

// Version selection from a package name, reporting the way apt-get's
// install does, but into the debug log instead of a terminal.
class CacheSetHelperAPTGet : public APT::CacheSetHelper
{
public:
    CacheSetHelperAPTGet();

    void showPackageSelection(pkgCache::PkgIterator const &pkg, PkgSelector const select,
                              std::string const &pattern) override;
    void showVersionSelection(pkgCache::PkgIterator const &pkg, pkgCache::VerIterator const &ver,
                              enum VerSelector const select, std::string const &pattern) override;
    pkgCache::VerIterator canNotGetVersion(enum VerSelector const select, pkgCacheFile &cache,
                                           pkgCache::PkgIterator const &pkg) override;

    // Logs why the packages that could not be selected have no version;
    // true when there were none.
    bool showVirtualPackageErrors(pkgCacheFile &cache);

    // Versions chosen by a release or version suffix, with the text asked for.
    std::list<std::pair<pkgCache::VerIterator, std::string>> selectedByRelease;

private:
    void showTaskSelection(pkgCache::PkgIterator const &pkg, std::string const &pattern);
    void showRegExSelection(pkgCache::PkgIterator const &pkg, std::string const &pattern);
    void showFnmatchSelection(pkgCache::PkgIterator const &pkg, std::string const &pattern);
    void showSelectedVersion(pkgCache::VerIterator const &ver, std::string const &text);
    pkgCache::VerIterator canNotFindCandidateVer(pkgCacheFile &cache,
                                                 pkgCache::PkgIterator const &pkg);
    pkgCache::VerIterator canNotFindNewestVer(pkgCacheFile &cache,
                                              pkgCache::PkgIterator const &pkg);
    APT::VersionSet tryVirtualPackage(pkgCacheFile &cache, pkgCache::PkgIterator const &pkg,
                                      VerSelector const select);

    bool m_explicitlyNamed = true;
    APT::PackageSet m_virtualPkgs;
};

// Version sets of a selection, keyed by the modifier that chose them.
using VersionSetsByModifier = std::map<unsigned short, APT::VersionSet>;
enum SelectionModifier : unsigned short { ModifierRemove = 1, ModifierInstall = 2 };

// Selects the named package in the cache, marks it and everything it newly
// needs for installation, resolves and checks the result. False on any
// failure (unknown name, no candidate, unresolvable dependencies).
bool markInstall(const char *pkgName, VersionSetsByModifier &versets, ZebpkgCacheFile &cache);

// Held only while a selection builds its package cache and looks the package
// up, so that no two downloads do that at the same time.
QMutex &selectionMutex();

} // namespace QApt
