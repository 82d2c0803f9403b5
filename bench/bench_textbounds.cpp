// A catalogue whose app has a cmd of 40 and of 100 MiB among 200 ordinary
// apps, all installed. Per size:
//   service  the real service process adopting them in its first local
//            sync: its peak and its resident memory after the sync, MiB
//            (with no long cmd for reference)
//   sync     the service's local sync in this process: time, peak resident
//            memory above the start, resident memory after it
//   myapps   the first page of 7 installed apps with that cmd in the
//            installed table (written by any local user or an older sync):
//            time and peak above the start
//   detail   the app's catalogue row as the detail page and 打开 read it:
//            time and peak above the start
// and the length of cmd each read hands on. What the bounds cost on usual
// texts:
//   ordinary the whole catalogue of 10,000 rows (titles, summaries and long
//            descriptions of usual lengths) read as the client's lists read
//            it, and the installed table of 10,000 rows: medians of 5, ms
// Exits 1 when a step's work did not happen (sync failed, rows missing).
#include "bench/benchfailure.h"
#include "client/database/isoftwaredao.h"
#include "client/database/softwaredao.h"
#include "service/synclocalsoftwares.h"
#include "tests/service/servicefixture.h"
#include "tests/service/synctestdb.h"
#include "tests/support/testenv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const int kOrdinaryApps = 200;
const int kCatalogueRows = 10000;
const char kBig[] = "zz-big";

// A line of /proc/self/status, in MiB.
double statusMiB(const QByteArray &key)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// Lets the peak start again from the current resident memory.
void resetPeak()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (!file.open(QIODevice::WriteOnly) || file.write("5") != 1)
        Bench::fail(QStringLiteral("cannot reset the peak through /proc/self/clear_refs"));
}

struct Figure
{
    double ms = 0;
    double peakMiB = 0;  // above the resident memory at the start
    double afterMiB = 0; // resident memory after, above the start
};

template <typename F>
Figure measure(F &&work)
{
    resetPeak();
    const double start = statusMiB("VmRSS");
    QElapsedTimer timer;
    timer.start();
    work();
    Figure f;
    f.ms = timer.nsecsElapsed() / 1e6;
    f.peakMiB = statusMiB("VmHWM") - start;
    f.afterMiB = statusMiB("VmRSS") - start;
    return f;
}

void catalogue(const TestEnv::TempRoot &root, int cmdMiB)
{
    using namespace SyncTestDb;
    QByteArray status;
    for (int i = 0; i < kOrdinaryApps; ++i) {
        const QString name = QStringLiteral("zz-app-%1").arg(i, 3, 10, QLatin1Char('0'));
        if (!addApp(name, 100 + i, QStringLiteral("1.0")))
            Bench::fail(QStringLiteral("cannot add the catalogue rows"));
        status += stanza(name, QStringLiteral("1.0"));
    }
    if (!addApp(kBig, 1, QStringLiteral("1.0"))
        || !exec(QStringLiteral("db2_connection"),
                 QStringLiteral("update isoftware set cmd = printf('%.*c', ?, 'x') where software = ?"),
                 {cmdMiB * 1024 * 1024, QString::fromLatin1(kBig)}))
        Bench::fail(QStringLiteral("cannot add the app with the long cmd"));
    status += stanza(kBig, QStringLiteral("1.0"));
    if (!root.writeFile(QStringLiteral("/var/lib/dpkg/status"), status))
        Bench::fail(QStringLiteral("cannot write the dpkg status"));
}

