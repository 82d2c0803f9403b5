// Figures of the system service, printed side by side:
//  1. one local installation sync pass (application table) on this machine's
//     dpkg status, read only, and on synthetic statuses of 10,000 and 50,000
//     packages with a catalogue row for each: the first pass (every row
//     inserted), a steady pass (nothing changed since the last pass) and a
//     full pass that finds nothing to change (an unrelated package was
//     installed, so the inputs differ), wall and CPU time (goal at 50,000:
//     first under 1 s, steady under 0.3 s), beside our status reader and
//     libapt-pkg's tag-file parse of the same file; then the same at 100,000
//     packages, and how each pass and read grows from 10,000 to 100,000
//     packages (goal: at most 12x): the two sizes take turns over several
//     rounds and each figure is the least of its rounds, wall and this
//     thread's CPU time ("bench_service growth [ROUNDS]" runs this alone);
//  2. the longest stall of the scheduler's (bus) thread while it runs a first
//     pass, measured with a 5 ms timer on that thread;
//  3. the cost of a timer tick when nothing changed (goal: under 1 ms);
//  4. the resident memory of the idle service, started on a private bus in a
//     temporary root with the store's source list, after its first sync from
//     the sample store server and then 25 s on its real intervals (goal:
//     under 20 MB);
//  5. the service's own peak memory during a local sync of 100,000 packages
//     beside one of 100 ("bench_service peak" runs this part alone, and
//     "bench_service sync" parts 1-3 and this one);
//  6. the service under a hostile store server ("bench_service hostile" runs
//     this part alone, "bench_service hostile WORD" the cases whose name
//     holds WORD): for endless and oversize archives, a 3 GB version
//     reply, a negative version, a failing or hanging archive and the unpack
//     of archives of 4 million entries, of 1,000,000 empty members and of a
//     path 3000 directories deep, the service's peak memory (VmHWM), its
//     children's, the slowest getToken answer, the fetches and package-list
//     refreshes the fault caused and the files left behind; each of these
//     archives also unpacked by the script alone (time, peak memory, its
//     last line); and a SIGTERM to the service during a large unpack (how
//     long the unpack outlives it, staging directories left); and the time
//     to fetch the sample archives and one of 512 MiB (over http and https)
//     through the service's download beside a QNetworkAccessManager reply
//     ("archive fetch time").
// A part that cannot measure, or whose timed work did not see every row and
// package it should, stops the bench: its message on stderr, exit code 1.
#include "bench/benchfailure.h"
#include "bench/benchsupport.h"
#include "client/common/systempaths.h"
#include "client/database/connection.h"
#include "client/database/isoftwaredao.h"
#include "client/database/softwaredao.h"
#include "client/database/localsoftwaremanager.h"
#include "client/database/localsyncrows.h"
#include "client/database/schema.h"
#include "client/database/softwaremodel.h"
#include "service/archivedownload.h"
#include "service/boundedhttpreply.h"
#include "service/dodeamon.h"
#include "service/synclocalsoftwares.h"
#include "tests/service/servicefixture.h"
#include "tests/service/synctestdb.h"
#include "tests/support/sampleserver.h"

#include <apt-pkg/fileutl.h>
#include <apt-pkg/tagfile.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace {

using Bench::aptReadStatus;
using Bench::medianMs;
using Bench::require;
using Bench::writeFile;

// Sorted by name, as dpkg writes its status.
QByteArray syntheticStatus(int packages)
{
    QByteArray out;
    for (int i = 0; i < packages; ++i) {
        out += "Package: synthetic-package-" + QByteArray::number(i).rightJustified(6, '0') + "\n";
        out += QByteArray("Status: ") + (i % 10 == 9 ? "hold ok installed" : "install ok installed") + "\n";
        out += "Priority: optional\nSection: libs\nInstalled-Size: " + QByteArray::number(100 + i % 900) + "\n";
        out += "Maintainer: Synthetic Maintainers <synthetic@example.invalid>\n";
        out += "Architecture: amd64\nVersion: " + QByteArray::number(1 + i % 13) + "."
            + QByteArray::number(i % 101) + "-1\n";
        out += "Depends: libc6 (>= 2.36)\nDescription: synthetic package number " + QByteArray::number(i) + "\n";
        out += " A longer description that spans a few lines, as real packages do.\n .\n Second paragraph.\n\n";
    }
    return out;
}

// Points the connections at the current application directory and creates
// every table.
bool createSchema()
{
    QDir().mkpath(SystemPaths::appDir() + QStringLiteral("/data"));
    createConnections(true);
    bool ok = true;
    for (const QString &name : Schema::connectionNames()) {
        QSqlDatabase db = openConnection(name);
        ok = ok && db.isOpen() && Schema::createMissingTables({db});
        closeConnection(db);
    }
    return ok;
}

int catalogueRows()
{
    QSqlDatabase db = openConnection(QStringLiteral("db2_connection"));
    int n = -1;
    {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("select count(1) from isoftware")) && q.next())
            n = q.value(0).toInt();
    }
    closeConnection(db);
    return n;
}

// A catalogue row for every installed package (their number); every third one a newer
// version, so that the status rule has work to do.
int fillCatalogue()
{
    QVariantList installed;
    LocalSoftwareManager().readDpkgStatus(installed);
    QSqlDatabase db = openConnection(QStringLiteral("db2_connection"));
    QSqlQuery q(db);
    q.prepare(QStringLiteral("insert or ignore into isoftware (software, id, title, size, cversion, "
                             "status, presenter, auditor, verified, method) values (?, ?, ?, ?, ?, 1, "
                             "'p', 'a', 1, 1)"));
    int id = 0;
    for (const QVariant &v : qAsConst(installed)) {
        const SoftwareModel m = v.value<SoftwareModel>();
        ++id;
        q.addBindValue(m.packageName);
        q.addBindValue(id);
        q.addBindValue(m.packageName + QStringLiteral(" title"));
        q.addBindValue(1000 + id);
        q.addBindValue(id % 3 == 0 ? m.cv + QStringLiteral("+1") : m.cv);
        q.exec();
    }
    q.clear();
    closeConnection(db);
    return id == 0 ? 0 : catalogueRows();
}

void clearInstalledTable()
{
    QSqlDatabase db = openConnection(QStringLiteral("db_connection"));
    QSqlQuery(db).exec(QStringLiteral("delete from vam_installed_software"));
    closeConnection(db);
}

