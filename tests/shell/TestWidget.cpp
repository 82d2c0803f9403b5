// The main window against the sample store server, offscreen: its form,
// navigation and back history, the offline page, the group-list retry, the
// refresh throttle, the search box and the custom groups. Pages are looked at
// through their class and, while they are stand-ins, through the refresh
// arguments they record.
#include "client/pages/catalogue/completelineedit.h"
#include "client/pages/groups/swapptypeallw.h"
#include "client/pages/catalogue/swsearchresult.h"
#include "client/pages/offline/swofflinew.h"
#include "client/package/brokenfixer.h"
#include "client/package/qapt/cachelock.h"
#include "client/package/taskmanager.h"
#include "client/server/networkchecker.h"
#include "client/server/userconfig.h"
#include "client/base/clientglobals.h"
#include "client/shell/customicondownloader.h"
#include "client/shell/userbadge.h"
#include "client/shell/widget.h"
#include "client/shell/widgetform.h"
#include "client/widgets/cuspushbutton.h"
#include "client/widgets/iconwithpushbuttonform.h"
#include "tests/package/linkedengine.h"
#include "tests/shell/dialogwatcher.h"
#include "tests/support/requesttally.h"
#include "tests/support/sampleserver.h"
#include "tests/support/testenv.h"
#include "tests/support/testmain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QLabel>
#include <QLayout>
#include <QSettings>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

namespace {

const char kGroupListPath[] = "/VAM_DudoDavuDevozu/software/group/queryAllList";
const char kCustomListPath[] = "/VAM_DudoDavuDevozu/software/group/queryDynamicGroup";
// The version check's delay after the start in this suite (5 s in the store).
const int kVersionCheckMs = 300;

QString buttonText(QWidget *button)
{
    auto *label = button->findChild<QLabel *>(QStringLiteral("text_label"));
    return label ? label->text() : QString();
}

void clearGroupTable()
{
    for (auto &row : g_groupTable)
        for (QString &cell : row)
            cell.clear();
}

int requestsTo(const QJsonArray &log, const QString &prefix)
{
    int n = 0;
    for (const QJsonValue &entry : log)
        n += entry.toObject().value("path").toString().startsWith(prefix) ? 1 : 0;
    return n;
}

} // namespace

class TestWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void form();
    void columnOrderWithCustomGroups();
    void navigation_data();
    void navigation();
    void backSequence();
    void offline();
    void offlineThroughServerFaults();
    void groupListRetry();
    void officeOpenedBeforeTheGroupList();
    void refreshThrottle();
    void search();
    void customGroupsFromServer();
    void removingFirstCustomGroupKeepsOthers();
    void versionCheckAtStart_data();
    void versionCheckAtStart();
    void noVersionCheckWhenSwitchedOff();
    void brokenCacheRepair();

private:
    void makeWindow();
    void waitForGroupList();
    void click(const char *name);
    QWidget *current() const { return w->ui->stackedWidget->currentWidget(); }
    QString currentClass() const { return QString::fromLatin1(current()->metaObject()->className()); }
    QWidget *navButton(const QString &name) const;

    std::unique_ptr<TestEnv::TempRoot> root;
    SampleServer server;
    std::unique_ptr<Widget> w;
    QString appDir;
};

void TestWidget::initTestCase()
{
    // The repair test checks the engine's cache mutex.
    useLinkedPackageEngine();
    root.reset(new TestEnv::TempRoot);
    QVERIFY(root->isValid());
    QVERIFY(server.start());
    // The application directory has a blank: the updater must still start.
    appDir = root->root() + "/app dir";
    QVERIFY(QDir().mkpath(appDir));
    qputenv("ZUZUZOZO_APP_DIR", appDir.toUtf8());
    // The version check comes kVersionCheckMs after the start, not 5 s.
    qputenv("ZUZUZOZO_TEST_VERSION_CHECK_MS", QByteArray::number(kVersionCheckMs));
    QVERIFY(server.writeServerConfig(appDir));
    QVERIFY(root->writeFile("/var/lib/dpkg/status",
                            "Package: zeb-zuzuzozo\nStatus: install ok installed\n"
                            "Priority: optional\nSection: utils\nInstalled-Size: 10\n"
                            "Maintainer: t <t@example.invalid>\nArchitecture: all\n"
                            "Version: 1.0.0-1\nDescription: store\n\n"));
}

