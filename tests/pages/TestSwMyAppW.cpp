// The my-apps page over installed tables in database files made by
// zuzuzozo-dbinit: loading, paging, selection, batch actions and the list
// lock, with the real task manager (no package script, no bus).
#include "client/common/systempaths.h"
#include "client/package/qapt/backend.h"
#include "tests/package/linkedengine.h"
#include "client/package/taskmanager.h"
#include "client/pages/myapps/swmyappupdate.h"
#include "client/pages/myapps/swmydrvupdate.h"
#include "client/pages/myapps/swmyappw.h"
#include "client/base/clientglobals.h"
#include "client/widgets/pageinfowidget.h"
#include "tests/pages/myappsfixture.h"
#include "tests/widgets/widgetshots.h"

#include <QCheckBox>
#include <QChildEvent>
#include <QPointer>
#include <QProcess>
#include <QStackedWidget>
#include <QtTest>

using namespace MyAppsTest;

namespace {

// Milliseconds for the polling macros. A generous value costs nothing when a test passes, since
// polling stops once the condition holds.
const int kWait = 60000;
// (550 - 130) / 60 = 7 rows per page.
const int kSevenRows = 550;

// Counts the loads of a list container: each installs a new row layout.
class LoadCounter : public QObject
{
public:
    // Counting starts here, so the tests create the counter after showPage() to leave the first
    // load out. Qt drops the filter by itself when either object is destroyed.
    explicit LoadCounter(QWidget *list) { list->installEventFilter(this); }
    int loads = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The type is tested first because the cast to QChildEvent is valid for child events only.
        // Row widgets are added to the container as well, and the cast to QLayout leaves them out
        // of the count.
        if (event->type() == QEvent::ChildAdded
            && qobject_cast<QLayout *>(static_cast<QChildEvent *>(event)->child()))
            ++loads;
        // The counter only watches: returning false lets the container handle the event as usual.
        return false;
    }
};

} // namespace

// A test fills the tables, calls showPage() and then works the page through its buttons, pager or
// the task manager's signals. The helpers look widgets up anew at each call, because the right one
// depends on the current mode and rows are replaced at each load. After anything that starts a
// load, waitLoaded() has to come before the rows are read.
class TestSwMyAppW : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstRefreshShowsInstalledAppsWhateverItsArgument();
    void modes_data();
    void modes();
    void pagesOfFifteen_data();
    void pagesOfFifteen();
    void pageBeyondTheLastStepsBack();
    void emptyListsOfferNothing_data();
    void emptyListsOfferNothing();
    void databaseHeldElsewhereShowsTheLoadingListUntilFree();
    void emptySelectionMessage_data();
    void emptySelectionMessage();
    void batchRemovesCheckedRowsOfEveryPageInTitleOrder();
    void appsSharingATitleAreBothRemoved();
    void selectAllFollowsTheRows();
    void taskStatesThatReload_data();
    void taskStatesThatReload();
    void recordsReload_data();
    void recordsReload();
    void pageSizeFollowsTheHeight_data();
    void pageSizeFollowsTheHeight();
    void resizeWhileAQuestionIsOpenKeepsTheRow();
    void wideListFillsThePage();
    void pagingThatMeetsAHeldLockKeepsTheSelection();
    void screenshot_data();
    void screenshot();

private:
    void showPage(int height = kSevenRows);
    QWidget *list() const;
    QStringList shownTitles() const;
    QCheckBox *selectAll() const;
    QString counterText() const;
    PageInfoWidget *pager() const;
    void clickMode(const char *tab, const char *modeButton);
    // The page is read off the GUI thread: waits until it is shown.
    void waitLoaded();
    void gotoPage(int pageIndex);

    // Declared before page, so that it is destroyed after it and the page never outlives its
    // tables.
    Database db;
    // A new page for each test. cleanup() destroys it before the next test empties the tables.
    std::unique_ptr<SwMyAppW> page;
    // Package and state of each task report since init(), in the order of emission. Progress is
    // not kept, so one package can appear several times.
    QList<QPair<QString, int>> changes;
};

void TestSwMyAppW::initTestCase()
{
    WidgetShots::init();
    WidgetTestKit::useInertTaskManager();
    // Nobody answers the package script's commands: tasks fail soon and do
    // not reach into the next test.
    QApt::Backend::setCommandTimeout(1500);
    useLinkedPackageEngine();
    QString problem;
    QVERIFY2(db.setUp(&problem), qPrintable(problem));
    // Connected once for the whole run, which is why init() empties the list before each test.
    connect(TaskManager::instance(), &TaskManager::dataChanged, this,
            [this](const QString &pkg, int state, int, qulonglong) { changes << qMakePair(pkg, state); });
}

void TestSwMyAppW::init()
{
    db.clear();
    changes.clear();
}

void TestSwMyAppW::cleanup()
{
    // The page goes first, so no row reacts to the reports of tasks that are still running out
    // below.
    page.reset();
    QList<TaskInfo> running;
    // Asks afresh at each poll. The wait keeps a late report from landing in the list of the next
    // test.
    QTRY_VERIFY_WITH_TIMEOUT((running.clear(), TaskManager::instance()->getTaskList(&running, false),
                              running.isEmpty()),
                             kWait);
}

