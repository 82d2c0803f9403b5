#include "client/package/qapt/backend.h"

#include "client/common/systempaths.h"
#include "client/database/packagename.h"
#include "client/package/qapt/cachelock.h"
#include "client/package/qapt/privilegelauncher.h"
#include "client/package/qapt/servicebusclient.h"
#include "client/server/serverconfig.h"

#include <apt-pkg/configuration.h>

#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QTimer>
#include <QUdpSocket>

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace QApt {

namespace {

const int DefaultCommandTimeoutMs = 3600000;
// No fixed reply port: any local user could bind a fixed one first. The port
// is chosen at start and handed to the script (a setting may still fix it).
const int ReplyPortDefault = 0;

QMutex g_settingsMutex;
QString g_downloadDir;
int g_commandTimeoutMs = DefaultCommandTimeoutMs;

const QStringList &commandWords()
{
    static const QStringList words = {QStringLiteral("install"), QStringLiteral("remove"),
                                      QStringLiteral("upgrade")};
    return words;
}

// The most packages one removal may name (as the package script takes them).
const int MaxRemovalNames = 1024;

// "install foo\r\n" -> {"install", "foo"}; "remove foo bar" -> {"remove",
// "foo", "bar"}; empty parts for anything else, an invalid name included.
QStringList splitCommandLine(const QString &line)
{
    const QStringList parts = line.simplified().split(QLatin1Char(' '));
    const int most = parts.value(0) == QLatin1String("remove") ? MaxRemovalNames : 1;
    if (parts.size() < 2 || parts.size() > most + 1 || !commandWords().contains(parts.at(0)))
        return {};
    for (int i = 1; i < parts.size(); ++i) {
        if (!isValidPackageName(parts.at(i)))
            return {};
    }
    return parts;
}

// Quotes one word for QProcess::splitCommand (double quotes group, a tripled
// quote stands for a literal one).
QString quoteForSplit(QString word)
{
    word.replace(QLatin1Char('"'), QStringLiteral("\"\"\""));
    return QLatin1Char('"') + word + QLatin1Char('"');
}

// Quotes one word for a POSIX shell.
QString quoteForShell(QString word)
{
    word.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + word + QLatin1Char('\'');
}

struct DpkgEntry
{
    bool found = false;
    QString status;
    QString version;
    QString architecture;
};

// The value of a "Name:" line, once.
void takeField(const QString &line, const QLatin1String &name, QString *value)
{
    if (value->isNull() && line.startsWith(name))
        *value = line.mid(name.size()).trimmed();
}

// The architecture a bare package name stands for, as apt and dpkg read it:
// apt's own when its configuration is loaded, else dpkg's.
QString nativeArchitecture()
{
    static const QString native = [] {
        const std::string configured = _config->Find("APT::Architecture");
        if (!configured.empty())
            return QString::fromStdString(configured);
        QProcess dpkg;
        dpkg.start(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")});
        if (!dpkg.waitForFinished(5000)) {
            dpkg.kill();
            dpkg.waitForFinished(1000);
            qWarning() << "dpkg does not tell the native architecture";
            return QString();
        }
        return QString::fromLatin1(dpkg.readAllStandardOutput()).trimmed();
    }();
    return native;
}

// Whether an entry read for "name" or "name:arch" is the copy asked for: a
// bare name is the native copy (or one of "all", or one that names no
// architecture), a qualified one only that architecture's copy (or one of
// "all"). Another architecture's copy met first is not the one asked for.
bool isAskedCopy(const DpkgEntry &entry, const QString &arch)
{
    if (entry.architecture == QLatin1String("all"))
        return true;
    if (!arch.isEmpty())
        return entry.architecture == arch;
    return entry.architecture.isEmpty() || entry.architecture == nativeArchitecture();
}

// The status file's next line, its bytes up to the first zero byte, trimmed.
QString nextStatusLine(QFile &file)
{
    QByteArray raw = file.readLine();
    const int zero = raw.indexOf('\0');
    if (zero >= 0)
        raw.truncate(zero);
    return QString::fromUtf8(raw).trimmed();
}

// Looks the package up in the dpkg status file. Its "Package:" line must name
// it exactly (blanks after the colon allowed); the first "Status:",
// "Version:" and "Architecture:" lines up to the next package's line belong
// to it.
DpkgEntry readDpkgEntry(const QString &pkgName)
{
    DpkgEntry entry;
    QFile file(SystemPaths::dpkgStatus());
    if (pkgName.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return entry;
    const QString bare = packageWithoutArch(pkgName);
    const QString arch = pkgName.section(QLatin1Char(':'), 1);
    const QString wanted = QStringLiteral("Package:") + bare;
    while (!file.atEnd()) {
        const QString line = nextStatusLine(file);
        if (line.isEmpty())
            continue;
        const bool packageLine = line.startsWith(QLatin1String("Package:"));
        if (packageLine && entry.found) {
            if (isAskedCopy(entry, arch))
                return entry;
            entry = DpkgEntry();
        }
        if (!entry.found) {
            if (packageLine && line.endsWith(bare)
                && QString(line).remove(QRegExp(QStringLiteral("\\s"))) == wanted)
                entry.found = true;
            continue;
        }
        takeField(line, QLatin1String("Status:"), &entry.status);
        takeField(line, QLatin1String("Version:"), &entry.version);
        takeField(line, QLatin1String("Architecture:"), &entry.architecture);
    }
    return entry.found && isAskedCopy(entry, arch) ? entry : DpkgEntry();
}

// Every copy the dpkg status lists as installed: a copy of the native
// architecture (or of "all") by its bare name, any other as "name:arch".
QSet<QString> installedCopies()
{
    QSet<QString> copies;
    QFile file(SystemPaths::dpkgStatus());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return copies;
    DpkgEntry entry;
    QString name;
    const auto keep = [&] {
        if (!name.isEmpty() && entry.status.section(QLatin1Char(' '), 2, 2) == QLatin1String("installed"))
            copies.insert(isAskedCopy(entry, QString()) ? name : name + QLatin1Char(':') + entry.architecture);
    };
    while (!file.atEnd()) {
        const QString line = nextStatusLine(file);
        if (line.startsWith(QLatin1String("Package:"))) {
            keep();
            entry = DpkgEntry();
            name = line.mid(8).trimmed();
            continue;
        }
        takeField(line, QLatin1String("Status:"), &entry.status);
        takeField(line, QLatin1String("Architecture:"), &entry.architecture);
    }
    keep();
    return copies;
}

// Whether every one of `names` is installed.
bool allInstalled(const QStringList &names)
{
    for (const QString &name : names) {
        if (!Backend::isPackageInstalled(name))
            return false;
    }
    return true;
}

// A reply's text, its bytes up to the first zero byte as UTF-8, split at ';'
// with empty fields kept.
QStringList replyFields(const QByteArray &datagram)
{
    const int zero = datagram.indexOf('\0');
    return QString::fromUtf8(zero >= 0 ? datagram.left(zero) : datagram).split(QLatin1Char(';'));
}

} // namespace

Backend::Backend(QObject *parent)
    : QObject(parent)
    , m_service(std::make_shared<ServiceBusClient>())
{
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_repoSyncTimer = new QTimer(this);
    m_repoSyncTimer->setSingleShot(true);
    m_repoSyncTimer->setInterval(100);

    m_replyPort = bindReplySocket();
    createProcess();

    const QString repoName = g_serverConfig.getValue(ServerConfig::RepoUrl, 1);
    m_repoSyncWanted = !isStoreRepoListed(repoName);
    if (m_repoSyncWanted)
        qWarning() << "zuzuzozo source not sync from server, try again.";

    connect(this, &Backend::downloadFinished, this, &Backend::readyInstall);
    connect(this, &Backend::taskFinished, this, &Backend::writeNextCommand);
    connect(m_timer, &QTimer::timeout, this, &Backend::onCommandTimeout);
    connect(m_repoSyncTimer, &QTimer::timeout, this, &Backend::onRepoSyncTimer);

    moveToThread(&m_thread);
    m_thread.start(QThread::InheritPriority);
    // The launcher's fork costs the forking thread copy-on-write faults: it
    // runs on the Backend's own thread, before any command (queued later).
    // So does the sync's bus call, which waits for the service.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_stopping)
                return;
            startScript();
            if (m_repoSyncWanted)
                m_repoSyncTimer->start();
        },
        Qt::QueuedConnection);
}

void Backend::handReportsTo(QThread *owner)
{
    if (m_reports.thread() == QThread::currentThread())
        m_reports.moveToThread(owner);
}

// Told from the event loop of the owner's thread, once the code that made
// the Backend (and connects to `error`) has run. Queued to the backend
// itself it would run on the backend's own thread, which starts at once and
// could emit it before anyone listens. A report still waiting moves with
// m_reports to the thread it is handed to.
void Backend::reportOnOwnerThread(const QString &message)
{
    QPointer<Backend> self(this);
    QMetaObject::invokeMethod(
        &m_reports,
        [self, message] {
            if (self)
                emit self->error(QString(), DaemonFailed, message);
        },
        Qt::QueuedConnection);
}

namespace {

// The launcher lives as long as the engine: it must not keep a descriptor
// another thread had open without close-on-exec when it was forked (apt
// reads dpkg's answers through such a pipe and would wait for the
// launcher's end to see the pipe's). Every descriptor above the standard
// three is closed at its exec.
class LauncherProcess : public QProcess
{
public:
    using QProcess::QProcess;

protected:
    void setupChildProcess() override
    {
        if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
            return;
        for (int fd = 3; fd < 4096; ++fd)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
};

} // namespace

void Backend::createProcess()
{
    m_process = new LauncherProcess(this);
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &Backend::onScriptEnded);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            onScriptEnded(-1, QProcess::CrashExit);
    });
}

