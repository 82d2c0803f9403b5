#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTemporaryFile>

class QNetworkReply;

// Streams one data archive from a network reply into a staging file of its
// own in a directory ("<dir>/.download-XXXXXX"), a small buffer at a time, so
// that whatever the server sends never sits in memory. The body may hold at
// most `cap` bytes: a reply that declares more, sends more, or whose bytes
// cannot be written is aborted. ended() comes exactly once. The staging file
// goes with this object unless moveTo() took it out.
class ArchiveDownload : public QObject
{
    Q_OBJECT
public:
    // Takes the reply over (it becomes a child of this object).
    ArchiveDownload(QNetworkReply *reply, const QString &dir, qint64 cap, QObject *parent = nullptr);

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
    void checkDeclaredLength();
    void readBody();
    void fail(const QString &reason);
    void finish();

    QNetworkReply *m_reply;
    QTemporaryFile m_file;
    QByteArray m_head;
    QString m_error;
    qint64 m_cap;
    qint64 m_received = 0;
    bool m_ended = false;
};
