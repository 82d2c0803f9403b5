// The my-apps page over a machine of its own: packages installed into a
// temporary root from the sample repository (older versions of seven apps
// and three drivers, so that updates are real), the installed tables filled
// by the real system service's sync, and removals, upgrades and ignored
// versions carried out for real through the task manager, the package
// script and the service.
#include "client/database/driverdao.h"
#include "client/database/softwaredao.h"
#include "client/package/taskmanager.h"
#include "client/pages/myapps/swmyappupdate.h"
#include "client/pages/myapps/swmydrvupdate.h"
#include "client/pages/myapps/swmyappw.h"
#include "client/base/shellresources.h"
#include "client/widgets/pageinfowidget.h"
#include "client/widgets/taskfollower.h"
#include "tests/package/installchainfixture.h"
#include "tests/pages/myappsfixture.h"
#include "tests/support/testmain.h"

#include <QCheckBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace MyAppsTest;

namespace {

const int kWait = 120000;
// (550 - 130) / 60 = 7 rows per page.
const int kSevenRows = 550;

using Deb = InstallChainFixture::Deb;

// Seven apps and three drivers at an older version than the catalogue's,
// eight apps at the catalogue's version, and the library one of them needs.
const QVector<Deb> kInstalled = {
    {"zz-textpad", "2.0.0-1"},     {"zz-webfox", "114.0-2"},      {"zz-musicbox", "3.4-1"},
    {"zz-minesweep", "1:1.1-1"},   {"zz-codewright", "1.87.2-1"}, {"zz-sysmonitor", "4.2-1"},
    {"zz-dictionary", "5.0-1"},    {"zz-chessmate", "3.4-1"},     {"zz-gomoku", "4.5-1"},
    {"zz-sudoku", "3.8-1"},        {"zz-calendar", "4.7-1"},      {"zz-pdfview", "1.4-1"},
    {"zz-mindmap", "3.6-1"},       {"zz-chatline", "3.0-1"},      {"zz-notekeeper", "2.5-1"},
    {"zz-libcommon", "1.4-1"},     {"zz-libmedia", "2.0-3"},      {"zz-drv-laserjet", "1.1-1"},
    {"zz-drv-gfx-alpha", "465.0-1"}, {"zz-drv-wifi-ac", "5.0-1"},
};

int count(int (SoftwareDao::*list)(QVariantList &, QSqlDatabase *, int, int))
{
    QVariantList rows;
    return (SoftwareDao().*list)(rows, nullptr, -1, 0);
}

int driverCount(int (DriverDao::*list)(QVariantList &, QSqlDatabase *, int, int))
{
    QVariantList rows;
    return (DriverDao().*list)(rows, nullptr, -1, 0);
}

} // namespace

class TestMyAppsChain : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void removingTheOnlyRowOfTheLastPageStepsBack();
    void driverUpgradeShowsOneBusyLabel();
    void removalTakingASecondAppDropsBothRows();
    void ignoredVersionIsStoredAndAFailureIsShown();

private:
    void showPage();
    void waitLoaded();
    QWidget *list() const;
    QString counterText() const;

    // Root's directory, so it goes after the chain has turned back to root
    // (the suite acts as the desktop user until then).
    QTemporaryDir debs;
    InstallChainFixture chain;
    std::unique_ptr<SwMyAppW> page;
};

void TestMyAppsChain::initTestCase()
{
    initShellResources();
    QString problem;
    QVERIFY2(chain.setUp(&problem), qPrintable(problem));
    QVERIFY2(chain.installDebs(kInstalled, debs.path(), &problem), qPrintable(problem));
    // The service's sync finds them and marks the older ones upgradable.
    QTRY_COMPARE_WITH_TIMEOUT(count(&SoftwareDao::listSoftwares), 15, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(count(&SoftwareDao::listUpgradable), 7, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(driverCount(&DriverDao::listDrivers), 3, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(driverCount(&DriverDao::listUpgradable), 3, kWait);
}

void TestMyAppsChain::cleanup()
{
    page.reset();
}

void TestMyAppsChain::showPage()
{
    page.reset(new SwMyAppW);
    page->resize(860, kSevenRows);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get(), ZzWaitBounds::kMinimumMs));
    page->refresh(QString());
    waitLoaded();
}

// The page is read off the GUI thread: waits until it is shown.
void TestMyAppsChain::waitLoaded()
{
    QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), kWait);
}