int installedRows()
{
    QSqlDatabase db = openConnection(QStringLiteral("db_connection"));
    int n = -1;
    {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("select count(1) from vam_installed_software")) && q.next())
            n = q.value(0).toInt();
    }
    closeConnection(db);
    return n;
}

// One temporary root whose dpkg status is `status` (a link to this machine's
// file, or a file of its own).
struct SyncRoot
{
    QTemporaryDir dir;
    QString root() const { return dir.path() + QStringLiteral("/root"); }

    bool prepare(const QString &linkTo, const QByteArray &content)
    {
        const QString dpkg = root() + QStringLiteral("/var/lib/dpkg");
        QDir().mkpath(dpkg);
        QDir().mkpath(root() + QStringLiteral("/var/lock"));
        bool ok = linkTo.isEmpty() ? writeFile(dpkg + QStringLiteral("/status"), content)
                                   : QFile::link(linkTo, dpkg + QStringLiteral("/status"));
        if (!linkTo.isEmpty())
            QFile::link(QFileInfo(linkTo).absolutePath() + QStringLiteral("/info"), dpkg + QStringLiteral("/info"));
        qputenv("ZUZUZOZO_ROOT", root().toLocal8Bit());
        qputenv("ZUZUZOZO_APP_DIR", (root() + QStringLiteral("/app")).toLocal8Bit());
        return ok && createSchema();
    }
};

double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Median wall and CPU time of `runs` runs of `work`.
template<typename F>
QPair<double, double> wallAndCpuMs(int runs, F &&work)
{
    std::vector<double> cpu;
    const double wall = medianMs(runs, [&] {
        const double before = processCpuMs();
        work();
        cpu.push_back(processCpuMs() - before);
    });
    std::sort(cpu.begin(), cpu.end());
    return {wall, cpu[cpu.size() / 2]};
}

// Median wall and CPU time of `runs` runs of `work`, each after an untimed
// `prepare`.
template<typename P, typename F>
QPair<double, double> preparedWallAndCpuMs(int runs, P &&prepare, F &&work)
{
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs; ++i) {
        prepare(i);
        QElapsedTimer timer;
        timer.start();
        const double before = processCpuMs();
        work();
        cpu.push_back(processCpuMs() - before);
        wall.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

// The longest gap between the ticks of a 5 ms timer on this thread while the
// scheduler runs one first pass, which must write `rows` rows.
double longestStallMs(int rows)
{
    clearInstalledTable();
    DoDeamon deamon(nullptr, false);
    QElapsedTimer sinceTick;
    double longest = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = qMax(longest, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });
    ticker.start(5);
    sinceTick.start();
    QElapsedTimer pass;
    pass.start();
    deamon.doSyncLocalInstall();
    require(installedRows() == rows, QString::asprintf("the scheduler's pass wrote %d of %d rows", installedRows(), rows));
    std::printf("  scheduler pass (first, with drivers) %7.2f ms wall; longest bus-thread stall %.2f ms\n",
                pass.nsecsElapsed() / 1e6, qMax(longest, sinceTick.nsecsElapsed() / 1e6));
    return longest;
}

void benchSync(const QString &label, const QString &linkTo, const QByteArray &content)
{
    const auto failure = [&label](const char *what, int got, int expected) {
        return QString::asprintf("%s: %s: %d, expected %d", qPrintable(label), what, got, expected);
    };
    SyncRoot root;
    require(root.prepare(linkTo, content), label + QStringLiteral(": could not prepare the root"));
    const int catalogue = fillCatalogue();
    require(catalogue > 0, failure("catalogue rows", catalogue, 1));
    const std::string status = SystemPaths::dpkgStatus().toStdString();

    SyncLocalSoftwares sync;
    const auto first = wallAndCpuMs(5, [&] {
        clearInstalledTable(); // (part of the timed run; small beside the inserts)
        sync.syncLocalInstallApps();
    });
    const int rows = installedRows();
    require(rows == catalogue, failure("rows after the first pass", rows, catalogue));
    const auto steady = wallAndCpuMs(5, [&] { sync.syncLocalInstallApps(); });
    require(installedRows() == rows, failure("rows after the steady passes", installedRows(), rows));
    // An unrelated package (not in the catalogue) comes and goes: every pass
    // compares everything and writes nothing.
    QFile statusFile(SystemPaths::dpkgStatus());
    statusFile.open(QIODevice::ReadOnly);
    const QByteArray statusContent = statusFile.readAll();
    statusFile.close();
    const QString ownStatus = linkTo.isEmpty() ? SystemPaths::dpkgStatus() : QString();
    const auto unrelated = preparedWallAndCpuMs(
        5,
        [&](int run) {
            if (ownStatus.isEmpty())
                return;
            writeFile(ownStatus, statusContent + "Package: unrelated-" + QByteArray::number(run)
                                     + "\nStatus: install ok installed\nVersion: 1.0\n\n");
        },
        [&] { sync.syncLocalInstallApps(); });
    if (!ownStatus.isEmpty())
        writeFile(ownStatus, statusContent);
    require(installedRows() == rows, failure("rows after the full passes", installedRows(), rows));
    int readerCount = 0;
    const double readerMs = medianMs(21, [&readerCount] {
        QVariantList out;
        LocalSoftwareManager().readDpkgStatus(out);
        readerCount = out.size();
    });
    size_t aptCount = 0;
    const double aptMs = medianMs(21, [&] { aptCount = aptReadStatus(status); });
    require(aptCount > 0 && readerCount == int(aptCount),
            failure("packages our reader read beside libapt-pkg's", readerCount, int(aptCount)));

    std::printf("%-34s %6d installed, %6d catalogue rows, %6d table rows\n", qPrintable(label),
                int(aptCount), catalogue, rows);
    std::printf("  sync pass, first (inserts)       %9.2f ms wall, %9.2f ms CPU   (goal at 50,000 < 1000 ms)\n",
                first.first, first.second);
    std::printf("  sync pass, steady (no change)    %9.2f ms wall, %9.2f ms CPU   (goal at 50,000 < 300 ms)\n",
                steady.first, steady.second);
    if (!ownStatus.isEmpty())
        std::printf("  sync pass, full, nothing to write %8.2f ms wall, %9.2f ms CPU\n", unrelated.first,
                    unrelated.second);
    longestStallMs(rows);
    // Where a steady pass spends its time: the data-access calls on their own.
    QVariantList tableRows;
    const double readTableMs = medianMs(5, [&] {
        tableRows.clear();
        SoftwareDao().listSoftwares(tableRows, nullptr, -1, 0);
    });
    require(tableRows.size() == rows, failure("table rows read", tableRows.size(), rows));
    int catalogueRead = 0;
    const double readCatalogueMs = medianMs(5, [&catalogueRead] {
        catalogueRead = ISoftwareDao().getAllSoftwares().size();
    });
    require(catalogueRead == catalogue, failure("catalogue rows read", catalogueRead, catalogue));
    const double writeMs = medianMs(5, [&] { SoftwareDao().update_softwares(tableRows); });
    std::printf("    data access alone: read table %.2f ms, read catalogue %.2f ms, rewrite every row %.2f ms\n",
                readTableMs, readCatalogueMs, writeMs);
    // The sync's own reads: the columns it compares, in small sorted rows.
    size_t narrowTableRows = 0, narrowCatalogueRows = 0;
    int installedPackages = 0;
    const auto narrowTable = wallAndCpuMs(5, [&narrowTableRows] {
        std::vector<InstalledAppRow> rows;
        LocalSyncRows::readInstalledApps(rows, TextPool());
        narrowTableRows = rows.size();
    });
    const auto narrowCatalogue = wallAndCpuMs(5, [&narrowCatalogueRows] {
        std::vector<CatalogueAppRow> rows;
        TextPool pool;
        LocalSyncRows::readCatalogueApps(rows, pool);
        narrowCatalogueRows = rows.size();
    });
    const auto installed = wallAndCpuMs(5, [&installedPackages] {
        QVector<InstalledPackage> packages;
        LocalSoftwareManager().readInstalledPackages(packages);
        installedPackages = packages.size();
    });
    require(int(narrowTableRows) == rows, failure("the sync's table rows read", int(narrowTableRows), rows));
    require(int(narrowCatalogueRows) == catalogue,
            failure("the sync's catalogue rows read", int(narrowCatalogueRows), catalogue));
    require(installedPackages == int(aptCount), failure("installed packages read", installedPackages, int(aptCount)));
    std::printf("    the sync's reads: table %.2f ms (%.2f CPU), catalogue %.2f ms (%.2f CPU), installed packages "
                "%.2f ms (%.2f CPU)\n",
                narrowTable.first, narrowTable.second, narrowCatalogue.first, narrowCatalogue.second,
                installed.first, installed.second);
    std::printf("  our dpkg status reader           %9.2f ms\n", readerMs);
    std::printf("  libapt-pkg tag-file parse        %9.2f ms\n", aptMs);

    // A tick that finds nothing changed.
    sync.doSyncLocalSoftwares();
    const int ticks = 2000;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < ticks; ++i)
        sync.doSyncLocalSoftwares();
    std::printf("  idle tick (nothing changed)      %9.4f ms   (goal < 1 ms)\n",
                timer.nsecsElapsed() / 1e6 / ticks);
}

