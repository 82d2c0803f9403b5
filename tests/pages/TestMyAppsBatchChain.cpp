// 一键卸载 of the my-apps page over a machine of its own: five sample apps
// installed into a temporary root, the installed tables filled by the real
// system service's sync, and the page's 全选 and 一键卸载 carried out for
// real through the task manager, the package script and the service.
#include "client/base/shellresources.h"
#include "client/database/softwaredao.h"
#include "client/package/localpkgmanager.h"
#include "client/package/taskmanager.h"
#include "client/pages/myapps/swmyappupdate.h"
#include "client/pages/myapps/swmyappw.h"
#include "tests/package/installchainfixture.h"
#include "tests/package/tasklookup.h"
#include "tests/pages/myappsfixture.h"
#include "tests/support/aptroot.h"
#include "tests/support/testmain.h"
#include "tests/widgets/widgetshots.h"

#include <QCheckBox>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace MyAppsTest;

namespace {

const int kWait = 120000;

using Deb = InstallChainFixture::Deb;

const QVector<Deb> kInstalled = {{"zz-textpad", "2.0.0-1"}, {"zz-minesweep", "1:1.1-1"}, {"zz-chessmate", "3.4-1"},
                          {"zz-gomoku", "4.5-1"},    {"zz-sudoku", "3.8-1"}};

int appCount()
{
    QVariantList rows;
    return SoftwareDao().listSoftwares(rows, nullptr, -1, 0);
}

} // namespace

class TestMyAppsBatchChain : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void selectAllThenRemoveTakesEveryApp();
    void appsInstalledOutsideAreListed();
    void dependencyOfAnInstallIsListedAndRemoved();
    void partialRemovalLeavesTheRowsDpkgHolds();

private:
    void saveShot(QWidget *widget, const QString &name);
    void showPage(SwMyAppW &page);
    // The packages of the rows shown, sorted.
    QStringList shownPackages(SwMyAppW &page);
    // 全选, 一键卸载 and 确定; waits until the tasks of `chosen` have ended
    // and gives the question asked.
    QString selectAllAndRemove(SwMyAppW &page, const QStringList &chosen);
    QString counter(SwMyAppW &page);

    // Root's directory, so it goes after the chain has turned back to root.
    QTemporaryDir debs;
    InstallChainFixture chain;
};

void TestMyAppsBatchChain::initTestCase()
{
    WidgetShots::init();
    WidgetShots::applyAppStyle();
    QString problem;
    QVERIFY2(chain.setUp(&problem), qPrintable(problem));
    QVERIFY2(chain.installDebs(kInstalled, debs.path(), &problem), qPrintable(problem));
    QTRY_COMPARE_WITH_TIMEOUT(appCount(), 5, kWait);
}

void TestMyAppsBatchChain::cleanup()
{
    if (QTest::currentTestFailed())
        qWarning().noquote() << "end of the service's log:\n" << chain.service().log().right(20000);
}

// Saved for a person to judge; written as root (the build tree is not the
// desktop user's).
void TestMyAppsBatchChain::saveShot(QWidget *widget, const QString &name)
{
    const QPixmap picture = widget->grab();
    AsRoot root(chain);
    const QString dir = TestEnv::binaryDir() + QStringLiteral("/screenshots/myapps-batch");
    QDir().mkpath(dir);
    QVERIFY(picture.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
}

// 全选, 一键卸载 and 确定: the question names the five, and then none of them
// is installed and no task failed.
void TestMyAppsBatchChain::selectAllThenRemoveTakesEveryApp()
{
    SwMyAppW page;
    page.resize(860, 550);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page, ZzWaitBounds::kMinimumMs));
    page.refresh(QString());
    QTRY_VERIFY_WITH_TIMEOUT(!page.isLoading(), kWait);
    auto *list = page.findChild<QWidget *>("myApp_list_wrapper_widget");
    const QList<SwMyAppUpdate *> rows = rowsIn<SwMyAppUpdate>(list);
    QCOMPARE(rows.size(), 5);
    QStringList packages;
    for (SwMyAppUpdate *row : rows)
        packages << row->record().packageName;
    packages.sort();
    QStringList expected;
    for (const Deb &deb : kInstalled)
        expected << QLatin1String(deb.package);
    expected.sort();
    QCOMPARE(packages, expected);

    auto *selectAll = page.findChild<QCheckBox *>("checkBox");
    QVERIFY(selectAll->isEnabled());
    QTest::mouseClick(selectAll, Qt::LeftButton, {}, QPoint(8, selectAll->height() / 2));
    QVERIFY(selectAll->isChecked());
    for (SwMyAppUpdate *row : rows) {
        for (QCheckBox *box : row->findChildren<QCheckBox *>())
            QVERIFY2(box->isChecked(), qPrintable(row->record().packageName));
    }

    QList<QPair<QString, int>> ends;
    connect(TaskManager::instance(), &TaskManager::dataChanged, &page, [&](const QString &pkg, int state) {
        if (state == TaskRemoved || state == TaskRemoveFailed)
            ends << qMakePair(pkg, state);
    });
    DialogAnswerer dialogs;
    dialogs.whileOpen = [&] { saveShot(QApplication::activeModalWidget(), QStringLiteral("question")); };
    QTest::mouseClick(page.findChild<QPushButton *>("processAllApp_pushButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(dialogs.seen.size(), 1, kWait);
    const QString question = dialogs.seen.first();
    QVERIFY2(question.startsWith(QStringLiteral("提示|")), qPrintable(question));
    QVERIFY2(question.contains(QStringLiteral("请确认是否要卸载所选软件？")), qPrintable(question));
    for (const QString &pkg : qAsConst(expected))
        QVERIFY2(question.contains(pkg), qPrintable(pkg + " not in " + question));
    QVERIFY2(!question.contains(QStringLiteral("将同时卸载")), qPrintable(question));

    QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 5, kWait);
    QStringList ended;
    for (const auto &end : qAsConst(ends)) {
        QCOMPARE(end.second, int(TaskRemoved));
        ended << end.first;
    }
    ended.sort();
    QCOMPARE(ended, expected);
    for (const QString &pkg : qAsConst(expected))
        QVERIFY2(!chain.apt().dpkgStatus(pkg).endsWith(QLatin1String(" installed")), qPrintable(pkg));
    QTRY_COMPARE_WITH_TIMEOUT(page.findChild<QLabel *>("installed_counter_label")->text(),
                              QStringLiteral("共0款软件"), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!page.isLoading(), kWait);
    QCOMPARE(rowsIn<SwMyAppUpdate>(list).size(), 0);
    saveShot(&page, QStringLiteral("page-after"));
}

