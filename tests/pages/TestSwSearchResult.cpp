// The search results page against the sample store server: the tab a search
// shows, which requests sorts, pages, tabs and resizes send, failures, a
// server that never answers, and the result rows of drivers.
#include "client/database/driverdao.h"
#include "client/pages/catalogue/swsearchresult.h"
#include "client/pages/catalogue/swsearchresultappdetail.h"
#include "client/package/taskmanager.h"
#include "client/widgets/pageinfowidget.h"
#include "client/widgets/cushotappinfo.h"
#include "client/widgets/cuspushbutton.h"
#include "tests/database/daofixture.h"
#include "tests/support/sampleserver.h"
#include "tests/widgets/widgetshots.h"
#include "tests/widgets/widgettestkit.h"

#include <QJsonObject>
#include <QLabel>
#include <QSignalSpy>
#include <QTimer>
#include <QUrlQuery>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const QString kAppsPath = QStringLiteral("/VAM_DudoDavuDevozu/software/queryPageListByCategoryId");
const QString kDriversPath = QStringLiteral("/VAM_DudoDavuDevozu/drive/driveInfo/queryPageListByCategoryId");
const QString kInstalledDriver = QStringLiteral("zz-drv-laserjet");

struct Request
{
    bool drivers;
    QUrlQuery query;
    QString value(const char *name) const { return query.queryItemValue(QString::fromLatin1(name)); }
};

// What a row's action area shows: the visible button or label, or "ring".
QString face(swSearchResultAppDetail *row)
{
    return WidgetTestKit::faceOf(row->stateArea());
}

QLabel *noResultLabel(const swSearchResult &page)
{
    return page.listWidget()->findChild<QLabel *>(QStringLiteral("noResult_label"));
}

} // namespace

class TestSwSearchResult : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void tabOfANewSearch_data();
    void tabOfANewSearch();
    void sameKeywordAsksForTheShownTabOnly();
    void sortKeepsThePageOfTheDriversTab();
    void newSearchShowsDefaultSort();
    void tabButtonsAskForTheirOwnPage();
    void choicesWhileBusySendOneRequest();
    void failedReloadKeepsTheRowsAndSaysWhy();
    void onlyTheShownTabsOwnReplyIsShown();
    void olderReplyOrFailureChangesNothing_data();
    void olderReplyOrFailureChangesNothing();
    void unansweredBatchGivesWayAfterItsTimeLimit();
    void resizeBurstAsksOnce();
    void searchAfterResizeAsksOnce();
    void driverRowsInstallButOpenNothing();
    void screenshot();

private:
    QList<Request> requests() const;
    // Requests on separate connections may reach the server in any order, so
    // the tests look for a request by what it asks, never by its place.
    QList<Request> requestsWhere(const std::function<bool(const Request &)> &match) const;
    void search(swSearchResult &page, const QString &keyword);

    std::unique_ptr<DaoFixture> db;
    std::unique_ptr<SampleServer> server;
};

void TestSwSearchResult::initTestCase()
{
    WidgetShots::init();
    db = std::make_unique<DaoFixture>();
    QVERIFY(db->isValid());
    DriverModel installed;
    installed.id = 500;
    installed.drive_name = QStringLiteral("激光打印机驱动 LJ-200");
    installed.package_name = kInstalledDriver;
    installed.status = 3;
    QVERIFY(DriverDao().add_driver(installed));
    WidgetTestKit::useInertTaskManager();
    TaskManager::instance();
    server = std::make_unique<SampleServer>();
    QVERIFY(server->start(120000));
    QVERIFY(server->writeServerConfig(db->root().appDir()));
}

void TestSwSearchResult::init()
{
    server->clearFaults();
    server->clearLog();
}

QList<Request> TestSwSearchResult::requests() const
{
    QList<Request> out;
    for (const QJsonValue &entry : server->requestLog()) {
        const QJsonObject e = entry.toObject();
        const QString path = e.value(QStringLiteral("path")).toString();
        if (path == kAppsPath || path == kDriversPath)
            out << Request{path == kDriversPath, QUrlQuery(e.value(QStringLiteral("query")).toString())};
    }
    return out;
}

