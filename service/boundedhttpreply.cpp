/*
 * Fetches one URL over a socket and decodes the reply step by step, as the stage in m_stage says
 * which piece comes next. The socket's signals and the consumer's reads both lead to pump(), which
 * calls step() until no further piece can be taken, then announces new body bytes and decides
 * whether the reply has ended. Decoded bytes wait in m_body, and once that is full, decoding rests
 * until readData() makes room and queues another pump(). The take functions share one convention:
 * true means go on, false with an error text means a malformed reply, and false without one means
 * wait or already finished. Success goes through complete() and failure through failWith(), and
 * both end in finishNow().
 */
#include "service/boundedhttpreply.h"

#include <QSslSocket>
#include <QTcpSocket>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

const qint64 kDefaultBufferBytes = 64 * 1024;
const qint64 kMaxHeadBytes = 32 * 1024;
const int kMaxHeadLines = 100;
const qint64 kMaxChunkLineBytes = 1024;
// Fifteen hex digits stay below 2^60: no size overflows, and none that
// large passes a download's cap anyway.
const int kMaxChunkSizeDigits = 15;
// Eighteen digits stay below 10^18, which a qint64 holds (its maximum is about 9.2 * 10^18), so
// toLongLong() cannot overflow.
const int kMaxLengthDigits = 18;

// Stricter than toInt() and toLongLong(), which also take a sign or surrounding blanks: "+5", "-1"
// and the empty text are refused here.
bool isDigits(const QByteArray &text, int maxDigits)
{
    if (text.isEmpty() || text.size() > maxDigits)
        return false;
    return std::all_of(text.cbegin(), text.cend(), [](char c) { return c >= '0' && c <= '9'; });
}

// Takes a line that ends in a newline, with or without a carriage return before it: "a\r\n" and
// "a\n" both give "a".
QByteArray withoutLineEnd(QByteArray line)
{
    line.chop(line.endsWith("\r\n") ? 2 : 1);
    return line;
}

// Expects a status of 300 or more. Redirects fall through to ProtocolFailure, 418 gives
// UnknownContentError, and 502 gives InternalServerError.
QNetworkReply::NetworkError errorForStatus(int status)
{
    switch (status) {
    case 401: return QNetworkReply::AuthenticationRequiredError;
    case 403: return QNetworkReply::ContentAccessDenied;
    case 404: return QNetworkReply::ContentNotFoundError;
    case 405: return QNetworkReply::ContentOperationNotPermittedError;
    case 409: return QNetworkReply::ContentConflictError;
    case 410: return QNetworkReply::ContentGoneError;
    default: break;
    }
    if (status >= 500)
        return status == 501 ? QNetworkReply::OperationNotImplementedError
                             : status == 503 ? QNetworkReply::ServiceUnavailableError
                                             : QNetworkReply::InternalServerError;
    return status >= 400 ? QNetworkReply::UnknownContentError : QNetworkReply::ProtocolFailure;
}

QNetworkReply::NetworkError errorForSocket(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError: return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError: return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError: return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError: return QNetworkReply::SslHandshakeFailedError;
    default: return QNetworkReply::UnknownNetworkError;
    }
}

} // namespace

BoundedHttpReply::BoundedHttpReply(const QNetworkRequest &request, QObject *parent)
    : QNetworkReply(parent), m_bufferLimit(kDefaultBufferBytes)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(QNetworkAccessManager::GetOperation);
    // Unbuffered, so QIODevice keeps no read-ahead copy of its own and m_body alone holds the
    // decoded bytes that the limit counts.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    if (!startConnection()) {
        // Queued: the caller connects to finished() after construction.
        const QString text = QStringLiteral("Protocol \"%1\" is unknown").arg(url().scheme());
        QMetaObject::invokeMethod(this, [this, text] { failWith(ProtocolUnknownError, text); },
                                  Qt::QueuedConnection);
    }
}

BoundedHttpReply::~BoundedHttpReply() = default;

