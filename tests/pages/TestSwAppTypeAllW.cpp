// The group page against the sample store server: the load and its reply,
// the grid (columns, last row, margins), the resize rule, the select-all box
// and the selection, and overlapping loads. The task manager is the real one
// without package script or bus; app tasks are driven by its own signal.
#include "client/package/taskmanager.h"
#include "client/pages/groups/serialappwithcheckboxform.h"
#include "client/pages/groups/swapptypeallw.h"
#include "client/pictures/picturebudget.h"
#include "client/server/webimage.h"
#include "client/widgets/appactionarea.h"
#include "tests/support/sampleserver.h"
#include "tests/support/testenv.h"
#include "tests/widgets/widgetshots.h"
#include "tests/widgets/widgettestkit.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

const QString kApi = QStringLiteral("/VAM_DudoDavuDevozu");
const QString kGroupApps = kApi + QStringLiteral("/software/group/queryAllSoftwareListByGroupId");

// The ids come in the order of cards(), so comparing them with serverIds() checks the order of the
// cards as well as their number.
QStringList idsOf(const QList<SerialAppWithCheckBoxForm *> &cards)
{
    QStringList ids;
    for (SerialAppWithCheckBoxForm *card : cards)
        ids << card->appId();
    return ids;
}

// Builds count app records without the server, with distinct ids, titles and package names, for
// feeding straight into onDealWithAllApp(). The group id matters: a page that has loaded no group
// takes records with an empty one, while a page showing group 2 is expected to drop records of
// group 1.
QVector<APPDETAILS> madeUpApps(const QString &groupId, int count)
{
    QVector<APPDETAILS> apps(count);
    for (int i = 0; i < count; ++i) {
        apps[i].groupId = groupId;
        apps[i].id = QString::number(9000 + i);
        apps[i].title = QStringLiteral("应用%1").arg(i);
        apps[i].software = QStringLiteral("zz-made-up-%1").arg(i);
        apps[i].method = -1;
    }
    return apps;
}

QLabel *titleLabel(const SwAppTypeAllW &page)
{
    return page.findChild<QLabel *>(QStringLiteral("serialAppTitle_label"));
}

QCheckBox *allBox(const SwAppTypeAllW &page)
{
    return page.findChild<QCheckBox *>(QStringLiteral("show_cate_all_serialApp_check_checkBox"));
}

QLabel *picture(const SwAppTypeAllW &page)
{
    return page.findChild<QLabel *>(QStringLiteral("bigImage_label"));
}

// A title held by two checked cards is listed twice, which sameTitleTwiceIsRestoredTwice() relies
// on.
QStringList checkedTitles(const SwAppTypeAllW &page)
{
    QStringList out;
    for (SerialAppWithCheckBoxForm *card : page.cards()) {
        if (card->isChecked())
            out << card->appInfo().name;
    }
    return out;
}

// Every card lies inside the scroll area's visible width.
bool fullyVisible(const SwAppTypeAllW &page)
{
    QWidget *viewport = page.findChild<QScrollArea *>(QStringLiteral("scrollArea"))->viewport();
    for (SerialAppWithCheckBoxForm *card : page.cards()) {
        // The point at x = width() lies just past the card's last pixel, so a card that ends
        // exactly at the viewport's edge maps to viewport->width() and still counts as visible.
        if (card->mapTo(viewport, QPoint(card->width(), 0)).x() > viewport->width())
            return false;
    }
    return true;
}

} // namespace

