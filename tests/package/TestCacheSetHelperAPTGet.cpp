// The install selection against a real repository and dpkg status in a
// temporary root: what a package name selects and marks for installation.
#include "client/package/qapt/aptconfig.h"
#include "client/package/qapt/cachesethelperaptget.h"
#include "client/package/qapt/zebpkgcachefile.h"
#include "tests/support/aptroot.h"
#include "tests/support/testenv.h"
#include "tests/support/testmain.h"

#include <apt-pkg/depcache.h>
#include <apt-pkg/error.h>

#include <QScopedPointer>
#include <QtTest>

namespace {

// Filled by captureMessages() and emptied by init(), so a row finds only messages logged since its
// own start.
QStringList g_log;
QtMessageHandler g_previousHandler = nullptr;

void captureMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_log << message;
    // Messages are passed on, so they still reach the test output. The pointer is null until
    // qInstallMessageHandler() has returned.
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

bool logContains(const QString &text)
{
    for (const QString &line : qAsConst(g_log)) {
        if (line.contains(text))
            return true;
    }
    return false;
}

} // namespace

// One repository and one apt root are built for the whole class, while init() puts the installed
// packages back to a known state before each test function and data row. The tests then go the way
// of a download: open a cache, check its dependencies, call markInstall(), and read the result
// from the marks in the dependency cache, the log or the extended states file.
class TestCacheSetHelperAPTGet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void selection_data();
    void selection();
    void automaticPackageBecomesManual();
    void brokenCacheLeavesFixingToResolver();
    void sharedCacheFollowsItsFiles_data();
    void sharedCacheFollowsItsFiles();

private:
    QStringList markedForInstall(QApt::ZebpkgCacheFile &cache) const;

    QScopedPointer<TestEnv::TempRoot> m_root;
    QScopedPointer<TestApt::AptRoot> m_apt;
};

void TestCacheSetHelperAPTGet::initTestCase()
{
    m_root.reset(new TestEnv::TempRoot);
    QVERIFY(m_root->isValid());
    TestApt::DebRepo repo(m_root->root() + QStringLiteral("/repo"));
    const QString native = TestApt::nativeArch();
    // The names cover the cases of selection_data(). zz-ghost is left out on purpose: zz-needghost
    // depends on it, so apt knows the name but has no version for it. zz-virtual has one provider
    // and zz-twin two, and zz-multi exists for the native architecture and for i386.
    const QList<TestApt::DebSpec> specs = {
        {"zz-app", "1.0", "all", {"Depends: zz-lib"}, 0},
        {"zz-lib", "1.0", "all", {}, 0},
        {"zz-multi", "1.0", native, {}, 0},
        {"zz-multi", "1.0", "i386", {}, 0},
        {"zz-provider", "1.0", "all", {"Provides: zz-virtual"}, 0},
        {"zz-twin-a", "1.0", "all", {"Provides: zz-twin"}, 0},
        {"zz-twin-b", "1.0", "all", {"Provides: zz-twin"}, 0},
        {"zz-needghost", "1.0", "all", {"Depends: zz-ghost"}, 0},
        {"zz-installed", "1.0", "all", {}, 0},
        {"zz-auto", "1.0", "all", {}, 0},
        {"zz-broken", "1.0", "all", {}, 0},
    };
    for (const TestApt::DebSpec &spec : specs)
        QVERIFY2(repo.add(spec), qPrintable(spec.name));
    QVERIFY(repo.index());

    // The order matters: the repository is indexed before update() reads it, and i386 is
    // registered here as a further architecture so that zz-multi:i386 can be found.
    m_apt.reset(new TestApt::AptRoot(m_root->root()));
    QVERIFY(m_apt->prepare({QStringLiteral("deb [trusted=yes] file:%1 ./").arg(repo.dir())},
                           {QStringLiteral("i386")}));
    QByteArray out;
    QVERIFY2(m_apt->update(false, &out), out.constData());
    QVERIFY(QApt::initAptConfig());
    // Installed last, so that messages from the setup stay out of g_log.
    g_previousHandler = qInstallMessageHandler(captureMessages);
}

void TestCacheSetHelperAPTGet::init()
{
    g_log.clear();
    // The apt error stack is global to the process, so what one test leaves there would show up in
    // the next.
    _error->Discard();
    // Emptying the status drops packages that earlier tests added, such as zz-needy. The automatic
    // mark is set again as well, because marking zz-auto turns it into a manual package.
    QVERIFY(m_apt->setStatus(QByteArray()));
    QVERIFY(m_apt->addInstalled("zz-installed", "1.0"));
    QVERIFY(m_apt->addInstalled("zz-auto", "1.0"));
    QVERIFY(m_apt->setAutoInstalled({"zz-auto"}));
}

