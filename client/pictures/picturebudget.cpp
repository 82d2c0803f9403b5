#include "client/pictures/picturebudget.h"

#include "client/common/threadends.h"
#include "client/pictures/areascaler.h"
#include "client/pictures/jpegreader.h"
#include "client/pictures/picturedecodewatch.h"
#include "client/pictures/picturesniffer.h"
#include "client/pictures/pngscaler.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <ctime>
#include <future>
#include <mutex>
#include <vector>

namespace PictureBudget {

namespace {

using PictureSniffer::Format;

const int kDecoderNice = 5;
// How long the end of the application waits for a running decode.
const int kDecoderEndWaitMs = 3000;

// A file larger than this is no picture we show.
const qint64 kMaxFileBytes = 16 * 1024 * 1024;
// Text and metadata chunks are left out of what a decoder reads; a picture
// of more than this many is refused rather than cut into as many pieces.
const int kMaxMetadataChunks = 1024;
// What the PNG library holds besides its rows: the inflate window and its
// tables.
const qint64 kPngWorkingBytes = 256 * 1024;

std::atomic<bool> g_ending{false};
std::atomic<void (*)(const QSize &)> g_watcher{nullptr};

// At the end of the application a decode still running would post its
// picture to an application that is gone, and run the image plugins while
// they are unloaded. Queued decodes are dropped; a running one stops at its
// next read, or for a JPEG at its next row, so the wait is short.
ThreadEnds::EndingPool *decoderPool()
{
    static auto *pool = new ThreadEnds::EndingPool("of picture decodes", 2, 5000,
                                                   kDecoderEndWaitMs, [] { g_ending = true; });
    return pool;
}

qint64 threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The bytes of one decode, without the picture's metadata, read in place: a
// device of our own, which every image reader reads through (Qt's JPEG
// reader reads a QBuffer's memory directly, never asking the device). Once
// the decode has used its share of processor time, or the application ends,
// the decode is cut short: the reader finds no more data (and our JPEG
// reader, which asks at every row, stops) and its picture is dropped.
class GuardedDevice : public QIODevice
{
public:
    explicit GuardedDevice(const KeptBytes &bytes)
        : m_bytes(bytes)
        , m_startMs(threadCpuMs())
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    qint64 size() const override { return m_bytes.size(); }

    // Why the decode is to stop now (and from then on); empty while it may
    // go on.
    QString cut()
    {
        if (m_cutShort.isEmpty() && g_ending)
            m_cutShort = QStringLiteral("the application ends");
        else if (m_cutShort.isEmpty() && threadCpuMs() - m_startMs > kDecodeCpuMs)
            m_cutShort = QStringLiteral("it took more than %1 ms of processor time").arg(kDecodeCpuMs);
        return m_cutShort;
    }