// One sample server serves all the tests, while each test builds its own page on the stack. Checks
// that follow a call directly with QCOMPARE or QVERIFY demand that the page has reacted
// synchronously; the QTRY forms run the event loop and wait for replies, timers or decoding.
class TestSwAppTypeAllW : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void loadShowsTheGroupInTheRepliesOrder();
    void lastRowAndRightMargin_data();
    void lastRowAndRightMargin();
    void emptyReplyLeavesSelectAllDisabled();
    void narrowPageHasOneColumn();
    void pictureOfAnotherSchemeIsNotFetched();
    void widensToThreeColumnsKeepingTheChecks();
    void visibleCardCountFollowsTheHeight_data();
    void visibleCardCountFollowsTheHeight();
    void selectAllFollowsTheCards();
    void refreshOneClearsTheChecksAnEmptyOneKeepsThem();
    void sameTitleTwiceIsRestoredTwice();
    void quickGroupChangeShowsTheSecondGroupOnly();
    void repliesAndPicturesOfAnotherGroupAreDropped();
    void failedLoadIsRetried();
    void screenshot();

private:
    QString pictureOf(const QString &groupId) const;
    // A group that initTestCase() did not read gives an empty list, so open() would then wait for
    // zero cards and return before any reply.
    QStringList serverIds(const QString &groupId) const { return groupIds.value(groupId); }
    void open(SwAppTypeAllW &page, const QString &groupId, const QString &name);
    int groupRequests() const;

    // Declared before the server, so it is destroyed after it.
    std::unique_ptr<TestEnv::TempRoot> root;
    std::unique_ptr<SampleServer> server;
    QMap<QString, QStringList> groupIds; // the server's app ids of groups 1, 2 and 4
};

void TestSwAppTypeAllW::initTestCase()
{
    WidgetShots::init();
    // The kind of task manager is chosen before the first instance() call below, which creates the
    // one that all pages and the emitted signals share.
    WidgetTestKit::useInertTaskManager();
    root = std::make_unique<TestEnv::TempRoot>();
    server = std::make_unique<SampleServer>();
    QVERIFY(server->start(120000));
    QVERIFY(server->writeServerConfig(root->appDir()));
    TaskManager::instance();
    // The expected ids are read from the server itself instead of being written down here, so the
    // tests follow the sample data when it changes. A failure here makes Qt Test skip the whole
    // class.
    for (const QString groupId : {"1", "2", "4"}) {
        QByteArray body;
        QCOMPARE(server->request("GET", kGroupApps + QStringLiteral("?groupId=") + groupId, &body), 200);
        const QJsonArray apps = QJsonDocument::fromJson(body).object().value(QStringLiteral("result")).toArray();
        for (const QJsonValue &app : apps)
            groupIds[groupId] << app.toObject().value(QStringLiteral("id")).toString();
        // widensToThreeColumnsKeepingTheChecks() clicks the card at index 3, so it needs at least
        // four apps.
        QVERIFY(groupIds[groupId].size() > 3);
    }
}

// Runs before each test function and each data row. A failed check returns from a test early and
// leaves its fault set on the shared server, so the clearing is done here and not at the end of
// the tests.
void TestSwAppTypeAllW::init()
{
    server->clearFaults();
    server->clearLog();
}

QString TestSwAppTypeAllW::pictureOf(const QString &groupId) const
{
    return server->baseUrl() + QStringLiteral("/images/groups/%1.png").arg(groupId);
}

// Loads a group and waits until as many cards are shown as the server has apps. The picture may
// still be on its way, so tests that need it wait for it separately. A timeout only returns from
// this helper: the failure is recorded, but the calling test goes on.
void TestSwAppTypeAllW::open(SwAppTypeAllW &page, const QString &groupId, const QString &name)
{
    const int expected = serverIds(groupId).size();
    page.loadGroup(groupId, name, pictureOf(groupId));
    QTRY_COMPARE(page.cards().size(), expected);
}

int TestSwAppTypeAllW::groupRequests() const
{
    int n = 0;
    // The comparison yields 0 or 1, so n counts the matching entries. The log keeps path and query
    // apart, so requests for any group count.
    for (const QJsonValue &entry : server->requestLog())
        n += entry.toObject().value(QStringLiteral("path")).toString() == kGroupApps;
    return n;
}

