// The all-apps page against the sample store server with 20 categories: the
// category bar's shape per width, columns and page size from the page size,
// one reload per burst of resizes, sort and pager requests, retries of the
// choice made, the empty category, and stale replies.
#include "client/pages/catalogue/swallappbutton.h"
#include "client/pages/catalogue/swallappw.h"
#include "client/widgets/hotappform.h"
#include "client/widgets/pageinfowidget.h"
#include "tests/pages/allappscatalogue.h"
#include "tests/support/sampleserver.h"
#include "tests/support/testenv.h"
#include "tests/widgets/widgetshots.h"
#include "tests/widgets/widgettestkit.h"

#include <QFrame>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// The tests both filter the request log by this path and put faults on it, so a fault set here
// leaves the category request unharmed and the bar still fills.
const QString kPageList = QStringLiteral("/VAM_DudoDavuDevozu/software/queryPageListByCategoryId");
const int kCategories = 20;
const int kFilledNew = 8; // categories 9-16 hold one app each, 17-20 none

// The query values of one logged page request that the tests check. The two numbers are 0 when the
// query lacks them or holds something that is not a number.
struct PageRequest
{
    QString categoryId;
    int pageNo = 0;
    int pageSize = 0;
    QString orderWay;
};

// Reads the server's log as it stands now and keeps the entries for the page list, in log order.
// Tests that count requests call clearLog() just before the action, so that earlier loads don't
// add to the count.
QList<PageRequest> pageRequests(const SampleServer &server)
{
    QList<PageRequest> out;
    for (const QJsonValue &entry : server.requestLog()) {
        const QJsonObject e = entry.toObject();
        if (e.value(QStringLiteral("path")).toString() != kPageList)
            continue;
        const QUrlQuery q(e.value(QStringLiteral("query")).toString());
        out.append({q.queryItemValue(QStringLiteral("categoryId")),
                    q.queryItemValue(QStringLiteral("pageNo")).toInt(),
                    q.queryItemValue(QStringLiteral("pageSize")).toInt(),
                    q.queryItemValue(QStringLiteral("orderWay"))});
    }
    return out;
}

// Requests on separate connections may reach the server in any order, so
// the tests look for a request by what it asks, never by its place.
bool hasRequest(const SampleServer &server, const std::function<bool(const PageRequest &)> &match)
{
    const QList<PageRequest> requests = pageRequests(server);
    return std::any_of(requests.cbegin(), requests.cend(), match);
}

// The page requests, readable in a failure message.
QString describe(const QList<PageRequest> &requests)
{
    QStringList out;
    for (const PageRequest &r : requests)
        out << QStringLiteral("[%1 p%2 s%3 %4]").arg(r.categoryId).arg(r.pageNo).arg(r.pageSize).arg(r.orderWay);
    return out.join(QLatin1Char(' '));
}

// Direct children only, so a HotAppForm nested deeper is not counted as a card. Tests compare two
// of these lists to prove that the very same widgets are still there, not equal ones built anew.
QList<HotAppForm *> cards(const SwAllAppW &page)
{
    return page.cardArea()->findChildren<HotAppForm *>(QString(), Qt::FindDirectChildrenOnly);
}

// Null when no button carries the id. The all-apps button is not found through an empty id here;
// tests reach it with allAppsButton().
swAllAppButton *buttonOf(const SwAllAppW &page, const QString &categoryId)
{
    for (swAllAppButton *b : page.buttons()) {
        if (b->categoryId() == categoryId)
            return b;
    }
    return nullptr;
}

// Found by object name and returned as a plain widget, which is enough for geometry and style
// sheet; callers cast it to QPushButton to click it.
QWidget *allAppsButton(const SwAllAppW &page)
{
    return page.findChild<QWidget *>(QStringLiteral("pushButton_allApps"));
}

// Where each bar button stands, in bar order.
QList<QRect> barGeometry(const SwAllAppW &page)
{
    // The all-apps button comes first, so index 0 is that button and index i is the i-th category:
    // index 9 is the ninth category.
    QList<QRect> out{allAppsButton(page)->geometry()};
    for (swAllAppButton *b : page.buttons())
        out << b->geometry();
    return out;
}

// The page has settled on a full page of the all-categories list.
bool shownAndLoaded(SwAllAppW &page)
{
    // The card count must equal the current page size. Since that size changes with the resize
    // itself, old cards fail the test until the reload has come: 12 cards don't pass once the page
    // wants 22. A list shorter than one page never passes either, so tests of small categories
    // wait on shownCategoryId() instead.
    return !page.isLoading() && page.shownCategoryId().isEmpty() && !cards(page).isEmpty()
        && cards(page).size() == page.pageSizeValue() && !page.pagerArea()->isHidden();
}