// Returns false, with no socket made, for a scheme other than http and https. The socket is a
// child of the reply and is deleted with it.
bool BoundedHttpReply::startConnection()
{
    const QString scheme = url().scheme();
    const bool secure = scheme == QLatin1String("https");
    if (!secure && scheme != QLatin1String("http"))
        return false;
    if (secure) {
        auto *socket = new QSslSocket(this);
        // The request waits for encrypted(), not connected(), so that it is written only after the
        // TLS handshake.
        connect(socket, &QSslSocket::encrypted, this, &BoundedHttpReply::sendRequest);
        connect(socket, qOverload<const QList<QSslError> &>(&QSslSocket::sslErrors), this,
                [this](const QList<QSslError> &errors) {
                    // Not ignored, so the socket fails next; this says why.
                    QStringList texts;
                    for (const QSslError &e : errors)
                        texts << e.errorString();
                    m_sslErrors = QStringLiteral("SSL handshake failed: ") + texts.join(QStringLiteral("; "));
                });
        m_socket = socket;
    } else {
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QTcpSocket::connected, this, &BoundedHttpReply::sendRequest);
    }
    // A socket's read buffer has no limit by default, so it is set before the connection can
    // deliver anything.
    m_socket->setReadBufferSize(socketBufferBytes());
    connect(m_socket, &QTcpSocket::readyRead, this, &BoundedHttpReply::pump);
    // A closed socket may still hold unread bytes, so a disconnect runs pump() as well, which
    // takes them before it judges the end.
    connect(m_socket, &QTcpSocket::disconnected, this, &BoundedHttpReply::pump);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &BoundedHttpReply::onSocketError);
    const quint16 port = quint16(url().port(secure ? 443 : 80));
    if (secure)
        static_cast<QSslSocket *>(m_socket)->connectToHostEncrypted(url().host(), port);
    else
        m_socket->connectToHost(url().host(), port);
    return true;
}

void BoundedHttpReply::sendRequest()
{
    m_stage = Stage::Head;
    m_socket->write(requestText());
}

QByteArray BoundedHttpReply::requestText() const
{
    const QUrl target = url();
    QByteArray host = target.host(QUrl::FullyEncoded).toLatin1();
    // QUrl::host() gives an IPv6 address without its brackets, and the Host field needs them to
    // set the address apart from the port.
    if (host.contains(':'))
        host = '[' + host + ']';
    if (target.port() >= 0)
        host += ':' + QByteArray::number(target.port());
    QByteArray path = target.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty())
        path = "/";
    if (target.hasQuery())
        path += '?' + target.query(QUrl::FullyEncoded).toLatin1();
    QByteArray text = "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const QByteArray &name : request().rawHeaderList()) {
        const QByteArray value = request().rawHeader(name);
        // A line break would start a header, or a request, of its own.
        if (!name.contains('\r') && !name.contains('\n') && !value.contains('\r') && !value.contains('\n'))
            text += name + ": " + value + "\r\n";
    }
    // Bytes as the server keeps them; one request per connection.
    return text + "User-Agent: Mozilla/5.0\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n";
}

void BoundedHttpReply::onSocketError()
{
    // The server's close is a body's end or a failure: the bytes decide.
    if (m_socket->error() == QAbstractSocket::RemoteHostClosedError)
        return pump();
    // The collected certificate errors name the cause, so they take the place of the socket's more
    // general text.
    failWith(errorForSocket(m_socket->error()), m_sslErrors.isEmpty() ? m_socket->errorString() : m_sslErrors);
}

void BoundedHttpReply::abort()
{
    if (isFinished())
        return;
    failWith(OperationCanceledError, QStringLiteral("Operation canceled"));
}

void BoundedHttpReply::setReadBufferSize(qint64 size)
{
    // Zero, which means no limit to QNetworkReply, falls back to the default here, as does a
    // negative size, so the buffer is always bounded.
    m_bufferLimit = size > 0 ? size : kDefaultBufferBytes;
    QNetworkReply::setReadBufferSize(m_bufferLimit);
    if (m_socket)
        m_socket->setReadBufferSize(socketBufferBytes());
}

// With a limit of 4096 the socket still gets 32769 bytes. The one byte beyond the header bound
// lets takeLine() notice a line that passes the bound without a newline.
qint64 BoundedHttpReply::socketBufferBytes() const
{
    // A header line up to its bound must fit, or it would never be seen whole.
    return qMax(m_bufferLimit, kMaxHeadBytes + 1);
}

// The base class adds what QIODevice itself holds, such as bytes put back with ungetChar().
qint64 BoundedHttpReply::bytesAvailable() const
{
    return m_body.size() + QNetworkReply::bytesAvailable();
}

qint64 BoundedHttpReply::readData(char *data, qint64 maxSize)
{
    const qint64 n = qMin<qint64>(maxSize, m_body.size());
    // 0 tells QIODevice that nothing is there yet, -1 that nothing will come. Bytes left in m_body
    // after a successful finish can still be read before the -1.
    if (n == 0)
        return isFinished() ? -1 : 0;
    std::memcpy(data, m_body.constData(), size_t(n));
    m_body.remove(0, int(n));
    // Room again: the socket's bytes, which bring no new readyRead.
    schedulePump();
    return n;
}