void TestSwAppTypeAllW::loadShowsTheGroupInTheRepliesOrder()
{
    SwAppTypeAllW page;
    page.resize(900, 700);
    page.show();
    open(page, QStringLiteral("1"), QStringLiteral("装机必备"));
    // Forgets the request of the first load, so that the count below covers the change to group 2
    // alone.
    server->clearLog();
    page.loadGroup(QStringLiteral("2"), QStringLiteral("办公必备"), pictureOf(QStringLiteral("2")));
    // The new name at once, the old cards and picture gone.
    QCOMPARE(titleLabel(page)->text(), QStringLiteral("办公必备"));
    // No event loop has run since loadGroup(), so the page must have dropped the cards inside the
    // call and not on the reply.
    QVERIFY(page.cards().isEmpty());
    QVERIFY(picture(page)->pixmap(Qt::ReturnByValue).isNull());
    QTRY_COMPARE(idsOf(page.cards()), serverIds(QStringLiteral("2")));
    QTRY_VERIFY(!picture(page)->pixmap(Qt::ReturnByValue).isNull());
    // Checked only after both cards and picture have arrived, so a second list request sent along
    // the way would be counted too.
    QCOMPARE(groupRequests(), 1);
    for (const QJsonValue &entry : server->requestLog()) {
        if (entry.toObject().value(QStringLiteral("path")).toString() == kGroupApps)
            QCOMPARE(entry.toObject().value(QStringLiteral("query")).toString(), QStringLiteral("groupId=2"));
    }
    QVERIFY(allBox(page)->isEnabled());
    // With no app task running, each card can be checked.
    QCOMPARE(page.checkableCards(), page.cards().size());
}

// With two columns the last row starts at index (count - 1) / 2 * 2: seven apps give 6, six give 4
// and one gives 0. The cards from there on have no line below them. The margin is 16 only when
// there are more cards than the visible count; six apps is the boundary and still gives 26.
void TestSwAppTypeAllW::lastRowAndRightMargin_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("firstWithoutLine");
    QTest::addColumn<int>("rightMargin");
    // Two columns; the default visible count is 6.
    QTest::newRow("seven apps") << 7 << 6 << 16;
    QTest::newRow("six apps") << 6 << 4 << 26;
    QTest::newRow("one app") << 1 << 0 << 26;
}

void TestSwAppTypeAllW::lastRowAndRightMargin()
{
    QFETCH(int, count);
    QFETCH(int, firstWithoutLine);
    QFETCH(int, rightMargin);
    SwAppTypeAllW page;
    // This page has loaded no group, so the records carry an empty group id to be accepted.
    QVector<APPDETAILS> apps = madeUpApps(QString(), count);
    page.onDealWithAllApp(apps);
    const QList<SerialAppWithCheckBoxForm *> cards = page.cards();
    QCOMPARE(cards.size(), count);
    auto *grid = qobject_cast<QGridLayout *>(cards.first()->parentWidget()->layout());
    for (int i = 0; i < count; ++i) {
        // The grid fills row by row: card 5, for example, sits at row 5 / 2 = 2, column 5 % 2 = 1.
        QCOMPARE(grid->itemAtPosition(i / 2, i % 2)->widget(), cards.at(i));
        // The page is never shown here, so isVisible() would be false for every line. isHidden()
        // tells whether the line itself was hidden.
        QCOMPARE(cards.at(i)->findChild<QFrame *>(QStringLiteral("spiter_line"))->isHidden(), i >= firstWithoutLine);
    }
    auto *contents = page.findChild<QWidget *>(QStringLiteral("scrollAreaWidgetContents"));
    // The right margin is expected as the last item of the contents' layout; spacerItem() returns
    // null if something else stands there.
    auto *margin = contents->layout()->itemAt(contents->layout()->count() - 1)->spacerItem();
    QCOMPARE(margin->sizeHint().width(), rightMargin);
}