void TestWidget::init()
{
    QDir(g_userDataDir).removeRecursively();
    QVERIFY(QDir().mkpath(g_userDataDir));
    clearGroupTable();
    server.clearFaults();
    // Only the version-check tests want the question after the start.
    globalUserConfig().setUpdateRemindChecked(false);
}

void TestWidget::cleanup()
{
    w.reset();
}

void TestWidget::makeWindow()
{
    w.reset(new Widget);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get(), ZzWaitBounds::kMinimumMs));
}

void TestWidget::waitForGroupList()
{
    QTRY_VERIFY_WITH_TIMEOUT(w->groupListReceived, 60000);
}

void TestWidget::click(const char *name)
{
    auto *button = w->findChild<QAbstractButton *>(QString::fromLatin1(name));
    QVERIFY2(button, name);
    QTest::mouseClick(button, Qt::LeftButton);
}

QWidget *TestWidget::navButton(const QString &name) const
{
    return w->findChild<QWidget *>(name);
}

void TestWidget::form()
{
    makeWindow();
    QCOMPARE(w->size(), QSize(1016, 635));
    w->resize(600, 400);
    QCOMPARE(w->size(), QSize(1016, 635));
    w->resize(1400, 900);
    QCOMPARE(w->ui->left_widget->width(), 184);
    QCOMPARE(w->ui->right_head_widget->height(), 54);
    QTest::keyClicks(w->ui->search_lineEdit, QString(120, QLatin1Char('x')));
    QCOMPARE(w->ui->search_lineEdit->text().size(), 99);
    QVERIFY(w->ui->widgetUser->isHidden());
    QCOMPARE(w->windowTitle(), QStringLiteral("软件中心"));
}

void TestWidget::columnOrderWithCustomGroups()
{
    {
        QSettings cache(g_customGroupFile, QSettings::IniFormat);
        cache.setIniCodec("utf-8");
        cache.setValue("cache/count", 3);
        for (int i = 0; i < 3; ++i)
            cache.setValue(QStringLiteral("cache/custom%1").arg(i), QStringLiteral("自定%1").arg(i));
    }
    QVERIFY(server.setFault(kCustomListPath, "500")); // keep the cached names
    makeWindow();
    QStringList column;
    QLayout *layout = w->ui->verticalLayout_2;
    for (int i = 0; i < layout->count(); ++i) {
        if (QWidget *item = layout->itemAt(i)->widget()) {
            if (auto *button = qobject_cast<IconWithPushButtonForm *>(item))
                column << buttonText(button);
            else if (item == w->ui->widget_2)
                column << buttonText(w->ui->task_pushButton);
        }
    }
    QCOMPARE(column, (QStringList{"热门推荐", "装机必备", "办公必备", "自定0", "自定1", "自定2",
                                  "全部应用", "驱动专区", "个人中心", "任务管理"}));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(layout->itemAt(9 + 2 * i)->widget(), static_cast<QWidget *>(w->customButtons[i]));
}