// The height decides the page size, and the default gives seven rows. Tables have to be filled
// before this is called, since it already runs the first load to its end.
void TestSwMyAppW::showPage(int height)
{
    page.reset(new SwMyAppW);
    page->resize(860, height);
    page->show();
    // A failing check returns from this helper only. The test is marked as failed, but its own
    // body carries on.
    QVERIFY(QTest::qWaitForWindowExposed(page.get(), ZzWaitBounds::kMinimumMs));
    page->refresh(QString());
    waitLoaded();
}

void TestSwMyAppW::waitLoaded()
{
    // Polling also runs the event loop, without which the result read on the other thread could
    // not be delivered to the page.
    QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), kWait);
}

void TestSwMyAppW::gotoPage(int pageIndex)
{
    // Sends the pager's own signal, as a user's choice would. Page numbers start at 1.
    emit pager()->gotoPage(pageIndex);
    waitLoaded();
}

// The two app modes come before InstalledDrivers in the enumeration, so one comparison tells the
// tabs apart. selectAll(), counterText() and pager() choose in the same way. A pointer taken
// before a change of tab still refers to the other tab's container.
QWidget *TestSwMyAppW::list() const
{
    return page->findChild<QWidget *>(page->currentMode() < SwMyAppW::InstalledDrivers
                                          ? "myApp_list_wrapper_widget"
                                          : "myDrv_list_wrapper_widget");
}

// The container holds rows of one kind, so one of the two loops finds nothing and the titles keep
// the order on screen.
QStringList TestSwMyAppW::shownTitles() const
{
    QStringList titles;
    for (SwMyAppUpdate *row : rowsIn<SwMyAppUpdate>(list()))
        titles << row->record().title;
    for (SwMyDrvUpdate *row : rowsIn<SwMyDrvUpdate>(list()))
        titles << row->record().drive_name;
    return titles;
}

QCheckBox *TestSwMyAppW::selectAll() const
{
    return page->findChild<QCheckBox *>(page->currentMode() < SwMyAppW::InstalledDrivers ? "checkBox"
                                                                                        : "checkBoxAllDrv");
}

QString TestSwMyAppW::counterText() const
{
    return page
        ->findChild<QLabel *>(page->currentMode() < SwMyAppW::InstalledDrivers ? "installed_counter_label"
                                                                              : "installedrv_counter_label")
        ->text();
}

PageInfoWidget *TestSwMyAppW::pager() const
{
    return page->findChild<PageInfoWidget *>(page->currentMode() < SwMyAppW::InstalledDrivers
                                                 ? "widgetPageInfo"
                                                 : "drvwidgetPageInfo");
}

// A null modeButton leaves the tab in the mode it opens with. One wait at the end is enough for
// whatever the two clicks have started.
void TestSwMyAppW::clickMode(const char *tab, const char *modeButton)
{
    page->findChild<QPushButton *>(tab)->click();
    if (modeButton)
        page->findChild<QPushButton *>(modeButton)->click();
    waitLoaded();
}

void TestSwMyAppW::firstRefreshShowsInstalledAppsWhateverItsArgument()
{
    QVERIFY(Database::addApps(appRecords(3, "zz-first")));
    page.reset(new SwMyAppW);
    page->resize(860, kSevenRows);
    page->show();
    // Calls refresh() directly instead of going through showPage(), which passes an empty string.
    // The argument "1" must make no difference to a first load.
    page->refresh(QStringLiteral("1"));
    waitLoaded();
    QCOMPARE(page->currentMode(), SwMyAppW::InstalledApps);
    QCOMPARE(page->currentPageValue(), 1);
    QCOMPARE(page->findChild<QStackedWidget *>("stackedWidget")->currentIndex(), 0);
    // Newest install first.
    QCOMPARE(shownTitles(), QStringList({"应用00", "应用01", "应用02"}));
}

void TestSwMyAppW::modes_data()
{
    QTest::addColumn<QByteArray>("tab");
    QTest::addColumn<QByteArray>("modeButton");
    QTest::addColumn<QString>("batchText");
    QTest::addColumn<QString>("versionHeader");
    QTest::addColumn<QString>("timeHeader");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QString>("counter");

    QTest::newRow("installed apps") << QByteArray("appcate_pushButton") << QByteArray() << "一键卸载" << "版本"
                                    << "安装时间" << QStringList{"应用00", "应用01", "应用02"} << "共3款软件";
    // modes() gives an update to app 01 and to the second driver only, so each update list holds a
    // single row and its counter reads 1.
    QTest::newRow("app updates") << QByteArray("appcate_pushButton") << QByteArray("update_pushButton")
                                 << "全部更新" << "已装版本" << "最新版本" << QStringList{"应用01"} << "共1款软件";
    QTest::newRow("installed drivers") << QByteArray("drivercate_pushButton") << QByteArray() << "一键卸载"
                                       << "版本" << "安装时间" << QStringList{"打印机驱动", "网卡驱动"}
                                       << "共2款设备驱动";
    QTest::newRow("driver updates") << QByteArray("drivercate_pushButton") << QByteArray("updateDrv_pushButton")
                                    << "全部更新" << "版本" << "安装时间" << QStringList{"网卡驱动"}
                                    << "共1款设备驱动";
}