// Sizes the page by the width of its grid. What the page has beyond the grid is measured now and
// added back: if the page is 32 pixels wider than its grid, a grid of 1574 needs a page of 1606.
void resizeGrid(SwAllAppW &page, int gridWidth, int height)
{
    page.resize(gridWidth + page.width() - page.gridWidth(), height);
}

} // namespace

// Qt Test runs the private slots in the order declared, and a slot ending in _data supplies the
// rows for the one of the same name. All tests share one server and catalogue, while each builds
// its own page, so whatever a test changes on the server has to be undone in init().
class TestSwAllAppW : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void firstLoadFillsTheGrid();
    void categoryBarShapeFollowsTheWidth_data();
    void categoryBarShapeFollowsTheWidth();
    void categoryBarWithFewCategories_data();
    void categoryBarWithFewCategories();
    void columnsAndPageSizeFromTheSize_data();
    void columnsAndPageSizeFromTheSize();
    void heightChangesReloadOnceAndKeepTheBar();
    void sortKeys_data();
    void sortKeys();
    void sortKeepsThePageAndPagerAsksItsPage();
    void categoryChoiceAndTitle();
    void failedChoiceIsRetriedForTheChoiceMade_data();
    void failedChoiceIsRetriedForTheChoiceMade();
    void emptyCategoryShowsNoResult();
    void replyForAnotherCategoryIsDropped();
    void onlyTheListAskedForLastIsShown_data();
    void onlyTheListAskedForLastIsShown();
    void failedReloadKeepsTheCardsAndSaysWhy_data();
    void failedReloadKeepsTheCardsAndSaysWhy();
    void screenshot();

private:
    // The default size gives two columns and six rows, so 12 cards a page.
    std::unique_ptr<SwAllAppW> showPage(int gridWidth = 800, int height = 635);

    std::unique_ptr<TestEnv::TempRoot> root;
    std::unique_ptr<SampleServer> server;
    QTemporaryDir dir;
};

// The order matters: the catalogue must be written before the server is started with its path, and
// the server must run before its config is written below the temporary root, where the pages made
// later depend on it. If a check fails here, Qt Test runs none of the tests.
void TestSwAllAppW::initTestCase()
{
    WidgetShots::init();
    WidgetTestKit::useInertTaskManager();
    root = std::make_unique<TestEnv::TempRoot>();
    const QString catalogue = dir.filePath(QStringLiteral("catalogue-20.json"));
    QVERIFY(AllAppsCatalogue::write(catalogue, kCategories, kFilledNew));
    server = std::make_unique<SampleServer>(QStringList{
        QStringLiteral("--catalogue"), catalogue, QStringLiteral("--no-repo"),
        QStringLiteral("--catalogue-builder"), QStringLiteral("/nonexistent/zz-catalogue-builder")});
    QVERIFY(server->start(120000));
    QVERIFY(server->writeServerConfig(root->appDir()));
}

// Runs before every test and every data row. A failed check leaves its test at once, so a fault it
// had set would otherwise still be active in the next one.
void TestSwAllAppW::init()
{
    server->clearFaults();
    server->clearLog();
}

// Shows the page before sizing it, so that resizeGrid() measures a page already on screen. It
// returns without waiting for the load; the caller has to wait, and the log may also hold a
// request for the size the page had at first.
std::unique_ptr<SwAllAppW> TestSwAllAppW::showPage(int gridWidth, int height)
{
    auto page = std::make_unique<SwAllAppW>();
    page->show();
    resizeGrid(*page, gridWidth, height);
    return page;
}

