// Figures of the client's start, as a user starts it on a desktop whose
// system service has filled the local store:
//   exec to map: from starting pril-zuzuzozo to the map of its "软件中心"
//     window, seen as X events (goal: median at most 0.3 s), and the CPU
//     time the client used until then (which a busy machine inflates less);
//   idle RSS: resident memory 10 s after the start (goal: at most 115 MB);
//   longest stall: the longest time the GUI thread left a window-manager
//     ping unanswered between the map and 10 s after the start (goal: at
//     most 100 ms on two idle cores);
//   longest handler: the longest single event handling on the client's GUI
//     thread that ended after the map, as the client itself logs it under
//     ZUZUZOZO_HANDLER_LOG, read once the last ping has been answered (goal:
//     at most 50 ms);
//   home data: from the start to the last request of the home page at the
//     store server;
// a bare Qt window without OpenGL (as the client runs) is started in turn
// with the client in the same display: the client's exec to map, CPU and
// memory at the map are printed as ratios to it (goal: map at most 1.5x),
// with the shared objects each has loaded at its map, and the bare window's
// longest stall over the same span as the client's watched start, beside the
// client's longest stall and handler;
// first in the plain set-up, then with a dpkg that sleeps 5 s, a heartbeat
// host whose name lookup never returns and a 10,000-row catalogue, where the
// same map bound holds.
// The store server, the private system bus and the service come from
// scripts/run-local.sh; the display is an Xvfb with openbox.
// A figure that cannot be measured stops the bench with a message on stderr
// and a non-zero exit code; no number is printed for it.
// With ZZ_BENCH_MAPS_ONLY set, only the plain set-up's map figures and their
// comparison with the bare window are taken: a quick check of one build of
// the client against another (ZZ_BENCH_CLIENT).
// With ZZ_BENCH_CLIENT_B also set, the two builds take turns in one display
// (A, bare window, B, bare window, ...), `runs` starts each, and each build's
// map is also given as the median of its ratios to the bare window started
// right after it: the machine's drift, which often outweighs a few
// milliseconds between two runs of the bench, then meets both builds alike.
// Usage: [ZZ_BENCH_CLIENT=PATH] [ZZ_BENCH_MAPS_ONLY=1 [ZZ_BENCH_CLIENT_B=PATH]]
//        bench_startup [runs]
// (a release build gives meaningful figures)
#include "bench/benchfailure.h"
#include "tests/shell/wmcontrol.h"
#include "tests/support/xdisplay.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUdpSocket>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <poll.h>
#include <time.h>
#include <unistd.h>

// Last: Xlib's macros clash with Qt's names.
#include <X11/Xlib.h>

namespace {

const int kWatchMs = 10000;
const int kCatalogueRows = 10000;
const double kMapGoalMs = 300;
const double kRssGoalMb = 115;
const double kStallGoalMs = 100;
const double kHandlerGoalMs = 50;
const double kBareMapRatioGoal = 1.5;

QTextStream out(stdout);

// ZZ_BENCH_CLIENT=PATH times another build of the client (say, the tree's
// before a change) against the same store and display.
QString clientProgram()
{
    const QString other = qEnvironmentVariable("ZZ_BENCH_CLIENT");
    return other.isEmpty() ? QStringLiteral(ZZ_BENCH_BINARY_DIR "/client/shell/pril-zuzuzozo") : other;
}

QString bareWindowProgram()
{
    return QStringLiteral(ZZ_BENCH_BINARY_DIR "/bench/bench_bare_window");
}

[[noreturn]] void fail(const QString &why)
{
    out.flush();
    Bench::fail(QStringLiteral("bench_startup: ") + why);
}

// The text after `prefix` up to the first whitespace: the line may go on
// with remarks such as "(log FILE)".
QString firstWord(const QString &line, const QString &prefix)
{
    return line.mid(prefix.size()).trimmed().section(QRegularExpression(QStringLiteral("\\s")), 0, 0);
}

// The server, bus and service of run-local.sh, up to its first sync.
class Store
{
public:
    ~Store() { stop(); }

    bool start()
    {
        m_process.setWorkingDirectory(QStringLiteral(ZZ_BENCH_SOURCE_DIR));
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("bash"), {QStringLiteral("scripts/run-local.sh"),
                                                 QStringLiteral(ZZ_BENCH_BINARY_DIR)});
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 600000 && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(1000);
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                if (read(line))
                    return ready();
            }
        }
        QTextStream(stderr) << "run-local.sh did not reach its first sync:\n"
                            << QString::fromUtf8(m_process.readAll()) << "\n";
        return false;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(30000)) {
            m_process.kill();
            m_process.waitForFinished(30000);
        }
    }

    QString root, bus, serverUrl;
    // Sent as X-Test-Secret with every control request; empty when the
    // server's controls need none.
    QByteArray testSecret;

