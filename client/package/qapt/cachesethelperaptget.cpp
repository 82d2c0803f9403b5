/*
 * Finds the version a package spec stands for and marks it for installation in apt's dependency
 * cache, much as apt-get install does, without downloading anything. markInstall drives it: apt
 * calls the helper class back while it parses the spec, and the helper records release choices and
 * virtual packages. InstallMarker then marks the versions, the problem resolver repairs what that
 * broke, and checkAutomaticRemove drops new installs that nothing needs. The stages share the
 * dependency cache and apt's global error stack, and their order matters, since each works on the
 * marks left by the one before.
 */
#include "client/package/qapt/cachesethelperaptget.h"

#include "client/package/qapt/zebpkgcachefile.h"

#include <apt-pkg/algorithms.h>
#include <apt-pkg/aptconfiguration.h>
#include <apt-pkg/cachefile.h>
#include <apt-pkg/configuration.h>
#include <apt-pkg/depcache.h>
#include <apt-pkg/error.h>

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <set>
#include <vector>

namespace QApt {

namespace {

// apt's notes, printf-formatted, into the debug log.
void note(const char *format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(1, 2);
void note(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const QString text = QString::vasprintf(format, args);
    va_end(args);
    qDebug().noquote() << text;
}

const char *fullName(pkgCache::PkgIterator const &pkg)
{
    // FullName returns a temporary; keep it alive for the printf call.
    thread_local std::string buffer;
    // The next call on the same thread overwrites the buffer, so one note may use this function
    // only once. Where two names are printed together, one of them is copied into a std::string
    // beforehand.
    buffer = pkg.FullName(true);
    return buffer.c_str();
}

} // namespace

// Not recursive, and lookUpPackage takes it, so a thread that calls markInstall must not hold it
// already.
QMutex &selectionMutex()
{
    static QMutex mutex;
    return mutex;
}

// ---------------------------------------------------------------------------
// CacheSetHelperAPTGet

CacheSetHelperAPTGet::CacheSetHelperAPTGet()
    : APT::CacheSetHelper(true, GlobalError::ERROR)
{
}

void CacheSetHelperAPTGet::showPackageSelection(pkgCache::PkgIterator const &pkg,
                                                PkgSelector const select,
                                                std::string const &pattern)
{
    switch (select) {
    case TASK:
        showTaskSelection(pkg, pattern);
        break;
    case REGEX:
        showRegExSelection(pkg, pattern);
        break;
    case FNMATCH:
        showFnmatchSelection(pkg, pattern);
        break;
    default:
        APT::CacheSetHelper::showPackageSelection(pkg, select, pattern);
        break;
    }
}

void CacheSetHelperAPTGet::showVersionSelection(pkgCache::PkgIterator const &pkg,
                                                pkgCache::VerIterator const &ver,
                                                enum VerSelector const select,
                                                std::string const &pattern)
{
    if (select == RELEASE || select == VERSIONNUMBER)
        showSelectedVersion(ver, pattern);
    else
        APT::CacheSetHelper::showVersionSelection(pkg, ver, select, pattern);
}

pkgCache::VerIterator CacheSetHelperAPTGet::canNotGetVersion(enum VerSelector const select,
                                                             pkgCacheFile &cache,
                                                             pkgCache::PkgIterator const &pkg)
{
    switch (select) {
    case CANDIDATE:
        return canNotFindCandidateVer(cache, pkg);
    case NEWEST:
        return canNotFindNewestVer(cache, pkg);
    default:
        return APT::CacheSetHelper::canNotGetVersion(select, cache, pkg);
    }
}

void CacheSetHelperAPTGet::showTaskSelection(pkgCache::PkgIterator const &pkg,
                                             std::string const &pattern)
{
    note("Note, selecting '%s' for task '%s'", fullName(pkg), pattern.c_str());
    m_explicitlyNamed = false;
}

void CacheSetHelperAPTGet::showRegExSelection(pkgCache::PkgIterator const &pkg,
                                              std::string const &pattern)
{
    note("Note, selecting '%s' for regex '%s'", fullName(pkg), pattern.c_str());
    m_explicitlyNamed = false;
}

void CacheSetHelperAPTGet::showFnmatchSelection(pkgCache::PkgIterator const &pkg,
                                                std::string const &pattern)
{
    note("Note, selecting '%s' for glob '%s'", fullName(pkg), pattern.c_str());
    m_explicitlyNamed = false;
}

void CacheSetHelperAPTGet::showSelectedVersion(pkgCache::VerIterator const &ver,
                                               std::string const &text)
{
    // An exact version needs no switch of release: "=1.2-3" arrives as 1.2-3 and is dropped, while
    // "/stable" is kept as the version found plus the text stable.
    if (text == ver.VerStr())
        return;
    selectedByRelease.emplace_back(ver, text);
}

pkgCache::VerIterator CacheSetHelperAPTGet::canNotFindCandidateVer(pkgCacheFile &cache,
                                                                   pkgCache::PkgIterator const &pkg)
{
    // A sole provider is taken before an error is raised. Failing that, the error goes onto apt's
    // stack, where markInstall finds it with PendingError, and the package is remembered for
    // showVirtualPackageErrors.
    const APT::VersionSet verset = tryVirtualPackage(cache, pkg, CANDIDATE);
    if (!verset.empty())
        return *verset.begin();
    if (ShowError) {
        _error->Error("Package '%s' has no installation candidate", fullName(pkg));
        m_virtualPkgs.insert(pkg);
    }
    return pkgCache::VerIterator(cache, nullptr);
}

pkgCache::VerIterator CacheSetHelperAPTGet::canNotFindNewestVer(pkgCacheFile &cache,
                                                                pkgCache::PkgIterator const &pkg)
{
    // Only a removal selects the newest version, and the install selection
    // never removes: nothing to report beyond the virtual-package case.
    const APT::VersionSet verset = tryVirtualPackage(cache, pkg, NEWEST);
    if (!verset.empty())
        return *verset.begin();
    return pkgCache::VerIterator(cache, nullptr);
}

// Replaces a virtual package by the one package that provides it. If foo alone has a candidate
// that provides bar, asking for bar returns foo's version; if baz has one too, the set is empty
// and the caller has to deal with it.
APT::VersionSet CacheSetHelperAPTGet::tryVirtualPackage(pkgCacheFile &cache,
                                                        pkgCache::PkgIterator const &pkg,
                                                        VerSelector const select)
{
    // Only a pure virtual package with a single providing candidate.
    if (cache[pkg].CandidateVer != nullptr || pkg->ProvidesList == 0)
        return APT::VersionSet();

    pkgCache::PkgIterator choice;
    bool foundOne = false;
    for (pkgCache::PrvIterator prv = pkg.ProvidesList(); !prv.end(); ++prv) {
        const pkgCache::VerIterator providingVer = prv.OwnerVer();
        const pkgCache::PkgIterator provider = providingVer.ParentPkg();
        // Only a provider's candidate counts, because that is the version an install would take;
        // an older version that still provides the name is passed over.
        if (cache[provider].CandidateVerIter(cache) != providingVer)
            continue;
        if (!foundOne) {
            choice = provider;
            foundOne = true;
        } else if (provider != choice) {
            if (provider->Group == choice->Group) {
                // The same package for another architecture.
                if (strcmp(pkg.Arch(), choice.Arch()) == 0 || strcmp(choice.Arch(), "all") == 0
                    || strcmp(provider.Arch(), choice.Arch()) == 0)
                    continue;
                // Architectures are compared by their place in apt's list. With amd64, i386 and an
                // i386 choice, an amd64 provider has place 0 against 1 and takes over; an
                // architecture that is not listed gets the end position and cannot.
                const std::vector<std::string> archs = APT::Configuration::getArchitectures();
                if (std::find(archs.begin(), archs.end(), provider.Arch())
                    < std::find(archs.begin(), archs.end(), choice.Arch()))
                    choice = provider;
                continue;
            }
            foundOne = false; // two different providers: the user has to choose
            break;
        }
    }
    if (!foundOne)
        return APT::VersionSet();
    const std::string chosen = choice.FullName(true);
    note("Note, selecting '%s' instead of '%s'", chosen.c_str(), fullName(pkg));
    return APT::VersionSet::FromPackage(cache, choice, select, *this);
}

bool CacheSetHelperAPTGet::showVirtualPackageErrors(pkgCacheFile &cache)
{
    if (m_virtualPkgs.empty())
        return true;
    for (APT::PackageSet::const_iterator pkg = m_virtualPkgs.begin(); pkg != m_virtualPkgs.end();
         ++pkg) {
        if (pkg->ProvidesList != 0) {
            note("Package %s is a virtual package provided by:", fullName(pkg));
            unsigned int providers = 0;
            for (pkgCache::PrvIterator prv = pkg.ProvidesList(); !prv.end(); ++prv) {
                const pkgCache::PkgIterator owner = prv.OwnerPkg();
                if (cache[owner].CandidateVerIter(cache) != prv.OwnerVer())
                    continue;
                const bool installed = cache[owner].Install() && !cache[owner].NewInstall();
                note("  %s %s%s", fullName(owner), prv.OwnerVer().VerStr(),
                     installed ? " [Installed]" : "");
                ++providers;
            }
            // No provider offers the name in its candidate version, so the providing versions are
            // listed regardless, which shows why none could be chosen.
            if (providers == 0) {
                for (pkgCache::PrvIterator prv = pkg.ProvidesList(); !prv.end(); ++prv)
                    note("  %s %s [Not candidate version]", fullName(prv.OwnerPkg()),
                         prv.OwnerVer().VerStr());
            } else {
                note("You should explicitly select one to install.");
            }
        } else {
            note("Package %s is not available, but is referred to by another package.\n"
                 "This may mean that the package is missing, has been obsoleted, or\n"
                 "is only available from another source",
                 fullName(pkg));
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Marking

namespace {

// Marks one selected version the way apt-get's install does.
struct InstallMarker
{
    pkgCacheFile *cache;
    pkgProblemResolver *fix;
    APT::PackageSet doAutoInstallLater;
    unsigned long autoMarkChanged = 0;
    // True when the cache was already broken at the start: doAutoInstall then gets nothing to do,
    // and dependencies are left to the resolver.
    bool fixBroken = false;

    void operator()(pkgCache::VerIterator const &ver)
    {
        pkgDepCache *depCache = cache->GetDepCache();
        const pkgCache::PkgIterator pkg = ver.ParentPkg();
        // MarkInstall installs the candidate, so the selected version has to become the candidate
        // first.
        depCache->SetCandidateVersion(ver);
        pkgDepCache::StateCache &state = (*depCache)[pkg];
        const bool reInstall = _config->FindB("APT::Get::ReInstall", false);

        if (!_config->FindB("APT::Get::upgrade", true) && pkg->CurrentVer != 0) {
            note("Skipping %s, it is already installed and upgrade is not set.", fullName(pkg));
        } else if (_config->FindB("APT::Get::Only-Upgrade", false) && pkg->CurrentVer == 0) {
            note("Skipping %s, it is not installed and only upgrades are requested.",
                 fullName(pkg));
        } else {
            // Clear drops the resolver's earlier flags for the package, then Protect keeps the
            // resolver from undoing the user's choice. The other order would lose the protection.
            fix->Clear(pkg);
            fix->Protect(pkg);
            // The first false leaves dependencies out for now. Say a needs x or y, and y is
            // requested as well: by the time doAutoInstall looks at a, y is marked and x is not
            // pulled in.
            depCache->MarkInstall(pkg, false, 0, true);
            if (!state.Install()) {
                if (reInstall) {
                    if (pkg->CurrentVer == 0 || !pkg.CurrentVer().Downloadable())
                        note("Reinstallation of %s is not possible, it cannot be downloaded.",
                             fullName(pkg));
                    else
                        depCache->SetReInstall(pkg, true);
                } else {
                    note("%s is already the newest version.", fullName(pkg));
                }
            }
            if (!fixBroken)
                doAutoInstallLater.insert(pkg);
        }

        // A requested package that stays as it is loses its automatic flag, or a later autoremove
        // could take it away. This also covers one skipped above because upgrading is off.
        if (!state.Install() && (state.Flags & pkgCache::Flag::Auto) && !reInstall
            && !_config->FindB("APT::Get::Only-Upgrade", false)
            && !_config->FindB("APT::Get::Download-Only", false)) {
            note("%s set to manually installed.", fullName(pkg));
            depCache->MarkAuto(pkg, false);
            ++autoMarkChanged;
        }
    }

    void doAutoInstall()
    {
        pkgDepCache *depCache = cache->GetDepCache();
        for (APT::PackageSet::const_iterator pkg = doAutoInstallLater.begin();
             pkg != doAutoInstallLater.end(); ++pkg) {
            pkgDepCache::StateCache &state = (*depCache)[pkg];
            // InstBroken looks at hard dependencies, InstPolicyBroken at those the policy also
            // wants, such as Recommends. A package with both satisfied needs no second marking.
            if (!state.InstBroken() && !state.InstPolicyBroken())
                continue;
            depCache->MarkInstall(pkg, true, 0, true);
        }
        doAutoInstallLater.clear();
    }

    // Candidates chosen by a release or version suffix, and what had to
    // follow them.
    void switchReleaseCandidates(
        const std::list<std::pair<pkgCache::VerIterator, std::string>> &selected)
    {
        // The chosen candidates are all set before any release is followed, because
        // SetCandidateRelease checks dependencies against the candidates in force. It adds to the
        // changed list the further versions it switched, paired with the version that called for
        // the switch.
        pkgDepCache *depCache = cache->GetDepCache();
        for (const auto &entry : selected)
            depCache->SetCandidateVersion(entry.first);
        std::list<std::pair<pkgCache::VerIterator, pkgCache::VerIterator>> changed;
        for (const auto &entry : selected) {
            changed.emplace_back(entry.first, pkgCache::VerIterator(*cache));
            depCache->SetCandidateRelease(entry.first, entry.second, changed);
        }
        for (const auto &change : changed) {
            // An end iterator as second marks a version the user chose; otherwise second is the
            // version that required the switch. A switch within the same group is not logged.
            if (change.second.end()) {
                note("Selected version '%s' (%s) for '%s'", change.first.VerStr(),
                     change.first.RelStr().c_str(), fullName(change.first.ParentPkg()));
            } else if (change.first.ParentPkg()->Group != change.second.ParentPkg()->Group) {
                const pkgCache::VerIterator v =
                    (*depCache)[change.first.ParentPkg()].CandidateVerIter(*depCache);
                const std::string because = change.second.ParentPkg().FullName(true);
                note("Selected version '%s' (%s) for '%s' because of '%s'", v.VerStr(),
                     v.RelStr().c_str(), fullName(v.ParentPkg()), because.c_str());
            }
        }
    }
};

// The first package of `dropped` (or of what its candidate provides) that an
// installed or to-be-installed package still depends on.
pkgCache::PkgIterator firstStillNeeded(pkgDepCache &depCache,
                                       const std::set<pkgCache::PkgIterator> &dropped)
{
    // Negative dependencies such as Conflicts do not count, nor do those apt's settings treat as
    // unimportant. The depending version must be the installed one or the candidate about to be
    // installed.
    for (const pkgCache::PkgIterator &pkg : dropped) {
        APT::PackageSet names;
        names.insert(pkg);
        for (pkgCache::PrvIterator prv = depCache[pkg].CandidateVerIter(depCache).ProvidesList();
             !prv.end(); ++prv)
            names.insert(prv.ParentPkg());
        for (APT::PackageSet::const_iterator p = names.begin(); p != names.end(); ++p) {
            for (pkgCache::DepIterator rdep = p.RevDependsList(); !rdep.end(); ++rdep) {
                if (rdep.IsNegative() || !depCache.IsImportantDep(rdep))
                    continue;
                const pkgCache::VerIterator rver = rdep.ParentVer();
                if (rver.end())
                    continue;
                const pkgCache::PkgIterator rpkg = rver.ParentPkg();
                const bool installed = rpkg.CurrentVer() == rver;
                const bool toInstall = depCache[rpkg].Install()
                    && depCache[rpkg].CandidateVerIter(depCache) == rver;
                if (installed || toInstall)
                    return pkg;
            }
        }
    }
    return pkgCache::PkgIterator();
}

// Drops what the selection made garbage: a new install nothing needs is not
// installed after all. Fails when that would break the cache.
bool checkAutomaticRemove(pkgCacheFile &cache)
{
    pkgDepCache *depCache = cache.GetDepCache();
    const bool autoRemove = _config->FindB("APT::Get::AutomaticRemove", false);
    if (autoRemove && !_config->FindB("APT::Get::Remove", true))
        return false;
    const bool purge = _config->FindB("APT::Get::Purge", false);

    // Sets the Garbage flags read below. The action group opened next holds back further sweeps
    // until the function returns, so the flags stay fixed while the loop changes marks.
    depCache->MarkAndSweep();
    pkgDepCache::ActionGroup group(*depCache);
    std::set<pkgCache::PkgIterator> tooMuch;
    for (pkgCache::PkgIterator pkg = depCache->PkgBegin(); !pkg.end(); ++pkg) {
        if (!(*depCache)[pkg].Garbage)
            continue;
        if (autoRemove) {
            // With automatic removal on, an installed package goes, while a planned new install or
            // a package with only config files left is set back to keep. With it off, only new
            // installs are dropped and installed garbage stays.
            if (pkg->CurrentVer != 0 && pkg->CurrentState != pkgCache::State::ConfigFiles)
                depCache->MarkDelete(pkg, purge, 0, false);
            else
                depCache->MarkKeep(pkg, false, false);
        } else if ((*depCache)[pkg].Install() && pkg->CurrentVer == 0) {
            // firstStillNeeded reads the provides list of the candidate version, so a package
            // without a candidate must not enter the set.
            if ((*depCache)[pkg].CandidateVer != nullptr)
                tooMuch.insert(pkg);
            depCache->MarkDelete(pkg, false, 0, false);
        }
    }

    // A dropped new install may have been a dependency after all: put it back
    // when an installed or to-be-installed package depends on it.
    if (!tooMuch.empty() && (depCache->BrokenCount() != 0 || depCache->PolicyBrokenCount() != 0)) {
        // Each round puts back one package, which then counts as to be installed and can make
        // others needed. Say installed c needs a, and a needs b, both dropped: the first round
        // restores a, the next b. Erasing the restored one shrinks the set, so the loop ends.
        for (;;) {
            const pkgCache::PkgIterator needed = firstStillNeeded(*depCache, tooMuch);
            if (needed.end())
                break;
            depCache->MarkInstall(needed, false, 0, false);
            tooMuch.erase(needed);
        }
    }

    // Only broken dependencies fail the run; a policy breakage such as a missing Recommends starts
    // the check above but is let through here.
    if (depCache->BrokenCount() != 0) {
        note("Hmm, seems like the AutoRemover destroyed something which really\n"
             "shouldn't happen. Please file a bug report against apt.");
        note("The following information may help to resolve the situation:");
        return _error->Error("Internal Error, AutoRemover broke stuff");
    }
    return true;
}

pkgCache::PkgIterator lookUpPackage(pkgCacheFile &cache, const std::string &spec)
{
    std::string name = spec;
    std::string arch;
    // "foo:i386" splits into foo and i386. A bare trailing colon leaves the architecture empty,
    // and the group lookup below searches for foo as if the colon were not there.
    const std::string::size_type colon = name.rfind(':');
    if (colon != std::string::npos) {
        arch = name.substr(colon + 1);
        name.erase(colon);
    }
    QMutexLocker locker(&selectionMutex());
    // The variable hides the type of the same name, yet pkgCache::PkgIterator still compiles,
    // because a name before :: is looked up among types and namespaces only.
    pkgCache *pkgCache = cache.GetPkgCache();
    if (pkgCache == nullptr)
        return pkgCache::PkgIterator();
    if (!arch.empty())
        return pkgCache->FindPkg(name, arch);
    const pkgCache::GrpIterator group = pkgCache->FindGrp(name);
    if (group.end())
        return pkgCache::PkgIterator();
    return group.FindPreferredPkg(true);
}

} // namespace

// Returns true only if the package was found, no error was pending after selection or marking, the
// resolver left nothing broken and the cleanup passed. A failure does not take back marks already
// set or versions already added to versets, so the caller must not take either for unchanged.
bool markInstall(const char *pkgName, VersionSetsByModifier &versets, ZebpkgCacheFile &cache)
{
    if (pkgName == nullptr || *pkgName == '\0')
        return false;
    pkgDepCache *depCache = cache.GetDepCache();
    if (depCache == nullptr)
        return false;

    pkgProblemResolver fix(depCache);
    // Read before the first mark, so it tells breakage that was there already from breakage the
    // selection causes.
    const bool fixBroken = depCache->BadCount() != 0;

    // Both modifiers are "+", so a trailing "+" only ever means install and
    // the removal set stays empty.
    CacheSetHelperAPTGet helper;
    std::list<APT::VersionSet::Modifier> mods;
    mods.emplace_back(ModifierInstall, "+", APT::VersionSet::Modifier::POSTFIX,
                      APT::CacheSetHelper::CANDIDATE);
    mods.emplace_back(ModifierRemove, "+", APT::VersionSet::Modifier::POSTFIX,
                      APT::CacheSetHelper::NEWEST);
    const char *cmdline[] = {pkgName, nullptr};
    const auto selected =
        APT::VersionSet::GroupedFromCommandLine(cache, cmdline, mods, ModifierInstall, helper);
    // Adds to what earlier calls with the same versets chose. The marking loop below goes over the
    // whole install set, so earlier picks are marked again.
    for (const auto &entry : selected)
        versets[entry.first].insert(entry.second);

    // Looked up before the error stack is read, so an unknown name gets its own message and not
    // the general pending-error one. Both exits discard the errors, which would otherwise fail the
    // same check in the next call.
    const pkgCache::PkgIterator pkg = lookUpPackage(cache, pkgName);
    if (pkg.end()) {
        const QString text = QString::asprintf("Unable to locate package %s", pkgName);
        qDebug().noquote() << text;
        qDebug().noquote() << "~~~errr_buffer:" << text;
        _error->Discard();
        return false;
    }
    if (_error->PendingError()) {
        helper.showVirtualPackageErrors(cache);
        qDebug() << "~~~PendingError.";
        _error->Discard();
        return false;
    }

    InstallMarker marker{&cache, &fix, {}, 0, fixBroken};
    {
        // The group holds back apt's garbage sweep until the marks are set; the inner braces close
        // it before errors are checked and the resolver runs.
        pkgDepCache::ActionGroup group(*depCache);
        const APT::VersionSet &installs = versets[ModifierInstall];
        for (APT::VersionSet::const_iterator ver = installs.begin(); ver != installs.end(); ++ver)
            marker(*ver);
        if (_config->FindB("APT::Get::AutoSolving", true)) {
            // Release switches come before doAutoInstall, so dependencies are drawn from the new
            // candidates. With AutoSolving off both are skipped and missing dependencies are left
            // to the resolver.
            if (!helper.selectedByRelease.empty())
                marker.switchReleaseCandidates(helper.selectedByRelease);
            marker.doAutoInstall();
        }
    }
    if (_error->PendingError()) {
        qDebug() << "~~~_error PendingError.";
        _error->Discard();
        return false;
    }

    // The two checks that follow let the run go on only if Resolve succeeded and no package is
    // broken; either one alone is not enough.
    const bool resolved = fix.Resolve(true, nullptr);
    if (!resolved && depCache->BrokenCount() == 0) {
        qDebug() << "~~~resolver_fail=false";
        return false;
    }
    if (depCache->BrokenCount() != 0) {
        if (!_error->PendingError()) {
            qDebug() << "~~~Broken packages";
            _error->Discard();
        } else {
            _error->Discard();
            qDebug() << "~~~Fix NULL";
        }
        return false;
    }

    // Comes after the resolver, whose changes decide which new installs are still needed.
    if (!checkAutomaticRemove(cache)) {
        qDebug() << "~~~DoAutomaticRemove";
        return false;
    }

    // A cleared automatic flag is saved here only if nothing is to be installed or deleted and no
    // package is broken; in a simulation nothing is written.
    if (marker.autoMarkChanged > 0 && depCache->DelCount() == 0 && depCache->InstCount() == 0
        && depCache->BadCount() == 0 && !_config->FindB("APT::Get::Simulate", false)) {
        // Needs write access to apt's state directory; the desktop user
        // usually has none, and the outcome does not change the download.
        depCache->writeStateFile(nullptr);
    }
    return true;
}

} // namespace QApt
