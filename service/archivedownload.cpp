#include "service/archivedownload.h"

#include <QNetworkReply>
#include <QStorageInfo>

namespace {

const qint64 kMiB = 1 << 20;
// The unpacker refuses archives whose members add up to more.
const qint64 kMaxArchiveBytes = 2048 * kMiB;
// Left free for the unpacker's staged copy and everyone else.
const qint64 kFreeSpaceReserve = 64 * kMiB;
// What one read takes from the reply, and what the reply buffers at most.
const qint64 kChunkBytes = 64 * 1024;
const int kHeadBytes = 64;

} // namespace

ArchiveDownload::ArchiveDownload(QNetworkReply *reply, const QString &dir, qint64 cap, QObject *parent)
    : QObject(parent), m_reply(reply), m_file(dir + QStringLiteral("/.download-XXXXXX")), m_cap(cap)
{
    reply->setParent(this);
    reply->setReadBufferSize(kChunkBytes);
    connect(reply, &QNetworkReply::metaDataChanged, this, &ArchiveDownload::checkDeclaredLength);
    connect(reply, &QNetworkReply::readyRead, this, &ArchiveDownload::readBody);
    connect(reply, &QNetworkReply::finished, this, &ArchiveDownload::finish);
    if (!m_file.open()) {
        // Queued: the caller connects to ended() after construction.
        const QString reason = QStringLiteral("cannot create a staging file: ") + m_file.errorString();
        QMetaObject::invokeMethod(this, [this, reason] { fail(reason); }, Qt::QueuedConnection);
    }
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
    if (!succeeded())
        return false;
    QFile::remove(path);
    if (!m_file.rename(path))
        return false;
    m_file.setAutoRemove(false);
    return true;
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
    while (!m_ended && m_reply->bytesAvailable() > 0) {
        const QByteArray chunk = m_reply->read(kChunkBytes);
        m_received += chunk.size();
        if (m_head.size() < kHeadBytes)
            m_head += chunk.left(kHeadBytes - m_head.size());
        if (m_received > m_cap)
            return fail(QStringLiteral("the archive holds more than the %1 bytes allowed").arg(m_cap));
        if (m_file.write(chunk) != chunk.size())
            return fail(QStringLiteral("cannot write the archive: ") + m_file.errorString());
    }
}

void ArchiveDownload::fail(const QString &reason)
{
    if (m_ended)
        return;
    if (m_error.isEmpty())
        m_error = reason;
    // Ends the reply, and so the download, right here.
    m_reply->abort();
    finish();
}

void ArchiveDownload::finish()
{
    if (m_ended)
        return;
    if (m_error.isEmpty() && m_reply->error() != QNetworkReply::NoError)
        m_error = m_reply->errorString();
    if (m_error.isEmpty())
        readBody();
    if (m_error.isEmpty() && !m_file.flush())
        m_error = QStringLiteral("cannot write the archive: ") + m_file.errorString();
    m_ended = true;
    m_file.close();
    if (!m_error.isEmpty())
        m_file.remove();
    emit ended(this);
}

#include "moc_archivedownload.cpp"