void TestMyAppsBatchChain::showPage(SwMyAppW &page)
{
    page.resize(860, 550);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page, ZzWaitBounds::kMinimumMs));
    page.refresh(QString());
    QTRY_VERIFY_WITH_TIMEOUT(!page.isLoading(), kWait);
}

QStringList TestMyAppsBatchChain::shownPackages(SwMyAppW &page)
{
    QStringList packages;
    for (SwMyAppUpdate *row : rowsIn<SwMyAppUpdate>(page.findChild<QWidget *>("myApp_list_wrapper_widget")))
        packages << row->record().packageName;
    packages.sort();
    return packages;
}

QString TestMyAppsBatchChain::counter(SwMyAppW &page)
{
    return page.findChild<QLabel *>("installed_counter_label")->text();
}

QString TestMyAppsBatchChain::selectAllAndRemove(SwMyAppW &page, const QStringList &chosen)
{
    QStringList ended;
    connect(TaskManager::instance(), &TaskManager::dataChanged, &page, [&](const QString &pkg, int state) {
        if ((state == TaskRemoved || state == TaskRemoveFailed) && chosen.contains(pkg) && !ended.contains(pkg))
            ended << pkg;
    });
    auto *selectAll = page.findChild<QCheckBox *>("checkBox");
    QTest::mouseClick(selectAll, Qt::LeftButton, {}, QPoint(8, selectAll->height() / 2));
    DialogAnswerer dialogs;
    QTest::mouseClick(page.findChild<QPushButton *>("processAllApp_pushButton"), Qt::LeftButton);
    [&] { QTRY_COMPARE_WITH_TIMEOUT(dialogs.seen.size(), 1, kWait); }();
    [&] { QTRY_COMPARE_WITH_TIMEOUT(ended.size(), chosen.size(), kWait); }();
    return dialogs.seen.value(0);
}

// An app dpkg gets or loses outside the store (no task of the store's) is
// in the installed tables once the service's sync has written it, and the
// sync then announces it: the page follows the announcement, with no click.
// The sync's timing is the service's (its passes wait behind a server cycle
// in backoff here), so the test makes the sync's two steps itself: the
// service's record, then the announcement as the bus delivers it.
void TestMyAppsBatchChain::appsInstalledOutsideAreListed()
{
    const QString pkg = QStringLiteral("zz-calendar");
    SwMyAppW page;
    showPage(page);
    const QStringList before = shownPackages(page);
    QVERIFY(!before.contains(pkg));
    const auto syncOf = [&](const char *record, const char *announcement) {
        {
            AsRoot root(chain);
            const QDBusMessage reply = chain.service().call(record, {chain.service().token(), pkg});
            QVERIFY2(reply.arguments().value(0).toBool(), qPrintable(reply.errorMessage()));
        }
        QMetaObject::invokeMethod(LocalPkgManager::instance(), announcement, Qt::DirectConnection, Q_ARG(QString, pkg));
    };
    {
        AsRoot root(chain);
        QVERIFY(chain.apt().dpkgInstall({chain.apt().download(pkg, "4.7-1", debs.path())}));
    }
    syncOf("installedApp", "onServiceInstalled");
    QTRY_COMPARE_WITH_TIMEOUT(counter(page), QStringLiteral("共%1款软件").arg(before.size() + 1), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!page.isLoading(), kWait);
    QVERIFY(shownPackages(page).contains(pkg));
    {
        AsRoot root(chain);
        const QString dir = chain.apt().rootDir();
        QCOMPARE(chain.apt().runTool("dpkg", {"--root=" + dir, "--force-script-chrootless",
                                              "--log=" + dir + "/var/log/dpkg.log", "--remove", pkg}),
                 0);
    }
    syncOf("removedApp", "onServiceRemoved");
    QTRY_COMPARE_WITH_TIMEOUT(counter(page), QStringLiteral("共%1款软件").arg(before.size()), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!page.isLoading(), kWait);
    QCOMPARE(shownPackages(page), before);
}