QList<Request> TestSwSearchResult::requestsWhere(const std::function<bool(const Request &)> &match) const
{
    QList<Request> out;
    for (const Request &r : requests()) {
        if (match(r))
            out << r;
    }
    return out;
}

// A new search from the main window, waited for until its list is shown.
void TestSwSearchResult::search(swSearchResult &page, const QString &keyword)
{
    QString k = keyword;
    page.slotsGetSearchKeyword(k);
    QTRY_VERIFY(page.isIdle() && page.shownKeywordValue() == keyword && page.categoryValue() >= 0);
}

void TestSwSearchResult::tabOfANewSearch_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("appButton");
    QTest::addColumn<bool>("driverButton");
    QTest::addColumn<QString>("count");
    QTest::addColumn<int>("rows");
    QTest::newRow("apps and drivers") << "zz" << 0 << true << true << "共63款软件" << 7;
    QTest::newRow("drivers only") << "打印机" << 1 << false << true << "共3款设备驱动" << 3;
    QTest::newRow("nothing") << "没有这个软件" << 0 << true << false << "共0款软件" << 0;
}

void TestSwSearchResult::tabOfANewSearch()
{
    QFETCH(QString, keyword);
    QFETCH(int, tab);
    QFETCH(bool, appButton);
    QFETCH(bool, driverButton);
    QFETCH(QString, count);
    QFETCH(int, rows);
    swSearchResult page;
    page.resize(900, 550); // seven rows a page
    page.show();
    search(page, keyword);
    QCOMPARE(page.categoryValue(), tab);
    QCOMPARE(page.appTabButton()->isVisibleTo(&page), appButton);
    QCOMPARE(page.driverTabButton()->isVisibleTo(&page), driverButton);
    QCOMPARE(page.countLabel()->text(), count);
    QVERIFY(page.countLabel()->isVisibleTo(&page));
    QCOMPARE(page.rows().size(), rows);
    QCOMPARE(page.pagerArea()->isVisibleTo(&page), rows > 0);
    QCOMPARE(noResultLabel(page) != nullptr, rows == 0);
    if (rows == 0)
        QCOMPARE(noResultLabel(page)->text(), QStringLiteral("无搜索结果"));
    // One request for each tab, both for page 1 by rating over all categories.
    const QList<Request> sent = requests();
    QCOMPARE(sent.size(), 2);
    for (const Request &r : sent) {
        QCOMPARE(r.value("pageNo"), QStringLiteral("1"));
        QCOMPARE(r.value("pageSize"), QStringLiteral("7"));
        QCOMPARE(r.value("orderWay"), QStringLiteral("star"));
        QCOMPARE(r.value("categoryId"), QString());
        QCOMPARE(QUrl::fromPercentEncoding(r.value("searchName").toUtf8()), keyword);
    }
}

void TestSwSearchResult::sameKeywordAsksForTheShownTabOnly()
{
    swSearchResult page;
    page.resize(900, 550);
    page.show();
    search(page, QStringLiteral("zz"));
    page.slotGoToPage(2);
    QTRY_VERIFY(page.isIdle());
    QCOMPARE(page.pager()->currentPage(), 2);
    server->clearLog();

    // The refresh button with the same text: the shown tab and page.
    page.refresh(QStringLiteral("zz"));
    QTRY_VERIFY(page.isIdle());
    QCOMPARE(requests().size(), 1);
    QCOMPARE(requests().first().drivers, false);
    QCOMPARE(requests().first().value("pageNo"), QStringLiteral("2"));

    // A new search for it from the box: page 1 of the shown tab.
    server->clearLog();
    search(page, QStringLiteral("zz"));
    QTRY_VERIFY(page.isIdle() && page.rows().size() == 7);
    QCOMPARE(requests().size(), 1);
    QCOMPARE(requests().first().drivers, false);
    QCOMPARE(requests().first().value("pageNo"), QStringLiteral("1"));
    QCOMPARE(page.categoryValue(), 0);
    QVERIFY(page.driverTabButton()->isVisibleTo(&page));
}