void TestSwAppTypeAllW::emptyReplyLeavesSelectAllDisabled()
{
    SwAppTypeAllW page;
    // Starts from a filled page, so that the empty grid below is a result of the second load.
    open(page, QStringLiteral("2"), QStringLiteral("办公必备"));
    // The reply is set for the path, so the test does not depend on what the server holds for
    // group 6.
    QVERIFY(server->setFaultBody(kGroupApps, R"({"code":200,"result":[]})"));
    page.loadGroup(QStringLiteral("6"), QStringLiteral("学习园地"), QString());
    QTRY_VERIFY(!allBox(page)->isEnabled());
    QCOMPARE(titleLabel(page)->text(), QStringLiteral("学习园地"));
    QVERIFY(page.cards().isEmpty());
    // Nothing to install: the button neither asks nor starts anything.
    page.findChild<QPushButton *>(QStringLiteral("show_cate_all_serialApp_onkeyInstall_pushButton"))->click();
    QList<TaskInfo> tasks;
    TaskManager::instance()->getTaskList(&tasks, false);
    QVERIFY(tasks.isEmpty());
}

void TestSwAppTypeAllW::narrowPageHasOneColumn()
{
    SwAppTypeAllW page;
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page, ZzWaitBounds::kMinimumMs));
    page.resize(300, 600);
    // Resizing a visible widget delivers the resize event at once, so the column count can be read
    // without waiting.
    QCOMPARE(page.columns(), 1);
    QVector<APPDETAILS> apps = madeUpApps(QString(), 3);
    page.onDealWithAllApp(apps);
    auto *grid = qobject_cast<QGridLayout *>(page.cards().first()->parentWidget()->layout());
    QCOMPARE(grid->columnCount(), 1);
    QCOMPARE(grid->rowCount(), 3);
    // With one column each row holds one card, so only the last card, index 2, lacks the line.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(page.cards().at(i)->findChild<QFrame *>(QStringLiteral("spiter_line"))->isHidden(), i == 2);
}

void TestSwAppTypeAllW::pictureOfAnotherSchemeIsNotFetched()
{
    SwAppTypeAllW page;
    // The file exists, so a missing file is not what stops the fetch. It is no image, however, so
    // an empty picture alone would prove little; the expected warning is the real evidence that
    // the address was skipped.
    const QString address = QStringLiteral("file://") + TestEnv::sourceDir() + QStringLiteral("/README.md");
    // An ignored message that never appears fails the test, so this line also demands the warning.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("group picture.*skipped")));
    page.loadGroup(QStringLiteral("2"), QStringLiteral("办公必备"), address);
    QTRY_COMPARE(page.cards().size(), serverIds(QStringLiteral("2")).size());
    QVERIFY(picture(page)->pixmap(Qt::ReturnByValue).isNull());
}

