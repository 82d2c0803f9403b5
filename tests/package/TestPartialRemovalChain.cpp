// Removals that apt ends part way, end to end: packages whose maintainer
// script fails installed into a temporary root beside ordinary ones, removed
// together through the task manager as a desktop user, with the real
// package script doing the work as root. apt is not atomic across packages:
// afterwards every task and every card says what dpkg holds of its own
// package, whatever the command's verdict.
#include "client/package/qapt/qapterror.h"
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
// While this file is in the root, the test packages' failing scripts fail;
// without it they let the leftovers go.
const QString kFailMark = QStringLiteral("/zz-scripts-fail");
const QByteArray kFailingScript = "#!/bin/sh\n[ \"$1\" = remove ] && [ -e \"$DPKG_ROOT/zz-scripts-fail\" ] && exit 1\n"
                                  "exit 0\n";

AppInfo app(const QString &pkg)
{
    AppInfo info;
    info.pkgName = pkg;
    info.name = pkg.toUpper();
    info.installed = 2;
    return info;
}

} // namespace

class TestPartialRemovalChain : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void eachTaskFollowsItsPackage_data();
    void eachTaskFollowsItsPackage();
    void failedRemovalOfANamedCopyFailsItsTask();

private:
    bool install(const QList<TestApt::DebSpec> &specs);
    QString status(const QString &pkg);
    void removeAndWait(const QList<AppInfo> &infos, const QList<RemovalPlan> &plans);
    bool ended(const QString &pkg) const;

    // Root's directory, so it goes after the chain has turned back to root.
    QTemporaryDir debs;
    InstallChainFixture chain;
    QList<QPair<QString, int>> changes;
    QStringList leftovers;
};

void TestPartialRemovalChain::initTestCase()
{
    QString problem;
    QVERIFY2(chain.setUp(&problem), qPrintable(problem));
    connect(TaskManager::instance(), &TaskManager::dataChanged, this,
            [this](const QString &pkg, int state) { changes << qMakePair(pkg, state); });
}

// What a case left broken or installed goes, so that apt's next removal
// does not try to take it too.
void TestPartialRemovalChain::cleanup()
{
    if (QTest::currentTestFailed())
        qWarning().noquote() << "end of the service's log:\n" << chain.service().log().right(20000);
    AsRoot root(chain);
    QFile::remove(chain.apt().path(kFailMark));
    const QString dir = chain.apt().rootDir();
    QCOMPARE(chain.apt().runTool("dpkg", QStringList{"--root=" + dir, "--force-script-chrootless",
                                                     "--log=" + dir + "/var/log/dpkg.log", "--force-remove-reinstreq",
                                                     "--purge"}
                                             + leftovers),
             0);
    leftovers.clear();
}

bool TestPartialRemovalChain::install(const QList<TestApt::DebSpec> &specs)
{
    AsRoot root(chain);
    TestApt::DebRepo repo(debs.path());
    QStringList files;
    for (const TestApt::DebSpec &spec : specs) {
        if (!repo.add(spec))
            return false;
        files << repo.dir() + QLatin1Char('/') + TestApt::DebRepo::fileName(spec);
        leftovers << spec.name;
    }
    QFile mark(chain.apt().path(kFailMark));
    return mark.open(QIODevice::WriteOnly) && chain.apt().dpkgInstall(files);
}

QString TestPartialRemovalChain::status(const QString &pkg)
{
    return chain.apt().dpkgStatus(pkg);
}

bool TestPartialRemovalChain::ended(const QString &pkg) const
{
    const QList<int> states = statesOfPackage(changes, pkg);
    return states.contains(TaskRemoved) || states.contains(TaskRemoveFailed);
}

void TestPartialRemovalChain::removeAndWait(const QList<AppInfo> &infos, const QList<RemovalPlan> &plans)
{
    changes.clear();
    TaskManager::instance()->removePackages(infos, plans);
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(infos.cbegin(), infos.cend(),
                                         [this](const AppInfo &info) { return ended(info.pkgName); }),
                             kWait);
}

void TestPartialRemovalChain::eachTaskFollowsItsPackage_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("failingLeads");
    QTest::addColumn<QString>("left");
    // A failing prerm keeps its package installed; a failing postrm leaves
    // it half-installed, its files gone.
    QTest::newRow("prerm fails, second") << "prerm" << false << "installed";
    QTest::newRow("prerm fails, first") << "prerm" << true << "installed";
    QTest::newRow("postrm fails, second") << "postrm" << false << "half-installed";
    QTest::newRow("postrm fails, first") << "postrm" << true << "half-installed";
}