void TestSwSearchResult::sortKeepsThePageOfTheDriversTab()
{
    swSearchResult page;
    page.resize(900, 310); // three rows a page: four pages of drivers
    page.show();
    QCOMPARE(page.pageSizeValue(), 3);
    search(page, QStringLiteral("drv"));
    QCOMPARE(page.categoryValue(), 1);
    page.slotGoToPage(3);
    QTRY_VERIFY(page.isIdle());
    server->clearLog();
    page.sortBox()->setCurrentText(QStringLiteral("大小"));
    QTRY_VERIFY(page.isIdle());
    QCOMPARE(requests().size(), 1);
    const Request r = requests().first();
    QVERIFY(r.drivers);
    QCOMPARE(r.value("pageNo"), QStringLiteral("3"));
    QCOMPARE(r.value("pageSize"), QStringLiteral("3"));
    QCOMPARE(r.value("orderWay"), QStringLiteral("size"));
    QCOMPARE(page.rows().size(), 3);
    QCOMPARE(page.pager()->currentPage(), 3);
}

void TestSwSearchResult::newSearchShowsDefaultSort()
{
    swSearchResult page;
    page.resize(900, 550);
    page.show();
    search(page, QStringLiteral("zz"));
    page.sortBox()->setCurrentText(QStringLiteral("名称"));
    QTRY_VERIFY(page.isIdle());
    QVERIFY(!requestsWhere([](const Request &r) { return r.value("orderWay") == QLatin1String("title"); }).isEmpty());
    server->clearLog();
    search(page, QStringLiteral("打印机"));
    QCOMPARE(page.sortBox()->currentText(), QStringLiteral("默认排序"));
    QCOMPARE(page.orderKey(), QStringLiteral("star"));
    // The two requests of the search, no third one for the sort box.
    QCOMPARE(requests().size(), 2);
    for (const Request &r : requests())
        QCOMPARE(r.value("orderWay"), QStringLiteral("star"));
    // Choosing the rating now asks once more.
    page.sortBox()->setCurrentText(QStringLiteral("评分"));
    QTRY_VERIFY(page.isIdle());
    QCOMPARE(requests().size(), 3);
}

void TestSwSearchResult::tabButtonsAskForTheirOwnPage()
{
    swSearchResult page;
    page.resize(900, 310);
    page.show();
    search(page, QStringLiteral("zz"));
    page.slotGoToPage(4);
    QTRY_VERIFY(page.isIdle());
    server->clearLog();
    QTest::mouseClick(page.driverTabButton(), Qt::LeftButton);
    QTRY_VERIFY(page.isIdle() && page.categoryValue() == 1);
    QTRY_COMPARE(page.countLabel()->text(), QStringLiteral("共12款设备驱动"));
    QCOMPARE(requests().size(), 1);
    QVERIFY(requests().first().drivers);
    QCOMPARE(requests().first().value("pageNo"), QStringLiteral("1"));
    QTest::mouseClick(page.appTabButton(), Qt::LeftButton);
    QTRY_VERIFY(page.isIdle() && page.countLabel()->text() == QStringLiteral("共63款软件"));
    QCOMPARE(requestsWhere([](const Request &r) { return !r.drivers && r.value("pageNo") == QLatin1String("4"); })
                 .size(),
             1);
    QCOMPARE(page.pager()->currentPage(), 4);
}

// Pages and sorts chosen while a request is under way wait for it and then
// ask once, for the latest choice.
void TestSwSearchResult::choicesWhileBusySendOneRequest()
{
    swSearchResult page;
    page.resize(900, 550);
    page.show();
    search(page, QStringLiteral("zz"));
    auto *waitTimer = page.findChild<QTimer *>(QStringLiteral("waitTimer"));
    QVERIFY(server->setFault(kAppsPath, QStringLiteral("delay"), 2000));
    server->clearLog();
    page.slotGoToPage(2);
    QTRY_COMPARE(requests().size(), 1);
    QVERIFY(server->setFault(kAppsPath, QStringLiteral("none")));
    page.slotGoToPage(3);
    page.sortBox()->setCurrentText(QStringLiteral("名称"));
    page.slotGoToPage(4);
    QVERIFY(!page.isIdle());
    QTRY_VERIFY(requests().size() >= 2 && page.isIdle() && !waitTimer->isActive());
    QCOMPARE(requests().size(), 2);
    const auto latestChoice = [](const Request &r) {
        return r.value("pageNo") == QLatin1String("4") && r.value("orderWay") == QLatin1String("title");
    };
    QCOMPARE(requestsWhere(latestChoice).size(), 1);
    QCOMPARE(page.pager()->currentPage(), 4);
}

