#include "service/archivedownload.h"

#include "client/common/threadends.h"
#include "service/stagingwriter.h"

#include <QMutex>
#include <QNetworkReply>
#include <QSet>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <QThread>

namespace {

const qint64 kMiB = 1 << 20;
// The unpacker refuses archives whose members add up to more.
const qint64 kMaxArchiveBytes = 2048 * kMiB;
// Left free for the unpacker's staged copy and everyone else.
const qint64 kFreeSpaceReserve = 64 * kMiB;
// What one read takes from the reply, and what the reply buffers at most.
const qint64 kChunkBytes = 64 * 1024;
// How far the writer may fall behind before reading pauses. Chunks on their
// way to the writer are the download's memory, so a few suffice: the disk
// takes them far faster than they come.
const qint64 kMaxPendingBytes = 256 * 1024;
const int kHeadBytes = 64;
// How long the end of the service waits for a writer to let its file go.
const int kWriterEndWaitMs = 5000;

// The writer threads that have not ended yet. A thread outlives its
// download until the writer has let the file go; the service's end waits
// for those still running.
class WriterThreads
{
public:
    static WriterThreads &instance()
    {
        static auto *threads = new WriterThreads; // never destroyed
        return *threads;
    }

    void adopt(QThread *thread)
    {
        QMutexLocker locked(&m_lock);
        if (!m_endAdded) {
            m_endAdded = true;
            ThreadEnds::add([this] { endAll(); });
        }
        m_running.insert(thread);
        // Direct: the thread leaves the set before its deleteLater.
        QObject::connect(thread, &QThread::finished, thread, [this, thread] {
            QMutexLocker locked(&m_lock);
            m_running.remove(thread);
        }, Qt::DirectConnection);
    }

private:
    // On the thread that deletes the threads, outside its event loop: none
    // is deleted meanwhile.
    void endAll()
    {
        QMutexLocker locked(&m_lock);
        const QSet<QThread *> running = m_running;
        locked.unlock();
        for (QThread *thread : running)
            ThreadEnds::stopThread(thread, [] {}, kWriterEndWaitMs);
    }

    QMutex m_lock;
    QSet<QThread *> m_running;
    bool m_endAdded = false;
};

} // namespace

ArchiveDownload::ArchiveDownload(QNetworkReply *reply, const QString &dir, qint64 cap, QObject *parent)
    : QObject(parent), m_reply(reply), m_cap(cap)
{
    reply->setParent(this);
    reply->setReadBufferSize(kChunkBytes);
    connect(reply, &QNetworkReply::metaDataChanged, this, &ArchiveDownload::checkDeclaredLength);
    connect(reply, &QNetworkReply::readyRead, this, &ArchiveDownload::readBody);
    connect(reply, &QNetworkReply::finished, this, &ArchiveDownload::finish);
    startWriter(dir);
}

ArchiveDownload::~ArchiveDownload()
{
    const bool kept = m_moved;
    QMetaObject::invokeMethod(m_writer, [writer = m_writer, kept] { writer->release(kept); },
                              Qt::QueuedConnection);
}