private:
    // True once the sync is through.
    bool read(const QString &line)
    {
        const auto take = [&line](const QString &prefix, QString *value) {
            if (line.startsWith(prefix))
                *value = firstWord(line, prefix);
        };
        take(QStringLiteral("Temporary root:"), &root);
        take(QStringLiteral("Private system bus:"), &bus);
        take(QStringLiteral("Sample store server:"), &serverUrl);
        take(QStringLiteral("Sample server test secret:"), &secretFile);
        return line.startsWith(QLatin1String("Running; press Ctrl-C"));
    }

    bool ready()
    {
        if (root.isEmpty() || bus.isEmpty() || !QUrl(serverUrl, QUrl::StrictMode).isValid()
            || !serverUrl.startsWith(QLatin1String("http://"))) {
            QTextStream(stderr) << "run-local.sh named no temporary root, bus or server address\n";
            return false;
        }
        if (secretFile.isEmpty())
            return true;
        QFile file(secretFile);
        if (!file.open(QIODevice::ReadOnly)) {
            QTextStream(stderr) << "cannot read the server's test secret " << secretFile << "\n";
            return false;
        }
        testSecret = file.read(4096).trimmed();
        return !testSecret.isEmpty();
    }

    QString secretFile;

    QProcess m_process;
};

// A desktop session's bus: without one the client's first session-bus use
// would start a bus of its own (dbus-launch), which no desktop pays.
class SessionBus
{
public:
    ~SessionBus()
    {
        m_process.terminate();
        m_process.waitForFinished(30000);
    }

    // Its socket lies in a directory of its own, not in the machine's /tmp
    // (the session configuration's default).
    bool start()
    {
        m_process.start(QStringLiteral("dbus-daemon"),
                        {QStringLiteral("--session"), QStringLiteral("--nofork"),
                         QStringLiteral("--address=unix:path=") + m_dir.filePath(QStringLiteral("bus")),
                         QStringLiteral("--print-address=1")});
        while (!m_process.canReadLine() && m_process.waitForReadyRead(30000)) {
        }
        address = QString::fromUtf8(m_process.readLine()).trimmed();
        return !address.isEmpty();
    }

    QString address;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};

// One blocking request to the store server's control interface (path
// below /__test/); the bench stops when it fails or takes over 30 s.
QByteArray serverRequest(const Store &store, const QString &path, bool post)
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(store.serverUrl + QStringLiteral("/__test/") + path)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    if (!store.testSecret.isEmpty())
        request.setRawHeader("X-Test-Secret", store.testSecret);
    request.setTransferTimeout(30000);
    QNetworkReply *reply = post ? manager.post(request, QByteArray("{}")) : manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError)
        fail(QStringLiteral("server control %1 failed: %2").arg(path, reply->errorString()));
    return body;
}

// The environment the client gets from run.sh: the temporary root, its home
// and desktop settings, the private bus and a launcher that does nothing.
QProcessEnvironment clientEnvironment(const Store &store, const QString &display,
                                      const QString &sessionBus)
{
    const QString home = store.root + QStringLiteral("/home");
    const QString runtime = store.root + QStringLiteral("/run");
    for (const QString &dir : {home + "/.config", home + "/.cache", home + "/.local/share", runtime,
                               store.root + "/var/run/lock"})
        QDir().mkpath(dir);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("ZUZUZOZO_ROOT"), store.root);
    env.insert(QStringLiteral("ZUZUZOZO_APP_DIR"), store.root + QStringLiteral("/opt/apps/pril-zuzuzozo"));
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), store.bus);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBus);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("GSETTINGS_SCHEMA_DIR"), QStringLiteral(ZZ_BENCH_BINARY_DIR "/gschemas"));
    env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
    env.insert(QStringLiteral("ZUZUZOZO_LAUNCHER"), QStringLiteral("/bin/true"));
    return env;
}

struct RunFigures
{
    double mapMs = -1;
    double mapCpuMs = -1; // the client's own CPU time up to the map
    double mapRssMb = -1;
    int mapObjects = -1;  // shared objects mapped at the map
    double stallMs = -1;
    double handlerMs = -1;
    // The three longest handlers: "length ms (event type to receiver class
    // of its owner, CPU ms, core wait ms)".
    QStringList longestHandlers;
    double rssMb = -1;
    double homeMs = -1;
};