// 一键卸载 of three apps, one of which cannot be removed: dpkg removes what
// it gets to (apt may stop at the failure), and each task ends as dpkg holds
// its own package afterwards; the failing one's reason says what was left.
void TestPartialRemovalChain::eachTaskFollowsItsPackage()
{
    QFETCH(QString, script);
    QFETCH(bool, failingLeads);
    QFETCH(QString, left);
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).remove(QRegularExpression("[^a-z]"));
    const QString failing = QStringLiteral("zz-%1-stuck").arg(tag);
    const QStringList fine = {QStringLiteral("zz-%1-one").arg(tag), QStringLiteral("zz-%1-two").arg(tag)};
    TestApt::DebSpec stuck{failing, QStringLiteral("1.0-1")};
    stuck.scripts.insert(script, kFailingScript);
    QVERIFY(install({TestApt::DebSpec{fine.at(0), QStringLiteral("1.0-1")}, stuck,
                     TestApt::DebSpec{fine.at(1), QStringLiteral("1.0-1")}}));
    QStringList chosen = {fine.at(0), failing, fine.at(1)};
    if (failingLeads)
        chosen.swapItemsAt(0, 1);
    QList<AppInfo> infos;
    for (const QString &pkg : chosen)
        infos << app(pkg);

    removeAndWait(infos, {});
    QCOMPARE(status(failing).section(QLatin1Char(' '), 2), left);
    const TaskInfo task = taskOfPackage(failing);
    if (left == QLatin1String("installed")) {
        QVERIFY(task.errorCode != 0 && task.errorCode != QApt::PackageLeftBroken);
        QVERIFY(!task.errorReason.isEmpty());
    } else {
        QCOMPARE(task.errorCode, int(QApt::PackageLeftBroken));
        QVERIFY2(task.errorReason.startsWith(QStringLiteral("已损坏：没有卸载完整，重试会再次卸载它")),
                 qPrintable(task.errorReason));
    }
    int gone = 0;
    for (const QString &pkg : chosen) {
        const QString held = status(pkg).section(QLatin1Char(' '), 2);
        gone += held.isEmpty() || held == QLatin1String("not-installed") || held == QLatin1String("config-files");
        const int ended = held == QLatin1String("installed") || held == QLatin1String("half-installed")
                              ? TaskRemoveFailed
                              : TaskRemoved;
        QVERIFY2(statesOfPackage(changes, pkg) == QList<int>({TaskRemoving, ended}), qPrintable(pkg + ": " + held));
        // What a card shows of a finished task: its installed flag.
        int installed = -1, state = -1;
        TaskManager::instance()->getTaskStatus(pkg, &installed, &state);
        QCOMPARE(state, ended);
        QCOMPARE(installed, held == QLatin1String("installed") ? 2 : 0);
    }
    // apt got past the package it removed before the failing one.
    if (!failingLeads)
        QVERIFY(gone >= 1);
}

// A removal whose command names a copy by its architecture while its task
// has the bare name: when the command fails, the task fails with it (it
// does not stay 卸载中), and its card still shows the package installed.
void TestPartialRemovalChain::failedRemovalOfANamedCopyFailsItsTask()
{
    const QString pkg = QStringLiteral("zz-namedcopy");
    const QString copy = pkg + QLatin1Char(':') + TestApt::nativeArch();
    TestApt::DebSpec spec{pkg, QStringLiteral("1.0-1"), TestApt::nativeArch()};
    spec.scripts.insert(QStringLiteral("prerm"), kFailingScript);
    QVERIFY(install({spec}));
    RemovalPlan plan;
    plan.pkgName = pkg;
    plan.target = copy;

    removeAndWait({app(pkg)}, {plan});
    QCOMPARE(statesOfPackage(changes, pkg), QList<int>({TaskRemoving, TaskRemoveFailed}));
    QCOMPARE(status(copy).section(QLatin1Char(' '), 1), QStringLiteral("ok installed"));
    int installed = -1, state = -1;
    TaskManager::instance()->getTaskStatus(pkg, &installed, &state);
    QCOMPARE(installed, 2);
}

ZZ_TEST_GUILESS_MAIN(TestPartialRemovalChain)
#include "TestPartialRemovalChain.moc"
