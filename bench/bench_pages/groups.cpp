// The group page: from the server's reply of a group of N apps (parsed here)
// to the grid of check-box cards laid out and painted, for N = 20, 100, 500,
// against the sample store server with a catalogue generated from the sample
// one (every app copied until the largest group is full).
#include "benchsection.h"
#include "benchsupport.h"
#include "client/pages/serialappwithcheckboxform.h"
#include "client/pages/swapptypeallw.h"
#include "client/server/replyparsers.h"
#include "client/shell/base/shellresources.h"
#include "tests/support/sampleserver.h"
#include "tests/support/testenv.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUdpSocket>

#include <cstdio>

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

// Parse, build, lay out and paint the visible part, as the reply's arrival
// does, for one group; median of five runs.
double replyToPaintedMs(SwAppTypeAllW &page, const QByteArray &body, const QString &groupId, int n)
{
    page.loadGroup(groupId, QStringLiteral("测试"), QString());
    return Bench::medianMs(5, [&] {
        QVector<APPDETAILS> none;
        page.onDealWithAllApp(none);
        QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        QVector<APPDETAILS> apps = ReplyParsers::appList(body, ReplyParsers::ArchIds::Read, groupId).value();
        page.onDealWithAllApp(apps);
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        page.repaint();
        if (page.cards().size() != n)
            std::fprintf(stderr, "group of %d built %d cards\n", n, int(page.cards().size()));
    });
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
        std::fprintf(stderr, "groups: sample server with the generated catalogue did not start\n");
        return;
    }
    SwAppTypeAllW page;
    page.resize(832, 580);
    page.show();
    QTest::qWaitForWindowExposed(&page);
    for (int k = 0; k < 3; ++k) {
        const int n = kSizes[k];
        const QString groupId = QStringLiteral("g%1").arg(n);
        QByteArray body;
        server.request("GET", kGroupApps + QStringLiteral("?groupId=") + groupId, &body);
        const double ms = replyToPaintedMs(page, body, groupId, n);
        std::printf("group page, %3d apps, reply to laid out and painted: %7.1f ms (goal %4.0f ms)\n", n, ms,
                    kGoalsMs[k]);
        std::fflush(stdout);
    }
    qInstallMessageHandler(previous);
}

} // namespace

ZZ_BENCH_SECTION("groups", run);

