// Removal of a package installed for two architectures, end to end: a
// Multi-Arch: same library installed into a temporary root for the native
// architecture and for i386, removed through the task manager as a desktop
// user, with the real package script doing the work as root. A bare name is
// the native copy; the copy left behind is removed by its own name.
#include "client/package/removalplan.h"
#include "client/package/taskmanager.h"
#include "tests/package/installchainfixture.h"
#include "tests/package/tasklookup.h"
#include "tests/support/aptroot.h"
#include "tests/support/testmain.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const int kWait = 120000;
const QString kForeign = QStringLiteral("i386");

AppInfo app(const QString &pkg, const QString &name)
{
    AppInfo info;
    info.pkgName = pkg;
    info.name = name;
    return info;
}

} // namespace

class TestCopyRemovalChain : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void bareNameRemovesTheNativeCopyOnly();
    void copyLeftBehindIsRemovedByItsArchitecture();
    void copiesGoingTogetherAreNamedAndGo();

private:
    bool installBothCopies(const QString &pkg, const QStringList &fields,
                           const QList<TestApt::DebSpec> &more = {});
    bool installed(const QString &copy);
    QList<RemovalPlan> planOf(const QString &pkg);
    void removeAndWait(const AppInfo &info, const RemovalPlan &plan);
    QList<int> statesOf(const QString &pkg) const;
    TaskInfo taskOf(const QString &pkg) const;

    // Root's directory, so it goes after the chain has turned back to root.
    QTemporaryDir debs;
    InstallChainFixture chain;
    QString native;
    QList<QPair<QString, int>> changes;
    QList<QVariantList> notices;
};

void TestCopyRemovalChain::initTestCase()
{
    QString problem;
    QVERIFY2(chain.setUp(&problem), qPrintable(problem));
    native = TestApt::nativeArch();
    QVERIFY(native != kForeign);
    {
        AsRoot root(chain);
        QVERIFY(chain.apt().addArchitecture(kForeign));
    }
    QVERIFY(installBothCopies(QStringLiteral("zz-twinlib"), {}));

    // The task manager comes after the architecture: the engine reads the
    // root's architectures once.
    TaskManager *tm = TaskManager::instance();
    connect(tm, &TaskManager::dataChanged, this,
            [this](const QString &pkg, int state) { changes << qMakePair(pkg, state); });
    connect(tm, &TaskManager::resultNotice, this,
            [this](const QString &name, bool install, bool ok) { notices << QVariantList{name, install, ok}; });
}

void TestCopyRemovalChain::cleanup()
{
    if (QTest::currentTestFailed())
        qWarning().noquote() << "end of the service's log:\n" << chain.service().log().right(20000);
}

// Builds `pkg` for the native architecture and for the foreign one (with
// `fields` in both controls) and installs both copies and `more` with dpkg.
bool TestCopyRemovalChain::installBothCopies(const QString &pkg, const QStringList &fields,
                                             const QList<TestApt::DebSpec> &more)
{
    AsRoot root(chain);
    TestApt::DebRepo repo(debs.path());
    QList<TestApt::DebSpec> specs = more;
    for (const QString &arch : {native, kForeign}) {
        TestApt::DebSpec spec{pkg, QStringLiteral("1.0-1"), arch,
                              QStringList{QStringLiteral("Multi-Arch: same")} + fields};
        specs << spec;
    }
    QStringList files;
    for (const TestApt::DebSpec &spec : qAsConst(specs)) {
        if (!repo.add(spec))
            return false;
        files << repo.dir() + QLatin1Char('/') + TestApt::DebRepo::fileName(spec);
    }
    return chain.apt().dpkgInstall(files) && installed(pkg + QLatin1Char(':') + native)
           && installed(pkg + QLatin1Char(':') + kForeign);
}

bool TestCopyRemovalChain::installed(const QString &copy)
{
    return chain.apt().dpkgStatus(copy) == QLatin1String("install ok installed");
}

// What the removal question would be built from.
QList<RemovalPlan> TestCopyRemovalChain::planOf(const QString &pkg)
{
    QList<RemovalPlan> plans;
    bool planned = false;
    TaskManager::instance()->planRemoval({pkg}, this, [&](const QList<RemovalPlan> &made) {
        plans = made;
        planned = true;
    });
    [&] { QTRY_VERIFY_WITH_TIMEOUT(planned, kWait); }();
    return plans;
}

void TestCopyRemovalChain::removeAndWait(const AppInfo &info, const RemovalPlan &plan)
{
    changes.clear();
    notices.clear();
    TaskManager::instance()->removePackages({info}, {plan});
    QTRY_VERIFY_WITH_TIMEOUT(statesOf(info.pkgName).contains(TaskRemoved)
                                 || statesOf(info.pkgName).contains(TaskRemoveFailed),
                             kWait);
}

