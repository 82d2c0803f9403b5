#include "client/server/httpclient.h"

#include <QDebug>
#include <QFile>
#include <QHash>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextCodec>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

namespace {

enum HttpMethod { GET = 0, POST = 1, PUT = 2, DELETE = 3, UPLOAD = 4 };

// What a request keeps once it is sent; the builder may be gone by then.
struct RequestContext
{
    std::function<void(const QString &)> onSuccess;
    std::function<void(const QString &, int)> onFail;
    std::function<void()> onComplete;
    bool debugLog = false;
    bool ownManager = true;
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

const int kDefaultTimeoutMs = 10000;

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

} // namespace

int HttpClient::requestTimeoutMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("ZUZUZOZO_REQUEST_TIMEOUT_MS", &ok);
    return ok && ms > 0 ? ms : kDefaultTimeoutMs;
}

class HttpClientPrivate
{
public:
    explicit HttpClientPrivate(const QString &u) : url(u) {}

    QString url;
    QString jsonText;
    QUrlQuery params;
    QString charset = QStringLiteral("UTF-8");
    QHash<QString, QString> headers;
    QNetworkAccessManager *externalManager = nullptr;
    bool jsonMode = false;
    bool debugLog = false;
    bool ownManager = true;
    std::function<void(const QString &)> onSuccess;
    std::function<void(const QString &, int)> onFail;
    std::function<void()> onComplete;

    static RequestContext context(HttpClientPrivate *d);
    static QNetworkAccessManager *managerForRequest(HttpClientPrivate *d);
    static QNetworkRequest buildRequest(HttpClientPrivate *d, HttpMethod method);
    static void sendRequest(HttpClientPrivate *d, HttpMethod method);
    static void download(HttpClientPrivate *d, const QString &savePath);
    // Sends a GET whose body goes to `readyRead` piece by piece. When the
    // reply ends, `localEnd` (if set) closes the receiving side and returns
    // a failure text when it failed there, which then replaces a success.
    static void streamDownload(HttpClientPrivate *d, std::function<void(const QByteArray &)> readyRead,
                               std::function<QString()> localEnd = {});
    static void upload(HttpClientPrivate *d, const QStringList &paths, const QByteArray &data,
                       const QString &dataName = QStringLiteral("no-name"));
    static QString readReplyText(QNetworkReply *reply, const QString &charset);
    static void finishReply(const RequestContext &context, QNetworkReply *reply,
                            const QString &successText, const QString &failText);
    static void failLocally(const RequestContext &context, const QString &text);
    // Ends a request whose reply arrived but whose local side failed, or
    // that the client cut off.
    static void finishLocally(const RequestContext &context, QNetworkReply *reply,
                              const QString &failText, int code = -1);
    static void logParams(HttpClientPrivate *d);
};

QNetworkAccessManager *HttpClientPrivate::managerForRequest(HttpClientPrivate *d)
{
    if (d->ownManager || !d->externalManager)
        return new QNetworkAccessManager();
    return d->externalManager;
}

RequestContext HttpClientPrivate::context(HttpClientPrivate *d)
{
    RequestContext c;
    c.onSuccess = d->onSuccess;
    c.onFail = d->onFail;
    c.onComplete = d->onComplete;
    c.debugLog = d->debugLog;
    c.ownManager = d->ownManager || !d->externalManager;
    c.charset = d->charset;
    c.manager = managerForRequest(d);
    return c;
}

void HttpClientPrivate::logParams(HttpClientPrivate *d)
{
    if (!d->debugLog)
        return;
    const auto items = d->params.queryItems(QUrl::FullyDecoded);
    if (items.isEmpty())
        return;
    QString text;
    for (int i = 0; i < items.size(); ++i) {
        text += (i == 0 ? QStringLiteral("[参数] %1=%2\n") : QStringLiteral("       %1=%2\n"))
                    .arg(items.at(i).first, items.at(i).second);
    }
    qDebug().noquote() << text;
}

QNetworkRequest HttpClientPrivate::buildRequest(HttpClientPrivate *d, HttpMethod method)
{
    if (method == GET && !d->params.isEmpty())
        d->url += QLatin1Char('?') + encodedParams(d->params);

    if (method == POST || method == PUT || method == DELETE) {
        d->headers.insert(QStringLiteral("Content-Type"),
                          d->jsonMode ? QStringLiteral("application/json; charset=utf-8")
                                      : QStringLiteral("application/x-www-form-urlencoded"));
    }

    if (d->debugLog) {
        qDebug().noquote() << QStringLiteral("[网址]") + d->url;
        if (method == POST || method == PUT || method == DELETE) {
            if (d->jsonMode)
                qDebug().noquote() << QStringLiteral("[参数]") + d->jsonText;
            else
                logParams(d);
        } else if (method == UPLOAD) {
            logParams(d);
        }
    }

    QNetworkRequest request(QUrl(d->url, QUrl::TolerantMode));
    for (auto it = d->headers.cbegin(); it != d->headers.cend(); ++it)
        request.setRawHeader(it.key().toUtf8(), headerValue(it.value()));
    return request;
}

