// The group page: from the server's reply of a group of N apps (parsed here)
// to the grid of check-box cards laid out and painted, for N = 20, 100, 500,
// against the sample store server with a catalogue generated from the sample
// one (every app copied until the largest group is full).
#include "benchsection.h"
#include "benchsupport.h"
#include "client/pages/groups/serialappwithcheckboxform.h"
#include "client/pages/groups/swapptypeallw.h"
#include "client/server/replyparsers.h"
#include "client/base/shellresources.h"
#include "tests/support/sampleserver.h"
#include "tests/support/testenv.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUdpSocket>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

const QString kGroupApps = QStringLiteral("/VAM_DudoDavuDevozu/software/group/queryAllSoftwareListByGroupId");
const int kSizes[] = {20, 100, 500};
const double kGoalsMs[] = {80, 250, 1000};

// The sample catalogue with a group "g<N>" of N apps for every measured N.
bool writeCatalogue(const QString &path)
{
    QFile in(TestEnv::sourceDir() + QStringLiteral("/tools/sample-server/catalogue.json"));
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QJsonObject catalogue = QJsonDocument::fromJson(in.readAll()).object();
    QJsonArray apps = catalogue.value(QStringLiteral("apps")).toArray();
    const int originals = apps.size();
    QJsonArray onShelf; // ids the server lists
    for (int i = 0; i < originals; ++i) {
        if (apps.at(i).toObject().value(QStringLiteral("status")).toInt(1) == 1)
            onShelf.append(apps.at(i).toObject().value(QStringLiteral("id")));
    }
    for (int i = 0; onShelf.size() < 500; ++i) {
        QJsonObject copy = apps.at(i % originals).toObject();
        copy[QStringLiteral("id")] = QString::number(20000 + i);
        copy[QStringLiteral("software")] = QStringLiteral("zz-bench-%1").arg(i);
        copy[QStringLiteral("title")] = copy.value(QStringLiteral("title")).toString() + QString::number(i);
        copy[QStringLiteral("status")] = 1;
        apps.append(copy);
        onShelf.append(copy.value(QStringLiteral("id")));
    }
    QJsonArray groups = catalogue.value(QStringLiteral("groups")).toArray();
    for (int n : kSizes) {
        QJsonArray ids;
        for (int i = 0; i < n; ++i)
            ids.append(onShelf.at(i));
        groups.append(QJsonObject{{"id", QStringLiteral("g%1").arg(n)}, {"title", QStringLiteral("测试%1").arg(n)},
                                  {"apps", ids}, {"status", 1}, {"type", "3"}, {"isIndexShow", "0"},
                                  {"description", ""}, {"createdTime", 1650009000}});
    }
    catalogue[QStringLiteral("apps")] = apps;
    catalogue[QStringLiteral("groups")] = groups;
    return Bench::writeFile(path, QJsonDocument(catalogue).toJson(QJsonDocument::Compact));
}

void useInertTaskManager()
{
    qputenv("ZUZUZOZO_LAUNCHER", "/bin/true");
    QUdpSocket port;
    port.bind(QHostAddress(QHostAddress::LocalHost), 0);
    qputenv("ZUZUZOZO_PACKAGE_PORT", QByteArray::number(port.localPort()));
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/zz-no-bus");
}

struct Figures
{
    double replyToPainted = 0; // ms, median
    double cpu = 0;            // ms of the GUI thread's CPU time in it, median
    double clearing = 0;       // ms, median: deleting the previous grid
};

// The GUI thread's CPU time: on a busy machine the wall time mostly measures
// the other processes.
double threadCpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Parse, build, lay out and paint the visible part, as the reply's arrival
// does, for one group; five runs, each after the previous grid was cleared
// as a new load clears it (timed as well).
Figures replyToPainted(SwAppTypeAllW &page, const QByteArray &body, const QString &groupId, int n)
{
    page.loadGroup(groupId, QStringLiteral("测试"), QString());
    std::vector<double> built, cpu, cleared;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer t;
        t.start();
        QVector<APPDETAILS> none;
        page.onDealWithAllApp(none);
        QApplication::processEvents();
        cleared.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        const double cpuStart = threadCpuMs();
        QVector<APPDETAILS> apps = ReplyParsers::appList(body, ReplyParsers::ArchIds::Read, groupId).value();
        page.onDealWithAllApp(apps);
        // Everything the build posted (polish, layout, the paint of the
        // visible part), as the event loop would run it next.
        QApplication::processEvents();
        page.repaint();
        built.push_back(t.nsecsElapsed() / 1e6);
        cpu.push_back(threadCpuMs() - cpuStart);
        if (page.cards().size() != n)
            Bench::fail(qPrintable(QStringLiteral("group of %1 built %2 cards").arg(n).arg(page.cards().size())));
    }
    return {median(built), median(cpu), median(cleared)};
}

void run()
{
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    useInertTaskManager();
    initShellResources();
    TestEnv::TempRoot root;
    const QString catalogue = root.path(QStringLiteral("/bench-catalogue.json"));
    SampleServer server({QStringLiteral("--no-repo"), QStringLiteral("--catalogue"), catalogue});
    if (!writeCatalogue(catalogue) || !server.start(600000) || !server.writeServerConfig(root.appDir())) {
        Bench::fail("groups: sample server with the generated catalogue did not start");
    }
    SwAppTypeAllW page;
    page.resize(832, 580);
    page.show();
    if (!QTest::qWaitForWindowExposed(&page))
        Bench::fail("groups: the window was not shown");
    for (int k = 0; k < 3; ++k) {
        const int n = kSizes[k];
        const QString groupId = QStringLiteral("g%1").arg(n);
        QByteArray body;
        if (server.request("GET", kGroupApps + QStringLiteral("?groupId=") + groupId, &body) != 200)
            Bench::fail("groups: the server did not answer the group's apps");
        const Figures f = replyToPainted(page, body, groupId, n);
        std::printf("group page, %3d apps, reply to laid out and painted: %7.1f ms (goal %4.0f ms), "
                    "GUI thread CPU %6.1f ms; clearing the previous grid %6.1f ms\n",
                    n, f.replyToPainted, kGoalsMs[k], f.cpu, f.clearing);
        std::fflush(stdout);
    }
    qInstallMessageHandler(previous);
}

} // namespace

ZZ_BENCH_SECTION("groups", run);

