#include "client/server/net/picturecache.h"

#include "client/common/threadends.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDirIterator>
#include <QFileInfo>
#include <QMultiMap>
#include <QMutex>
#include <QNetworkDiskCache>

#include <atomic>

namespace {

// Answers kept for store() at most; more means they are never stored.
const int kMaxHeaders = 1000;
// How long the end of the application waits for the running write.
const int kWriterEndWaitMs = 5000;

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

// One thread for every cache: writes follow each other in the order asked.
// At the end of the application the running write finishes, the waiting
// ones are dropped (a cache may lose entries, never hold half ones).
ThreadEnds::EndingPool *writerPool()
{
    static auto *pool =
        new ThreadEnds::EndingPool("of the picture cache's writer", 1, 5000, kWriterEndWaitMs);
    return pool;
}

} // namespace

struct PictureCache::Disk
{
    QMutex lock; // every use of `cache`, from either thread
    BoundedDiskCache cache;
    std::atomic<qint64> pending{0}; // body bytes waiting for the writer

    // Under the lock all through: the cache may drop an entry being written
    // (a damaged file of the same URL found by a read).
    void write(const QNetworkCacheMetaData &metaData, const QByteArray &body)
    {
        QMutexLocker locked(&lock);
        QIODevice *device = cache.prepare(metaData);
        if (!device)
            return;
        if (device->write(body) == body.size())
            cache.insert(device);
        else
            cache.remove(metaData.url()); // drops the half-written entry
    }

    QByteArray body(const QUrl &url)
    {
        QMutexLocker locked(&lock);
        std::unique_ptr<QIODevice> device(cache.data(url));
        return device ? device->readAll() : QByteArray();
    }
};

PictureCache::PictureCache(const QString &directory, qint64 maximumBytes, QObject *parent)
    : QAbstractNetworkCache(parent)
    , m_disk(std::make_shared<Disk>())
{
    m_disk->cache.setCacheDirectory(directory);
    m_disk->cache.setMaximumCacheSize(maximumBytes);
}

PictureCache::~PictureCache() = default;

QString PictureCache::cacheDirectory() const
{
    QMutexLocker locked(&m_disk->lock);
    return m_disk->cache.cacheDirectory();
}

qint64 PictureCache::maximumCacheSize() const
{
    QMutexLocker locked(&m_disk->lock);
    return m_disk->cache.maximumCacheSize();
}

void PictureCache::later(std::function<void(Disk &)> work)
{
    std::shared_ptr<Disk> disk = m_disk;
    writerPool()->start([disk, work] { work(*disk); });
}

void PictureCache::store(const QUrl &url, const QByteArray &body)
{
    const QNetworkCacheMetaData metaData = m_headers.take(url);
    if (!metaData.isValid() || ThreadEnds::endBegun())
        return;
    if (m_disk->pending.fetch_add(body.size()) + body.size() > kPendingBytes) {
        m_disk->pending -= body.size();
        qDebug().noquote() << "picture not cached, the writer is behind:" << url.toString();
        return;
    }
    later([metaData, body](Disk &disk) {
        disk.write(metaData, body);
        disk.pending -= body.size();
    });
}

void PictureCache::forget(const QUrl &url)
{
    m_headers.remove(url);
}

bool PictureCache::waitForWriter(int waitMs)
{
    return writerPool()->waitForDone(waitMs);
}

QNetworkCacheMetaData PictureCache::metaData(const QUrl &url)
{
    QMutexLocker locked(&m_disk->lock);
    return m_disk->cache.metaData(url);
}

// A revalidated entry is written again with its new headers.
void PictureCache::updateMetaData(const QNetworkCacheMetaData &metaData)
{
    later([metaData](Disk &disk) {
        const QByteArray body = disk.body(metaData.url());
        if (!body.isNull())
            disk.write(metaData, body);
    });
}

QIODevice *PictureCache::data(const QUrl &url)
{
    QMutexLocker locked(&m_disk->lock);
    return m_disk->cache.data(url);
}

bool PictureCache::remove(const QUrl &url)
{
    later([url](Disk &disk) {
        QMutexLocker locked(&disk.lock);
        disk.cache.remove(url);
    });
    return true;
}

qint64 PictureCache::cacheSize() const
{
    QMutexLocker locked(&m_disk->lock);
    return m_disk->cache.cacheSize();
}

QIODevice *PictureCache::prepare(const QNetworkCacheMetaData &metaData)
{
    if (metaData.isValid() && metaData.saveToDisk()) {
        if (m_headers.size() >= kMaxHeaders)
            m_headers.clear();
        m_headers.insert(metaData.url(), metaData);
    }
    return nullptr;
}

void PictureCache::insert(QIODevice *)
{
}

void PictureCache::clear()
{
    m_headers.clear();
    later([](Disk &disk) {
        QMutexLocker locked(&disk.lock);
        disk.cache.clear();
    });
}

#include "moc_picturecache.cpp"