// 安装 on 视频剪辑 brings 视频播放器: with the page open before, and with one
// opened after, both are listed, and 全选 and 一键卸载 leave neither.
void TestMyAppsBatchChain::dependencyOfAnInstallIsListedAndRemoved()
{
    const QStringList both = {QStringLiteral("zz-clipcut"), QStringLiteral("zz-videoplay")};
    SwMyAppW before;
    showPage(before);
    QList<int> states;
    connect(TaskManager::instance(), &TaskManager::dataChanged, &before, [&](const QString &pkg, int state) {
        if (pkg == both.first())
            states << state;
    });
    AppInfo cutter;
    cutter.pkgName = both.first();
    cutter.name = QStringLiteral("视频剪辑");
    cutter.id = QStringLiteral("1010");
    TaskManager::instance()->installPackage(cutter);
    QTRY_VERIFY_WITH_TIMEOUT(states.contains(TaskInstalled) || states.contains(TaskInstallFailed), kWait);
    QVERIFY(states.contains(TaskInstalled));
    QTRY_COMPARE_WITH_TIMEOUT(counter(before), QStringLiteral("共2款软件"), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!before.isLoading(), kWait);
    QCOMPARE(shownPackages(before), both);

    SwMyAppW after;
    showPage(after);
    QCOMPARE(shownPackages(after), both);
    const QString question = selectAllAndRemove(after, both);
    for (const QString &pkg : both) {
        QVERIFY2(question.contains(pkg), qPrintable(question));
        QVERIFY2(!chain.apt().dpkgStatus(pkg).endsWith(QLatin1String(" installed")), qPrintable(pkg));
    }
    QTRY_COMPARE_WITH_TIMEOUT(counter(after), QStringLiteral("共0款软件"), kWait);
}

// 一键卸载 of three apps, one of which (五子棋) has a prerm that fails: apt
// removes some and stops. What dpkg removed leaves the list and its task
// says so; what it kept stays in the list and its task says the removal
// failed.
void TestMyAppsBatchChain::partialRemovalLeavesTheRowsDpkgHolds()
{
    // Catalogue apps, so that the service lists them; the gomoku's removal fails.
    const QStringList apps = {QStringLiteral("zz-chessmate"), QStringLiteral("zz-gomoku"), QStringLiteral("zz-sudoku")};
    {
        AsRoot root(chain);
        TestApt::DebRepo repo(debs.path() + QStringLiteral("/own"));
        QStringList files;
        const QStringList versions = {QStringLiteral("3.4-1"), QStringLiteral("4.5-1"), QStringLiteral("3.8-1")};
        for (int i = 0; i < apps.size(); ++i) {
            TestApt::DebSpec spec{apps.at(i), versions.at(i)};
            if (i == 1)
                spec.scripts.insert(QStringLiteral("prerm"), "#!/bin/sh\n[ \"$1\" = remove ] && exit 1\nexit 0\n");
            QVERIFY(repo.add(spec));
            files << repo.dir() + QLatin1Char('/') + TestApt::DebRepo::fileName(spec);
        }
        QVERIFY(chain.apt().dpkgInstall(files));
        // Recorded as the store records its own installs (the service's
        // sync would, in its own time).
        for (const QString &pkg : apps)
            QVERIFY(chain.service().call("installedApp", {chain.service().token(), pkg}).arguments().value(0).toBool());
    }
    QCOMPARE(appCount(), 3);
    SwMyAppW page;
    showPage(page);
    QCOMPARE(shownPackages(page), apps);

    selectAllAndRemove(page, apps);
    QStringList held;
    for (const QString &pkg : apps) {
        const bool installed = chain.apt().dpkgStatus(pkg).endsWith(QLatin1String(" installed"));
        if (installed)
            held << pkg;
        QCOMPARE(taskOfPackage(pkg).info.state, int(installed ? TaskRemoveFailed : TaskRemoved));
    }
    QVERIFY(held.contains(apps.at(1)));
    QVERIFY(held.size() < apps.size());
    QTRY_COMPARE_WITH_TIMEOUT(counter(page), QStringLiteral("共%1款软件").arg(held.size()), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!page.isLoading(), kWait);
    QCOMPARE(shownPackages(page), held);
    const QList<SwMyAppUpdate *> rows = rowsIn<SwMyAppUpdate>(page.findChild<QWidget *>("myApp_list_wrapper_widget"));
    QTRY_VERIFY(std::all_of(rows.cbegin(), rows.cend(), [](SwMyAppUpdate *row) { return row->isVisible(); }));
    saveShot(&page, QStringLiteral("page-after-partial"));
}

ZZ_TEST_MAIN(TestMyAppsBatchChain)
#include "TestMyAppsBatchChain.moc"
