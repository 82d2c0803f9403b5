#include "client/server/webimage.h"

#include "client/server/picturebudget.h"
#include "client/server/picturecache.h"
#include "client/server/qreplytimeout.h"

#include <QDebug>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QUrl>

#include <atomic>

namespace {

const qint64 kCacheBytes = 52428800;
const int kTimeoutMs = 5000;
const qint64 kMaxPictureBytes = 16 * 1024 * 1024;

// Created once, never destroyed: pictures are fetched until the process ends.
std::atomic<QNetworkAccessManager *> g_sharedManager{nullptr};
QMutex g_webImageMutex;

} // namespace

WebImage::WebImage(QObject *parent, QNetworkAccessManager *manager)
    : QObject(parent)
    , m_cell(new ManagerCell)
{
    m_cell->manager = manager;
}

WebImage::~WebImage() = default;

// Made by the first download rather than the first instance: pages hold
// theirs before the window first shows, and a new manager sets up the
// network configuration (loading its plugins) there and then.
QNetworkAccessManager *WebImage::sharedManager()
{
    if (!g_sharedManager.load()) {
        QMutexLocker lock(&g_webImageMutex);
        if (!g_sharedManager.load()) {
            auto *manager = new QNetworkAccessManager;
            manager->setCache(new PictureCache(
                QStandardPaths::writableLocation(QStandardPaths::CacheLocation), kCacheBytes, manager));
            g_sharedManager.store(manager);
        }
    }
    return g_sharedManager.load();
}

QNetworkAccessManager *WebImage::networkManager() const
{
    if (!m_cell->manager)
        m_cell->manager = sharedManager();
    return m_cell->manager;
}

void WebImage::get(const QString &url)
{
    QNetworkAccessManager *manager = networkManager();
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
    if (manager->networkAccessible() == QNetworkAccessManager::NotAccessible)
        manager->setNetworkAccessible(QNetworkAccessManager::Accessible);
QT_WARNING_POP

    QNetworkReply *reply = manager->get(QNetworkRequest(QUrl(url)));
    auto *guard = new QReplyTimeout(reply, kTimeoutMs);
    connect(guard, &QReplyTimeout::timeout, this,
            [url] { qWarning().noquote() << "get web image timeout" << url; });
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received <= kMaxPictureBytes && total <= kMaxPictureBytes)
            return;
        qWarning().noquote() << "web image above" << kMaxPictureBytes << "bytes" << reply->url().toString();
        reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        const QString replyUrl = reply->url().toString();
        const bool arrived = reply->error() == QNetworkReply::NoError;
        const QByteArray body = arrived ? reply->readAll() : QByteArray();
        const QString refused = arrived ? PictureBudget::refusal(body) : QString();
        const bool accepted = arrived && refused.isEmpty();
        cacheAnswer(reply, accepted ? body : QByteArray());
        if (!arrived)
            emit sigFailed(replyUrl, int(reply->error()));
        else if (accepted)
            emit sigFinished(replyUrl, body);
        else
            refuse(replyUrl, refused);
        reply->deleteLater();
    });
    // Also when this WebImage is gone before the answer: the shared manager
    // lives as long as the process and would keep every such reply.
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

// Only an accepted body is written to the cache; a refused one is never.
void WebImage::cacheAnswer(QNetworkReply *reply, const QByteArray &accepted)
{
    auto *cache = qobject_cast<PictureCache *>(networkManager()->cache());
    if (!cache || reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool())
        return;
    if (accepted.isNull())
        cache->forget(reply->url());
    else
        cache->store(reply->url(), accepted);
}

void WebImage::refuse(const QString &url, const QString &why)
{
    qWarning().noquote() << QStringLiteral("web image refused, %1: %2").arg(why, url);
    emit sigFailed(url, int(QNetworkReply::UnknownContentError));
}

#include "moc_webimage.cpp"