class StartupRunner
{
public:
    StartupRunner(Display *display, WmControl *wm, const Store &store)
        : m_display(display), m_wm(wm), m_store(store)
    {
        m_pingAtom = XInternAtom(display, "_NET_WM_PING", False);
        m_protocolsAtom = XInternAtom(display, "WM_PROTOCOLS", False);
        XSelectInput(display, DefaultRootWindow(display),
                     SubstructureNotifyMask | StructureNotifyMask);
    }

    // One start of the client: the map time, and with `watch` the stall,
    // RSS and home figures of its first 10 s.
    RunFigures run(const QProcessEnvironment &env, const QStringList &wrapper, bool watch,
                   const QString &program = clientProgram())
    {
        RunFigures figures;
        XSync(m_display, True);
        serverRequest(m_store, QStringLiteral("log/clear"), true);
        const double execEpoch = QDateTime::currentMSecsSinceEpoch() / 1000.0;
        QProcess client;
        QStringList args;
        client.setStandardOutputFile(QProcess::nullDevice());
        // ZZ_BENCH_CLIENT_LOG=DIR keeps each run's debug output, timed, and
        // the handler logs of the watched runs; ZZ_BENCH_HANDLER_LOGS=DIR
        // keeps only the handler logs (the client then runs without -v).
        const QString logDir = qEnvironmentVariable("ZZ_BENCH_CLIENT_LOG");
        QString handlerDir = qEnvironmentVariable("ZZ_BENCH_HANDLER_LOGS");
        if (handlerDir.isEmpty())
            handlerDir = logDir.isEmpty() ? m_store.root : logDir;
        const QString handlerLog = handlerDir + QStringLiteral("/handlers-%1.log").arg(++m_watched);
        QProcessEnvironment clientEnv = env;
        if (watch) {
            QFile::remove(handlerLog);
            clientEnv.insert(QStringLiteral("ZUZUZOZO_HANDLER_LOG"), handlerLog);
        }
        if (logDir.isEmpty()) {
            client.setProcessEnvironment(clientEnv);
            client.setStandardErrorFile(QProcess::nullDevice());
        } else {
            QProcessEnvironment logged = clientEnv;
            logged.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{time boot} %{message}"));
            client.setProcessEnvironment(logged);
            const QString logFile = logDir + QStringLiteral("/run-%1.log").arg(++m_runs);
            QFile log(logFile);
            if (log.open(QIODevice::WriteOnly))
                log.write(uptime() + " exec\n");
            client.setStandardErrorFile(logFile, QIODevice::Append);
            args << QStringLiteral("-v");
        }
        QElapsedTimer clock;
        clock.start();
        const double execMono = monotonicMs();
        if (wrapper.isEmpty())
            client.start(program, args);
        else
            client.start(wrapper.first(), wrapper.mid(1) + QStringList{program} + args);
        unsigned long window = 0;
        figures = waitForMap(clock, clientPid(client), &window);
        if (watch && window) {
            figures.stallMs = longestPingMs(window, clock);
            // Every ping has been answered: the handlers up to here are over.
            longestHandler(handlerLog, execMono + figures.mapMs, &figures);
            figures.rssMb = residentMb(clientPid(client));
            figures.homeMs = lastHomeRequestMs(execEpoch);
        }
        stopClient(client);
        return figures;
    }

private:
    // The time to the map of the window titled "软件中心" (of the window
    // manager's frame around it, a child of the root), with the process's
    // CPU, memory and shared objects read as soon as the map was seen; a
    // map time of -1 when it does not come within a minute. The client list
    // may name the window a moment after its map, so maps are kept until the
    // window is known.
    RunFigures waitForMap(const QElapsedTimer &clock, qint64 pid, unsigned long *window)
    {
        QHash<unsigned long, RunFigures> maps;
        while (clock.elapsed() < 60000) {
            XEvent event;
            if (nextEvent(&event, 20) && event.type == MapNotify)
                maps.insert(event.xmap.window, snapshotAtMap(clock, pid));
            if (maps.isEmpty())
                continue;
            *window = m_wm->findClient(QStringLiteral("软件中心"));
            const unsigned long top = *window ? topLevel(*window) : 0;
            if (maps.contains(top))
                return maps.value(top);
        }
        *window = 0;
        return RunFigures();
    }

    static RunFigures snapshotAtMap(const QElapsedTimer &clock, qint64 pid)
    {
        RunFigures figures;
        figures.mapMs = clock.nsecsElapsed() / 1e6;
        figures.mapCpuMs = cpuMs(pid);
        figures.mapRssMb = residentMb(pid);
        figures.mapObjects = sharedObjects(pid);
        return figures;
    }

