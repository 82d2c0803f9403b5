#include "client/server/net/qtnetworkbackend.h"

#include "client/common/threadends.h"
#include "client/server/net/bodycopy.h"
#include "client/server/net/httptransport.h"
#include "client/server/net/picturecache.h"
#include "client/server/net/qreplytimeout.h"

#include <QDebug>
#include <QEventLoop>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSharedPointer>
#include <QSet>
#include <QStandardPaths>
#include <QTcpSocket>

#include <atomic>
#include <memory>
#include <utility>

Q_DECLARE_METATYPE(QSharedPointer<char>)

namespace {

const int kConnectTimeoutMs = 100;
const int kHeartbeatReplyTimeoutMs = 200;
const int kAnswerTimeoutMs = 1000;
// A body copy running at the end gives up at its next slice.
const int kBodyCopyEndWaitMs = 1000;

std::atomic<QNetworkAccessManager *> g_pictureManager{nullptr};
QMutex g_pictureMutex;
// Set when the window closes (dropPictures): picture answers are dropped.
std::atomic<bool> g_picturesDropped{false};
// The picture replies not finished yet, on the picture manager's thread.
QSet<QNetworkReply *> g_pictureReplies;

QNetworkAccessManager *newPictureManager()
{
    auto *manager = new QNetworkAccessManager;
    manager->setCache(new PictureCache(QStandardPaths::writableLocation(QStandardPaths::CacheLocation),
                                       QtNetworkBackend::kPictureCacheBytes, manager));
    return manager;
}

// The picture manager, told that the network is there: it may have seen it
// gone once, and would then refuse every later request.
QNetworkAccessManager *managerFor(const FetchRequest &request)
{
    if (!request.pictureCache)
        return new QNetworkAccessManager;
    QNetworkAccessManager *manager = QtNetworkBackend::pictureManager();
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
    if (manager->networkAccessible() == QNetworkAccessManager::NotAccessible)
        manager->setNetworkAccessible(QNetworkAccessManager::Accessible);
QT_WARNING_POP
    return manager;
}

void limit(QNetworkReply *reply, const FetchRequest &request)
{
    auto *guard = new QReplyTimeout(reply, request.timeoutMs);
    QObject::connect(guard, &QReplyTimeout::timeout, reply,
                     [url = request.url] { qWarning().noquote() << "fetch timeout" << url; });
    if (request.maxBytes <= 0)
        return;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, max = request.maxBytes](qint64 received, qint64 total) {
        if (received <= max && total <= max)
            return;
        qWarning().noquote() << "fetch above" << max << "bytes" << reply->url().toString();
        reply->abort();
    });
}

FetchAnswer answerOf(QNetworkReply *reply)
{
    FetchAnswer answer;
    answer.url = reply->url();
    answer.error = int(reply->error());
    answer.errorString = reply->errorString();
    if (answer.error == QNetworkReply::NoError)
        answer.body = reply->readAll();
    answer.fromCache = reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool();
    return answer;
}

// A picture's answer reaches its receiver only while the pictures are not
// dropped: one queued for it before the close is dropped there, unread.
void handOver(QObject *receiver, const std::function<void(const FetchAnswer &)> &done, const FetchAnswer &answer)
{
    QMetaObject::invokeMethod(receiver, [done, answer] {
        if (!g_picturesDropped)
            done(answer);
    });
}

// The workers that copy pictures' bodies out of the buffers their replies
// were received into: a body of megabytes, copied into fresh memory on the
// thread that fetches the pictures, would hold up the window. Its intake
// ends with the others when the window closes, and a copy running then
// gives up at its next slice.
ThreadEnds::EndingPool *bodyCopies()
{
    static auto *pool = new ThreadEnds::EndingPool("of picture bodies", 2, 5000, kBodyCopyEndWaitMs);
    return pool;
}

// The buffer a reply received its whole body into (the request's download
// buffer), and the body's size; null when the reply had none (a body of
// unknown length, compressed, from the cache).
QSharedPointer<char> downloadBuffer(QNetworkReply *reply, qint64 *size)
{
    *size = reply->bytesAvailable();
    return reply->attribute(QNetworkRequest::DownloadBufferAttribute).value<QSharedPointer<char>>();
}

// Hands a finished picture's answer on: its body copied on a body worker
// when the reply kept it in a download buffer, else read here.
void answerPicture(QNetworkReply *reply, QObject *receiver, const std::function<void(const FetchAnswer &)> &done)
{
    qint64 size = 0;
    const QSharedPointer<char> buffer = reply->error() == QNetworkReply::NoError ? downloadBuffer(reply, &size)
                                                                                : QSharedPointer<char>();
    if (!buffer) {
        handOver(receiver, done, answerOf(reply));
        return;
    }
    FetchAnswer answer;
    answer.url = reply->url();
    answer.errorString = reply->errorString();
    answer.fromCache = reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool();
    // The worker posts to an object of this thread that nobody else
    // deletes, so it may always post to it; the receiver is looked at here
    // only. A copy dropped at the close leaves the object to the process's
    // end, and so does an answer still queued when the event loop has
    // returned: nothing is posted while the application's queues go.
    auto *delivery = new QObject;
    QPointer<QObject> target(receiver);
    const bool started = bodyCopies()->start([answer, buffer, size, delivery, target, done]() mutable {
        answer.body = BodyCopy::copied(buffer.data(), int(size), [] { return bool(g_picturesDropped); });
        if (g_picturesDropped)
            return;
        QMetaObject::invokeMethod(delivery, [delivery, target, done, answer] {
            delete delivery;
            if (target)
                handOver(target, done, answer);
        }, Qt::QueuedConnection);
    });
    if (!started)
        delete delivery;
}

