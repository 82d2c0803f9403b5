// The rows of the my-apps page on their own: what they show for a record,
// and the actions that need no package script (the task manager is real but
// inert: no script, no bus).
#include "client/package/qapt/backend.h"
#include "tests/package/linkedengine.h"
#include "client/package/taskmanager.h"
#include "client/pages/myapps/swmyappupdate.h"
#include "client/pages/myapps/swmydrvupdate.h"
#include "client/base/clientglobals.h"
#include "client/widgets/cushotappinfo.h"
#include "client/widgets/elidedlabel.h"
#include "tests/pages/myappsfixture.h"
#include "tests/support/testenv.h"
#include "tests/widgets/widgetshots.h"

#include <QCheckBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <ctime>

using namespace MyAppsTest;

namespace {

// Upper bound in milliseconds for the polling macros. They return as soon as their condition
// holds, so the full 60 seconds are spent only when a check is about to fail.
const int kWait = 60000;

// Reads rawText(), so the comparison does not depend on how much of the text fits the label. The
// row must own an ElidedLabel with this object name, as the result of findChild() is used without
// a null check.
QString shownSummary(const QWidget *row)
{
    return row->findChild<ElidedLabel *>(QStringLiteral("hotDetailDesc_label"))->rawText();
}

QString shownName(const QWidget *row)
{
    return row->findChild<ElidedLabel *>(QStringLiteral("hotDetailAppName_label"))->rawText();
}

// Changes the zone of the whole process, not of one row. cleanup() therefore sets UTC again after
// each test.
void setTimeZone(const QByteArray &zone)
{
    qputenv("TZ", zone);
    // The C library caches the zone rules. tzset() makes it read TZ again, so that local times
    // worked out from here on follow the new value.
    tzset();
}

// Widgets alive under a row once deferred deletes ran.
int liveWidgets(const QWidget *row)
{
    // A null receiver means the pending deletes of every object are carried out. Without this, a
    // widget already handed to deleteLater() would still be counted, because no event loop has run
    // since.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return row->findChildren<QWidget *>().size();
}

} // namespace

// Each test builds its own parentless rows, fills them from a record and reads the result back
// from child widgets found by object name. A slot ending in _data supplies the cases, and its test
// then runs once for each of them. Renaming a child widget in a row therefore breaks these tests
// at run time, not when they are compiled.
class TestSwMyAppRows : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void appRowFill_data();
    void appRowFill();
    void installDate_data();
    void installDate();
    void driverRowFill_data();
    void driverRowFill();
    void driverColumnsShowWholeNames_data();
    void driverColumnsShowWholeNames();
    void uninstallAsksFirst();
    void systemPackagesOfferNoRemoval_data();
    void systemPackagesOfferNoRemoval();
    void confirmedUninstallReportsUncheckedBeforeDisabled();
    void driverRowFollowsEveryReportWithOneLabel();
    void removeAgainConcernsOnlyItsOwnPackage();
    void appButtonEmitsTheServerIdInDecimal();

private:
    // Made in initTestCase() and owned by the test object, so that it outlives every test.
    // systemPackagesOfferNoRemoval() makes a second root of its own.
    std::unique_ptr<TestEnv::TempRoot> root;
    // The directory under g_imageDir that bears the package name zz-with-icon. The icon case of
    // appRowFill_data() expects the file "icon" inside it.
    QString iconDir;
};

void TestSwMyAppRows::initTestCase()
{
    // The engine works in the temporary root, on a dpkg status of its own.
    root.reset(new TestEnv::TempRoot);
    // These two are the packages whose remove button is pressed, in uninstallAsksFirst() and
    // confirmedUninstallReportsUncheckedBeforeDisabled(). The other tests do not get as far as a
    // removal.
    QVERIFY(holdInstalled(*root, {appRecord(0, "zz-ask", QString()), appRecord(0, "zz-confirm", QString())}));
    WidgetShots::init();
    WidgetTestKit::useInertTaskManager();
    // Keeps a task whose command gets no answer short, so that cleanup() sees the task list run
    // empty well within kWait.
    QApt::Backend::setCommandTimeout(1500);
    useLinkedPackageEngine();
    setTimeZone("UTC");
    // Static, because QTemporaryDir deletes its directory when destroyed, and the rows look for
    // the icon long after this function has returned.
    static QTemporaryDir pictures;
    // The trailing slash matters: the next line appends the package name by plain concatenation.
    g_imageDir = pictures.path() + QLatin1Char('/');
    iconDir = g_imageDir + QStringLiteral("zz-with-icon");
    QVERIFY(QDir().mkpath(iconDir));
    QFile icon(iconDir + QStringLiteral("/icon"));
    QVERIFY(icon.open(QIODevice::WriteOnly));
    // QFile buffers the write. The bytes reach the disk when the file object is destroyed at the
    // end of this function, before the first test looks for the icon.
    icon.write(WidgetTestKit::picture(16, 16, Qt::red));
}