void TestSwAppTypeAllW::widensToThreeColumnsKeepingTheChecks()
{
    SwAppTypeAllW page;
    page.resize(900, 700);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page, ZzWaitBounds::kMinimumMs));
    open(page, QStringLiteral("2"), QStringLiteral("办公必备"));
    QCOMPARE(page.columns(), 2);
    // The part of the page's width that the grid does not get. Adding it to a wanted grid width
    // gives the page width to resize to.
    const int margins = page.width() - page.gridWidth();
    // The cards 0 and 3 are checked because card 3 changes its place: row 1, column 1 in two
    // columns becomes row 1, column 0 in three.
    page.cards().at(0)->checkBox()->click();
    page.cards().at(3)->checkBox()->click();
    const QStringList checked = checkedTitles(page);
    QCOMPARE(checked.size(), 2);

    // Within the same column count nothing reloads.
    server->clearLog();
    page.resize(910, 700);
    page.resize(920, 720);
    // That no request is sent can only be seen by letting time pass; a QTRY check for zero would
    // succeed at once.
    QTest::qWait(200);
    QCOMPARE(groupRequests(), 0);

    // A burst of widths ends in one reload with three columns. Until its
    // answer the two-column cards stay, as many as the new ones.
    const auto gridColumns = [&page] {
        const QList<SerialAppWithCheckBoxForm *> cards = page.cards();
        const auto *grid = cards.isEmpty() ? nullptr
                                           : qobject_cast<QGridLayout *>(cards.first()->parentWidget()->layout());
        return grid ? grid->columnCount() : 0;
    };
    // Three columns need a grid of 3 * 380 = 1140. A page 1100 wide is below that and stays at two
    // columns, while the other two widths give grids of 1140 and 1150 and so three.
    for (int w : {1100, 1140 + margins, 1150 + margins})
        page.resize(w, 700);
    QCOMPARE(page.columns(), 3);
    // The picture is 450 high with three columns and 250 with two, as the way back below shows.
    QTRY_COMPARE(picture(page)->height(), 450);
    QTRY_COMPARE(gridColumns(), 3);
    QCOMPARE(page.cards().size(), serverIds(QStringLiteral("2")).size());
    // The log was last cleared before the small resizes, so this one request stands for all the
    // widths since then.
    QCOMPARE(groupRequests(), 1);
    auto *grid = qobject_cast<QGridLayout *>(page.cards().first()->parentWidget()->layout());
    // Position (0, 2) exists only in a grid of three columns, and the third card must have moved
    // up into it.
    QCOMPARE(grid->itemAtPosition(0, 2)->widget(), page.cards().at(2));
    QCOMPARE(checkedTitles(page), checked);
    QCOMPARE(page.checkedCards(), 2);
    // Every card lies inside the visible width: nothing is cut off.
    QTRY_VERIFY(page.cards().last()->isVisible());
    QVERIFY(fullyVisible(page));

    // The way back goes through a reload as well, so the checks have to survive a second time.
    page.resize(900, 700);
    QTRY_COMPARE(picture(page)->height(), 250);
    QTRY_COMPARE(page.columns(), 2);
    QTRY_COMPARE(gridColumns(), 2);
    QTRY_COMPARE(checkedTitles(page), checked);
}

// Both rows expect four rows of cards: 3 * 4 = 12 and 2 * 4 = 8. The picture is 450 high with
// three columns and 250 with two, so 800 - 450 and 600 - 250 both leave 350 for the rest of the
// page.
void TestSwAppTypeAllW::visibleCardCountFollowsTheHeight_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("visible");
    QTest::newRow("three columns, 800 high") << 3 << 800 << 12;
    QTest::newRow("two columns, 600 high") << 2 << 600 << 8;
}

void TestSwAppTypeAllW::visibleCardCountFollowsTheHeight()
{
    QFETCH(int, columns);
    QFETCH(int, height);
    QFETCH(int, visible);
    SwAppTypeAllW page;
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page, ZzWaitBounds::kMinimumMs));
    const int margins = page.width() - page.gridWidth();
    // From one column, so that the wanted count is a change.
    page.resize(300, height);
    // One column takes 380 of the grid's width, so the grid becomes exactly 760 or 1140 wide, the
    // least that holds the wanted columns.
    page.resize(columns * 380 + margins, height);
    QCOMPARE(page.columns(), columns);
    QCOMPARE(page.visibleCards(), visible);
}