void TestSwMyAppW::modes()
{
    QFETCH(QByteArray, tab);
    QFETCH(QByteArray, modeButton);
    QList<SoftwareModel> apps = appRecords(3, "zz-mode");
    // Replaces the second record by one with an update. The other two stay current and must be
    // missing from the update list.
    apps[1] = appRecord(1, "zz-mode-01", "应用01", true);
    QVERIFY(Database::addApps(apps));
    QVERIFY(Database::addDrivers({driverRecord(0, "zz-drv-a", "打印机驱动"),
                                  driverRecord(1, "zz-drv-b", "网卡驱动", true)}));
    showPage();
    // constData() of an empty array is a valid pointer to an empty text, so the case without a
    // mode button has to be turned into a null pointer for clickMode().
    clickMode(tab.constData(), modeButton.isEmpty() ? nullptr : modeButton.constData());

    // Tab and mode are read off the button names of the case, so the data needs no columns of its
    // own for them.
    const bool drivers = tab.startsWith("driver");
    const bool updates = !modeButton.isEmpty();
    auto *install = page->findChild<QPushButton *>(drivers ? "installDrv_pushButton" : "install_pushButton");
    auto *update = page->findChild<QPushButton *>(drivers ? "updateDrv_pushButton" : "update_pushButton");
    // The mode texts fit their buttons in the store's font: nothing is cut off.
    for (QPushButton *mode : {install, update}) {
        // A font set by a style sheet takes effect when the widget is polished. Measuring before
        // that would use the metrics of the wrong font.
        mode->ensurePolished();
        QVERIFY2(mode->fontMetrics().horizontalAdvance(mode->text()) <= mode->width(), qPrintable(mode->text()));
        QCOMPARE(mode->height(), 24);
    }
    // The chosen mode is not clickable, the other one is.
    QCOMPARE(install->isEnabled(), updates);
    QCOMPARE(update->isEnabled(), !updates);
    auto *batch = page->findChild<QPushButton *>(drivers ? "processAllDrv_pushButton" : "processAllApp_pushButton");
    QTEST(batch->text(), "batchText");
    QVERIFY(batch->isEnabled());
    QVERIFY(!list()->findChild<QLabel *>("empty_label"));
    // The drivers tab keeps the apps tab's headers as they were.
    QTEST(page->findChild<QLabel *>("install_version_label")->text(), "versionHeader");
    QTEST(page->findChild<QLabel *>("install_time_label")->text(), "timeHeader");
    QTEST(shownTitles(), "titles");
    QTEST(counterText(), "counter");
    // Depending on the tab, one of these two loops has no rows to visit.
    for (SwMyAppUpdate *row : rowsIn<SwMyAppUpdate>(list()))
        QCOMPARE(row->rowMode(), updates ? 1 : 0);
    for (SwMyDrvUpdate *row : rowsIn<SwMyDrvUpdate>(list()))
        QCOMPARE(row->rowMode(), updates ? 1 : 0);
}

void TestSwMyAppW::pagesOfFifteen_data()
{
    QTest::addColumn<bool>("updates");
    QTest::newRow("installed") << false;
    QTest::newRow("updates") << true;
}

void TestSwMyAppW::pagesOfFifteen()
{
    QFETCH(bool, updates);
    // In the second case each of the 15 records has an update, so both modes list the same number
    // of rows.
    QVERIFY(Database::addApps(appRecords(15, "zz-fifteen", updates)));
    showPage();
    if (updates)
        clickMode("appcate_pushButton", "update_pushButton");
    QCOMPARE(page->pageSizeValue(), 7);
    QCOMPARE(pager()->findChild<QLabel *>("labelTotalPage")->text(), QStringLiteral("共 3 页"));
    QCOMPARE(shownTitles().size(), 7);
    // 15 records at 7 a page make 7 + 7 + 1. Page 3 holds just the last one, which is number 14
    // because the records count from 0.
    gotoPage(3);
    QCOMPARE(page->currentPageValue(), 3);
    QCOMPARE(shownTitles(), QStringList{"应用14"});
    QVERIFY(selectAll()->isEnabled());
}

void TestSwMyAppW::pageBeyondTheLastStepsBack()
{
    QVERIFY(Database::addApps(appRecords(15, "zz-beyond")));
    showPage();
    gotoPage(3);
    // Removed elsewhere: 6 rows are left, all on page 1.
    for (int i = 6; i < 15; ++i)
        QVERIFY(db.exec("db_connection", "delete from vam_installed_software where packageName = ?",
                        {QStringLiteral("zz-beyond-%1").arg(i, 2, 10, QLatin1Char('0'))}));
    page->refresh(QString());
    waitLoaded();
    // Page 3 would begin after 14 records, but only 6 are left and they fit on one page of 7.
    QCOMPARE(page->currentPageValue(), 1);
    QCOMPARE(shownTitles().size(), 6);
    QCOMPARE(counterText(), QStringLiteral("共6款软件"));
}