// Queued and not called directly, because a consumer often reads inside readyRead(), which pump()
// itself emits. The flag folds many small reads into one call.
void BoundedHttpReply::schedulePump()
{
    if (m_pumpQueued || isFinished())
        return;
    m_pumpQueued = true;
    QMetaObject::invokeMethod(this, &BoundedHttpReply::pump, Qt::QueuedConnection);
}

// Moves what the socket holds into the body while there is room for it.
void BoundedHttpReply::pump()
{
    // Cleared first, so that a read made during the readyRead() below can queue the next call.
    m_pumpQueued = false;
    if (isFinished() || m_stage == Stage::Connecting)
        return;
    const int before = m_body.size();
    QString error;
    // The body of the loop is empty on purpose: step() does the work, and its false ends the loop.
    while (!isFinished() && m_stage != Stage::Done && step(&error)) {
    }
    // A refused status, or a consumer that gave up on the header.
    if (isFinished())
        return;
    // Body bytes taken in this same call are dropped with the failure, without a readyRead() for
    // them.
    if (!error.isEmpty())
        return failWith(ProtocolFailure, error);
    // Taken before readyRead: a consumer that reads makes room, not bytes.
    const bool wantsBytes = !bodyIsFull();
    // One readyRead() covers all pieces taken in this call. A slot may abort the reply, hence the
    // check after it, but must not delete it, since its members are used below.
    if (m_body.size() > before) {
        emit readyRead();
        if (isFinished())
            return;
    }
    // If the socket has closed while the body was full, it may still hold bytes. Example: with a
    // 64 KiB limit, 40 KiB in the body and 50 KiB in the socket, this call takes 24 KiB and leaves
    // 26. The close is not judged now; the consumer's read queues the call that takes the rest.
    // Completion comes after readyRead(), so finished() follows the last announcement.
    if (m_stage == Stage::Done)
        complete();
    else if (m_socket->state() == QAbstractSocket::UnconnectedState && wantsBytes)
        onClosed(); // what is left can never make a whole piece
}

bool BoundedHttpReply::bodyIsFull() const
{
    return m_body.size() >= m_bufferLimit;
}

// One piece of the reply; false when nothing more can be taken now.
bool BoundedHttpReply::step(QString *error)
{
    switch (m_stage) {
    case Stage::Head: return takeHeadLine(error);
    case Stage::Body:
        // Without a declared end, whatever the socket holds belongs to the body, and m_left plays
        // no part.
        return takeBody(m_untilClose ? m_socket->bytesAvailable() : m_left);
    case Stage::ChunkSize: return takeChunkSize(error);
    case Stage::ChunkData: return takeBody(m_left);
    case Stage::ChunkEnd: return takeChunkEnd(error);
    case Stage::Trailer: return takeTrailerLine(error);
    default: return false;
    }
}

// The bound includes the line end: with maxBytes 1024, a line of 1024 bytes with its newline
// passes and one of 1025 is too long. A missing newline is waited for only while no more than
// maxBytes have piled up, so a line that never ends is refused too.
BoundedHttpReply::LineResult BoundedHttpReply::takeLine(qint64 maxBytes, QByteArray *line)
{
    if (!m_socket->canReadLine())
        return m_socket->bytesAvailable() > maxBytes ? LineResult::TooLong : LineResult::NeedMore;
    // One byte more than allowed shows a line that is too long.
    *line = m_socket->readLine(maxBytes + 1);
    return line->size() > maxBytes || !line->endsWith('\n') ? LineResult::TooLong : LineResult::Line;
}

// A line of the header or the trailer, which share one bound of bytes and
// lines. False without an error while the line is not complete.
bool BoundedHttpReply::takeCountedLine(const char *part, QByteArray *line, QString *error)
{
    // The counts are never reset, so interim replies, the final header and the trailer all draw on
    // the same allowance.
    const LineResult result = takeLine(kMaxHeadBytes - m_headBytes, line);
    if (result == LineResult::NeedMore)
        return false;
    // The hundredth line still passes and the next is refused. The status line and the empty lines
    // count too.
    if (result == LineResult::TooLong || ++m_headLines > kMaxHeadLines) {
        *error = QStringLiteral("the reply's %1 is larger than %2 bytes in %3 lines")
                     .arg(QLatin1String(part)).arg(kMaxHeadBytes).arg(kMaxHeadLines);
        return false;
    }
    m_headBytes += line->size();
    return true;
}

