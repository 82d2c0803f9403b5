// Every place that binds an install or open action to an app drops that
// action when its app changes, and shows none until the new app's record
// has arrived: the detail page (opened directly or from a related app), the
// search rows, the group page's check-box cards, the home page's cards and
// the driver cards, each loading app A fully and then app B whose record the sample store server refuses (500)
// or holds back. Nothing may be installed meanwhile.
#include "client/package/taskmanager.h"
#include "client/pages/catalogue/swsearchresult.h"
#include "client/pages/detail/relatedappw.h"
#include "client/pages/detail/swappdetailw.h"
#include "client/pages/drivers/swdriverw.h"
#include "client/pages/home/swhotappw.h"
#include "client/pages/groups/swapptypeallw.h"
#include "client/widgets/appactionarea.h"
#include "client/base/shellresources.h"
#include "tests/pages/detailfixture.h"
#include "tests/support/testmain.h"
#include "tests/widgets/widgetshots.h"

#include <QDeadlineTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const QString kDetail = QStringLiteral("/VAM_DudoDavuDevozu/software/getSoftwareById");
const QString kSearch = QStringLiteral("/VAM_DudoDavuDevozu/software/queryPageListByCategoryId");
const QString kSearchDrivers = QStringLiteral("/VAM_DudoDavuDevozu/drive/driveInfo/queryPageListByCategoryId");
const QString kDrivers = kSearchDrivers;
const QStringList kHomeLists{QStringLiteral("/VAM_DudoDavuDevozu/software/group/queryAllList"),
                             QStringLiteral("/VAM_DudoDavuDevozu/software/recommend/queryListByType"),
                             QStringLiteral("/VAM_DudoDavuDevozu/software/group/querySoftwareListByGroupId"),
                             QStringLiteral("/VAM_DudoDavuDevozu/software/group/queryTop6SoftwareListByGroupId")};
const QString kGroupApps = QStringLiteral("/VAM_DudoDavuDevozu/software/group/queryAllSoftwareListByGroupId");

// The install and open buttons a user can see on the page.
QList<QPushButton *> visibleActions(const QWidget *page)
{
    QList<QPushButton *> out;
    for (QPushButton *b : page->findChildren<QPushButton *>()) {
        const QString text = b->text();
        if ((text == QStringLiteral("安装") || text == QStringLiteral("打开")) && b->isVisibleTo(page))
            out << b;
    }
    return out;
}

// Every push button of the page with its text and visibility, for failures.
QString buttons(const QWidget *page)
{
    QStringList out;
    for (QPushButton *b : page->findChildren<QPushButton *>())
        out << QStringLiteral("%1:%2:%3").arg(b->objectName(), b->text()).arg(b->isVisibleTo(page));
    return out.join(QLatin1Char(' '));
}

// Runs the event loop a pass at a time until the page shows an action, so
// the test goes on in the turn its first action appears. A polling wait
// lets the load go on meanwhile: the home page, whose cards come section by
// section, may end its load first, and a failed reload then keeps them.
void untilAnActionShows(const QWidget *page)
{
    QTimer wake; // the bound is looked at even while nothing happens
    wake.start(50);
    QDeadlineTimer bound(ZzWaitBounds::kMinimumMs);
    while (visibleActions(page).isEmpty() && !bound.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

int taskCount()
{
    QList<TaskInfo> running, finished;
    TaskManager::instance()->getTaskList(&running, false);
    TaskManager::instance()->getTaskList(&finished, true);
    return running.size() + finished.size();
}

int logged(const SampleServer &server, const QString &path)
{
    int n = 0;
    for (const QJsonValue &entry : server.requestLog())
        n += entry.toObject().value(QStringLiteral("path")).toString() == path;
    return n;
}

// One place: how to make its page, open app A, and open app B.
struct Place
{
    std::function<SwRootW *()> make;
    std::function<void(SwRootW *)> openA;
    std::function<void(SwRootW *)> openB;
    QStringList paths; // the requests that carry B's record
};

void search(SwRootW *page, const QString &keyword)
{
    QString k = keyword;
    static_cast<swSearchResult *>(page)->slotsGetSearchKeyword(k);
}

void openDriverCategory(SwRootW *page, const QString &id)
{
    DRIVERCATEGORY category;
    category.id = id;
    category.name = QStringLiteral("类别");
    static_cast<SwDriverW *>(page)->slotGetSortName(category);
}

void openGroup(SwRootW *page, const QString &id)
{
    static_cast<SwAppTypeAllW *>(page)->onGroupQueryAllList(id, QStringLiteral("组"), QString());
}

Place place(const QString &name)
{
    const auto detail = [] { return new SwAppDetailW; };
    if (name == QLatin1String("detail"))
        return {detail, [](SwRootW *p) { p->refresh(QStringLiteral("1007")); },
                [](SwRootW *p) { p->refresh(QStringLiteral("1016")); }, {kDetail}};
    if (name == QLatin1String("related app"))
        return {detail, [](SwRootW *p) { p->refresh(QStringLiteral("1007")); },
                [](SwRootW *p) {
                    auto *card = p->findChild<relatedAppW *>();
                    QVERIFY(card);
                    // Filled a moment after it is laid out.
                    QTRY_VERIFY(!card->findChild<QLabel *>(QStringLiteral("name_label"))->text().isEmpty());
                    card->findChild<QPushButton *>()->click();
                },
                {kDetail}};
    if (name == QLatin1String("search"))
        return {[] { return new swSearchResult; }, [](SwRootW *p) { search(p, QStringLiteral("zz")); },
                [](SwRootW *p) { search(p, QStringLiteral("日历")); }, {kSearch, kSearchDrivers}};
    if (name == QLatin1String("home"))
        return {[] { return new SwHotAppW; }, [](SwRootW *p) { p->refresh(QString()); },
                [](SwRootW *p) { p->refresh(QString()); }, kHomeLists};
    if (name == QLatin1String("drivers"))
        return {[] { return new SwDriverW; }, [](SwRootW *p) { p->refresh(QString()); },
                [](SwRootW *p) { openDriverCategory(p, QStringLiteral("3")); }, {kDrivers}};
    return {[] { return new SwAppTypeAllW; }, [](SwRootW *p) { openGroup(p, QStringLiteral("2")); },
            [](SwRootW *p) { openGroup(p, QStringLiteral("4")); }, {kGroupApps}};
}

} // namespace

class TestActionsFollowTheirApp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void noActionWhileTheNextAppFailsToLoad_data();
    void noActionWhileTheNextAppFailsToLoad();
    void heldRecordShowsItsOwnActionOnArrival();

private:
    DetailFixture fixture;
};