// ---- how the sync grows from 10,000 to 100,000 packages -----------------

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The least wall and CPU time (this thread's, where the sync and SQLite run)
// seen of one piece of work over the rounds: load only ever adds to a run.
// The page faults of this thread so far.
long threadFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

struct LeastTime
{
    double wall = 1e300;
    double cpu = 1e300;
    long faults = 0; // of the run of least CPU time

    template <typename F>
    void time(F &&work)
    {
        QElapsedTimer timer;
        timer.start();
        const double before = threadCpuMs();
        const long faultsBefore = threadFaults();
        work();
        const double used = threadCpuMs() - before;
        if (used < cpu)
            faults = threadFaults() - faultsBefore;
        cpu = std::min(cpu, used);
        wall = std::min(wall, timer.nsecsElapsed() / 1e6);
    }
};

// What the growth compares, per size.
enum GrowthWork { FirstPass, ComparingPass, SteadyPass, ReadTable, ReadCatalogue, ReadInstalled, GrowthWorks };
const char *const kGrowthWorkNames[GrowthWorks] = {
    "pass, first (every row inserted)", "pass, full, nothing to write", "pass, steady (inputs unchanged)",
    "read: installed table",           "read: catalogue",              "read: installed packages"};

// One size: its root, filled once, and the least time of each work.
struct GrowthSize
{
    explicit GrowthSize(int n) : packages(n) {}
    int packages;
    SyncRoot root;
    LeastTime least[GrowthWorks];

    bool prepare()
    {
        return root.prepare(QString(), syntheticStatus(packages)) && fillCatalogue() == packages;
    }

    // Stops the bench when a work of this size did not see every package.
    void requireAll(const char *what, int count) const
    {
        require(count == packages, QString::asprintf("growth at %d packages: %s: %d", packages, what, count));
    }

    // Points the process at this size's root, then times each work once.
    void runRound()
    {
        qputenv("ZUZUZOZO_ROOT", root.root().toLocal8Bit());
        qputenv("ZUZUZOZO_APP_DIR", (root.root() + QStringLiteral("/app")).toLocal8Bit());
        require(createSchema(), QStringLiteral("growth: could not open the databases"));
        clearInstalledTable();
        SyncLocalSoftwares sync;
        least[FirstPass].time([&] { sync.syncLocalInstallApps(); });
        requireAll("rows after the first pass", installedRows());
        // A pass that wrote is confirmed by the next, which compares every
        // row and writes nothing; the one after that finds its inputs settled.
        least[ComparingPass].time([&] { sync.syncLocalInstallApps(); });
        least[SteadyPass].time([&] { sync.syncLocalInstallApps(); });
        // The reads as a pass does them: names shared with the installed
        // packages' (pooled untimed).
        QVector<InstalledPackage> installed;
        LocalSoftwareManager().readInstalledPackages(installed);
        TextPool tablePool, cataloguePool;
        std::vector<QString> names;
        for (const InstalledPackage &package : qAsConst(installed))
            names.push_back(package.name);
        tablePool.keepNames(names);
        cataloguePool.keepNames(names);
        size_t read = 0;
        least[ReadTable].time([&] {
            std::vector<InstalledAppRow> rows;
            LocalSyncRows::readInstalledApps(rows, tablePool);
            read = rows.size();
        });
        requireAll("installed table rows read", int(read));
        least[ReadCatalogue].time([&] {
            std::vector<CatalogueAppRow> rows;
            LocalSyncRows::readCatalogueApps(rows, cataloguePool);
            read = rows.size();
        });
        requireAll("catalogue rows read", int(read));
        least[ReadInstalled].time([&read] {
            QVector<InstalledPackage> installed;
            LocalSoftwareManager().readInstalledPackages(installed);
            read = installed.size();
        });
        requireAll("installed packages read", int(read));
        requireAll("rows after the steady pass", installedRows());
    }
};

// How each part of a sync grows from 10,000 to 100,000 packages. The two
// sizes take turns, round after round, and each figure is the least of its
// rounds, in wall time and in this thread's CPU time, so that load on the
// machine (which only ever adds) does not decide the ratio.
void benchSyncGrowth(int rounds)
{
    GrowthSize small(10000), large(100000);
    require(small.prepare() && large.prepare(), QStringLiteral("growth: could not prepare the roots"));
    for (int round = 0; round < rounds; ++round) {
        small.runRound();
        large.runRound();
    }
    std::printf("\ngrowth from 10,000 to 100,000 packages, least of %d alternating rounds "
                "(goal: at most 12x each)\n", rounds);
    std::printf("  %-34s %21s %21s %16s %17s\n", "", "10,000 wall / CPU ms", "100,000 wall / CPU ms",
                "growth wall/CPU", "page faults");
    for (int work = 0; work < GrowthWorks; ++work) {
        const LeastTime &a = small.least[work];
        const LeastTime &b = large.least[work];
        std::printf("  %-34s %9.2f / %9.2f %9.2f / %9.2f %7.1fx / %5.1fx %7ld / %7ld\n", kGrowthWorkNames[work],
                    a.wall, a.cpu, b.wall, b.cpu, b.wall / a.wall, b.cpu / a.cpu, a.faults, b.faults);
    }
}

// ---- the idle service ---------------------------------------------------

qint64 vmRssKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

QString startPrivateBus(const QString &dir, qint64 *pid)
{
    const QString socket = dir + QStringLiteral("/bus");
    const QString conf = dir + QStringLiteral("/bus.conf");
    const QString policy = QStringLiteral(ZZ_BENCH_SOURCE_DIR "/dist/org.polkit.vamzuzuzozo.conf");
    QFile shared(QStringLiteral(ZZ_BENCH_SOURCE_DIR "/tools/private-bus/system-bus.conf.in"));
    if (!shared.open(QIODevice::ReadOnly))
        return QString();
    writeFile(conf, QString::fromUtf8(shared.readAll())
                        .replace(QLatin1String("@SOCKET@"), socket)
                        .replace(QLatin1String("@INCLUDES@"), QStringLiteral("<include>%1</include>").arg(policy))
                        .toUtf8());
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--config-file=") + conf, QStringLiteral("--fork"),
                  QStringLiteral("--nopidfile"), QStringLiteral("--nosyslog"), QStringLiteral("--print-pid")});
    if (!daemon.waitForFinished(10000) || daemon.exitCode() != 0)
        return QString();
    *pid = daemon.readAllStandardOutput().trimmed().toLongLong();
    return QStringLiteral("unix:path=") + socket;
}

