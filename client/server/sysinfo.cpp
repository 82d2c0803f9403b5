#include "client/server/sysinfo.h"

#include "client/common/systempaths.h"
#include "client/common/threadends.h"
#include "client/common/threadpriority.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>
#include <QThread>

#include <atomic>
#include <functional>
#include <vector>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

QMutex g_sysInfoMutex;

namespace {

constexpr int kCommandTimeoutMs = 30000;
// How often a waiting command looks whether the process is ending.
constexpr int kCommandStepMs = 100;
// How long the process's end waits for a gathering to wind up.
constexpr int kExitWaitMs = 10000;

// Set when the application object goes: commands still running are ended,
// so no thread of ours outlives Qt's own objects.
std::atomic_bool g_commandsStopped{false};

// Guards the kept strings themselves; held only while copying or assigning,
// never while a command runs, so readers of a kept value do not wait.
QMutex g_keptValueLock;

QString kept(const QString &value)
{
    QMutexLocker lock(&g_keptValueLock);
    return value;
}

void keep(QString &slot, const QString &value)
{
    QMutexLocker lock(&g_keptValueLock);
    slot = value;
}

// Text up to the first NUL, decoded as UTF-8, trimmed.
QString decodeOutput(const QByteArray &raw)
{
    const int nul = raw.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? raw : raw.left(nul)).trimmed();
}

// Output kept from one command; more is read and dropped, so that a command
// gone wrong neither fills the memory nor blocks on a full pipe.
constexpr int kMaxOutputBytes = 1 << 20;

// How long a killed command is waited for before it is left to the system.
constexpr int kKillWaitMs = 1000;
constexpr int kReapStepMs = 5;

// Closes the descriptors it holds when it goes.
struct Pipe
{
    int fds[2] = {-1, -1};
    bool open() { return pipe2(fds, O_CLOEXEC) == 0; }
    void close(int end)
    {
        if (fds[end] >= 0)
            ::close(fds[end]);
        fds[end] = -1;
    }
    ~Pipe()
    {
        close(0);
        close(1);
    }
};

// Starts `program` (found on PATH) with `args`: standard input at its end at
// once, output and errors on pipes. posix_spawn lets the child use this
// process's memory until its exec, where fork() would copy the page tables
// while holding the memory-map lock that every other thread's page fault and
// thread start waits for; from this low-priority thread on a busy machine
// that copy can take long. The child keeps this thread's priority.
pid_t spawnCommand(const QString &program, const QStringList &args, Pipe &input, Pipe &output,
                   Pipe &errors)
{
    if (!input.open() || !output.open() || !errors.open())
        return -1;
    QList<QByteArray> encoded{QFile::encodeName(program)};
    for (const QString &arg : args)
        encoded << QFile::encodeName(arg);
    std::vector<char *> argv;
    for (QByteArray &arg : encoded)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input.fds[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output.fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errors.fds[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv.front(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    input.close(0);
    input.close(1);
    output.close(1);
    errors.close(1);
    return failed ? -1 : pid;
}

// Reads what is ready on `fd` into `out` (up to the bound, the rest dropped);
// false at its end or on an error.
bool readReady(int fd, QByteArray *out)
{
    char buffer[4096];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0)
        return errno == EINTR || errno == EAGAIN;
    if (got == 0)
        return false;
    if (out)
        out->append(buffer, int(qMin<qint64>(got, qMax(0, kMaxOutputBytes - out->size()))));
    return true;
}

// Reads the command's output until both pipes end, the deadline passes or
// the application ends.
QByteArray readUntilEnd(Pipe &output, Pipe &errors, const QDeadlineTimer &deadline)
{
    QByteArray out;
    pollfd fds[2] = {{output.fds[0], POLLIN, 0}, {errors.fds[0], POLLIN, 0}};
    while ((fds[0].fd >= 0 || fds[1].fd >= 0) && !deadline.hasExpired() && !g_commandsStopped) {
        const int step = int(qMin<qint64>(kCommandStepMs, deadline.remainingTime()));
        const int ready = poll(fds, 2, step);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && fds[i].revents && !readReady(fds[i].fd, i == 0 ? &out : nullptr))
                fds[i].fd = -1;
        }
    }
    return out;
}