QList<int> TestCopyRemovalChain::statesOf(const QString &pkg) const
{
    return statesOfPackage(changes, pkg);
}

TaskInfo TestCopyRemovalChain::taskOf(const QString &pkg) const
{
    return taskOfPackage(pkg);
}

// The row's package by its bare name: the native copy goes, the task
// succeeds (the script's report and the dpkg status agree), the other copy
// stays.
void TestCopyRemovalChain::bareNameRemovesTheNativeCopyOnly()
{
    const QString pkg = QStringLiteral("zz-twinlib");
    const QList<RemovalPlan> plans = planOf(pkg);
    QCOMPARE(plans.size(), 1);
    const RemovalPlan plan = plans.first();
    QVERIFY2(plan.allowed(), qPrintable(plan.problem));
    QCOMPARE(plan.targetName(), pkg);
    QCOMPARE(plan.others, QStringList());

    removeAndWait(app(pkg, QStringLiteral("双架构库")), plan);
    QCOMPARE(statesOf(pkg), QList<int>({TaskRemoving, TaskRemoved}));
    QCOMPARE(taskOf(pkg).errorCode, 0);
    QCOMPARE(taskOf(pkg).errorReason, QString());
    QCOMPARE(notices, QList<QVariantList>({{QStringLiteral("双架构库"), false, true}}));
    QVERIFY(!installed(pkg + QLatin1Char(':') + native));
    QVERIFY(installed(pkg + QLatin1Char(':') + kForeign));
}

// The copy the case before left behind is still the store's to remove: its
// plan names it by its architecture, and afterwards the status holds
// neither copy.
void TestCopyRemovalChain::copyLeftBehindIsRemovedByItsArchitecture()
{
    const QString pkg = QStringLiteral("zz-twinlib");
    const QString leftOver = pkg + QLatin1Char(':') + kForeign;
    QVERIFY(installed(leftOver));
    QVERIFY(!installed(pkg + QLatin1Char(':') + native));
    const QList<RemovalPlan> plans = planOf(pkg);
    QCOMPARE(plans.size(), 1);
    const RemovalPlan plan = plans.first();
    QVERIFY2(plan.allowed(), qPrintable(plan.problem));
    QCOMPARE(plan.targetName(), leftOver);
    QCOMPARE(plan.others, QStringList());

    removeAndWait(app(pkg, QStringLiteral("双架构库")), plan);
    QCOMPARE(statesOf(pkg), QList<int>({TaskRemoving, TaskRemoved}));
    QCOMPARE(taskOf(pkg).errorCode, 0);
    QCOMPARE(notices, QList<QVariantList>({{QStringLiteral("双架构库"), false, true}}));
    QVERIFY(!installed(leftOver));
    QVERIFY(!installed(pkg + QLatin1Char(':') + native));
    QFile status(chain.apt().path(QStringLiteral("/var/lib/dpkg/status")));
    QVERIFY(status.open(QIODevice::ReadOnly));
    QVERIFY(!status.readAll().contains("Package: " + pkg.toUtf8() + '\n'));
}

// A removal of the native copy that takes the other along (the foreign copy
// needs a data package that needs the native one): the plan names the
// asked copy by its architecture and the other among what goes with it,
// and exactly what it named goes.
void TestCopyRemovalChain::copiesGoingTogetherAreNamedAndGo()
{
    const QString pkg = QStringLiteral("zz-twinpair");
    const QString data = QStringLiteral("zz-twinpair-data");
    const TestApt::DebSpec dataSpec{data, QStringLiteral("1.0-1"), QStringLiteral("all"),
                                    {QStringLiteral("Multi-Arch: foreign"), QStringLiteral("Depends: ") + pkg}};
    QVERIFY(installBothCopies(pkg, {QStringLiteral("Depends: ") + data}, {dataSpec}));
    QVERIFY(installed(data));

    const QList<RemovalPlan> plans = planOf(pkg);
    QCOMPARE(plans.size(), 1);
    const RemovalPlan plan = plans.first();
    QVERIFY2(plan.allowed(), qPrintable(plan.problem));
    QCOMPARE(plan.targetName(), pkg + QLatin1Char(':') + native);
    QCOMPARE(plan.others, QStringList({data, pkg + QLatin1Char(':') + kForeign}));

    removeAndWait(app(pkg, QStringLiteral("成对库")), plan);
    QCOMPARE(statesOf(pkg), QList<int>({TaskRemoving, TaskRemoved}));
    QCOMPARE(taskOf(pkg).errorCode, 0);
    for (const QString &copy : {pkg + QLatin1Char(':') + native, pkg + QLatin1Char(':') + kForeign, data})
        QVERIFY2(!installed(copy), qPrintable(copy));
}

ZZ_TEST_GUILESS_MAIN(TestCopyRemovalChain)
#include "TestCopyRemovalChain.moc"