void benchIdleService()
{
    const QString program = QStringLiteral(ZZ_BENCH_BINARY_DIR "/service/zuzuzozo-service");
    QTemporaryDir dir(QStringLiteral("/tmp/zz-bench-XXXXXX"));
    const QString root = dir.path() + QStringLiteral("/root");
    const QString app = root + QStringLiteral("/app");
    for (const char *d : {"/app/data", "/var/lock", "/var/lib/dpkg/info", "/etc/apt/preferences.d"})
        QDir().mkpath(root + QLatin1String(d));
    // With the store's source list in place the service does not fetch the
    // archives again on every cycle, as on a real system.
    writeFile(root + QStringLiteral("/etc/apt/sources.list.d/pril-zuzuzozo.list"),
              "deb http://127.0.0.1/repo ./\n");
    QFile::link(QStringLiteral("/var/lib/dpkg/status"), root + QStringLiteral("/var/lib/dpkg/status"));
    QFile::copy(QStringLiteral(ZZ_BENCH_SOURCE_DIR "/dist/app_data_unpack.sh"), app + QStringLiteral("/app_data_unpack.sh"));
    QFile::copy(QStringLiteral(ZZ_BENCH_SOURCE_DIR "/dist/app_data_unpack.py"), app + QStringLiteral("/app_data_unpack.py"));

    qint64 busPid = 0;
    const QString bus = startPrivateBus(dir.path(), &busPid);
    require(!bus.isEmpty() && busPid > 0, QStringLiteral("idle service: no private bus"));
    // The bus goes with the bench, also when it fails.
    const auto endBus = qScopeGuard([busPid] {
        ::kill(pid_t(busPid), SIGTERM);
        for (int i = 0; i < 100 && ::kill(pid_t(busPid), 0) == 0; ++i)
            QThread::msleep(10);
    });
    QProcess server;
    server.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(ZZ_BENCH_SOURCE_DIR "/tools/sample-server/server.py"), QStringLiteral("--port"),
                  QStringLiteral("0"), QStringLiteral("--no-repo"), QStringLiteral("--write-config"), app,
                  QStringLiteral("--catalogue-builder"),
                  QStringLiteral(ZZ_BENCH_BINARY_DIR "/tools/catalogue-builder/zz-catalogue-builder")});
    QElapsedTimer wait;
    wait.start();
    bool ready = false;
    while (!ready && wait.elapsed() < 30000) {
        server.waitForReadyRead(500);
        ready = server.readAllStandardOutput().contains("READY");
    }
    require(ready, QStringLiteral("idle service: the sample server did not start"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZUZUZOZO_ROOT"), root);
    env.insert(QStringLiteral("ZUZUZOZO_APP_DIR"), app);
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus);
    QProcess service;
    service.setProcessEnvironment(env);
    service.setProcessChannelMode(QProcess::MergedChannels);
    service.start(program, QStringList());
    require(service.waitForStarted(), QStringLiteral("idle service: the service did not start"));
    wait.restart();
    while (!QFile::exists(app + QStringLiteral("/ver.txt")) && wait.elapsed() < 30000)
        QThread::msleep(50);
    require(QFile::exists(app + QStringLiteral("/ver.txt")),
            QStringLiteral("idle service: no first sync within 30 s:\n") + QString::fromLocal8Bit(service.readAll()));
    const qint64 afterSync = vmRssKb(service.processId());
    // The real intervals: the local timer starts 5 s in, both tick every 10 s.
    QThread::msleep(25000);
    const qint64 idle = vmRssKb(service.processId());
    require(afterSync > 0 && idle > 0, QStringLiteral("idle service: the service ended while it was idle"));

    std::printf("idle service (first sync done)      VmRSS %.1f MB after the sync, %.1f MB after 25 s idle"
                "   (goal < 20 MB)\n",
                afterSync / 1024.0, idle / 1024.0);
    service.terminate();
    service.waitForFinished(3000);
    server.terminate();
    server.waitForFinished(3000);
}

