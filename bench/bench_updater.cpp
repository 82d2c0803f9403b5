// Figures of the self-updater:
//   start to window mapped: from starting pril-zuzuzozo-updater to the map of
//     its window on a private X server (goal: at most 0.3 s);
//   a whole update: the updater replacing the store package 1.9.0-1 with
//     2.0.0-1 in a temporary root through the real package script, beside
//     `apt-get install` of the same package in a root prepared the same way
//     (goal: at most 1.5 s more).
// Usage: bench_updater [rounds]   (a release build gives meaningful figures)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include "tests/support/aptroot.h"
#include "tests/support/testenv.h"
#include "tests/support/xdisplay.h"
#include "tests/updater/debfixture.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <unistd.h>

// Last: Xlib's macros clash with Qt's and apt's names.
#include <X11/Xlib.h>

namespace {

const QString kAppDir = QStringLiteral("/opt/apps/pril-zuzuzozo");

QString updaterProgram()
{
    return QStringLiteral(ZZ_BENCH_BINARY_DIR "/updater/pril-zuzuzozo-updater");
}

// Milliseconds from the start of the updater to the first map of a
// top-level window on `display`; -1 when none comes within 30 s.
double startToMapped(Display *display)
{
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, True);
    QProcess updater;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZUZUZOZO_LAUNCHER"), QStringLiteral("/nonexistent/launcher"));
    env.insert(QStringLiteral("ZUZUZOZO_UPDATER_PORT"), QStringLiteral("0"));
    updater.setProcessEnvironment(env);
    updater.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    updater.start(updaterProgram(), QStringList());
    double mapped = -1;
    while (mapped < 0 && clock.elapsed() < 30000) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && mapped < 0)
                mapped = clock.nsecsElapsed() / 1e6;
        }
        usleep(500);
    }
    updater.kill();
    updater.waitForFinished(10000);
    return mapped;
}

struct Fixture
{
    QString repoDir;
    QString debOld, debNew;
    TestApt::HttpDir *http = nullptr;
};

// A root with the store package 1.9.0-1 installed and the repository listed.
bool prepareRoot(const Fixture &fx, TestApt::AptRoot &root)
{
    if (!root.prepare({QStringLiteral("deb [trusted=yes] %1/ ./").arg(fx.http->url())}))
        return false;
    return UpdaterDebs::addDependencies(root, fx.debOld) && root.update(true)
           && UpdaterDebs::dpkg(root, {QStringLiteral("-i"), fx.debOld}) == 0
           && QFile::link(QStringLiteral("/proc"), root.path(QStringLiteral("/proc")));
}

double aptInstallMs(const Fixture &fx)
{
    QTemporaryDir dir;
    TestApt::AptRoot root(dir.path());
    if (!prepareRoot(fx, root))
        return -1;
    QElapsedTimer clock;
    clock.start();
    const int rc = root.apt(QStringLiteral("apt-get"), {"install", "-y", "-q", "zeb-zuzuzozo"});
    return rc == 0 ? clock.nsecsElapsed() / 1e6 : -1;
}

double updaterMs(const Fixture &fx, const QString &launcher)
{
    QTemporaryDir dir;
    TestApt::AptRoot root(dir.path());
    if (!prepareRoot(fx, root))
        return -1;
    QProcess updater;
    QProcessEnvironment env = root.environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ZUZUZOZO_ROOT"), root.root());
    env.insert(QStringLiteral("ZUZUZOZO_LAUNCHER"), launcher);
    updater.setProcessEnvironment(env);
    updater.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    updater.start(root.path(kAppDir) + QStringLiteral("/pril-zuzuzozo-updater"), QStringList());
    const bool ok = updater.waitForFinished(600000) && updater.exitCode() == 0;
    return ok ? clock.nsecsElapsed() / 1e6 : -1;
}

bool buildDebs(const QString &out, Fixture &fx)
{
    for (const QString &version : {QStringLiteral("1.9.0-1"), QStringLiteral("2.0.0-1")}) {
        QProcess build;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZZ_BUILD_DIR"), QStringLiteral(ZZ_BENCH_BINARY_DIR));
        env.insert(QStringLiteral("ZZ_DEB_CLIENT"), QStringLiteral("/bin/true"));
        build.setProcessEnvironment(env);
        build.setStandardErrorFile(QProcess::nullDevice());
        build.start(QStringLiteral(ZZ_BENCH_SOURCE_DIR "/scripts/build-deb.sh"), {version, out});
        if (!build.waitForFinished(600000) || build.exitCode() != 0)
            return false;
        (version.startsWith(QLatin1Char('1')) ? fx.debOld : fx.debNew) =
            QString::fromUtf8(build.readAllStandardOutput()).trimmed();
    }
    TestApt::DebRepo repo(out);
    return repo.index();
}

// A step that gave no figure stops the bench: no number stands for it.
double measured(double ms, const char *what)
{
    if (ms < 0) {
        QTextStream(stderr) << "bench_updater: " << what << " failed or timed out\n";
        std::exit(1);
    }
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? qMax(1, atoi(argv[1])) : 5;
    QTextStream out(stdout);

    TestEnv::XDisplay x;
    if (!x.start(1280, 800, false)) {
        QTextStream(stderr) << "no X server: " << x.errorString() << "\n";
        return 1;
    }
    Display *display = XOpenDisplay(x.display().toLatin1().constData());
    qputenv("DISPLAY", x.display().toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    std::vector<double> maps;
    for (int i = 0; i < rounds; ++i)
        maps.push_back(measured(startToMapped(display), "the updater's window map"));
    std::sort(maps.begin(), maps.end());
    out << "updater start to window mapped: " << maps[maps.size() / 2]
        << " ms median of " << rounds << " (goal <= 300 ms)\n";
    XCloseDisplay(display);
    qunsetenv("QT_QPA_PLATFORM");
    out.flush();

    QTemporaryDir debs;
    Fixture fx;
    if (!buildDebs(debs.path(), fx)) {
        QTextStream(stderr) << "cannot build the store package\n";
        return 1;
    }
    TestApt::HttpDir http(debs.path());
    if (!http.start()) {
        QTextStream(stderr) << "cannot serve the test repository\n";
        return 1;
    }
    fx.http = &http;
    const QString launcher = QStringLiteral(ZZ_BENCH_SOURCE_DIR "/tests/package/stub-launcher.sh");
    std::vector<double> apt, upd;
    for (int i = 0; i < rounds; ++i) {
        apt.push_back(measured(aptInstallMs(fx), "apt-get install"));
        upd.push_back(measured(updaterMs(fx, launcher), "the update by the updater"));
    }
    std::sort(apt.begin(), apt.end());
    std::sort(upd.begin(), upd.end());
    const double a = apt[apt.size() / 2], u = upd[upd.size() / 2];
    out << "apt-get install of 2.0.0-1 over 1.9.0-1: " << a << " ms median\n";
    out << "whole update by the updater: " << u << " ms median, " << (u - a)
        << " ms more (goal <= 1500 ms)\n";
    return 0;
}