void TestSwAllAppW::firstLoadFillsTheGrid()
{
    std::unique_ptr<SwAllAppW> page = showPage();
    QTRY_VERIFY(shownAndLoaded(*page));
    // The catalogue has 20 categories, but 17 get a button; with the all-apps button the bar holds
    // 18.
    QCOMPARE(page->buttons().size(), 17);
    QCOMPARE(page->titleLabel()->text(), QStringLiteral("所有应用"));
    // The expected total is counted in the catalogue file itself, so the label is checked against
    // the data and not against a number that changes with the catalogue.
    const int total = AllAppsCatalogue::appsOnShelf(dir.filePath(QStringLiteral("catalogue-20.json")));
    QCOMPARE(page->counterLabel()->text(), QStringLiteral("共%1款软件").arg(total));
    QCOMPARE(page->pager()->currentPage(), 1);
    // Holds for however many requests the first show and the resize caused: each asks for all
    // categories in the default order.
    for (const PageRequest &r : pageRequests(*server)) {
        QCOMPARE(r.categoryId, QString());
        QCOMPARE(r.orderWay, QStringLiteral("totalDownloadedCount"));
    }

    // Two columns of six rows; the last row without its line.
    const QList<HotAppForm *> shown = cards(*page);
    QCOMPARE(shown.size(), 12);
    auto *grid = page->cardArea()->findChild<QGridLayout *>();
    QVERIFY(grid);
    for (int i = 0; i < shown.size(); ++i) {
        // Cards fill the grid row by row: card 5 is looked up at row 2, column 1.
        auto *card = qobject_cast<HotAppForm *>(grid->itemAtPosition(i / 2, i % 2)->widget());
        QVERIFY(card);
        // With 12 cards in two columns, cards 10 and 11 form the last row. isHidden() reads the
        // line's own state, whether or not its parents are on screen.
        QCOMPARE(card->findChild<QFrame *>(QStringLiteral("spiter_line"))->isHidden(), i >= 10);
        QVERIFY(card->geometry().right() < page->gridWidth());
    }
    // The card's signal is emitted directly, in place of a click, to check that the page passes
    // the app id on exactly once.
    QSignalSpy detail(page.get(), &SwAllAppW::sigGoToAppDetailPage);
    emit shown.at(3)->switchToAppDetailPage(shown.at(3)->appId());
    QCOMPARE(detail.count(), 1);
    QCOMPARE(detail.first().at(0).toString(), shown.at(3)->appId());
}

void TestSwAllAppW::categoryBarShapeFollowsTheWidth_data()
{
    QTest::addColumn<int>("gridWidth");
    QTest::addColumn<int>("rows");
    // One row makes the bar 55 high; a second adds a button of 24 and a gap of 10, which gives 89.
    QTest::addColumn<int>("height");
    // One row takes 18 buttons of 78 and 17 gaps of 10: 1574 pixels.
    QTest::newRow("narrow") << 800 << 2 << 89;
    QTest::newRow("just too narrow") << 1573 << 2 << 89;
    QTest::newRow("wide enough") << 1574 << 1 << 55;
}

void TestSwAllAppW::categoryBarShapeFollowsTheWidth()
{
    QFETCH(int, gridWidth);
    QFETCH(int, rows);
    QFETCH(int, height);
    std::unique_ptr<SwAllAppW> page = showPage(gridWidth);
    QTRY_VERIFY(shownAndLoaded(*page));
    QCOMPARE(page->categoryRowCount(), rows);
    // The row count is known right after loading, but the bar's height may follow in a later
    // layout pass, so it is waited for.
    QTRY_COMPARE(page->categoryBar()->height(), height);
    const QList<QRect> bar = barGeometry(*page);
    // Two rows split the 18 buttons into nine and nine; a single row takes them all.
    const int firstRow = rows == 2 ? 9 : 18;
    for (int i = 0; i < bar.size(); ++i) {
        const QRect &r = bar.at(i);
        QCOMPARE(r.y(), i < firstRow ? bar.first().y() : bar.first().y() + 24 + 10);
        // Nothing is cut off, at the right or at the bottom.
        QVERIFY2(r.right() < page->gridWidth() && r.bottom() < height - 1, qPrintable(QString::number(i)));
    }

    // Wide then back: the bar takes the shape of the width again, however
    // often it was laid out in between.
    resizeGrid(*page, 1800, 635);
    // Waiting for the one-row height makes sure the wide layout really took place before the page
    // is made narrow again; otherwise the two resizes could fold into one.
    QTRY_COMPARE(page->categoryBar()->height(), 55);
    resizeGrid(*page, gridWidth, 700);
    QTRY_COMPARE(page->categoryBar()->height(), height);
    QTRY_VERIFY(shownAndLoaded(*page));
    // The page is now 700 high, not 635, so equal geometry also shows that the bar does not depend
    // on the height.
    QCOMPARE(barGeometry(*page), bar);
}

void TestSwAllAppW::categoryBarWithFewCategories_data()
{
    QTest::addColumn<int>("categories");
    QTest::addColumn<int>("gridWidth");
    QTest::addColumn<int>("rows");
    // Eight categories fill the first row alone: nothing is left for a
    // second one, even where the nine buttons (782 pixels) are a little wide.
    QTest::newRow("8, the window's first size") << 8 << 770 << 1;
    QTest::newRow("8, wide") << 8 << 1200 << 1;
    QTest::newRow("3, narrow") << 3 << 780 << 1;
    // Nine categories and the all-apps button take 10 * 78 + 9 * 10 = 870 pixels. At 780 the ninth
    // category moves to a second row; at 870 all ten just fit.
    QTest::newRow("9, narrow") << 9 << 780 << 2;
    QTest::newRow("9, one row fits") << 9 << 870 << 1;
}

