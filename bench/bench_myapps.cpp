// The my-apps and driver pages (offscreen), medians in milliseconds:
//   reload   refresh("") of the installed apps: count, one page of 7 read
//            from files made by zuzuzozo-dbinit, rows built; with 2,000 and
//            with 20,000 installed rows, on the first and on the last page
//            (goal: at most 30 ms at 20,000 rows)
//   driver   one driver reply of the sample store server's shape turned into
//            8 cards shown on the driver page (goal: at most 30 ms)
//   leak     live widgets of the my-apps page before and after 1,000
//            progress reports to a driver row in the update list (goal: equal)
#include "bench/benchfailure.h"
#include "bench/benchsession.h"
#include "bench/benchsupport.h"
#include "client/database/connection.h"
#include "client/database/driverdao.h"
#include "client/database/softwaredao.h"
#include "client/package/taskmanager.h"
#include "client/pages/drivers/driverform.h"
#include "client/pages/drivers/swdriverw.h"
#include "client/pages/myapps/swmyappw.h"
#include "client/base/shellresources.h"
#include "client/widgets/pageinfowidget.h"
#include "tests/support/sampleserver.h"
#include "tests/support/testenv.h"

#include <QApplication>
#include <QLayout>
#include <QSqlQuery>
#include <QTimer>
#include <QUdpSocket>

#include <cstdio>
#include <cstdlib>

