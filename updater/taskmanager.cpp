#include "updater/taskmanager.h"

#include <QDebug>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QProcess>
#include <QUdpSocket>

#include "client/common/systempaths.h"
#include "client/package/qapt/privilegelauncher.h"
#include "client/package/qapt/reportkey.h"
#include "client/package/qapt/socketowner.h"

namespace Updater {

namespace {
// No fixed reply port: any local user could hold a fixed one first. The
// port is chosen at bind time and handed to the script, as the client's
// package tasks do; ZUZUZOZO_UPDATER_PORT fixes one (tests).
const int kDefaultPort = 0;
const int kDefaultReportLimitMs = 15 * 60 * 1000;
// apt-get-bash.py waits up to 600 s for the dpkg lock itself; a repair gets
// as long again.
const int kFixLimitMs = 10 * 60 * 1000;

// Fields read: 0 command, 1 package, 2 status word, 5 key, 6 percent.
const int kStatusField = 2;
const int kPercentField = 6;
} // namespace

const char *const TaskManager::kPackage = "zeb-zuzuzozo";

QStringList reportFields(const QByteArray &datagram)
{
    const int end = datagram.indexOf('\0');
    const QByteArray text = end < 0 ? datagram : datagram.left(end);
    return QString::fromUtf8(text).split(QLatin1Char(';'));
}

int TaskManager::reportLimitMs()
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("ZUZUZOZO_UPDATER_TIMEOUT_MS", &ok);
    return ok && value > 0 ? value : kDefaultReportLimitMs;
}

TaskManager::TaskManager(QObject *parent)
    : QObject(parent)
    , m_socket(new QUdpSocket(this))
    , m_daemon(new QProcess) // lives until the program ends, as the script does
{
    connect(m_socket, &QUdpSocket::readyRead, this, &TaskManager::SetProgress);
    connect(this, &TaskManager::sigEnded, this, &TaskManager::onEnded);
    connect(this, &TaskManager::sigFixup, this, &TaskManager::onFixup);
    connect(m_daemon, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &TaskManager::onDaemonFinished);
    connect(m_daemon, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            onDaemonFinished();
    });
    m_reportTimer.setSingleShot(true);
    connect(&m_reportTimer, &QTimer::timeout, this, [this] {
        qWarning() << "Updater::TaskManager no report from the package script within"
                   << reportLimitMs() << "ms";
        fail();
    });
    m_fixTimer.setSingleShot(true);
    m_daemonEndTimer.setSingleShot(true);
}

TaskManager::~TaskManager()
{
    delete m_socket;
    m_socket = nullptr;
    // The script is not stopped: after "exit" it ends by itself.
    m_daemon->disconnect(this);
}

// Bound alone: a socket of another user on a fixed port makes the bind fail
// instead of sharing the port with it, and nobody can join later.
bool TaskManager::bind()
{
    const int port = SystemPaths::port("updater", kDefaultPort);
    if (m_socket->bind(QHostAddress::LocalHost, quint16(port), QUdpSocket::DontShareAddress))
        return true;
    uid_t holder = 0;
    if (QApt::udpSocketOwner(quint16(port), &holder))
        qWarning() << "Updater::TaskManager the reply port" << port
                   << "is held by another process, of uid" << holder;
    else
        qWarning() << "Updater::TaskManager cannot bind 127.0.0.1 port" << port
                   << m_socket->errorString();
    return false;
}

quint16 TaskManager::port() const
{
    return m_socket->localPort();
}

void TaskManager::startDaemon()
{
    const QString script = SystemPaths::appDir() + QStringLiteral("/apt-get-bash.py");
    QApt::startPrivileged(m_daemon, script, {QString::number(port())});
    // Before any command: the script runs nothing until it has its key.
    writeToDaemon(m_key.line());
}

void TaskManager::sendInstallCommand()
{
    if (m_ended)
        return;
    writeToDaemon(QByteArray("install ") + kPackage + " \r\n");
    m_reportTimer.start(reportLimitMs());
}

void TaskManager::writeToDaemon(const QByteArray &line)
{
    if (m_daemon->state() != QProcess::NotRunning)
        m_daemon->write(line);
}