// Clicks by object name (so the on_ slots are reached by name), then the
// page shown, the button marked and what the page was asked to load.
void TestWidget::navigation_data()
{
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QString>("pageClass");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("refreshCount");
    QTest::addColumn<QString>("group");
    QTest::newRow("start") << QStringList{} << "SwHotAppW" << "hot_pushButton" << 1 << "";
    QTest::newRow("home again does nothing")
        << QStringList{"hot_pushButton"} << "SwHotAppW" << "hot_pushButton" << 1 << "";
    QTest::newRow("home from all apps reloads")
        << QStringList{"allCate_pushButton", "hot_pushButton"} << "SwHotAppW"
        << "hot_pushButton" << 2 << "";
    QTest::newRow("all apps") << QStringList{"allCate_pushButton"} << "SwAllAppW"
                              << "allCate_pushButton" << 1 << "";
    QTest::newRow("all apps twice loads once")
        << QStringList{"allCate_pushButton", "allCate_pushButton"} << "SwAllAppW"
        << "allCate_pushButton" << 1 << "";
    QTest::newRow("office is group 2") << QStringList{"serialApp_pushButton"} << "SwAppTypeAllW"
                                       << "serialApp_pushButton" << 0 << "2";
    QTest::newRow("new PC is group 1") << QStringList{"newpc_pushButton"} << "SwAppTypeAllW"
                                       << "newpc_pushButton" << 0 << "1";
    QTest::newRow("driver twice loads once")
        << QStringList{"driver_pushButton", "driver_pushButton"} << "SwDriverW"
        << "driver_pushButton" << 1 << "";
    QTest::newRow("my apps") << QStringList{"myApp_pushButton"} << "SwMyAppW"
                             << "myApp_pushButton" << 1 << "";
}

void TestWidget::navigation()
{
    QFETCH(QStringList, clicks);
    makeWindow();
    waitForGroupList();
    for (const QString &name : clicks)
        click(name.toLatin1().constData());
    QTEST(currentClass(), "pageClass");
    QFETCH(QString, selected);
    for (const char *name : {"hot_pushButton", "newpc_pushButton", "serialApp_pushButton",
                             "allCate_pushButton", "driver_pushButton", "myApp_pushButton"}) {
        const bool isSelected = selected == QLatin1String(name);
        QCOMPARE(navButton(name)->styleSheet(),
                 isSelected ? g_navButtonSelectedStyle : g_navButtonStyle);
    }
    QVERIFY(w->ui->back_pushButton->isHidden());
    QFETCH(QString, group);
    if (!group.isEmpty())
        QCOMPARE(g_groupTable[w->pendingGroupRow][0], group);
    if (!group.isEmpty() && current()->property("lastGroup").isValid())
        QCOMPARE(current()->property("lastGroup").toStringList().value(0), group);
    else if (current()->property("refreshCount").isValid())
        QTEST(current()->property("refreshCount").toInt(), "refreshCount");
}

void TestWidget::backSequence()
{
    makeWindow();
    waitForGroupList();
    QWidget *home = current();
    QMetaObject::invokeMethod(home, "sigGoToAppTypeAllPage", Q_ARG(QString, "4"),
                              Q_ARG(QString, "休闲游戏"), Q_ARG(QString, "pic"));
    QCOMPARE(currentClass(), QStringLiteral("SwAppTypeAllW"));
    QWidget *group = current();
    QVERIFY(!w->ui->back_pushButton->isHidden());
    QMetaObject::invokeMethod(group, "sigGoToAppDetailPage", Q_ARG(QString, "app-7"));
    QCOMPARE(currentClass(), QStringLiteral("SwAppDetailW"));
    if (current()->property("lastRefresh").isValid())
        QCOMPARE(current()->property("lastRefresh").toString(), QStringLiteral("app-7"));
    click("back_pushButton");
    QCOMPARE(current(), group);
    if (group->property("lastRefresh").isValid())
        QCOMPARE(group->property("lastRefresh").toString(), QStringLiteral("1"));
    QVERIFY(!w->ui->back_pushButton->isHidden());
    click("back_pushButton");
    QCOMPARE(current(), home);
    QVERIFY(w->ui->back_pushButton->isHidden());
    // Any navigation empties the history.
    QMetaObject::invokeMethod(home, "sigGoToAppDetailPage", Q_ARG(QString, "app-1"));
    click("driver_pushButton");
    QVERIFY(w->backHistory.isEmpty());
    QVERIFY(w->ui->back_pushButton->isHidden());
}

