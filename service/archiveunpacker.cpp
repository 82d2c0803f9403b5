#include "service/archiveunpacker.h"

#include "client/common/systempaths.h"

#include <QDebug>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Until the script has judged the headers and knows the member count (at
// most 100,000 headers read twice over: seconds).
const int kUnpackTimeoutMs = 30000;
// Then 10 ms more for each member, up to the script's bound: 100,000
// members get 1030 s. The script's own work is near what the file system
// costs (bench_unpack_speed.py: within a few times `tar -xzf` of the
// archive), but on a disk busy with other writers removing a file can take
// milliseconds: a second run of 100,000 members over the first's, which
// removes what it replaces, took 313 s there on a machine of load 40 (tar
// 209 s). The limit leaves three times that.
const int kUnpackMsPerMember = 10;
const int kMaxMembers = 100000;
const rlim_t kUnpackAddressSpace = rlim_t(1) << 30;
const int kOutputTailBytes = 4096;
const QByteArray kMembersLine = QByteArrayLiteral("app_data_unpack: members: ");

// The unpack script's process, its address space bounded from the start,
// and killed by the kernel when the service ends, however it ends: left
// running, it would go on writing into the application directory, holding
// the lock that start-up cleaning waits for. The death signal comes when the
// thread that started the child ends; the unpacker lives on the main thread.
class BoundedProcess : public QProcess
{
public:
    using QProcess::QProcess;

protected:
    // Runs in the child between fork and exec: only async-signal-safe calls.
    void setupChildProcess() override
    {
        const rlimit limit{kUnpackAddressSpace, kUnpackAddressSpace};
        ::setrlimit(RLIMIT_AS, &limit);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The service may have ended before the line above took effect.
        if (::getppid() != m_parent)
            ::_exit(127);
    }

private:
    const pid_t m_parent = ::getpid();
};

} // namespace

ArchiveUnpacker::ArchiveUnpacker(QObject *parent)
    : QObject(parent), m_process(new BoundedProcess(this))
{
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_limit.setSingleShot(true);
    connect(m_process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &ArchiveUnpacker::onFinished);
    connect(m_process, &QProcess::errorOccurred, this, &ArchiveUnpacker::onError);
    connect(&m_limit, &QTimer::timeout, this, &ArchiveUnpacker::onTimeLimit);
    connect(m_process, &QProcess::readyRead, this, &ArchiveUnpacker::onOutput);
}

ArchiveUnpacker::~ArchiveUnpacker()
{
    // A run still going is killed with its process, reporting nothing.
    disconnect(m_process, nullptr, this, nullptr);
}

int ArchiveUnpacker::timeLimitMs(int members)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("ZUZUZOZO_TEST_UNPACK_LIMIT_MS", &ok);
    const int base = ok && value > 0 && value < kUnpackTimeoutMs ? value : kUnpackTimeoutMs;
    if (members < 0)
        return base;
    return base + qMin(members, kMaxMembers) * kUnpackMsPerMember;
}

void ArchiveUnpacker::unpack(const QString &archiveName)
{
    m_queue << archiveName;
    if (m_queue.size() == 1)
        startNext();
}

void ArchiveUnpacker::startNext()
{
    if (m_queue.isEmpty())
        return;
    const QString appDir = SystemPaths::appDir();
    m_killed = false;
    m_membersKnown = false;
    m_output.clear();
    m_process->start(QStringLiteral("/bin/sh"),
                     {appDir + QStringLiteral("/app_data_unpack.sh"), appDir + QLatin1Char('/'),
                      m_queue.first()},
                     QIODevice::ReadOnly);
    m_runLimitMs = timeLimitMs();
    m_started.start();
    m_limit.start(m_runLimitMs);
}

void ArchiveUnpacker::onOutput()
{
    const int before = m_output.size();
    m_output += m_process->readAll();
    if (!m_membersKnown) {
        // The line comes once, early; only the lines this read completed
        // are looked at (one cut at the tail's start is not).
        const int from = qMax(0, before - kMembersLine.size() - 16);
        const int at = m_output.indexOf(kMembersLine, from);
        const int lineEnd = at < 0 ? -1 : m_output.indexOf('\n', at);
        if (lineEnd > 0) {
            bool ok = false;
            const int start = at + kMembersLine.size();
            const int members = m_output.mid(start, lineEnd - start).trimmed().toInt(&ok);
            if (ok && members >= 0) {
                m_membersKnown = true;
                m_runLimitMs = timeLimitMs(members);
                m_limit.start(int(qMax<qint64>(0, m_runLimitMs - m_started.elapsed())));
            }
        }
    }
    if (m_output.size() > kOutputTailBytes)
        m_output = m_output.right(kOutputTailBytes);
}

void ArchiveUnpacker::onFinished(int exitCode, QProcess::ExitStatus status)
{
    onOutput();
    const QByteArray output = m_output.trimmed();
    const bool ok = !m_killed && status == QProcess::NormalExit && exitCode == 0;
    if (!ok && !m_killed)
        qWarning() << "unpacking" << m_queue.first() << "failed:" << exitCode
                   << QString::fromLocal8Bit(output.right(2000));
    else if (ok)
        // What it put in place, and any picture it left out.
        qInfo() << "unpacked" << m_queue.first() << QString::fromLocal8Bit(output.right(2000));
    end(ok);
}

void ArchiveUnpacker::onError(QProcess::ProcessError error)
{
    // Any other error is followed by finished().
    if (error != QProcess::FailedToStart)
        return;
    qWarning() << "the unpack script did not start:" << m_process->errorString();
    end(false);
}

void ArchiveUnpacker::onTimeLimit()
{
    qWarning() << "the unpack script ran too long; stopped:" << m_queue.first();
    m_killed = true;
    // finished() follows.
    m_process->kill();
}

void ArchiveUnpacker::end(bool ok)
{
    m_limit.stop();
    const QString name = m_queue.takeFirst();
    // The next run starts first: a receiver may ask for another one.
    startNext();
    emit unpacked(name, ok);
}

#include "moc_archiveunpacker.cpp"