void TestSwMyAppRows::cleanup()
{
    // A case of installDate() leaves another zone behind, also when one of its comparisons fails,
    // since cleanup() runs in either event.
    setTimeZone("UTC");
    QList<TaskInfo> running;
    // The comma expression asks the task manager afresh at each poll, and its last operand is the
    // verdict. The list is cleared first so that entries from an earlier poll cannot keep it
    // filled.
    QTRY_VERIFY_WITH_TIMEOUT((running.clear(), TaskManager::instance()->getTaskList(&running, false),
                              running.isEmpty()),
                             kWait);
}

void TestSwMyAppRows::appRowFill_data()
{
    QTest::addColumn<SoftwareModel>("record");
    QTest::addColumn<int>("rowMode");
    QTest::addColumn<QStringList>("controls");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("icon");

    // Streaming a record into a test row copies it. The same variable can be altered for the next
    // case without touching the one already added.
    SoftwareModel r = appRecord(0, "zz-plain", "记事本");
    r.installedTime = 1598313600000LL; // 2020-08-25 00:00 UTC
    r.short_desc = QStringLiteral("第一行\n第二行");
    QTest::newRow("opens, two-line summary") << r << 0 << QStringList{"卸载", "打开"} << "第一行" << r.cv
                                             << "2020-08-25" << g_defaultIcon;
    // With method 3 the second control is expected to read "已安装" instead of "打开".
    r.method = 3;
    // The summary is normally cut at its first line break. Here the break is at position 0 and
    // nothing would be left before it, so the whole text is expected, break included.
    r.short_desc = QStringLiteral("\n只有第二行");
    QTest::newRow("nothing to open, leading break")
        << r << 0 << QStringList{"卸载", "已安装"} << "\n只有第二行" << r.cv << "2020-08-25" << g_defaultIcon;
    // In row mode 1 the date column carries the new version, hence u.nv where the cases above give
    // a date. The package name matches iconDir, so the icon file written by initTestCase() is
    // expected.
    SoftwareModel u = appRecord(1, "zz-with-icon", "新版本", true);
    u.short_desc = QStringLiteral("一行");
    QTest::newRow("update shows both versions, local icon")
        << u << 1 << QStringList{"ignore", "更新"} << "一行" << u.cv << u.nv << iconDir + "/icon";
    // Title and version both hold tags. The labels must give them back unchanged, while
    // appRowFill() expects the tool tips to hold the escaped form.
    SoftwareModel w = appRecord(2, "zz-web", "<b>粗体</b>", true);
    w.cv = QStringLiteral("<i>1.0</i>");
    w.iconPath = QStringLiteral("https://example.invalid/icon.png");
    QTest::newRow("markup stays text, web icon kept")
        << w << 1 << QStringList{"ignore", "更新"} << w.short_desc.section('\n', 0, 0) << w.cv << w.nv
        << w.iconPath;
    // The name contains a step out of g_imageDir and the icon address is a local file. Neither may
    // be used as a path, so the default icon is expected.
    SoftwareModel f = appRecord(3, "../zz-escape", "坏名字");
    f.iconPath = QStringLiteral("file:///etc/passwd");
    // The expected date is worked out in local time while the cases are being built. That fits the
    // row because the zone is UTC both now and when the test runs.
    QTest::newRow("bad package name and file icon give the default")
        << f << 0 << QStringList{"卸载", "打开"} << f.short_desc.section('\n', 0, 0) << f.cv
        << QDateTime::fromMSecsSinceEpoch(f.installedTime).toString("yyyy-MM-dd") << g_defaultIcon;
}

