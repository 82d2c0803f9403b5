/*
 * Records picture decodes from two sources: a callback registered with the picture budget, and an
 * image plugin that claims PNG data when no format is named and hands it to a reader fixed to
 * "png". Both add to one list under one mutex, which the PictureProbe functions also take because
 * decodes may run on other threads. Only the budget's callback can hold a decode; the plugin just
 * records.
 */
#include "tests/support/pictureprobe/pictureprobe.h"

#include "client/pictures/picturedecodewatch.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QImageReader>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>
#include <QtPlugin>

#include <memory>

namespace {

const QByteArray kPngMagic("\x89PNG\r\n\x1a\n", 8);
const qint64 kMostPixels = 4096 * 4096;

const qint64 kLongestHoldMs = 60000;

QMutex g_mutex;
QList<PictureProbe::Decode> g_decodes;
bool g_holding = false;
QWaitCondition g_released;

bool onGuiThread()
{
    return QThread::currentThread() == qApp->thread();
}

void record(const QSize &size)
{
    QMutexLocker lock(&g_mutex);
    g_decodes << PictureProbe::Decode{size, onGuiThread()};
}

// The decode is listed before it waits, so a test can see that it has started and then end the
// hold. record() must have let go of the mutex by then, as it is not recursive.
void recordDecode(const QSize &size)
{
    record(size);
    QMutexLocker lock(&g_mutex);
    // One deadline for the whole loop: a wake-up while the hold still stands does not start the 60
    // s again. Waiting frees the mutex, so the test can still query and release.
    const QDeadlineTimer deadline(kLongestHoldMs);
    while (g_holding && !onGuiThread() && g_released.wait(&g_mutex, deadline)) {
    }
}

int count(const QList<PictureProbe::Decode> &list, const QSize &size, bool guiThreadOnly)
{
    QMutexLocker lock(&g_mutex);
    int n = 0;
    for (const PictureProbe::Decode &d : list)
        n += d.size == size && (d.onGuiThread || !guiThreadOnly);
    return n;
}

// The budget decodes PNG with a reader of its own, which no plugin sees.
[[maybe_unused]] const bool g_watching = (PictureBudget::watchDecodes(recordDecode), true);

// Peeking leaves the eight signature bytes on the device for the reader that follows.
bool looksLikePng(QIODevice *device)
{
    return device && device->isReadable() && device->peek(8) == kPngMagic;
}

class ProbeHandler : public QImageIOHandler
{
public:
    bool canRead() const override
    {
        if (!looksLikePng(device()))
            return false;
        setFormat("zzprobe");
        return true;
    }

    bool read(QImage *image) override
    {
        const QSize size = png()->size();
        // Recorded before the size check, so a refused picture is listed too. 4096x4096 is still
        // decoded, 4097x4096 is not; the product is taken in 64 bits so that large declared sizes
        // do not overflow.
        record(size);
        if (qint64(size.width()) * size.height() > kMostPixels)
            return false;
        *image = png()->read();
        return !image->isNull();
    }

    bool supportsOption(ImageOption option) const override { return option == Size; }

    QVariant option(ImageOption option) const override
    {
        return option == Size ? QVariant(png()->size()) : QVariant();
    }

private:
    // One reader for the header and the pixels, which follow each other on
    // the device.
    QImageReader *png() const
    {
        // capabilities() does not claim "png", which keeps this inner reader from choosing the
        // plugin again.
        if (!reader)
            reader.reset(new QImageReader(device(), "png"));
        return reader.get();
    }

    mutable std::unique_ptr<QImageReader> reader;
};

class ProbePlugin : public QImageIOPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QImageIOHandlerFactoryInterface" FILE "pictureprobe.json")
public:
    Capabilities capabilities(QIODevice *device, const QByteArray &format) const override
    {
        if (format == "zzprobe" || (format.isEmpty() && looksLikePng(device)))
            return CanRead;
        return {};
    }

    QImageIOHandler *create(QIODevice *device, const QByteArray &format) const override
    {
        auto *handler = new ProbeHandler;
        handler->setDevice(device);
        handler->setFormat(format);
        return handler;
    }
};

} // namespace

// A statically linked plugin is known to Qt only once it is imported like this.
Q_IMPORT_PLUGIN(ProbePlugin)

namespace PictureProbe {

void reset()
{
    QMutexLocker lock(&g_mutex);
    g_decodes.clear();
}

QList<Decode> decodes()
{
    QMutexLocker lock(&g_mutex);
    return g_decodes;
}

int decodesOf(const QSize &size)
{
    return count(g_decodes, size, false);
}

int guiThreadDecodesOf(const QSize &size)
{
    return count(g_decodes, size, true);
}

void holdDecodes(bool hold)
{
    // The flag changes under the mutex that recordDecode() tests it under, so no decode can see
    // the hold and then miss the wake-up.
    QMutexLocker lock(&g_mutex);
    g_holding = hold;
    if (!hold)
        g_released.wakeAll();
}

} // namespace PictureProbe

#include "pictureprobe.moc"
