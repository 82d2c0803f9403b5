// The driver page against the sample store server (4 categories of 3
// drivers each) and its fault control.
#include "client/package/taskmanager.h"
#include "client/pages/drivers/driverform.h"
#include "client/pages/drivers/swdriverw.h"
#include "client/widgets/pageinfowidget.h"
#include "tests/database/daofixture.h"
#include "tests/support/requesttally.h"
#include "tests/support/sampleserver.h"
#include "tests/widgets/widgetshots.h"
#include "tests/widgets/widgettestkit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QUrlQuery>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// These paths are compared for equality with the "path" field of the server's log and also name
// the target of a fault. The log keeps the query in a field of its own, so a query added here
// would make driverRequests() come back empty.
const QString kCategoriesPath = QStringLiteral("/VAM_DudoDavuDevozu/drive/driveCategory/queryAllList");
const QString kDriversPath = QStringLiteral("/VAM_DudoDavuDevozu/drive/driveInfo/queryPageListByCategoryId");
// Upper bound in milliseconds for one wait. The waits poll and go on as soon as their condition
// holds, so a long bound costs time only when a test is about to fail.
const int kWait = 60000;

// The query fields of one logged list request. A number that is missing or unreadable becomes 0,
// because toInt() gives 0 on failure, so a check for page 1 cannot pass on a request that named no
// page.
struct DriverRequest
{
    QString categoryId, orderWay;
    int pageNo = 0, pageSize = 0;
};

// A successful reply with ids 1 to 12, three more than the nine buttons the test expects. showSeq
// rises with the id, so the ninth entry is 分类9 both in reply order and in numeric order; compared
// as text, "10" would come before "2".
QByteArray twelveCategories()
{
    QJsonArray list;
    for (int i = 1; i <= 12; ++i)
        list.append(QJsonObject{{"id", QString::number(i)}, {"name", QStringLiteral("分类%1").arg(i)},
                                {"description", ""}, {"showSeq", QString::number(i)}, {"createdDate", ""}});
    return QJsonDocument(QJsonObject{{"code", 200}, {"message", "success"}, {"result", list}}).toJson();
}

// A reply that succeeds but has no rows: code 200, an empty records array, total 0 and pages 0.
// This keeps the no-result case apart from a failed request, which the tests make with a "500"
// fault.
QByteArray emptyDriverPage()
{
    const QJsonObject page{{"records", QJsonArray()}, {"total", 0}, {"size", 8}, {"current", 1}, {"pages", 0}};
    return QJsonDocument(QJsonObject{{"code", 200}, {"message", "success"}, {"result", page}}).toJson();
}

} // namespace

// One server and one database fixture serve the whole run, while the pages are made anew in the
// tests. What the tests share is the server's log and its faults, which is why both are reset
// between them.
class TestSwDriverW : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void twelveCategoriesShowNineButtons();
    void sortKeys_data();
    void sortKeys();
    void sortChangeKeepsThePage();
    void refreshBeforeTheReplyRepeatsThePage();
    void failureThenRetryLoadsTheChosenCategory();
    void emptyListShowsNoResult();
    void onlyTheListAskedForLastIsShown();
    void failedReloadKeepsTheCardsAndSaysWhy();
    void pageSizeFollowsTheHeight_data();
    void pageSizeFollowsTheHeight();
    void wideListFillsThePage();
    void screenshot();

private:
    QList<DriverRequest> driverRequests() const;
    // Requests on separate connections may reach the server in any order, so
    // the tests look for a request by what it asks, never by its place.
    QList<DriverRequest> driverRequestsWhere(const std::function<bool(const DriverRequest &)> &match) const;
    bool waitForDriverRequests(int count) const;
    // A shown page with its first category loaded.
    std::unique_ptr<SwDriverW> loadedPage(int height = 600);
    int cardCount(const SwDriverW &page) const;

    // Members are destroyed in reverse order, so the server goes before the fixture whose
    // directory holds its configuration.
    std::unique_ptr<DaoFixture> db;
    std::unique_ptr<SampleServer> server;
};

