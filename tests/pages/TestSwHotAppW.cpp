// The home page against the sample store server: the requests of a load, the
// sections and their grids, the resize rule, retries, and overlapping loads.
#include "client/pages/common/appbox.h"
#include "client/pages/home/swhotappw.h"
#include "client/widgets/hotappform.h"
#include "client/widgets/publiciconwithappdetailform.h"
#include "tests/support/requesttally.h"
#include "tests/support/sampleserver.h"
#include "tests/support/testenv.h"
#include "tests/widgets/widgetshots.h"
#include "tests/widgets/widgettestkit.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Common start of the data paths; requestsOfALoad() uses it to leave pictures out. The constants
// below are built from it, and constants in one file are initialised from top to bottom, so it has
// to stay above them.
const QString kApi = QStringLiteral("/VAM_DudoDavuDevozu");
const QString kAdverts = kApi + QStringLiteral("/software/advertise/queryAllList");
const QString kGroups = kApi + QStringLiteral("/software/group/queryAllList");
const QString kRecommend = kApi + QStringLiteral("/software/recommend/queryListByType");
const QString kGroupApps = kApi + QStringLiteral("/software/group/querySoftwareListByGroupId");
// The sample catalogue: index group "热门应用" (type 1) and four type-2 index groups.
const QStringList kTypeTwoSections = {QStringLiteral("办公必备"), QStringLiteral("休闲游戏"),
                                      QStringLiteral("开发利器"), QStringLiteral("装机必备")};

// Takes the direct children of box_widget in child order. The tests rely on the positions: 0 is
// the hot applications, 1 the newest, 2 the hot games, and the type-2 groups start at 3.
QList<AppBox *> sections(const SwHotAppW &page)
{
    auto *box = page.findChild<QWidget *>(QStringLiteral("box_widget"));
    return box->findChildren<AppBox *>(QString(), Qt::FindDirectChildrenOnly);
}

QStringList titles(const QList<AppBox *> &boxes)
{
    QStringList out;
    for (AppBox *box : boxes)
        out << box->title();
    return out;
}

// All sections are in and filled.
bool loaded(const SwHotAppW &page)
{
    const QList<AppBox *> boxes = sections(page);
    // Three fixed sections and four type-2 groups make 7. The test is for equality, so a page with
    // a doubled section does not count as loaded either.
    if (boxes.size() != 3 + kTypeTwoSections.size())
        return false;
    for (AppBox *box : boxes) {
        if (!box->hasContent())
            return false;
    }
    return true;
}

// Uses content() without a null check, so call it for a section that already has its grid. Only
// direct children are taken, in child order, which lets the tests pick a card by its place.
QList<HotAppForm *> cardsOf(AppBox *box)
{
    return box->content()->findChildren<HotAppForm *>(QString(), Qt::FindDirectChildrenOnly);
}

// Adds the comparison's result as 0 or 1 for each entry logged since the last clearLog(). The
// query plays no part, so requests for different groups on the same path are counted together.
int requestsTo(const SampleServer &server, const QString &path)
{
    int n = 0;
    for (const QJsonValue &entry : server.requestLog())
        n += entry.toObject().value(QStringLiteral("path")).toString() == path;
    return n;
}

// Requests other than pictures: a picture still on its way after the page
// has loaded (the manager keeps only a few connections a host) is no reload.
QStringList dataRequests(const SampleServer &server)
{
    QStringList paths;
    for (const QJsonValue &entry : server.requestLog()) {
        const QString path = entry.toObject().value(QStringLiteral("path")).toString();
        if (!path.startsWith(QLatin1String("/images/")))
            paths << path;
    }
    return paths;
}

// Group records and app lists fed to the page as its replies would be.
QVector<APPGROUP> groupsNamed(const QStringList &ids)
{
    QVector<APPGROUP> groups;
    for (const QString &id : ids) {
        APPGROUP group;
        group.id = id;
        // Built from the id, so that a test can find the section of group "a" under the title 分组a.
        group.title = QStringLiteral("分组") + id;
        groups << group;
    }
    return groups;
}

