#include "service/boundedhttpreply.h"
#include "tests/support/testmain.h"

#include "tests/support/sampleserver.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QtTest>

#include <memory>

namespace {
const QString kPath = QStringLiteral("/data/db/3/pril");
const qint64 kBufferBytes = 64 * 1024;

QByteArray ok(const QByteArray &header, const QByteArray &body)
{
    return "HTTP/1.1 200 OK\r\n" + header + "\r\n" + body;
}

QByteArray chunked(const QByteArray &body)
{
    return ok("Transfer-Encoding: chunked\r\n", body);
}

// One established TCP connection of this machine, from /proc/net/tcp.
struct Connection
{
    int localPort = 0;
    int remotePort = 0;
    qint64 sending = 0;   // in the kernel, not yet taken by the far end
    qint64 receiving = 0; // in the kernel, not yet read by the program
};

QList<Connection> connections()
{
    QList<Connection> found;
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return found;
    const auto port = [](const QByteArray &address) { return address.split(':').value(1).toInt(nullptr, 16); };
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 5 || f[3] != "01")
            continue;
        const QList<QByteArray> queues = f[4].split(':');
        found << Connection{port(f[1]), port(f[2]), queues.value(0).toLongLong(nullptr, 16),
                            queues.value(1).toLongLong(nullptr, 16)};
    }
    return found;
}

// The bytes of a stalled download that the client took from the kernel,
// out of the `sent` the server wrote to the connection of port `serverPort`
// whose client holds the most unread bytes.
qint64 takenByClient(int serverPort, qint64 sent)
{
    const QList<Connection> all = connections();
    Connection client;
    for (const Connection &c : all) {
        if (c.remotePort == serverPort && c.receiving >= client.receiving)
            client = c;
    }
    for (const Connection &c : all) {
        if (c.localPort == serverPort && c.remotePort == client.localPort)
            return sent - client.receiving - c.sending;
    }
    return -1;
}
} // namespace

// Replies of every framing and fault, from the sample server's raw and
// streamed faults.
class TestBoundedHttpReply : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void replyIsRead_data();
    void replyIsRead();
    void badReplyFails_data();
    void badReplyFails();
    void requestCarriesItsHeaders();
    void closedPortFails();
    void httpsChecksTheCertificate_data();
    void httpsChecksTheCertificate();
    void closedBodyIsReadWhole();
    void slowConsumerHoldsTheServer_data();
    void slowConsumerHoldsTheServer();

private:
    void trustTheServer(bool trusted);
    std::unique_ptr<BoundedHttpReply> get(const QString &url);
    // Reads the whole reply as a consumer does; false when it did not end.
    bool readAll(BoundedHttpReply *reply, QByteArray *body);
    qint64 streamedSoFar() const;

    SampleServer *m_server = nullptr;
};

void TestBoundedHttpReply::initTestCase()
{
    m_server = new SampleServer(
        {QStringLiteral("--no-repo"), QStringLiteral("--tls-cert"), SampleServer::tlsCertificateFile()});
    QVERIFY(m_server->start());
}

void TestBoundedHttpReply::cleanupTestCase()
{
    delete m_server;
}

void TestBoundedHttpReply::init()
{
    m_server->clearFaults();
    m_server->clearLog();
    trustTheServer(false);
}

// Adds the server's certificate to the authorities every socket of this
// process checks against, or takes it out again.
void TestBoundedHttpReply::trustTheServer(bool trusted)
{
    static const QSslConfiguration system = QSslConfiguration::defaultConfiguration();
    QSslConfiguration config = system;
    if (trusted)
        config.addCaCertificates(QSslCertificate::fromPath(SampleServer::tlsCertificateFile()));
    QSslConfiguration::setDefaultConfiguration(config);
}

std::unique_ptr<BoundedHttpReply> TestBoundedHttpReply::get(const QString &url)
{
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("arch", "amd64");
    auto reply = std::make_unique<BoundedHttpReply>(request);
    reply->setReadBufferSize(kBufferBytes);
    return reply;
}

bool TestBoundedHttpReply::readAll(BoundedHttpReply *reply, QByteArray *body)
{
    connect(reply, &QNetworkReply::readyRead, this, [reply, body] { *body += reply->readAll(); });
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!finished.wait(30000))
        return false;
    *body += reply->readAll();
    return finished.size() == 1;
}