    // Why the decode was cut short; empty when it was not.
    QString cutShort() const { return m_cutShort; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (!cut().isEmpty())
            return -1;
        // A reader may have sought past the end.
        const qint64 n = qBound<qint64>(0, m_bytes.size() - pos(), maxSize);
        return n > 0 ? m_bytes.read(int(pos()), data, int(n)) : 0;
    }

    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const KeptBytes m_bytes;
    qint64 m_startMs;
    QString m_cutShort;
};

qint64 pixels(const QSize &size)
{
    return qint64(size.width()) * size.height();
}

// What the gate found of a picture: its format and declared size, read
// from its header by our own code, the bytes its decoder gets (all that was
// judged), a JPEG's layout, whether a GIF's reader keeps a copy of the
// picture, and why it is refused (empty when it is not).
struct Checked
{
    Format format = Format::Unknown;
    QSize declared;
    KeptBytes input;
    PictureSniffer::JpegLayout layout;
    bool gifCopy = false;
    QString refusal;
};

// `size` made smaller, keeping its aspect ratio, until it has at most
// kMaxDecodedPixels.
QSize withinDecodedPixels(const QSize &size)
{
    if (pixels(size) <= kMaxDecodedPixels)
        return size;
    const double factor = std::sqrt(double(kMaxDecodedPixels) / double(pixels(size)));
    return QSize(int(size.width() * factor), int(size.height() * factor)).expandedTo(QSize(1, 1));
}

// The size to decode at: a small GIF or BMP in full (shrunk afterwards); a
// larger one, and a PNG or JPEG of any size (our readers shrink them as they
// decode), shrunk to fit within `fit` (keeping its aspect ratio) while it
// decodes, and never above kMaxDecodedPixels.
QSize decodedSize(Format format, const QSize &declared, const QSize &fit)
{
    const bool shrunkWhileDecoding = format == Format::Png || format == Format::Jpeg;
    if (!shrunkWhileDecoding && pixels(declared) <= kMaxDecodedPixels)
        return declared;
    QSize size = declared;
    if (fit.isValid() && !fit.isEmpty() && (declared.width() > fit.width() || declared.height() > fit.height()))
        size = declared.scaled(fit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    return withinDecodedPixels(size);
}

QString sizeText(const QSize &size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

QString jpegRefusal(const PictureSniffer::JpegLayout &layout)
{
    if (layout.scans > kMaxJpegScans)
        return QStringLiteral("a JPEG of %1 scans (at most %2)").arg(layout.scans).arg(kMaxJpegScans);
    if (layout.buffersCoefficients && layout.coefficientBytes > kMaxCoefficientBytes)
        return QStringLiteral("a JPEG whose decoder keeps %1 bytes of coefficients (at most %2)")
            .arg(layout.coefficientBytes).arg(kMaxCoefficientBytes);
    return QString();
}

QString sizeRefusal(Format format, const QSize &declared)
{
    if (!declared.isValid())
        return QStringLiteral("its header declares no size");
    if (!fits(declared))
        return QStringLiteral("declared size %1 is beyond the budget").arg(sizeText(declared));
    if ((format == Format::Gif || format == Format::Bmp) && pixels(declared) > kMaxFullPixels)
        return QStringLiteral("declared size %1 is beyond the budget of a picture decoded in full")
            .arg(sizeText(declared));
    return QString();
}

// What a decode of `checked` holds at most besides the picture's bytes: the
// decoded picture at the largest size it is decoded at (without a target),
// and what its reader keeps beside it: a JPEG's coefficients and the
// library's rows; for a PNG the sums of the shrinking (as if interlaced:
// the target's height of them) and the library's rows; Qt's whole picture
// of a GIF or BMP (four bytes a pixel), and the copy a GIF's reader keeps
// of it.
qint64 heldBytes(const Checked &checked)
{
    const QSize out = decodedSize(checked.format, checked.declared, QSize());
    const qint64 picture = pixels(out) * 4;
    const qint64 full = pixels(checked.declared) * 4;
    switch (checked.format) {
    case Format::Jpeg:
        return picture + kJpegWorkingBytes
            + (checked.layout.buffersCoefficients ? checked.layout.coefficientBytes : 0);
    case Format::Png:
        return picture + pixels(out) * 16 + qint64(checked.declared.width()) * 24 + kPngWorkingBytes;
    case Format::Gif:
    case Format::Bmp:
        return full + (out != checked.declared ? picture : 0) + (checked.gifCopy ? full : 0);
    case Format::Unknown:
        break;
    }
    return 0;
}

QString heldRefusal(const Checked &checked)
{
    const qint64 held = heldBytes(checked);
    if (held <= kMaxDecodeBytes)
        return QString();
    return QStringLiteral("its decode would hold %1 bytes (at most %2)").arg(held).arg(kMaxDecodeBytes);
}

QString metadataRefusal(const PictureSniffer::DecoderBytes &input)
{
    if (input.dropped <= kMaxMetadataChunks)
        return QString();
    return QStringLiteral("more than %1 text and metadata chunks").arg(kMaxMetadataChunks);
}

// Reads what the header says of the bytes the decoder will read (the
// picture without its metadata, read in place), walking the picture twice,
// and counts what its decode would hold.
Checked check(const QByteArray &bytes)
{
    Checked checked;
    checked.format = PictureSniffer::formatOf(bytes);
    if (checked.format == Format::Unknown) {
        checked.refusal = QStringLiteral("not a PNG, JPEG, GIF or BMP picture");
        return checked;
    }
    const PictureSniffer::DecoderBytes kept = PictureSniffer::decoderBytes(bytes, checked.format, kMaxMetadataChunks);
    checked.refusal = metadataRefusal(kept);
    if (!checked.refusal.isEmpty())
        return checked;
    checked.input = KeptBytes(bytes, kept.spans);
    checked.gifCopy = checked.format == Format::Gif && PictureSniffer::gifRestoresUnderFirstFrame(bytes);
    if (checked.format == Format::Jpeg) {
        checked.layout = PictureSniffer::jpegLayout(checked.input);
        if (!checked.layout.valid) {
            checked.refusal = QStringLiteral("damaged JPEG markers");
            return checked;
        }
    }
    checked.declared = checked.format == Format::Jpeg ? checked.layout.size
                                                      : PictureSniffer::declaredSize(checked.input, checked.format);
    checked.refusal = sizeRefusal(checked.format, checked.declared);
    if (checked.refusal.isEmpty() && checked.format == Format::Jpeg)
        checked.refusal = jpegRefusal(checked.layout);
    if (checked.refusal.isEmpty())
        checked.refusal = heldRefusal(checked);
    return checked;
}

// What the gate judged of a JPEG, which its decoder is held to: no other
// frame, no more scans, and coefficients kept for the whole picture only
// where the gate counted them; and the device's cut.
JpegReader::Limits jpegLimits(GuardedDevice &device, const Checked &checked)
{
    JpegReader::Limits limits;
    limits.frame = checked.declared;
    limits.maxScans = checked.layout.scans;
    limits.maxCoefficientBytes = checked.layout.buffersCoefficients ? checked.layout.coefficientBytes : 0;
    limits.maxWorkingBytes = kJpegWorkingBytes;
    limits.cut = [&device] { return device.cut(); };
    return limits;
}

// A JPEG to shrink decodes in full, its rows averaged into the smaller
// picture as they come: decoded at a fraction of its size, the library
// filters otherwise than an area average and loses fine detail.
QImage readJpeg(GuardedDevice &device, const Checked &checked, const QSize &size, QString *error)
{
    const JpegReader::Limits limits = jpegLimits(device, checked);
    if (size == checked.declared)
        return JpegReader::read(&device, 8, limits, error);
    std::unique_ptr<AreaScaler> scaler;
    const auto started = [&](const QSize &full) { scaler.reset(new AreaScaler(full, size, false)); };
    const auto row = [&](int y, const QRgb *pixels) { scaler->addRow(y, pixels); };
    return JpegReader::readRows(&device, limits, started, row, error) ? scaler->result() : QImage();
}

// A PNG or JPEG to shrink is decoded row by row by our own readers, which
// average the rows into the smaller picture as they come; GIF and BMP
// decode in full through Qt's readers and are shrunk afterwards
// (resized()).
QImage readAt(GuardedDevice &device, const Checked &checked, const QSize &size, QString *error)
{
    if (checked.format == Format::Png)
        return PngScaler::read(&device, size, kMaxSide, error);
    if (checked.format == Format::Jpeg)
        return readJpeg(device, checked, size, error);
    QImageReader reader(&device, PictureSniffer::readerFormat(checked.format));
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    *error = reader.errorString();
    return image;
}

// `image` made `size`, no larger on either side, by area averaging. Done
// here row by row on this thread: Qt's smooth scaling splits a large picture
// among the threads of its global pool and, in this Qt, waits for them in a
// way that can write to the caller's stack after it has returned. A picture
// in another format is converted by Qt a few rows at a time, each strip
// within 64 KiB, which Qt converts on the calling thread too.
QImage shrunk(const QImage &image, const QSize &size)
{
    const bool alpha = image.hasAlphaChannel();
    const QImage::Format format = alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    const bool converted = image.format() != format;
    const int stripRows = converted ? qMax(1, 65536 / qMax(1, image.bytesPerLine())) : image.height();
    AreaScaler scaler(image.size(), size, alpha);
    for (int top = 0; top < image.height(); top += stripRows) {
        const int rows = qMin(stripRows, image.height() - top);
        const QImage strip = converted ? image.copy(0, top, image.width(), rows).convertToFormat(format) : image;
        for (int y = 0; y < rows; ++y)
            scaler.addRow(top + y, reinterpret_cast<const QRgb *>(strip.constScanLine(converted ? y : top + y)));
    }
    return scaler.result();
}

// `image` made `size`: shrunk by our own code, enlarged by Qt's.
QImage resized(const QImage &image, const QSize &size)
{
    if (image.isNull() || image.size() == size)
        return image;
    if (size.width() <= image.width() && size.height() <= image.height())
        return shrunk(image, size);
    return smoothScaled(image, size);
}

// The decoded picture scaled to fit within `fit`, where it does not yet.
QImage scaledToFit(const QImage &image, const QSize &fit)
{
    if (!fit.isValid() || fit.isEmpty())
        return image;
    return resized(image, withinDecodedPixels(image.size().scaled(fit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1))));
}

} // namespace

bool fits(const QSize &declared)
{
    return declared.isValid() && !declared.isEmpty() && declared.width() <= kMaxSide
        && declared.height() <= kMaxSide
        && pixels(declared) <= kMaxPixels;
}

QSize declaredSize(const QByteArray &bytes)
{
    return check(bytes).declared;
}

QString refusal(const QByteArray &bytes)
{
    return check(bytes).refusal;
}

bool acceptable(const QByteArray &bytes)
{
    return refusal(bytes).isEmpty();
}

namespace {

QImage decodeChecked(const Checked &checked, const QSize &fit, const QString &origin)
{
    const QString from = origin.isEmpty() ? QStringLiteral("from the server") : origin;
    if (!checked.refusal.isEmpty()) {
        qWarning().noquote() << QStringLiteral("picture %1 refused: %2").arg(from, checked.refusal);
        return QImage();
    }
    GuardedDevice device(checked.input);
    if (auto *watcher = g_watcher.load())
        watcher(checked.declared);
    QString error;
    const QSize size = decodedSize(checked.format, checked.declared, fit);
    const QImage image = resized(readAt(device, checked, size, &error), size);
    if (!device.cutShort().isEmpty()) {
        qWarning().noquote() << QStringLiteral("picture %1 dropped: %2").arg(from, device.cutShort());
        return QImage();
    }
    if (image.isNull()) {
        qWarning().noquote() << QStringLiteral("picture %1 does not decode: %2").arg(from, error);
        return image;
    }
    return scaledToFit(image, fit);
}

} // namespace

QImage decode(const QByteArray &bytes, const QSize &fit, const QString &origin)
{
    return decodeChecked(check(bytes), fit, origin);
}

QImage decodeFile(const QString &path, const QSize &fit)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << QStringLiteral("picture %1 does not open").arg(path);
        return QImage();
    }
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (bytes.size() > kMaxFileBytes) {
        qWarning().noquote() << QStringLiteral("picture %1 refused: larger than %2 bytes").arg(path).arg(kMaxFileBytes);
        return QImage();
    }
    return decode(bytes, fit, path);
}

