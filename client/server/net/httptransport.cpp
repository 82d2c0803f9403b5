#include "client/server/net/httptransport.h"

#include <QDebug>
#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextCodec>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

// What a request keeps once it is sent; the builder may be gone by then.
struct RequestContext
{
    std::function<void(const QString &)> onSuccess;
    std::function<void(const QString &, int)> onFail;
    std::function<void()> onComplete;
    bool debugLog = false;
    QString charset;
    QNetworkAccessManager *manager = nullptr;
};

const QString kDownloadDone = QStringLiteral("下载完成");

// The parameters as a query string or form body. QUrlQuery leaves a literal
// '+' as it is, which servers read as a blank ("c++" would arrive as "c  "),
// so it is sent as %2B; already encoded sequences pass unchanged.
QString encodedParams(const QUrlQuery &params)
{
    return params.query(QUrl::FullyEncoded).replace(QLatin1Char('+'), QLatin1String("%2B"));
}

// A header's value on the wire. QNetworkRequest drops a header whose value is
// a null byte array, which is what a null text converts to; an unknown system
// fact must still reach the server, as an empty header.
QByteArray headerValue(const QString &value)
{
    const QByteArray bytes = value.toUtf8();
    return bytes.isNull() ? QByteArray("") : bytes;
}

// Why the client itself ended a request; empty while it has not.
struct Cutoff
{
    QString text;
    int code = 0;
};
using CutoffPtr = std::shared_ptr<Cutoff>;

void cutOff(QNetworkReply *reply, Cutoff *cutoff, const QString &text, int code)
{
    if (!reply->isRunning() || !cutoff->text.isEmpty())
        return;
    cutoff->text = text;
    cutoff->code = code;
    qWarning().noquote() << QStringLiteral("HttpClient: %1: %2").arg(reply->url().toString(QUrl::RemoveQuery), text);
    reply->abort(); // emits finished(), whose handler reads the cutoff
}

// Aborts `reply` once it has run for timeoutMs (with restartOnData: once it
// has received nothing for that long) and, when maxBytes > 0, as soon as its
// body is announced or received beyond maxBytes.
CutoffPtr limitReply(QNetworkReply *reply, int timeoutMs, qint64 maxBytes, bool restartOnData)
{
    auto cutoff = std::make_shared<Cutoff>();
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, cutoff, timeoutMs] {
        cutOff(reply, cutoff.get(), QStringLiteral("no reply within %1 ms").arg(timeoutMs),
               QNetworkReply::TimeoutError);
    });
    timer->start(timeoutMs);
    if (restartOnData)
        QObject::connect(reply, &QNetworkReply::readyRead, timer, [timer] { timer->start(); });
    if (maxBytes > 0) {
        // A body announced too long is refused with its headers, before any of it is read.
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, cutoff, maxBytes] {
            if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > maxBytes)
                cutOff(reply, cutoff.get(), QStringLiteral("reply body above %1 bytes").arg(maxBytes),
                       QNetworkReply::UnknownContentError);
        });
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [reply, cutoff, maxBytes](qint64 received, qint64 total) {
            if (received > maxBytes || total > maxBytes)
                cutOff(reply, cutoff.get(), QStringLiteral("reply body above %1 bytes").arg(maxBytes),
                       QNetworkReply::UnknownContentError);
        });
    }
    return cutoff;
}

RequestContext context(const HttpRequest &r)
{
    RequestContext c;
    c.onSuccess = r.onSuccess;
    c.onFail = r.onFail;
    c.onComplete = r.onComplete;
    c.debugLog = r.debugLog;
    c.charset = r.charset;
    c.manager = new QNetworkAccessManager();
    return c;
}

void logParams(const HttpRequest &r)
{
    if (!r.debugLog)
        return;
    const auto items = r.params.queryItems(QUrl::FullyDecoded);
    if (items.isEmpty())
        return;
    QString text;
    for (int i = 0; i < items.size(); ++i) {
        text += (i == 0 ? QStringLiteral("[参数] %1=%2\n") : QStringLiteral("       %1=%2\n"))
                    .arg(items.at(i).first, items.at(i).second);
    }
    qDebug().noquote() << text;
}

bool sendsBody(HttpRequest::Method method)
{
    return method == HttpRequest::Post || method == HttpRequest::Put || method == HttpRequest::Delete;
}

void logRequest(const HttpRequest &r, const QString &url)
{
    if (!r.debugLog)
        return;
    qDebug().noquote() << QStringLiteral("[网址]") + url;
    if (sendsBody(r.method) && r.jsonMode)
        qDebug().noquote() << QStringLiteral("[参数]") + r.jsonText;
    else if (sendsBody(r.method) || r.method == HttpRequest::Upload)
        logParams(r);
}