void Backend::startScript()
{
    const QString script = SystemPaths::appDir() + QStringLiteral("/apt-get-bash.py");
    m_key = ReportKey();
    startPrivileged(m_process, script, {QString::number(m_replyPort)});
    // Before any command: the script runs nothing until it has its key.
    m_process->write(m_key.line());
    qDebug() << "start backend daemon:" << privilegeLauncher() << script << m_replyPort;
}

// Runs on the Backend's thread.
void Backend::onScriptEnded(int exitCode, QProcess::ExitStatus status)
{
    if (m_stopping)
        return;
    const bool refused = status == QProcess::NormalExit && (exitCode == 126 || exitCode == 127);
    const QAptError code = refused ? AuthorizationRefused : PackageScriptEnded;
    const QString message =
        refused ? QStringLiteral("the privilege launcher was refused (exit %1)").arg(exitCode)
                : QStringLiteral("the package script is not running (launcher %1, exit %2)")
                      .arg(status == QProcess::NormalExit ? QStringLiteral("ended")
                                                          : m_process->errorString())
                      .arg(exitCode);
    const QStringList pending = takePendingCommands();
    qWarning().noquote() << message << "-" << pending.size() << "commands waited for it";
    if (refused) {
        // The user said no: the downloads under way fail too, and nothing
        // asks again before the user starts a new task.
        m_heldReason = message;
        m_heldCode = code;
        m_launcherHeld = true;
    } else if (pending.isEmpty()) {
        return; // the next command starts it again
    }
    for (const QString &line : pending)
        emit error(splitCommandLine(line).value(1), code, message);
    emit scriptEnded(code, message);
}