void TaskManager::fail()
{
    end(false);
}

void TaskManager::end(bool success)
{
    if (m_ended)
        return;
    m_ended = true;
    m_reportTimer.stop();
    emit sigEnded(success);
}

void TaskManager::onEnded()
{
    writeToDaemon("exit\r\n");
}

void TaskManager::SetProgress()
{
    while (m_socket && m_socket->hasPendingDatagrams()) {
        const qint64 size = m_socket->pendingDatagramSize();
        if (size < 0) {
            qWarning() << "TaskManager get datagram size" << size;
            break;
        }
        const QNetworkDatagram datagram = m_socket->receiveDatagram(size);
        if (!datagram.isValid() || datagram.data().isEmpty())
            break;
        // Any local user can send to the port, from any address and port:
        // only a report with the key of this run comes from the script.
        const QStringList fields = reportFields(datagram.data());
        if (m_key.accepts(fields))
            handleReport(fields);
    }
}

void TaskManager::handleReport(const QStringList &fields)
{
    if (m_ended || fields.size() <= kStatusField)
        return;
    if (fields.at(0) != QLatin1String("install") || fields.at(1) != QLatin1String(kPackage))
        return;
    const QString status = fields.at(kStatusField);
    if (status == QLatin1String("inprogress")) {
        if (fields.size() <= kPercentField)
            return;
        m_reportTimer.start(reportLimitMs());
        emit sigProgressChanged(qBound(0, fields.at(kPercentField).toInt(), 100));
    } else if (status == QLatin1String("success")) {
        end(true);
    } else if (status == QLatin1String("cache broken") && m_fixCount <= 0) {
        ++m_fixCount;
        m_reportTimer.stop();
        emit sigFixup();
    } else {
        qWarning() << "Updater::TaskManager the package script reports" << status;
        end(false);
    }
}

// The repair runs beside the event loop, so the window keeps reacting; the
// install line goes out again only after it has ended well.
void TaskManager::onFixup()
{
    m_fix = new QProcess(this);
    connect(m_fix, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this](int exitCode, QProcess::ExitStatus status) {
                onFixFinished(status == QProcess::NormalExit ? exitCode : -1);
            });
    connect(m_fix, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            onFixFinished(-1);
    });
    connect(&m_fixTimer, &QTimer::timeout, m_fix, [this] {
        qWarning() << "Updater::TaskManager the repair did not end in time";
        m_fix->kill();
    });
    m_fixTimer.start(kFixLimitMs);
    QApt::startPrivileged(m_fix, SystemPaths::appDir() + QStringLiteral("/aptfix.sh"));
}

void TaskManager::onFixFinished(int exitCode)
{
    m_fixTimer.stop();
    m_fix->disconnect(this);
    m_fix->deleteLater();
    if (exitCode != 0) {
        qWarning() << "Updater::TaskManager the repair failed:" << exitCode;
        fail();
        return;
    }
    sendInstallCommand();
}

void TaskManager::onDaemonFinished()
{
    // A final report sent just before the script ended may still wait in
    // the socket.
    SetProgress();
    if (!m_ended) {
        qWarning() << "Updater::TaskManager the package script ended without a final report:"
                   << m_daemon->exitCode() << m_daemon->errorString();
        fail();
    }
    if (!m_daemonEndAnnounced && m_daemonEndTimer.isActive()) {
        m_daemonEndTimer.stop();
        m_daemonEndAnnounced = true;
        emit daemonEnded();
    }
}

void TaskManager::waitForDaemonEnd(int timeoutMs)
{
    if (m_daemon->state() == QProcess::NotRunning) {
        m_daemonEndAnnounced = true;
        QMetaObject::invokeMethod(this, &TaskManager::daemonEnded, Qt::QueuedConnection);
        return;
    }
    connect(&m_daemonEndTimer, &QTimer::timeout, this, [this] {
        qWarning() << "Updater::TaskManager the package script still runs after \"exit\"";
        m_daemonEndAnnounced = true;
        emit daemonEnded();
    });
    m_daemonEndTimer.start(timeoutMs);
}

} // namespace Updater