void TestSwAllAppW::categoryBarWithFewCategories()
{
    QFETCH(int, categories);
    QFETCH(int, gridWidth);
    QFETCH(int, rows);
    // Replaces the category reply alone. The page list still comes from the full catalogue, so
    // shownAndLoaded() can find a full page. It must be set before the page is made, because the
    // page asks for its categories by itself.
    QVERIFY(server->setFaultBody(QString::fromLatin1(AllAppsCatalogue::kCategoryPath), AllAppsCatalogue::categoryReply(categories)));
    std::unique_ptr<SwAllAppW> page = showPage(gridWidth);
    QTRY_VERIFY(shownAndLoaded(*page));
    QCOMPARE(page->buttons().size(), categories);
    QCOMPARE(page->categoryRowCount(), rows);
    QTRY_COMPARE(page->categoryBar()->height(), rows == 2 ? 89 : 55);
    // Every row holds buttons: the second one starts with the ninth category.
    const QList<QRect> bar = barGeometry(*page);
    for (int i = 0; i < bar.size(); ++i) {
        // Index 0 is the all-apps button, so the first row ends with the eighth category at index
        // 8.
        const bool second = rows == 2 && i >= 9;
        QCOMPARE(bar.at(i).y(), bar.first().y() + (second ? 24 + 10 : 0));
        QVERIFY(bar.at(i).bottom() < page->categoryBar()->height() - 1);
    }
}

// The page size is columns times rows. A height of 635 gives six rows, so three columns hold 18
// cards; 1000 gives ten, so four columns hold 40. The third column appears at exactly 1140 pixels,
// and the last row shows that both counts stop at 1.
void TestSwAllAppW::columnsAndPageSizeFromTheSize_data()
{
    QTest::addColumn<int>("gridWidth");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("pageSize");
    QTest::newRow("three columns") << 1140 << 635 << 3 << 18;
    QTest::newRow("one pixel less") << 1139 << 635 << 2 << 12;
    QTest::newRow("four columns, tall") << 1600 << 1000 << 4 << 40;
    QTest::newRow("tiny, never zero") << 200 << 100 << 1 << 1;
}

void TestSwAllAppW::columnsAndPageSizeFromTheSize()
{
    QFETCH(int, gridWidth);
    QFETCH(int, height);
    QFETCH(int, columns);
    QFETCH(int, pageSize);
    SwAllAppW page;
    page.show();
    resizeGrid(page, gridWidth, height);
    // Read straight after the resize, with no wait: columns and page size are worked out in the
    // resize itself, and only the request comes later.
    QCOMPARE(page.columnCount(), columns);
    QCOMPARE(page.pageSizeValue(), pageSize);
    QTRY_VERIFY(shownAndLoaded(page));
    // Looks for one fitting request instead of checking the first, since the page may already have
    // asked with the size it had before the resize.
    QVERIFY2(hasRequest(*server, [pageSize](const PageRequest &r) { return r.pageSize == pageSize; }),
             qPrintable(describe(pageRequests(*server))));
    auto *grid = page.cardArea()->findChild<QGridLayout *>();
    // A QGridLayout does not lower its column count when items leave it, so equality also shows
    // that no columns remain from a wider layout.
    QCOMPARE(grid->columnCount(), columns);
    // No card is cut off where the page has room for the minimum two.
    for (HotAppForm *card : cards(page))
        QVERIFY(gridWidth < 780 || card->geometry().right() < page.gridWidth());
}

// The five resizes run without returning to the event loop, so they form one burst. The page has
// to send a single request, with the size belonging to the last height.
void TestSwAllAppW::heightChangesReloadOnceAndKeepTheBar()
{
    std::unique_ptr<SwAllAppW> page = showPage(900, 635);
    QTRY_VERIFY(shownAndLoaded(*page));
    const QList<QRect> bar = barGeometry(*page);
    server->clearLog();
    for (int height : {700, 780, 860, 940, 1020})
        resizeGrid(*page, 900, height);
    QTRY_VERIFY(shownAndLoaded(*page));
    // At 1020 the page has 11 rows, at a grid width of 900 two columns.
    QCOMPARE(page->pageSizeValue(), 2 * 11);
    const QList<PageRequest> requests = pageRequests(*server);
    // The log was cleared after the first load, so one entry means that none of the four heights
    // in between caused a request.
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().pageSize, 22);
    QCOMPARE(page->categoryBar()->height(), 89);
    QCOMPARE(barGeometry(*page), bar);
}