namespace {

// Qt hands a smooth scaling to its pool from two stretches of this many
// source pixels on.
const qint64 kPoolScalingPixels = 65536;

// The global pool's threads are joined with the rest of the program's, its
// running scalings waited for as long as a decode. A scaling cannot be cut
// short; one still running is left to end on its own (it is of a picture
// within the decode bounds, and only its decode, left running too, waits
// for it).
void endGlobalPoolWithTheApplication()
{
    static std::once_flag added;
    std::call_once(added, [] {
        ThreadEnds::add([] {
            if (!QThreadPool::globalInstance()->waitForDone(kDecoderEndWaitMs))
                qWarning() << "a picture scaling is still running at the end; it is left running";
        });
    });
}

} // namespace

QImage smoothScaled(const QImage &image, const QSize &size, Qt::AspectRatioMode mode)
{
    QThreadPool *pool = QThreadPool::globalInstance();
    if (pixels(image.size()) < kPoolScalingPixels || pool->contains(QThread::currentThread()))
        return image.scaled(size, mode, Qt::SmoothTransformation);
    endGlobalPoolWithTheApplication();
    std::packaged_task<QImage()> scaling([&] { return image.scaled(size, mode, Qt::SmoothTransformation); });
    std::future<QImage> scaled = scaling.get_future();
    pool->start([&scaling] { scaling(); });
    return scaled.get();
}