qint64 TestBoundedHttpReply::streamedSoFar() const
{
    const QJsonArray log = m_server->requestLog();
    return log.isEmpty() ? -1 : qint64(log.last().toObject().value("sent").toDouble(-1));
}

void TestBoundedHttpReply::replyIsRead_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("declared length") << ok("Content-Length: 5\r\n", "hello") << 0 << QByteArray("hello");
    QTest::newRow("bytes past the declared length") << ok("Content-Length: 5\r\n", "helloEXTRA") << 0
                                                    << QByteArray("hello");
    QTest::newRow("until the server closes") << QByteArray("HTTP/1.0 200 OK\r\n\r\nto the end") << 0
                                             << QByteArray("to the end");
    QTest::newRow("chunked, extension and trailer")
        << chunked("5;name=v\r\nhello\r\n6\r\n world\r\n0\r\nX-Sum: 1\r\n\r\n") << 0 << QByteArray("hello world");
    QTest::newRow("chunked, upper-case size") << chunked("A\r\n0123456789\r\n0\r\n\r\n") << 0
                                              << QByteArray("0123456789");
    QTest::newRow("chunked beats a declared length")
        << ok("Content-Length: 999\r\nTransfer-Encoding: chunked\r\n", "2\r\nok\r\n0\r\n\r\n") << 0 << QByteArray("ok");
    QTest::newRow("interim reply first")
        << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok") << 0 << QByteArray("ok");
    QTest::newRow("bare line feeds") << QByteArray("HTTP/1.1 200 OK\nContent-Length: 2\n\nok") << 0 << QByteArray("ok");
    QTest::newRow("no content") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << 0 << QByteArray();
    // Every line and chunk split across reads.
    QTest::newRow("slow server, a byte at a time")
        << chunked("5;x\r\nhello\r\n1\r\n!\r\n0\r\n\r\n") << 2 << QByteArray("hello!");
}

// The body arrives whole and alone, whatever its framing, and the server is
// asked once.
void TestBoundedHttpReply::replyIsRead()
{
    QFETCH(QByteArray, raw);
    QFETCH(int, delayMs);
    QFETCH(QByteArray, body);
    QVERIFY(m_server->setRawFault(kPath, raw, delayMs));
    const auto reply = get(m_server->baseUrl() + kPath);
    QByteArray received;
    QVERIFY(readAll(reply.get(), &received));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(received, body);
    QCOMPARE(m_server->requestLog().size(), 1);
}

void TestBoundedHttpReply::badReplyFails_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("code");
    const int protocol = QNetworkReply::ProtocolFailure;
    const int closed = QNetworkReply::RemoteHostClosedError;
    QTest::newRow("chunk size not hex") << chunked("zz\r\nhello\r\n0\r\n\r\n") << "no readable size" << protocol;
    QTest::newRow("chunk size negative") << chunked("-5\r\nhello\r\n0\r\n\r\n") << "no readable size" << protocol;
    QTest::newRow("chunk size beyond 60 bits") << chunked("fffffffffffffffff\r\nhello") << "no readable size"
                                               << protocol;
    QTest::newRow("chunk size line without end") << chunked("5;" + QByteArray(4000, 'x')) << "no readable size"
                                                 << protocol;
    QTest::newRow("chunk longer than its size") << chunked("3\r\nhello\r\n0\r\n\r\n") << "longer than its size"
                                                << protocol;
    QTest::newRow("header line too long") << ok("X-Big: " + QByteArray(40000, 'a') + "\r\n", "") << "header is larger"
                                          << protocol;
    QTest::newRow("too many header lines") << ok(QByteArray("X-A: b\r\n").repeated(120), "") << "header is larger"
                                           << protocol;
    QTest::newRow("trailer too large") << chunked("0\r\n" + QByteArray("X-A: b\r\n").repeated(120) + "\r\n")
                                       << "trailer is larger" << protocol;
    QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH\r\n\r\n") << "not HTTP" << protocol;
    QTest::newRow("header line without a name") << ok("no colon here\r\n", "") << "malformed header" << protocol;
    QTest::newRow("length not a number") << ok("Content-Length: -1\r\n", "") << "not a number" << protocol;
    QTest::newRow("two lengths") << ok("Content-Length: 2\r\nContent-Length: 3\r\n", "abc") << "not a number"
                                 << protocol;
    QTest::newRow("unknown transfer coding") << ok("Transfer-Encoding: gzip\r\n", "") << "not supported" << protocol;
    QTest::newRow("closed inside the header") << QByteArray("HTTP/1.1 200 OK\r\nContent-Len") << "header ended"
                                              << closed;
    QTest::newRow("closed before the declared end") << ok("Content-Length: 100\r\n", "short")
                                                    << "95 bytes before the declared end" << closed;
    QTest::newRow("closed inside a chunked body") << chunked("5\r\nhello\r\n") << "inside a chunked body" << closed;
    QTest::newRow("not found") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
                               << "server replied: Not Found" << int(QNetworkReply::ContentNotFoundError);
    // Followed, the redirect would ask the server a second time.
    QTest::newRow("redirect") << QByteArray("HTTP/1.1 302 Found\r\nLocation: /data/db/1/pril\r\nContent-Length: 0\r\n\r\n")
                              << "server replied: Found" << protocol;
}

