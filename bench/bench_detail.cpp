// The app detail page against the sample store server (offscreen):
//   load    refresh(id) until the facts and the action area are shown (goal 0.1 s)
//   shots   refresh(id) until every screenshot is placed (goal 0.3 s)
//   more    40 presses of "加载更多" over 200 comments: each append (goal
//           15 ms) and the growth of resident memory (goal 15 MB); the
//           append is also timed without the server's round trip, over the
//           same list lengths; both include the relayout and repaint
// Prints medians in milliseconds.
#include "bench/benchsession.h"
#include "client/pages/detail/commentw.h"
#include "client/pages/detail/previewlabel.h"
#include "client/pages/detail/swappdetailw.h"
#include "client/base/shellresources.h"
#include "client/widgets/appactionarea.h"
#include "tests/support/sampleserver.h"
#include "tests/support/testenv.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

const QString kRest = QStringLiteral("/VAM_DudoDavuDevozu");

// CPU time of the calling (GUI) thread, in ms: less disturbed by other load
// on the machine than wall time. (The wait for a reply spins the event loop,
// so it says nothing of a round trip.)
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// Milliseconds until `done` holds, running the event loop; -1 after 60 s.
// The loop sleeps until something happens, as the store's own loop does: a
// loop polling `done` would take the processor from the reply it waits for.
template<typename F>
double waitMs(F &&done)
{
    QElapsedTimer t;
    t.start();
    QTimer bound; // wakes the loop to end the wait
    bound.start(1000);
    while (!done()) {
        if (t.elapsed() > 60000)
            return -1;
        QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents
                                                            | QEventLoop::WaitForMoreEvents);
    }
    return t.nsecsElapsed() / 1e6;
}

// Runs what is still queued (layout, paint, and what these queue in turn),
// so that a timed append includes the page's relayout and leaves no work to
// the next one.
void settle()
{
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    for (int pass = 0; pass < 20 && dispatcher->processEvents(QEventLoop::AllEvents); ++pass) {
    }
}

int placedPictures(SwAppDetailW &page)
{
    int n = 0;
    for (PreviewLabel *l : page.findChild<QWidget *>("preview_image_widget")->findChildren<PreviewLabel *>())
        n += l->isVisibleTo(&page) && !l->pixmap(Qt::ReturnByValue).isNull();
    return n;
}