void ArchiveDownload::startWriter(const QString &dir)
{
    auto *file = new QTemporaryFile(dir + QStringLiteral("/.download-XXXXXX"));
    file->setAutoRemove(false);
    if (!file->open()) {
        // Queued: the caller connects to ended() after construction.
        const QString reason = QStringLiteral("cannot create a staging file: ") + file->errorString();
        QMetaObject::invokeMethod(this, [this, reason] { fail(reason); }, Qt::QueuedConnection);
    }
    m_stagingPath = file->fileName();
    // The thread outlives this object until the writer has let the file go.
    auto *thread = new QThread;
    thread->setObjectName(QStringLiteral("staging writer"));
    WriterThreads::instance().adopt(thread);
    m_writer = new StagingWriter(file);
    m_writer->moveToThread(thread);
    connect(thread, &QThread::finished, m_writer, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(m_writer, &StagingWriter::written, this, &ArchiveDownload::onWritten);
    connect(m_writer, &StagingWriter::failed, this, &ArchiveDownload::fail);
    connect(m_writer, &StagingWriter::closed, this, &ArchiveDownload::onClosed);
    thread->start();
}

qint64 ArchiveDownload::capFor(const QString &dir)
{
    qint64 cap = kMaxArchiveBytes;
    bool ok = false;
    const qint64 testCap = qEnvironmentVariable("ZUZUZOZO_TEST_ARCHIVE_CAP_BYTES").toLongLong(&ok);
    if (ok && testCap >= 0)
        cap = qMin(cap, testCap);
    const QStorageInfo storage(dir);
    if (storage.isValid())
        cap = qMin(cap, storage.bytesAvailable() - kFreeSpaceReserve);
    return qMax<qint64>(cap, 0);
}

QString ArchiveDownload::stagingPattern()
{
    return QStringLiteral(".download-*");
}

bool ArchiveDownload::moveTo(const QString &path)
{
    if (!succeeded() || m_moved)
        return false;
    QFile::remove(path);
    m_moved = QFile::rename(m_stagingPath, path);
    return m_moved;
}

void ArchiveDownload::checkDeclaredLength()
{
    bool ok = false;
    const qint64 declared = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    if (ok && declared > m_cap)
        fail(QStringLiteral("the archive declares %1 bytes, more than the %2 allowed").arg(declared).arg(m_cap));
}

void ArchiveDownload::readBody()
{
    while (!m_closing && m_pending < kMaxPendingBytes && m_reply->bytesAvailable() > 0) {
        const QString error = takeChunk();
        if (!error.isEmpty())
            return fail(error);
    }
}

// Reads one chunk and hands it to the writer; says why the download must end.
QString ArchiveDownload::takeChunk()
{
    QByteArray chunk = m_spareChunks.isEmpty() ? QByteArray() : m_spareChunks.takeLast();
    // Reserved, the chunk keeps its memory through the resizes below.
    chunk.reserve(int(kChunkBytes));
    chunk.resize(int(kChunkBytes));
    chunk.resize(int(qMax<qint64>(0, m_reply->read(chunk.data(), kChunkBytes))));
    m_received += chunk.size();
    if (m_head.size() < kHeadBytes)
        m_head += chunk.left(kHeadBytes - m_head.size());
    if (m_received > m_cap)
        return QStringLiteral("the archive holds more than the %1 bytes allowed").arg(m_cap);
    m_pending += chunk.size();
    QMetaObject::invokeMethod(m_writer, [writer = m_writer, chunk] { writer->write(chunk); },
                              Qt::QueuedConnection);
    return QString();
}

void ArchiveDownload::onWritten(const QByteArray &chunk)
{
    m_pending -= chunk.size();
    m_spareChunks.append(chunk);
    // Bytes the reply already holds bring no new readyRead.
    readBody();
}

void ArchiveDownload::fail(const QString &reason)
{
    if (m_closing)
        return;
    if (m_error.isEmpty())
        m_error = reason;
    // Ends the reply, and so the download, right here.
    m_reply->abort();
    finish();
}

void ArchiveDownload::finish()
{
    if (m_closing)
        return;
    if (m_error.isEmpty() && m_reply->error() != QNetworkReply::NoError)
        m_error = m_reply->errorString();
    // What the reply still holds is at most its small read buffer.
    while (m_error.isEmpty() && m_reply->bytesAvailable() > 0)
        m_error = takeChunk();
    m_closing = true;
    const bool keep = m_error.isEmpty();
    QMetaObject::invokeMethod(m_writer, [writer = m_writer, keep] { writer->close(keep); },
                              Qt::QueuedConnection);
}

void ArchiveDownload::onClosed(const QString &error)
{
    if (m_error.isEmpty())
        m_error = error;
    m_ended = true;
    emit ended(this);
}

#include "moc_archivedownload.cpp"