    // The window's ancestor that is a child of the root.
    unsigned long topLevel(unsigned long window) const
    {
        Window current = Window(window);
        for (;;) {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(m_display, current, &root, &parent, &children, &count))
                return 0;
            if (children)
                XFree(children);
            if (parent == root || parent == 0)
                return current;
            current = parent;
        }
    }

    // Pings the window until 10 s after the start; each ping is answered by
    // the client's GUI thread, so the longest answer is the longest stall.
    double longestPingMs(unsigned long window, const QElapsedTimer &clock)
    {
        double longest = 0;
        long serial = 1;
        while (clock.elapsed() < kWatchMs) {
            QElapsedTimer ping;
            ping.start();
            sendPing(window, serial);
            while (!pingAnswered(serial) && ping.elapsed() < 60000) {
            }
            longest = std::max(longest, ping.nsecsElapsed() / 1e6);
            ++serial;
            usleep(5000);
        }
        return longest;
    }

    // The longest line of the client's handler log that ended after the
    // map; 0 when none did (the client logs only stretches of a few ms).
    static void longestHandler(const QString &path, double mapMono, RunFigures *figures)
    {
        QFile log(path);
        if (!log.open(QIODevice::ReadOnly))
            return; // a client without the meter: no figure
        std::vector<std::pair<double, QString>> handlers;
        for (const QByteArray &line : log.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() < 4 || fields.at(0).toDouble() < mapMono)
                continue;
            const char *type = QMetaEnum::fromType<QEvent::Type>().valueToKey(fields.at(2).toInt());
            QString what = QStringLiteral("%1 to %2")
                               .arg(type ? QString::fromLatin1(type) : QString::fromLatin1(fields.at(2)),
                                    QString::fromLatin1(fields.at(3)));
            // Newer clients add their thread's CPU time and the receiver's owner.
            if (fields.size() >= 6) {
                if (fields.at(5) != "-")
                    what += QStringLiteral(" of ") + QString::fromLatin1(fields.at(5));
                what += QStringLiteral(", CPU %1 ms").arg(fields.at(4).toDouble(), 0, 'f', 1);
            }
            // and the time it waited for a core: the rest of the length is
            // a wait for something else, such as the X server.
            if (fields.size() >= 7 && fields.at(6).toDouble() >= 0)
                what += QStringLiteral(", core wait %1 ms").arg(fields.at(6).toDouble(), 0, 'f', 1);
            handlers.emplace_back(fields.at(1).toDouble(), what);
        }
        std::sort(handlers.begin(), handlers.end(),
                  [](const auto &a, const auto &b) { return a.first > b.first; });
        figures->handlerMs = handlers.empty() ? 0 : handlers.front().first;
        for (size_t i = 0; i < std::min<size_t>(3, handlers.size()); ++i)
            figures->longestHandlers << QStringLiteral("%1 ms (%2)").arg(handlers[i].first, 0, 'f', 1).arg(handlers[i].second);
    }

    static double monotonicMs()
    {
        timespec now = {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
    }

    void sendPing(unsigned long window, long serial)
    {
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = Window(window);
        event.xclient.message_type = m_protocolsAtom;
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(m_pingAtom);
        event.xclient.data.l[1] = serial;
        event.xclient.data.l[2] = long(window);
        XSendEvent(m_display, Window(window), False, NoEventMask, &event);
        XFlush(m_display);
    }

    bool pingAnswered(long serial)
    {
        XEvent event;
        if (!nextEvent(&event, 1))
            return false;
        return event.type == ClientMessage && event.xclient.message_type == m_protocolsAtom
               && Atom(event.xclient.data.l[0]) == m_pingAtom && event.xclient.data.l[1] == serial;
    }

    bool nextEvent(XEvent *event, int waitMs)
    {
        if (!XPending(m_display)) {
            pollfd fd = {ConnectionNumber(m_display), POLLIN, 0};
            poll(&fd, 1, waitMs);
            if (!XPending(m_display))
                return false;
        }
        XNextEvent(m_display, event);
        return true;
    }

    // The client itself, also when it runs under a wrapper that exec()s it.
    static qint64 clientPid(const QProcess &client) { return client.processId(); }

    // The CPU time of the process, all its threads (also those that have
    // ended) but not its children, in milliseconds; -1 when it cannot be
    // read. Unlike wall time, it hardly depends on what else the machine
    // runs. The process's CPU clock counts nanoseconds: the user and system
    // times of /proc/PID/stat count clock ticks of 10 ms, as coarse as the
    // figures compared.
    static double cpuMs(qint64 pid)
    {
        clockid_t clock = 0;
        timespec used = {};
        if (clock_getcpuclockid(pid_t(pid), &clock) != 0 || clock_gettime(clock, &used) != 0)
            return -1;
        return used.tv_sec * 1000.0 + used.tv_nsec / 1e6;
    }

    static double residentMb(qint64 pid)
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
        return -1;
    }

    // Distinct shared object files in the process's memory map.
    static int sharedObjects(qint64 pid)
    {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
        if (!maps.open(QIODevice::ReadOnly))
            return -1;
        QSet<QByteArray> files;
        for (const QByteArray &line : maps.readAll().split('\n')) {
            const int path = line.indexOf('/');
            if (path >= 0 && line.indexOf(".so", path) >= 0)
                files.insert(line.mid(path));
        }
        return files.size();
    }

    // The home page's requests: everything but the network check, the data
    // and store version queries and the user's state.
    double lastHomeRequestMs(double execEpoch) const
    {
        const QJsonDocument reply = QJsonDocument::fromJson(serverRequest(m_store, QStringLiteral("log"), false));
        if (!reply.isArray())
            fail(QStringLiteral("the server's request log is not a JSON array"));
        const QJsonArray log = reply.array();
        double last = -1;
        for (const QJsonValue &value : log) {
            const QJsonObject entry = value.toObject();
            const QString path = entry.value(QStringLiteral("path")).toString();
            if (path.contains(QLatin1String("checkNet"), Qt::CaseInsensitive)
                || path.contains(QLatin1String("version"), Qt::CaseInsensitive)
                || path.startsWith(QLatin1String("/data/db")))
                continue;
            const double at = (entry.value(QStringLiteral("time")).toDouble() - execEpoch) * 1000.0;
            if (at <= kWatchMs)
                last = std::max(last, at);
        }
        return last;
    }

    // Seconds since boot, as the client's "%{time boot}" prints them.
    static QByteArray uptime()
    {
        timespec now = {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return QByteArray::number(now.tv_sec + now.tv_nsec / 1e9, 'f', 3);
    }

    static void stopClient(QProcess &client)
    {
        client.terminate();
        if (!client.waitForFinished(30000)) {
            client.kill();
            client.waitForFinished(30000);
        }
    }

    Display *m_display;
    WmControl *m_wm;
    const Store &m_store;
    Atom m_pingAtom = 0;
    Atom m_protocolsAtom = 0;
    int m_runs = 0;
    int m_watched = 0;
};