void TestSwAppTypeAllW::selectAllFollowsTheCards()
{
    SwAppTypeAllW page;
    open(page, QStringLiteral("2"), QStringLiteral("办公必备"));
    const QList<SerialAppWithCheckBoxForm *> cards = page.cards();
    const QString busy = cards.at(1)->appInfo().pkgName;
    // Emitting the task manager's own signal stands in for a real task: the card whose package
    // name matches becomes busy. The checks that follow do not wait, so the page must react within
    // the emit.
    emit TaskManager::instance()->dataChanged(busy, TaskWaiting, 0, 0);
    QCOMPARE(page.checkableCards(), cards.size() - 1);

    // The click checks each card except the busy one. The box still counts as fully checked, since
    // only the cards that can be checked matter for its state.
    allBox(page)->click();
    for (int i = 0; i < cards.size(); ++i)
        QCOMPARE(cards.at(i)->isChecked(), i != 1);
    QCOMPARE(allBox(page)->checkState(), Qt::Checked);
    QCOMPARE(page.selection().size(), cards.size() - 1);

    cards.at(0)->checkBox()->click();
    // One missing check clears the box entirely; a partially checked state is not expected.
    QCOMPARE(allBox(page)->checkState(), Qt::Unchecked);
    cards.at(0)->checkBox()->click();
    QCOMPARE(allBox(page)->checkState(), Qt::Checked);

    // The busy app's task ends: its box is free again, unchecked.
    emit TaskManager::instance()->dataChanged(busy, TaskCancelled, 0, 0);
    QVERIFY(cards.at(1)->isCheckEnabled());
    QVERIFY(!cards.at(1)->isChecked());
    // Card 1 can be checked again but is not, so the cards are no longer all selected and the box
    // has to drop its check, although no card was clicked.
    QCOMPARE(allBox(page)->checkState(), Qt::Unchecked);

    // Every app busy: nothing left to select.
    for (SerialAppWithCheckBoxForm *card : cards)
        emit TaskManager::instance()->dataChanged(card->appInfo().pkgName, TaskWaiting, 0, 0);
    // A card that becomes busy loses its check, so the selection empties along with the last card
    // that could be checked.
    QVERIFY(!allBox(page)->isEnabled());
    QVERIFY(page.selection().isEmpty());
    for (SerialAppWithCheckBoxForm *card : cards)
        emit TaskManager::instance()->dataChanged(card->appInfo().pkgName, TaskCancelled, 0, 0);
    QVERIFY(allBox(page)->isEnabled());
}

void TestSwAppTypeAllW::refreshOneClearsTheChecksAnEmptyOneKeepsThem()
{
    SwAppTypeAllW page;
    open(page, QStringLiteral("1"), QStringLiteral("装机必备"));
    page.cards().at(0)->checkBox()->click();
    page.cards().at(2)->checkBox()->click();
    const QStringList checked = checkedTitles(page);
    // Keeps the card pointers to recognise a reload: the reply creates new cards, so the list
    // differs even when the apps are the same. The old pointers are only compared and must not be
    // dereferenced, as their cards may be gone by then.
    const QList<SerialAppWithCheckBoxForm *> before = page.cards();

    // A reload keeps the cards until the answer.
    page.refresh(QString());
    // An empty id reloads the group already shown; the cards stay in place until the reply and the
    // checks are carried over to the new ones.
    QCOMPARE(page.cards(), before);
    QTRY_VERIFY(page.cards() != before);
    QCOMPARE(page.cards().size(), serverIds(QStringLiteral("1")).size());
    QCOMPARE(checkedTitles(page), checked);
    QCOMPARE(titleLabel(page)->text(), QStringLiteral("装机必备"));

    // Naming the group starts it afresh, even when it is the one shown: the cards go at once and
    // the checks are not restored.
    page.refresh(QStringLiteral("1"));
    QVERIFY(page.cards().isEmpty());
    QTRY_COMPARE(page.cards().size(), serverIds(QStringLiteral("1")).size());
    QVERIFY(checkedTitles(page).isEmpty());
    QVERIFY(page.selection().isEmpty());
    QCOMPARE(allBox(page)->checkState(), Qt::Unchecked);
}