void TestWidget::offline()
{
    makeWindow();
    waitForGroupList();
    NetworkChecker *checker = NetworkChecker::instance();
    emit checker->networkDisconnected();
    click("driver_pushButton");
    QCOMPARE(currentClass(), QStringLiteral("SwOfflineW"));
    QCOMPARE(navButton("driver_pushButton")->styleSheet(), g_navButtonSelectedStyle);
    emit checker->networkConnected(); // re-runs the driver navigation
    QCOMPARE(currentClass(), QStringLiteral("SwDriverW"));

    click("myApp_pushButton");
    emit checker->networkDisconnected();
    QCOMPARE(currentClass(), QStringLiteral("SwMyAppW"));
    emit checker->networkConnected();
    QCOMPARE(currentClass(), QStringLiteral("SwMyAppW"));

    emit checker->networkDisconnected();
    click("hot_pushButton");
    QCOMPARE(currentClass(), QStringLiteral("SwOfflineW"));
    w->ui->search_lineEdit->setText(QStringLiteral("离线词"));
    QTest::keyClick(w->ui->search_lineEdit, Qt::Key_Return);
    QCOMPARE(currentClass(), QStringLiteral("SwOfflineW"));
    QCOMPARE(QSettings(g_searchHistoryFile, QSettings::IniFormat).value("cache/histroy1").toString(),
             QStringLiteral("离线词"));
    // The offline page's own retry re-runs the navigation of the code kept.
    auto *offlinePage = qobject_cast<SwOfflineW *>(current());
    emit checker->networkConnected();
    QCOMPARE(currentClass(), QStringLiteral("SwHotAppW"));
    emit offlinePage->refreshPage();
    QCOMPARE(currentClass(), QStringLiteral("SwHotAppW"));
}

// The same through the server: with its heartbeat and checkNet failing the
// checker reports the loss after a few passes, and their return reports the
// reconnection, which re-runs the navigation the offline page stood in for.
void TestWidget::offlineThroughServerFaults()
{
    // The process-wide checker ends for good with the first window that
    // goes, so this needs the process's first window: the suite runs it as a
    // test of its own (TestWidgetOffline).
    if (qEnvironmentVariableIsEmpty("ZZ_OFFLINE_CASE"))
        QSKIP("runs as TestWidgetOffline");
    makeWindow();
    waitForGroupList();
    click("myApp_pushButton");
    QVERIFY(server.setFault("heartbeat", "close"));
    QVERIFY(server.setFault("/VAM_DudoDavuDevozu/software/checkNet", "500"));
    QTRY_VERIFY_WITH_TIMEOUT(w->offline, 120000);
    QCOMPARE(currentClass(), QStringLiteral("SwMyAppW"));
    click("driver_pushButton");
    QCOMPARE(currentClass(), QStringLiteral("SwOfflineW"));
    server.clearFaults();
    QTRY_VERIFY_WITH_TIMEOUT(!w->offline, 120000);
    QCOMPARE(currentClass(), QStringLiteral("SwDriverW"));
    QCOMPARE(navButton("driver_pushButton")->styleSheet(), g_navButtonSelectedStyle);
}

// The office page opened while the group list fails loads group "2" once a
// retry (about a second later) brings the list.
void TestWidget::groupListRetry()
{
    QVERIFY(server.setFault(kGroupListPath, "500"));
    makeWindow();
    QTRY_VERIFY_WITH_TIMEOUT(!w->groupListOk, 60000);
    click("serialApp_pushButton");
    QCOMPARE(w->pendingGroupRow, 1);
    QSignalSpy served(w.get(), &Widget::sigGroupQueryAllList);
    server.clearLog();
    QTRY_VERIFY_WITH_TIMEOUT(requestsTo(server.requestLog(), kGroupListPath) >= 2, 60000);
    server.clearFaults();
    QTRY_COMPARE_WITH_TIMEOUT(served.size(), 1, 60000);
    QCOMPARE(served.first().value(0).toString(), QStringLiteral("2"));
    QCOMPARE(served.first().value(1).toString(), g_groupTable[1][1]);
    QVERIFY(!g_groupTable[1][1].isEmpty());
    if (current()->property("lastGroup").isValid())
        QCOMPARE(current()->property("lastGroup").toStringList().value(0), QStringLiteral("2"));
}