void Backend::failQueuedWhileHeld()
{
    QStringList queued;
    {
        QMutexLocker locker(&m_queueMutex);
        queued.swap(m_queue);
    }
    for (const QString &line : queued) {
        qWarning().noquote() << "not asking the launcher again:" << line.trimmed();
        emit error(splitCommandLine(line).value(1), m_heldCode, m_heldReason);
    }
}

QStringList Backend::takePendingCommands()
{
    QMutexLocker locker(&m_queueMutex);
    QStringList pending = m_queue;
    m_queue.clear();
    if (!m_busy)
        return pending;
    pending.prepend(m_current);
    endCurrentCommand();
    return pending;
}

void Backend::endCurrentCommand()
{
    m_busy = false;
    m_timer->stop();
    m_current.clear();
    m_versionBefore.clear();
    m_allInstalledBefore = false;
    m_copiesBefore.clear();
    if (m_holdsCacheLock) {
        m_holdsCacheLock = false;
        ReadCacheFile_mutex.unlock();
    }
}

int Backend::bindReplySocket()
{
    const int wanted = SystemPaths::port("package", ReplyPortDefault);
    m_socket = new QUdpSocket(this);
    m_listening = m_socket->bind(QHostAddress::LocalHost, quint16(wanted));
    connect(m_socket, &QUdpSocket::readyRead, this, &Backend::processReply);
    if (m_listening)
        return m_socket->localPort();
    const QString message = QStringLiteral("cannot bind the package reply port %1: %2")
                                .arg(wanted)
                                .arg(m_socket->errorString());
    qWarning() << message;
    reportOnOwnerThread(message);
    return wanted;
}