void TestSwAppTypeAllW::sameTitleTwiceIsRestoredTwice()
{
    SwAppTypeAllW page;
    QVector<APPDETAILS> apps = madeUpApps(QString(), 3);
    // Cards 0 and 2 now share a title but keep different ids and package names.
    apps[2].title = apps[0].title;
    page.onDealWithAllApp(apps);
    page.cards().at(0)->checkBox()->click();
    // The second fill gets its own copy, so the comparison below reads titles from a vector that
    // this call was not given.
    QVector<APPDETAILS> again = apps;
    page.onDealWithAllApp(again);
    // Only card 0 was clicked, yet both cards of that title come back checked, because checks are
    // restored by title. The inner parentheses keep the macro from splitting the braced list at
    // its comma.
    QCOMPARE(checkedTitles(page), (QStringList{apps[0].title, apps[0].title}));
}

void TestSwAppTypeAllW::quickGroupChangeShowsTheSecondGroupOnly()
{
    SwAppTypeAllW page;
    // The delay keeps the first request open long enough for the second load to start before its
    // reply.
    QVERIFY(server->setFault(kGroupApps, QStringLiteral("delay"), 1500));
    page.loadGroup(QStringLiteral("1"), QStringLiteral("装机必备"), pictureOf(QStringLiteral("1")));
    // Waits until the first request has reached the server; otherwise the second load might
    // replace it before it was sent, and no replies would overlap.
    QTRY_COMPARE(groupRequests(), 1);
    page.loadGroup(QStringLiteral("2"), QStringLiteral("办公必备"), pictureOf(QStringLiteral("2")));
    // The first group's reply comes first and must not fill the page.
    QTRY_VERIFY(!page.cards().isEmpty());
    // The page was empty until now, so the first cards to appear are the ones compared. Had the
    // reply for group 1 been accepted, its ids would show up here.
    QCOMPARE(idsOf(page.cards()), serverIds(QStringLiteral("2")));
    QCOMPARE(titleLabel(page)->text(), QStringLiteral("办公必备"));
}

void TestSwAppTypeAllW::repliesAndPicturesOfAnotherGroupAreDropped()
{
    SwAppTypeAllW page;
    open(page, QStringLiteral("2"), QStringLiteral("办公必备"));
    QTRY_VERIFY(!picture(page)->pixmap(Qt::ReturnByValue).isNull());
    const QStringList shown = idsOf(page.cards());
    // Records marked with group 1 while the page shows group 2, as a late reply would bring them.
    QVector<APPDETAILS> other = madeUpApps(QStringLiteral("1"), 3);
    page.onDealWithAllApp(other);
    QCOMPARE(idsOf(page.cards()), shown);

    // The page's own fetcher is a child object, so its signal can be emitted by hand to deliver a
    // picture for any address without a download.
    auto *fetcher = page.findChild<WebImage *>();
    const QByteArray red = WidgetTestKit::picture(20, 10, Qt::red);
    const QByteArray green = WidgetTestKit::picture(20, 10, Qt::green);
    // Reads the picture that is shown at the moment of each call, so QTRY_COMPARE sees it change.
    const auto corner = [&] { return picture(page)->pixmap(Qt::ReturnByValue).toImage().pixelColor(0, 0); };
    // The same address spelled differently is the group's picture.
    const QString respelled = pictureOf(QStringLiteral("2")).replace(QStringLiteral("/groups/"),
                                                                      QStringLiteral("/./groups/"));
    emit fetcher->sigFinished(respelled, red);
    QTRY_COMPARE(corner(), QColor(Qt::red));
    // Pictures decode one after another: once a later one is back, the
    // other group's would have landed.
    emit fetcher->sigFinished(pictureOf(QStringLiteral("1")), green);
    bool later = false;
    // Queued after the green picture, so when this callback runs, a green one that had been
    // accepted would already be on the page.
    PictureBudget::decodeLater(red, QSize(), &page, [&](const QImage &) { later = true; });
    QTRY_VERIFY(later);
    QCOMPARE(corner(), QColor(Qt::red));
}