// QVERIFY returns from the function when it fails, so each step may rely on those above it: the
// fixture has to be valid before its directory can take the server configuration. When this setup
// fails, Qt Test runs none of the test functions.
void TestSwDriverW::initTestCase()
{
    WidgetShots::init();
    db = std::make_unique<DaoFixture>();
    QVERIFY(db->isValid());
    WidgetTestKit::useInertTaskManager();
    TaskManager::instance();
    server = std::make_unique<SampleServer>();
    QVERIFY(server->start(120000));
    QVERIFY(server->writeServerConfig(db->root().appDir()));
    RequestTally::installed();
}

// Runs before each test and each data row. With the log emptied here, the request counts in a test
// start from zero and can be compared with plain numbers.
void TestSwDriverW::init()
{
    server->clearFaults();
    server->clearLog();
}

// Also runs after a test that failed, where a QVERIFY may have returned before the test reached
// its own clearFaults().
void TestSwDriverW::cleanup()
{
    server->clearFaults();
}

// Builds the list from the whole log at each call, in log order, so a loop that calls it again
// sees requests that arrived meanwhile. After clearLog() it starts over with an empty list.
QList<DriverRequest> TestSwDriverW::driverRequests() const
{
    QList<DriverRequest> out;
    for (const QJsonValue &v : server->requestLog()) {
        const QJsonObject r = v.toObject();
        if (r.value("path").toString() != kDriversPath)
            continue;
        const QUrlQuery q(r.value("query").toString());
        out << DriverRequest{q.queryItemValue("categoryId"), q.queryItemValue("orderWay"),
                             q.queryItemValue("pageNo").toInt(), q.queryItemValue("pageSize").toInt()};
    }
    return out;
}

// Filters a fresh driverRequests() list and keeps its order. Nothing found gives an empty list, so
// wait for a match before calling first() on the result.
QList<DriverRequest> TestSwDriverW::driverRequestsWhere(
    const std::function<bool(const DriverRequest &)> &match) const
{
    QList<DriverRequest> out;
    for (const DriverRequest &r : driverRequests()) {
        if (match(r))
            out << r;
    }
    return out;
}