Backend::~Backend()
{
    // Only reached at the end when the thread has ended (the engine leaves a
    // busy Backend to its thread); elsewhere the thread must end first.
    if (!shutdown())
        m_thread.wait();
}

void Backend::setDownloadDir(const QString &dir)
{
    QMutexLocker locker(&g_settingsMutex);
    g_downloadDir = dir;
}

QString Backend::downloadDir()
{
    QMutexLocker locker(&g_settingsMutex);
    return g_downloadDir;
}

void Backend::setCommandTimeout(int ms)
{
    QMutexLocker locker(&g_settingsMutex);
    g_commandTimeoutMs = ms > 0 ? ms : DefaultCommandTimeoutMs;
}

int Backend::commandTimeout()
{
    QMutexLocker locker(&g_settingsMutex);
    return g_commandTimeoutMs;
}

bool Backend::isListening() const
{
    return m_listening;
}

QString Backend::currentCommand() const
{
    QMutexLocker locker(&m_queueMutex);
    return m_current.trimmed();
}

void Backend::refuse(const QString &pkgName, const QString &what)
{
    const QString message = QStringLiteral("refused %1: not a valid package name").arg(what);
    qWarning() << message << pkgName;
    emit error(pkgName, DaemonFailed, message);
}

void Backend::taskStarted()
{
    m_launcherHeld = false;
}

void Backend::remove(const QString &pkgName, const QStringList &others)
{
    if (!isValidPackageName(pkgName))
        return refuse(pkgName, QStringLiteral("remove"));
    taskStarted();
    const QStringList names = QStringList(pkgName) + others;
    queueCommand(QStringLiteral("remove %1\r\n").arg(names.join(QLatin1Char(' '))));
}

void Backend::upgrade(const QString &pkgName)
{
    if (!isValidPackageName(pkgName))
        return refuse(pkgName, QStringLiteral("upgrade"));
    taskStarted();
    queueCommand(QStringLiteral("upgrade %1\r\n").arg(pkgName));
}

void Backend::queueCommand(const QString &line)
{
    const QStringList parts = splitCommandLine(line);
    if (parts.isEmpty()) {
        qWarning() << "refused package command:" << line.trimmed();
        emit error(line.simplified().section(QLatin1Char(' '), 1, 1), DaemonFailed,
                   QStringLiteral("refused package command"));
        return;
    }
    {
        QMutexLocker locker(&m_queueMutex);
        m_queue.append(parts.join(QLatin1Char(' ')) + QStringLiteral("\r\n"));
    }
    finishCommand(false);
}

