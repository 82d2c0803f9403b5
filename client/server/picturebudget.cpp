#include "client/server/picturebudget.h"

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

QImage readWithin(QImageReader &reader, const QSize &fit, const QString &origin)
{
    const QSize declared = reader.size();
    if (!fits(declared)) {
        qWarning().noquote() << QStringLiteral("picture %1 refused: declared size %2x%3 is beyond the budget")
                                    .arg(origin).arg(declared.width()).arg(declared.height());
        return QImage();
    }
    QImage image = reader.read();
    if (image.isNull()) {
        qWarning().noquote() << QStringLiteral("picture %1 does not decode: %2").arg(origin, reader.errorString());
        return image;
    }
    if (fit.isValid() && !fit.isEmpty() && image.size() != fit)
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