void TestSwMyAppW::emptyListsOfferNothing_data()
{
    QTest::addColumn<int>("apps"); // installed apps, none upgradable
    QTest::addColumn<QByteArray>("tab");
    QTest::addColumn<QByteArray>("modeButton");
    QTest::addColumn<QString>("emptyText");
    QTest::addColumn<QString>("counter");
    QTest::newRow("installed apps") << 0 << QByteArray("appcate_pushButton") << QByteArray() << "无已安装软件"
                                    << "共0款软件";
    // Four apps are installed here, so the update list is empty because nothing is upgradable, not
    // because the table is.
    QTest::newRow("app updates") << 4 << QByteArray("appcate_pushButton") << QByteArray("update_pushButton")
                                 << "无可更新软件" << "共0款软件";
    QTest::newRow("installed drivers") << 4 << QByteArray("drivercate_pushButton") << QByteArray()
                                       << "无已安装设备驱动" << "共0款设备驱动";
    QTest::newRow("driver updates") << 4 << QByteArray("drivercate_pushButton")
                                    << QByteArray("updateDrv_pushButton") << "无可更新设备驱动" << "共0款设备驱动";
}

// An empty list says so, and its batch button is off: pressing it, even
// through its slot, shows nothing and starts nothing.
void TestSwMyAppW::emptyListsOfferNothing()
{
    QFETCH(int, apps);
    QFETCH(QByteArray, tab);
    QFETCH(QByteArray, modeButton);
    QVERIFY(apps == 0 || Database::addApps(appRecords(apps, "zz-current")));
    showPage();
    clickMode(tab.constData(), modeButton.isEmpty() ? nullptr : modeButton.constData());
    // The counter may read 0 before the list is read: the empty text shows
    // once it has been.
    QLabel *empty = nullptr;
    // Looks the label up again at each poll and keeps the pointer for the checks below. A label
    // that exists but is not visible yet does not count.
    QTRY_VERIFY((empty = list()->findChild<QLabel *>("empty_label")) && empty->isVisible());
    QTEST(empty->text(), "emptyText");
    QTEST(counterText(), "counter");
    const bool drivers = tab.startsWith("driver");
    QVERIFY(page->findChild<QWidget *>(drivers ? "drvpagelist_widget" : "pagelist_widget")->isHidden());
    QVERIFY(!selectAll()->isEnabled());
    auto *batch = page->findChild<QPushButton *>(drivers ? "processAllDrv_pushButton" : "processAllApp_pushButton");
    QVERIFY(!batch->isEnabled());
    DialogAnswerer dialogs;
    batch->click();
    // click() has no effect on a disabled button, so the slot is also called directly to show that
    // it refuses an empty list by itself.
    drivers ? page->on_processAllDrv_pushButton_clicked() : page->on_processAllApp_pushButton_clicked();
    QCOMPARE(dialogs.seen, QStringList());
    QCOMPARE(changes.size(), 0);
}

// While another process holds the database lock, the page shows what it
// shows while any load runs (an empty list, no pager, nothing to select), and
// fills in once the lock is free. (The window's answering meanwhile is shown
// by TestLockHeldElsewhere.)
void TestSwMyAppW::databaseHeldElsewhereShowsTheLoadingListUntilFree()
{
    QVERIFY(Database::addApps(appRecords(4, "zz-locked")));
    showPage();
    QCOMPARE(shownTitles().size(), 4);
    // The child prints its word only once flock() has returned, and flushes it so that it is not
    // held back in a buffer. The long sleep keeps the lock held until the test ends the process.
    std::unique_ptr<QProcess> holder(TestEnv::startChild(
        TestEnv::python(),
        {"-c", "import fcntl, sys, time\nf = open(sys.argv[1], 'a')\nfcntl.flock(f, fcntl.LOCK_EX)\n"
               "print('locked', flush=True)\ntime.sleep(300)\n",
         SystemPaths::lockFile()},
        "locked"));
    QVERIFY(holder);
    // Set for this one load and removed again after it, so that the other tests keep the usual
    // setting.
    qputenv("ZUZUZOZO_DB_LOCK_TIMEOUT_MS", "200");
    page->refresh(QString());
    // Checked without running the event loop in between: refresh() itself has to clear the list
    // and mark the page as loading.
    QVERIFY(page->isLoading());
    QCOMPARE(shownTitles(), QStringList());
    QVERIFY(page->findChild<QWidget *>("pagelist_widget")->isHidden());
    QVERIFY(!selectAll()->isEnabled());
    // The kernel drops a flock when the process holding it ends, so killing the child frees the
    // lock. No second refresh() follows: the load already under way has to finish by itself.
    holder->kill();
    holder->waitForFinished();
    waitLoaded();
    qunsetenv("ZUZUZOZO_DB_LOCK_TIMEOUT_MS");
    QCOMPARE(shownTitles().size(), 4);
    QCOMPARE(counterText(), QStringLiteral("共4款软件"));
    QVERIFY(selectAll()->isEnabled());
}

void TestSwMyAppW::emptySelectionMessage_data()
{
    QTest::addColumn<QByteArray>("tab");
    QTest::addColumn<QByteArray>("modeButton");
    QTest::addColumn<QString>("message");
    QTest::newRow("installed apps") << QByteArray("appcate_pushButton") << QByteArray() << "请选择要卸载的软件!";
    QTest::newRow("app updates") << QByteArray("appcate_pushButton") << QByteArray("update_pushButton")
                                 << "请选择要更新的软件!";
    QTest::newRow("installed drivers") << QByteArray("drivercate_pushButton") << QByteArray()
                                       << "请选择要卸载的设备驱动!";
    QTest::newRow("driver updates") << QByteArray("drivercate_pushButton") << QByteArray("updateDrv_pushButton")
                                    << "请选择要更新的设备驱动!";
}