QStringList TestCacheSetHelperAPTGet::markedForInstall(QApt::ZebpkgCacheFile &cache) const
{
    QStringList names;
    pkgDepCache &depCache = *cache.GetDepCache();
    for (pkgCache::PkgIterator pkg = depCache.PkgBegin(); !pkg.end(); ++pkg) {
        // Install() holds for new packages and upgrades alike, but not for packages merely kept.
        // FullName(true) leaves out the native architecture, so the two zz-multi packages come out
        // as "zz-multi" and "zz-multi:i386".
        if (depCache[pkg].Install())
            names << QString::fromStdString(pkg.FullName(true));
    }
    // The cache does not iterate in name order, and the expected lists are alphabetical.
    names.sort();
    return names;
}

void TestCacheSetHelperAPTGet::selection_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("marked");
    QTest::addColumn<QString>("logged");

    QTest::newRow("unknown name") << "zz-nosuch" << false << QStringList()
                                  << "Unable to locate package zz-nosuch";
    QTest::newRow("new dependency comes along")
        << "zz-app" << true << QStringList{"zz-app", "zz-lib"} << QString();
    QTest::newRow("architecture suffix selects that architecture")
        << "zz-multi:i386" << true << QStringList{"zz-multi:i386"} << QString();
    QTest::newRow("plain name takes the native package")
        << "zz-multi" << true << QStringList{"zz-multi"} << QString();
    // Unlike zz-nosuch, this name is in the cache through a dependency, so the message differs
    // although both fail with nothing marked.
    QTest::newRow("no installation candidate")
        << "zz-ghost" << false << QStringList()
        << "Package zz-ghost is not available, but is referred to by another package.";
    QTest::newRow("virtual package with one provider")
        << "zz-virtual" << true << QStringList{"zz-provider"}
        << "Note, selecting 'zz-provider' instead of 'zz-virtual'";
    QTest::newRow("virtual package with two providers")
        << "zz-twin" << false << QStringList() << "You should explicitly select one to install.";
    // Success does not imply a mark: here and for zz-auto the call returns true with nothing to
    // install.
    QTest::newRow("already the newest version")
        << "zz-installed" << true << QStringList() << "zz-installed is already the newest version.";
    QTest::newRow("automatically installed package")
        << "zz-auto" << true << QStringList() << "zz-auto set to manually installed.";
}

void TestCacheSetHelperAPTGet::selection()
{
    QFETCH(QString, name);
    QFETCH(bool, result);
    QFETCH(QStringList, marked);
    QFETCH(QString, logged);

    QApt::ZebpkgCacheFile cache;
    QVERIFY(cache.open());
    QVERIFY(cache.checkDeps(true));
    QApt::VersionSetsByModifier versets;
    QCOMPARE(QApt::markInstall(name.toUtf8().constData(), versets, cache), result);
    QCOMPARE(markedForInstall(cache), marked);
    QVERIFY(versets[QApt::ModifierRemove].empty());
    // An empty text means that the row expects no particular message, not that nothing may be
    // logged.
    if (!logged.isEmpty())
        QVERIFY2(logContains(logged), qPrintable(g_log.join('\n')));
    // Failures leave nothing on the error stack for the next download.
    if (!result)
        QVERIFY(!_error->PendingError());
}

void TestCacheSetHelperAPTGet::automaticPackageBecomesManual()
{
    // Without this check the test could pass on a state file that never held the mark.
    QVERIFY(m_apt->extendedStates().contains("Auto-Installed: 1"));
    QApt::ZebpkgCacheFile cache;
    QVERIFY(cache.open());
    QVERIFY(cache.checkDeps(true));
    QApt::VersionSetsByModifier versets;
    QVERIFY(QApt::markInstall("zz-auto", versets, cache));
    // Nothing to install, only the mark changed: the state file is written.
    QVERIFY2(!m_apt->extendedStates().contains("Auto-Installed: 1"),
             m_apt->extendedStates().constData());

    // A package that is manual already leaves the state file alone.
    const QByteArray before = m_apt->extendedStates();
    // zz-installed was never marked automatic, so the file must stay the same byte for byte.
    QApt::ZebpkgCacheFile again;
    QVERIFY(again.open());
    QApt::VersionSetsByModifier otherSets;
    QVERIFY(QApt::markInstall("zz-installed", otherSets, again));
    QCOMPARE(m_apt->extendedStates(), before);
}