// Reaps the child by the deadline; true once it has ended.
bool reapBy(pid_t pid, const QDeadlineTimer &deadline, bool heedEnd)
{
    for (;;) {
        const pid_t done = waitpid(pid, nullptr, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            return true;
        if (deadline.hasExpired() || (heedEnd && g_commandsStopped))
            return false;
        QThread::msleep(kReapStepMs);
    }
}

// Runs `program` with `args` (found on PATH), waits for it at most 30 s and
// returns its standard output; a program still running then is killed and
// what it printed is used. A program that cannot start, or any once the end
// has begun, gives an empty text.
QByteArray runCommand(const QString &program, const QStringList &args)
{
    if (g_commandsStopped)
        return QByteArray();
    Pipe input, output, errors;
    const pid_t pid = spawnCommand(program, args, input, output, errors);
    if (pid < 0)
        return QByteArray();
    const QDeadlineTimer deadline(kCommandTimeoutMs);
    QByteArray out = readUntilEnd(output, errors, deadline);
    if (reapBy(pid, deadline, true))
        return out;
    if (g_commandsStopped)
        qDebug() << "sysinfo: killing" << program << "as the application ends";
    else
        qWarning() << "sysinfo: killing" << program << "after" << kCommandTimeoutMs << "ms";
    ::kill(pid, SIGKILL);
    reapBy(pid, QDeadlineTimer(kKillWaitMs), false);
    // What it wrote before the kill, without waiting for more.
    fcntl(output.fds[0], F_SETFL, O_NONBLOCK);
    char buffer[4096];
    ssize_t got = 0;
    while (out.size() < kMaxOutputBytes && (got = ::read(output.fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, int(qMin<qint64>(got, kMaxOutputBytes - out.size())));
    return out;
}

// Field `field` (1-based) of every line containing `pattern`, lines split at
// `separator`, joined by line feeds, like "grep PATTERN | cut -d SEP -fN".
QString cutField(const QString &text, const std::function<bool(const QString &)> &match,
                 QChar separator, int field)
{
    QStringList picked;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (!match(line))
            continue;
        const QStringList parts = line.split(separator);
        // cut prints a line without the separator whole
        if (parts.size() == 1)
            picked << line;
        else
            picked << (field <= parts.size() ? parts.at(field - 1) : QString());
    }
    return picked.join(QLatin1Char('\n'));
}

// The value of `key` in /etc/os-release as "grep '^KEY=' | cut -d= -f2" gives
// it, double quotes removed.
QString osReleaseValue(const QString &key)
{
    QFile file(SystemPaths::osRelease());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QString prefix = key + QLatin1Char('=');
    const QString text = QString::fromUtf8(file.readAll());
    const QString value = cutField(
        text, [&prefix](const QString &line) { return line.startsWith(prefix); },
        QLatin1Char('='), 2);
    return decodeOutput(value.toUtf8()).remove(QLatin1Char('"'));
}

// The dpkg database the status file belongs to, so that dpkg reads the same
// file whose modification time is watched.
QString dpkgAdminDirArg()
{
    return QStringLiteral("--admindir=") + QFileInfo(SystemPaths::dpkgStatus()).absolutePath();
}

// Keeps a value until it is non-empty.
QString keptUntilNonEmpty(QString &slot, const std::function<QString()> &compute)
{
    const QString current = kept(slot);
    if (!current.isEmpty())
        return current;
    QMutexLocker lock(&g_sysInfoMutex);
    if (kept(slot).isEmpty())
        keep(slot, compute());
    return kept(slot);
}

QString g_arch;
QString g_osVersion;
QString g_osMinorVersion;
QString g_tundleVersion;
std::atomic<qint64> g_tundleStatusTime{0};
QString g_gpuVendor;
QString g_customInfo;
std::atomic<bool> g_customInfoRead{false};

qint64 dpkgStatusTime()
{
    const QFileInfo info(SystemPaths::dpkgStatus());
    if (!info.exists())
        return 0;
    return info.lastModified().toMSecsSinceEpoch();
}

// The installed version from "dpkg -s" output: the Version of the first
// paragraph whose Status is "install ok installed". The whole version is
// taken, epoch included ("1:2.3-1").
QString installedVersionFromStatus(const QString &text)
{
    const QStringList paragraphs = text.split(QStringLiteral("\n\n"));
    for (const QString &paragraph : paragraphs) {
        QString status, version;
        const QStringList lines = paragraph.split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            if (line.startsWith(QLatin1String("Status:")))
                status = line.mid(7).trimmed();
            else if (line.startsWith(QLatin1String("Version:")))
                version = line.mid(8).trimmed();
        }
        if (status.contains(QLatin1String("install ok installed")))
            return version;
    }
    return QString();
}

QString readCustomInfo()
{
    QFile file(SystemPaths::customInfoFile());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList pieces = line.split(QLatin1Char('='), Qt::SkipEmptyParts);
        if (pieces.isEmpty())
            continue;
        if (pieces.first().trimmed().compare(QLatin1String("CUSTOM_INFO"), Qt::CaseInsensitive) != 0)
            continue;
        // A key without a value gives an empty text.
        if (pieces.size() < 2)
            return QString();
        return pieces.at(1).trimmed().remove(QLatin1Char('"'));
    }
    return QString();
}

} // namespace