// A reply broken in any way fails with its own error, once, holding no body
// bytes, and nothing more is asked of the server.
void TestBoundedHttpReply::badReplyFails()
{
    QFETCH(QByteArray, raw);
    QFETCH(QString, error);
    QFETCH(int, code);
    QVERIFY(m_server->setRawFault(kPath, raw));
    const auto reply = get(m_server->baseUrl() + kPath);
    QByteArray received;
    QVERIFY(readAll(reply.get(), &received));
    QVERIFY2(reply->errorString().contains(error), qPrintable(reply->errorString()));
    QCOMPARE(int(reply->error()), code);
    QCOMPARE(reply->bytesAvailable(), qint64(0));
    QCOMPARE(m_server->requestLog().size(), 1);
}

// The target, the host and the request's own headers reach the server.
void TestBoundedHttpReply::requestCarriesItsHeaders()
{
    QVERIFY(m_server->setRawFault(kPath, ok("Content-Length: 0\r\n", "")));
    const auto reply = get(m_server->baseUrl() + kPath + "?v=1%202");
    QByteArray received;
    QVERIFY(readAll(reply.get(), &received));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    const QJsonObject request = m_server->requestLog().last().toObject();
    QCOMPARE(request.value("path").toString(), kPath);
    QCOMPARE(request.value("query").toString(), QStringLiteral("v=1%202"));
    const QJsonObject headers = request.value("headers").toObject();
    QCOMPARE(headers.value("Host").toString(), QStringLiteral("127.0.0.1:%1").arg(m_server->port()));
    QCOMPARE(headers.value("arch").toString(), QStringLiteral("amd64"));
}

void TestBoundedHttpReply::closedPortFails()
{
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    const auto reply = get(QStringLiteral("http://127.0.0.1:%1/x").arg(port));
    QByteArray received;
    QVERIFY(readAll(reply.get(), &received));
    QCOMPARE(reply->error(), QNetworkReply::ConnectionRefusedError);
}

void TestBoundedHttpReply::httpsChecksTheCertificate_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("error");
    QTest::newRow("trusted") << true << "127.0.0.1" << int(QNetworkReply::NoError);
    QTest::newRow("signed by no known authority") << false << "127.0.0.1"
                                                  << int(QNetworkReply::SslHandshakeFailedError);
    QTest::newRow("made out to another host") << true << "localhost" << int(QNetworkReply::SslHandshakeFailedError);
}

