/*
 * Finds the processes that hold a lock on one file by reading the kernel's lock table in chunks
 * until its end, a byte bound or a deadline. fileId spells a file the way the table does, and
 * holdersOf looks for that spelling. Chunks pass through a LineScanner, which holds back an
 * unfinished line and writes pids straight into the result. Only reaching the table's end marks
 * that result complete.
 */
#include "client/base/locktable.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QFile>
#include <QScopeGuard>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace LockTable {

namespace {

const int ChunkBytes = 64 * 1024;
// A table line is far shorter; a longer one names nothing and is dropped.
const int MaxLineBytes = 64 * 1024;

// Collects the holders from the lines that name the file, read in pieces
// that may end inside a line.
class LineScanner
{
public:
    // The blanks around the needle keep the id "fe:00:53" from matching inside "fe:00:5318580".
    LineScanner(const QByteArray &id, QList<qint64> *pids)
        : m_id(id), m_needle(' ' + id + ' '), m_pids(pids)
    {
    }

    void add(const char *data, int size)
    {
        m_pending.append(data, size);
        // Everything before the last newline is scanned now; the cut line after it waits for the
        // next piece, so a pid split between two reads is still read whole.
        const int end = m_pending.lastIndexOf('\n');
        if (end >= 0) {
            scan(m_pending.left(end));
            m_pending.remove(0, end + 1);
        } else if (m_pending.size() > MaxLineBytes) {
            m_pending.clear();
        }
    }
    void finish() { scan(m_pending); }

private:
    void scan(const QByteArray &text)
    {
        for (int at = text.indexOf(m_needle); at >= 0;) {
            const int start = text.lastIndexOf('\n', at) + 1;
            int end = text.indexOf('\n', at);
            if (end < 0)
                end = text.size();
            takeLine(text.mid(start, end - start));
            at = text.indexOf(m_needle, end);
        }
    }
    // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:5318580 0 EOF": the holder's
    // pid comes before the file; a waiter's line has "->" after the number.
    void takeLine(const QByteArray &line)
    {
        // simplified() folds double blanks, which would give empty fields. In the line shown
        // above, the id is field 5 and the pid, 1234, field 4.
        const QList<QByteArray> fields = line.simplified().split(' ');
        const int at = fields.indexOf(m_id);
        bool isNumber = false;
        const qint64 pid = at > 0 ? fields.at(at - 1).toLongLong(&isNumber) : 0;
        // A line the changing table gave twice names the holder once.
        if (isNumber && !fields.contains("->") && !m_pids->contains(pid))
            *m_pids << pid;
    }

    const QByteArray m_id;
    const QByteArray m_needle;
    QList<qint64> *m_pids;
    QByteArray m_pending;
};

int pollTimeout(const QDeadlineTimer &deadline)
{
    return int(qMin<qint64>(deadline.remainingTime(), INT_MAX));
}

// One read of at most `size` bytes before the deadline; -1 with errno
// ETIMEDOUT once it has passed.
ssize_t readWithin(int fd, char *buffer, size_t size, const QDeadlineTimer &deadline)
{
    while (!deadline.hasExpired()) {
        const ssize_t got = ::read(fd, buffer, size);
        if (got >= 0 || (errno != EAGAIN && errno != EINTR))
            return got;
        // The answer of poll() is not needed: the loop checks the deadline and tries the read
        // again.
        pollfd ready = {fd, POLLIN, 0};
        ::poll(&ready, 1, pollTimeout(deadline));
    }
    errno = ETIMEDOUT;
    return -1;
}

void stoppedReading(const QString &tablePath, qint64 bytes, const QString &why)
{
    qWarning().noquote() << QStringLiteral("stopped reading %1 after %2 bytes (%3); a holder of the "
                                           "file beyond them is not seen")
                                .arg(tablePath)
                                .arg(bytes)
                                .arg(why);
}

} // namespace

QByteArray fileId(dev_t device, ino_t inode)
{
    // Device 8, 1 with inode 1234 gives "08:01:1234". The scanner compares text, so the padding
    // must match the table's.
    return QByteArray::number(major(device), 16).rightJustified(2, '0') + ':'
           + QByteArray::number(minor(device), 16).rightJustified(2, '0') + ':'
           + QByteArray::number(quint64(inode));
}

Holders holdersOf(const QString &tablePath, const QByteArray &id, qint64 maxBytes, int maxMs)
{
    Holders holders;
    // With O_NONBLOCK a read that finds no data yet fails with EAGAIN instead of hanging past the
    // deadline.
    const int fd = ::open(QFile::encodeName(tablePath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        qWarning() << "cannot read" << tablePath << qt_error_string(errno);
        return holders;
    }
    auto closeFd = qScopeGuard([fd] { ::close(fd); });
    const QDeadlineTimer deadline(maxMs);
    LineScanner scanner(id, &holders.pids);
    QByteArray chunk(ChunkBytes, Qt::Uninitialized);
    qint64 total = 0;
    while (total < maxBytes) {
        // Asks for no more than the bound leaves: with maxBytes 100000, a full first read of 65536
        // leaves 34464.
        const ssize_t got = readWithin(fd, chunk.data(), size_t(qMin<qint64>(chunk.size(), maxBytes - total)),
                                       deadline);
        if (got == 0) {
            // The last line may lack its newline. On the other ways out a half-read line stays
            // unscanned.
            scanner.finish();
            holders.complete = true;
            return holders;
        }
        if (got < 0) {
            stoppedReading(tablePath, total,
                           errno == ETIMEDOUT ? QStringLiteral("its time bound of %1 ms").arg(maxMs)
                                              : qt_error_string(errno));
            return holders;
        }
        total += got;
        scanner.add(chunk.constData(), int(got));
    }
    // Also reached when the table is exactly maxBytes long, as only a read of 0 bytes proves its
    // end.
    stoppedReading(tablePath, total, QStringLiteral("its size bound"));
    return holders;
}

} // namespace LockTable
