#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QString>

class QTcpSocket;

// One HTTP/1.1 GET over a socket of its own, on the thread that makes it,
// for bodies too large to hold. The socket takes bytes from the kernel only
// while the reply's buffer (readBufferSize(), 64 KiB unless set) has room,
// so a consumer that falls behind makes the server wait instead of the
// process grow; QNetworkAccessManager's replies are filled on a thread of
// their own, which keeps reading whatever the consumer does.
// Bounded like every input from outside: the header block (and a chunked
// body's trailer) at most 32 KiB in 100 lines, a chunk-size line at most
// 1 KiB. Bodies come with a Content-Length, chunked, or until the server
// closes. Redirects are not followed: a status outside 2xx is an error, its
// body unread. An https URL is checked against the system's certificate
// authorities and the host name, as a manager's reply is. abort() and a
// failure emit finished() at once, as a manager's reply does.
class BoundedHttpReply : public QNetworkReply
{
    Q_OBJECT
public:
    explicit BoundedHttpReply(const QNetworkRequest &request, QObject *parent = nullptr);
    ~BoundedHttpReply() override;

    void abort() override;
    void setReadBufferSize(qint64 size) override;
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;

private:
    enum class Stage { Connecting, Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailer, Done };
    enum class LineResult { Line, NeedMore, TooLong };

    bool startConnection();
    void sendRequest();
    QByteArray requestText() const;
    qint64 socketBufferBytes() const;
    void onSocketError();
    void schedulePump();
    void pump();
    bool bodyIsFull() const;
    bool step(QString *error);
    LineResult takeLine(qint64 maxBytes, QByteArray *line);
    bool takeCountedLine(const char *part, QByteArray *line, QString *error);
    bool takeHeadLine(QString *error);
    bool takeStatusLine(const QByteArray &line, QString *error);
    bool takeHeaderField(const QByteArray &line, QString *error);
    bool endOfHead(QString *error);
    bool chooseFraming(QString *error);
    bool takeChunkSize(QString *error);
    bool takeChunkEnd(QString *error);
    bool takeTrailerLine(QString *error);
    bool takeBody(qint64 limit);
    void onClosed();
    void complete();
    void failWith(NetworkError code, const QString &text);
    void finishNow();

    QTcpSocket *m_socket = nullptr;
    Stage m_stage = Stage::Connecting;
    // Decoded body bytes the consumer has not read yet.
    QByteArray m_body;
    qint64 m_bufferLimit;
    // Header and trailer bytes and lines taken so far, against their bounds.
    qint64 m_headBytes = 0;
    int m_headLines = 0;
    int m_status = 0;
    QByteArray m_reason;
    bool m_chunked = false;
    bool m_untilClose = false;
    // Body bytes still to come, of a declared length or the current chunk.
    qint64 m_left = 0;
    bool m_pumpQueued = false;
    QString m_sslErrors;
};
