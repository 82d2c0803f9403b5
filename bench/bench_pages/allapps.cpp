// The all-apps page against the sample store server with a generated
// catalogue of 20 categories and about 550 apps, offscreen:
//  "allapps"        a page of 1920x1080 (44 cards) from the reply to laid
//                   out and painted (goal: as the group page, at most 80 ms
//                   for 20 cards and 250 ms for 100);
//  "allapps-state"  one task's state change with 500 cards alive across
//                   twelve pages (goal: at most 50 us plus the owner's
//                   repaint, no layout pass elsewhere);
//  "allapps-drag"   a height drag across six page sizes within 300 ms
//                   (goal: one page request).
#include "benchsection.h"

#include "client/package/taskmanager.h"
#include "client/pages/catalogue/swallappw.h"
#include "client/base/shellresources.h"
#include "client/widgets/hotappform.h"
#include "tests/pages/allappscatalogue.h"
#include "tests/support/sampleserver.h"
#include "tests/support/testenv.h"
#include "tests/widgets/widgettestkit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

const QString kPageList = QStringLiteral("/VAM_DudoDavuDevozu/software/queryPageListByCategoryId");

// One sample server and application directory for every section.
struct Fixture
{
    QTemporaryDir dir;
    std::unique_ptr<TestEnv::TempRoot> root;
    std::unique_ptr<SampleServer> server;

    bool start()
    {
        WidgetTestKit::useInertTaskManager();
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.warning=false"));
        root = std::make_unique<TestEnv::TempRoot>();
        const QString catalogue = dir.filePath(QStringLiteral("catalogue.json"));
        if (!AllAppsCatalogue::write(catalogue, 20, 8, 500))
            return false;
        server = std::make_unique<SampleServer>(QStringList{
            QStringLiteral("--catalogue"), catalogue, QStringLiteral("--no-repo"),
            QStringLiteral("--catalogue-builder"), QStringLiteral("/nonexistent/zz-catalogue-builder")});
        initShellResources();
        qApp->setStyleSheet(shellStyleSheet());
        return server->start(300000) && server->writeServerConfig(root->appDir());
    }
};

Fixture *theFixture = nullptr;

// Started on first use; stopped with the application, so that no server
// outlives the program.
Fixture *fixture()
{
    if (!theFixture) {
        theFixture = new Fixture;
        qAddPostRoutine([] {
            delete theFixture;
            theFixture = nullptr;
        });
        if (!theFixture->start())
            Bench::fail("the sample store server did not start");
    }
    return theFixture;
}

int cardCount(const SwAllAppW &page)
{
    return page.cardArea()->findChildren<HotAppForm *>(QString(), Qt::FindDirectChildrenOnly).size();
}

bool loaded(const SwAllAppW &page)
{
    return !page.isLoading() && page.shownCategoryId().isEmpty() && cardCount(page) == page.pageSizeValue();
}

std::unique_ptr<SwAllAppW> loadedPage(int width, int height)
{
    auto page = std::make_unique<SwAllAppW>();
    page->resize(width, height);
    page->show();
    if (!QTest::qWaitFor([&] { return loaded(*page); }, 60000))
        Bench::fail("the page did not load within a minute");
    return page;
}

// One server page of every category, fetched by a REST client of our own.
struct Reply
{
    QVector<APPDETAILS> apps;
    APPSORTINFO info;
};

Reply fetch(int pageSize)
{
    Http_conn conn;
    Reply reply;
    bool done = false;
    QObject::connect(&conn, &Http_conn::sigQueryPageListByCategoryIdFinished,
                     [&](const QString &, QVector<APPDETAILS> &apps, const APPSORTINFO &info) {
                         reply.apps = apps;
                         reply.info = info;
                         done = true;
                     });
    queryPageListByID query;
    query.orderWay = QStringLiteral("totalDownloadedCount");
    query.pageNo = 1;
    query.pageSize = pageSize;
    conn.httpQueryPageListsByCategoryID(query);
    if (!QTest::qWaitFor([&] { return done; }, 60000))
        Bench::fail("no page reply within a minute");
    return reply;
}

// Feeds a reply to the page and lays it out and paints it, as the event
// loop would on the screen.
void showReply(SwAllAppW &page, Reply reply)
{
    page.slotGetAppDetails(QString(), reply.apps, reply.info, page.askedFor());
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QImage image(page.size(), QImage::Format_ARGB32_Premultiplied);
    page.render(&image);
}

void pageFromReply()
{
    fixture();
    std::unique_ptr<SwAllAppW> page = loadedPage(1920, 1080);
    const Reply reply = fetch(page->pageSizeValue());
    showReply(*page, reply); // warm caches
    std::vector<double> times;
    for (int run = 0; run < 7; ++run) {
        QElapsedTimer timer;
        timer.start();
        showReply(*page, reply);
        times.push_back(timer.nsecsElapsed() / 1e6);
        QApplication::processEvents();
    }
    std::sort(times.begin(), times.end());
    std::printf("all-apps page 1920x1080 (%d columns, %d cards) from the reply to laid out and painted: "
                "%.1f ms (goal: at most 80 ms for 20 cards, 250 ms for 100)\n",
                page->columnCount(), cardCount(*page), times[times.size() / 2]);
}

