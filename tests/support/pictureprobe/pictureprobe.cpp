#include "tests/support/pictureprobe/pictureprobe.h"

#include "client/server/picturedecodewatch.h"

#include <QCoreApplication>
#include <QImage>
#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QImageReader>
#include <QMutex>
#include <QThread>
#include <QtPlugin>

#include <memory>

namespace {

const QByteArray kPngMagic("\x89PNG\r\n\x1a\n", 8);
const qint64 kMostPixels = 4096 * 4096;

QMutex g_mutex;
QList<PictureProbe::Decode> g_decodes;

void record(const QSize &size)
{
    QMutexLocker lock(&g_mutex);
    g_decodes << PictureProbe::Decode{size, QThread::currentThread() == qApp->thread()};
}

// The budget decodes PNG with a reader of its own, which no plugin sees.
[[maybe_unused]] const bool g_watching = (PictureBudget::watchDecodes(record), true);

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
    int n = 0;
    for (const Decode &d : decodes())
        n += d.size == size;
    return n;
}

int guiThreadDecodesOf(const QSize &size)
{
    int n = 0;
    for (const Decode &d : decodes())
        n += d.size == size && d.onGuiThread;
    return n;
}

} // namespace PictureProbe

#include "pictureprobe.moc"