// ---- The hard set-up -----------------------------------------------------

// A dpkg that answers only after 5 s, first on the client's PATH.
void addSlowDpkg(const QString &root, QProcessEnvironment *env)
{
    const QString dir = root + QStringLiteral("/slow-bin");
    QDir().mkpath(dir);
    QFile dpkg(dir + QStringLiteral("/dpkg"));
    if (!dpkg.open(QIODevice::WriteOnly))
        fail(QStringLiteral("cannot write ") + dpkg.fileName());
    dpkg.write("#!/bin/sh\nsleep 5\nexec /usr/bin/dpkg \"$@\"\n");
    dpkg.close();
    dpkg.setPermissions(dpkg.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    env->insert(QStringLiteral("PATH"), dir + QLatin1Char(':') + env->value(QStringLiteral("PATH")));
}

// The heartbeat host becomes a name, and the client's name server (in a mount
// namespace of its own) a local socket that never answers: the lookup hangs
// until the resolver gives up, well beyond the 10 s watched.
QStringList unresolvableHeartbeat(const QString &root, QUdpSocket *silentServer)
{
    const QString config = root + QStringLiteral("/opt/apps/pril-zuzuzozo/ServerConfig.ini");
    QFile ini(config);
    ini.open(QIODevice::ReadOnly);
    QByteArray text = ini.readAll();
    ini.close();
    if (!text.contains("onlineUrl=127.0.0.1"))
        fail(QStringLiteral("no local heartbeat host in ") + config);
    text.replace("onlineUrl=127.0.0.1", "onlineUrl=heartbeat.store.example");
    ini.open(QIODevice::WriteOnly | QIODevice::Truncate);
    ini.write(text);
    ini.close();
    if (!silentServer->bind(QHostAddress(QStringLiteral("127.0.0.2")), 53))
        fail(QStringLiteral("cannot hold the silent name server's port: ") + silentServer->errorString());
    const QString resolvConf = root + QStringLiteral("/resolv.conf");
    QFile resolv(resolvConf);
    resolv.open(QIODevice::WriteOnly);
    resolv.write("nameserver 127.0.0.2\noptions timeout:30 attempts:2\n");
    resolv.close();
    return {QStringLiteral("unshare"), QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("mount --bind \"$0\" /etc/resolv.conf && exec \"$@\""), resolvConf};
}

// Copies of a catalogue row until the local store holds 10,000 of them.
int fillCatalogue(const QString &root)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
    db.setDatabaseName(root + QStringLiteral("/opt/apps/pril-zuzuzozo/dudodavudevozu2.db"));
    if (!db.open())
        fail(QStringLiteral("cannot open the local store: ") + db.lastError().text());
    QSqlQuery query(db);
    query.exec(QStringLiteral("SELECT count(1) FROM isoftware"));
    const int present = query.next() ? query.value(0).toInt() : 0;
    query.prepare(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < :missing) "
        "INSERT INTO isoftware (software, id, title, size, cversion, short_desc, status, "
        "categoryId, presenter, auditor, verified, method) "
        "SELECT 'zz-bulk-' || i, 900000 + i, '批量应用 ' || i, s.size, s.cversion, s.short_desc, "
        "s.status, s.categoryId, s.presenter, s.auditor, s.verified, s.method "
        "FROM n, (SELECT * FROM isoftware ORDER BY id LIMIT 1) AS s"));
    query.bindValue(QStringLiteral(":missing"), kCatalogueRows - present);
    if (present < kCatalogueRows && !query.exec())
        fail(QStringLiteral("catalogue not filled: ") + query.lastError().text());
    query.exec(QStringLiteral("SELECT count(1) FROM isoftware"));
    const int rows = query.next() ? query.value(0).toInt() : -1;
    query.clear();
    db.close();
    return rows;
}