void TestSwMyAppRows::appRowFill()
{
    QFETCH(SoftwareModel, record);
    QFETCH(int, rowMode);
    SwMyAppUpdate row(nullptr);
    row.setAppInfo(record, rowMode);
    // Here the call follows setAppInfo(), whereas driverRowFill() makes it before setData(). The
    // "ignore" control is expected with either order.
    if (rowMode == 1)
        row.setIgnoreButtonStyle();
    QTEST(visibleControls(row.findChild<QWidget *>("app_state_widget")), "controls");
    QTEST(shownSummary(&row), "summary");
    QCOMPARE(shownName(&row), record.title);
    auto *version = row.findChild<ElidedLabel *>("version_lable");
    auto *date = row.findChild<ElidedLabel *>("installTim_lable");
    QTEST(version->rawText(), "version");
    QTEST(date->rawText(), "date");
    // Tool tips render markup: stored text is escaped into them.
    QCOMPARE(version->toolTip(), record.cv.toHtmlEscaped());
    QCOMPARE(row.findChild<CusHotAppInfo *>()->toolTip(), record.title.toHtmlEscaped());
    // Only in mode 1 does this column show stored text, namely the new version, so only then is
    // there something to escape.
    if (rowMode == 1)
        QCOMPARE(date->toolTip(), record.nv.toHtmlEscaped());
    AppInfo info;
    // The record is handed on in full: info.summary must equal the whole short_desc, although the
    // label above shows no more than its first line.
    row.fillAppInfo(info);
    QTEST(info.iconPath, "icon");
    QCOMPARE(info.summary, record.short_desc);
    QCOMPARE(info.pkgName, record.packageName);
    QCOMPARE(info.id, QString::number(record.softwareId));
}

void TestSwMyAppRows::installDate_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("date");
    // Midnight UTC is 08:00 on the same day in Shanghai but 19:00 on the day before in Bogota. The
    // same stored instant must therefore read 08-25 in one case and 08-24 in the other.
    QTest::newRow("UTC+8") << QByteArray("Asia/Shanghai") << "2020-08-25";
    QTest::newRow("UTC-5") << QByteArray("America/Bogota") << "2020-08-24";
}

void TestSwMyAppRows::installDate()
{
    QFETCH(QByteArray, zone);
    // The zone has to be set before the rows are filled, as the date text is read straight after
    // filling.
    setTimeZone(zone);
    SoftwareModel app = appRecord(0, "zz-date", "日期");
    app.installedTime = 1598313600000LL; // 2020-08-25 00:00 UTC
    SwMyAppUpdate appRow(nullptr);
    appRow.setAppInfo(app, 0);
    QTEST(appRow.findChild<ElidedLabel *>("installTim_lable")->rawText(), "date");
    DriverModel driver = driverRecord(0, "zz-drv-date", "日期驱动", true);
    driver.installedtime = app.installedTime;
    SwMyDrvUpdate driverRow(nullptr);
    // Mode 1 with a date expected: a driver row keeps its install date in update mode, where an
    // app row shows the new version in that column.
    driverRow.setData(driver, 1);
    QTEST(driverRow.findChild<QLabel *>("installTim_lable")->text(), "date");
}

void TestSwMyAppRows::driverRowFill_data()
{
    QTest::addColumn<int>("rowMode");
    QTest::addColumn<QStringList>("controls");
    // Unlike an app row, an installed driver has no second control: there is nothing to open.
    QTest::newRow("installed") << 0 << QStringList{"卸载"};
    QTest::newRow("update") << 1 << QStringList{"ignore", "更新"};
}

void TestSwMyAppRows::driverRowFill()
{
    QFETCH(int, rowMode);
    // The last argument gives the record an update just when the row is filled in update mode, so
    // record and mode agree.
    DriverModel record = driverRecord(0, "zz-drv-fill", "<b>打印机</b>驱动", rowMode == 1);
    record.iconPath = QStringLiteral("ftp://example.invalid/icon.png");
    SwMyDrvUpdate row(nullptr);
    if (rowMode == 1)
        row.setIgnoreButtonStyle();
    row.setData(record, rowMode);
    QTEST(visibleControls(row.findChild<QWidget *>("drv_state_widget")), "controls");
    QCOMPARE(shownName(&row), record.drive_name);
    QCOMPARE(shownSummary(&row), QStringLiteral("<b>打印机</b>驱动，适用于常见型号。"));
    auto *pkg = row.findChild<ElidedLabel *>("drvPackage_lable");
    QCOMPARE(pkg->rawText(), record.package_name);
    QCOMPARE(pkg->toolTip(), record.package_name);
    QCOMPARE(row.findChild<CusHotAppInfo *>()->toolTip(), record.drive_name.toHtmlEscaped());
    // A driver row leads to no detail page, so it must not suggest a click.
    // appButtonEmitsTheServerIdInDecimal() checks that clicking it emits nothing.
    QVERIFY(!row.findChild<CusHotAppInfo *>()->handCursorEnabled());
    AppInfo info;
    row.fillAppInfo(info);
    // Only http and https icons are fetched.
    QCOMPARE(info.iconPath, g_defaultIcon);
    QCOMPARE(info.summary, record.descript);
    QCOMPARE(info.id, QStringLiteral("500"));
}