// A reload of the rows shown that fails keeps them and says why beside the
// count; another page that fails says it in the list's place. Both fill
// again by themselves once the server answers.
void TestSwSearchResult::failedReloadKeepsTheRowsAndSaysWhy()
{
    swSearchResult page;
    page.resize(900, 550);
    page.show();
    search(page, QStringLiteral("zz"));
    const QList<swSearchResultAppDetail *> before = page.rows();
    QCOMPARE(before.size(), 7);
    QVERIFY(server->setFault(kAppsPath, QStringLiteral("500")));
    page.refresh(QString());
    QTRY_VERIFY(page.isIdle() && page.isRetryPending());
    QCOMPARE(page.pendingRetryDelay(), 1000);
    QCOMPARE(page.rows(), before);
    QVERIFY(page.countLabel()->isVisibleTo(&page));
    QVERIFY(page.pagerArea()->isVisibleTo(&page));
    QVERIFY(page.failureNoteLabel()->isVisibleTo(&page));
    QCOMPARE(page.failureNoteLabel()->text(), QStringLiteral("加载失败：服务器出错，稍后自动重试"));

    page.slotGoToPage(2);
    QTRY_VERIFY(page.listWidget()->findChild<QLabel *>(QStringLiteral("loadFailure_label")));
    QCOMPARE(page.rows().size(), 0);
    QVERIFY(!page.countLabel()->isVisibleTo(&page));
    QVERIFY(!page.pagerArea()->isVisibleTo(&page));
    server->clearFaults();
    QTRY_COMPARE(page.rows().size(), 7);
    QCOMPARE(page.appPageValue(), 2);
    QVERIFY(page.countLabel()->isVisibleTo(&page));
    QVERIFY(!page.failureNoteLabel()->isVisibleTo(&page));
}

// With the replies held back, a tab switch, a sort or a page empties the
// list, the count and the pager at once; a reply that answers anything
// but what the shown tab asks for now never fills it.
void TestSwSearchResult::onlyTheShownTabsOwnReplyIsShown()
{
    swSearchResult page;
    page.resize(900, 550);
    page.show();
    search(page, QStringLiteral("zz"));
    QCOMPARE(page.categoryValue(), 0);
    // Every list the page shows is checked as it is filled.
    QStringList wrong;
    connect(&page, &swSearchResult::searchFinished, &page, [&] {
        for (swSearchResultAppDetail *row : page.rows()) {
            if (row->isDriverRow() != (page.categoryValue() == 1))
                wrong << row->info().pkgName;
        }
    });

    QVERIFY(server->setFault(kDriversPath, QStringLiteral("hold")));
    QTest::mouseClick(page.driverTabButton(), Qt::LeftButton);
    QCOMPARE(page.rows().size(), 0);
    QVERIFY(!page.countLabel()->isVisibleTo(&page));
    QVERIFY(!page.pagerArea()->isVisibleTo(&page));
    QVERIFY(server->setFault(kDriversPath, QStringLiteral("none")));
    QTRY_VERIFY(page.isIdle() && !page.rows().isEmpty());
    QVERIFY(page.rows().first()->isDriverRow());

    // The apps tab's answer comes late, after the drivers tab was chosen
    // again: it is dropped, and the drivers tab asks for its own list.
    QVERIFY(server->setFault(kAppsPath, QStringLiteral("hold")));
    QTest::mouseClick(page.appTabButton(), Qt::LeftButton);
    QCOMPARE(page.rows().size(), 0);
    QTest::mouseClick(page.driverTabButton(), Qt::LeftButton);
    QVERIFY(server->setFault(kAppsPath, QStringLiteral("none")));
    QTRY_VERIFY(page.isIdle() && !page.rows().isEmpty());
    QCOMPARE(page.categoryValue(), 1);
    QVERIFY(page.rows().first()->isDriverRow());
    QVERIFY(page.countLabel()->text().endsWith(QStringLiteral("款设备驱动")));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char(' '))));
}