void TestSwAllAppW::sortKeys_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::newRow("评分") << QStringLiteral("评分") << QStringLiteral("star");
    QTest::newRow("更新时间") << QStringLiteral("更新时间") << QStringLiteral("createdTime");
    QTest::newRow("大小") << QStringLiteral("大小") << QStringLiteral("size");
    QTest::newRow("名称") << QStringLiteral("名称") << QStringLiteral("title");
    QTest::newRow("下载量") << QStringLiteral("下载量") << QStringLiteral("totalDownloadedCount");
    // Shares its key with the download count, which is also the order the first load asks for.
    QTest::newRow("默认排序") << QStringLiteral("默认排序") << QStringLiteral("totalDownloadedCount");
}

void TestSwAllAppW::sortKeys()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    // Called on the class, so the mapping is tested without a page or a request.
    QCOMPARE(SwAllAppW::sortKeyForText(text), key);
}

void TestSwAllAppW::sortKeepsThePageAndPagerAsksItsPage()
{
    std::unique_ptr<SwAllAppW> page = showPage();
    QTRY_VERIFY(shownAndLoaded(*page));
    // Pages 1 and 3 are both full, so the card count can't tell them apart; the id of the first
    // card can.
    const QString firstOfPage1 = cards(*page).first()->appId();
    server->clearLog();
    emit page->pager()->gotoPage(3);
    QTRY_VERIFY(!page->isLoading() && cards(*page).size() == page->pageSizeValue()
                && cards(*page).first()->appId() != firstOfPage1);
    QVERIFY2(hasRequest(*server, [](const PageRequest &r) { return r.pageNo == 3; }),
             qPrintable(describe(pageRequests(*server))));
    QCOMPARE(page->currentPageValue(), 3);

    server->clearLog();
    page->sortBox()->setCurrentText(QStringLiteral("评分"));
    // shownAndLoaded() could still be true from the old cards at this moment, so the wait is for
    // the request to reach the log.
    QTRY_VERIFY(!pageRequests(*server).isEmpty());
    QVERIFY2(pageRequests(*server).size() == 1, qPrintable(describe(pageRequests(*server))));
    QCOMPARE(page->sortBox()->currentText(), QStringLiteral("评分"));
    const PageRequest r = pageRequests(*server).first();
    // A new order keeps the page number: page 3 is asked for again, now sorted by "star".
    QCOMPARE(r.pageNo, 3);
    QCOMPARE(r.orderWay, QStringLiteral("star"));
    QCOMPARE(r.categoryId, QString());
    QTRY_VERIFY(shownAndLoaded(*page));
    QCOMPARE(page->currentPageValue(), 3);

    // A reload after the answers starts again at page 1 with the pager reset.
    server->clearLog();
    // An empty id means all categories. refresh() goes back to page 1 but keeps the chosen order,
    // so the request carries page 1 together with "star".
    page->refresh(QString());
    QTRY_VERIFY(shownAndLoaded(*page));
    QVERIFY2(hasRequest(*server, [](const PageRequest &r) { return r.pageNo == 1 && r.orderWay == QLatin1String("star"); }),
             qPrintable(describe(pageRequests(*server))));
    QCOMPARE(page->pager()->currentPage(), 1);
}