// Takes its cases from the sample server's catalogue, one per driver, so a driver added there is
// checked for width without a change here.
void TestSwMyAppRows::driverColumnsShowWholeNames_data()
{
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("name");
    QFile file(TestEnv::sourceDir() + QStringLiteral("/tools/sample-server/catalogue.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonArray drivers = QJsonDocument::fromJson(file.readAll()).object().value("drivers").toArray();
    // Unreadable JSON or a missing "drivers" key ends up as an empty array. The size check turns
    // that into a failure instead of a test without cases.
    QVERIFY(drivers.size() >= 3);
    for (const QJsonValue &driver : drivers) {
        const QString package = driver.toObject().value("packageName").toString();
        QTest::newRow(qPrintable(package)) << package << driver.toObject().value("driveName").toString();
    }
}

// Drivers whose package names differ only at the end (zz-drv-gfx-alpha,
// -beta, -legacy) must be told apart: the whole name shows, and a gap
// parts it from the date.
void TestSwMyAppRows::driverColumnsShowWholeNames()
{
    QFETCH(QString, package);
    QFETCH(QString, name);
    SwMyDrvUpdate row(nullptr);
    row.setData(driverRecord(0, package, name), 0);
    // The row has to be on screen first: before that the layout has not given the labels their
    // final positions and widths, which are measured below.
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row, ZzWaitBounds::kMinimumMs));
    auto *pkg = row.findChild<ElidedLabel *>("drvPackage_lable");
    auto *date = row.findChild<QLabel *>("installTim_lable");
    // The qualified call reads what the QLabel base holds. rawText() could not show a shortened
    // name, since it is not tied to what is displayed.
    QCOMPARE(pkg->QLabel::text(), package);
    // The right edge is that of the text, not of the label, in coordinates of the row. A label at
    // x = 300 with a name 120 pixels wide ends at 420, so the date has to start at 428 or later.
    const int textRight = pkg->mapTo(&row, QPoint(0, 0)).x() + pkg->fontMetrics().horizontalAdvance(package);
    const int dateLeft = date->mapTo(&row, QPoint(0, 0)).x();
    QVERIFY2(textRight + 8 <= dateLeft, qPrintable(QStringLiteral("%1 ends at %2, the date starts at %3")
                                                     .arg(package).arg(textRight).arg(dateLeft)));
    QCOMPARE(date->text(), QStringLiteral("2023-11-14"));
    // The date sits in a plain QLabel, which would cut off a text wider than itself without any
    // sign of it.
    QVERIFY(date->fontMetrics().horizontalAdvance(date->text()) <= date->width());
}

void TestSwMyAppRows::uninstallAsksFirst()
{
    SoftwareModel record = appRecord(0, "zz-ask", "<b>粗体</b>");
    SwMyAppUpdate row(nullptr);
    row.setAppInfo(record, 0);
    // Set up before the click, as a spy records only what is emitted after its construction.
    QSignalSpy removals(TaskManager::instance(), &TaskManager::dataChanged);
    DialogAnswerer dialogs;
    // This answer declines: no task change may follow and the row must keep its controls. The
    // confirming test queues no answer and its removal goes ahead.
    dialogs.answers << QStringLiteral("button1");
    // In row mode 0 this button is the one that reads "卸载", whatever its object name says.
    row.findChild<QPushButton *>("ignore_pushButton")->click();
    // The stored name is shown as written, not as markup (once the store has
    // worked out that nothing else goes).
    QTRY_COMPARE_WITH_TIMEOUT(dialogs.seen, QStringList{"提示|软件包：zz-ask\n请确认是否要卸载软件'<b>粗体</b>'？"}, kWait);
    QCOMPARE(removals.count(), 0);
    QCOMPARE(visibleControls(row.findChild<QWidget *>("app_state_widget")), QStringList({"卸载", "打开"}));
}