// The window shows before the group list arrives: the office page opened
// meanwhile loads group "2" once the list comes.
void TestWidget::officeOpenedBeforeTheGroupList()
{
    QVERIFY(server.setFault(kGroupListPath, "hold"));
    makeWindow();
    QTRY_VERIFY_WITH_TIMEOUT(requestsTo(server.requestLog(), kGroupListPath) >= 1, 60000);
    click("serialApp_pushButton");
    QVERIFY(g_groupTable[1][0].isEmpty());
    QSignalSpy served(w.get(), &Widget::sigGroupQueryAllList);
    server.clearFaults();
    QTRY_COMPARE_WITH_TIMEOUT(served.size(), 1, 60000);
    QCOMPARE(served.first().value(0).toString(), QStringLiteral("2"));
    QVERIFY(!served.first().value(1).toString().isEmpty());
}

void TestWidget::refreshThrottle()
{
    makeWindow();
    waitForGroupList();
    DialogWatcher watcher;
    click("serialApp_pushButton");
    auto *group = qobject_cast<SwAppTypeAllW *>(current());
    QVERIFY(group);
    QTRY_VERIFY_WITH_TIMEOUT(!group->cards().isEmpty(), 60000);
    group->updateSelection(QStringLiteral("x"), true);
    // Each load of the page runs on a REST client of its own, which the
    // next load replaces.
    auto load = [group] { return QPointer<Http_conn>(group->findChild<Http_conn *>()); };
    click("refresh_pushButton");
    QVERIFY(group->selection().isEmpty()); // refreshed with "1"
    QPointer<Http_conn> current = load();
    QVERIFY(current);
    click("refresh_pushButton");
    QCOMPARE(watcher.seen.size(), 1);
    QVERIFY(watcher.sawText(QStringLiteral("刷新操作过于频繁,请稍候再试")));
    QVERIFY(load() == current);
    QTRY_VERIFY_WITH_TIMEOUT(!w->refreshThrottle->isActive(), 60000);
    click("refresh_pushButton");
    QCOMPARE(watcher.seen.size(), 1);
    QVERIFY(!current);
}

void TestWidget::search()
{
    makeWindow();
    DialogWatcher watcher;
    CompleteLineEdit *box = w->ui->search_lineEdit;
    box->setText(QStringLiteral("   "));
    QVERIFY(!w->ui->clearSearchText_pushButton->isHidden());
    QTest::keyClick(box, Qt::Key_Return);
    QVERIFY(watcher.sawText(QStringLiteral("搜索关键字不能为空,请填写关键字再试")));
    QCOMPARE(currentClass(), QStringLiteral("SwHotAppW"));
    QVERIFY(!QFile::exists(g_searchHistoryFile));

    box->setText(QStringLiteral("  浏览器 "));
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(currentClass(), QStringLiteral("swSearchResult"));
    QCOMPARE(qobject_cast<swSearchResult *>(current())->keywordValue(), QStringLiteral("浏览器"));
    QVERIFY(!w->ui->back_pushButton->isHidden());
    QCOMPARE(box->text(), QStringLiteral("  浏览器 "));
    click("refresh_pushButton");
    if (current()->property("lastRefresh").isValid())
        QCOMPARE(current()->property("lastRefresh").toString(), QStringLiteral("  浏览器 "));
    // A chosen history entry searches it as it is; back returns page by page.
    emit box->sigGotoSearch(QStringLiteral("编辑器"));
    QSettings history(g_searchHistoryFile, QSettings::IniFormat);
    QCOMPARE(history.value("cache/histroy1").toString(), QStringLiteral("编辑器"));
    QCOMPARE(history.value("cache/histroy2").toString(), QStringLiteral("浏览器"));
    click("back_pushButton");
    QCOMPARE(currentClass(), QStringLiteral("swSearchResult"));
    click("back_pushButton");
    QCOMPARE(currentClass(), QStringLiteral("SwHotAppW"));
    QVERIFY(box->text().isEmpty());
    QVERIFY(w->ui->clearSearchText_pushButton->isHidden());
}

