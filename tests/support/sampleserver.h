#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class QProcess;

// Runs the sample store server (tools/sample-server/server.py) on free ports
// for one test and stops it in the destructor. The control requests are plain
// blocking HTTP calls that run no event loop, so they never deliver a test's
// queued signals behind its back. The server's test controls (/__test/...)
// answer only requests carrying its secret, which it writes into a file of
// this helper's own temporary directory; request() adds it to every control
// request.
class SampleServer
{
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    // testControls false starts the server without its test controls (every
    // /__test/ path then answers 404).
    explicit SampleServer(const QStringList &extraArgs = {}, bool testControls = true);
    ~SampleServer();
    SampleServer(const SampleServer &) = delete;
    SampleServer &operator=(const SampleServer &) = delete;

    // Starts the server and waits until it printed its ready line. The
    // server takes the repositories, pictures and catalogue databases from
    // the build tree's prepared sample data (CTest fixture "SampleData");
    // without it, it builds that data first and prints progress lines
    // meanwhile. The bound is on silence, so only a hung server fails.
    bool start(int silenceMs = 60000);
    bool isRunning() const;
    void stop();
    qint64 processId() const;           // 0 when not running

    QString baseUrl() const;            // "http://127.0.0.1:<port>"; REST paths start with /VAM_DudoDavuDevozu
    // "https://127.0.0.1:<port>" when started with "--tls-cert" and
    // tlsCertificateFile() (serving the same paths); empty otherwise.
    QString tlsBaseUrl() const;
    // A certificate for 127.0.0.1 signed by itself, with its key.
    static QString tlsCertificateFile();
    int port() const;                   // HTTP port
    int heartbeatPort() const;          // TCP heartbeat port ("check/heartbeat" -> "ok")
    QString aptRepoUrl() const;         // "deb [trusted=yes] <url> ./"; empty when the repo is off
    QString workDir() const;            // the data archives lie in workDir() + "/archives/"
    QJsonObject readyInfo() const;      // the JSON of the ready line

    // Writes appDir/ServerConfig.ini pointing at this server.
    bool writeServerConfig(const QString &appDir) const;

    // Every request so far: {method, path, query (raw), headers{}, body (base64)}.
    QJsonArray requestLog() const;
    // Whether the server has written its whole answer to every request so
    // far for the path (for every path when empty): its log entry then has
    // "status". A request that it drops (hang, close) never counts as
    // answered; a streamed body counts from its first bytes.
    bool allAnswered(const QString &path = QString()) const;
    void clearLog();

    // Fault knobs per exact path (e.g. "/VAM_DudoDavuDevozu/software/getSoftwareById",
    // "/data/db/1/pril", "/repo/Packages", or "heartbeat" for the heartbeat port).
    // fault: delay, hang, 404, 500, close, nonjson, [], null, {}, none (removes it),
    // hold (the request waits until the path's fault is removed or changed,
    // then is answered as usual: a pending request without a clock),
    // picturebomb (a 1.2 MB PNG declaring 20000 x 20000 pixels), trickle (the
    // usual answer, its body sent one byte every delayMs), cut (the usual
    // answer, the connection closed after half its body).
    bool setFault(const QString &path, const QString &fault, int delayMs = 0);
    // Answers the path with this body and status.
    bool setFaultBody(const QString &path, const QByteArray &body, int status = 200);
    // A streamed body, byte i being i % 256: "endless" (never ends),
    // "length" (declares and sends `length` bytes) or "chunked" (sends
    // `length` bytes chunked, for ever when negative). While it streams, the
    // request's log entry has "sent", the body bytes written so far.
    bool setStreamFault(const QString &path, const QString &fault, qint64 length = -1);
    // Answers the path with exactly these bytes (status line and header
    // included), one byte every delayMs when set, then closes the connection.
    bool setRawFault(const QString &path, const QByteArray &reply, int delayMs = 0);
    // Answers as usual, with `markup` appended to every shown text of the reply.
    bool setMarkupFault(const QString &path, const QString &markup);
    void clearFaults();

    // One blocking HTTP request to this server; returns the status (-1 on a
    // connection failure) and the body. A control request (/__test/...)
    // carries the test secret.
    int request(const QByteArray &method, const QString &pathAndQuery, QByteArray *body = nullptr,
                const QByteArray &payload = QByteArray(),
                const QByteArray &contentType = QByteArray()) const;
    // The same with exactly these headers besides Host and Content-Length:
    // no secret is added.
    int requestWithHeaders(const QByteArray &method, const QString &pathAndQuery, const Headers &headers,
                           QByteArray *body = nullptr, const QByteArray &payload = QByteArray()) const;

    QString testSecretFile() const;     // where the server wrote its secret
    QByteArray testSecret() const;      // empty when the controls are off

    // The build tree's prepared sample data (ZZ_SAMPLE_DATA_DIR overrides it).
    static QString sampleDataDir();

private:
    bool waitForReady(int silenceMs);
    bool readTestSecret();
    bool postJson(const QString &path, const QJsonObject &obj) const;

    QStringList m_extraArgs;
    bool m_testControls = true;
    QByteArray m_testSecret;
    QProcess *m_process = nullptr;
    QTemporaryDir m_workDir;
    QJsonObject m_ready;
};