void TestSwMyAppRows::systemPackagesOfferNoRemoval_data()
{
    QTest::addColumn<QString>("pkg");
    QTest::addColumn<QStringList>("controls");
    // Each of the first four packages is marked by a different field, so the cases show one by one
    // that the field alone takes the button away. The optional package is the counterexample that
    // keeps it.
    QTest::newRow("Essential: yes") << "zz-essential" << QStringList{"打开"};
    QTest::newRow("Priority: required") << "zz-required" << QStringList{"打开"};
    QTest::newRow("Priority: important") << "zz-important" << QStringList{"打开"};
    QTest::newRow("Protected: yes") << "zz-protected" << QStringList{"打开"};
    QTest::newRow("Priority: optional") << "zz-optional" << QStringList{"卸载", "打开"};
}

// Whatever title the store gives it, a package the dpkg status of the root
// marks as needed by the system has no remove button and cannot be chosen
// for the batch removal; its update is still offered.
void TestSwMyAppRows::systemPackagesOfferNoRemoval()
{
    QFETCH(QString, pkg);
    QFETCH(QStringList, controls);
    // Hides the member of the same name for the length of this test, so the status below is
    // written into a root of its own.
    TestEnv::TempRoot root;
    // Has to be written before the row is filled, because the controls are checked directly after
    // setAppInfo(). A blank line separates the packages, as dpkg status files require.
    QVERIFY(root.writeFile("/var/lib/dpkg/status",
                           "Package: zz-essential\nStatus: install ok installed\nEssential: yes\nVersion: 1\n\n"
                           "Package: zz-required\nStatus: install ok installed\nPriority: required\nVersion: 1\n\n"
                           "Package: zz-important\nStatus: install ok installed\nPriority: important\nVersion: 1\n\n"
                           "Package: zz-protected\nStatus: install ok installed\nProtected: yes\nVersion: 1\n\n"
                           "Package: zz-optional\nStatus: install ok installed\nPriority: optional\nVersion: 1\n"));
    SwMyAppUpdate row(nullptr);
    // Connected before setAppInfo(), since the signal is expected to come from within that call.
    QSignalSpy disabled(&row, &SwMyAppUpdate::enableCheckChanged);
    row.setAppInfo(appRecord(0, pkg, "广告拦截插件"), 0);
    QCOMPARE(visibleControls(row.findChild<QWidget *>("app_state_widget")), controls);
    // Derived from the expected controls, so each case states its outcome once. The check box and
    // the number of signals must agree with the button.
    const bool removable = controls.contains("卸载");
    QCOMPARE(row.findChild<QCheckBox *>()->isEnabled(), removable);
    QCOMPARE(disabled.count(), removable ? 0 : 1);

    // The same package in update mode: the block concerns removal alone, so the box stays enabled
    // and the update is offered.
    SwMyAppUpdate update(nullptr);
    update.setAppInfo(appRecord(0, pkg, "广告拦截插件", true), 1);
    QVERIFY(update.findChild<QCheckBox *>()->isEnabled());
    QCOMPARE(visibleControls(update.findChild<QWidget *>("app_state_widget")), QStringList({"ignore", "更新"}));
}