// Looks every 20 ms; qWait() runs the event loop, without which the page could not send its
// requests. True means that at least count requests are in, so a test that needs an exact number
// compares the size itself. False means kWait ran out.
bool TestSwDriverW::waitForDriverRequests(int count) const
{
    QElapsedTimer clock;
    clock.start();
    while (driverRequests().size() < count) {
        if (clock.elapsed() > kWait)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// Searches the object tree below the card area at any depth, hidden cards included. A count of 0
// therefore means that the cards have left the tree, not that they are merely out of sight.
int TestSwDriverW::cardCount(const SwDriverW &page) const
{
    return page.cardArea()->findChildren<DriverForm *>().size();
}

// The size is set before show(), so the page first appears at the height under test. When a wait
// runs out the page is returned all the same, without cards: QVERIFY cannot be used in a function
// that returns a value. Callers therefore check cardCount() themselves first.
std::unique_ptr<SwDriverW> TestSwDriverW::loadedPage(int height)
{
    auto page = std::make_unique<SwDriverW>();
    page->resize(840, height);
    page->show();
    QElapsedTimer clock;
    clock.start();
    while (!(page->shownCategoryId() == "1" && cardCount(*page) > 0) && clock.elapsed() < kWait)
        QTest::qWait(20);
    // Let the reload that the first resize scheduled come and go.
    QTest::qWait(400);
    // The pause may end while a reload has the list empty, so the wait for cards is repeated with
    // a fresh clock. Without it a caller could count the cards in the middle of that reload.
    clock.restart();
    while (cardCount(*page) == 0 && clock.elapsed() < kWait)
        QTest::qWait(20);
    return page;
}

// The test neither shows nor refreshes the page: its construction and the running event loop have
// to be enough to bring the buttons and the first list request.
void TestSwDriverW::twelveCategoriesShowNineButtons()
{
    QVERIFY(server->setFaultBody(kCategoriesPath, twelveCategories()));
    SwDriverW page;
    QTRY_COMPARE_WITH_TIMEOUT(page.buttons().size(), 9, kWait);
    for (swDrvButton *b : page.buttons())
        QCOMPARE(b->size(), QSize(78, 24));
    QCOMPARE(page.buttons().last()->text(), QStringLiteral("分类9"));
    // The colour #EBF5FF in a button's style sheet marks the chosen category. Here the first
    // button must have it without a click.
    QVERIFY(page.buttons().first()->styleSheet().contains("#EBF5FF"));
    QVERIFY(!page.buttons().at(1)->styleSheet().contains("#EBF5FF"));
    QVERIFY(waitForDriverRequests(1));
    const DriverRequest first = driverRequests().first();
    QCOMPARE(first.categoryId, QStringLiteral("1"));
    QCOMPARE(first.pageNo, 1);
    QCOMPARE(first.orderWay, QStringLiteral("star"));

    // The main window's first refresh brings a second reply: nothing changes.
    QList<swDrvButton *> before = page.buttons().toList();
    // This reply differs from the first in length and id, so applying it would show. The
    // comparison is of button pointers, which means that even an equal row of rebuilt buttons
    // would fail.
    QVector<DRIVERCATEGORY> again(3);
    again[0].id = "77";
    page.slotGetDrvCategory(again);
    QCOMPARE(page.buttons().toList(), before);
    // A request that must not be sent cannot be waited for, so a wrongly sent one gets 200 ms to
    // reach the log before the count is taken.
    QTest::qWait(200);
    QCOMPARE(driverRequests().size(), 1);
}

// The default entry, the rating and a text that is not in the list all map to star, so an unknown
// label still yields a usable sort key instead of an empty one.
void TestSwDriverW::sortKeys_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::newRow("default") << "默认排序" << "star";
    QTest::newRow("rating") << "评分" << "star";
    QTest::newRow("downloads") << "下载量" << "totalDownloadedCount";
    QTest::newRow("updated") << "更新时间" << "createdTime";
    QTest::newRow("size") << "大小" << "size";
    QTest::newRow("name") << "名称" << "title";
    QTest::newRow("unknown") << "<b>其他</b>" << "star";
}

void TestSwDriverW::sortKeys()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    QCOMPARE(SwDriverW::orderWayFor(text), key);
}

void TestSwDriverW::sortChangeKeepsThePage()
{
    auto page = loadedPage(100); // one driver per page: 3 pages
    QVERIFY(cardCount(*page) > 0);
    QCOMPARE(page->counterLabel()->text(), QStringLiteral("共3款设备驱动"));
    // The signal is emitted by hand in place of a press in the pager. The setPageInfo(3, 3) below
    // then puts the pager itself on page 3, whatever the reply did to it.
    emit page->pager()->gotoPage(3);
    // The request count is part of the condition because one card was already there before the
    // jump; the card count alone would hold at once.
    QTRY_VERIFY_WITH_TIMEOUT(driverRequests().size() >= 2 && cardCount(*page) == 1, kWait);
    page->pager()->setPageInfo(3, 3);
    page->sortBox()->setCurrentText("名称");
    const auto byName = [](const DriverRequest &r) { return r.orderWay == QLatin1String("title"); };
    QTRY_VERIFY_WITH_TIMEOUT(!driverRequestsWhere(byName).isEmpty(), kWait);
    // The wait above ends at the first request sorted by title. Comparing with exactly 1 makes a
    // change of the box that is handled twice fail.
    QCOMPARE(driverRequestsWhere(byName).size(), 1);
    const DriverRequest r = driverRequestsWhere(byName).first();
    QCOMPARE(r.pageNo, 3);
    QCOMPARE(r.categoryId, QStringLiteral("1"));
    QTRY_COMPARE_WITH_TIMEOUT(cardCount(*page), 1, kWait);
    // Gives a late reset of the pager to page 1 time to show itself before the page number is
    // read.
    QTest::qWait(100);
    QCOMPARE(page->pager()->currentPage(), 3);
}