// The fetch's handle, gone when the fetch ends; deleted before, it abandons
// the reply. A picture's answer is neither read nor handed over once the
// pictures are dropped, also when it finished before.
QObject *watch(QNetworkReply *reply, QObject *context, bool picture,
               std::function<void(const FetchAnswer &)> done)
{
    auto *handle = new QObject;
    const auto abandon = std::make_shared<QMetaObject::Connection>(
        QObject::connect(handle, &QObject::destroyed, reply, [reply] { reply->abort(); }));
    QPointer<QObject> alive(handle);
    QPointer<QObject> receiver(context);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, abandon, alive, receiver, picture, done] {
        QObject::disconnect(*abandon);
        if (picture)
            g_pictureReplies.remove(reply);
        reply->deleteLater();
        if (!alive)
            return;
        alive->deleteLater();
        if (!receiver || (picture && g_picturesDropped))
            return;
        if (picture)
            answerPicture(reply, receiver, done);
        else
            QMetaObject::invokeMethod(receiver, [done, answer = answerOf(reply)] { done(answer); });
    });
    return handle;
}

} // namespace

void QtNetworkBackend::send(const HttpRequest &request)
{
    HttpTransport::send(request);
}

QNetworkAccessManager *QtNetworkBackend::pictureManager()
{
    if (!g_pictureManager.load()) {
        QMutexLocker lock(&g_pictureMutex);
        if (!g_pictureManager.load())
            g_pictureManager.store(newPictureManager());
    }
    return g_pictureManager.load();
}

bool QtNetworkBackend::waitForBodyCopies(int waitMs)
{
    return bodyCopies()->waitForDone(waitMs);
}

QObject *QtNetworkBackend::fetch(const FetchRequest &request, QObject *context,
                                 std::function<void(const FetchAnswer &)> done)
{
    if (request.pictureCache && g_picturesDropped)
        return nullptr; // the window is gone: nothing is asked, nothing answers
    QNetworkAccessManager *manager = managerFor(request);
    QNetworkRequest networkRequest{QUrl(request.url)};
    networkRequest.setMaximumRedirectsAllowed(request.maxRedirects);
    // A picture of a declared length within its limit is received into one
    // buffer of that length, whose copy is made off this thread.
    if (request.pictureCache && request.maxBytes > 0)
        networkRequest.setAttribute(QNetworkRequest::MaximumDownloadBufferSizeAttribute, request.maxBytes);
    QNetworkReply *reply = manager->get(networkRequest);
    if (!request.pictureCache)
        QObject::connect(reply, &QObject::destroyed, manager, &QObject::deleteLater);
    else
        g_pictureReplies.insert(reply);
    limit(reply, request);
    return watch(reply, context, request.pictureCache, std::move(done));
}

// The pool of the cache's writer is ended with the others: what it holds
// queued is dropped, the running write ends within the end's bound.
void QtNetworkBackend::dropPictures()
{
    g_picturesDropped = true;
    ThreadEnds::beginEnd();
    const QSet<QNetworkReply *> running = std::exchange(g_pictureReplies, {});
    for (QNetworkReply *reply : running)
        reply->abort();
}

// Only an accepted body is written to the cache; a refused one is never.
void QtNetworkBackend::keepPicture(const QUrl &url, const QByteArray &accepted)
{
    if (g_picturesDropped)
        return;
    auto *cache = qobject_cast<PictureCache *>(pictureManager()->cache());
    if (!cache)
        return;
    if (accepted.isNull())
        cache->forget(url);
    else
        cache->store(url, accepted);
}

bool QtNetworkBackend::heartbeat(const QString &address, quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(address, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return false;
    socket.write("check/heartbeat", 15);
    if (!socket.waitForReadyRead(kHeartbeatReplyTimeoutMs)) {
        socket.close();
        return false;
    }
    const QByteArray reply = socket.readAll();
    socket.close();
    // Text up to the first zero byte, compared exactly.
    return QString::fromUtf8(reply.constData()) == QLatin1String("ok");
}

bool QtNetworkBackend::answers(const QString &url)
{
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(url)));
    new QReplyTimeout(reply, kAnswerTimeoutMs);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::errorOccurred, &loop, &QEventLoop::quit);
    if (reply->isRunning())
        loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status >= 200 && status <= 299;
}

// The first manager of the process sets up QtNetwork's network configuration
// (its plugins load on a thread of their own, which the first manager waits
// for); later ones find it made.
void QtNetworkBackend::prepare()
{
    QNetworkAccessManager manager;
}
