#include "service/archiveunpacker.h"

#include "client/common/systempaths.h"

#include <QDebug>
#include <QFileInfo>
#include <QRegularExpression>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The script reports at least every few seconds while it works; a run
// silent for this long hangs.
const int kSilenceMs = 30000;
// The cap catches a run that goes on reporting yet never ends. Its fixed
// part leaves room for what does not grow with this archive: the removal of
// what a stopped run left (100,000 picture directories took up to 10 min on
// a loaded disk that discards on every unlink) and the integrity checks of
// the databases (61 s for one of 441 MB on a loaded machine).
const int kCapFixedMs = 10 * 60 * 1000;
// One second for each MiB on disk, up to the most an archive may bring
// (2 GiB: 34 min): the header pass, staging and flushes read and write it.
const int kCapMsPerMiB = 1000;
const qint64 kMaxArchiveBytes = qint64(2048) << 20;
// 10 ms for each member, up to the script's bound (100,000: 1000 s): each
// picture is placed, and the one it replaces removed, on its own.
const int kCapMsPerMember = 10;
const int kMaxMembers = 100000;
// What a test value may shorten the bounds to, at least.
const int kLeastTestMs = 100;

const rlim_t kUnpackAddressSpace = rlim_t(1) << 30;
const int kLogTailBytes = 4096;
// Report lines are far shorter; a longer line is none.
const int kMaxLineBytes = 256;

enum class Report { None, Progress, Members, Placed };

// What a whole line of the script's standard output (its newline cut)
// reports; `members` gets the count of a members line.
Report parseReport(const QByteArray &line, qint64 *members)
{
    static const QRegularExpression progress(QRegularExpression::anchoredPattern(
        QStringLiteral("app_data_unpack: progress: [a-z_]{1,24} [0-9]{1,18}")));
    static const QRegularExpression count(
        QRegularExpression::anchoredPattern(QStringLiteral("app_data_unpack: members: ([0-9]{1,18})")));
    const QString text = QString::fromLatin1(line);
    if (text == QLatin1String("app_data_unpack: placed"))
        return Report::Placed;
    if (progress.match(text).hasMatch())
        return Report::Progress;
    const QRegularExpressionMatch match = count.match(text);
    if (!match.hasMatch())
        return Report::None;
    *members = match.captured(1).toLongLong();
    return Report::Members;
}

// A test's bound, when it is shorter than `bound`.
int testBound(const char *variable, int bound)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(variable, &ok);
    return ok && value > 0 && value < bound ? qMax(value, kLeastTestMs) : bound;
}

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
    m_silence.setSingleShot(true);
    m_cap.setSingleShot(true);
    m_cap.setTimerType(Qt::PreciseTimer);
    connect(m_process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &ArchiveUnpacker::onFinished);
    connect(m_process, &QProcess::errorOccurred, this, &ArchiveUnpacker::onError);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &ArchiveUnpacker::onStandardOutput);
    connect(m_process, &QProcess::readyReadStandardError, this, &ArchiveUnpacker::onStandardError);
    connect(&m_silence, &QTimer::timeout, this, &ArchiveUnpacker::onSilence);
    connect(&m_cap, &QTimer::timeout, this, &ArchiveUnpacker::onCap);
}

ArchiveUnpacker::~ArchiveUnpacker()
{
    // A run still going is killed with its process, reporting nothing.
    disconnect(m_process, nullptr, this, nullptr);
}

int ArchiveUnpacker::silenceMs()
{
    return testBound("ZUZUZOZO_TEST_UNPACK_SILENCE_MS", kSilenceMs);
}

int ArchiveUnpacker::capMs(qint64 archiveBytes, int members)
{
    const qint64 bytes = qBound<qint64>(0, archiveBytes, kMaxArchiveBytes);
    const qint64 forBytes = (bytes * kCapMsPerMiB) >> 20;
    const qint64 forMembers = qint64(qBound(0, members, kMaxMembers)) * kCapMsPerMember;
    return int(testBound("ZUZUZOZO_TEST_UNPACK_CAP_MS", kCapFixedMs) + forBytes + forMembers);
}

void ArchiveUnpacker::unpack(const QString &archiveName)
{
    m_queue << archiveName;
    startNext();
}