// Makes n records whose id, package name and title carry the group and the index, so that a card
// can be traced to its place in the reply. For example, appsOf("b", 7) ends with id b-6 and
// package zz-b-6.
QVector<APPDETAILS> appsOf(const QString &groupId, int n)
{
    QVector<APPDETAILS> apps(n);
    for (int i = 0; i < n; ++i) {
        apps[i].groupId = groupId;
        apps[i].id = QStringLiteral("%1-%2").arg(groupId).arg(i);
        apps[i].software = QStringLiteral("zz-%1-%2").arg(groupId).arg(i);
        apps[i].title = QStringLiteral("应用 %1").arg(apps[i].id);
    }
    return apps;
}

// Hands the page first the group list, then one app list for each group in the order given. The
// order matters because a list for a group the page does not know adds nothing. Each reply needs
// at least one record, as the group id is read from its first.
void feed(SwHotAppW &page, const QString &type, const QVector<QVector<APPDETAILS>> &replies)
{
    QStringList ids;
    for (const QVector<APPDETAILS> &apps : replies)
        ids << apps.first().groupId;
    QVector<APPGROUP> groups = groupsNamed(ids);
    page.onDealWithGroupList(groups, type);
    // Each turn passes a copy, so whatever the page does with its argument, the caller's lists
    // remain valid as the expected values.
    for (QVector<APPDETAILS> apps : replies)
        page.onDealWithOtherList(apps, type);
}

// Returns the first section with this title, or null when there is none, so callers check the
// result before using it.
AppBox *sectionTitled(const SwHotAppW &page, const QString &title)
{
    for (AppBox *box : sections(page)) {
        if (box->title() == title)
            return box;
    }
    return nullptr;
}

// Counts the cards of the whole application, including those that have no parent or sit in no
// section. That finds leftovers which cardsOf() cannot see. Cards from elsewhere count too, so the
// tests compare with an earlier count and not with a fixed number.
int cardsAlive()
{
    int n = 0;
    for (QWidget *w : QApplication::allWidgets())
        n += qobject_cast<HotAppForm *>(w) != nullptr;
    return n;
}

} // namespace

// The server and its configuration directory last for the whole run, and each test builds its own
// page. There is no cleanup() here: a fault that a test leaves behind stays until the next init()
// removes it.
class TestSwHotAppW : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void requestsOfALoad_data();
    void requestsOfALoad();
    void sectionsGridsAndLastRow();
    void cardsLeaveTheirBackgroundToThePage();
    void repeatedOrUnknownGroupAddsNoSection();
    void viewAllOpensTheGroupPage();
    void widensToThreeColumnsAndBack();
    void carouselKeepsTheFormSizeWithTwoColumns();
    void recommendationFailureRetriesAfterOneSecond();
    void failedReloadKeepsTheSections_data();
    void failedReloadKeepsTheSections();
    void overlappingLoadsLeaveOneGridPerSection();
    void repliesBackToBackEndInReplyOrder();
    void reloadWhileFillingLeavesNoOldCard();
    void lastReplyOfAReloadKeepsItsGrid();
    void serverMarkupShownAsWritten();
    void screenshot();

private:
    // Declared before the server, and so destroyed after it: the directory with the server's
    // configuration outlives the server.
    std::unique_ptr<TestEnv::TempRoot> root;
    std::unique_ptr<SampleServer> server;
};

// The temporary root comes first, because its directory takes the configuration that is written
// once the server has started. A failed QVERIFY here keeps the test functions from running.
void TestSwHotAppW::initTestCase()
{
    WidgetShots::init();
    WidgetTestKit::useInertTaskManager();
    root = std::make_unique<TestEnv::TempRoot>();
    server = std::make_unique<SampleServer>();
    QVERIFY(server->start(120000));
    QVERIFY(server->writeServerConfig(root->appDir()));
    RequestTally::installed();
}

// Runs before each test and each data row. requestsOfALoad() compares the logged paths as a whole,
// so a single entry left from an earlier test would make it fail.
void TestSwHotAppW::init()
{
    server->clearFaults();
    server->clearLog();
}