// ---- the service's own peak during a large sync ------------------------

// The real service in a temporary root with no store server, a dpkg status
// of `packages` synthetic packages and a catalogue row for each: its VmHWM
// once its first local pass has filled the installed table, and once a
// second pass (an unrelated package installed) compared every row again.
QPair<qint64, qint64> servicePeakKb(int packages)
{
    ServiceFixture fx;
    require(fx.root().writeFile(QStringLiteral("/var/lib/dpkg/status"), syntheticStatus(packages)) && createSchema(),
            QString::asprintf("peak: could not prepare the root for %d packages", packages));
    const int expected = fillCatalogue();
    require(expected == packages, QString::asprintf("peak: %d catalogue rows for %d packages", expected, packages));
    require(fx.start({QStringLiteral("ZUZUZOZO_TEST_SYNC_INTERVAL_MS=1000"),
                      QStringLiteral("ZUZUZOZO_TEST_LOCAL_DELAY_MS=200")}),
            QStringLiteral("peak: the service did not start"));
    const auto passesDone = [&fx] { return fx.log().count(QStringLiteral("local install apps sync finished")); };
    QElapsedTimer clock;
    clock.start();
    // The figure means nothing until the pass has written every row.
    while ((installedRows() != expected || passesDone() < 1) && clock.elapsed() < 300000)
        QThread::msleep(100);
    require(installedRows() == expected, QString::asprintf("peak: the service's first pass did not fill the table "
                                                           "(%d of %d rows)", installedRows(), expected));
    const qint64 afterFirst = fx.peakMemoryKb();
    QByteArray status = syntheticStatus(packages);
    status += "Package: unrelated\nStatus: install ok installed\nVersion: 1.0\n\n";
    const int before = passesDone();
    fx.root().writeFile(QStringLiteral("/var/lib/dpkg/status"), status);
    while (passesDone() < before + 1 && clock.elapsed() < 300000)
        QThread::msleep(100);
    require(passesDone() > before, QString::asprintf("peak: no second pass at %d packages", packages));
    const qint64 afterSecond = fx.peakMemoryKb();
    require(afterFirst > 0 && afterSecond > 0, QString::asprintf("peak: no VmHWM of the service at %d packages", packages));
    return {afterFirst, afterSecond};
}

void benchServicePeak()
{
    std::printf("\nthe service's own peak (VmHWM) during a local sync, first pass and a full second pass\n");
    const auto idle = servicePeakKb(100);
    const auto large = servicePeakKb(100000);
    std::printf("  100 packages (idle reference)   %7.1f MB, %7.1f MB\n", idle.first / 1024.0, idle.second / 1024.0);
    std::printf("  100,000 packages                %7.1f MB, %7.1f MB   %.2fx the reference (goal: at most 3x)\n",
                large.first / 1024.0, large.second / 1024.0,
                double(qMax(large.first, large.second)) / qMax(idle.first, idle.second));
}

// --- The service under a hostile store server ---------------------------

// Peak figures of one run of the real service while the server misbehaves.
struct HostileFigures
{
    qint64 peakKb = 0;        // the service's VmHWM
    qint64 childPeakKb = 0;   // the largest VmHWM seen of a child (the unpacker)
    qint64 worstBusMs = 0;    // the slowest getToken answer
    QString worstAt;          // when it was asked (local time)
    int busCalls = 0;
    int unanswered = 0;       // getToken calls that brought no token
    qint64 windowMs = 0;      // how long the fault was measured
    int dbFetches = 0;
    int imageFetches = 0;
    int refreshes = 0;        // package-list refreshes (aptupdate.sh runs)
    QStringList filesLeft;
};

QStringList childPids(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).split(' ', Qt::SkipEmptyParts)
                                       : QStringList();
}

qint64 peakKbOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// The largest VmHWM among the service's children and theirs.
qint64 childrenPeakKb(qint64 pid)
{
    qint64 peak = 0;
    for (const QString &child : childPids(pid))
        peak = qMax(peak, qMax(peakKbOf(child.toLongLong()), childrenPeakKb(child.toLongLong())));
    return peak;
}

int lineCount(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : 0;
}

void countFetches(SampleServer &server, HostileFigures *figures)
{
    for (const QJsonValue &v : server.requestLog()) {
        const QString path = v.toObject().value(QStringLiteral("path")).toString();
        figures->dbFetches += path.startsWith(QStringLiteral("/data/db/"));
        figures->imageFetches += path.startsWith(QStringLiteral("/data/images/"));
    }
}

const QString kVersionPath = QStringLiteral("/VAM_DudoDavuDevozu/software/getRepoVersion");

const QStringList kHostileEnv = {QStringLiteral("ZUZUZOZO_TEST_SYNC_INTERVAL_MS=3000"),
                                 QStringLiteral("ZUZUZOZO_TEST_LOCAL_DELAY_MS=1500")};

// Starts a fresh service against `server` and lets its first sync finish
// (its pictures in place and its package list refresh run).
void startSynced(ServiceFixture &fx, SampleServer &server)
{
    server.clearFaults();
    fx.root().writeFile(QStringLiteral("/var/lib/dpkg/status"), QByteArray());
    fx.root().writeFile(QStringLiteral("/etc/apt/sources.list.d/pril-zuzuzozo.list"),
                        "deb http://127.0.0.1/repo ./\n");
    require(SyncTestDb::prepareAppDir(fx.root(), server) && fx.start(kHostileEnv),
            QStringLiteral("hostile: the service did not start"));
    const QString app = fx.root().appDir();
    QElapsedTimer clock;
    clock.start();
    const QString refreshLog = fx.root().path(QStringLiteral("/aptupdate.log"));
    const auto synced = [&] { return QFile::exists(app + QStringLiteral("/imgver.txt")) && lineCount(refreshLog) >= 1; };
    while (!synced() && clock.elapsed() < 60000)
        QThread::msleep(50);
    require(synced(), QStringLiteral("hostile: the service's first sync did not end within 60 s:\n") + fx.log().right(2000));
}