void TestActionsFollowTheirApp::initTestCase()
{
    initShellResources();
    WidgetShots::init();
    QString problem;
    QVERIFY2(fixture.setUp(&problem), qPrintable(problem));
}

void TestActionsFollowTheirApp::init()
{
    fixture.server.clearFaults();
}

void TestActionsFollowTheirApp::noActionWhileTheNextAppFailsToLoad_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("fault");
    for (const char *where : {"detail", "related app", "search", "group", "home", "drivers"}) {
        for (const char *fault : {"500", "hold"})
            QTest::addRow("%s, %s", where, fault) << where << fault;
    }
}

void TestActionsFollowTheirApp::noActionWhileTheNextAppFailsToLoad()
{
    QFETCH(QString, where);
    QFETCH(QString, fault);
    const Place p = place(where);
    std::unique_ptr<SwRootW> page(p.make());
    page->resize(900, 700);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    const int tasksBefore = taskCount();

    p.openA(page.get());
    untilAnActionShows(page.get());
    QTRY_VERIFY2(!visibleActions(page.get()).isEmpty(), qPrintable(buttons(page.get())));

    for (const QString &path : p.paths)
        QVERIFY(fixture.server.setFault(path, fault));
    const int asked = logged(fixture.server, p.paths.first());
    p.openB(page.get());
    if (fault == QLatin1String("500"))
        QTRY_VERIFY(page->isRetryPending());
    else
        QTRY_VERIFY(logged(fixture.server, p.paths.first()) > asked);

    const QList<QPushButton *> left = visibleActions(page.get());
    QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("%1 action(s) left, \"%2\"")
                                            .arg(left.size())
                                            .arg(left.isEmpty() ? QString() : left.first()->text())));
    // Whatever the user clicks in the header now installs nothing.
    for (QPushButton *b : page->findChildren<QPushButton *>()) {
        if (b->isVisibleTo(page.get()) && b->isEnabled() && b->objectName().contains(QLatin1String("Action")))
            b->click();
    }
    QCoreApplication::processEvents();
    QCOMPARE(taskCount(), tasksBefore);
    if (where == QLatin1String("detail") && fault == QLatin1String("500"))
        WidgetShots::save(page.get(), QStringLiteral("detail-after-failed-load"));
    fixture.server.clearFaults();
}

// Once the record held back arrives, the page offers the action of that app.
void TestActionsFollowTheirApp::heldRecordShowsItsOwnActionOnArrival()
{
    SwAppDetailW page;
    page.resize(900, 700);
    page.show();
    page.refresh(QStringLiteral("1007"));
    QTRY_VERIFY(!visibleActions(&page).isEmpty());
    QVERIFY(fixture.server.setFault(kDetail, QStringLiteral("hold")));
    page.refresh(QStringLiteral("1016"));
    QTRY_VERIFY(logged(fixture.server, kDetail) >= 2);
    QVERIFY(visibleActions(&page).isEmpty());
    fixture.server.clearFaults();
    QTRY_VERIFY(!visibleActions(&page).isEmpty());
    QCOMPARE(page.findChild<AppActionArea *>()->app().id, QStringLiteral("1016"));
}

ZZ_TEST_MAIN(TestActionsFollowTheirApp)
#include "TestActionsFollowTheirApp.moc"