void Backend::finishCommand(bool finished)
{
    if (finished) {
        QMutexLocker locker(&m_queueMutex);
        if (m_busy)
            endCurrentCommand();
    }
    emit taskFinished();
}

void Backend::finishCommandIfCurrent(quint64 serial)
{
    {
        QMutexLocker locker(&m_queueMutex);
        if (!m_busy || m_serial != serial)
            return;
    }
    finishCommand(true);
}

void Backend::writeNextCommand()
{
    if (m_launcherHeld && m_process->state() == QProcess::NotRunning)
        return failQueuedWhileHeld();
    QString line;
    {
        QMutexLocker locker(&m_queueMutex);
        if (m_busy || m_queue.isEmpty() || m_stopping)
            return;
        line = m_queue.takeFirst();
        m_busy = true;
        m_current = line;
        ++m_serial;
    }
    // A launcher refused or ended before is asked again, for this command.
    // One that cannot start fails the command at once.
    if (m_process->state() == QProcess::NotRunning) {
        startScript();
        QMutexLocker locker(&m_queueMutex);
        if (!m_busy)
            return;
    }
    // Waits while a download opens the apt cache or a repair holds it, but
    // not past the shutdown.
    if (!lockCacheUnlessStopped([this] { return m_stopping.load(); })) {
        QMutexLocker locker(&m_queueMutex);
        m_queue.prepend(line);
        m_busy = false;
        m_current.clear();
        return;
    }
    const QStringList parts = splitCommandLine(line);
    const QString versionBefore = parts.value(0) == QLatin1String("upgrade")
                                      ? installedVersion(parts.value(1))
                                      : QString();
    const bool remove = parts.value(0) == QLatin1String("remove");
    const bool allInstalledBefore = remove && allInstalled(parts.mid(1));
    QSet<QString> copiesBefore = remove ? QSet<QString>() : installedCopies();
    {
        QMutexLocker locker(&m_queueMutex);
        m_holdsCacheLock = true;
        m_versionBefore = versionBefore;
        m_allInstalledBefore = allInstalledBefore;
        m_copiesBefore.swap(copiesBefore);
    }
    m_process->write(line.toLatin1());
    m_timer->start(commandTimeout());
}

// The words of a command's time-out: an install's (and an upgrade's) as
// they always were, a removal's its own.
QString Backend::timeoutText(const QString &word)
{
    return word == QLatin1String("remove") ? QStringLiteral("remove timed out")
                                           : QStringLiteral("install timet out");
}

// The line is written: a launcher still waiting (a slow authentication)
// would run it whenever it goes on, with no one left to hear of it. So it is
// stopped as after a refusal: the command in flight fails with the time-out,
// the queued ones and the downloads with it, no later command is written
// behind it, and nothing asks the launcher again until the user starts a new
// task.
void Backend::onCommandTimeout()
{
    {
        QMutexLocker locker(&m_queueMutex);
        if (!m_busy)
            return;
    }
    QStringList pending = takePendingCommands();
    const QStringList timedOut = splitCommandLine(pending.takeFirst());
    qWarning() << "process command timeout:" << timedOut.join(QLatin1Char(' ')) << commandTimeout();
    m_heldReason = QStringLiteral("the package script was stopped after a command timed out");
    m_heldCode = CommandTimeout;
    m_launcherHeld = true;
    stopLauncherNow();
    emit error(timedOut.value(1), CommandTimeout, timeoutText(timedOut.value(0)));
    for (const QString &line : qAsConst(pending))
        emit error(splitCommandLine(line).value(1), CommandTimeout, m_heldReason);
    emit scriptEnded(CommandTimeout, m_heldReason);
}