// Counts paint events per widget and layout passes.
class EventCounter : public QObject
{
public:
    QSet<QWidget *> painted;
    QSet<QWidget *> laidOut;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            painted.insert(static_cast<QWidget *>(o));
        else if (e->type() == QEvent::LayoutRequest)
            laidOut.insert(static_cast<QWidget *>(o));
        return false;
    }
};

HotAppForm *cardOf(QWidget *w)
{
    while (w && !qobject_cast<HotAppForm *>(w))
        w = w->parentWidget();
    return static_cast<HotAppForm *>(w);
}

void stateChange()
{
    fixture();
    const int pages = 12;
    std::vector<std::unique_ptr<SwAllAppW>> shown;
    for (int i = 0; i < pages; ++i)
        shown.push_back(loadedPage(1920, 1080)); // 44 cards each
    const Reply all = fetch(pages * 44);
    for (int i = 0; i < pages; ++i) {
        Reply slice{all.apps.mid(i * 44, 44), all.info};
        showReply(*shown[i], slice);
    }
    QApplication::processEvents();
    int cards = 0;
    EventCounter counter;
    for (auto &page : shown) {
        cards += cardCount(*page);
        page->installEventFilter(&counter);
        for (QWidget *w : page->findChildren<QWidget *>())
            w->installEventFilter(&counter);
    }
    const QString pkg = all.apps.at(5 * 44 + 7).software;
    TaskManager *tm = TaskManager::instance();
    emit tm->dataChanged(pkg, 2, 1, 1000); // the owner's first ring
    QTest::qWait(500);
    for (QWidget *w : shown[5]->findChildren<QWidget *>())
        w->installEventFilter(&counter);
    // Icons arrive from the server for a while; start once the pages are
    // quiet.
    for (int tries = 0; tries < 50; ++tries) {
        counter.painted.clear();
        counter.laidOut.clear();
        QTest::qWait(300);
        if (counter.painted.isEmpty() && counter.laidOut.isEmpty())
            break;
    }
    counter.painted.clear();
    counter.laidOut.clear();

    const int runs = 2000;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < runs; ++i)
        emit tm->dataChanged(pkg, 2, 2 + i % 97, 1000);
    const double perChange = timer.nsecsElapsed() / 1e3 / runs;
    QApplication::processEvents();
    // The owner's region also repaints its see-through ancestors; what
    // counts is that no other card paints.
    int paintedElsewhere = 0;
    int ancestorsPainted = 0;
    int layoutsElsewhere = 0;
    for (QWidget *w : qAsConst(counter.painted)) {
        HotAppForm *card = cardOf(w);
        paintedElsewhere += card && card->appInfo().pkgName != pkg;
        ancestorsPainted += !card;
    }
    for (QWidget *w : qAsConst(counter.laidOut)) {
        HotAppForm *card = cardOf(w);
        layoutsElsewhere += !card || card->appInfo().pkgName != pkg;
    }
    std::printf("one task's state change with %d cards alive on %d pages: %.2f us (goal at most 50 us plus "
                "the owner's repaint); widgets of other cards repainted %d, layout passes outside the owner "
                "card %d (goal 0 and 0); see-through ancestors repainted under the owner %d\n",
                cards, pages, perChange, paintedElsewhere, layoutsElsewhere, ancestorsPainted);
}

void heightDrag()
{
    Fixture *f = fixture();
    std::unique_ptr<SwAllAppW> page = loadedPage(1200, 700);
    QApplication::processEvents();
    QTest::qWait(500);
    f->server->clearLog();
    QElapsedTimer timer;
    timer.start();
    for (int height : {760, 840, 920, 1000, 1080, 1160}) {
        page->resize(1200, height);
        QTest::qWait(40);
    }
    const qint64 dragMs = timer.elapsed();
    if (!QTest::qWaitFor([&] { return loaded(*page) && page->pageSizeValue() == page->columnCount() * 12; },
                         60000))
        Bench::fail("the page did not settle within a minute");
    QTest::qWait(500);
    int requests = 0;
    for (const QJsonValue &entry : f->server->requestLog())
        requests += entry.toObject().value(QStringLiteral("path")).toString() == kPageList;
    std::printf("a height drag across six page sizes in %lld ms: %d page request(s) (goal 1)\n", dragMs,
                requests);
}

} // namespace

ZZ_BENCH_SECTION("allapps", pageFromReply);
ZZ_BENCH_SECTION("allapps-state", stateChange);
ZZ_BENCH_SECTION("allapps-drag", heightDrag);
