// Times the whole install chain, from TaskManager::installPackage to the
// task's installed state, beside apt-get install of the same package from the
// same repository into the same kind of root (a temporary root with dpkg
// --root, the package script run as root through the stub launcher, the real
// service on a private bus, the sample store server).
//
//   bench_installchain [rounds]
//
// With ZZ_BENCH_SHORTCUTS set, every install also makes its desktop launcher,
// as the window's default setting has it.
//
// Each round installs another small package of the sample repository through
// the chain, removes it, and installs it with apt-get. Prints, per phase, the
// median time from the request, the medians of both ends and their ratio.
#include "client/package/qapt/aptworker.h"
#include "client/package/qapt/backend.h"
#include "client/package/taskinfo.h"
#include "client/package/taskmanager.h"
#include "tests/package/installchainfixture.h"
#include "tests/package/linkedengine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QMutex>
#include <QTimer>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

// The moments of one install, in ms from the request.
struct Moments
{
    double downloaded = -1;   // download finished (engine)
    double scriptStart = -1;  // the package script took the command
    double dpkgStart = -1;    // dpkg began its work
    double scriptEnd = -1;    // the script's success reply
    double checked = -1;      // the package script's own thread confirmed it
    double confirmed = -1;    // the engine's install report, on the GUI thread
    double installed = -1;    // the task's installed state
    double recorded = -1;     // the service's answer to the install record
};

QMutex g_mutex;
QElapsedTimer g_clock;
Moments g_moments;
QtMessageHandler g_previous = nullptr;

double now() { return g_clock.nsecsElapsed() / 1e6; }

void mark(double &moment)
{
    QMutexLocker locker(&g_mutex);
    if (moment < 0)
        moment = now();
}

// The engine logs every reply of the package script; the stages in them
// split the script's part.
void watchReplies(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (text.startsWith(QLatin1String("backend receive process reply:"))) {
        if (text.contains(QLatin1String(";inprogress;start;")))
            mark(g_moments.scriptStart);
        else if (text.contains(QLatin1String(";pmstatus;")))
            mark(g_moments.dpkgStart);
        else if (text.contains(QLatin1String(";success;")))
            mark(g_moments.scriptEnd);
        return;
    }
    if (type != QtDebugMsg && g_previous)
        g_previous(type, context, text);
}

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Whether every moment of the install was seen (a timed-out round misses some).
bool complete(const Moments &m)
{
    const double all[] = {m.downloaded, m.scriptStart, m.dpkgStart, m.scriptEnd,
                          m.checked,    m.confirmed,   m.installed, m.recorded};
    return std::none_of(std::begin(all), std::end(all), [](double v) { return v < 0; });
}

void clearArchives(InstallChainFixture &chain)
{
    const QString dir = chain.apt().path("/var/cache/apt/archives");
    for (const QString &file : QDir(dir).entryList({"*.deb"}, QDir::Files))
        QFile::remove(dir + '/' + file);
}

bool purge(InstallChainFixture &chain, const QString &pkg)
{
    StoreAptRoot &apt = chain.apt();
    return apt.runTool("dpkg", {"--root=" + apt.rootDir(), "--force-script-chrootless",
                                "--log=" + apt.path("/var/log/dpkg.log"), "--purge", pkg})
           == 0;
}

// One install through the chain; false on failure or after two minutes.
bool chainInstall(const QString &pkg, Moments *out)
{
    TaskManager *tm = TaskManager::instance();
    QEventLoop loop;
    bool ok = false;
    bool ended = false;
    bool recorded = false;
    // The round ends once the service has answered the record as well, so
    // that its work does not fall into the next round.
    auto changed = QObject::connect(tm, &TaskManager::dataChanged, &loop,
                                    [&](const QString &name, int state, int, qulonglong) {
                                        if (name != pkg)
                                            return;
                                        if (state == TaskInstalled || state == TaskInstallFailed) {
                                            mark(g_moments.installed);
                                            ok = state == TaskInstalled;
                                            ended = true;
                                            if (recorded || !ok)
                                                loop.quit();
                                        }
                                    });
    auto record = QObject::connect(tm, &TaskManager::installRecorded, &loop,
                                   [&](const QString &name, bool) {
                                       if (name != pkg)
                                           return;
                                       mark(g_moments.recorded);
                                       recorded = true;
                                       if (ended)
                                           loop.quit();
                                   });
    QApt::AptWorker *worker = QApt::AptWorker::instance();
    auto downloaded = QObject::connect(worker, &QApt::AptWorker::downloadFinished, &loop,
                                       [](const QString &) { mark(g_moments.downloaded); });
    auto confirmed = QObject::connect(worker, &QApt::AptWorker::installFinished, &loop,
                                      [](const QString &) { mark(g_moments.confirmed); });
    auto checked = QObject::connect(
        worker->backend(), &QApt::Backend::installFinished, &loop,
        [](const QString &) { mark(g_moments.checked); }, Qt::DirectConnection);
    {
        QMutexLocker locker(&g_mutex);
        g_moments = Moments();
        g_clock.start();
    }
    AppInfo info;
    info.id = QStringLiteral("bench-") + pkg;
    info.pkgName = pkg;
    info.name = pkg;
    tm->setCreateShortcut(qEnvironmentVariableIsSet("ZZ_BENCH_SHORTCUTS"));
    tm->installPackage(info);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(changed);
    QObject::disconnect(record);
    QObject::disconnect(downloaded);
    QObject::disconnect(confirmed);
    QObject::disconnect(checked);
    QMutexLocker locker(&g_mutex);
    *out = g_moments;
    return ok;
}

