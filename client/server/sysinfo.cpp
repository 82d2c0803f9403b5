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
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>
#include <QThread>

#include <atomic>
#include <functional>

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

// Waits up to 30 s for the command to end, in short steps so that the end of
// the application cuts the wait short; true once it has ended.
bool waitForCommand(QProcess &process)
{
    const QDeadlineTimer deadline(kCommandTimeoutMs);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired() && !g_commandsStopped)
        process.waitForFinished(int(qMin<qint64>(kCommandStepMs, deadline.remainingTime())));
    return process.state() == QProcess::NotRunning;
}

// Runs `program` with `args` (found on PATH), waits for it at most 30 s and
// returns its standard output; a program still running then is killed and
// what it printed is used. A program that cannot start, or any once the end
// has begun, gives an empty text.
QByteArray runCommand(const QString &program, const QStringList &args)
{
    if (g_commandsStopped)
        return QByteArray();
    QProcess process;
    process.start(program, args, QIODevice::ReadWrite);
    if (!process.waitForStarted(kCommandTimeoutMs))
        return QByteArray();
    process.closeWriteChannel();
    const bool ended = waitForCommand(process);
    QByteArray out = process.readAllStandardOutput();
    if (!ended) {
        if (g_commandsStopped)
            qDebug() << "sysinfo: killing" << program << "as the application ends";
        else
            qWarning() << "sysinfo: killing" << program << "after" << kCommandTimeoutMs << "ms";
        process.kill();
        process.waitForFinished(1000);
        out += process.readAllStandardOutput();
    }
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