// An empty argument asks for the adverts as well, "1" for the sections alone. The lists hold paths
// without their queries, so the two recommendation requests and the two group requests appear as
// repeats. Keep the repeats: they make a lost or doubled request show.
void TestSwHotAppW::requestsOfALoad_data()
{
    QTest::addColumn<QString>("arg");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("full") << QString() << QStringList{kAdverts, kGroups, kRecommend, kRecommend, kGroups};
    QTest::newRow("sections only") << QStringLiteral("1") << QStringList{kGroups, kRecommend, kRecommend, kGroups};
}

void TestSwHotAppW::requestsOfALoad()
{
    QFETCH(QString, arg);
    QFETCH(QStringList, expected);
    SwHotAppW page;
    page.refresh(arg);
    QTRY_VERIFY(loaded(page));
    QStringList paths;
    QStringList appListQueries;
    for (const QJsonValue &entry : server->requestLog()) {
        const QString path = entry.toObject().value(QStringLiteral("path")).toString();
        // The app lists are set aside with their queries: their number follows from the groups in
        // the catalogue, not from the argument, and it is their page size that is checked below.
        if (path == kGroupApps)
            appListQueries << entry.toObject().value(QStringLiteral("query")).toString();
        else if (path.startsWith(kApi))
            paths << path; // pictures aside
    }
    // Parallel connections may reach the server in any order.
    paths.sort();
    expected.sort();
    QCOMPARE(paths, expected);
    // One app list per index group, three rows of the two columns each.
    QCOMPARE(appListQueries.size(), 5);
    for (const QString &query : appListQueries)
        QVERIFY2(query.contains(QStringLiteral("pageSize=6")), qPrintable(query));
}

void TestSwHotAppW::sectionsGridsAndLastRow()
{
    SwHotAppW page;
    page.refresh(QString());
    QTRY_VERIFY(loaded(page));
    const QList<AppBox *> boxes = sections(page);
    QCOMPARE(titles(boxes).mid(0, 3),
             (QStringList{QStringLiteral("热门应用"), QStringLiteral("最新上架"), QStringLiteral("热门游戏")}));
    // The first three sections are compared by position, the type-2 groups sorted, so the check
    // does not depend on the order of those groups.
    QStringList rest = titles(boxes).mid(3);
    rest.sort();
    QStringList expected = kTypeTwoSections;
    expected.sort();
    QCOMPARE(rest, expected);

    // Six cards in two columns: cards 4 and 5 form the last row, without line.
    const QList<HotAppForm *> hot = cardsOf(boxes.at(0));
    QCOMPARE(hot.size(), 6);
    auto *grid = qobject_cast<QGridLayout *>(boxes.at(0)->content()->layout());
    QVERIFY(grid);
    // Card i belongs in row i / 2 and column i % 2, so card 3 is in row 1, column 1. Reading the
    // cards from the grid's positions tests where they were placed, which their number alone would
    // not show.
    for (int i = 0; i < hot.size(); ++i) {
        auto *card = qobject_cast<HotAppForm *>(grid->itemAtPosition(i / 2, i % 2)->widget());
        QVERIFY(card);
        QCOMPARE(card->findChild<QFrame *>(QStringLiteral("spiter_line"))->isHidden(), i >= 4);
    }
    // Picture rows of three.
    QCOMPARE(boxes.at(1)->content()->findChildren<PublicIconWithAppDetailForm *>().size(), 3);
    // This is the button that viewAllOpensTheGroupPage() clicks. The group section offers it,
    // while the recommendation section keeps it hidden.
    QVERIFY(!boxes.at(0)->findChild<QWidget *>(QStringLiteral("pushButton"))->isHidden());
    QVERIFY(boxes.at(1)->findChild<QWidget *>(QStringLiteral("pushButton"))->isHidden());
}

// A repaint while the page fills draws the white once, under the page: the
// cards and their plain parts paint no background of their own.
void TestSwHotAppW::cardsLeaveTheirBackgroundToThePage()
{
    SwHotAppW page;
    page.refresh(QString());
    QTRY_VERIFY(loaded(page));
    const QList<HotAppForm *> cards = cardsOf(sections(page).at(0));
    QVERIFY(!cards.isEmpty());
    for (HotAppForm *card : cards) {
        QList<QWidget *> parts = card->findChildren<QWidget *>();
        parts << card;
        for (QWidget *part : parts) {
            // The page is not shown here, so its widgets may not have been polished yet. Polishing
            // applies the style first; read earlier, the attribute could still lack what a style
            // sheet sets.
            part->ensurePolished();
            // Buttons may paint a background of their own, so they are left out of the check.
            if (qobject_cast<QAbstractButton *>(part))
                continue;
            QVERIFY2(!part->testAttribute(Qt::WA_StyledBackground), part->metaObject()->className());
        }
    }
}