// Starts a fresh service against `server`, lets its first sync finish, then
// applies `fault` and calls getToken every 100 ms for `windowMs` or until
// `done` holds, measuring.
HostileFigures runHostile(SampleServer &server, const std::function<void()> &fault, int windowMs,
                          const std::function<bool(const QString &log)> &done = {})
{
    HostileFigures figures;
    ServiceFixture fx;
    startSynced(fx, server);
    const QString app = fx.root().appDir();
    QElapsedTimer clock;
    clock.start();
    const QString refreshLog = fx.root().path(QStringLiteral("/aptupdate.log"));
    const int refreshesBefore = lineCount(refreshLog);
    server.clearLog();
    fault();
    clock.restart();
    while (clock.elapsed() < windowMs && !(done && done(fx.log()))) {
        QElapsedTimer call;
        call.start();
        const QTime asked = QTime::currentTime();
        figures.unanswered += fx.token().isEmpty();
        if (call.elapsed() > figures.worstBusMs) {
            figures.worstBusMs = call.elapsed();
            figures.worstAt = asked.toString(QStringLiteral("HH:mm:ss.zzz"));
        }
        ++figures.busCalls;
        figures.childPeakKb = qMax(figures.childPeakKb, childrenPeakKb(fx.processId()));
        QThread::msleep(100);
    }
    figures.windowMs = clock.elapsed();
    require(!done || done(fx.log()), QString::asprintf("hostile: what the case waits for was not seen within %d ms; "
                                                       "the service's log ends:\n", windowMs)
                                         + fx.log().right(2000));
    figures.peakKb = peakKbOf(fx.processId());
    require(figures.peakKb > 0, QStringLiteral("hostile: the service ended during the fault"));
    countFetches(server, &figures);
    figures.refreshes = lineCount(refreshLog) - refreshesBefore;
    // What is still in flight ends (a minute at most); what stays is left
    // behind.
    server.clearFaults();
    server.setFaultBody(kVersionPath, "3");
    clock.restart();
    do {
        QThread::msleep(500);
        figures.filesLeft = QDir(app).entryList({QStringLiteral("*.tar.gz"), QStringLiteral(".download-*"),
                                                 QStringLiteral(".unpack-*")},
                                                QDir::Files | QDir::Dirs | QDir::Hidden);
    } while (!figures.filesLeft.isEmpty() && clock.elapsed() < 60000);
    return figures;
}

void printHostile(const char *what, const HostileFigures &f)
{
    std::printf("%-46s VmHWM %7.1f MB  child peak %7.1f MB  worst getToken %5lld ms at %s (%d calls in %.0f s)  "
                "fetches db %d, pictures %d  refreshes %d  files left: %s\n",
                what, f.peakKb / 1024.0, f.childPeakKb / 1024.0, f.worstBusMs, qPrintable(f.worstAt), f.busCalls,
                f.windowMs / 1000.0, f.dbFetches,
                f.imageFetches, f.refreshes,
                f.filesLeft.isEmpty() ? "none" : qPrintable(f.filesLeft.join(QLatin1Char(' '))));
    std::fflush(stdout);
    // The figures are printed first: the slowest of them may be the one that failed.
    require(f.unanswered == 0, QString::asprintf("%s: %d of %d getToken calls brought no token", what, f.unanswered,
                                                 f.busCalls));
}

// Hostile data archives, made here: "dirs" 4 million directory entries
// (18.8 MB), "files" 1,000,000 empty members, "deep" one picture 3000
// directories deep, "big" one 500 MB member (zeros, refused only once it is
// staged: an unpack that runs for a while).
QString hostileArchive(const QString &dir, const char *kind)
{
    const QString path = dir + QLatin1Char('/') + QLatin1String(kind) + QStringLiteral(".tar.gz");
    const char *script = R"PY(
import gzip, sys, tarfile
def header(name, kind=b"5", mode=b"0000755\0", size=0):
    h = bytearray(512)
    h[0:len(name)] = name
    h[100:108] = mode; h[108:116] = b"0000000\0"; h[116:124] = b"0000000\0"
    h[124:136] = b"%011o\0" % size; h[136:148] = b"00000000000\0"; h[148:156] = b" " * 8
    h[156:157] = kind; h[257:263] = b"ustar\0"; h[263:265] = b"00"
    h[148:156] = b"%06o\0 " % sum(h)
    return bytes(h)
def numbered(prefix, count, suffix, kind, mode):
    # Headers named PREFIX<7 digits>SUFFIX, patched into one template.
    t = bytearray(header(prefix + b"0000000" + suffix, kind, mode))
    t[148:156] = b" " * 8
    base, at = sum(t) - 7 * ord("0"), len(prefix)
    head, tail, rest = bytes(t[:at]), bytes(t[at + 7:148]), bytes(t[156:])
    for start in range(0, count, 10000):
        yield b"".join(head + d + tail + b"%06o\0 " % (base + sum(d)) + rest
                       for d in (b"%07d" % i for i in range(start, min(count, start + 10000))))
kind, out = sys.argv[1], sys.argv[2]
with gzip.open(out, "wb") as f:
    f.write(header(b"data/") + header(b"data/images/"))
    if kind == "dirs":
        f.writelines(numbered(b"data/images/d", 4000000, b"/", b"5", b"0000755\0"))
    elif kind == "files":
        f.writelines(numbered(b"data/images/f", 1000000, b"", b"0", b"0000644\0"))
    elif kind == "deep":
        info = tarfile.TarInfo("data/images/" + "a/" * 3000 + "icon")
        f.write(info.tobuf(tarfile.GNU_FORMAT))
    elif kind == "big":
        f.write(header(b"dudodavudevozu2.db", b"0", b"0000644\0", 500 << 20))
        f.writelines(bytes(1 << 20) for _ in range(500))
    f.write(b"\0" * 1024)
)PY";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(script), QLatin1String(kind), path});
    require(python.waitForFinished(600000) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0,
            QStringLiteral("hostile: the archive \"%1\" was not made: %2")
                .arg(QLatin1String(kind), QString::fromLocal8Bit(python.readAllStandardError().right(2000))));
    return path;
}