void TestSwAllAppW::categoryChoiceAndTitle()
{
    std::unique_ptr<SwAllAppW> page = showPage();
    QTRY_VERIFY(shownAndLoaded(*page));
    swAllAppButton *office = buttonOf(*page, QStringLiteral("1"));
    QVERIFY(office);
    office->click();
    // The title changes at once, the category with its reply.
    QCOMPARE(page->titleLabel()->text(), QStringLiteral("办公"));
    // No event has been processed since the click, so the reply can't have been handled yet and
    // the old, empty id must still stand.
    QCOMPARE(page->shownCategoryId(), QString());
    QTRY_VERIFY(!page->isLoading() && page->shownCategoryId() == QLatin1String("1"));
    // This category holds 8 apps, fewer than the 12 of a full page, so shownAndLoaded() would
    // never become true for it.
    QCOMPARE(cards(*page).size(), 8);
    QCOMPARE(page->titleLabel()->text(), QStringLiteral("办公"));
    // The chosen button is told by this colour in its style sheet; the all-apps button must have
    // lost it at the same time.
    QVERIFY(office->styleSheet().contains(QStringLiteral("#007AFF")));
    QVERIFY(!allAppsButton(*page)->styleSheet().contains(QStringLiteral("#007AFF")));

    // The same button again reloads the category from page 1.
    server->clearLog();
    office->click();
    QTRY_VERIFY(!page->isLoading() && cards(*page).size() == 8);
    QCOMPARE(pageRequests(*server).size(), 1);
    QCOMPARE(pageRequests(*server).first().categoryId, QStringLiteral("1"));

    // "所有软件" goes back to every category.
    qobject_cast<QPushButton *>(allAppsButton(*page))->click();
    QTRY_VERIFY(shownAndLoaded(*page));
    QCOMPARE(page->titleLabel()->text(), QStringLiteral("所有应用"));
    QVERIFY(allAppsButton(*page)->styleSheet().contains(QStringLiteral("#007AFF")));
    QVERIFY(!office->styleSheet().contains(QStringLiteral("#007AFF")));

    // And again: every category reloads from page 1.
    server->clearLog();
    qobject_cast<QPushButton *>(allAppsButton(*page))->click();
    QTRY_VERIFY(shownAndLoaded(*page));
    QCOMPARE(pageRequests(*server).size(), 1);
    QCOMPARE(pageRequests(*server).first().categoryId, QString());
    QCOMPARE(pageRequests(*server).first().pageNo, 1);
}

// Covers both directions, because the empty id of the all-apps list could be mistaken for no
// choice at all when the retry is made.
void TestSwAllAppW::failedChoiceIsRetriedForTheChoiceMade_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::newRow("a new category") << QString() << QStringLiteral("3");
    QTest::newRow("所有软件") << QStringLiteral("3") << QString();
}

void TestSwAllAppW::failedChoiceIsRetriedForTheChoiceMade()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    std::unique_ptr<SwAllAppW> page = showPage();
    QTRY_VERIFY(shownAndLoaded(*page));
    // The starting category has to load fully before the fault is set, so that only the choice
    // under test fails.
    if (!from.isEmpty()) {
        buttonOf(*page, from)->click();
        QTRY_VERIFY(!page->isLoading() && page->shownCategoryId() == from && !cards(*page).isEmpty());
    }
    QVERIFY(server->setFault(kPageList, QStringLiteral("500")));
    server->clearLog();
    if (to.isEmpty())
        qobject_cast<QPushButton *>(allAppsButton(*page))->click();
    else
        buttonOf(*page, to)->click();
    QTRY_VERIFY(page->isRetryPending());
    // The old cards belong to another list than the one chosen, so they must not stay while the
    // retry is pending.
    QVERIFY(cards(*page).isEmpty());
    QVERIFY(page->pagerArea()->isHidden());
    // Cleared while the retry still waits for its time, so the second request succeeds.
    server->clearFaults();
    // The base retries after a second; the retry asks for the choice made.
    QTRY_VERIFY(!page->isLoading() && page->shownCategoryId() == to && !cards(*page).isEmpty());
    for (const PageRequest &r : pageRequests(*server))
        QCOMPARE(r.categoryId, to);
    // One failed request and one retry. The loop above has shown that both ask for the new choice
    // and not for the list shown before.
    QVERIFY2(pageRequests(*server).size() == 2, qPrintable(describe(pageRequests(*server))));
    QCOMPARE(page->titleLabel()->text(), to.isEmpty() ? QStringLiteral("所有应用") : QStringLiteral("影音"));
}

void TestSwAllAppW::emptyCategoryShowsNoResult()
{
    std::unique_ptr<SwAllAppW> page = showPage();
    QTRY_VERIFY(shownAndLoaded(*page));
    // Taken from the catalogue helper, so it follows kFilledNew. The category must be among those
    // with a button, which the check below makes sure of.
    const QString empty = AllAppsCatalogue::firstEmptyCategory(kFilledNew);
    swAllAppButton *button = buttonOf(*page, empty);
    QVERIFY(button);
    button->click();
    // There will be no cards to wait for, so the end of the load is told by the category shown.
    QTRY_VERIFY(!page->isLoading() && page->shownCategoryId() == empty);
    auto *noResult = page->cardArea()->findChild<QLabel *>(QStringLiteral("noResult_label"));
    QVERIFY(noResult);
    QCOMPARE(noResult->text(), QStringLiteral("无结果"));
    QVERIFY(noResult->isVisible());
    QCOMPARE(page->counterLabel()->text(), QStringLiteral("共0款软件"));
    QVERIFY(page->pagerArea()->isHidden());
    QVERIFY(cards(*page).isEmpty());
    QCOMPARE(page->titleLabel()->text(), button->categoryTitle());
}