void Backend::processReply()
{
    while (m_socket->hasPendingDatagrams()) {
        const qint64 size = m_socket->pendingDatagramSize();
        if (size < 0)
            break;
        QByteArray datagram(int(size), '\0');
        if (m_socket->readDatagram(datagram.data(), size) < 0)
            break;
        // Any local user can send here, from any address and port: only a
        // report with the key of this run comes from the script.
        const QStringList fields = replyFields(datagram);
        if (m_key.accepts(fields))
            handleReply(fields);
    }
}

void Backend::handleReply(const QStringList &fields)
{
    const QString text = ReportKey::withoutKey(fields);
    qDebug() << "backend receive process reply:" << text;

    const QString word = fields.at(0);
    const QString pkgName = fields.at(1);
    const QString status = fields.at(2);

    // Only the script's reply to the command in flight counts; anything else
    // (a late reply) changes nothing.
    QStringList current;
    {
        QMutexLocker locker(&m_queueMutex);
        if (m_busy)
            current = splitCommandLine(m_current);
    }
    if (current.isEmpty() || current.at(0) != word || current.at(1) != pkgName) {
        qWarning() << "package reply does not match the command in flight, ignored:" << text;
        return;
    }

    if (status == QLatin1String("inprogress")) {
        bool ok = false;
        const double percent = fields.value(6).toDouble(&ok);
        if (ok)
            emit processProgress(pkgName, percent);
        return;
    }
    handleFinalReply(word, pkgName, status, text);
}

void Backend::handleFinalReply(const QString &word, const QString &pkgName,
                               const QString &status, const QString &text)
{
    quint64 serial;
    QString versionBefore;
    QStringList names;
    bool allInstalledBefore;
    QSet<QString> copiesBefore;
    {
        QMutexLocker locker(&m_queueMutex);
        serial = m_serial;
        versionBefore = m_versionBefore;
        names = splitCommandLine(m_current).mid(1);
        allInstalledBefore = m_allInstalledBefore;
        copiesBefore = m_copiesBefore;
    }
    const bool install = word == QLatin1String("install");
    const bool remove = word == QLatin1String("remove");
    const bool upgrade = word == QLatin1String("upgrade");
    // apt is not atomic across packages: whatever the report says, what dpkg
    // holds of each package is told first, and each task follows its own.
    const bool allGone = remove && reportRemovalChecked(pkgName, names);
    if (!remove)
        reportInstalledAlong(pkgName, copiesBefore);
    // A removal is done when every package it named was installed as it was
    // written and none is now, not even left broken.
    const bool removed = allGone && allInstalledBefore;

    if (status == QLatin1String("success")) {
        finishCommandIfCurrent(serial);
        if (install)
            finishInstall(pkgName, text);
        else
            confirmFinished(remove, removed, pkgName, versionBefore, text);
        return;
    }

    if (status == QLatin1String("cache broken")) {
        emit error(pkgName, CacheBroken, text);
        QEventLoop pause;
        QTimer::singleShot(50, &pause, &QEventLoop::quit);
        pause.exec();
    } else if (!remove && dpkgState(pkgName) == LeftBroken) {
        emit error(pkgName, PackageLeftBroken, text);
    } else if (status == QLatin1String("manager failed")) {
        // apt may fail after dpkg did the work; the dpkg status decides.
        const bool installed = isPackageInstalled(pkgName);
        if (install && installed)
            emit installFinished(pkgName);
        else if (upgrade && installed && installedVersion(pkgName) != versionBefore)
            emit upgradeFinished(pkgName);
        else if (removed)
            emit removeFinished(pkgName);
        else
            emit error(pkgName, DaemonFailed, text);
    } else if (status == QLatin1String("downloadFailed")) {
        emit error(pkgName, upgrade ? DownloadFailed : DaemonFailed, text);
    } else {
        // "refused" among them: nothing was removed, the report's stage and
        // detail say why.
        emit error(pkgName, DaemonFailed, text);
    }
    qWarning() << "process package failed, details:" << text;
    finishCommandIfCurrent(serial);
}