// With page 2 of the apps tab shown, a reply or failure of another request
// reaches the page through its own client: page 1 of the same tab, or the
// same page of the drivers tab. The rows, the count and the note stay.
void TestSwSearchResult::olderReplyOrFailureChangesNothing_data()
{
    QTest::addColumn<bool>("drivers");
    QTest::addColumn<int>("pageNo");
    QTest::addColumn<bool>("failure");
    QTest::newRow("older reply") << false << 1 << false;
    QTest::newRow("older failure") << false << 1 << true;
    QTest::newRow("drivers tab's reply") << true << 2 << false;
    QTest::newRow("drivers tab's failure") << true << 2 << true;
}

void TestSwSearchResult::olderReplyOrFailureChangesNothing()
{
    QFETCH(bool, drivers);
    QFETCH(int, pageNo);
    QFETCH(bool, failure);
    swSearchResult page;
    page.resize(900, 550);
    page.show();
    // The requests of the search, as the page sent them, from its client's replies.
    QVERIFY(server->setFault(kAppsPath, QStringLiteral("hold")));
    QVERIFY(server->setFault(kDriversPath, QStringLiteral("hold")));
    QString keyword = QStringLiteral("zz");
    page.slotsGetSearchKeyword(keyword);
    QTRY_COMPARE(requests().size(), 2);
    Http_conn *client = page.findChildren<Http_conn *>().last();
    queryPageListByID sent[2];
    connect(client, &Http_conn::sigQueryPageListByCategoryIdFinished, this,
            [&](const QString &, QVector<APPDETAILS> &, const APPSORTINFO &, const queryPageListByID &q) {
                sent[0] = q;
            });
    connect(client, &Http_conn::sigQueryDrvPageListByCategoryIdFinished, this,
            [&](const QString &, QVector<DRIVERINFO> &, const DRVSORTINFO &, const queryPageListByID &q) {
                sent[1] = q;
            });
    server->clearFaults();
    QTRY_VERIFY(page.isIdle() && page.shownKeywordValue() == keyword && page.categoryValue() == 0);
    QCOMPARE(sent[0].pageNo, 1);
    QCOMPARE(sent[1].pageNo, 1);
    page.slotGoToPage(2);
    QTRY_VERIFY(page.isIdle() && page.pager()->currentPage() == 2 && page.rows().size() == 7);

    const auto shownPackages = [&page] {
        QStringList names;
        for (swSearchResultAppDetail *row : page.rows())
            names << row->info().pkgName;
        return names;
    };
    const QStringList before = shownPackages();
    const QString count = page.countLabel()->text();
    queryPageListByID other = sent[drivers ? 1 : 0];
    other.pageNo = pageNo;
    client = page.findChildren<Http_conn *>().last();
    if (failure) {
        emit client->sigQueryPageListByCategoryIdFailed(other, 401);
    } else if (drivers) {
        QVector<DRIVERINFO> stale(1);
        stale[0].packageName = QStringLiteral("zz-stale-driver");
        emit client->sigQueryDrvPageListByCategoryIdFinished(QString(), stale, DRVSORTINFO(), other);
    } else {
        QVector<APPDETAILS> stale(1);
        stale[0].software = QStringLiteral("zz-stale-app");
        emit client->sigQueryPageListByCategoryIdFinished(QString(), stale, APPSORTINFO(), other);
    }
    QCoreApplication::processEvents();
    QCOMPARE(shownPackages(), before);
    QCOMPARE(page.countLabel()->text(), count);
    QVERIFY(page.countLabel()->isVisibleTo(&page));
    QVERIFY(!page.failureNoteLabel()->isVisibleTo(&page));
    QVERIFY(!page.listWidget()->findChild<QLabel *>(QStringLiteral("loadFailure_label")));
    QCOMPARE(page.categoryValue(), 0);
}

// A server that holds the apps request forever: the batch gives up after its
// time limit, the page base retries, and a search made meanwhile is served.
void TestSwSearchResult::unansweredBatchGivesWayAfterItsTimeLimit()
{
    swSearchResult page;
    page.resize(900, 550);
    page.show();
    QVERIFY(server->setFault(kAppsPath, QStringLiteral("hang")));
    QString first = QStringLiteral("zz");
    page.slotsGetSearchKeyword(first);
    QTRY_COMPARE(requests().size(), 2);
    QString second = QStringLiteral("打印机");
    page.slotsGetSearchKeyword(second);
    QVERIFY(server->setFault(kAppsPath, QStringLiteral("none")));
    QVERIFY(!page.isIdle());
    QTRY_VERIFY_WITH_TIMEOUT(page.shownKeywordValue() == second && page.rows().size() == 3,
                             3 * swSearchResult::kBatchTimeLimitMs);
    QCOMPARE(page.categoryValue(), 1);
    QCOMPARE(page.countLabel()->text(), QStringLiteral("共3款设备驱动"));
}