// Resident memory of process `pid`, in MiB.
double processRssMiB(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

void benchService(int cmdMiB)
{
    ServiceFixture service;
    if (!service.root().isValid() || !SyncTestDb::setUp())
        Bench::fail(QStringLiteral("service: cannot make the database files"));
    catalogue(service.root(), cmdMiB);
    if (!service.start())
        Bench::fail(QStringLiteral("service: did not start"));
    QElapsedTimer waited;
    waited.start();
    // The first local sync runs 5 s after the start.
    while (!service.log().contains(QLatin1String("local install apps sync finished"))) {
        if (waited.elapsed() > 120000)
            Bench::fail(QStringLiteral("service: no local sync within 120 s"));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    }
    const QStringList adopted = SyncTestDb::column(
        QStringLiteral("db_connection"), QStringLiteral("select count(1) from vam_installed_software"));
    if (adopted.value(0).toInt() != kOrdinaryApps + 1)
        Bench::fail(QStringLiteral("service: adopted %1 apps, not %2").arg(adopted.value(0)).arg(kOrdinaryApps + 1));
    std::printf("service cmd %3d MiB: peak %7.1f MiB, after %7.1f MiB\n", cmdMiB,
                service.peakMemoryKb() / 1024.0, processRssMiB(service.processId()));
    service.stop();
}

void print(const char *what, int cmdMiB, const Figure &f, int cmdRead)
{
    std::printf("%-7s cmd %3d MiB: %9.1f ms, peak +%7.1f MiB, after +%6.1f MiB, cmd read %d bytes\n", what,
                cmdMiB, f.ms, f.peakMiB, f.afterMiB, cmdRead);
}

void benchSize(int cmdMiB)
{
    TestEnv::TempRoot root;
    if (!root.isValid() || !SyncTestDb::setUp())
        Bench::fail(QStringLiteral("cannot make the database files"));
    catalogue(root, cmdMiB);

    bool synced = false;
    const Figure sync = measure([&] { synced = SyncLocalSoftwares().syncLocalInstallApps(); });
    const SoftwareModel adopted = SoftwareDao().getSoftwareByPackage(QString::fromLatin1(kBig));
    QVariantList all;
    if (!synced || adopted.packageName != QLatin1String(kBig)
        || SoftwareDao().listSoftwares(all, nullptr, -1, 0) != kOrdinaryApps + 1)
        Bench::fail(QStringLiteral("sync: the apps were not adopted"));
    print("sync", cmdMiB, sync, adopted.cmd.size());

    // The installed row as any local user can make it, newest so it is on
    // the first page.
    if (!SyncTestDb::exec(QStringLiteral("db_connection"),
                          QStringLiteral("update vam_installed_software set cmd = printf('%.*c', ?, 'x'), "
                                         "installedTime = 9000000000000 where packageName = ?"),
                          {cmdMiB * 1024 * 1024, QString::fromLatin1(kBig)}))
        Bench::fail(QStringLiteral("cannot write the long cmd into the installed table"));
    QVariantList page;
    const Figure myapps = measure([&] { SoftwareDao().listSoftwares(page, nullptr, 7, 0); });
    if (page.size() != 7 || page.first().value<SoftwareModel>().packageName != QLatin1String(kBig))
        Bench::fail(QStringLiteral("myapps: the first page is not the 7 newest apps"));
    print("myapps", cmdMiB, myapps, page.first().value<SoftwareModel>().cmd.size());
    page.clear();

    ISoftwareModel row;
    const Figure detail = measure([&] { ISoftwareDao().getSoftware(row, QString::fromLatin1(kBig)); });
    if (row.software != QLatin1String(kBig))
        Bench::fail(QStringLiteral("detail: the catalogue row was not read"));
    print("detail", cmdMiB, detail, row.cmd.size());
}

template <typename F>
double medianMs(F &&work)
{
    std::vector<double> times;
    for (int i = 0; i < 5; ++i)
        times.push_back(measure(work).ms);
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void benchOrdinary()
{
    TestEnv::TempRoot root;
    if (!root.isValid() || !SyncTestDb::setUp())
        Bench::fail(QStringLiteral("cannot make the database files"));
    const QString rows = QStringLiteral("with recursive n(i) as (select 0 union all select i + 1 from n where i < ?) ");
    if (!SyncTestDb::exec(QStringLiteral("db2_connection"),
                          rows + QStringLiteral(
                              "insert into isoftware (software, id, title, size, cversion, short_desc, status, "
                              "presenter, auditor, verified, method, cmd, long_desc, homepage, iconPath) "
                              "select 'zz-app-' || i, i, '测试应用 ' || i, 1000, '1.0-1', "
                              "printf('%.*c', 120, 's'), 1, 'p', 'a', 1, 1, '/usr/bin/zz-app-' || i, "
                              "printf('%.*c', 2000, 'l'), "
                              "'https://example.org/' || i, '/icons/' || i || '.png' from n"),
                          {kCatalogueRows - 1})
        || !SyncTestDb::exec(QStringLiteral("db_connection"),
                             rows + QStringLiteral(
                                 "insert into vam_installed_software select 'zz-app-' || i, i, '测试应用 ' || i, "
                                 "'1.0-1', i, 0, '', '1.0-1', 1000, 3, i, '/usr/bin/zz-app-' || i, 1, 5, 0, "
                                 "printf('%.*c', 120, 's'), 1, '', '', '/icons/' || i || '.png' from n"),
                             {kCatalogueRows - 1}))
        Bench::fail(QStringLiteral("cannot fill the tables"));
    int catalogueRows = 0;
    int installedRows = 0;
    const double catalogueMs = medianMs([&] { catalogueRows = ISoftwareDao().getAllSoftwares().size(); });
    const double installedMs = medianMs([&] {
        QVariantList out;
        SoftwareDao().listSoftwares(out, nullptr, -1, 0);
        installedRows = out.size();
    });
    if (catalogueRows != kCatalogueRows || installedRows != kCatalogueRows)
        Bench::fail(QStringLiteral("ordinary: read %1 catalogue and %2 installed rows, not %3 each")
                        .arg(catalogueRows)
                        .arg(installedRows)
                        .arg(kCatalogueRows));
    std::printf("ordinary: catalogue %d rows %.1f ms, installed %d rows %.1f ms\n", catalogueRows, catalogueMs,
                installedRows, installedMs);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return Bench::run([] {
        std::printf("start: resident %.1f MiB\n", statusMiB("VmRSS"));
        for (int cmdMiB : {0, 40, 100})
            benchService(cmdMiB);
        for (int cmdMiB : {40, 100})
            benchSize(cmdMiB);
        benchOrdinary();
        return 0;
    });
}