QNetworkRequest buildRequest(const HttpRequest &r)
{
    QString url = r.url;
    if ((r.method == HttpRequest::Get || r.method == HttpRequest::Download) && !r.params.isEmpty())
        url += QLatin1Char('?') + encodedParams(r.params);
    QHash<QString, QString> headers = r.headers;
    if (sendsBody(r.method)) {
        headers.insert(QStringLiteral("Content-Type"),
                       r.jsonMode ? QStringLiteral("application/json; charset=utf-8")
                                  : QStringLiteral("application/x-www-form-urlencoded"));
    }
    logRequest(r, url);
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        request.setRawHeader(it.key().toUtf8(), headerValue(it.value()));
    return request;
}

QString readReplyText(QNetworkReply *reply, const QString &charset)
{
    QTextCodec *codec = QTextCodec::codecForName(charset.toLatin1());
    const QString text = (codec ? codec : QTextCodec::codecForName("UTF-8"))->toUnicode(reply->readAll());
    // A multi-line body reaches the handler as one line: every line feed goes,
    // with one carriage return before it (and at the very end). Done in one
    // pass: reading line by line costs time by the square of a line's length.
    if (!text.contains(QLatin1Char('\n')) && !text.endsWith(QLatin1Char('\r')))
        return text;
    QString joined;
    joined.reserve(text.size());
    for (const QStringRef &line : text.splitRef(QLatin1Char('\n')))
        joined += line.endsWith(QLatin1Char('\r')) ? line.left(line.size() - 1) : line;
    return joined;
}

void finishReply(const RequestContext &context, QNetworkReply *reply,
                 const QString &successText, const QString &failText)
{
    if (reply->error() == QNetworkReply::NoError) {
        if (context.debugLog)
            qDebug().noquote() << QStringLiteral("[结束] 成功: %1").arg(successText);
        if (context.onSuccess)
            context.onSuccess(successText);
    } else {
        if (context.debugLog)
            qDebug().noquote() << QStringLiteral("[结束] 失败: %1").arg(failText);
        if (context.onFail)
            context.onFail(failText, int(reply->error()));
    }
    if (context.onComplete)
        context.onComplete();
    reply->deleteLater();
    context.manager->deleteLater();
}

void failLocally(const RequestContext &context, const QString &text)
{
    if (context.debugLog)
        qDebug().noquote() << text;
    if (context.onFail)
        context.onFail(text, -1);
    if (context.manager)
        context.manager->deleteLater();
}

// Ends a request whose reply arrived but whose local side failed, or that
// the client cut off.
void finishLocally(const RequestContext &context, QNetworkReply *reply,
                   const QString &failText, int code = -1)
{
    if (context.onFail)
        context.onFail(failText, code);
    if (context.onComplete)
        context.onComplete();
    reply->deleteLater();
    context.manager->deleteLater();
}

// Reads the whole reply as text once it ends, within the request's bounds.
void finishAsText(const RequestContext &ctx, QNetworkReply *reply, const HttpRequest &r,
                  std::function<void()> atEnd = {})
{
    const CutoffPtr cutoff = limitReply(reply, r.timeoutMs, r.maxReplyBytes, false);
    QObject::connect(reply, &QNetworkReply::finished, reply, [ctx, reply, cutoff, atEnd]() {
        if (atEnd)
            atEnd();
        if (!cutoff->text.isEmpty())
            return finishLocally(ctx, reply, cutoff->text, cutoff->code);
        const QString text = readReplyText(reply, ctx.charset);
        finishReply(ctx, reply, text, reply->errorString());
    }, Qt::DirectConnection);
}

void sendPlain(const HttpRequest &r)
{
    const RequestContext ctx = context(r);
    const QNetworkRequest request = buildRequest(r);
    const QByteArray body = r.jsonMode ? r.jsonText.toUtf8() : encodedParams(r.params).toUtf8();
    QNetworkReply *reply = nullptr;
    switch (r.method) {
    case HttpRequest::Post: reply = ctx.manager->post(request, body); break;
    case HttpRequest::Put: reply = ctx.manager->put(request, body); break;
    case HttpRequest::Delete: reply = ctx.manager->deleteResource(request); break;
    default: reply = ctx.manager->get(request); break;
    }
    finishAsText(ctx, reply, r);
}