// ---- Printing ---------------------------------------------------------------

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

void printFigure(const QString &name, double value, const QString &unit, const QString &goal)
{
    out << QStringLiteral("  %1 %2 %3").arg(name, -34).arg(value, 9, 'f', 1).arg(unit, -3);
    if (!goal.isEmpty())
        out << "   goal " << goal;
    out << "\n";
}

// The map figures of a series of starts of one program.
struct MapSeries
{
    std::vector<double> maps, cpu, rss, objects;

    void add(const RunFigures &run)
    {
        maps.push_back(run.mapMs);
        cpu.push_back(run.mapCpuMs);
        rss.push_back(run.mapRssMb);
        objects.push_back(run.mapObjects);
    }
};

// One start of `program`, which must map its window.
RunFigures mappedRun(StartupRunner &runner, const QProcessEnvironment &env, const QStringList &wrapper,
                     const QString &program, int run)
{
    const RunFigures figures = runner.run(env, wrapper, false, program);
    if (figures.mapMs < 0)
        fail(QStringLiteral("run %1 of %2: no window within a minute").arg(run).arg(program));
    if (figures.mapCpuMs < 0 || figures.mapRssMb < 0 || figures.mapObjects < 0)
        fail(QStringLiteral("run %1 of %2: its process ended at the map").arg(run).arg(program));
    // A process that mapped a window has run: no CPU time is a clock not read.
    if (figures.mapCpuMs == 0)
        fail(QStringLiteral("run %1 of %2: no CPU time read at the map").arg(run).arg(program));
    return figures;
}

// `runs` starts of the client; with `bare`, each paired with one of the bare
// window, so that both meet the same load. The pair's order alternates: the
// second of two starts finds the caches the first left warm.
void measureMaps(StartupRunner &runner, const QProcessEnvironment &env, const QStringList &wrapper,
                 int runs, MapSeries *client, MapSeries *bare)
{
    for (int i = 1; i <= runs; ++i) {
        const bool bareFirst = bare && i % 2 == 0;
        if (bareFirst)
            bare->add(mappedRun(runner, env, QStringList(), bareWindowProgram(), i));
        client->add(mappedRun(runner, env, wrapper, clientProgram(), i));
        if (bare && !bareFirst)
            bare->add(mappedRun(runner, env, QStringList(), bareWindowProgram(), i));
    }
}

void printRatio(const QString &name, double client, double bare, const QString &goal = QString())
{
    out << QStringLiteral("  %1 %2x").arg(name, -34).arg(client / bare, 9, 'f', 2);
    if (!goal.isEmpty())
        out << "      goal " << goal;
    out << "\n";
}

void printBareComparison(const MapSeries &client, const MapSeries &bare)
{
    out << "A bare Qt window without OpenGL, started in turn with the client\n";
    printFigure(QStringLiteral("exec to map, median of %1").arg(bare.maps.size()), median(bare.maps), "ms",
                QString());
    printFigure(QStringLiteral("CPU to map, median"), median(bare.cpu), "ms", QString());
    printFigure(QStringLiteral("RSS at map, median"), median(bare.rss), "MB", QString());
    printFigure(QStringLiteral("shared objects at map, median"), median(bare.objects), "", QString());
    const double mapRatio = median(client.maps) / median(bare.maps);
    printRatio(QStringLiteral("client/bare exec to map"), median(client.maps), median(bare.maps),
               QStringLiteral("<= %1x %2").arg(kBareMapRatioGoal)
                   .arg(mapRatio <= kBareMapRatioGoal ? "(met)" : "(missed)"));
    printRatio(QStringLiteral("client/bare CPU to map"), median(client.cpu), median(bare.cpu));
    printRatio(QStringLiteral("client/bare RSS at map"), median(client.rss), median(bare.rss));
    out.flush();
}