QPixmap smoothScaled(const QPixmap &pixmap, const QSize &size, Qt::AspectRatioMode mode)
{
    if (pixmap.isNull())
        return pixmap;
    return QPixmap::fromImage(smoothScaled(pixmap.toImage(), size, mode));
}

namespace {

// A decoder runs at a lower priority than the window's thread, so a busy
// machine keeps answering clicks (and closing) while pictures decode. Linux
// keeps a nice value for every thread.
void yieldToTheWindow()
{
    thread_local bool lowered = false;
    if (!lowered)
        setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), kDecoderNice);
    lowered = true;
}

// Runs `work` on the worker and hands its result to `done` on the calling
// thread.
template<typename Result>
void deliverLater(std::function<Result()> work, QObject *receiver, std::function<void(const Result &)> done)
{
    // Lives on this thread until it has delivered; nobody else deletes it,
    // so the worker may always post to it.
    auto *delivery = new QObject;
    QPointer<QObject> target(receiver);
    decoderPool()->start([work, target, done, delivery] {
        yieldToTheWindow();
        const Result result = work();
        if (g_ending)
            return; // the application is ending: nothing is shown any more
        QMetaObject::invokeMethod(delivery, [target, done, result, delivery] {
            delete delivery;
            if (target)
                done(result);
        }, Qt::QueuedConnection);
    });
}

} // namespace