void TestSwMyAppW::emptySelectionMessage()
{
    QFETCH(QByteArray, tab);
    QFETCH(QByteArray, modeButton);
    QFETCH(QString, message);
    // App and driver both have an update, so none of the four lists is empty. With an empty one
    // the batch button would be off and no message could appear.
    QVERIFY(Database::addApps(appRecords(2, "zz-none", true)));
    QVERIFY(Database::addDrivers({driverRecord(0, "zz-drv-none", "打印机驱动", true)}));
    showPage();
    clickMode(tab.constData(), modeButton.isEmpty() ? nullptr : modeButton.constData());
    DialogAnswerer dialogs;
    QImage shownIcon;
    // The icon has to be copied while the dialog is open, because the dialog is no longer the
    // active modal widget once the click has returned.
    dialogs.whileOpen = [&] {
        if (auto *icon = QApplication::activeModalWidget()->findChild<QLabel *>("icon_label"))
            shownIcon = icon->pixmap()->toImage();
    };
    page->findChild<QPushButton *>(tab.startsWith("driver") ? "processAllDrv_pushButton"
                                                            : "processAllApp_pushButton")
        ->click();
    // Compared without waiting: this message is shown from within the click, unlike the removal
    // question, which comes later.
    QCOMPARE(dialogs.seen, QStringList{"提示|" + message});
    QCOMPARE(changes.size(), 0);
    // A prompt to choose first: the notice icon, no success one.
    CusQDialog notice(CusQDialog::Notice, "提示", message, QString(), {});
    QCOMPARE(shownIcon, notice.findChild<QLabel *>("icon_label")->pixmap()->toImage());
}

void TestSwMyAppW::batchRemovesCheckedRowsOfEveryPageInTitleOrder()
{
    // Titles in another order than the rows: newest install first.
    QList<SoftwareModel> apps = appRecords(10, "zz-batch");
    const QStringList titles{"庚", "乙", "甲", "丁", "丙", "戊", "己", "辛", "壬", "癸"};
    for (int i = 0; i < apps.size(); ++i)
        apps[i].title = titles.at(i);
    QVERIFY(Database::addApps(apps));
    // The table only feeds the list. The packages must also count as installed in the root for
    // their removal to be worked out.
    QVERIFY(holdInstalled(*db.root, apps));
    showPage();
    LoadCounter loads(list());
    QList<SwMyAppUpdate *> rows = rowsIn<SwMyAppUpdate>(list());
    // Rows 0, 1 and 3 bear 庚, 乙 and 丁. By code point the order is 丁 (4E01), 乙 (4E59), 庚 (5E9A),
    // which differs from the row order and so shows that the batch is sorted.
    for (int i : {0, 1, 3})
        rows.at(i)->findChild<QCheckBox *>()->click();
    gotoPage(2);
    QCOMPARE(shownTitles(), QStringList({"辛", "壬", "癸"}));
    // None of the three chosen rows is on the page now shown, so the selection must be kept apart
    // from the row widgets.
    QCOMPARE(page->selection().size(), 3);

    DialogAnswerer dialogs;
    // Becomes null when the row is deleted. This tells whether the rows of page 2 have been
    // replaced yet.
    QPointer<SwMyAppUpdate> before = rowsIn<SwMyAppUpdate>(list()).value(0);
    const int loadsBefore = loads.loads;
    page->findChild<QPushButton *>("processAllApp_pushButton")->click();
    // Asked once the store has worked out that nothing else goes.
    QTRY_COMPARE_WITH_TIMEOUT(
        dialogs.seen,
        QStringList{"提示|软件包：zz-batch-03、zz-batch-01、zz-batch-00\n请确认是否要卸载所选软件？\n"
                    "zz-batch-03（丁）、zz-batch-01（乙）、zz-batch-00（庚）"}, kWait);
    // At least three, and only the first three are compared, because a task can report further
    // states once it has failed.
    QTRY_VERIFY_WITH_TIMEOUT(changes.size() >= 3, kWait);
    QList<QPair<QString, int>> expected{{"zz-batch-03", 7}, {"zz-batch-01", 7}, {"zz-batch-00", 7}};
    QCOMPARE(changes.mid(0, 3), expected); // 丁, 乙, 庚
    // No reload while the batch ran; one follows, with nothing selected.
    QVERIFY(before);
    QCOMPARE(loads.loads, loadsBefore);
    QVERIFY(page->selection().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!before, kWait);
    waitLoaded();
    QCOMPARE(loads.loads, loadsBefore + 1);
    // Ten records still make two pages, so the reload has no reason to leave the second one.
    QCOMPARE(page->currentPageValue(), 2);
}

