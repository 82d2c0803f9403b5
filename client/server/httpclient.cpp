/*
 * Collects the parts of one HTTP request in a private object through chained setters, then hands
 * it to the network backend. A verb call fixes method, timeout and reply limit and sends at once,
 * so whatever the request needs must be set before it. The upload overloads fill their own source
 * fields and share one longer timeout, while download names a target file.
 */
#include "client/server/httpclient.h"

#include "client/server/networkbackend.h"

namespace {
const int kDefaultTimeoutMs = 10000;
} // namespace

// The request as it is being built; sent through the network backend.
class HttpClientPrivate : public HttpRequest
{
public:
    void send(Method verb, int timeout, qint64 maxBytes)
    {
        // These fields must be filled before the last line, where the backend takes the request;
        // setters called afterwards no longer affect it.
        method = verb;
        timeoutMs = timeout;
        maxReplyBytes = maxBytes;
        NetworkBackend::instance()->send(*this);
    }
};

int HttpClient::requestTimeoutMs()
{
    // Unset, not a number, zero or negative: the default of 10000 applies; "2500" gives 2500.
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("ZUZUZOZO_REQUEST_TIMEOUT_MS", &ok);
    return ok && ms > 0 ? ms : kDefaultTimeoutMs;
}

HttpClient::HttpClient(const QString &url) : d(new HttpClientPrivate)
{
    d->url = url;
}

HttpClient::~HttpClient()
{
    delete d;
}

HttpClient &HttpClient::param(const QString &name, const QVariant &value)
{
    // A value QVariant cannot turn into text is added as an empty one.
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

void HttpClient::get() { d->send(HttpRequest::Get, requestTimeoutMs(), kMaxReplyBytes); }
void HttpClient::post() { d->send(HttpRequest::Post, requestTimeoutMs(), kMaxReplyBytes); }
void HttpClient::put() { d->send(HttpRequest::Put, requestTimeoutMs(), kMaxReplyBytes); }
void HttpClient::remove() { d->send(HttpRequest::Delete, requestTimeoutMs(), kMaxReplyBytes); }

void HttpClient::download(const QString &savePath)
{
    d->savePath = savePath;
    // The body is streamed to the file rather than read as text, so the limit for text replies is
    // not passed.
    d->send(HttpRequest::Download, requestTimeoutMs(), 0);
}

void HttpClient::upload(const QString &path)
{
    // One path goes the way of a list with one entry.
    upload(QStringList{path});
}

void HttpClient::upload(const QStringList &paths)
{
    d->uploadPaths = paths;
    d->send(HttpRequest::Upload, kUploadTimeoutMs, kMaxReplyBytes);
}

void HttpClient::upload(const QByteArray &data)
{
    d->uploadData = data;
    d->send(HttpRequest::Upload, kUploadTimeoutMs, kMaxReplyBytes);
}

void HttpClient::upload(const QString &fileName, const QByteArray &data)
{
    // Set before the call below, which sends the request immediately.
    d->uploadDataName = fileName;
    upload(data);
}