void TestSwHotAppW::repeatedOrUnknownGroupAddsNoSection()
{
    SwHotAppW page;
    page.refresh(QStringLiteral("1"));
    QTRY_VERIFY(loaded(page));
    // Section 3 is the first type-2 group and already has its grid, whereas 999 is in no group
    // list. Each id is sent as type 2 and as type 1, and none of the four calls may add a section
    // or a card.
    const QString existing = sections(page).at(3)->groupId();
    const int cards = cardsAlive();
    for (const QString &groupId : {existing, QStringLiteral("999")}) {
        QVector<APPDETAILS> apps(2);
        apps[0].groupId = apps[1].groupId = groupId;
        apps[0].title = apps[1].title = QStringLiteral("x");
        page.onDealWithOtherList(apps, QStringLiteral("2"));
        page.onDealWithOtherList(apps, QStringLiteral("1"));
    }
    QCOMPARE(sections(page).size(), 3 + kTypeTwoSections.size());
    // The number of sections would not reveal a card that was made and then left outside them, so
    // the cards of the whole application are compared as well.
    QCOMPARE(cardsAlive(), cards);
}

void TestSwHotAppW::viewAllOpensTheGroupPage()
{
    SwHotAppW page;
    QSignalSpy spy(&page, &SwHotAppW::sigGoToAppTypeAllPage);
    page.refresh(QString());
    QTRY_VERIFY(loaded(page));
    AppBox *hot = sections(page).at(0);
    hot->findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
    QCOMPARE(spy.count(), 1);
    // The signal carries the group's id first and its title second.
    QCOMPARE(spy.first().at(0).toString(), QStringLiteral("3"));
    QCOMPARE(spy.first().at(1).toString(), QStringLiteral("热门应用"));
    // Looked up by title, because the test does not rely on the order of the type-2 sections.
    // Without a match the pointer stays null and the check below fails.
    AppBox *office = nullptr;
    for (AppBox *box : sections(page))
        office = box->title() == QStringLiteral("办公必备") ? box : office;
    QVERIFY(office);
    office->findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.last().at(0).toString(), QStringLiteral("2"));
}

void TestSwHotAppW::widensToThreeColumnsAndBack()
{
    SwHotAppW page;
    page.resize(900, 700);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page, ZzWaitBounds::kMinimumMs));
    page.refresh(QString());
    QTRY_VERIFY(loaded(page));
    QCOMPARE(page.columnCount(), 2);
    QCOMPARE(page.pictureCountPerRow(), 3);
    // The part of the page's width that the grid does not get. Added to a wanted grid width it
    // gives the page width to resize to, so the limits can be tested in terms of the grid: 1140
    // gives three columns, while 1139 still gives two.
    const int margins = page.width() - page.gridWidth();
    auto *switcher = page.findChild<QWidget *>(QStringLiteral("switcher_widget"));

    page.resize(1140 + margins, 700);
    // The column and picture counts must change with the resize itself. The carousel's height and
    // the reloaded grids follow later, which is why these two are compared directly and the next
    // checks wait.
    QCOMPARE(page.columnCount(), 3);
    QCOMPARE(page.pictureCountPerRow(), 4);
    QTRY_COMPARE(switcher->height(), 450);
    // Three rows of three columns make 9 cards. The number is part of the wait because the grid of
    // 6 also counts as loaded.
    QTRY_VERIFY(loaded(page) && cardsOf(sections(page).at(0)).size() == 9);
    QCOMPARE(sections(page).at(1)->content()->findChildren<PublicIconWithAppDetailForm *>().size(), 4);
    // Every card lies inside the grid's width: nothing is cut off.
    for (HotAppForm *card : cardsOf(sections(page).at(0)))
        QVERIFY(card->geometry().right() < page.gridWidth());

    // Back to two columns, but still with four pictures a row: the two counts change at different
    // widths, so one cannot be derived from the other.
    page.resize(1000 + margins, 700);
    QCOMPARE(page.columnCount(), 2);
    QCOMPARE(page.pictureCountPerRow(), 4);
    QTRY_COMPARE(switcher->height(), 250);
    QTRY_VERIFY(loaded(page) && cardsOf(sections(page).at(0)).size() == 6);
}