QString getArch()
{
    return keptUntilNonEmpty(g_arch, [] {
        return decodeOutput(runCommand(QStringLiteral("arch"), {}));
    });
}

QString getOsVersion()
{
    return keptUntilNonEmpty(g_osVersion, [] { return osReleaseValue(QStringLiteral("VERSION")); });
}

QString getOsMinorVersion()
{
    return keptUntilNonEmpty(g_osMinorVersion,
                             [] { return osReleaseValue(QStringLiteral("MINOR_VERSION")); });
}

QString getTundleVersion()
{
    const qint64 statusTime = dpkgStatusTime();
    if (statusTime != g_tundleStatusTime.load()) {
        QMutexLocker lock(&g_sysInfoMutex);
        if (statusTime != g_tundleStatusTime.load()) {
            const QByteArray out = runCommand(
                QStringLiteral("dpkg"),
                {dpkgAdminDirArg(), QStringLiteral("-s"), QStringLiteral("pelorandtundle")});
            keep(g_tundleVersion, decodeOutput(installedVersionFromStatus(
                                                   QString::fromUtf8(out)).toUtf8()));
            g_tundleStatusTime.store(statusTime);
        }
    }
    return kept(g_tundleVersion);
}

QString getGpuVendor()
{
    return keptUntilNonEmpty(g_gpuVendor, [] {
        const QString text = QString::fromUtf8(runCommand(QStringLiteral("glxinfo"), {QStringLiteral("-B")}));
        const QString vendor = decodeOutput(
            cutField(text, [](const QString &line) { return line.contains(QLatin1String("vendor string")); },
                     QLatin1Char(':'), 2).toUtf8());
        const QByteArray encoded =
            QStringLiteral("gpu-vendor:%1").arg(vendor).toLatin1().toPercentEncoding();
        return QString::fromUtf8(encoded);
    });
}

QString getCustomInfo()
{
    if (g_customInfoRead.load())
        return kept(g_customInfo);
    QMutexLocker lock(&g_sysInfoMutex);
    if (!g_customInfoRead.load()) {
        keep(g_customInfo, readCustomInfo());
        g_customInfoRead.store(true);
    }
    return kept(g_customInfo);
}

namespace {

RequestHeaders headersOf(const QString &arch, const QString &tundleVersion,
                         const QString &osVersion, const QString &osMinorVersion,
                         const QString &gpuVendor, const QString &custom)
{
    RequestHeaders headers;
    headers.insert(QStringLiteral("arch"), arch);
    headers.insert(QStringLiteral("tundleVersion"), tundleVersion);
    headers.insert(QStringLiteral("systemVersion"), osVersion);
    headers.insert(QStringLiteral("minorVersion"), osMinorVersion);
    headers.insert(QStringLiteral("hardwareInfo"), gpuVendor);
    headers.insert(QStringLiteral("supportExceptionApp"), QStringLiteral("1"));
    if (!custom.isEmpty())
        headers.insert(QStringLiteral("custom"), custom);
    return headers;
}

// An os-release fact: the kept value, else the file read again now. Reading
// the file is cheap and must not wait for g_sysInfoMutex, which a command
// may hold for long; an os-release without the key (Debian has no
// MINOR_VERSION) would otherwise send every new client to the gathering
// thread.
QString osReleaseFact(QString &slot, const QString &key)
{
    const QString current = kept(slot);
    if (!current.isEmpty())
        return current;
    const QString value = osReleaseValue(key);
    if (!value.isEmpty())
        keep(slot, value);
    return value;
}

// The headers without running a command: true when every fact a command
// gives is kept and the component version was read from the present status
// file.
bool keptRequestHeaders(RequestHeaders *headers)
{
    const qint64 statusTime = dpkgStatusTime();
    const QString osVersion = osReleaseFact(g_osVersion, QStringLiteral("VERSION"));
    const QString osMinorVersion = osReleaseFact(g_osMinorVersion, QStringLiteral("MINOR_VERSION"));
    QMutexLocker lock(&g_keptValueLock);
    const bool allKept = !g_arch.isEmpty() && !g_gpuVendor.isEmpty() && g_customInfoRead.load()
        && statusTime == g_tundleStatusTime.load();
    if (allKept)
        *headers = headersOf(g_arch, g_tundleVersion, osVersion, osMinorVersion, g_gpuVendor,
                             g_customInfo);
    return allKept;
}

} // namespace

RequestHeaders gatherRequestHeaders()
{
    const QString arch = getArch();
    const QString tundleVersion = getTundleVersion();
    const QString osVersion = getOsVersion();
    const QString osMinorVersion = getOsMinorVersion();
    const QString custom = getCustomInfo();
    return headersOf(arch, tundleVersion, osVersion, osMinorVersion, getGpuVendor(), custom);
}