// The server's two custom groups: buttons between "办公必备" and "全部应用",
// a UTF-8 cache and their icons; the next start shows them at once and
// downloads nothing; a new title rebuilds; a fourth group is left out.
void TestWidget::customGroupsFromServer()
{
    makeWindow();
    QTRY_COMPARE_WITH_TIMEOUT(w->customButtons.size(), 2, 60000);
    QCOMPARE(buttonText(w->ui->verticalLayout_2->itemAt(9)->widget()), QStringLiteral("影音娱乐"));
    QCOMPARE(buttonText(w->ui->verticalLayout_2->itemAt(11)->widget()), QStringLiteral("设计工具"));
    QCOMPARE(w->ui->verticalLayout_2->itemAt(13)->widget(),
             static_cast<QWidget *>(w->ui->allCate_pushButton));
    QFile cache(g_customGroupFile);
    QVERIFY(cache.open(QIODevice::ReadOnly));
    QVERIFY(cache.readAll().contains(QStringLiteral("影音娱乐").toUtf8()));
    QSettings settings(g_customGroupFile, QSettings::IniFormat);
    QCOMPARE(settings.value("cache/count").toInt(), 2);
    for (const char *icon : {"custom_0.png", "custom_0sel.png", "custom_1.png", "custom_1sel.png"})
        QVERIFY2(!QImage(g_userDataDir + "/" + icon).isNull(), icon);
    QTest::mouseClick(w->customButtons[1], Qt::LeftButton);
    QCOMPARE(currentClass(), QStringLiteral("SwAppTypeAllW"));
    QCOMPARE(g_groupTable[w->pendingGroupRow][0], QStringLiteral("8"));
    QCOMPARE(w->customButtons[1]->styleSheet(), g_navButtonSelectedStyle);

    w.reset();
    clearGroupTable();
    server.clearLog();
    makeWindow();
    QCOMPARE(w->customButtons.size(), 2); // from the cache, before any reply
    waitForGroupList();
    QTRY_VERIFY_WITH_TIMEOUT(requestsTo(server.requestLog(), kCustomListPath) == 1, 60000);
    QTest::qWait(300);
    QCOMPARE(requestsTo(server.requestLog(), "/images/nav/"), 0);
    QVERIFY(!w->iconDownloader || !w->iconDownloader->isRunning());

    w.reset();
    const QString icon = server.baseUrl() + "/nav/none.png";
    QJsonArray groups;
    for (const char *title : {"新名字", "设计工具", "第三组", "第四组"})
        groups.append(QJsonObject{{"id", QString::fromUtf8(title)}, {"title", QString::fromUtf8(title)},
                                  {"image", ""}, {"icon", icon}, {"checkedIcon", icon}});
    QVERIFY(server.setFaultBody(kCustomListPath,
                                QJsonDocument(QJsonObject{{"code", 200}, {"result", groups}}).toJson()));
    makeWindow();
    QTRY_COMPARE_WITH_TIMEOUT(w->customButtons.size(), 3, 60000);
    QCOMPARE(buttonText(w->customButtons[0]), QStringLiteral("新名字"));
    QCOMPARE(buttonText(w->customButtons[2]), QStringLiteral("第三组"));
    QCOMPARE(QSettings(g_customGroupFile, QSettings::IniFormat).value("cache/count").toInt(), 3);
}