bool BoundedHttpReply::takeHeadLine(QString *error)
{
    QByteArray line;
    if (!takeCountedLine("header", &line, error))
        return false;
    line = withoutLineEnd(line);
    // A status of 0 means that the status line is still due, at the start and again after an
    // interim reply.
    if (m_status == 0)
        return takeStatusLine(line, error);
    if (line.isEmpty())
        return endOfHead(error);
    return takeHeaderField(line, error);
}

bool BoundedHttpReply::takeStatusLine(const QByteArray &line, QString *error)
{
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() < 2 || !parts[0].startsWith("HTTP/1.") || !isDigits(parts[1], 3)) {
        *error = QStringLiteral("the server's reply is not HTTP: ") + QString::fromLatin1(line.left(64));
        return false;
    }
    m_status = parts[1].toInt();
    // The reason may hold spaces, so it is cut from the line and not taken from the parts. In
    // "HTTP/1.1 404 Not Found" it starts at 8 + 3 + 2 = 13; without a reason the result is empty.
    m_reason = line.mid(parts[0].size() + parts[1].size() + 2);
    return true;
}

bool BoundedHttpReply::takeHeaderField(const QByteArray &line, QString *error)
{
    const int colon = line.indexOf(':');
    const QByteArray name = line.left(colon);
    // Refuses a line without a colon, an empty name, and blanks in the name, which also catches a
    // continuation line that starts with a blank.
    if (colon <= 0 || name.contains(' ') || name.contains('\t')) {
        *error = QStringLiteral("the reply holds a malformed header line: ") + QString::fromLatin1(line.left(64));
        return false;
    }
    const QByteArray value = line.mid(colon + 1).trimmed();
    // Repeated fields are one list, as HTTP reads them.
    const QByteArray earlier = rawHeader(name);
    // Two Content-Length fields of 5 become "5, 5", which the digit check in chooseFraming() then
    // refuses.
    setRawHeader(name, earlier.isNull() ? value : earlier + ", " + value);
    return true;
}

bool BoundedHttpReply::endOfHead(QString *error)
{
    // An interim reply (100 Continue, 103 Early Hints) comes before the real one.
    if (m_status < 200) {
        m_status = 0;
        // Otherwise an interim reply's length would be joined to that of the real one by
        // takeHeaderField().
        setHeader(QNetworkRequest::ContentLengthHeader, QVariant());
        return true;
    }
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, m_status);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, m_reason);
    // The status and reason are set above, so a slot on errorOccurred() can read them. The false
    // comes without an error text because failWith() has already finished the reply, which pump()
    // checks.
    if (m_status >= 300) {
        const QString text = QStringLiteral("Error transferring %1 - server replied: %2")
                                 .arg(url().toDisplayString(), QString::fromLatin1(m_reason));
        failWith(errorForStatus(m_status), text);
        return false;
    }
    if (!chooseFraming(error))
        return false;
    // Emitted once the framing is settled, so a slot sees the final Content-Length header, or
    // none.
    emit metaDataChanged();
    return true;
}

// Picks how the body's end is found: by chunks, by a declared length, or by the server's close
// when neither field is there. Chunks win over a length. Both raw fields are read before the
// length header is cleared, since clearing removes the raw field as well.
bool BoundedHttpReply::chooseFraming(QString *error)
{
    const QByteArray coding = rawHeader("Transfer-Encoding").trimmed().toLower();
    const QByteArray length = rawHeader("Content-Length");
    // The declared length is what the body holds only without a transfer coding.
    setHeader(QNetworkRequest::ContentLengthHeader, QVariant());
    m_chunked = !coding.isEmpty();
    if (m_chunked && coding != "chunked") {
        *error = QStringLiteral("the reply's transfer coding is not supported: ") + QString::fromLatin1(coding.left(64));
        return false;
    }
    m_untilClose = !m_chunked && length.isNull();
    if (!m_chunked && !length.isNull()) {
        if (!isDigits(length, kMaxLengthDigits)) {
            *error = QStringLiteral("the reply's Content-Length is not a number: ") + QString::fromLatin1(length.left(64));
            return false;
        }
        m_left = length.toLongLong();
        setHeader(QNetworkRequest::ContentLengthHeader, m_left);
    }
    // An empty body must be done here: with m_left at 0, takeBody() takes nothing and so would
    // never reach its own change of stage.
    const bool empty = m_status == 204 || (!m_chunked && !m_untilClose && m_left == 0);
    m_stage = empty ? Stage::Done : m_chunked ? Stage::ChunkSize : Stage::Body;
    return true;
}