// Hands the page a made-up reply by calling its slot directly. The call returns when the reply has
// been dealt with, so nothing has to be waited for.
void TestSwAllAppW::replyForAnotherCategoryIsDropped()
{
    std::unique_ptr<SwAllAppW> page = showPage();
    QTRY_VERIFY(shownAndLoaded(*page));
    const QList<HotAppForm *> before = cards(*page);
    QVector<APPDETAILS> apps(3);
    APPSORTINFO info;
    info.total = 3;
    info.pages = 1;
    info.current = 1;
    // A copy of the page's own last request with only the category changed, so the category alone
    // can be the reason for dropping the reply.
    queryPageListByID other = page->askedFor();
    other.categoryId = QStringLiteral("4");
    page->slotGetAppDetails(QStringLiteral("4"), apps, info, other);
    QCOMPARE(page->shownCategoryId(), QString());
    // Compares the widgets themselves: had the reply been used, its three apps would have replaced
    // the 12 cards.
    QCOMPARE(cards(*page), before);
}

// With the replies held back, every choice empties the grid and hides the
// pager at once; when the replies come, only the answer to the last choice
// fills it, whatever order they arrive in.
void TestSwAllAppW::onlyTheListAskedForLastIsShown_data()
{
    QTest::addColumn<QString>("choices"); // c<id>: a category, p<n>: a page, s<text>: a sort
    QTest::addColumn<QString>("category");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("order");
    QTest::newRow("category") << "c3" << "3" << 1 << "totalDownloadedCount";
    QTest::newRow("two categories") << "c1 c3" << "3" << 1 << "totalDownloadedCount";
    QTest::newRow("category, then 所有软件") << "c3 c" << "" << 1 << "totalDownloadedCount";
    QTest::newRow("pages") << "p3 p2" << "" << 2 << "totalDownloadedCount";
    QTest::newRow("page, then sort") << "p3 s名称" << "" << 3 << "title";
}

void TestSwAllAppW::onlyTheListAskedForLastIsShown()
{
    QFETCH(QString, choices);
    QFETCH(QString, category);
    QFETCH(int, page);
    QFETCH(QString, order);
    std::unique_ptr<SwAllAppW> shown = showPage();
    QTRY_VERIFY(shownAndLoaded(*shown));
    // From here on page requests reach the log but get no answer. It is set after the first load,
    // which needs its own.
    QVERIFY(server->setFault(kPageList, QStringLiteral("hold")));
    server->clearLog();
    const QStringList steps = choices.split(QLatin1Char(' '));
    for (const QString &step : steps) {
        // The rest of the step after its letter: "c3" gives category 3, a bare "c" the all-apps
        // button, "p2" page 2 and "s名称" the order by name.
        const QString arg = step.mid(1);
        if (step.startsWith(QLatin1Char('c')) && arg.isEmpty())
            qobject_cast<QPushButton *>(allAppsButton(*shown))->click();
        else if (step.startsWith(QLatin1Char('c')))
            buttonOf(*shown, arg)->click();
        else if (step.startsWith(QLatin1Char('p')))
            emit shown->pager()->gotoPage(arg.toInt());
        else
            shown->sortBox()->setCurrentText(arg);
        // Nothing of another list while the answer is awaited.
        QVERIFY(cards(*shown).isEmpty());
        QVERIFY(shown->pagerArea()->isHidden());
    }
    // All requests must have reached the server before the replies are let go, overtaken ones too:
    // "c1 c3" waits for two. Otherwise the stale reply this test is about might not exist.
    QTRY_COMPARE(pageRequests(*server).size(), steps.size());
    QVERIFY(shown->isLoading());
    QVERIFY(cards(*shown).isEmpty());
    QVERIFY(server->setFault(kPageList, QStringLiteral("none")));
    QTRY_VERIFY(!shown->isLoading());
    QCOMPARE(shown->shownCategoryId(), category);
    // For "p3 s名称" this is page 3 with order "title": the sort keeps the page asked for just
    // before, though that page was never shown.
    QCOMPARE(shown->askedFor().pageNo, page);
    QCOMPARE(shown->askedFor().orderWay, order);
    QVERIFY(!cards(*shown).isEmpty());
    QVERIFY(!shown->pagerArea()->isHidden());
    // The cards are those of the list asked for last.
    QByteArray body;
    // Asks the server for the same page directly. The first arg() fills category and order in one
    // go, the next two fill page number and page size.
    const QString query = QStringLiteral("categoryId=%1&orderWay=%2&pageNo=%3&pageSize=%4&searchName=")
                              .arg(category, order).arg(page).arg(shown->pageSizeValue());
    QCOMPARE(server->request("GET", kPageList + QLatin1Char('?') + query, &body), 200);
    QStringList expected;
    for (const QJsonValue &record : QJsonDocument::fromJson(body).object().value(QStringLiteral("result"))
                                        .toObject().value(QStringLiteral("records")).toArray())
        expected << record.toObject().value(QStringLiteral("id")).toString();
    QStringList ids;
    for (HotAppForm *card : cards(*shown))
        ids << card->appId();
    // Equal lists mean the same apps in the same order, so a stale page with just as many cards
    // would fail here.
    QCOMPARE(ids, expected);
}