bool Backend::reportRemovalChecked(const QString &pkgName, const QStringList &names)
{
    QStringList gone;
    QStringList broken;
    for (const QString &name : names) {
        const DpkgState state = dpkgState(name);
        if (state == NotInstalled)
            gone << name;
        else if (state == LeftBroken)
            broken << name;
    }
    emit removalChecked(pkgName, gone, broken);
    return !names.isEmpty() && gone.size() == names.size();
}

void Backend::reportInstalledAlong(const QString &pkgName, const QSet<QString> &copiesBefore)
{
    QStringList along;
    for (const QString &copy : installedCopies()) {
        if (!copiesBefore.contains(copy) && copy != pkgName)
            along << copy;
    }
    if (along.isEmpty())
        return;
    along.sort();
    emit installedAlong(pkgName, along);
}

void Backend::finishInstall(const QString &pkgName, const QString &text)
{
    if (isPackageInstalled(pkgName))
        emit installFinished(pkgName);
    else if (dpkgState(pkgName) == LeftBroken)
        emit error(pkgName, PackageLeftBroken, text);
    else
        emit error(pkgName, DaemonFailed, QStringLiteral("error found by manual check"));
    // The downloaded files are of no use now, whatever the outcome. Their
    // removal is a call to the service that may take a while: it comes after
    // the news, which is what the user waits for.
    const QString dir = downloadDir();
    if (QDir::isAbsolutePath(dir) && isValidPackageName(pkgName, false)) {
        QString out;
        m_service->execShell(QStringLiteral("rm -rf %1")
                                 .arg(quoteForSplit(QDir::cleanPath(dir) + QLatin1Char('/') + pkgName)),
                             out);
    }
}

// A success reply counts only when the dpkg status agrees: every package of
// a removal is gone (`removed`), an upgraded one at another version.
void Backend::confirmFinished(bool remove, bool removed, const QString &pkgName,
                              const QString &versionBefore, const QString &text)
{
    const bool installed = isPackageInstalled(pkgName);
    if (removed)
        emit removeFinished(pkgName);
    else if (!remove && installed && installedVersion(pkgName) != versionBefore)
        emit upgradeFinished(pkgName);
    else if (!remove && dpkgState(pkgName) == LeftBroken)
        emit error(pkgName, PackageLeftBroken, text);
    else
        emit error(pkgName, DaemonFailed, QStringLiteral("error found by manual check"));
}

void Backend::readyInstall(const QString &pkgName)
{
    const QString dir = downloadDir();
    if (!isValidPackageName(pkgName, false) || !QDir::isAbsolutePath(dir))
        return refuse(pkgName, QStringLiteral("install"));
    const QString source = QDir::cleanPath(dir) + QLatin1Char('/') + pkgName;
    const QString script = QStringLiteral("install -m 644 %1/*.deb %2")
                               .arg(quoteForShell(source),
                                    quoteForShell(SystemPaths::aptArchivesDir() + QLatin1Char('/')));
    QString out;
    if (m_service->execShell(QStringLiteral("sh -c ") + quoteForSplit(script), out) < 0) {
        qWarning() << "copy of the downloaded packages failed:" << pkgName << out;
        emit error(pkgName, ArchiveCopyFailed, QString());
        return;
    }
    queueCommand(QStringLiteral("install %1\r\n").arg(pkgName));
}

Backend::DpkgState Backend::dpkgState(const QString &pkgName)
{
    const DpkgEntry entry = readDpkgEntry(pkgName);
    const QStringList words = entry.status.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString state = words.value(2);
    if (!entry.found || state.isEmpty() || state == QLatin1String("not-installed")
        || state == QLatin1String("config-files"))
        return NotInstalled;
    if (words.value(1) != QLatin1String("ok") || state == QLatin1String("half-installed")
        || state == QLatin1String("unpacked") || state == QLatin1String("half-configured"))
        return LeftBroken;
    return Installed;
}