void TestSwMyAppRows::confirmedUninstallReportsUncheckedBeforeDisabled()
{
    SwMyAppUpdate row(nullptr);
    row.setAppInfo(appRecord(0, "zz-confirm", "确认卸载"), 0);
    // Ticked before the handlers are connected, so that "checked" does not appear in the reports.
    row.findChild<QCheckBox *>()->click();
    QStringList reports;
    // Both signals write to one list because their relative order is what counts. Two separate
    // spies would give the number of signals but not which came first.
    connect(&row, &SwMyAppUpdate::checkStateChanged, this,
            [&](bool checked) { reports << (checked ? "checked" : "unchecked"); });
    connect(&row, &SwMyAppUpdate::enableCheckChanged, this,
            [&](bool enabled) { reports << (enabled ? "enabled" : "disabled"); });
    QSignalSpy changes(TaskManager::instance(), &TaskManager::dataChanged);
    DialogAnswerer dialogs;
    row.findChild<QPushButton *>("ignore_pushButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(changes.size(), 1, kWait);
    QCOMPARE(dialogs.seen.size(), 1);
    QCOMPARE(changes.value(0).value(0).toString(), QStringLiteral("zz-confirm"));
    // State 7 is the one that goes with the label "卸载中..." checked on the next line.
    QCOMPARE(changes.value(0).value(1).toInt(), 7);
    QCOMPARE(visibleControls(row.findChild<QWidget *>("app_state_widget")), QStringList{"卸载中..."});
    // Whoever hears that the box is disabled must already have been told that it is unchecked.
    QCOMPARE(reports, QStringList({"unchecked", "disabled"}));
    QVERIFY(!row.findChild<QCheckBox *>()->isEnabled());
}

void TestSwMyAppRows::driverRowFollowsEveryReportWithOneLabel()
{
    SwMyDrvUpdate row(nullptr);
    row.setData(driverRecord(0, "zz-drv-busy", "忙碌驱动", true), 1);
    // Taken after the row is filled and pending deletes are done, so that later growth comes from
    // the reports alone.
    const int widgets = liveWidgets(&row);
    QSignalSpy disabled(&row, &SwMyDrvUpdate::enableCheckChanged);
    // The progress wraps at 100, so 250 is sent as 50. A thousand reports would make a label added
    // for each one show up clearly in the widget count.
    for (int progress = 0; progress < 1000; ++progress)
        emit TaskManager::instance()->dataChanged(QStringLiteral("zz-drv-busy"), 6, progress % 100, 0);
    // A report about another package comes last and must leave the row as it is.
    emit TaskManager::instance()->dataChanged(QStringLiteral("zz-drv-other"), 6, 0, 0);
    QCOMPARE(visibleControls(row.findChild<QWidget *>("drv_state_widget")), QStringList{"更新中..."});
    // The box is disabled by the first report. The other 999 find it so and must not signal again.
    QCOMPARE(disabled.count(), 1);
    QCOMPARE(liveWidgets(&row), widgets + 1); // the busy label, once
}

void TestSwMyAppRows::removeAgainConcernsOnlyItsOwnPackage()
{
    SwMyAppUpdate app(nullptr);
    app.setAppInfo(appRecord(0, "zz-again", "再卸载"), 0);
    SwMyDrvUpdate driver(nullptr);
    driver.setData(driverRecord(0, "zz-drv-again", "再卸载驱动"), 0);
    // Names neither row. A row that ignored the argument would turn busy here and fail the checks
    // that follow.
    emit TaskManager::instance()->removeAgain(QStringLiteral("zz-someone-else"));
    QCOMPARE(visibleControls(app.findChild<QWidget *>("app_state_widget")), QStringList({"卸载", "打开"}));
    QCOMPARE(visibleControls(driver.findChild<QWidget *>("drv_state_widget")), QStringList{"卸载"});
    QVERIFY(app.findChild<QCheckBox *>()->isEnabled());
    emit TaskManager::instance()->removeAgain(QStringLiteral("zz-again"));
    emit TaskManager::instance()->removeAgain(QStringLiteral("zz-drv-again"));
    QCOMPARE(visibleControls(app.findChild<QWidget *>("app_state_widget")), QStringList{"卸载中..."});
    QCOMPARE(visibleControls(driver.findChild<QWidget *>("drv_state_widget")), QStringList{"卸载中..."});
}

void TestSwMyAppRows::appButtonEmitsTheServerIdInDecimal()
{
    SoftwareModel record = appRecord(0, "zz-id", "编号");
    // This is 2^53 + 1. A double would round it to 9007199254740992, so a detour through floating
    // point anywhere on the way to the signal would show in the last digit.
    record.softwareId = 9007199254740993LL; // not exact as a double
    SwMyAppUpdate app(nullptr);
    app.setAppInfo(record, 0);
    QSignalSpy appSpy(&app, &SwMyAppUpdate::sigGoToDetailPage);
    app.findChild<CusHotAppInfo *>()->click();
    QCOMPARE(appSpy.count(), 1);
    QCOMPARE(appSpy.at(0).at(0).toString(), QStringLiteral("9007199254740993"));

    SwMyDrvUpdate driver(nullptr);
    driver.setData(driverRecord(0, "zz-drv-id", "编号驱动"), 0);
    QSignalSpy driverSpy(&driver, &SwMyDrvUpdate::sigGoToDetailPage);
    // The same click on a driver row must stay without effect, as drivers have no detail page.
    driver.findChild<CusHotAppInfo *>()->click();
    QCOMPARE(driverSpy.count(), 0);
}

// The class with Q_OBJECT is defined in a .cpp file, so the generated moc code has to be included
// after it.
ZZ_WIDGETS_TEST_MAIN(TestSwMyAppRows)
#include "TestSwMyAppRows.moc"