void decodeLater(const QByteArray &bytes, const QSize &fit, QObject *receiver,
                 std::function<void(const QImage &)> done, const QString &origin)
{
    deliverLater<QImage>([bytes, fit, origin] { return decode(bytes, fit, origin); }, receiver, std::move(done));
}

void decodeCoveringLater(const QByteArray &bytes, const QSize &area, QObject *receiver,
                         std::function<void(const QImage &)> done)
{
    deliverLater<QImage>([bytes, area] {
        const Checked checked = check(bytes);
        return decodeChecked(checked, checked.declared.scaled(area, Qt::KeepAspectRatioByExpanding), QString());
    }, receiver, std::move(done));
}

void decodeFileLater(const QString &path, const QSize &fit, QObject *receiver,
                     std::function<void(const QImage &)> done)
{
    deliverLater<QImage>([path, fit] { return decodeFile(path, fit); }, receiver, std::move(done));
}

void refusalLater(const QByteArray &bytes, QObject *receiver, std::function<void(const QString &)> done)
{
    deliverLater<QString>([bytes] { return refusal(bytes); }, receiver, std::move(done));
}

bool isShipped(const QString &path)
{
    return path.startsWith(QLatin1Char(':'));
}

void watchDecodes(void (*watcher)(const QSize &))
{
    g_watcher = watcher;
}

} // namespace PictureBudget