// Runs the unpack script on `archive` as the service does (1 GiB of address
// space, 30 s), alone, and prints its time, peak memory and last line.
void benchUnpackerAlone(const char *what, const QString &archive)
{
    QTemporaryDir app;
    QFile::copy(archive, app.path() + QStringLiteral("/varerevuvadbs.tar.gz"));
    const char *script = R"PY(
import resource, subprocess, sys, time
def limit():
    resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
start = time.monotonic()
try:
    run = subprocess.run(["/bin/sh", sys.argv[1], sys.argv[2] + "/", "varerevuvadbs.tar.gz"],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, preexec_fn=limit, timeout=30)
    last, code = run.stdout.decode(errors="replace").strip().splitlines()[-1:], run.returncode
except subprocess.TimeoutExpired:
    last, code = ["killed on the 30 s limit"], "-"
print("%.2f s  peak %.1f MB  exit %s  %s" % (time.monotonic() - start,
      resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024, code, (last or [""])[0][:160]))
)PY";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(script),
                  QStringLiteral(ZZ_BENCH_SOURCE_DIR "/dist/app_data_unpack.sh"), app.path()});
    require(python.waitForFinished(120000) && python.exitCode() == 0,
            QStringLiteral("the unpack script alone gave no figures: %1")
                .arg(QString::fromLocal8Bit(python.readAllStandardError().right(2000))));
    std::printf("  %-36s %s", what, python.readAllStandardOutput().constData());
    std::fflush(stdout);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The service's child unpacking the database archive; 0 when there is none.
qint64 unpackChild(qint64 service)
{
    for (const QString &child : childPids(service))
        if (readFile(QStringLiteral("/proc/%1/cmdline").arg(child)).contains("varerevuvadbs.tar.gz"))
            return child.toLongLong();
    return 0;
}

QStringList stagingDirs(const QString &app)
{
    return QDir(app).entryList({QStringLiteral(".unpack-*")}, QDir::Dirs | QDir::Hidden);
}

// SIGTERM to the service (as systemd stops it) while it stages a 500 MB
// member: how long its unpack child outlives it, and whether a staging
// directory is left after the stop and after the next start.
void benchStopDuringUnpack(SampleServer &server, const QString &archive)
{
    std::printf("\nSIGTERM to the service while it unpacks a 500 MB member\n");
    ServiceFixture fx;
    startSynced(fx, server);
    const QString app = fx.root().appDir();
    server.setFaultBody(QStringLiteral("/data/db/3/pril"), readFile(archive));
    server.setFaultBody(kVersionPath, "4");
    qint64 child = 0;
    qint64 staged = 0;
    QElapsedTimer clock;
    clock.start();
    while (staged < (100 << 20) && clock.elapsed() < 60000) {
        QThread::msleep(5);
        child = unpackChild(fx.processId());
        const QString dir = stagingDirs(app).value(0);
        staged = dir.isEmpty() ? 0 : QFileInfo(app + '/' + dir + QStringLiteral("/dudodavudevozu2.db")).size();
    }
    require(child != 0 && staged >= (100 << 20),
            QString::asprintf("SIGTERM: no unpack staging 100 MB seen within 60 s (child %lld, %lld bytes staged)",
                              child, staged));
    // The next start finds the old version and nothing to fetch.
    server.setFaultBody(kVersionPath, "3");
    const qint64 childPeak = peakKbOf(child);
    clock.restart();
    fx.stop();
    const qint64 serviceGone = clock.elapsed();
    while (!TestEnv::hasEnded(child) && clock.elapsed() < 60000)
        QThread::msleep(1);
    const qint64 childGone = clock.elapsed();
    const QStringList afterStop = stagingDirs(app);
    require(fx.start(kHostileEnv), QStringLiteral("SIGTERM: the service did not start again"));
    const QStringList afterStart = stagingDirs(app);
    std::printf("  SIGTERM at %.0f MB staged (child peak %.1f MB): service gone after %lld ms, unpack child "
                "%s after %lld ms; staging dirs after the stop: %s; after the next start: %s\n",
                staged / 1048576.0, childPeak / 1024.0, serviceGone, TestEnv::hasEnded(child) ? "gone" : "STILL RUNNING",
                childGone, afterStop.isEmpty() ? "none" : qPrintable(afterStop.join(' ')),
                afterStart.isEmpty() ? "none" : qPrintable(afterStart.join(' ')));
    std::fflush(stdout);
}

// One download of `reply` into `dir` as the service makes it; its time in
// ms, or -1 when it failed or took over two minutes.
double archiveFetchMs(QNetworkReply *reply, const QString &dir)
{
    QElapsedTimer clock;
    clock.start();
    ArchiveDownload download(reply, dir, qint64(4) << 30);
    QEventLoop loop;
    QObject::connect(&download, &ArchiveDownload::ended, &loop, &QEventLoop::quit);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    return download.succeeded() ? clock.nsecsElapsed() / 1e6 : -1;
}

// Ordinary archives fetched in this process through the service's download
// (a reply whose reading stops while the writer is behind) and through a
// QNetworkAccessManager reply, as the service fetched them before,
// alternately in one run: median time and the ratio.
void benchArchiveFetch(SampleServer &server)
{
    const qint64 large = qint64(512) << 20;
    server.setStreamFault(QStringLiteral("/data/db/9/pril"), QStringLiteral("length"), large);
    const struct { const char *what; const char *path; int rounds; bool tls; } archives[] = {
        {"sample database archive", "/data/db/3/pril", 15, false},
        {"sample picture archive", "/data/images/3/pril", 15, false},
        {"512 MiB archive", "/data/db/9/pril", 5, false},
        {"512 MiB archive, https", "/data/db/9/pril", 5, true},
    };
    std::printf("\nordinary archives fetched as the service does, median of alternate runs\n");
    // The https server's certificate, signed by itself, trusted in this process only.
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    trusting.addCaCertificates(QSslCertificate::fromPath(SampleServer::tlsCertificateFile()));
    QSslConfiguration::setDefaultConfiguration(trusting);
    QTemporaryDir dir;
    QNetworkAccessManager manager;
    for (const auto &a : archives) {
        const QString base = a.tls ? server.tlsBaseUrl() : server.baseUrl();
        const QNetworkRequest request(QUrl(base + QLatin1String(a.path)));
        std::vector<double> bounded;
        std::vector<double> managed;
        for (int i = 0; i < a.rounds; ++i) {
            bounded.push_back(archiveFetchMs(new BoundedHttpReply(request), dir.path()));
            managed.push_back(archiveFetchMs(manager.get(request), dir.path()));
        }
        std::sort(bounded.begin(), bounded.end());
        std::sort(managed.begin(), managed.end());
        const double b = bounded[bounded.size() / 2];
        const double m = managed[managed.size() / 2];
        require(bounded.front() >= 0 && managed.front() >= 0,
                QStringLiteral("archive fetch time: a fetch of the %1 failed").arg(QLatin1String(a.what)));
        std::printf("  %-26s bounded reply %9.2f ms   manager reply %9.2f ms   %.2fx\n", a.what, b, m,
                    b / qMax(0.001, m));
        std::fflush(stdout);
    }
    server.setFault(QStringLiteral("/data/db/9/pril"), QStringLiteral("none"));
}