QWidget *TestMyAppsChain::list() const
{
    return page->findChild<QWidget *>(page->currentMode() < SwMyAppW::InstalledDrivers
                                          ? "myApp_list_wrapper_widget"
                                          : "myDrv_list_wrapper_widget");
}

QString TestMyAppsChain::counterText() const
{
    return page
        ->findChild<QLabel *>(page->currentMode() < SwMyAppW::InstalledDrivers ? "installed_counter_label"
                                                                              : "installedrv_counter_label")
        ->text();
}

void TestMyAppsChain::removingTheOnlyRowOfTheLastPageStepsBack()
{
    showPage();
    QCOMPARE(counterText(), QStringLiteral("共15款软件"));
    auto *pager = page->findChild<PageInfoWidget *>("widgetPageInfo");
    QCOMPARE(pager->findChild<QLabel *>("labelTotalPage")->text(), QStringLiteral("共 3 页"));
    emit pager->gotoPage(3);
    waitLoaded();
    QList<SwMyAppUpdate *> rows = rowsIn<SwMyAppUpdate>(list());
    QCOMPARE(rows.size(), 1);
    const QString pkg = rows.at(0)->record().packageName;

    DialogAnswerer dialogs;
    rows.at(0)->findChild<QPushButton *>("ignore_pushButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(dialogs.seen.size(), 1, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(page->currentPageValue(), 2, kWait);
    waitLoaded();
    QVERIFY(!chain.apt().dpkgStatus(pkg).endsWith(QLatin1String(" installed")));
    QCOMPARE(rowsIn<SwMyAppUpdate>(list()).size(), 7);
    QCOMPARE(counterText(), QStringLiteral("共14款软件"));
    QVERIFY(page->findChild<QCheckBox *>("checkBox")->isEnabled());
}

void TestMyAppsChain::driverUpgradeShowsOneBusyLabel()
{
    showPage();
    page->findChild<QPushButton *>("drivercate_pushButton")->click();
    page->findChild<QPushButton *>("updateDrv_pushButton")->click();
    waitLoaded();
    QCOMPARE(counterText(), QStringLiteral("共3款设备驱动"));
    QPointer<SwMyDrvUpdate> row = rowsIn<SwMyDrvUpdate>(list()).value(0);
    QVERIFY(row);
    const QString pkg = row->record().package_name;
    auto *area = row->findChild<QWidget *>("drv_state_widget");
    QSignalSpy disabled(row.data(), &SwMyDrvUpdate::enableCheckChanged);
    // What the row shows at every report of its task while it lives.
    QSet<QString> shown;
    QSet<int> widgetCounts;
    connect(TaskManager::instance(), &TaskManager::dataChanged, row.data(),
            [&](const QString &changed, int state) {
                if (changed != pkg || !row || state == 5)
                    return;
                shown << visibleControls(area).join('+');
                widgetCounts << row->findChildren<QWidget *>().size();
            });
    row->findChild<QPushButton *>("drvAction_pushButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!row, kWait); // the page reloads once the upgrade is done
    waitLoaded();
    QCOMPARE(shown, QSet<QString>{"更新中..."});
    QCOMPARE(widgetCounts.size(), 1);
    QCOMPARE(disabled.count(), 1);
    QVERIFY(chain.apt().dpkgVersion(pkg) != QString());
    QCOMPARE(counterText(), QStringLiteral("共2款设备驱动"));
}

// 视频剪辑 needs 视频播放器: removing the player takes the cutter along.
// The question names both by their titles, and the rows, the count and a
// card of the cutter follow at once, not at the service's next sync.
void TestMyAppsChain::removalTakingASecondAppDropsBothRows()
{
    const QString player = QStringLiteral("zz-videoplay");
    const QString cutter = QStringLiteral("zz-clipcut");
    const int before = count(&SoftwareDao::listSoftwares);
    {
        AsRoot root(chain);
        QVERIFY(chain.apt().dpkgInstall({chain.apt().download(player, "2.7-1", debs.path()),
                                         chain.apt().download(cutter, "4.9-1", debs.path())}));
    }
    QTRY_COMPARE_WITH_TIMEOUT(count(&SoftwareDao::listSoftwares), before + 2, kWait);
    showPage();
    QCOMPARE(counterText(), QStringLiteral("共%1款软件").arg(before + 2));
    SwMyAppUpdate *row = nullptr;
    for (SwMyAppUpdate *shown : rowsIn<SwMyAppUpdate>(list())) {
        if (shown->record().packageName == player)
            row = shown;
    }
    QVERIFY(row);
    TaskFollower cutterCard;
    cutterCard.follow(cutter);
    QSignalSpy cutterChanges(&cutterCard, &TaskFollower::taskChanged);
    QStringList recorded;
    connect(TaskManager::instance(), &TaskManager::removalRecorded, &cutterCard,
            [&recorded](const QString &pkg) { recorded << pkg; });

    DialogAnswerer dialogs;
    row->findChild<QPushButton *>("ignore_pushButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(dialogs.seen,
                              QStringList{"提示|软件包：zz-videoplay\n请确认是否要卸载软件'视频播放器'？\n"
                                          "将同时卸载以下1个软件包，请确认是否全部卸载：zz-clipcut（视频剪辑）"},
                              kWait);
    QTRY_VERIFY_WITH_TIMEOUT(recorded.contains(player), kWait);
    // The cutter's record went out first; its card heard of it.
    QCOMPARE(recorded, QStringList({cutter, player}));
    QCOMPARE(cutterChanges.value(0).value(0).toInt(), int(TaskRemoved));
    QVERIFY(!chain.apt().dpkgStatus(cutter).endsWith(QLatin1String(" installed")));
    QTRY_COMPARE_WITH_TIMEOUT(counterText(), QStringLiteral("共%1款软件").arg(before), kWait);
    waitLoaded();
    for (SwMyAppUpdate *shown : rowsIn<SwMyAppUpdate>(list())) {
        QVERIFY(shown->record().packageName != player);
        QVERIFY(shown->record().packageName != cutter);
    }
}

// Last: it stops the service.
void TestMyAppsChain::ignoredVersionIsStoredAndAFailureIsShown()
{
    showPage();
    page->findChild<QPushButton *>("update_pushButton")->click();
    waitLoaded();
    const int upgradable = count(&SoftwareDao::listUpgradable);
    QVERIFY(upgradable >= 6); // the removal above may have taken one
    QCOMPARE(counterText(), QStringLiteral("共%1款软件").arg(upgradable));
    SwMyAppUpdate *row = rowsIn<SwMyAppUpdate>(list()).value(0);
    const SoftwareModel ignored = row->record();
    row->findChild<QPushButton *>("ignore_pushButton")->click();
    QCOMPARE(SoftwareDao().getSoftwareByPackage(ignored.packageName).iv, ignored.nv);
    QTRY_COMPARE_WITH_TIMEOUT(counterText(), QStringLiteral("共%1款软件").arg(upgradable - 1), kWait);
    for (SwMyAppUpdate *shown : rowsIn<SwMyAppUpdate>(list()))
        QVERIFY(shown->record().packageName != ignored.packageName);

    {
        AsRoot root(chain);
        chain.service().stop();
    }
    QPointer<SwMyAppUpdate> failing = rowsIn<SwMyAppUpdate>(list()).value(0);
    const QString kept = failing->record().packageName;
    DialogAnswerer dialogs;
    failing->findChild<QPushButton *>("ignore_pushButton")->click();
    QCOMPARE(dialogs.seen, QStringList{"失败|忽略此版本失败，请稍后重试"});
    QTRY_VERIFY_WITH_TIMEOUT(!failing, kWait); // reloaded
    waitLoaded();
    QCOMPARE(rowsIn<SwMyAppUpdate>(list()).value(0)->record().packageName, kept);
    QCOMPARE(counterText(), QStringLiteral("共%1款软件").arg(upgradable - 1));
}

ZZ_TEST_MAIN(TestMyAppsChain)
#include "TestMyAppsChain.moc"