// refresh() follows the jump to page 2 with no turn of the event loop between them, so the answer
// cannot be in yet. The refresh must then repeat page 2, the page last asked for; once the answers
// are in, the same call goes back to page 1.
void TestSwDriverW::refreshBeforeTheReplyRepeatsThePage()
{
    auto page = loadedPage(100);
    QVERIFY(cardCount(*page) > 0);
    QVERIFY(server->setFault(kDriversPath, "delay", 1500));
    const auto secondPage = [](const DriverRequest &r) { return r.pageNo == 2; };
    // Taken before the two requests start, so that the later wait for two ended requests is about
    // these and not about the page's first loading.
    const quint64 mark = RequestTally::installed().mark();
    emit page->pager()->gotoPage(2);
    page->refresh(QString());
    QTRY_VERIFY_WITH_TIMEOUT(driverRequestsWhere(secondPage).size() >= 2, kWait);
    QCOMPARE(driverRequestsWhere(secondPage).size(), 2);
    server->clearFaults();
    QTRY_VERIFY_WITH_TIMEOUT(!page->findChildren<DriverForm *>().isEmpty(), kWait);
    // Both delayed replies are in and handled.
    QTRY_VERIFY_WITH_TIMEOUT(RequestTally::installed().endedSince(mark, 2), kWait);

    // After the replies a refresh goes back to page 1, pager included.
    server->clearLog();
    page->refresh(QString());
    QTRY_VERIFY_WITH_TIMEOUT(!driverRequestsWhere([](const DriverRequest &r) { return r.pageNo == 1; }).isEmpty(),
                             kWait);
    QVERIFY(driverRequestsWhere(secondPage).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(page->pager()->currentPage(), 1, kWait);
}

// The fault is in place before the click, so the first request for category 2 fails. The choice
// must outlive that failure: the highlight, the shown id and the retry all stay with category 2.
void TestSwDriverW::failureThenRetryLoadsTheChosenCategory()
{
    auto page = loadedPage();
    QVERIFY(cardCount(*page) > 0);
    QVERIFY(server->setFault(kDriversPath, "500"));
    const auto secondCategory = [](const DriverRequest &r) { return r.categoryId == QLatin1String("2"); };
    page->buttons().at(1)->click();
    QVERIFY(page->buttons().at(1)->styleSheet().contains("#EBF5FF"));
    QVERIFY(!page->buttons().at(0)->styleSheet().contains("#EBF5FF"));
    // The old category's cards go at the click; the failure hides the rest.
    QCOMPARE(cardCount(*page), 0);
    QTRY_VERIFY_WITH_TIMEOUT(page->isRetryPending(), kWait);
    QVERIFY(page->counterLabel()->isHidden());
    QVERIFY(page->pagerArea()->isHidden());
    QCOMPARE(page->shownCategoryId(), QStringLiteral("2"));

    server->clearFaults();
    // The retry has to be still pending here, since the test calls no refresh() and the list can
    // only come back through it.
    QVERIFY(page->isRetryPending());
    // The failed request and its retry, both for the first page of the choice.
    QTRY_VERIFY_WITH_TIMEOUT(driverRequestsWhere(secondCategory).size() >= 2, kWait);
    for (const DriverRequest &r : driverRequestsWhere(secondCategory))
        QCOMPARE(r.pageNo, 1);
    // Three drivers fit on one page at height 600, where the page size is 8: min(3, 8) = 3.
    QTRY_COMPARE_WITH_TIMEOUT(cardCount(*page), 3, kWait);
    QVERIFY(!page->counterLabel()->isHidden());
}

void TestSwDriverW::emptyListShowsNoResult()
{
    auto page = loadedPage();
    QVERIFY(cardCount(*page) > 0);
    // Set after the page has loaded, so the click leads from a filled list to an empty one and the
    // old cards have to go.
    QVERIFY(server->setFaultBody(kDriversPath, emptyDriverPage()));
    page->buttons().at(2)->click();
    QTRY_VERIFY_WITH_TIMEOUT(page->cardArea()->findChild<QLabel *>("noResult_label"), kWait);
    QCOMPARE(page->cardArea()->findChild<QLabel *>("noResult_label")->text(), QStringLiteral("无结果"));
    QCOMPARE(cardCount(*page), 0);
    QCOMPARE(page->counterLabel()->text(), QStringLiteral("共0款设备驱动"));
    QVERIFY(page->pagerArea()->isHidden());
    // The reply says pages 0, yet the current page must still read 1.
    QCOMPARE(page->currentPageValue(), 1);
}

// Replies held back: a category choice empties the list and hides the
// counter and the pager at once; when the answers come, only the last
// choice's list is shown.
void TestSwDriverW::onlyTheListAskedForLastIsShown()
{
    auto page = loadedPage();
    QVERIFY(cardCount(*page) > 0);
    const QString first = page->shownCategoryId();
    QVERIFY(server->setFault(kDriversPath, "hold"));
    server->clearLog();
    const quint64 mark = RequestTally::installed().mark();
    // The two clicks follow each other without a turn of the event loop, so the first category is
    // chosen again while the request for the second is still unanswered.
    page->buttons().at(1)->click();
    QCOMPARE(cardCount(*page), 0);
    QVERIFY(page->pagerArea()->isHidden());
    QVERIFY(page->counterLabel()->isHidden());
    page->buttons().at(0)->click();
    QCOMPARE(cardCount(*page), 0);
    QVERIFY(waitForDriverRequests(2));
    // Ends the hold, so the waiting requests get their answers. Either may arrive first, and the
    // checks below have to pass in both orders.
    QVERIFY(server->setFault(kDriversPath, "none"));
    // The clicks emptied the list, so cards here prove that an answer was taken. The ids are
    // compared now and once more after both answers, because the one for the second category may
    // come last.
    QTRY_VERIFY_WITH_TIMEOUT(cardCount(*page) > 0 && !page->pagerArea()->isHidden(), kWait);
    QCOMPARE(page->shownCategoryId(), first);
    QCOMPARE(page->askedFor().categoryId, first);
    // Both answers are in and handled: the second category's never
    // replaced the first's cards.
    QTRY_VERIFY_WITH_TIMEOUT(server->allAnswered(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(RequestTally::installed().endedSince(mark, 2), kWait);
    QCOMPARE(page->shownCategoryId(), first);
    QCOMPARE(page->askedFor().categoryId, first);
}

// A reload of the list shown that fails keeps the cards and says why beside
// the counter; the base's retry fills it again once the server answers.
void TestSwDriverW::failedReloadKeepsTheCardsAndSaysWhy()
{
    auto page = loadedPage();
    // Keeps the pointers and not just a number: equality after the failure shows that the same
    // cards stayed and were not rebuilt.
    const QList<DriverForm *> before = page->findChildren<DriverForm *>();
    QVERIFY(!before.isEmpty());
    QVERIFY(server->setFault(kDriversPath, "500"));
    page->refresh(QString());
    QTRY_VERIFY_WITH_TIMEOUT(page->isRetryPending(), kWait);
    QCOMPARE(page->findChildren<DriverForm *>(), before);
    QVERIFY(!page->pagerArea()->isHidden());
    QVERIFY(page->failureNoteLabel()->isVisibleTo(page.get()));
    QCOMPARE(page->failureNoteLabel()->text(), QStringLiteral("加载失败：服务器出错，稍后自动重试"));
    server->clearFaults();
    // The note goes away when a retry brings the list. From here only the number of cards is
    // compared, as the refill may make new ones.
    QTRY_VERIFY_WITH_TIMEOUT(!page->failureNoteLabel()->isVisibleTo(page.get()), kWait);
    QCOMPARE(cardCount(*page), before.size());
}

// The step from 8 to 9 drivers lies between the heights 600 and 615. At 100 and 10 the size stops
// at 1, so even a very low page asks for one driver.
void TestSwDriverW::pageSizeFollowsTheHeight_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("pageSize");
    QTest::newRow("555") << 555 << 8;
    QTest::newRow("600") << 600 << 8;
    QTest::newRow("615") << 615 << 9;
    QTest::newRow("100 is clamped") << 100 << 1;
    QTest::newRow("10 is clamped") << 10 << 1;
}

void TestSwDriverW::pageSizeFollowsTheHeight()
{
    QFETCH(int, height);
    QFETCH(int, pageSize);
    auto page = loadedPage(height);
    QVERIFY(cardCount(*page) > 0);
    QCOMPARE(page->pageSizeValue(), pageSize);
    // Looks for some request with this size, not for the first one, because loading may send more
    // than one request while the page finds its height.
    QVERIFY(!driverRequestsWhere([pageSize](const DriverRequest &r) { return r.pageSize == pageSize; }).isEmpty());
    QCOMPARE(cardCount(*page), std::min(3, pageSize));
}

// Maximised: the cards take the page's width, and the pager sits at the
// page's foot on the right, as on the other catalogue pages.
void TestSwDriverW::wideListFillsThePage()
{
    auto page = loadedPage(900);
    page->resize(1700, 900);
    QTRY_VERIFY_WITH_TIMEOUT(cardCount(*page) > 0, kWait);
    // Maps a widget's lower right corner into page coordinates, so that widgets nested at
    // different depths can be compared with the page's own edges.
    auto corner = [&page](const QWidget *w) { return w->mapTo(page.get(), QPoint(w->width(), w->height())); };
    // Measures the card's inner top_widget, since that part has to stretch as well. On a page 1700
    // wide its right end must lie beyond x = 1640.
    for (DriverForm *card : page->cardArea()->findChildren<DriverForm *>())
        QTRY_VERIFY(corner(card->findChild<QWidget *>(QStringLiteral("top_widget"))).x() > page->width() - 60);
    auto *pager = page->findChild<PageInfoWidget *>(QStringLiteral("widgetPageInfo"));
    // The pointer is tested first, so a pager that is not found fails the test here instead of
    // being dereferenced.
    QVERIFY(pager && pager->isVisible());
    QVERIFY2(corner(pager).y() > page->height() - 60 && corner(pager).x() > page->width() - 60,
             qPrintable(QStringLiteral("the pager ends at %1,%2 of %3x%4")
                            .arg(corner(pager).x()).arg(corner(pager).y()).arg(page->width()).arg(page->height())));
}

void TestSwDriverW::screenshot()
{
    ZZ_SKIP_UNLESS_X11();
    WidgetShots::applyAppStyle();
    auto page = loadedPage(300); // 3 per page, with the pager
    QVERIFY(cardCount(*page) > 0);
    RequestTally &tally = RequestTally::installed();
    // Marked before the click, so that even a quick answer to it counts as ended since the mark.
    quint64 mark = tally.mark();
    page->buttons().at(0)->click();
    QTRY_VERIFY_WITH_TIMEOUT(tally.endedSince(mark), kWait);
    // The resize reloads the list for its new height.
    mark = tally.mark();
    page->resize(860, 520);
    // Three cards were already shown at height 300, so the count alone would hold before the
    // reload; the tally has to say that a request has ended too.
    QTRY_VERIFY_WITH_TIMEOUT(tally.endedSince(mark) && cardCount(*page) == 3, kWait);
    page->setStyleSheet("SwDriverW{background:#FFFFFF;}");
    WidgetShots::save(page.get(), QStringLiteral("driverpage"));
}

// The Q_OBJECT class is defined in this source file and not in a header, so its generated
// meta-object code has to be included below, after the class.
ZZ_WIDGETS_TEST_MAIN(TestSwDriverW)
#include "TestSwDriverW.moc"