// A reload of the list shown that fails keeps its cards and says why beside
// the title; a failed choice says it in the grid's place. Either fills
// again by itself once the server answers.
void TestSwAllAppW::failedReloadKeepsTheCardsAndSaysWhy_data()
{
    // With "500" the server answers with an error; with "close" it ends the connection without an
    // answer. The page has to word the two differently.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("why");
    QTest::newRow("500") << "500" << "加载失败：服务器出错，稍后自动重试";
    QTest::newRow("closed") << "close" << "加载失败：服务器没有应答，稍后自动重试";
}

void TestSwAllAppW::failedReloadKeepsTheCardsAndSaysWhy()
{
    QFETCH(QString, fault);
    QFETCH(QString, why);
    std::unique_ptr<SwAllAppW> page = showPage();
    QTRY_VERIFY(shownAndLoaded(*page));
    const QList<HotAppForm *> before = cards(*page);
    QVERIFY(server->setFault(kPageList, fault));
    // An empty id names the list already on screen, so this is a reload and not a new choice.
    page->refresh(QString());
    QTRY_VERIFY(page->isRetryPending());
    // The same widgets, so the cards were kept and not built again. The pager stays as well, which
    // the next step uses.
    QCOMPARE(cards(*page), before);
    QVERIFY(!page->pagerArea()->isHidden());
    QVERIFY(page->failureNoteLabel()->isVisible());
    QCOMPARE(page->failureNoteLabel()->text(), why);

    // Another page fails in the grid's place.
    emit page->pager()->gotoPage(2);
    // Page 2 is not the list on screen, so the cards of page 1 can't stand in for it; the label
    // takes their place in the card area.
    QTRY_VERIFY(page->cardArea()->findChild<QLabel *>(QStringLiteral("loadFailure_label")));
    QCOMPARE(page->cardArea()->findChild<QLabel *>(QStringLiteral("loadFailure_label"))->text(), why);
    QVERIFY(cards(*page).isEmpty());
    QVERIFY(page->pagerArea()->isHidden());
    // Saved for one row only, as both rows would write the same file name.
    if (QTest::currentDataTag() == QLatin1String("500"))
        QVERIFY(!WidgetShots::save(page.get(), QStringLiteral("page-allapps-failed")).isEmpty());

    server->clearFaults();
    QTRY_VERIFY(!page->isLoading() && cards(*page).size() == page->pageSizeValue());
    // The retry asks for page 2, the last choice, and not for the page that was shown when the
    // failures began.
    QCOMPARE(page->askedFor().pageNo, 2);
    QVERIFY(!page->failureNoteLabel()->isVisible());
    QVERIFY(!page->cardArea()->findChild<QLabel *>(QStringLiteral("loadFailure_label")));
}

// The widths here are those of the whole page, not of its grid. Each size is set before show(), so
// the page is first shown at the size to be saved. The slot stands last, so no other test runs
// after the app style is applied.
void TestSwAllAppW::screenshot()
{
    ZZ_SKIP_UNLESS_X11();
    WidgetShots::applyAppStyle();
    for (int width : {832, 1700}) {
        SwAllAppW page;
        page.resize(width, 900);
        page.show();
        QTRY_VERIFY(shownAndLoaded(page));
        QVERIFY(!WidgetShots::save(&page, QStringLiteral("page-allapps-%1").arg(width)).isEmpty());
        buttonOf(page, AllAppsCatalogue::firstEmptyCategory(kFilledNew))->click();
        // Waits for the label itself, since an empty category brings no cards.
        QTRY_VERIFY(page.cardArea()->findChild<QLabel *>(QStringLiteral("noResult_label")));
        QVERIFY(!WidgetShots::save(&page, QStringLiteral("page-allapps-%1-empty").arg(width)).isEmpty());
    }
}

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// here, after the class, or the program would not link.
ZZ_WIDGETS_TEST_MAIN(TestSwAllAppW)
#include "TestSwAllAppW.moc"
