#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class HttpClientPrivate;

// A fire-and-forget HTTP request builder with a chained interface:
//
//     HttpClient(url).param("id", id).header("arch", arch)
//         .success([](const QString &text) { ... })
//         .fail([](const QString &error, int code) { ... })
//         .get();
//
// Everything a request needs is copied when it is sent, so the builder may be
// destroyed right after the verb call. The handlers run later on the thread
// that sent the request, from its event loop. The failure code is Qt's
// QNetworkReply::NetworkError value (never the HTTP status; UnknownNetworkError
// when the network module could not be loaded), or -1 when a local file could
// not be opened. A builder serves one request.
//
// No request waits for ever: one still running after requestTimeoutMs() (an
// upload after kUploadTimeoutMs) is aborted and fails with TimeoutError; a
// download fails so once its server stays silent that long. A reply body
// read as text is at most kMaxReplyBytes: a longer one is aborted as soon as
// it is announced or received and fails with UnknownContentError, so it is
// never held in memory or parsed. Either way the request releases its
// connection and its network manager (one per request), with the manager's
// thread. Requests go out through NetworkBackend (networkbackend.h).
class HttpClient
{
public:
    static const qint64 kMaxReplyBytes = 1024 * 1024;
    static const int kUploadTimeoutMs = 60000;
    // 10000 ms, or ZUZUZOZO_REQUEST_TIMEOUT_MS when set to a positive number.
    static int requestTimeoutMs();

    explicit HttpClient(const QString &url);
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // Appends name=value (value.toString()); names may repeat. A GET sends
    // the parameters as its query, POST and PUT as a form body.
    HttpClient &param(const QString &name, const QVariant &value);
    // Appends every entry in the map's key order.
    HttpClient &params(const QMap<QString, QVariant> &nameValues);
    // Sets a raw header; a later value for the same name replaces the earlier.
    HttpClient &header(const QString &name, const QString &value);
    HttpClient &headers(const QMap<QString, QString> &nameValues);
    // POST and PUT send this text as a JSON body instead of the parameters.
    HttpClient &json(const QString &json);
    // Codec used to read the reply text (default "UTF-8").
    HttpClient &charset(const QString &cs);
    HttpClient &debug(bool debug);

    HttpClient &success(std::function<void(const QString &)> successHandler);
    HttpClient &fail(std::function<void(const QString &, int)> failHandler);
    // Runs after the success or failure handler.
    HttpClient &complete(std::function<void()> completeHandler);

    void get();
    void post();
    void put();
    void remove();

    // GET whose body is streamed into savePath (truncated first). The success
    // handler gets the text "下载完成"; the file is closed before the
    // complete handler runs. A file that cannot be opened fails with -1 and
    // sends nothing.
    void download(const QString &savePath);

    // Multipart form-data POST: the parameters as parts first, then the file
    // part(s) ("file" for one path, "files" for several) or, for raw data,
    // one part "file" named "no-name".
    void upload(const QString &path);
    void upload(const QStringList &paths);
    void upload(const QByteArray &data);
    // One part "file" of the given bytes under the given file name.
    void upload(const QString &fileName, const QByteArray &data);

private:
    HttpClientPrivate *d;
};