// Cached groups the server does not list (the list request fails here):
// clicking the first removes it and keeps the second, which then opens its
// own group; removing the last deletes the cache file.
void TestWidget::removingFirstCustomGroupKeepsOthers()
{
    {
        QSettings cache(g_customGroupFile, QSettings::IniFormat);
        cache.setIniCodec("utf-8");
        cache.setValue("cache/count", 2);
        cache.setValue("cache/custom0", "甲");
        cache.setValue("cache/icon0", "custom_0.png");
        cache.setValue("cache/iconsel0", "custom_0sel.png");
        cache.setValue("cache/custom1", "乙");
        cache.setValue("cache/icon1", "custom_1.png");
        cache.setValue("cache/iconsel1", "custom_1sel.png");
    }
    QVERIFY(server.setFault(kCustomListPath, "500"));
    makeWindow();
    waitForGroupList();
    QCOMPARE(w->customButtons.size(), 2);
    QTest::mouseClick(w->customButtons[0], Qt::LeftButton);
    QCOMPARE(w->customButtons.size(), 1);
    QCOMPARE(buttonText(w->customButtons[0]), QStringLiteral("乙"));
    QSettings settings(g_customGroupFile, QSettings::IniFormat);
    settings.setIniCodec("utf-8");
    QCOMPARE(settings.value("cache/count").toInt(), 1);
    QCOMPARE(settings.value("cache/custom0").toString(), QStringLiteral("乙"));
    QCOMPARE(settings.value("cache/icon0").toString(), QStringLiteral("custom_1.png"));
    QTest::mouseClick(w->customButtons[0], Qt::LeftButton);
    QVERIFY(w->customButtons.isEmpty());
    QVERIFY(!QFile::exists(g_customGroupFile));
}

// Five seconds after start the server is asked about the installed version
// (as dpkg reports it); a newer one is offered, and accepting starts the
// updater of the application directory with the pid as only argument, never
// a program of that name on PATH.
void TestWidget::versionCheckAtStart_data()
{
    QTest::addColumn<bool>("newer");
    QTest::newRow("200 offers the update") << true;
    QTest::newRow("201 stays silent") << false;
}

void TestWidget::versionCheckAtStart()
{
    QFETCH(bool, newer);
    const QString argsFile = root->root() + "/updater-args";
    const QString decoyDir = root->root() + "/decoy", decoyMark = root->root() + "/decoy-ran";
    QFile::remove(argsFile);
    QVERIFY(root->writeFile("/app dir/pril-zuzuzozo-updater",
                            QStringLiteral("#!/bin/sh\nprintf '%s|' \"$@\" > '%1.tmp'; mv '%1.tmp' '%1'\n")
                                .arg(argsFile).toUtf8()));
    QVERIFY(root->writeFile("/decoy/pril-zuzuzozo-updater",
                            QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(decoyMark).toUtf8()));
    for (const QString &script : {appDir + "/pril-zuzuzozo-updater", decoyDir + "/pril-zuzuzozo-updater"})
        QVERIFY(QFile::setPermissions(script, QFile::permissions(script) | QFile::ExeOwner));
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", decoyDir.toUtf8() + ":" + oldPath);
    if (!newer)
        QVERIFY(server.setFaultBody("/VAM_DudoDavuDevozu/software/versionLog/getVersionLog",
                                    "{\"code\":201,\"result\":null}"));
    globalUserConfig().setUpdateRemindChecked(true);
    server.clearLog();
    DialogWatcher watcher;
    RequestTally &tally = RequestTally::installed();
    const quint64 mark = tally.mark();
    makeWindow();
    const QString path = "/VAM_DudoDavuDevozu/software/versionLog/getVersionLog";
    QTRY_VERIFY_WITH_TIMEOUT(requestsTo(server.requestLog(), path) == 1, 60000);
    if (newer) {
        QTRY_VERIFY_WITH_TIMEOUT(watcher.sawText(QStringLiteral("应用商店有更新，是否现在升级？")), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(argsFile), 60000);
        QFile args(argsFile);
        QVERIFY(args.open(QIODevice::ReadOnly));
        QCOMPARE(args.readAll(), QByteArray::number(QCoreApplication::applicationPid()) + "|");
    } else {
        // Every request of the window so far, the version check's included,
        // has had its answer handled.
        QTRY_VERIFY_WITH_TIMEOUT(tally.pendingSince(mark) == 0, 60000);
        QVERIFY(watcher.seen.isEmpty());
    }
    for (const QJsonValue &entry : server.requestLog()) {
        if (entry.toObject().value("path").toString() == path)
            QCOMPARE(entry.toObject().value("query").toString(), QStringLiteral("version=1.0.0-1"));
    }
    QVERIFY(!QFile::exists(decoyMark));
    qputenv("PATH", oldPath);
}