void TestCacheSetHelperAPTGet::brokenCacheLeavesFixingToResolver()
{
    // An installed package whose dependency is missing: the cache is broken
    // before anything is marked. Only the lenient check lets it pass.
    QVERIFY(m_apt->addInstalled("zz-needy", "1.0", "all", {"Depends: zz-missing"}));
    QApt::ZebpkgCacheFile strict;
    QVERIFY(strict.open());
    QVERIFY(!strict.checkDeps(false));
    // The failed strict check may leave errors behind, which must not carry over to the lenient
    // run.
    _error->Discard();

    QApt::ZebpkgCacheFile cache;
    QVERIFY(cache.open());
    QVERIFY(cache.checkDeps(true));
    QApt::VersionSetsByModifier versets;
    // Marked without its dependency first; the resolver adds zz-lib and
    // removes the package it cannot repair.
    QVERIFY(QApt::markInstall("zz-app", versets, cache));
    // The extra parentheses keep the preprocessor from splitting the list at its comma into two
    // macro arguments.
    QCOMPARE(markedForInstall(cache), (QStringList{"zz-app", "zz-lib"}));
    // The one removal is zz-needy, whose zz-missing exists nowhere. With it gone, no broken
    // package is left.
    QCOMPARE(cache.GetDepCache()->DelCount(), 1UL);
    QCOMPARE(cache.GetDepCache()->BrokenCount(), 0UL);
}

// Each row appends text to one file the cache depends on, so that a package which could be marked
// before no longer can. In the first row zz-lib becomes installed at 1.0, the version on offer; in
// the second a negative priority keeps zz-provider from having a candidate.
void TestCacheSetHelperAPTGet::sharedCacheFollowsItsFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("append");
    QTest::addColumn<QString>("package");
    QTest::addColumn<bool>("installable");

    QTest::newRow("dpkg status: a package installed meanwhile")
        << "/var/lib/dpkg/status"
        << QByteArray("Package: zz-lib\nStatus: install ok installed\nPriority: optional\n"
                      "Section: misc\nInstalled-Size: 1\nMaintainer: t <t@t.invalid>\n"
                      "Architecture: all\nVersion: 1.0\nDescription: t\n\n")
        << "zz-lib" << false;
    QTest::newRow("pin preferences: a package pinned away")
        << "/etc/apt/preferences.d/zz-pin"
        << QByteArray("Package: zz-provider\nPin: version *\nPin-Priority: -1\n")
        << "zz-provider" << false;
}

void TestCacheSetHelperAPTGet::sharedCacheFollowsItsFiles()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, append);
    QFETCH(QString, package);
    QFETCH(bool, installable);

    // Two downloads on one cache, each with marks of its own.
    QApt::ZebpkgCacheFile first;
    QVERIFY(first.open());
    // Read after the first open, which may itself build the cache because init() has just
    // rewritten the status. The second open must then leave the count as it is.
    const int builds = QApt::ZebpkgCacheFile::sharedBuildCount();
    QApt::ZebpkgCacheFile second;
    QVERIFY(second.open());
    QCOMPARE(QApt::ZebpkgCacheFile::sharedBuildCount(), builds);
    QApt::VersionSetsByModifier versets;
    QVERIFY(QApt::markInstall(package.toUtf8().constData(), versets, first));
    QCOMPARE(markedForInstall(first), QStringList{package});
    // Shared data, separate marks: what was marked through the first cache must not appear in the
    // second.
    QVERIFY(markedForInstall(second).isEmpty());

    // A file the cache was built from changes: the next download sees it,
    // the one under way keeps its cache.
    QFile changed(m_root->root() + file);
    // Append mode creates the pin file, while the status file keeps the packages written by
    // init().
    QVERIFY(changed.open(QIODevice::Append));
    QVERIFY(changed.write(append) == append.size());
    changed.close();
    QApt::ZebpkgCacheFile after;
    QVERIFY(after.open());
    QCOMPARE(QApt::ZebpkgCacheFile::sharedBuildCount(), builds + 1);
    QApt::VersionSetsByModifier otherSets;
    // The result is not checked, since an installed package also returns true. What counts is
    // whether a mark was set.
    QApt::markInstall(package.toUtf8().constData(), otherSets, after);
    QCOMPARE(markedForInstall(after).contains(package), installable);
    QCOMPARE(markedForInstall(first), QStringList{package});
    // init() does not reset the preferences, so a pin left here would also apply to whatever runs
    // next. In the status row there is no such file and the call does nothing.
    QFile::remove(m_root->root() + "/etc/apt/preferences.d/zz-pin");
    _error->Discard();
}

ZZ_TEST_GUILESS_MAIN(TestCacheSetHelperAPTGet)
#include "TestCacheSetHelperAPTGet.moc"
