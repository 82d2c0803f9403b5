#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVector>

class QNetworkReply;
class StagingWriter;

// Streams one data archive from a network reply into a staging file of its
// own in a directory ("<dir>/.download-XXXXXX"), a small buffer at a time, so
// that whatever the server sends never sits in memory. The body may hold at
// most `cap` bytes: a reply that declares more, sends more, or whose bytes
// cannot be written is aborted. The file is written, closed and removed on a
// thread of its own, so the caller's thread never waits for the disk; reading
// pauses while that thread is more than a few chunks behind. ended() comes
// exactly once, when the file is closed. The staging file goes with this
// object unless moveTo() took it out.
class ArchiveDownload : public QObject
{
    Q_OBJECT
public:
    // Takes the reply over (it becomes a child of this object).
    ArchiveDownload(QNetworkReply *reply, const QString &dir, qint64 cap, QObject *parent = nullptr);
    ~ArchiveDownload() override;

    bool succeeded() const { return m_ended && m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    // The first bytes of the body, enough to tell a refusal text.
    QByteArray head() const { return m_head; }
    qint64 size() const { return m_received; }
    // Renames the complete file to `path`, which is the caller's from then on.
    bool moveTo(const QString &path);

    // The most bytes an archive may bring into `dir`: what the unpacker
    // accepts in all, less when the file system has less room left (a
    // reserve is kept free). ZUZUZOZO_TEST_ARCHIVE_CAP_BYTES may lower it.
    static qint64 capFor(const QString &dir);
    // The staging files' name pattern, to find those a killed service left.
    static QString stagingPattern();

signals:
    void ended(ArchiveDownload *download);

private:
    void startWriter(const QString &dir);
    void checkDeclaredLength();
    void readBody();
    QString takeChunk();
    void onWritten(const QByteArray &chunk);
    void fail(const QString &reason);
    void finish();
    void onClosed(const QString &error);

    QNetworkReply *m_reply;
    StagingWriter *m_writer = nullptr;
    QString m_stagingPath;
    QByteArray m_head;
    QString m_error;
    qint64 m_cap;
    qint64 m_received = 0;
    // Handed to the writer and not yet written.
    qint64 m_pending = 0;
    // Chunks the writer is done with, filled again: a chunk allocated and
    // freed for every read makes the allocator grow and shrink the heap
    // each time, which costs far more than the copy.
    QVector<QByteArray> m_spareChunks;
    bool m_closing = false;
    bool m_ended = false;
    bool m_moved = false;
};