double aptGetInstall(InstallChainFixture &chain, const QString &pkg, bool *ok)
{
    QElapsedTimer clock;
    clock.start();
    *ok = chain.apt().runTool("apt-get", {"install", "-y", "-q", pkg}) == 0;
    return clock.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The bench watches the engine's own signals.
    useLinkedPackageEngine();
    const int rounds = argc > 1 ? qMax(1, atoi(argv[1])) : 7;
    qputenv("QT_LOGGING_RULES", "*.debug=true");
    g_previous = qInstallMessageHandler(watchReplies);

    InstallChainFixture chain;
    QString problem;
    if (!chain.setUp(&problem))
        return fprintf(stderr, "install chain not ready: %s\n", qPrintable(problem)), 1;

    const QStringList packages = {"zz-apitester", "zz-archiver", "zz-backup",    "zz-bootmaker",
                                  "zz-calendar",  "zz-chatline", "zz-chessmate", "zz-codekids",
                                  "zz-colorpick", "zz-dbbrowser", "zz-dictionary", "zz-difftool"};
    const int wanted = qMin(rounds + 1, packages.size());
    QVector<double> downloaded, scriptStart, dpkgStart, scriptEnd, checked, confirmed, installed,
        recorded, aptGet;
    for (int i = 0; i < wanted; ++i) {
        const QString pkg = packages.at(i);
        Moments m;
        {
            AsRoot root(chain);
            clearArchives(chain);
        }
        const bool chainOk = chainInstall(pkg, &m);
        bool aptOk = false;
        double aptMs = 0;
        {
            AsRoot root(chain);
            purge(chain, pkg);
            clearArchives(chain);
            aptMs = aptGetInstall(chain, pkg, &aptOk);
            purge(chain, pkg);
        }
        // A failed round stops the bench: its figures would be missing or wrong.
        if (!chainOk || !aptOk)
            return fprintf(stderr, "%s: %s failed\n", qPrintable(pkg), chainOk ? "apt-get" : "the chain"), 1;
        if (!complete(m))
            return fprintf(stderr, "%s: a step of the chain was not seen within two minutes\n", qPrintable(pkg)), 1;
        if (i == 0)
            continue; // warm-up: the package script and the caches start
        downloaded << m.downloaded;
        scriptStart << m.scriptStart;
        dpkgStart << m.dpkgStart;
        scriptEnd << m.scriptEnd;
        checked << m.checked;
        confirmed << m.confirmed;
        installed << m.installed;
        recorded << m.recorded;
        aptGet << aptMs;
    }

    printf("bench_installchain: %d rounds, one small package each, temporary root\n",
           installed.size());
    printf("%-40s %10s\n", "phase (median, from the request)", "ms");
    const QList<QPair<const char *, QVector<double> *>> phases = {
        {"download finished", &downloaded},
        {"package script took the command", &scriptStart},
        {"dpkg began", &dpkgStart},
        {"package script reported success", &scriptEnd},
        {"dpkg status confirmed", &checked},
        {"install report on the GUI thread", &confirmed},
        {"task installed", &installed},
        {"service recorded it (after installed)", &recorded}};
    for (const auto &phase : phases)
        printf("%-40s %10.1f\n", phase.first, median(*phase.second));
    const double chainMs = median(installed);
    const double aptMs = median(aptGet);
    printf("%-40s %10.1f\n", "apt-get install (reference)", aptMs);
    printf("%-40s %9.2fx\n", "ratio chain / apt-get", chainMs / aptMs);
    return 0;
}