int commentRows(SwAppDetailW &page)
{
    // Page by page, each page of rows in a block of its own.
    QLayout *list = page.findChild<QWidget *>("comment_widget")->layout();
    int n = 0;
    for (int i = 0; i < list->count(); ++i) {
        if (QWidget *block = list->itemAt(i)->widget())
            n += block->findChildren<CommentW *>().size();
    }
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("ZUZUZOZO_LAUNCHER", "/bin/true");
    QUdpSocket port;
    port.bind(QHostAddress(QHostAddress::LocalHost), 0);
    qputenv("ZUZUZOZO_PACKAGE_PORT", QByteArray::number(port.localPort()));
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/zz-no-bus");
    Bench::PrivateSession session;
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    initShellResources();
    TestEnv::TempRoot root;
    SampleServer server({QStringLiteral("--no-repo")});
    if (!server.start(60000) || !server.writeServerConfig(root.appDir())) {
        std::fprintf(stderr, "sample server did not start\n");
        return 1;
    }
    // 200 more comments for an app that has some.
    const QString app1 = QStringLiteral("1005");
    for (int i = 0; i < 200; ++i)
        server.request("POST", kRest + "/software/comment/add", nullptr,
                       QStringLiteral("content=c%1&softwareId=%2&userId=&username=u%1&star=6").arg(i).arg(app1).toUtf8(),
                       "application/x-www-form-urlencoded");

    SwAppDetailW page;
    page.resize(832, 900);
    page.show();
    if (!QTest::qWaitForWindowExposed(&page)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    auto *name = page.findChild<QLabel *>("detailTop_up_name_label");
    auto *area = page.findChild<AppActionArea *>();

    std::vector<double> load, shots;
    const QStringList ids{"1001", "1002", "1003", "1004", "1009", "1010", "1014", "1017", "1018", "1019", "1021"};
    for (const QString &id : ids) {
        QElapsedTimer t;
        t.start();
        page.refresh(id);
        // What is waited for below must be the new app's, not what is left of the last one.
        if (!name->text().isEmpty() || placedPictures(page) != 0) {
            std::fprintf(stderr, "app %s: the page still shows the previous app\n", qPrintable(id));
            return 1;
        }
        const double facts = waitMs([&] { return !name->text().isEmpty() && area->currentState() >= 0; });
        const double pictures = waitMs([&] { return placedPictures(page) == 2; });
        if (facts < 0 || pictures < 0) {
            std::fprintf(stderr, "app %s did not load\n", qPrintable(id));
            return 1;
        }
        load.push_back(facts);
        shots.push_back(t.nsecsElapsed() / 1e6);
    }

    // Timed once the rest of the page has arrived too.
    page.refresh(app1);
    if (waitMs([&] { return commentRows(page) == 5 && placedPictures(page) == 2; }) < 0) {
        std::fprintf(stderr, "the first page did not arrive\n");
        return 1;
    }
    settle();
    auto *more = page.findChild<QPushButton *>("moreComment_pushButton");
    const long before = residentKb();
    std::vector<double> appends;
    for (int i = 0; i < 40; ++i) {
        const int rows = commentRows(page);
        QElapsedTimer t;
        t.start();
        more->click();
        if (waitMs([&] { return commentRows(page) == rows + 5; }) < 0) {
            std::fprintf(stderr, "page %d did not arrive\n", i + 2);
            return 1;
        }
        settle();
        appends.push_back(t.nsecsElapsed() / 1e6);
    }
    const long after = residentKb();
    if (before <= 0 || after <= 0) {
        std::fprintf(stderr, "resident memory not readable\n");
        return 1;
    }

    // The page's own share of an append: five rows from a reply in hand,
    // over the same list lengths as above (5 to 205 rows).
    page.refresh(app1);
    if (waitMs([&] { return commentRows(page) == 5 && placedPictures(page) == 2; }) < 0) {
        std::fprintf(stderr, "the first page did not arrive again\n");
        return 1;
    }
    settle();
    std::vector<double> ownShare, ownShareCpu;
    for (int i = 0; i < 40; ++i) {
        QVector<APPCOMMENT> batch(5);
        for (int k = 0; k < 5; ++k) {
            batch[k].id = QStringLiteral("b%1-%2").arg(i).arg(k);
            batch[k].username = QStringLiteral("用户%1").arg(k);
            batch[k].content = QStringLiteral("评论内容 %1").arg(k);
            batch[k].commenttime = QStringLiteral("2024-01-01 00:00:00");
            batch[k].total = 1000;
        }
        QElapsedTimer t;
        t.start();
        const double cpuStart = threadCpuMs();
        page.onDealWithComment(batch);
        settle();
        ownShare.push_back(t.nsecsElapsed() / 1e6);
        ownShareCpu.push_back(threadCpuMs() - cpuStart);
    }

    std::printf("detail load (facts and action area): median %.1f ms (goal 100 ms)\n", median(load));
    std::printf("detail load until every screenshot is placed: median %.1f ms (goal 300 ms)\n", median(shots));
    std::printf("load more (5 comments, round trip included): median %.1f ms (goal 15 ms)\n", median(appends));
    std::printf("append of 5 rows from a reply in hand, layout included: median %.1f ms, GUI thread CPU %.1f ms (same list lengths)\n",
                median(ownShare), median(ownShareCpu));
    std::printf("resident memory after 40 pages: +%.1f MB (goal 15 MB)\n", (after - before) / 1024.0);
    return 0;
}