SystemFacts *SystemFacts::instance()
{
    // Never deleted: a gathering thread may still report to it while the
    // process exits.
    static SystemFacts *facts = new SystemFacts;
    return facts;
}

SystemFacts::SystemFacts()
{
    qRegisterMetaType<RequestHeaders>("RequestHeaders");
    ThreadEnds::add([] { SystemFacts::instance()->stopForExit(); });
    // From the window's close on, a command still running is killed and
    // none starts: the facts go to no request any more.
    ThreadEnds::atBeginEnd([] { g_commandsStopped = true; });
}

// Runs while the application object is destroyed, before the process tears
// down Qt's globals: a gathering left running would use them afterwards.
void SystemFacts::stopForExit()
{
    g_commandsStopped = true;
    QThread *gatherer = nullptr;
    {
        QMutexLocker lock(&m_lock);
        gatherer = m_gatherer;
    }
    if (gatherer && !gatherer->wait(kExitWaitMs))
        qWarning() << "sysinfo: the system facts are still being gathered at exit";
}

bool SystemFacts::currentHeaders(RequestHeaders *headers)
{
    if (keptRequestHeaders(headers))
        return true;
    startGathering();
    return false;
}

void SystemFacts::startGathering()
{
    QMutexLocker lock(&m_lock);
    // Once the application ends, m_gatherer stays as stopForExit() saw it.
    if (m_gathering || g_commandsStopped)
        return;
    m_gathering = true;
    // The one before has reported; only its last steps may remain.
    if (m_gatherer) {
        m_gatherer->wait();
        delete m_gatherer;
    }
    m_gatherer = QThread::create([this] {
        // The commands it runs start below the window's priority too.
        ThreadPriority::lowerThisThread();
        const RequestHeaders headers = gatherRequestHeaders();
        {
            QMutexLocker lock(&m_lock);
            m_gathering = false;
        }
        emit gathered(headers);
    });
    m_gatherer->setObjectName(QStringLiteral("system facts"));
    m_gatherer->start();
}

QString getZuzuzozoVersion()
{
    const QString package = QStringLiteral("zeb-zuzuzozo");
    const QString text = QString::fromUtf8(
        runCommand(QStringLiteral("dpkg"), {dpkgAdminDirArg(), QStringLiteral("-l"), package}));
    // "dpkg -l PKG | grep PKG | awk '{print $3}'"
    QStringList versions;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (!line.contains(package))
            continue;
        const QStringList fields = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        versions << fields.value(2);
    }
    return decodeOutput(versions.join(QLatin1Char('\n')).toUtf8());
}

QString formatSize(quint64 bytes)
{
    const QStringList units{QStringLiteral("KB"), QStringLiteral("MB"), QStringLiteral("GB")};
    quint64 whole = bytes / 1024;
    quint64 rest = bytes % 1024;
    int unit = 0;
    while (whole >= 1024 && unit < 2) {
        rest = whole % 1024;
        whole /= 1024;
        ++unit;
    }
    quint64 hundredths = (100 * rest + 1000) / 1024;
    if (hundredths >= 100) {
        // 0.995 and more rounds up to the next whole number (2047 bytes: 2KB),
        // and 1024 of a unit becomes 1 of the next one.
        hundredths = 0;
        ++whole;
        if (whole == 1024 && unit < 2) {
            whole = 1;
            ++unit;
        }
    }
    if (hundredths == 0)
        return QStringLiteral("%1%2").arg(whole).arg(units.at(unit));
    if (hundredths < 10)
        return QStringLiteral("%1.0%2%3").arg(whole).arg(hundredths).arg(units.at(unit));
    if (hundredths % 10 == 0)
        hundredths /= 10;
    return QStringLiteral("%1.%2%3").arg(whole).arg(hundredths).arg(units.at(unit));
}

QString formatSpeed(quint64 bytesPerSecond)
{
    const QStringList units{QStringLiteral("B/s"), QStringLiteral("KB/s"), QStringLiteral("MB/s")};
    if (bytesPerSecond < 1024)
        return QStringLiteral("%1%2").arg(bytesPerSecond).arg(units.at(0));
    quint64 value = bytesPerSecond;
    quint64 whole = 0;
    quint64 rest = 0;
    int unit = 0;
    for (;;) {
        whole = value / 1024;
        rest = value % 1024;
        ++unit;
        if (whole < 1024 || unit == 2)
            break;
        value = whole;
    }
    const quint64 tenths = rest / 103;
    if (tenths == 0)
        return QStringLiteral("%1%2").arg(whole).arg(units.at(unit));
    return QStringLiteral("%1.%2%3").arg(whole).arg(tenths).arg(units.at(unit));
}