void TestSwHotAppW::carouselKeepsTheFormSizeWithTwoColumns()
{
    SwHotAppW page;
    page.resize(900, 700);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page, ZzWaitBounds::kMinimumMs));
    page.refresh(QString());
    QTRY_VERIFY(loaded(page));
    auto *image = page.findChild<QWidget *>(QStringLiteral("image_label"));
    auto *left = page.findChild<QWidget *>(QStringLiteral("swLeft_pushButton"));
    auto *right = page.findChild<QWidget *>(QStringLiteral("swRight_pushButton"));
    // The arrows fit this frame: (250 - 42) / 2 = 104 centres them vertically, and 758 + 22 = 780
    // puts the right one flush with the image's edge.
    QCOMPARE(image->geometry(), QRect(0, 0, 780, 250));
    QCOMPARE(left->geometry(), QRect(0, 104, 21, 42));
    QCOMPARE(right->geometry(), QRect(758, 104, 22, 42));
    const int margins = page.width() - page.gridWidth();
    server->clearLog();
    // Every width of two columns: no settle step, no reload, the form's size.
    for (int grid : {760, 1139, 800, 1000}) {
        // 760 and 1139 are the narrowest and widest grids tried here. The order jumps between
        // narrow and wide, so the geometry has to hold when the page shrinks as well as when it
        // grows.
        page.resize(grid + margins, 700);
        QCOMPARE(page.columnCount(), 2);
        QVERIFY2(!page.isSettling(), qPrintable(QString::number(grid)));
        QCOMPARE(image->geometry(), QRect(0, 0, 780, 250));
        QCOMPARE(right->geometry(), QRect(758, 104, 22, 42));
    }
    // The log was emptied before the loop and pictures are left out, so an empty list means that
    // none of the four resizes asked for data.
    QCOMPARE(dataRequests(*server), QStringList());
    QVERIFY(loaded(page));
}

void TestSwHotAppW::recommendationFailureRetriesAfterOneSecond()
{
    // Set before the page's first load, so the recommendations fail while the group lists are
    // still answered.
    QVERIFY(server->setFault(kRecommend, QStringLiteral("500")));
    SwHotAppW page;
    page.refresh(QString());
    QTRY_VERIFY(page.isRetryPending());
    // The first retry is due after 1000 ms. The test calls no further refresh(), so the page has
    // to fill through that retry once the fault is gone.
    QCOMPARE(page.pendingRetryDelay(), 1000);
    server->clearFaults();
    QTRY_VERIFY(loaded(page));
}

// A reload of the filled page that fails (the server hangs, or answers
// 500) keeps every section and its cards, says why above them, and the
// page fills again by itself once the server answers.
void TestSwHotAppW::failedReloadKeepsTheSections_data()
{
    // The first row stops the software requests as a group through a wildcard path, the second
    // fails the recommendation lists alone. Together they cover a reload that gets no data and one
    // that gets a part of it.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("fault");
    QTest::newRow("hanging") << kApi + QStringLiteral("/software/*") << "hang";
    QTest::newRow("500") << kRecommend << "500";
}