// Example: "1a;x=y\r\n" gives the digits "1a", so m_left becomes 26 and the chunk's data comes
// next. A size of 0 marks the last chunk, and the trailer follows.
bool BoundedHttpReply::takeChunkSize(QString *error)
{
    QByteArray line;
    const LineResult result = takeLine(kMaxChunkLineBytes, &line);
    if (result == LineResult::NeedMore)
        return false;
    // Extensions after ';' carry nothing this reply needs.
    const QByteArray digits = withoutLineEnd(line).split(';').value(0).trimmed();
    bool ok = result == LineResult::Line && !digits.isEmpty() && digits.size() <= kMaxChunkSizeDigits;
    // Checked digit by digit because toLongLong() in base 16 would also take a sign or a "0x"
    // prefix. The cast to uchar matters, since isxdigit() is undefined for negative values.
    ok = ok && std::all_of(digits.cbegin(), digits.cend(), [](char c) { return std::isxdigit(uchar(c)); });
    if (!ok) {
        *error = QStringLiteral("a chunk of the reply has no readable size: ") + QString::fromLatin1(line.left(64));
        return false;
    }
    m_left = digits.toLongLong(nullptr, 16);
    m_stage = m_left == 0 ? Stage::Trailer : Stage::ChunkData;
    return true;
}

bool BoundedHttpReply::takeChunkEnd(QString *error)
{
    QByteArray line;
    // Two bytes are just the line end that must follow a chunk's data; anything else there means
    // that the data and the size disagree.
    const LineResult result = takeLine(2, &line);
    if (result == LineResult::NeedMore)
        return false;
    if (result == LineResult::TooLong || !withoutLineEnd(line).isEmpty()) {
        *error = QStringLiteral("a chunk of the reply is longer than its size");
        return false;
    }
    m_stage = Stage::ChunkSize;
    return true;
}

bool BoundedHttpReply::takeTrailerLine(QString *error)
{
    QByteArray line;
    if (!takeCountedLine("trailer", &line, error))
        return false;
    // Trailer fields are not needed: read past them to the empty line.
    if (withoutLineEnd(line).isEmpty())
        m_stage = Stage::Done;
    return true;
}

// Moves at most `limit` body bytes from the socket, as far as there is room.
bool BoundedHttpReply::takeBody(qint64 limit)
{
    // Example: with a 64 KiB limit, 50 KiB in the body, 100 KiB still to come and 20 KiB in the
    // socket, 14 KiB are taken. The room is negative when the limit was lowered below what the
    // body holds, and then nothing is taken.
    const qint64 n = qMin(qMin(limit, m_socket->bytesAvailable()), m_bufferLimit - m_body.size());
    if (n <= 0)
        return false;
    const int old = m_body.size();
    if (m_body.capacity() < m_bufferLimit)
        m_body.reserve(int(m_bufferLimit)); // kept while the reply lives: no allocation per read
    m_body.resize(old + int(n));
    // Reads straight into the grown tail, then cuts it to what arrived. A failed read returns -1,
    // counted as 0, which restores the old size.
    m_body.resize(old + int(qMax<qint64>(0, m_socket->read(m_body.data() + old, n))));
    if (!m_untilClose) {
        m_left -= m_body.size() - old;
        if (m_left == 0)
            m_stage = m_chunked ? Stage::ChunkEnd : Stage::Done;
    }
    return true;
}

// Called when the socket is closed and all that could be decoded has been taken. Only a body
// without a declared end finishes well this way.
void BoundedHttpReply::onClosed()
{
    if (m_stage == Stage::Body && m_untilClose)
        return complete();
    const QString text = m_stage == Stage::Head
        ? QStringLiteral("the server closed the connection before its reply's header ended")
        : m_stage == Stage::Body
        ? QStringLiteral("the server closed the connection %1 bytes before the declared end").arg(m_left)
        : QStringLiteral("the server closed the connection inside a chunked body");
    failWith(RemoteHostClosedError, text);
}

void BoundedHttpReply::complete()
{
    m_stage = Stage::Done;
    finishNow();
}

// The first end wins: a call after finishing changes nothing. Unread body bytes are thrown away,
// and errorOccurred() comes before finished().
void BoundedHttpReply::failWith(NetworkError code, const QString &text)
{
    if (isFinished())
        return;
    m_body.clear();
    setError(code, text);
    emit errorOccurred(code);
    finishNow();
}

void BoundedHttpReply::finishNow()
{
    if (isFinished())
        return;
    if (m_socket) {
        // Disconnected first, because abort() on the socket emits disconnected(), which would run
        // pump() again. There is no socket when the scheme was unknown.
        disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
    }
    // Set before the signal, so that slots already see isFinished() as true.
    setFinished(true);
    emit finished();
}

#include "moc_boundedhttpreply.cpp"