bool Backend::isPackageInstalled(const QString &pkgName)
{
    const DpkgEntry entry = readDpkgEntry(pkgName);
    return entry.found && entry.status.contains(QLatin1String("install ok installed"));
}

QString Backend::installedVersion(const QString &pkgName)
{
    const DpkgEntry entry = readDpkgEntry(pkgName);
    if (!entry.found || !entry.status.contains(QLatin1String("install ok installed")))
        return QString();
    return entry.version;
}

bool Backend::isStoreRepoListed(const QString &repoName)
{
    if (repoName.isEmpty())
        return false;
    const QString prefix = repoName + QLatin1Char('_');
    const QStringList entries = QDir(SystemPaths::aptListsDir())
                                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
                                               QDir::Unsorted);
    for (const QString &entry : entries) {
        // Signed repositories keep only InRelease.
        if (entry.startsWith(prefix)
            && (entry.endsWith(QLatin1String("_Release"))
                || entry.endsWith(QLatin1String("_InRelease"))))
            return true;
    }
    return false;
}

void Backend::onRepoSyncTimer()
{
    if (!m_stopping)
        m_service->syncRepo();
}

void Backend::syncRepo()
{
    m_service->syncRepo();
}

bool Backend::shutdown(int waitMs)
{
    if (!m_shutDown) {
        m_shutDown = true;
        m_stopping = true;
        if (!m_thread.isRunning()) {
            shutdownOnOwnThread(QThread::currentThread());
            return true;
        }
        // Not a blocking call: the thread may be inside a step (a call to the
        // service) that takes longer than the end may wait.
        QThread *caller = QThread::currentThread();
        QMetaObject::invokeMethod(
            this,
            [this, caller] {
                shutdownOnOwnThread(caller);
                m_thread.quit();
            },
            Qt::QueuedConnection);
    }
    if (m_thread.wait(ulong(qMax(waitMs, 0))))
        return true;
    qWarning() << "the package backend's thread is still busy at the end; it is left running";
    return false;
}

// Asks the script to end, then stops it, half a second for each. A script
// that runs as root cannot be stopped from here: it is left to end on its own
// (its input is closed), since its QProcess would wait 30 s for it.
void Backend::stopScript()
{
    if (m_process->state() != QProcess::NotRunning) {
        m_process->write("exit");
        m_process->closeWriteChannel();
        if (!m_process->waitForFinished(500)) {
            m_process->kill();
            m_process->waitForFinished(500);
        }
    }
    if (m_process->state() == QProcess::NotRunning) {
        m_process->close();
        return;
    }
    abandonProcess();
}

// Stops the launcher at once, before it reads what waits in its input: one
// still waiting for the authentication runs as the user and ends. One that
// runs the script as root already is left to end on its own (its input is
// closed); the next task starts another.
void Backend::stopLauncherNow()
{
    if (m_process->state() == QProcess::NotRunning)
        return;
    m_process->kill();
    m_process->closeWriteChannel();
    if (m_process->waitForFinished(500)) {
        m_process->close();
        return;
    }
    abandonProcess();
    createProcess();
}

void Backend::abandonProcess()
{
    qWarning() << "the package script's launcher does not end; it is left running";
    m_process->disconnect(this);
    m_process->setParent(nullptr);
    connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), m_process,
            &QObject::deleteLater);
}

void Backend::shutdownOnOwnThread(QThread *target)
{
    m_timer->stop();
    m_repoSyncTimer->stop();
    {
        QMutexLocker locker(&m_queueMutex);
        if (m_holdsCacheLock) {
            m_holdsCacheLock = false;
            ReadCacheFile_mutex.unlock();
        }
        m_busy = false;
        m_current.clear();
    }
    stopScript();
    m_socket->close();
    if (thread() != target)
        moveToThread(target);
}

} // namespace QApt