void HttpClientPrivate::sendRequest(HttpClientPrivate *d, HttpMethod method)
{
    const RequestContext ctx = context(d);
    const QNetworkRequest request = buildRequest(d, method);
    const QByteArray body = d->jsonMode ? d->jsonText.toUtf8()
                                        : encodedParams(d->params).toUtf8();

    QNetworkReply *reply = nullptr;
    switch (method) {
    case GET: reply = ctx.manager->get(request); break;
    case POST: reply = ctx.manager->post(request, body); break;
    case PUT: reply = ctx.manager->put(request, body); break;
    case DELETE: reply = ctx.manager->deleteResource(request); break;
    case UPLOAD: return; // uploads go through upload()
    }

    const CutoffPtr cutoff = limitReply(reply, HttpClient::requestTimeoutMs(),
                                        HttpClient::kMaxReplyBytes, false);
    QObject::connect(reply, &QNetworkReply::finished, reply, [ctx, reply, cutoff]() {
        if (!cutoff->text.isEmpty())
            return finishLocally(ctx, reply, cutoff->text, cutoff->code);
        const QString text = readReplyText(reply, ctx.charset);
        finishReply(ctx, reply, text, reply->errorString());
    }, Qt::DirectConnection);
}

QString HttpClientPrivate::readReplyText(QNetworkReply *reply, const QString &charset)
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

void HttpClientPrivate::finishReply(const RequestContext &context, QNetworkReply *reply,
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
    if (context.ownManager)
        context.manager->deleteLater();
}

void HttpClientPrivate::failLocally(const RequestContext &context, const QString &text)
{
    if (context.debugLog)
        qDebug().noquote() << text;
    if (context.onFail)
        context.onFail(text, -1);
    if (context.ownManager && context.manager)
        context.manager->deleteLater();
}

void HttpClientPrivate::download(HttpClientPrivate *d, const QString &savePath)
{
    auto *file = new QFile(savePath);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file->close();
        file->deleteLater();
        RequestContext ctx;
        ctx.onFail = d->onFail;
        ctx.debugLog = d->debugLog;
        failLocally(ctx, QStringLiteral("[错误] 打开文件出错: %1").arg(savePath));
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
    auto closeFile = [file, writeFailed, savePath]() {
        if (!file->flush())
            *writeFailed = true;
        file->close();
        file->deleteLater();
        if (!*writeFailed)
            return QString();
        qWarning().noquote() << QStringLiteral("HttpClient::download: writing %1 failed").arg(savePath);
        return QStringLiteral("[错误] 写入文件出错: %1").arg(savePath);
    };
    streamDownload(d, write, closeFile);
}

void HttpClientPrivate::streamDownload(HttpClientPrivate *d,
                                       std::function<void(const QByteArray &)> readyRead,
                                       std::function<QString()> localEnd)
{
    const RequestContext ctx = context(d);
    const QNetworkRequest request = buildRequest(d, GET);
    QNetworkReply *reply = ctx.manager->get(request);

    auto drain = [reply, readyRead]() { readyRead(reply->readAll()); };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, drain, Qt::DirectConnection);
    const CutoffPtr cutoff = limitReply(reply, HttpClient::requestTimeoutMs(), 0, true);
    QObject::connect(reply, &QNetworkReply::finished, reply, [ctx, reply, drain, localEnd, cutoff]() {
        drain();
        const QString localFailure = localEnd ? localEnd() : QString();
        if (!cutoff->text.isEmpty())
            return finishLocally(ctx, reply, cutoff->text, cutoff->code);
        if (!localFailure.isEmpty() && reply->error() == QNetworkReply::NoError) {
            finishLocally(ctx, reply, localFailure);
            return;
        }
        finishReply(ctx, reply, kDownloadDone, reply->errorString());
    }, Qt::DirectConnection);
}

void HttpClientPrivate::finishLocally(const RequestContext &context, QNetworkReply *reply,
                                      const QString &failText, int code)
{
    if (context.onFail)
        context.onFail(failText, code);
    if (context.onComplete)
        context.onComplete();
    reply->deleteLater();
    if (context.ownManager)
        context.manager->deleteLater();
}

// A file name as it may stand in a part header: quotes, backslashes and
// control characters (a line break would start a header of its own) become '_'.
static QString headerFileName(QString name)
{
    for (QChar &c : name) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('_');
    }
    return name;
}