// The watched start: every figure of its first 10 s must have been taken.
RunFigures watchedRun(StartupRunner &runner, const QProcessEnvironment &env, const QStringList &wrapper)
{
    const RunFigures watched = runner.run(env, wrapper, true);
    if (watched.mapMs < 0)
        fail(QStringLiteral("watched run: no window within a minute"));
    if (watched.rssMb < 0 || watched.stallMs < 0)
        fail(QStringLiteral("watched run: the client ended before its figures were taken"));
    if (watched.handlerMs < 0)
        fail(QStringLiteral("watched run: the client wrote no handler log (is it older than the meter?)"));
    if (watched.homeMs < 0)
        fail(QStringLiteral("watched run: the server saw no home page request within %1 ms").arg(kWatchMs));
    return watched;
}

void printClientAtMap(const MapSeries &client)
{
    printFigure(QStringLiteral("client CPU to map, median"), median(client.cpu), "ms", QString());
    printFigure(QStringLiteral("client RSS at map, median"), median(client.rss), "MB", QString());
    printFigure(QStringLiteral("shared objects at map, median"), median(client.objects), "", QString());
}

// Two builds of the client in turn, each start followed by one of the bare
// window: each build's maps, and the ratios of each to the bare window's map
// that followed it.
struct PairedSeries
{
    MapSeries client, bare;
    std::vector<double> ratios;

    void add(const RunFigures &clientRun, const RunFigures &bareRun)
    {
        client.add(clientRun);
        bare.add(bareRun);
        ratios.push_back(clientRun.mapMs / bareRun.mapMs);
    }
};

void printPaired(const QString &name, const QString &program, const PairedSeries &series)
{
    out << name << ": " << program << "\n";
    printFigure(QStringLiteral("exec to map, median of %1").arg(series.client.maps.size()),
                median(series.client.maps), "ms", QString());
    printFigure(QStringLiteral("its bare windows, median"), median(series.bare.maps), "ms", QString());
    printRatio(QStringLiteral("ratio of the medians"), median(series.client.maps), median(series.bare.maps));
    printRatio(QStringLiteral("median of the paired ratios"), median(series.ratios), 1.0);
}

void compareBuilds(StartupRunner &runner, const QProcessEnvironment &env, int runs, const QString &other)
{
    out << "Plain set-up, maps only, two builds in turn\n";
    PairedSeries a, b;
    for (int i = 1; i <= runs; ++i) {
        const RunFigures runA = mappedRun(runner, env, QStringList(), clientProgram(), i);
        a.add(runA, mappedRun(runner, env, QStringList(), bareWindowProgram(), i));
        const RunFigures runB = mappedRun(runner, env, QStringList(), other, i);
        b.add(runB, mappedRun(runner, env, QStringList(), bareWindowProgram(), i));
    }
    printPaired(QStringLiteral("A"), clientProgram(), a);
    printPaired(QStringLiteral("B"), other, b);
    printRatio(QStringLiteral("B/A, paired ratios"), median(b.ratios), median(a.ratios));
    out.flush();
}

// The map figures alone, beside the bare window's.
void compareMaps(StartupRunner &runner, const QProcessEnvironment &env, int runs)
{
    out << "Plain set-up, maps only\n";
    MapSeries client, bare;
    measureMaps(runner, env, QStringList(), runs, &client, &bare);
    printFigure(QStringLiteral("exec to map, median of %1").arg(client.maps.size()), median(client.maps), "ms",
                QString());
    printClientAtMap(client);
    printBareComparison(client, bare);
}