void TestSwHotAppW::failedReloadKeepsTheSections()
{
    QFETCH(QString, path);
    QFETCH(QString, fault);
    SwHotAppW page;
    page.resize(832, 1400);
    page.show();
    page.refresh(QString());
    QTRY_VERIFY(loaded(page) && !page.isFilling());
    // Pointers are kept for the sections and for their cards, so the comparisons below tell
    // untouched widgets from equal ones that were rebuilt.
    const QList<AppBox *> before = sections(page);
    QList<HotAppForm *> cardsBefore;
    for (AppBox *box : before)
        cardsBefore << cardsOf(box);
    QVERIFY(server->setFault(path, fault));
    // The requests of the reload give up on a hanging server sooner.
    qputenv("ZUZUZOZO_REQUEST_TIMEOUT_MS", "1500");
    page.refresh(QString());
    // Removed right after the call, so the short limit does not stay in the environment for the
    // retries.
    qunsetenv("ZUZUZOZO_REQUEST_TIMEOUT_MS");
    // Compared here and again after the failure: neither the start of a reload nor its failure may
    // touch what is shown.
    QCOMPARE(sections(page), before);
    QVERIFY(loaded(page));
    QTRY_VERIFY_WITH_TIMEOUT(page.isRetryPending(), 30000);
    QCOMPARE(sections(page), before);
    QList<HotAppForm *> cardsAfter;
    for (AppBox *box : before)
        cardsAfter << cardsOf(box);
    QCOMPARE(cardsAfter, cardsBefore);
    QVERIFY(page.failureNoteLabel()->isVisible());
    QVERIFY(page.failureNoteLabel()->text().startsWith(QStringLiteral("加载失败")));
    QVERIFY(!WidgetShots::save(&page, QStringLiteral("page-home-failed-%1").arg(fault)).isEmpty());

    server->clearFaults();
    // Other section pointers prove that the new load has taken the page. loaded() alone would
    // prove nothing, since it held for the kept sections all the time.
    QTRY_VERIFY_WITH_TIMEOUT(!page.isReloadingAside() && sections(page) != before && loaded(page), 30000);
    QVERIFY(!page.failureNoteLabel()->isVisible());
}

void TestSwHotAppW::overlappingLoadsLeaveOneGridPerSection()
{
    // Taken before the page exists, so the difference at the end is this page's cards alone.
    const int before = cardsAlive();
    // Delays the app lists alone. The group lists still arrive at once, and the second refresh()
    // falls into the time when the first load's app lists are under way.
    QVERIFY(server->setFault(kGroupApps, QStringLiteral("delay"), 1500));
    SwHotAppW page;
    QSignalSpy spy(&page, &SwHotAppW::sigGoToAppTypeAllPage);
    RequestTally &tally = RequestTally::installed();
    const quint64 mark = tally.mark();
    page.refresh(QString());
    // The first load's group lists arrive and its app lists are under way.
    QTRY_VERIFY(requestsTo(*server, kGroupApps) >= 5);
    page.refresh(QStringLiteral("1"));
    QTRY_VERIFY(loaded(page));
    // The first load's delayed answers have come (and been dropped).
    QTRY_VERIFY(tally.pendingSince(mark) == 0 && !page.isFilling());
    const QList<AppBox *> boxes = sections(page);
    QCOMPARE(boxes.size(), 3 + kTypeTwoSections.size());
    int inGrids = 0;
    for (AppBox *box : boxes)
        inGrids += cardsOf(box).size();
    // The cards made since the start must equal those in the grids. A surplus would be a card of
    // the dropped load that lives on outside the sections.
    QCOMPARE(cardsAlive() - before, inGrids);
    boxes.at(0)->findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
    // One click must give one signal. A count of 2 would mean that the overlapping loads had
    // connected the button twice.
    QCOMPARE(spy.count(), 1);
}

