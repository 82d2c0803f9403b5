#include "client/server/webimage.h"

#include "client/server/picturebudget.h"
#include "client/server/qreplytimeout.h"

#include <QDateTime>
#include <QDebug>
#include <QDirIterator>
#include <QFileInfo>
#include <QMultiMap>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QUrl>

#include <atomic>

namespace {

const qint64 kCacheBytes = 52428800;
const int kTimeoutMs = 5000;
const qint64 kMaxPictureBytes = 16 * 1024 * 1024;

// A disk cache that really stays within its maximum size. Qt's own cache
// compares its limit with a total that leaves out the entry being stored, so
// it could pass the limit by one picture before the next store trims it.
// This one adds every stored entry to an upper estimate and, once the
// estimate reaches the limit, counts the files and removes the oldest entries
// until nine tenths of the limit are left, as Qt does.
class BoundedDiskCache : public QNetworkDiskCache
{
public:
    using QNetworkDiskCache::QNetworkDiskCache;

    void insert(QIODevice *device) override
    {
        // Data plus the stored URL and headers.
        const qint64 added = device ? device->size() + kEntryOverhead : 0;
        QNetworkDiskCache::insert(device);
        m_estimate = m_estimate < 0 ? bytesOnDisk(false) : m_estimate + added;
        if (m_estimate >= maximumCacheSize())
            m_estimate = bytesOnDisk(true);
    }

private:
    static const qint64 kEntryOverhead = 4096;

    // The size of every entry file; with `trim`, first removes the oldest
    // entries while the total is at or above the limit.
    qint64 bytesOnDisk(bool trim)
    {
        const QString dir = cacheDirectory();
        if (dir.isEmpty())
            return 0;
        QMultiMap<QDateTime, QFileInfo> entries;
        qint64 total = 0;
        QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            if (!info.fileName().endsWith(QLatin1String(".d")))
                continue;
            total += info.size();
            // Entries still being written are not removed.
            if (!info.path().endsWith(QLatin1String("/prepared")))
                entries.insert(info.lastModified(), info);
        }
        if (!trim || total < maximumCacheSize())
            return total;
        const qint64 goal = maximumCacheSize() * 9 / 10;
        for (auto i = entries.cbegin(); i != entries.cend() && total >= goal; ++i) {
            if (QFile::remove(i.value().filePath()))
                total -= i.value().size();
        }
        return total;
    }

    qint64 m_estimate = -1; // bytes on disk, never less than the truth; -1: not counted yet
};

// Created once, never destroyed: pictures are fetched until the process ends.
std::atomic<QNetworkAccessManager *> g_sharedManager{nullptr};
QMutex g_webImageMutex;

} // namespace

WebImage::WebImage(QObject *parent, QNetworkAccessManager *manager)
    : QObject(parent)
    , m_cell(new ManagerCell)
{
    sharedManager(*m_cell, manager);
}

WebImage::~WebImage() = default;

void WebImage::sharedManager(ManagerCell &cell, QNetworkAccessManager *given)
{
    cell.manager = given;
    if (!g_sharedManager.load()) {
        QMutexLocker lock(&g_webImageMutex);
        if (!g_sharedManager.load()) {
            auto *manager = new QNetworkAccessManager;
            auto *cache = new BoundedDiskCache(manager);
            cache->setCacheDirectory(
                QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
            cache->setMaximumCacheSize(kCacheBytes);
            manager->setCache(cache);
            g_sharedManager.store(manager);
        }
    }
    if (!cell.manager)
        cell.manager = g_sharedManager.load();
}

QNetworkAccessManager *WebImage::networkManager() const
{
    return m_cell->manager;
}

void WebImage::get(const QString &url)
{
    QNetworkAccessManager *manager = m_cell->manager;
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
        if (reply->error() != QNetworkReply::NoError) {
            emit sigFailed(replyUrl, int(reply->error()));
        } else {
            const QByteArray body = reply->readAll();
            if (PictureBudget::acceptable(body))
                emit sigFinished(replyUrl, body);
            else
                refuse(replyUrl, body);
        }
        reply->deleteLater();
    });
    // Also when this WebImage is gone before the answer: the shared manager
    // lives as long as the process and would keep every such reply.
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

void WebImage::refuse(const QString &url, const QByteArray &body)
{
    const QSize size = PictureBudget::declaredSize(body);
    qWarning().noquote() << QStringLiteral("web image refused, declared size %1x%2: %3")
                                .arg(size.width()).arg(size.height()).arg(url);
    emit sigFailed(url, int(QNetworkReply::UnknownContentError));
}

#include "moc_webimage.cpp"
