// Times package downloads through the engine's download entry point against a
// local repository served over HTTP on 127.0.0.1, beside apt-get
// --download-only of the same packages from the same repository.
//
//   bench_download [rounds] [package size in KiB]
//
// Prints, for one and for five simultaneous downloads, the median time to the
// first progress report and to the end, apt-get's median time and the ratio.
#include "client/package/qapt/aptconfig.h"
#include "client/package/qapt/cachelock.h"
#include "client/package/qapt/zebdownload.h"
#include "tests/support/aptroot.h"
#include "tests/support/testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QThreadPool>
#include <QVector>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0.0 : values.at(values.size() / 2);
}

struct Round
{
    double firstProgressMs = 0;
    double totalMs = 0;
    bool ok = true;
};

Round runEngine(const QStringList &packages, const QString &downloadDir)
{
    QDir(downloadDir).removeRecursively();
    QElapsedTimer clock;
    std::atomic<qint64> firstProgress{-1};
    QApt::setProgressHook([&](const QByteArray &, qulonglong, qulonglong, qulonglong, double) {
        qint64 expected = -1;
        firstProgress.compare_exchange_strong(expected, clock.nsecsElapsed());
    });
    QThreadPool pool;
    pool.setMaxThreadCount(5);
    std::atomic<bool> ok{true};
    clock.start();
    for (const QString &pkg : packages) {
        pool.start([pkg, &ok] {
            QApt::Zebdownload download(pkg);
            if (download.download(pkg.toUtf8().constData()) != QApt::Zebdownload::Finished)
                ok = false;
        });
    }
    pool.waitForDone();
    Round round;
    round.totalMs = clock.nsecsElapsed() / 1e6;
    round.firstProgressMs = firstProgress.load() < 0 ? round.totalMs : firstProgress.load() / 1e6;
    round.ok = ok;
    QApt::setProgressHook(QApt::ProgressHook());
    return round;
}

double runAptGet(const TestApt::AptRoot &apt, const QStringList &packages, bool *ok)
{
    const QString archives = apt.path("/var/cache/apt/archives");
    for (const QString &file : QDir(archives).entryList({"*.deb"}, QDir::Files))
        QFile::remove(archives + '/' + file);
    QElapsedTimer clock;
    clock.start();
    QByteArray out;
    const int rc = apt.apt("apt-get",
                           QStringList{"-q", "-y", "install", "--download-only"} + packages, &out);
    const double ms = clock.nsecsElapsed() / 1e6;
    *ok = rc == 0;
    if (rc != 0)
        fprintf(stderr, "apt-get failed: %s\n", out.constData());
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? qMax(1, atoi(argv[1])) : 7;
    const int sizeKiB = argc > 2 ? qMax(1, atoi(argv[2])) : 2048;
    qputenv("QT_LOGGING_RULES", "*.debug=false");

    TestEnv::TempRoot root;
    const QString home = root.root() + "/home";
    QDir().mkpath(home);
    qputenv("HOME", home.toLocal8Bit());

    TestApt::DebRepo repo(root.root() + "/repo");
    QStringList packages;
    for (int i = 1; i <= 5; ++i) {
        const QString name = QStringLiteral("zz-bench%1").arg(i);
        if (!repo.add({name, "1.0-1", "all", {}, sizeKiB * 1024}))
            return fprintf(stderr, "building %s failed\n", qPrintable(name)), 1;
        packages << name;
    }
    if (!repo.index())
        return fprintf(stderr, "indexing failed\n"), 1;
    TestApt::HttpDir server(repo.dir());
    if (!server.start())
        return fprintf(stderr, "http server did not start\n"), 1;
    TestApt::AptRoot apt(root.root());
    if (!apt.prepare({"deb [trusted=yes] " + server.url() + " ./"}) || !apt.update())
        return fprintf(stderr, "apt root not ready\n"), 1;
    if (!QApt::initAptConfig())
        return fprintf(stderr, "libapt did not initialise\n"), 1;
    const QString downloadDir = home + "/.zebpkg";
    QApt::Zebdownload::setDownloadDir(downloadDir);

    printf("bench_download: %d rounds, 5 packages of %d KiB, http://127.0.0.1\n", rounds, sizeKiB);
    printf("%-22s %14s %12s %12s %8s\n", "case", "first report", "engine end", "apt-get",
           "ratio");
    for (int count : {1, 5}) {
        const QStringList subset = packages.mid(0, count);
        QVector<double> first, total, aptTimes;
        bool ok = true;
        // One warm-up run of each, not counted.
        runEngine(subset, downloadDir);
        bool aptOk = true;
        runAptGet(apt, subset, &aptOk);
        for (int r = 0; r < rounds; ++r) {
            const Round round = runEngine(subset, downloadDir);
            ok = ok && round.ok;
            first << round.firstProgressMs;
            total << round.totalMs;
            aptTimes << runAptGet(apt, subset, &aptOk);
            ok = ok && aptOk;
        }
        const double engine = median(total);
        const double aptGet = median(aptTimes);
        printf("%-22s %11.1f ms %9.1f ms %9.1f ms %7.2fx%s\n",
               qPrintable(QStringLiteral("%1 install(s)").arg(count)), median(first), engine,
               aptGet, aptGet > 0 ? engine / aptGet : 0.0, ok ? "" : "  (failures!)");
    }
    return 0;
}