void measure(StartupRunner &runner, const QString &title, const QProcessEnvironment &env,
             const QStringList &wrapper, int runs, bool withBareWindow = false)
{
    out << title << "\n";
    MapSeries client, bare;
    measureMaps(runner, env, wrapper, runs, &client, withBareWindow ? &bare : nullptr);
    const std::vector<double> &maps = client.maps;
    const RunFigures watched = watchedRun(runner, env, wrapper);
    const double worst = *std::max_element(maps.begin(), maps.end());
    const QString mapVerdict = median(maps) <= kMapGoalMs ? QStringLiteral("(met)") : QStringLiteral("(missed)");
    printFigure(QStringLiteral("exec to map, median of %1").arg(maps.size()), median(maps), "ms",
                QStringLiteral("<= %1 ms %2").arg(kMapGoalMs).arg(mapVerdict));
    printFigure(QStringLiteral("exec to map, worst"), worst, "ms", QString());
    printClientAtMap(client);
    printFigure(QStringLiteral("RSS after 10 s idle"), watched.rssMb, "MB",
                QStringLiteral("<= %1 MB %2").arg(kRssGoalMb)
                    .arg(watched.rssMb >= 0 && watched.rssMb <= kRssGoalMb ? "(met)" : "(missed)"));
    printFigure(QStringLiteral("longest GUI stall, map to 10 s"), watched.stallMs, "ms",
                QStringLiteral("<= %1 ms on 2 idle cores %2").arg(kStallGoalMs)
                    .arg(watched.stallMs <= kStallGoalMs ? "(met)" : "(missed)"));
    printFigure(QStringLiteral("longest GUI handler, map to 10 s"), watched.handlerMs, "ms",
                QStringLiteral("<= %1 ms %2").arg(kHandlerGoalMs)
                    .arg(watched.handlerMs <= kHandlerGoalMs ? "(met)" : "(missed)"));
    out << "    longest handlers: "
        << (watched.longestHandlers.isEmpty() ? QStringLiteral("none of 2 ms or more")
                                              : watched.longestHandlers.join(QStringLiteral(", ")))
        << "\n";
    printFigure(QStringLiteral("home data (last home request)"), watched.homeMs, "ms", QString());
    out.flush();
    if (!withBareWindow)
        return;
    printBareComparison(client, bare);
    // The same span of the bare window's life, pinged alike: what any Qt
    // window's thread leaves unanswered on this machine now.
    const RunFigures bareWatched = runner.run(env, QStringList(), true, bareWindowProgram());
    if (bareWatched.stallMs < 0)
        fail(QStringLiteral("watched bare window: it ended before its stall was taken"));
    printFigure(QStringLiteral("bare window's longest stall, map to 10 s"), bareWatched.stallMs, "ms", QString());
    printRatio(QStringLiteral("client/bare longest stall"), watched.stallMs, bareWatched.stallMs);
    printFigure(QStringLiteral("client's longest handler beside it"), watched.handlerMs, "ms",
                QStringLiteral("<= %1 ms %2").arg(kHandlerGoalMs)
                    .arg(watched.handlerMs <= kHandlerGoalMs ? "(met)" : "(missed)"));
    out.flush();
}

int runBench(int runs)
{
    TestEnv::XDisplay x;
    if (!x.start(1920, 1080, true))
        fail(QStringLiteral("no X server: ") + x.errorString());
    Store store;
    if (!store.start())
        fail(QStringLiteral("no store to start against"));
    SessionBus session;
    if (!session.start())
        fail(QStringLiteral("no session bus"));
    Display *display = XOpenDisplay(x.display().toLatin1().constData());
    WmControl wm(x.display());
    if (!display || !wm.isValid())
        fail(QStringLiteral("cannot open ") + x.display());
    StartupRunner runner(display, &wm, store);
    out << "pril-zuzuzozo start-up (" << runs << " runs per set-up; store of run-local.sh in "
        << store.root << ")\n";
    QProcessEnvironment env = clientEnvironment(store, x.display(), session.address);
    const QString other = qEnvironmentVariable("ZZ_BENCH_CLIENT_B");
    if (qEnvironmentVariableIsSet("ZZ_BENCH_MAPS_ONLY") && !other.isEmpty()) {
        compareBuilds(runner, env, runs, other);
        XCloseDisplay(display);
        return 0;
    }
    if (qEnvironmentVariableIsSet("ZZ_BENCH_MAPS_ONLY")) {
        compareMaps(runner, env, runs);
        XCloseDisplay(display);
        return 0;
    }
    measure(runner, QStringLiteral("Plain set-up"), env, QStringList(), runs, true);

    addSlowDpkg(store.root, &env);
    QUdpSocket silentNameServer;
    const QStringList wrapper = unresolvableHeartbeat(store.root, &silentNameServer);
    const int rows = fillCatalogue(store.root);
    if (rows < kCatalogueRows)
        fail(QStringLiteral("the catalogue holds %1 rows, not %2").arg(rows).arg(kCatalogueRows));
    measure(runner,
            QStringLiteral("dpkg sleeping 5 s, heartbeat name never resolving, %1 catalogue rows").arg(rows),
            env, wrapper, runs);
    XCloseDisplay(display);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    // The display, store and bus go with the bench, also when it fails.
    return Bench::run([&] { return runBench(runs); });
}