// Sends a GET whose body goes to `readyRead` piece by piece. When the reply
// ends, `localEnd` closes the receiving side and returns a failure text when
// it failed there, which then replaces a success.
void streamDownload(const HttpRequest &r, std::function<void(const QByteArray &)> readyRead,
                    std::function<QString()> localEnd)
{
    const RequestContext ctx = context(r);
    QNetworkReply *reply = ctx.manager->get(buildRequest(r));
    auto drain = [reply, readyRead]() { readyRead(reply->readAll()); };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, drain, Qt::DirectConnection);
    const CutoffPtr cutoff = limitReply(reply, r.timeoutMs, 0, true);
    QObject::connect(reply, &QNetworkReply::finished, reply, [ctx, reply, drain, localEnd, cutoff]() {
        drain();
        const QString localFailure = localEnd();
        if (!cutoff->text.isEmpty())
            return finishLocally(ctx, reply, cutoff->text, cutoff->code);
        if (!localFailure.isEmpty() && reply->error() == QNetworkReply::NoError)
            return finishLocally(ctx, reply, localFailure);
        finishReply(ctx, reply, kDownloadDone, reply->errorString());
    }, Qt::DirectConnection);
}

void download(const HttpRequest &r)
{
    auto *file = new QFile(r.savePath);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        delete file;
        RequestContext ctx;
        ctx.onFail = r.onFail;
        ctx.debugLog = r.debugLog;
        failLocally(ctx, QStringLiteral("[错误] 打开文件出错: %1").arg(r.savePath));
        return;
    }
    // A failed write (a full disk) must not end as a successful download.
    auto writeFailed = std::make_shared<bool>(false);
    auto write = [file, writeFailed](const QByteArray &data) {
        if (!data.isEmpty() && file->write(data) != data.size())
            *writeFailed = true;
    };
    // The file is complete and closed before anybody hears of the outcome, so
    // a success handler may already read it.
    auto closeFile = [file, writeFailed, savePath = r.savePath]() {
        if (!file->flush())
            *writeFailed = true;
        file->close();
        file->deleteLater();
        if (!*writeFailed)
            return QString();
        qWarning().noquote() << QStringLiteral("HttpClient::download: writing %1 failed").arg(savePath);
        return QStringLiteral("[错误] 写入文件出错: %1").arg(savePath);
    };
    streamDownload(r, write, closeFile);
}

// A file name as it may stand in a part header: quotes, backslashes and
// control characters (a line break would start a header of its own) become '_'.
QString headerFileName(QString name)
{
    for (QChar &c : name) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('_');
    }
    return name;
}

void appendPart(QHttpMultiPart *multiPart, const QString &disposition, const QByteArray &body,
                QIODevice *device = nullptr)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader, disposition);
    if (device)
        part.setBodyDevice(device);
    else
        part.setBody(body);
    multiPart->append(part);
}

// The file parts, or a text saying which file could not be opened.
QString appendFiles(QHttpMultiPart *multiPart, const QStringList &paths)
{
    const QString partName = paths.size() == 1 ? QStringLiteral("file") : QStringLiteral("files");
    for (const QString &path : paths) {
        if (path.isEmpty())
            continue;
        auto *file = new QFile(path, multiPart);
        if (!file->open(QIODevice::ReadOnly))
            return QStringLiteral("打开文件失败[%2]: %1").arg(path, file->errorString());
        appendPart(multiPart,
                   QStringLiteral("form-data; name=\"%1\"; filename=\"%2\"").arg(partName, headerFileName(path)),
                   QByteArray(), file);
    }
    return QString();
}

void upload(const HttpRequest &r)
{
    const RequestContext ctx = context(r);
    auto *multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    const auto items = r.params.queryItems(QUrl::FullyDecoded);
    for (const auto &item : items)
        appendPart(multiPart, QStringLiteral("form-data; name=\"%1\"").arg(item.first), item.second.toUtf8());
    if (r.uploadPaths.isEmpty()) {
        appendPart(multiPart,
                   QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(headerFileName(r.uploadDataName)),
                   r.uploadData);
    } else {
        const QString failure = appendFiles(multiPart, r.uploadPaths);
        if (!failure.isEmpty()) {
            multiPart->deleteLater();
            return failLocally(ctx, failure);
        }
    }
    QNetworkReply *reply = ctx.manager->post(buildRequest(r), multiPart);
    finishAsText(ctx, reply, r, [multiPart] { multiPart->deleteLater(); });
}

} // namespace

void HttpTransport::send(const HttpRequest &request)
{
    switch (request.method) {
    case HttpRequest::Download: return download(request);
    case HttpRequest::Upload: return upload(request);
    default: return sendPlain(request);
    }
}