// An https body arrives only from a server whose certificate a system
// authority signed for the host asked.
void TestBoundedHttpReply::httpsChecksTheCertificate()
{
    QFETCH(bool, trusted);
    QFETCH(QString, host);
    QFETCH(int, error);
    QVERIFY(!m_server->tlsBaseUrl().isEmpty());
    trustTheServer(trusted);
    const qint64 length = 3 * 1024 * 1024 + 7;
    QVERIFY(m_server->setStreamFault(kPath, QStringLiteral("length"), length));
    QString url = m_server->tlsBaseUrl() + kPath;
    url.replace(QStringLiteral("127.0.0.1"), host);
    const auto reply = get(url);
    QByteArray received;
    QVERIFY(readAll(reply.get(), &received));
    QCOMPARE(int(reply->error()), error);
    if (error == QNetworkReply::NoError) {
        QCOMPARE(received.size(), length);
        QCOMPARE(uchar(received.at(length - 1)), uchar((length - 1) % 256));
    } else {
        QVERIFY2(reply->errorString().startsWith("SSL handshake failed"), qPrintable(reply->errorString()));
        QVERIFY(received.isEmpty());
    }
}

// The server has sent the last byte and closed while most of the body still
// waits in the kernel; a consumer taking a little at each readyRead still
// gets all of it: the close counts only once the socket's bytes are used up.
void TestBoundedHttpReply::closedBodyIsReadWhole()
{
    // Small enough for the kernel's buffers to take it all.
    const qint64 length = 1024 * 1024;
    QVERIFY(m_server->setStreamFault(kPath, QStringLiteral("length"), length));
    const auto reply = get(m_server->baseUrl() + kPath);
    QTRY_COMPARE_WITH_TIMEOUT(streamedSoFar(), length, 30000);
    QByteArray body;
    // A little now and a little on the next turn, at each readyRead and
    // once to begin with: the reply's buffer is full, and stays so unread.
    const auto readSome = [&] {
        body += reply->read(16 * 1024);
        QTimer::singleShot(0, reply.get(), [&] { body += reply->read(16 * 1024); });
    };
    connect(reply.get(), &QNetworkReply::readyRead, this, readSome);
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    readSome();
    QVERIFY(finished.wait(30000));
    body += reply->readAll();
    QVERIFY2(reply->error() == QNetworkReply::NoError, qPrintable(reply->errorString()));
    QCOMPARE(body.size(), length);
    QCOMPARE(uchar(body.at(length - 1)), uchar((length - 1) % 256));
}

void TestBoundedHttpReply::slowConsumerHoldsTheServer_data()
{
    QTest::addColumn<bool>("tls");
    QTest::newRow("http") << false;
    QTest::newRow("https") << true;
}

// A consumer that stops reading an endless body stops the reply reading
// from the kernel: the server is left waiting, and the reply has taken no
// more than its buffer and its socket's. Reading again resumes the body
// where it stopped.
void TestBoundedHttpReply::slowConsumerHoldsTheServer()
{
    QFETCH(bool, tls);
    trustTheServer(tls);
    QVERIFY(m_server->setStreamFault(kPath, QStringLiteral("endless")));
    const auto reply = get((tls ? m_server->tlsBaseUrl() : m_server->baseUrl()) + kPath);
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    // The server waits once its count stays put while events run.
    qint64 sent = -1;
    int still = 0;
    for (QDeadlineTimer deadline(60000); still < 5 && !deadline.hasExpired();) {
        QTest::qWait(100);
        const qint64 now = streamedSoFar();
        still = now > 0 && now == sent ? still + 1 : 0;
        sent = now;
    }
    QCOMPARE(still, 5);
    // The server's last, blocked write is not counted in `sent` yet, hence
    // the slack of a block beside the reply's and its socket's buffers.
    const int port = QUrl(reply->url()).port();
    const qint64 taken = takenByClient(port, sent);
    QVERIFY2(taken >= 0 && taken <= 4 * kBufferBytes,
             qPrintable(QStringLiteral("%1 bytes taken, %2 sent").arg(taken).arg(sent)));
    QCOMPARE(reply->bytesAvailable(), kBufferBytes);

    QByteArray body;
    for (QDeadlineTimer deadline(60000); body.size() < 8 * 1024 * 1024 && !deadline.hasExpired();) {
        body += reply->readAll();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    QVERIFY(body.size() >= 8 * 1024 * 1024);
    for (int i = 0; i < body.size(); i += 4093)
        QCOMPARE(uchar(body[i]), uchar(i % 256));
    QCOMPARE(finished.size(), 0);
    reply->abort();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
}

ZZ_TEST_GUILESS_MAIN(TestBoundedHttpReply)
#include "TestBoundedHttpReply.moc"