// A load's group replies handled back to back: the cards are made later, a
// few per turn, and end in their sections as the replies listed them.
void TestSwHotAppW::repliesBackToBackEndInReplyOrder()
{
    // Only the fed replies reach the page.
    QVERIFY(server->setFault(kGroups, QStringLiteral("hold")));
    QVERIFY(server->setFault(kGroupApps, QStringLiteral("hold")));
    SwHotAppW page;
    QSignalSpy detail(&page, &SwHotAppW::sigGoToAppDetailPage);
    page.refresh(QStringLiteral("1"));
    const QVector<QVector<APPDETAILS>> hot = {appsOf(QStringLiteral("h"), 6)};
    // Lists of 5, 7 and 1 apps have an odd last row, and with the single app the first row is the
    // last one too. The even case is covered by the 6 hot applications.
    const QVector<QVector<APPDETAILS>> others = {appsOf(QStringLiteral("a"), 5), appsOf(QStringLiteral("b"), 7),
                                                 appsOf(QStringLiteral("c"), 1)};
    feed(page, QStringLiteral("1"), hot);
    feed(page, QStringLiteral("2"), others);
    // No event has been handled since the replies were fed, so the cards are still to be made and
    // the page has to report that it is filling.
    QVERIFY(page.isFilling());
    QTRY_VERIFY(!page.isFilling());

    const QList<AppBox *> boxes = sections(page);
    QCOMPARE(titles(boxes).mid(3), (QStringList{QStringLiteral("分组a"), QStringLiteral("分组b"),
                                                QStringLiteral("分组c")}));
    const QVector<QVector<APPDETAILS>> replies = hot + others;
    // Matches each fed reply with its section: the hot applications at 0, then a, b and c from 3
    // on. Sections 1 and 2 hold the recommendations, which this test does not feed.
    const QList<AppBox *> filled = {boxes.at(0), boxes.at(3), boxes.at(4), boxes.at(5)};
    for (int s = 0; s < filled.size(); ++s) {
        const QVector<APPDETAILS> &apps = replies.at(s);
        QCOMPARE(filled.at(s)->groupId(), apps.first().groupId);
        QCOMPARE(cardsOf(filled.at(s)).size(), apps.size());
        auto *grid = qobject_cast<QGridLayout *>(filled.at(s)->content()->layout());
        QVERIFY(grid);
        const int n = apps.size();
        // Index of the first card in the last row of two columns: n = 7 gives 6, n = 6 gives 4, n
        // = 1 gives 0. From there on the cards have no separator line.
        const int lastRow = n % 2 ? n - 1 : n - 2;
        for (int i = 0; i < n; ++i) {
            auto *card = qobject_cast<HotAppForm *>(grid->itemAtPosition(i / 2, i % 2)->widget());
            QVERIFY(card);
            QCOMPARE(card->appId(), apps.at(i).id);
            QCOMPARE(card->appInfo().pkgName, apps.at(i).software);
            QCOMPARE(card->findChild<QFrame *>(QStringLiteral("spiter_line"))->isHidden(), i >= lastRow);
        }
    }
    // The cards are wired to the page.
    cardsOf(boxes.at(4)).last()->findChild<QPushButton *>(QStringLiteral("hotAppDetail_pushButton"))->click();
    QCOMPARE(detail.count(), 1);
    // Section 4 is group b with seven apps counted from 0, so its last card has to report b-6.
    QCOMPARE(detail.first().at(0).toString(), QStringLiteral("b-6"));
}

void TestSwHotAppW::reloadWhileFillingLeavesNoOldCard()
{
    // With the group lists and app lists held, the replies fed by hand decide how far the filling
    // has got.
    QVERIFY(server->setFault(kGroups, QStringLiteral("hold")));
    QVERIFY(server->setFault(kGroupApps, QStringLiteral("hold")));
    const int before = cardsAlive();
    SwHotAppW page;
    page.refresh(QStringLiteral("1"));
    feed(page, QStringLiteral("2"), {appsOf(QStringLiteral("a"), 6), appsOf(QStringLiteral("b"), 6),
                                     appsOf(QStringLiteral("c"), 6)});
    // Turn by turn until the first grid is in: the others are still to come.
    AppBox *first = sectionTitled(page, QStringLiteral("分组a"));
    QVERIFY(first);
    // processEvents() returns at once when nothing is waiting, so the loop needs a deadline of its
    // own. Handling events one call at a time lets it stop as soon as the first grid is in; a
    // fixed wait could run on until the page is full.
    QDeadlineTimer bound(ZzWaitBounds::kMinimumMs);
    while (!first->hasContent() && !bound.hasExpired())
        QCoreApplication::processEvents();
    QVERIFY(first->hasContent());
    QVERIFY(page.isFilling());

    page.refresh(QStringLiteral("1"));
    // The refresh must end the filling at once. The cards are counted before events are handled
    // again, so old cards that merely await a later deletion would still be counted and fail the
    // next check.
    QVERIFY(!page.isFilling());
    QCOMPARE(cardsAlive(), before);
    // The new load's reply is built alone: nothing of the old one comes back.
    feed(page, QStringLiteral("2"), {appsOf(QStringLiteral("d"), 2)});
    QTRY_VERIFY(!page.isFilling());
    QCOMPARE(titles(sections(page)).mid(3), QStringList{QStringLiteral("分组d")});
    // Group d has two apps. A higher number would mean that cards of the groups a, b or c were
    // still made after the reload.
    QCOMPARE(cardsAlive() - before, 2);
}