void HttpClientPrivate::upload(HttpClientPrivate *d, const QStringList &paths, const QByteArray &data,
                               const QString &dataName)
{
    const RequestContext ctx = context(d);
    auto *multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);

    const auto items = d->params.queryItems(QUrl::FullyDecoded);
    for (const auto &item : items) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"%1\"").arg(item.first));
        part.setBody(item.second.toUtf8());
        multiPart->append(part);
    }

    if (paths.isEmpty()) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(headerFileName(dataName)));
        part.setBody(data);
        multiPart->append(part);
    } else {
        const QString partName = paths.size() == 1 ? QStringLiteral("file") : QStringLiteral("files");
        for (const QString &path : paths) {
            if (path.isEmpty())
                continue;
            auto *file = new QFile(path, multiPart);
            if (!file->open(QIODevice::ReadOnly)) {
                const QString text = QStringLiteral("打开文件失败[%2]: %1").arg(path, file->errorString());
                multiPart->deleteLater();
                failLocally(ctx, text);
                return;
            }
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader,
                           QStringLiteral("form-data; name=\"%1\"; filename=\"%2\"").arg(partName, headerFileName(path)));
            part.setBodyDevice(file);
            multiPart->append(part);
        }
    }

    const QNetworkRequest request = buildRequest(d, UPLOAD);
    QNetworkReply *reply = ctx.manager->post(request, multiPart);
    const CutoffPtr cutoff = limitReply(reply, HttpClient::kUploadTimeoutMs,
                                        HttpClient::kMaxReplyBytes, false);
    QObject::connect(reply, &QNetworkReply::finished, reply, [ctx, reply, multiPart, cutoff]() {
        multiPart->deleteLater();
        if (!cutoff->text.isEmpty())
            return finishLocally(ctx, reply, cutoff->text, cutoff->code);
        const QString text = readReplyText(reply, ctx.charset);
        finishReply(ctx, reply, text, reply->errorString());
    }, Qt::DirectConnection);
}

HttpClient::HttpClient(const QString &url) : d(new HttpClientPrivate(url)) {}

HttpClient::~HttpClient()
{
    delete d;
}

HttpClient &HttpClient::param(const QString &name, const QVariant &value)
{
    d->params.addQueryItem(name, value.toString());
    return *this;
}

HttpClient &HttpClient::params(const QMap<QString, QVariant> &nameValues)
{
    for (auto it = nameValues.cbegin(); it != nameValues.cend(); ++it)
        param(it.key(), it.value());
    return *this;
}

HttpClient &HttpClient::header(const QString &name, const QString &value)
{
    d->headers.insert(name, value);
    return *this;
}

HttpClient &HttpClient::headers(const QMap<QString, QString> &nameValues)
{
    for (auto it = nameValues.cbegin(); it != nameValues.cend(); ++it)
        header(it.key(), it.value());
    return *this;
}

HttpClient &HttpClient::json(const QString &json)
{
    d->jsonText = json;
    d->jsonMode = true;
    return *this;
}

HttpClient &HttpClient::charset(const QString &cs)
{
    d->charset = cs;
    return *this;
}

HttpClient &HttpClient::debug(bool debug)
{
    d->debugLog = debug;
    return *this;
}

HttpClient &HttpClient::manager(QNetworkAccessManager *manager)
{
    d->externalManager = manager;
    d->ownManager = manager == nullptr;
    return *this;
}

HttpClient &HttpClient::success(std::function<void(const QString &)> successHandler)
{
    d->onSuccess = std::move(successHandler);
    return *this;
}

HttpClient &HttpClient::fail(std::function<void(const QString &, int)> failHandler)
{
    d->onFail = std::move(failHandler);
    return *this;
}

HttpClient &HttpClient::complete(std::function<void()> completeHandler)
{
    d->onComplete = std::move(completeHandler);
    return *this;
}

void HttpClient::get() { HttpClientPrivate::sendRequest(d, GET); }
void HttpClient::post() { HttpClientPrivate::sendRequest(d, POST); }
void HttpClient::put() { HttpClientPrivate::sendRequest(d, PUT); }
void HttpClient::remove() { HttpClientPrivate::sendRequest(d, DELETE); }

void HttpClient::download(const QString &savePath)
{
    HttpClientPrivate::download(d, savePath);
}

void HttpClient::upload(const QString &path)
{
    HttpClientPrivate::upload(d, QStringList{path}, QByteArray());
}

void HttpClient::upload(const QStringList &paths)
{
    HttpClientPrivate::upload(d, paths, QByteArray());
}

void HttpClient::upload(const QByteArray &data)
{
    HttpClientPrivate::upload(d, QStringList(), data);
}

void HttpClient::upload(const QString &fileName, const QByteArray &data)
{
    HttpClientPrivate::upload(d, QStringList(), data, fileName);
}

void HttpClient::releaseManager()
{
    if (d->externalManager)
        d->externalManager->deleteLater();
}