void TestSwAppTypeAllW::failedLoadIsRetried()
{
    QVERIFY(server->setFault(kGroupApps, QStringLiteral("500")));
    SwAppTypeAllW page;
    page.loadGroup(QStringLiteral("2"), QStringLiteral("办公必备"), QString());
    QTRY_VERIFY(page.isRetryPending());
    // The first retry is due after 1000 ms. The delay is read right after the retry was seen
    // pending, before it can fire.
    QCOMPARE(page.pendingRetryDelay(), 1000);
    // Nothing shown yet: the grid's place says why.
    QVERIFY(page.findChild<QLabel *>(QStringLiteral("loadFailure_label")));
    // From here the server answers normally, and the page must recover through its own retry; the
    // test does not load the group again.
    server->clearFaults();
    QTRY_COMPARE(page.cards().size(), serverIds(QStringLiteral("2")).size());
    QCOMPARE(titleLabel(page)->text(), QStringLiteral("办公必备"));
    QVERIFY(!page.findChild<QLabel *>(QStringLiteral("loadFailure_label")));

    // A reload keeps the cards while the server holds its request.
    QList<SerialAppWithCheckBoxForm *> shown = page.cards();
    QVERIFY(server->setFault(kGroupApps, QStringLiteral("hold")));
    page.refresh(QString());
    // Waits until the request is at the server and unanswered, so that the comparison below falls
    // in the middle of the reload and not before it.
    QTRY_VERIFY(!server->allAnswered(kGroupApps));
    QCOMPARE(page.cards(), shown);
    server->clearFaults();
    // The number of cards is the same before and after, so only the changed pointers show that the
    // new reply has arrived.
    QTRY_VERIFY(page.cards().size() == shown.size() && page.cards() != shown);

    // A reload that fails keeps the cards and says why beside the title,
    // until the server answers again.
    shown = page.cards();
    QVERIFY(server->setFault(kGroupApps, QStringLiteral("500")));
    page.refresh(QString());
    QTRY_VERIFY(page.isRetryPending());
    QCOMPARE(page.cards(), shown);
    // The page is not shown in this test, so isVisible() would be false in any case. isVisibleTo()
    // tells whether the label would be seen if the page were.
    QVERIFY(page.failureNoteLabel()->isVisibleTo(&page));
    server->clearFaults();
    QTRY_VERIFY(page.cards().size() == shown.size() && page.cards() != shown);
    QVERIFY(!page.failureNoteLabel()->isVisibleTo(&page));
}

void TestSwAppTypeAllW::screenshot()
{
    ZZ_SKIP_UNLESS_X11();
    WidgetShots::applyAppStyle();
    SwAppTypeAllW page;
    page.resize(832, 900);
    page.show();
    open(page, QStringLiteral("2"), QStringLiteral("办公必备"));
    QTRY_VERIFY(!picture(page)->pixmap(Qt::ReturnByValue).isNull());
    page.cards().at(0)->checkBox()->click();
    page.cards().at(2)->checkBox()->click();
    // Gives one card the look of a running download at 40 percent, next to the checked and the
    // idle ones.
    emit TaskManager::instance()->dataChanged(page.cards().at(4)->appInfo().pkgName, TaskDownloading, 40, 0);
    QVERIFY(!WidgetShots::save(&page, QStringLiteral("page-group")).isEmpty());
    page.resize(1300, 900);
    QTRY_COMPARE(picture(page)->height(), 450);
    // The wider page reloads its group, so the second shot waits until both the cards and the
    // picture are there.
    QTRY_VERIFY(page.cards().size() == serverIds(QStringLiteral("2")).size()
                && !picture(page)->pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(!WidgetShots::save(&page, QStringLiteral("page-group-wide")).isEmpty());
}

// The class with Q_OBJECT is defined in this .cpp, so its generated moc code has to be included
// here, after the class.
ZZ_WIDGETS_TEST_MAIN(TestSwAppTypeAllW)
#include "TestSwAppTypeAllW.moc"