// The last list of a reload comes when every earlier grid is placed: the
// reload takes the page only with that list's grid, which the next reload
// then keeps with the sections.
void TestSwHotAppW::lastReplyOfAReloadKeepsItsGrid()
{
    // Starts from a completely filled page: in that state a reload runs aside while the shown
    // sections stay in place.
    SwHotAppW page;
    page.resize(832, 1400);
    page.show();
    page.refresh(QString());
    QTRY_VERIFY(loaded(page) && !page.isFilling());
    // Only the fed replies reach the page.
    for (const QString &path : {kGroups, kRecommend, kGroupApps})
        QVERIFY(server->setFault(path, QStringLiteral("hold")));
    page.refresh(QStringLiteral("1"));
    QVERIFY(page.isReloadingAside());
    // The recommendation requests are held, so their replies are fed too. An empty list still
    // counts as an answer, and without these two the reload would go on waiting.
    QVector<APPRECOMMAND> none;
    page.onDealWithNewUpList(none);
    page.onDealWithHotGameList(none);
    feed(page, QStringLiteral("1"), {appsOf(QStringLiteral("h"), 4)});
    QTRY_VERIFY(!page.isFilling());
    // The cards fed so far are placed, but the type-2 groups are still out. An idle filler must
    // not be taken for the end of the reload.
    QVERIFY(page.isReloadingAside());

    feed(page, QStringLiteral("2"), {appsOf(QStringLiteral("a"), 3)});
    QTRY_VERIFY(!page.isReloadingAside());
    AppBox *last = sectionTitled(page, QStringLiteral("分组a"));
    QVERIFY(last);
    // Reloads as soon as the page has been taken over. The three cards of group a must survive
    // this start, which shows that their grid belongs to the sections now kept.
    page.refresh(QStringLiteral("1"));
    QVERIFY(page.isReloadingAside());
    QCOMPARE(cardsOf(last).size(), 3);
}

// Markup in the server's group names, app titles and summaries is shown as
// written, never rendered (no link, no picture from a local path).
void TestSwHotAppW::serverMarkupShownAsWritten()
{
    // Holds a formatting tag and a picture with a local path, so rendering it would be visible as
    // lost tags or as an image.
    const QString markup = QStringLiteral("<u>标</u><img src='/etc/x.png'>");
    QVERIFY(server->setMarkupFault(kApi + QStringLiteral("/*"), markup));
    SwHotAppW page;
    page.resize(1100, 800);
    page.refresh(QString());
    QTRY_VERIFY(loaded(page));
    int shownAsWritten = 0;
    for (const QLabel *label : page.findChildren<QLabel *>())
        shownAsWritten += WidgetTestKit::shownText(label).contains(markup);
    // Makes sure that the markup reached at least one label. Without this, the empty list expected
    // below would also come from a page that never received it.
    QVERIFY(shownAsWritten > 0);
    const QStringList rendered = WidgetTestKit::markupRendered(&page, markup);
    QVERIFY2(rendered.isEmpty(), qPrintable(rendered.join(QLatin1Char('\n'))));
}

void TestSwHotAppW::screenshot()
{
    ZZ_SKIP_UNLESS_X11();
    WidgetShots::applyAppStyle();
    SwHotAppW page;
    page.resize(1000, 1500);
    page.refresh(QString());
    // loaded() looks at the sections alone, so the carousel's pictures are waited for separately;
    // otherwise the shot could be taken without them.
    QTRY_VERIFY(loaded(page) && page.hasCarouselImages());
    QVERIFY(!WidgetShots::save(&page, QStringLiteral("page-home")).isEmpty());
}

// Qt Test finds the test functions through the class's meta-object, whose generated code is
// included below because the class is defined in this source file.
ZZ_WIDGETS_TEST_MAIN(TestSwHotAppW)
#include "TestSwHotAppW.moc"