void benchHostileServer(const QString &only = QString())
{
    // Runs a case when no filter is given or its name contains it.
    const auto wanted = [&only](const char *what) {
        return only.isEmpty() || QString::fromLatin1(what).contains(only);
    };
    std::printf("\nthe service under a hostile store server (3 s interval; first sync done, then the fault "
                "and version 4)\n");
    SampleServer server({QStringLiteral("--no-repo"), QStringLiteral("--tls-cert"), SampleServer::tlsCertificateFile()});
    require(server.start(60000), QStringLiteral("hostile: the sample server did not start"));
    // The reference of the endless archives' peak: the same service, same
    // first sync, with nothing going wrong.
    HostileFigures reference;
    if (wanted("well-behaved server") || wanted("endless archives")) {
        reference = runHostile(server, [&] {}, 20000);
        printHostile("well-behaved server, 20 s", reference);
    }
    // Until both reached the cap (2 GiB, less when the disk has less room).
    if (wanted("endless archives")) {
        const HostileFigures endless = runHostile(server, [&] {
            server.setStreamFault(QStringLiteral("/data/db/3/pril"), QStringLiteral("endless"));
            server.setStreamFault(QStringLiteral("/data/images/3/pril"), QStringLiteral("endless"));
            server.setFaultBody(kVersionPath, "4");
        }, 240000, [](const QString &log) { return log.count(QStringLiteral("the archive holds more than")) >= 2; });
        printHostile("endless archives (database and pictures)", endless);
        std::printf("    endless archives: VmHWM %.2fx the well-behaved run's (goal: at most 1.2x)\n",
                    double(endless.peakKb) / qMax<qint64>(1, reference.peakKb));
    }
    if (wanted("archive fetch time"))
        benchArchiveFetch(server);
    if (wanted("1.5 GB"))
        printHostile("1.5 GB database archive with a length", runHostile(server, [&] {
            server.setStreamFault(QStringLiteral("/data/db/3/pril"), QStringLiteral("length"), 1500000000);
            server.setFaultBody(kVersionPath, "4");
        }, 60000, [](const QString &log) {
            return log.contains(QStringLiteral("unpacking \"varerevuvadbs.tar.gz\" failed"));
        }));
    if (wanted("3 GB version reply"))
        printHostile("3 GB version reply, 20 s", runHostile(server, [&] {
            server.setStreamFault(kVersionPath, QStringLiteral("length"), qint64(3) << 30);
        }, 20000));
    if (wanted("version -2"))
        printHostile("version -2, 20 s", runHostile(server, [&] { server.setFaultBody(kVersionPath, "-2"); }, 20000));
    if (wanted("archive 404"))
        printHostile("database archive 404, 20 s", runHostile(server, [&] {
            server.setFault(QStringLiteral("/data/db/3/pril"), QStringLiteral("404"));
            server.setFaultBody(kVersionPath, "4");
        }, 20000));
    if (wanted("archive hangs"))
        printHostile("database archive hangs, 20 s", runHostile(server, [&] {
            server.setFault(QStringLiteral("/data/db/3/pril"), QStringLiteral("hang"));
            server.setFaultBody(kVersionPath, "4");
        }, 20000));

    QTemporaryDir dir;
    const struct {
        const char *word, *kind, *what;
    } archives[] = {{"4 million", "dirs", "4 million directories"},
                    {"empty members", "files", "1,000,000 empty members"},
                    {"deep path", "deep", "a path 3000 directories deep"}};
    for (const auto &a : archives) {
        if (!wanted("unpack of") && !wanted(a.word))
            continue;
        const QString archive = hostileArchive(dir.path(), a.kind);
        std::printf("\nunpack of %.3f MB, %s\n", QFileInfo(archive).size() / 1e6, a.what);
        benchUnpackerAlone("the unpack script alone:", archive);
        QString outcome;
        printHostile("  in the service:", runHostile(server, [&] {
            server.setFaultBody(QStringLiteral("/data/db/3/pril"), readFile(archive));
            server.setFaultBody(kVersionPath, "4");
        }, 90000, [&outcome](const QString &log) {
            for (const char *end : {"unpacking \"varerevuvadbs.tar.gz\" failed", "the unpack script ran too long"})
                if (log.contains(QLatin1String(end)))
                    outcome = log.mid(log.lastIndexOf(QLatin1String(end))).section(QLatin1Char('\n'), 0, 0);
            return !outcome.isEmpty();
        }));
        std::printf("    the unpack ended: %s\n", qPrintable(outcome.left(240)));
    }
    if (wanted("SIGTERM"))
        benchStopDuringUnpack(server, hostileArchive(dir.path(), "big"));
    std::printf("goals: VmHWM near the idle figure; every getToken within 1 s; one fetch per server version, "
                "no refresh after a failed one; no file left\n");
}

// The parts "bench_service [sync|peak|growth [ROUNDS]|hostile [WORD]]" runs.
void runParts(int argc, char *argv[])
{
    const QByteArray part = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (part == "peak")
        return benchServicePeak();
    if (part == "growth")
        return benchSyncGrowth(argc > 2 ? qMax(1, atoi(argv[2])) : 7);
    if (part == "hostile")
        return benchHostileServer(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString());
    benchSync(QStringLiteral("this machine's dpkg status"), QStringLiteral("/var/lib/dpkg/status"), QByteArray());
    benchSync(QStringLiteral("synthetic status, 10,000 packages"), QString(), syntheticStatus(10000));
    benchSync(QStringLiteral("synthetic status, 50,000 packages"), QString(), syntheticStatus(50000));
    benchSync(QStringLiteral("synthetic status, 100,000 packages"), QString(), syntheticStatus(100000));
    benchSyncGrowth(7);
    benchServicePeak();
    if (part == "sync")
        return;
    benchIdleService();
    benchHostileServer();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    // A part that cannot measure stops the bench: its message on stderr, and 1.
    return Bench::run([&] {
        runParts(argc, argv);
        return 0;
    });
}