namespace {

const int kRuns = 31;
const int kHeight = 550; // 7 rows per page

using Bench::medianMs;

// Runs the event loop until `done` holds; false after 60 s. The thread sleeps
// until an event comes (a background read's result, the deadline's timer),
// so that the wait takes no CPU from the work it times.
template<typename F>
bool waitFor(F &&done)
{
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(60000);
    while (!done()) {
        if (!deadline.isActive())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void clearApps()
{
    QSqlDatabase db = openConnection(QStringLiteral("db_connection"));
    QSqlQuery(db).exec(QStringLiteral("delete from vam_installed_software"));
    closeConnection(db);
}

bool fillApps(int count)
{
    clearApps();
    QVariantList rows;
    for (int i = 0; i < count; ++i) {
        SoftwareModel r;
        r.packageName = QStringLiteral("zz-bench-%1").arg(i, 5, 10, QLatin1Char('0'));
        r.softwareId = 10000 + i;
        r.title = QStringLiteral("测试应用 %1").arg(i);
        r.cv = r.nv = QStringLiteral("1.0-1");
        r.installedTime = 1700000000000LL - qint64(i) * 60000;
        r.size = 1000000 + i;
        r.status = 3;
        r.method = 2;
        r.short_desc = QStringLiteral("一个用来测量的应用。\n第二行。");
        rows << QVariant::fromValue(r);
    }
    return SoftwareDao().add_softwares(rows);
}

int rowCount(SwMyAppW &page)
{
    QWidget *list = page.findChild<QWidget *>(page.currentMode() < SwMyAppW::InstalledDrivers
                                                  ? "myApp_list_wrapper_widget"
                                                  : "myDrv_list_wrapper_widget");
    return list->layout() ? list->layout()->count() - 1 : 0; // the stretch
}

// One reload of the page, until its rows are on screen: the rows are read in
// the background, so the reload call alone measures nothing.
void reloadAndWait(SwMyAppW &page)
{
    page.refresh(QString());
    if (!page.isLoading()) {
        Bench::fail(QStringLiteral("reload: the page started no read"));
    }
    if (!waitFor([&] { return !page.isLoading(); })) {
        Bench::fail(QStringLiteral("reload: the rows did not arrive within 60 s"));
    }
}

void reloads(SwMyAppW &page)
{
    for (int total : {2000, 20000}) {
        if (!fillApps(total)) {
            Bench::fail(QString::asprintf("reload: could not write %d rows", total));
        }
        page.on_appcate_pushButton_clicked();
        const double first = medianMs(kRuns, [&] { reloadAndWait(page); });
        const int rowsFirst = rowCount(page);
        emit page.findChild<PageInfoWidget *>("widgetPageInfo")->gotoPage((total + 6) / 7);
        const double last = medianMs(kRuns, [&] { reloadAndWait(page); });
        const int rowsLast = rowCount(page);
        if (rowsFirst == 0 || rowsLast == 0) {
            Bench::fail(QString::asprintf("reload %d rows: no rows shown (first page %d, last page %d)", total,
                         rowsFirst, rowsLast));
        }
        QVariantList out;
        const double read = medianMs(kRuns, [&] {
            out.clear();
            SoftwareDao().listSoftwares(out, nullptr, 7, total - 7);
        });
        std::printf("  (of which the read of the last page: %6.2f ms)\n", read);
        std::printf("reload %6d rows: first page %6.2f ms (%d rows), last page %6.2f ms (%d rows)   goal <= 30 ms\n",
                    total, first, rowsFirst, last, rowsLast);
    }
}

DRIVERINFO driver(int i)
{
    DRIVERINFO d;
    d.categoryId = 1;
    d.categoryName = QStringLiteral("打印机");
    d.id = QString::number(500 + i);
    d.packageName = QStringLiteral("zz-drv-bench-%1").arg(i);
    d.driveName = QStringLiteral("测试驱动 %1").arg(i);
    d.descript = QStringLiteral("测试驱动，适用于常见型号。\n安装后重新启动生效。");
    d.star = i % 11;
    d.size = 200 * 1024 + i;
    return d;
}

void driverReply()
{
    SwDriverW page;
    page.resize(860, 75 + 8 * 60);
    page.show();
    emit page.sigRefeshInterFace();
    // The server's first reply sets the shown category.
    if (!waitFor([&] { return !page.cardArea()->findChildren<DriverForm *>().isEmpty(); })) {
        Bench::fail(QStringLiteral("driver: no reply from the sample server"));
    }
    const QString category = page.shownCategoryId();
    QVector<DRIVERINFO> drivers;
    for (int i = 0; i < 8; ++i)
        drivers << driver(i);
    DRVSORTINFO info;
    info.total = 8;
    info.size = 8;
    info.current = 1;
    info.pages = 1;
    int visible = 0;
    const double ms = medianMs(kRuns, [&] {
        QVector<DRIVERINFO> reply = drivers;
        page.slotGetDrvDetails(category, reply, info, page.askedFor());
        QCoreApplication::processEvents();
        visible = 0;
        for (DriverForm *card : page.cardArea()->findChildren<DriverForm *>())
            visible += card->isVisible();
    });
    std::printf("driver reply to %d visible cards: %6.2f ms   goal <= 30 ms\n", visible, ms);
}

int liveWidgets(QWidget &page)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return page.findChildren<QWidget *>().size();
}

void progressReports(SwMyAppW &page)
{
    DriverModel d;
    d.id = 700;
    d.package_name = QStringLiteral("zz-drv-bench-progress");
    d.drive_name = QStringLiteral("进度驱动");
    d.cv = QStringLiteral("1.0-1");
    d.nv = QStringLiteral("2.0-1");
    d.status = 7;
    d.installedtime = 1700000000000LL;
    if (!DriverDao().add_driver(d)) {
        Bench::fail(QStringLiteral("leak: could not write the driver row"));
    }
    page.on_drivercate_pushButton_clicked();
    page.on_updateDrv_pushButton_clicked();
    // The rows are read in the background: reports before the row is there
    // would reach nothing.
    if (!waitFor([&] { return !page.isLoading(); }) || rowCount(page) != 1) {
        Bench::fail(QString::asprintf("leak: the driver row did not arrive (%d rows)", rowCount(page)));
    }
    TaskManager *tm = TaskManager::instance();
    emit tm->dataChanged(d.package_name, 6, 0, 0); // the first report makes the row busy
    const int before = liveWidgets(page);
    for (int i = 0; i < 1000; ++i)
        emit tm->dataChanged(d.package_name, 6, i % 100, 0);
    const int after = liveWidgets(page);
    std::printf("live widgets around 1,000 progress reports: %d before, %d after   goal equal\n", before, after);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The task manager without a package script or a system bus.
    qputenv("ZUZUZOZO_LAUNCHER", "/bin/true");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/zz-no-bus");
    Bench::PrivateSession session;
    QApplication app(argc, argv);
    {
        QUdpSocket port;
        port.bind(QHostAddress(QHostAddress::LocalHost), 0);
        qputenv("ZUZUZOZO_PACKAGE_PORT", QByteArray::number(port.localPort()));
    }
    initShellResources();
    // Only warnings and worse: the pages log every load.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });

    // Everything the bench makes goes with it, also when it fails.
    return Bench::run([&] {
        TestEnv::TempRoot root;
        SampleServer server({QStringLiteral("--no-repo")});
        if (!server.start(60000) || !server.writeServerConfig(root.appDir())) {
            std::fprintf(stderr, "sample server did not start\n");
            return 1;
        }
        if (TestEnv::run(TestEnv::builtProgram(QStringLiteral("zuzuzozo-dbinit")), {root.appDir()}) != 0) {
            std::fprintf(stderr, "zuzuzozo-dbinit failed\n");
            return 1;
        }
        createConnections(true);

        SwMyAppW page;
        page.resize(860, kHeight);
        page.show();
        page.refresh(QString());
        reloads(page);
        driverReply();
        progressReports(page);
        return 0;
    });
}
