#pragma once

#include <QAbstractNetworkCache>
#include <QHash>
#include <QNetworkCacheMetaData>
#include <QUrl>

#include <functional>
#include <memory>

// The picture fetcher's disk cache (a QNetworkDiskCache below). The network
// manager reads entries through it on its own thread but never writes: a
// body reaches the disk only when its owner stores it after accepting it,
// and every write, update and removal runs on one writer thread: the
// manager's thread waits for a write only when it reads the cache meanwhile. Bodies
// waiting for the writer hold at most kPendingBytes; a body beyond that is
// not cached.
class PictureCache : public QAbstractNetworkCache
{
    Q_OBJECT
public:
    static const qint64 kPendingBytes = 32 * 1024 * 1024;

    PictureCache(const QString &directory, qint64 maximumBytes, QObject *parent = nullptr);
    ~PictureCache() override;

    QString cacheDirectory() const;
    qint64 maximumCacheSize() const;

    // Writes `body`, a picture its owner's gate accepted, as the entry of
    // `url` later, on the writer, with the headers the manager saw for it;
    // nothing when the manager found the answer not to be cached, when the
    // writer has too much waiting, or once the application's end has begun.
    void store(const QUrl &url, const QByteArray &body);
    // Forgets the headers of an answer that will not be stored.
    void forget(const QUrl &url);
    // Waits at most `waitMs` until everything asked of the writer so far is
    // done; whether it is.
    static bool waitForWriter(int waitMs);

    QNetworkCacheMetaData metaData(const QUrl &url) override;
    void updateMetaData(const QNetworkCacheMetaData &metaData) override;
    QIODevice *data(const QUrl &url) override;
    bool remove(const QUrl &url) override;
    qint64 cacheSize() const override;
    // Keeps the headers for store() and hands the manager no device: the
    // manager writes nothing itself.
    QIODevice *prepare(const QNetworkCacheMetaData &metaData) override;
    void insert(QIODevice *device) override;
    void clear() override;

private:
    struct Disk;
    void later(std::function<void(Disk &)> work);

    // Shared with the writer, which may outlive this object's last call.
    std::shared_ptr<Disk> m_disk;
    // Answers the manager would have cached and nobody stored or forgot yet;
    // used on this object's thread only.
    QHash<QUrl, QNetworkCacheMetaData> m_headers;
};