void TestSwSearchResult::resizeBurstAsksOnce()
{
    swSearchResult page;
    page.resize(900, 550);
    page.show();
    search(page, QStringLiteral("zz"));
    page.slotGoToPage(3);
    QTRY_VERIFY(page.isIdle());
    server->clearLog();
    for (int h : {600, 650, 700, 790})
        page.resize(900, h);
    QCOMPARE(page.pageSizeValue(), 11);
    QCOMPARE(page.appPageValue(), 1);
    QCOMPARE(page.driverPageValue(), 1);
    QTRY_VERIFY(page.rows().size() == 11);
    QCOMPARE(requests().size(), 1);
    QCOMPARE(requests().first().value("pageSize"), QStringLiteral("11"));
    QCOMPARE(requests().first().value("pageNo"), QStringLiteral("1"));
    // However low the window, a page holds a row.
    page.resize(900, 100);
    QCOMPARE(page.pageSizeValue(), 1);
}

// A search sent after a resize already has the new size, so the settling
// resize asks nothing more.
void TestSwSearchResult::searchAfterResizeAsksOnce()
{
    swSearchResult page;
    page.resize(900, 310);
    page.show();
    auto *settle = page.findChild<QTimer *>(QStringLiteral("resizeTimer"));
    QVERIFY(settle && settle->isActive());
    search(page, QStringLiteral("drv"));
    QVERIFY(!settle->isActive());
    QCOMPARE(requests().size(), 2);
    QCOMPARE(requests().first().value("pageSize"), QStringLiteral("3"));
}

void TestSwSearchResult::driverRowsInstallButOpenNothing()
{
    swSearchResult page;
    page.resize(900, 550);
    page.show();
    QSignalSpy detail(&page, &swSearchResult::sigGotAppDetailPage);
    search(page, QStringLiteral("打印机"));
    QStringList faces;
    for (swSearchResultAppDetail *row : page.rows()) {
        QVERIFY(row->isDriverRow());
        faces << face(row) + QLatin1Char(':') + row->info().pkgName;
    }
    faces.sort();
    QCOMPARE(faces, (QStringList{"安装:zz-drv-inkjet", "安装:zz-drv-labelprint", "已安装:zz-drv-laserjet"}));
    QTest::mouseClick(page.rows().first()->findChild<CusHotAppInfo *>(), Qt::LeftButton);
    QCOMPARE(detail.count(), 0);

    // App rows open the app's detail page.
    search(page, QStringLiteral("扫雷"));
    QCOMPARE(page.rows().size(), 1);
    QTest::mouseClick(page.rows().first()->findChild<CusHotAppInfo *>(), Qt::LeftButton);
    QCOMPARE(detail.count(), 1);
    QCOMPARE(detail.first().first().toString(), QStringLiteral("1032"));
}

void TestSwSearchResult::screenshot()
{
    ZZ_SKIP_UNLESS_X11();
    WidgetShots::applyAppStyle();
    swSearchResult page;
    page.resize(1000, 700);
    page.show();
    search(page, QStringLiteral("zz"));
    QTRY_VERIFY(!page.rows().isEmpty());
    QVERIFY(!WidgetShots::save(&page, QStringLiteral("page-search-apps")).isEmpty());
    QTest::mouseClick(page.driverTabButton(), Qt::LeftButton);
    QTRY_VERIFY(page.isIdle() && page.categoryValue() == 1 && !page.rows().isEmpty());
    QVERIFY(!WidgetShots::save(&page, QStringLiteral("page-search-drivers")).isEmpty());
    search(page, QStringLiteral("没有这个软件"));
    QVERIFY(!WidgetShots::save(&page, QStringLiteral("page-search-nothing")).isEmpty());
}

ZZ_WIDGETS_TEST_MAIN(TestSwSearchResult)
#include "TestSwSearchResult.moc"
