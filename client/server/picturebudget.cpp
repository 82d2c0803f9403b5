#include "client/server/picturebudget.h"

#include "client/server/pngscaler.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QImageReader>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

namespace PictureBudget {

namespace {

void stopDecoding();

QThreadPool *decoderPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(5000);
        qAddPostRoutine(stopDecoding);
        return p;
    }();
    return pool;
}

// Runs at the end of the application object: a decode still running would
// post its picture to an application that is gone, and run the image
// plugins while they are unloaded. Queued decodes are dropped, the running
// one finishes first.
void stopDecoding()
{
    QThreadPool *pool = decoderPool();
    pool->clear();
    pool->waitForDone();
}

// Pictures of more pixels than this (4 MiB decoded) are shrunk while they
// decode; smaller ones decode in full and are scaled with Qt's own filter.
const qint64 kShrinkAbovePixels = 1024 * 1024;

// The size to decode at: a large picture shrunk to fit within `fit`
// (keeping its aspect ratio), invalid when it needs no shrinking.
QSize shrunkSize(const QSize &declared, const QSize &fit)
{
    if (!fit.isValid() || fit.isEmpty() || qint64(declared.width()) * declared.height() <= kShrinkAbovePixels
        || (declared.width() <= fit.width() && declared.height() <= fit.height()))
        return QSize();
    return declared.scaled(fit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// A shrunk picture is never held at its full size where the format allows:
// a PNG is averaged row by row into the smaller picture, a JPEG decodes at
// a fraction of its size. Other formats decode in full, and the reader
// drops the full picture as soon as it has scaled it.
QImage readShrunk(QImageReader &reader, const QSize &size, QString *error)
{
    if (reader.format() == "png" && reader.device() && reader.device()->seek(0))
        return PngScaler::read(reader.device(), size, kMaxSide, error);
    reader.setScaledSize(size);
    const QImage image = reader.read();
    *error = reader.errorString();
    return image;
}

QImage readWithin(QImageReader &reader, const QSize &fit, const QString &origin)
{
    const QSize declared = reader.size();
    if (!fits(declared)) {
        qWarning().noquote() << QStringLiteral("picture %1 refused: declared size %2x%3 is beyond the budget")
                                    .arg(origin).arg(declared.width()).arg(declared.height());
        return QImage();
    }
    const QSize shrunk = shrunkSize(declared, fit);
    QString error;
    QImage image = shrunk.isValid() ? readShrunk(reader, shrunk, &error) : reader.read();
    if (image.isNull()) {
        qWarning().noquote() << QStringLiteral("picture %1 does not decode: %2")
                                    .arg(origin, error.isEmpty() ? reader.errorString() : error);
        return image;
    }
    if (!shrunk.isValid() && fit.isValid() && !fit.isEmpty() && image.size() != fit)
        image = image.scaled(fit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace

bool fits(const QSize &declared)
{
    return declared.isValid() && !declared.isEmpty() && declared.width() <= kMaxSide
        && declared.height() <= kMaxSide
        && qint64(declared.width()) * declared.height() <= kMaxPixels;
}

QSize declaredSize(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).size();
}

bool acceptable(const QByteArray &bytes)
{
    return fits(declaredSize(bytes));
}

QImage decode(const QByteArray &bytes, const QSize &fit, const QString &origin)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return readWithin(reader, fit, origin.isEmpty() ? QStringLiteral("from the server") : origin);
}

QImage decodeFile(const QString &path, const QSize &fit)
{
    QImageReader reader(path);
    return readWithin(reader, fit, path);
}

namespace {

// Runs `decodeOne` on the worker and hands its picture to `done` on the
// calling thread.
void deliverLater(std::function<QImage()> decodeOne, QObject *receiver,
                  std::function<void(const QImage &)> done)
{
    // Lives on this thread until it has delivered; nobody else deletes it,
    // so the worker may always post to it.
    auto *delivery = new QObject;
    QPointer<QObject> target(receiver);
    decoderPool()->start([decodeOne, target, done, delivery] {
        const QImage image = decodeOne();
        QMetaObject::invokeMethod(delivery, [target, done, image, delivery] {
            delete delivery;
            if (target)
                done(image);
        }, Qt::QueuedConnection);
    });
}

} // namespace

void decodeLater(const QByteArray &bytes, const QSize &fit, QObject *receiver,
                 std::function<void(const QImage &)> done)
{
    deliverLater([bytes, fit] { return decode(bytes, fit); }, receiver, std::move(done));
}

void decodeFileLater(const QString &path, const QSize &fit, QObject *receiver,
                     std::function<void(const QImage &)> done)
{
    deliverLater([path, fit] { return decodeFile(path, fit); }, receiver, std::move(done));
}

bool isShipped(const QString &path)
{
    return path.startsWith(QLatin1Char(':'));
}

} // namespace PictureBudget