void TestSwMyAppW::appsSharingATitleAreBothRemoved()
{
    const QList<SoftwareModel> twins{appRecord(0, "zz-twin-a", "同名应用"), appRecord(1, "zz-twin-b", "同名应用")};
    QVERIFY(Database::addApps(twins));
    QVERIFY(holdInstalled(*db.root, twins));
    showPage();
    // Ticking the rows one by one must also tick the box for selecting all, as checked next.
    for (SwMyAppUpdate *row : rowsIn<SwMyAppUpdate>(list()))
        row->findChild<QCheckBox *>()->click();
    QVERIFY(selectAll()->isChecked());
    DialogAnswerer dialogs;
    page->findChild<QPushButton *>("processAllApp_pushButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(changes.size() >= 2, kWait);
    QStringList removed;
    for (const auto &change : qAsConst(changes))
        removed << change.first;
    // Equal titles leave the order between the two open, so the names are sorted before the
    // comparison.
    removed.sort();
    QCOMPARE(removed, QStringList({"zz-twin-a", "zz-twin-b"}));
}

void TestSwMyAppW::selectAllFollowsTheRows()
{
    QVERIFY(Database::addApps(appRecords(3, "zz-all")));
    showPage();
    QList<SwMyAppUpdate *> rows = rowsIn<SwMyAppUpdate>(list());
    selectAll()->click();
    QCOMPARE(page->selection().size(), 3);
    for (SwMyAppUpdate *row : rows)
        QVERIFY(row->isChecked());
    // Unticking one row of three must clear the box for selecting all while the other two stay
    // selected.
    rows.at(1)->findChild<QCheckBox *>()->click();
    QVERIFY(!selectAll()->isChecked());
    QCOMPARE(page->selection().size(), 2);
    // A row that becomes busy leaves the count: the two checked ones are all.
    rows.at(1)->setState(false);
    QVERIFY(selectAll()->isChecked());
    selectAll()->click();
    QVERIFY(page->selection().isEmpty());
    QVERIFY(!rows.at(1)->findChild<QCheckBox *>()->isEnabled());
    // Going back to the page shows the selection again.
    rows.at(2)->findChild<QCheckBox *>()->click();
    // With "1" as its argument refresh() keeps the selection, and with an empty string, as further
    // down, it drops it.
    page->refresh(QStringLiteral("1"));
    waitLoaded();
    // The reload has replaced the rows, so the pointers fetched earlier must not be used any more.
    rows = rowsIn<SwMyAppUpdate>(list());
    QCOMPARE(rows.at(2)->isChecked(), true);
    QCOMPARE(rows.at(0)->isChecked(), false);
    page->refresh(QString());
    waitLoaded();
    QCOMPARE(rowsIn<SwMyAppUpdate>(list()).at(2)->isChecked(), false);
}

void TestSwMyAppW::taskStatesThatReload_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("reloads");
    // An install's or removal's row is in the tables, or gone, only once the
    // service's record is answered (below), which comes after the state.
    QTest::newRow("installed") << 5 << false;
    QTest::newRow("upgrading") << 6 << false;
    QTest::newRow("removing") << 7 << false;
    QTest::newRow("removed") << 8 << false;
    // After a failure no record follows that could bring the page up to date, so these two states
    // have to start the reload themselves.
    QTest::newRow("remove failed") << 10 << true;
    QTest::newRow("upgrade failed") << 11 << true;
}

void TestSwMyAppW::taskStatesThatReload()
{
    QFETCH(int, state);
    QVERIFY(Database::addApps(appRecords(2, "zz-states")));
    showPage();
    LoadCounter loads(list());
    // The package is not on the page: whether to reload depends on the state alone.
    emit TaskManager::instance()->dataChanged(QStringLiteral("zz-elsewhere"), state, 0, 0);
    // Read right after the signal, before any event is handled, so a load that starts at all must
    // have been marked as running within the emit.
    QTEST(page->isLoading(), "reloads");
    waitLoaded();
    QTEST(loads.loads == 1, "reloads");
}

void TestSwMyAppW::recordsReload_data()
{
    QTest::addColumn<bool>("install");
    QTest::newRow("install recorded") << true;
    QTest::newRow("removal recorded") << false;
}

void TestSwMyAppW::recordsReload()
{
    QFETCH(bool, install);
    QVERIFY(Database::addApps(appRecords(2, "zz-states")));
    showPage();
    LoadCounter loads(list());
    if (install)
        emit TaskManager::instance()->installRecorded(QStringLiteral("zz-elsewhere"), true);
    else
        emit TaskManager::instance()->removalRecorded(QStringLiteral("zz-elsewhere"), true);
    // This waits for something only if the load began within the emit. Otherwise it returns at
    // once and the count below stays 0.
    waitLoaded();
    QCOMPARE(loads.loads, 1);
}

void TestSwMyAppW::pageSizeFollowsTheHeight_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("pages");
    // By the formula at the top: (480 - 130) / 60 gives 5, and 8 records then need 2 pages.
    QTest::newRow("480 holds 5") << 480 << 5 << "共 2 页";
    QTest::newRow("600 holds 7 as before") << 600 << 7 << "";
    QTest::newRow("790 holds 11") << 790 << 11 << "共 1 页";
    // (100 - 130) / 60 gives 0 in integer division. The page size is held at 1 at least, which
    // makes 8 pages for the 8 records.
    QTest::newRow("100 holds 1, not less") << 100 << 1 << "共 8 页";
}