void ArchiveUnpacker::startNext()
{
    if (!m_running.isEmpty() || m_queue.isEmpty())
        return;
    m_running = m_queue.first();
    m_membersKnown = false;
    m_placed = false;
    m_killed = false;
    m_line.clear();
    m_lineTooLong = false;
    m_log.clear();
    const QString appDir = SystemPaths::appDir();
    const QString archive = appDir + QLatin1Char('/') + m_running;
    m_archiveBytes = QFileInfo(archive).size();
    // Timed from before the start, which may fail at once.
    m_started.start();
    m_runCapMs = capMs(m_archiveBytes);
    m_cap.start(m_runCapMs);
    m_silenceMs = silenceMs();
    m_silence.start(m_silenceMs);
    m_process->start(QStringLiteral("/bin/sh"),
                     {appDir + QStringLiteral("/app_data_unpack.sh"), appDir + QLatin1Char('/'), m_running},
                     QIODevice::ReadOnly);
}

void ArchiveUnpacker::onStandardOutput()
{
    // Cut into lines within a bound: a line past it is dropped whole, up to
    // its newline, and a partial line is only read on with what follows it.
    const QByteArray data = m_process->readAllStandardOutput();
    int from = 0;
    while (from < data.size()) {
        const int newline = data.indexOf('\n', from);
        const int to = newline < 0 ? data.size() : newline;
        if (!m_lineTooLong && m_line.size() + (to - from) > kMaxLineBytes) {
            m_lineTooLong = true;
            m_line.clear();
        }
        if (!m_lineTooLong)
            m_line.append(data.constData() + from, to - from);
        if (newline < 0)
            break;
        if (!m_lineTooLong)
            onReport(m_line);
        m_line.clear();
        m_lineTooLong = false;
        from = newline + 1;
    }
}

void ArchiveUnpacker::onReport(const QByteArray &line)
{
    qint64 members = -1;
    const Report kind = parseReport(line, &members);
    if (kind == Report::None) {
        keepForLog(line + '\n');
        return;
    }
    m_silence.start(m_silenceMs);
    if (kind == Report::Members && !m_membersKnown) {
        // The cap grows, still counted from the run's start.
        m_membersKnown = true;
        m_runCapMs = capMs(m_archiveBytes, int(qMin<qint64>(members, kMaxMembers)));
        m_cap.start(int(qMax<qint64>(0, m_runCapMs - m_started.elapsed())));
    } else if (kind == Report::Placed && !m_placed) {
        m_placed = true;
        qInfo() << "unpacked" << m_running << "- removing what it replaced";
        report(true);
    }
}

void ArchiveUnpacker::onStandardError()
{
    keepForLog(m_process->readAllStandardError());
}

void ArchiveUnpacker::keepForLog(const QByteArray &text)
{
    m_log += text.right(kLogTailBytes);
    if (m_log.size() > kLogTailBytes)
        m_log = m_log.right(kLogTailBytes);
}

void ArchiveUnpacker::onFinished(int exitCode, QProcess::ExitStatus status)
{
    onStandardOutput();
    onStandardError();
    m_silence.stop();
    m_cap.stop();
    const QString log = QString::fromLocal8Bit(m_log.trimmed().right(2000));
    const bool exitedWell = !m_killed && status == QProcess::NormalExit && exitCode == 0;
    const QString name = m_running;
    m_running.clear();
    if (m_placed) {
        // Done already; what is left over goes with the next run.
        if (exitedWell)
            qInfo() << "the unpack of" << name << "ended:" << log;
        else
            qWarning() << "the unpack of" << name << "ended before it removed all it replaced:" << exitCode
                       << log;
        startNext();
        return;
    }
    if (exitedWell)
        // What it put in place, and any picture it left out.
        qInfo() << "unpacked" << name << log;
    else if (!m_killed)
        qWarning() << "unpacking" << name << "failed:" << exitCode << log;
    else
        qWarning() << "unpacking" << name << "stopped:" << log;
    report(exitedWell);
    startNext();
}

void ArchiveUnpacker::onError(QProcess::ProcessError error)
{
    // Any other error is followed by finished().
    if (error != QProcess::FailedToStart)
        return;
    qWarning() << "the unpack script did not start:" << m_process->errorString();
    m_silence.stop();
    m_cap.stop();
    m_running.clear();
    report(false);
    startNext();
}

void ArchiveUnpacker::onSilence()
{
    qWarning() << "the unpack script ran too long: no report for" << m_silenceMs << "ms; stopped:" << m_running;
    m_killed = true;
    // finished() follows.
    m_process->kill();
}

void ArchiveUnpacker::onCap()
{
    qWarning() << "the unpack script ran too long: past its cap of" << m_runCapMs << "ms; stopped:" << m_running;
    m_killed = true;
    m_process->kill();
}

void ArchiveUnpacker::report(bool ok)
{
    emit unpacked(m_queue.takeFirst(), ok);
}

#include "moc_archiveunpacker.cpp"