void TestWidget::noVersionCheckWhenSwitchedOff()
{
    server.clearLog();
    makeWindow();
    QVERIFY(!w->startupCheckTimer.isActive());
    // Nor does the check wait on it: there is nothing to disconnect.
    QVERIFY(!QObject::disconnect(&w->startupCheckTimer, &QTimer::timeout, nullptr, nullptr));
    // Twice the time after which the check would have been asked.
    QTest::qWait(2 * kVersionCheckMs);
    QCOMPARE(requestsTo(server.requestLog(), "/VAM_DudoDavuDevozu/software/versionLog"), 0);
}

// A broken-cache report runs the repair script through the launcher and
// frees the engine's cache mutex afterwards; a report that arrives while the
// repair runs only logs.
void TestWidget::brokenCacheRepair()
{
    // Needs the process's first package engine, idle: the suite runs it
    // as a test of its own (TestWidgetRepair).
    if (qEnvironmentVariableIsEmpty("ZZ_REPAIR_CASE"))
        QSKIP("runs as TestWidgetRepair");
    const QString launcherLog = root->root() + "/launcher.log";
    const QString release = root->root() + "/repair-may-end";
    QVERIFY(root->writeFile("/launcher.sh",
                            QStringLiteral("#!/bin/sh\ncase \"$1\" in *aptfix.sh)\n"
                                           "  echo \"$1\" >> '%1'\n"
                                           "  for i in $(seq 600); do [ -e '%2' ] && break; sleep 0.1; done;;\n"
                                           "esac\nexit 0\n").arg(launcherLog, release).toUtf8()));
    const QString launcher = root->root() + "/launcher.sh";
    QVERIFY(QFile::setPermissions(launcher, QFile::permissions(launcher) | QFile::ExeOwner));
    qputenv("ZUZUZOZO_LAUNCHER", launcher.toUtf8());
    makeWindow();
    QTRY_VERIFY_WITH_TIMEOUT(w->taskManager != nullptr, 60000);
    static QStringList logged;
    logged.clear();
    QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &,
                                                          const QString &text) { logged << text; });
    TaskManager *manager = w->taskManager;
    // The second report comes from another thread while the first repair runs.
    QThread *second = QThread::create([manager, launcherLog, release] {
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(launcherLog) && waited.elapsed() < 60000)
            QThread::msleep(20);
        emit manager->errorFixBroken();
        QFile(release).open(QIODevice::WriteOnly);
    });
    second->start();
    emit manager->errorFixBroken();
    second->wait();
    delete second;
    qInstallMessageHandler(previous);
    qputenv("ZUZUZOZO_LAUNCHER", "/bin/true");
    QFile log(launcherLog);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll().count("aptfix.sh"), 1);
    QVERIFY(logged.contains(QStringLiteral("正在修复源依赖破坏, 忽略提示")));
    QVERIFY(QApt::ReadCacheFile_mutex.tryLock());
    QApt::ReadCacheFile_mutex.unlock();
}

ZZ_TEST_MAIN(TestWidget)
#include "TestWidget.moc"