void TestSwMyAppW::pageSizeFollowsTheHeight()
{
    QFETCH(int, height);
    QFETCH(int, rows);
    QVERIFY(Database::addApps(appRecords(8, "zz-height")));
    showPage();
    // Starting from page 2 makes the return to page 1 after the reload visible.
    gotoPage(2);
    rowsIn<SwMyAppUpdate>(list()).at(0)->findChild<QCheckBox *>()->click();
    LoadCounter loads(list());
    page->resize(860, height);
    // The page size follows the resize at once, while the reload comes later and has to be waited
    // for.
    QCOMPARE(page->pageSizeValue(), rows);
    if (rows == 7) {
        // The same quotient: nothing to reload. Nothing is scheduled either,
        // so no event can end this wait: a fixed one stands for it.
        QTest::qWait(500);
        QCOMPARE(loads.loads, 0);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(loads.loads, 1, kWait);
    QCOMPARE(page->currentPageValue(), 1);
    QCOMPARE(shownTitles().size(), qMin(rows, 8));
    QTEST(pager()->findChild<QLabel *>("labelTotalPage")->text(), "pages");
    // The resize reload keeps the selection.
    QCOMPARE(page->selection().size(), 1);
}

void TestSwMyAppW::resizeWhileAQuestionIsOpenKeepsTheRow()
{
    QVERIFY(Database::addApps(appRecords(8, "zz-resize")));
    // Only the first package is marked as installed, as it is the only one whose removal is asked
    // for.
    QVERIFY(holdInstalled(*db.root, appRecords(1, "zz-resize")));
    showPage();
    QPointer<SwMyAppUpdate> row = rowsIn<SwMyAppUpdate>(list()).at(0);
    LoadCounter loads(list());
    DialogAnswerer dialogs;
    // Declines the removal, so that the row can disappear only through the reload.
    dialogs.answers << QStringLiteral("button1");
    bool aliveThroughout = false;
    // Runs while the question is open, that is, while the row's own handler is still waiting for
    // the answer. Deleting the row now would pull it away under that handler.
    dialogs.whileOpen = [&] {
        const quint64 asked = page->reloadsAsked();
        page->resize(860, 480);
        // The resize reload asked for, put off, and asked for again.
        QTRY_VERIFY_WITH_TIMEOUT(page->reloadsAsked() >= asked + 2, kWait);
        // The new size is already in force, (480 - 130) / 60 = 5, yet the rows have not been
        // replaced. If the wait above fails, the lambda returns early and the flag stays false.
        aliveThroughout = row && loads.loads == 0 && page->pageSizeValue() == 5;
    };
    row->findChild<QPushButton *>("ignore_pushButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(dialogs.seen, QStringList{"提示|软件包：zz-resize-00\n请确认是否要卸载软件'应用00'？"}, kWait);
    QVERIFY(aliveThroughout);
    QVERIFY(changes.isEmpty());
    // With the question closed, the reload that was put off goes through and replaces the row.
    QTRY_VERIFY_WITH_TIMEOUT(!row, kWait);
    waitLoaded();
    QCOMPARE(shownTitles().size(), 5);
}

void TestSwMyAppW::pagingThatMeetsAHeldLockKeepsTheSelection()
{
    QVERIFY(Database::addApps(appRecords(10, "zz-held")));
    showPage();
    rowsIn<SwMyAppUpdate>(list()).at(2)->findChild<QCheckBox *>()->click();
    page->lockForRead(); // as a row handler does while its dialog is open
    gotoPage(2);
    // The page was asked for, but while the lock is held the rows of page 1 stay where they are.
    QCOMPARE(shownTitles().size(), 7);
    page->unlock();
    // The paging must be made up for after unlock() without being asked for again. Page 2 of 10
    // records at 7 a page holds 3 rows.
    QTRY_COMPARE_WITH_TIMEOUT(shownTitles().size(), 3, kWait);
    QCOMPARE(page->selection().size(), 1);
    QCOMPARE(page->selection().at(0).pkgName, QStringLiteral("zz-held-02"));
}

// Maximised: the header and the rows take the page's width with their
// columns in line, and the pager follows the last row.
void TestSwMyAppW::wideListFillsThePage()
{
    QVERIFY(Database::addApps(appRecords(2, "zz-wide")));
    showPage();
    // The new height also changes the page size, to (900 - 130) / 60 = 12, so the rows are loaded
    // again. Hence the two waits before any position is read.
    page->resize(1700, 900);
    QTRY_COMPARE_WITH_TIMEOUT(rowsIn<SwMyAppUpdate>(list()).size(), 2, kWait);
    waitLoaded();
    // Row labels and header labels have different parents. Only in the page's coordinates can
    // their left edges be compared.
    auto x = [this](const QWidget *w) { return w->mapTo(page.get(), QPoint(0, 0)).x(); };
    auto header = [this](const char *name) { return page->findChild<QLabel *>(QLatin1String(name)); };
    for (SwMyAppUpdate *row : rowsIn<SwMyAppUpdate>(list())) {
        // Polled because the layout passes on the new width only when its events are handled. Up
        // to 60 pixels may remain for margins on the right.
        QTRY_VERIFY(x(row) + row->width() > page->width() - 60);
        QCOMPARE(x(row->findChild<QLabel *>("appSize_lable")), x(header("labelAppSize")));
        QCOMPARE(x(row->findChild<QLabel *>("version_lable")), x(header("install_version_label")));
        QCOMPARE(x(row->findChild<QWidget *>("app_state_widget")), x(header("labelOperate")));
    }
    SwMyAppUpdate *last = rowsIn<SwMyAppUpdate>(list()).last();
    const int lastBottom = last->mapTo(page.get(), QPoint(0, last->height())).y();
    const int pagerTop = pager()->mapTo(page.get(), QPoint(0, 0)).y();
    // The gap must be from 0 to 29 pixels: a negative one would mean that the pager covers the
    // last row.
    QVERIFY2(pagerTop >= lastBottom && pagerTop - lastBottom < 30,
             qPrintable(QStringLiteral("last row ends at %1, the pager starts at %2").arg(lastBottom).arg(pagerTop)));
    QVERIFY(x(pager()) + pager()->width() > page->width() - 60);
}

void TestSwMyAppW::screenshot_data()
{
    QTest::addColumn<QByteArray>("tab");
    QTest::addColumn<QByteArray>("modeButton");
    QTest::addColumn<bool>("filled");
    // The name of each case is also passed to WidgetShots::save() for its picture, so renaming a
    // case renames that too.
    QTest::newRow("myapps-installed") << QByteArray("appcate_pushButton") << QByteArray() << true;
    QTest::newRow("myapps-updates") << QByteArray("appcate_pushButton") << QByteArray("update_pushButton") << true;
    QTest::newRow("mydrivers-installed") << QByteArray("drivercate_pushButton") << QByteArray() << true;
    QTest::newRow("mydrivers-updates") << QByteArray("drivercate_pushButton") << QByteArray("updateDrv_pushButton")
                                       << true;
    QTest::newRow("myapps-updates-empty") << QByteArray("appcate_pushButton") << QByteArray("update_pushButton")
                                          << false;
    QTest::newRow("mydrivers-installed-empty") << QByteArray("drivercate_pushButton") << QByteArray() << false;
}

void TestSwMyAppW::screenshot()
{
    ZZ_SKIP_UNLESS_X11();
    QFETCH(QByteArray, tab);
    QFETCH(QByteArray, modeButton);
    QFETCH(bool, filled);
    WidgetShots::applyAppStyle();
    const QStringList names{"文本编辑器", "网页浏览器", "音乐盒", "扫雷", "代码编辑器", "系统监视器",
                            "图片查看器", "词典", "计算器", "日历"};
    QList<SoftwareModel> apps;
    for (int i = 0; i < names.size(); ++i) {
        // Records 2, 5 and 8 get no update, so 10 apps are installed and 7 are upgradable.
        SoftwareModel r = appRecord(i, QStringLiteral("zz-shot-%1").arg(i), names.at(i), i % 3 != 2);
        // Gives one row method 3, so that the picture also shows an app with nothing to open.
        r.method = i == 6 ? 3 : 2;
        r.iconPath = g_defaultIcon;
        apps << r;
    }
    if (!filled) // installed apps, none upgradable, and no drivers
        apps = appRecords(3, "zz-shot-current");
    QVERIFY(Database::addApps(apps));
    QList<DriverModel> drivers;
    // Packages of the sample catalogue: three differ only at the end.
    const QStringList drvNames{"激光打印机驱动 LJ-200", "Alpha 显卡驱动", "无线网卡驱动 AC600",
                               "平板扫描仪驱动", "Beta 显卡驱动", "旧款显卡驱动"};
    const QStringList drvPackages{"zz-drv-laserjet", "zz-drv-gfx-alpha", "zz-drv-wifi-ac",
                                  "zz-drv-scan-flat", "zz-drv-gfx-beta", "zz-drv-gfx-legacy"};
    // When nothing is to be filled, the loop ends at once, the list stays empty and addDrivers()
    // is skipped. Otherwise drivers 0, 1, 2 and 4 get an update.
    for (int i = 0; filled && i < drvNames.size(); ++i)
        drivers << driverRecord(i, drvPackages.at(i), drvNames.at(i), i < 3 || i == 4);
    QVERIFY(drivers.isEmpty() || Database::addDrivers(drivers));
    // At this height the page holds (610 - 130) / 60 = 8 rows. The 10 installed apps thus need a
    // second page, while the 7 updates fit on one.
    showPage(610);
    page->setStyleSheet("SwMyAppW{background:#FFFFFF;}");
    clickMode(tab.constData(), modeButton.isEmpty() ? nullptr : modeButton.constData());
    // Only the picture of the app updates shows a ticked row.
    if (filled && !modeButton.isEmpty() && tab.startsWith("app"))
        rowsIn<SwMyAppUpdate>(list()).at(1)->findChild<QCheckBox *>()->click();
    WidgetShots::save(page.get(), QString::fromLatin1(QTest::currentDataTag()));
}

// The moc code is included after the class because a Q_OBJECT class in a .cpp file has no header
// to generate it from.
ZZ_WIDGETS_TEST_MAIN(TestSwMyAppW)
#include "TestSwMyAppW.moc"
