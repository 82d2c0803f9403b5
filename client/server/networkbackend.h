#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>
#include <QtPlugin>

#include <functional>

class QObject;

// Everything that speaks to the network goes through this interface. Its
// implementation over QtNetwork is a module the client loads on the first
// request, after its window is up: QtNetwork and the libraries it pulls in
// cost every start a few milliseconds otherwise. Only plain values and
// QObjects cross the boundary.

// One request as HttpClient built it (see httpclient.h for the meaning).
struct HttpRequest
{
    enum Method { Get, Post, Put, Delete, Download, Upload };

    Method method = Get;
    QString url;
    QUrlQuery params;
    QHash<QString, QString> headers;
    QString jsonText;
    bool jsonMode = false;
    QString charset = QStringLiteral("UTF-8");
    bool debugLog = false;
    int timeoutMs = 0;       // a download: of silence
    qint64 maxReplyBytes = 0; // 0: no bound (a download streams to its file)
    QString savePath;         // Download
    QStringList uploadPaths;  // Upload: files, or else uploadData
    QByteArray uploadData;
    QString uploadDataName = QStringLiteral("no-name");
    std::function<void(const QString &)> onSuccess;
    std::function<void(const QString &, int)> onFail;
    std::function<void()> onComplete;
};

// A bounded GET of a whole body.
struct FetchRequest
{
    QString url;
    int timeoutMs = 5000;
    qint64 maxBytes = 0;
    int maxRedirects = 50;
    // Through the process's picture manager and its disk cache (see
    // NetworkBackend::keepPicture), else through a manager of its own.
    bool pictureCache = false;
};

struct FetchAnswer
{
    QUrl url;      // the reply's, which may be spelled differently
    int error = 0; // QNetworkReply::NetworkError; 5 after the time or size limit
    QString errorString;
    QByteArray body; // empty unless error is 0
    bool fromCache = false;
};

class NetworkBackend
{
public:
    // Failure codes are QNetworkReply::NetworkError values. Every request
    // ends with UnknownNetworkError when the module cannot be loaded; a body
    // refused after it arrived is UnknownContentError.
    static const int kUnavailableError = 99;
    static const int kUnknownContentError = 299;

    virtual ~NetworkBackend() = default;

    // Sends `request` from the calling thread, whose event loop later runs
    // its handlers.
    virtual void send(const HttpRequest &request) = 0;
    // Fetches a body; `done` runs once, later, on `context`'s thread, unless
    // `context` is gone by then. The returned handle deletes itself when the
    // fetch ends; deleting it before abandons the fetch (`done` never runs).
    // Null when nothing was sent (`done` still reports the failure, unless
    // the pictures were dropped, see below).
    virtual QObject *fetch(const FetchRequest &request, QObject *context,
                           std::function<void(const FetchAnswer &)> done) = 0;
    // After a picture fetch not served from the cache: caches `accepted`, or
    // forgets the answer when it is null (a refused body is never cached).
    virtual void keepPicture(const QUrl &url, const QByteArray &accepted) = 0;
    // The program's window has closed: every picture fetch is abandoned and
    // its `done` never runs, an answer that came before but was not handed
    // over yet is dropped (its body unread, or its copy given up, or the
    // answer queued for its receiver dropped there), no picture is cached any more
    // and a later picture fetch sends nothing. Called on the thread that
    // fetches the pictures.
    virtual void dropPictures() = 0;
    // Blocking checks with short bounds of their own, for a thread that may
    // wait: the store's heartbeat (an IPv4 address) answers "ok", and a GET
    // of `url` answers with a 2xx status.
    virtual bool heartbeat(const QString &address, quint16 port) = 0;
    virtual bool answers(const QString &url) = 0;
    // Does once what the first request of the process would do on its
    // thread (QtNetwork's set-up of its network configuration: plugins and
    // a thread of their own, waited for): on any thread, so that the
    // window's thread does not wait for it.
    virtual void prepare() {}

    // The module at SystemPaths::networkModule(), loaded by the first call
    // (from any thread), or the backend installed beforehand. When the
    // module cannot be loaded, says why once and returns a backend that
    // fails every request with kUnavailableError.
    static NetworkBackend *instance();
    // Loads the module and prepares it (prepare()), on the calling thread.
    static void prepareFirstRequest();
    // dropPictures() of the backend in use; nothing when none was loaded
    // (the module is not loaded for it).
    static void dropAllPictures();
    // Used from then on instead of the module (programs that link the
    // implementation themselves); null goes back to the module.
    static void install(NetworkBackend *backend);
};

#define NetworkBackend_iid "org.zuzuzozo.NetworkBackend/3"
Q_DECLARE_INTERFACE(NetworkBackend, NetworkBackend_iid)
