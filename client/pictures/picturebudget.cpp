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
#include <QMutex>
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
#include <deque>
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

// What a decode holds at most besides what varies with the picture (a
// JPEG's coefficients, the copy a GIF's reader keeps): the decoded picture
// at its largest and its reader's rows and sums. Fixed by the bounds on
// sizes, so checked here once rather than for each picture.
const qint64 kMaxPictureBytes = kMaxDecodedPixels * 4;
// A PNG: the picture, the sums of the shrinking (16 bytes a target pixel,
// as if interlaced: the target's height of them), our rows and the
// library's (PngScaler counts and caps these).
const qint64 kMostPngBytes = kMaxPictureBytes + kMaxDecodedPixels * 16 + kMaxSide * 8
    + kMaxSide * PngScaler::kLibraryBytesPerColumn + PngScaler::kLibraryWorkingBytes;
static_assert(kMostPngBytes <= kMaxDecodeBytes, "a PNG's decode within the budget");
// A JPEG: the picture, the library's tables and rows and the coefficients
// at their bound.
static_assert(kMaxPictureBytes + kJpegWorkingBytes + kMaxCoefficientBytes <= kMaxDecodeBytes,
              "a JPEG's decode within the budget");
// A GIF or BMP: Qt's whole picture (four bytes a pixel) and the smaller one
// made of it.
const qint64 kMostFullBytes = kMaxFullPixels * 4 + kMaxPictureBytes;
static_assert(kMostFullBytes <= kMaxDecodeBytes, "a GIF's or BMP's decode within the budget");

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

std::atomic<int> g_processorClockReads{0};
std::atomic<int> g_gateWalks{0};

qint64 threadCpuMs()
{
    ++g_processorClockReads;
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A clock read without a system call, to a few milliseconds.
qint64 coarseMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The bound of one decode, the gate's walk of the picture included: once
// it has used kDecodeCpuMs of the thread's processor time, or once the
// application ends, the decode is to stop (and it stays stopped). Asked at
// every read, row and so many steps of a walk, it reads the processor
// clock (a system call) only when the time could be used up: a thread
// uses no more processor time than passes, so until what is left of it
// has passed on the coarse clock, none can be missing.
class DecodeClock
{
public:
    DecodeClock()
        : m_startMs(threadCpuMs())
        , m_lookAtMs(coarseMs() + kDecodeCpuMs)
    {
    }

    // Why the decode is to stop now; empty while it may go on.
    QString cut()
    {
        if (!m_cut.isEmpty())
            return m_cut;
        if (g_ending) {
            m_cut = QStringLiteral("the application ends");
        } else if (coarseMs() >= m_lookAtMs) {
            const qint64 used = threadCpuMs() - m_startMs;
            if (used > kDecodeCpuMs)
                m_cut = QStringLiteral("it took more than %1 ms of processor time").arg(kDecodeCpuMs);
            else
                m_lookAtMs = coarseMs() + kDecodeCpuMs - used + 1;
        }
        return m_cut;
    }

    // Why it was cut short; empty when it was not.
    QString cutShort() const { return m_cut; }

    PictureSniffer::GiveUp giveUp()
    {
        return [this] { return !cut().isEmpty(); };
    }

private:
    qint64 m_startMs;
    qint64 m_lookAtMs; // the coarse clock's time from which the processor time may be used up
    QString m_cut;
};

// The bytes of one decode, without the picture's metadata, read in place: a
// device of our own, which every image reader reads through (Qt's JPEG
// reader reads a QBuffer's memory directly, never asking the device). Once
// the decode's clock cuts it, the reader finds no more data (and our JPEG
// reader, which asks at every row, stops) and its picture is dropped.
class GuardedDevice : public QIODevice
{
public:
    GuardedDevice(const KeptBytes &bytes, DecodeClock &clock)
        : m_bytes(bytes)
        , m_clock(clock)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    qint64 size() const override { return m_bytes.size(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (!m_clock.cut().isEmpty())
            return -1;
        // A reader may have sought past the end.
        const qint64 n = qBound<qint64>(0, m_bytes.size() - pos(), maxSize);
        return n > 0 ? m_bytes.read(int(pos()), data, int(n)) : 0;
    }

    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const KeptBytes m_bytes;
    DecodeClock &m_clock;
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

// A GIF whose first frame restores what lies under it: Qt's reader keeps a
// copy of the picture beside it, which the budget may not have room for.
QString gifCopyRefusal(const Checked &checked)
{
    if (!checked.gifCopy)
        return QString();
    const QSize out = decodedSize(checked.format, checked.declared, QSize());
    const qint64 full = pixels(checked.declared) * 4;
    const qint64 held = 2 * full + (out != checked.declared ? pixels(out) * 4 : 0);
    if (held <= kMaxDecodeBytes)
        return QString();
    return QStringLiteral("its decode would hold %1 bytes (at most %2)").arg(held).arg(kMaxDecodeBytes);
}

// A PNG chunk its decoder holds whole before it reads it, above what the
// decoder may hold.
QString pngChunkRefusal(const PictureSniffer::DecoderBytes &input)
{
    if (input.largestWholeChunk <= PngScaler::kMaxChunkBytes)
        return QString();
    return QStringLiteral("a PNG chunk of %1 bytes, which its decoder holds whole (at most %2)")
        .arg(input.largestWholeChunk).arg(PngScaler::kMaxChunkBytes);
}

QString metadataRefusal(const PictureSniffer::DecoderBytes &input)
{
    if (input.dropped <= kMaxMetadataChunks)
        return QString();
    return QStringLiteral("more than %1 text and metadata chunks").arg(kMaxMetadataChunks);
}

// Reads what the header says of the bytes the decoder will read (the
// picture without its metadata, read in place), walking the picture twice
// within the decode's `clock`, and checks what its decode would hold.
Checked check(const QByteArray &bytes, DecodeClock &clock)
{
    ++g_gateWalks;
    Checked checked;
    checked.format = PictureSniffer::formatOf(bytes);
    if (checked.format == Format::Unknown) {
        checked.refusal = QStringLiteral("not a PNG, JPEG, GIF or BMP picture");
        return checked;
    }
    const PictureSniffer::GiveUp giveUp = clock.giveUp();
    const PictureSniffer::DecoderBytes kept
        = PictureSniffer::decoderBytes(bytes, checked.format, kMaxMetadataChunks, giveUp);
    checked.refusal = clock.cut();
    if (checked.refusal.isEmpty())
        checked.refusal = metadataRefusal(kept);
    if (checked.refusal.isEmpty())
        checked.refusal = pngChunkRefusal(kept);
    if (!checked.refusal.isEmpty())
        return checked;
    checked.input = KeptBytes(bytes, kept.spans);
    checked.gifCopy = checked.format == Format::Gif && PictureSniffer::gifRestoresUnderFirstFrame(bytes, giveUp);
    if (checked.format == Format::Jpeg)
        checked.layout = PictureSniffer::jpegLayout(checked.input, giveUp);
    checked.refusal = clock.cut();
    if (checked.refusal.isEmpty() && checked.format == Format::Jpeg && !checked.layout.valid)
        checked.refusal = QStringLiteral("damaged JPEG markers");
    if (!checked.refusal.isEmpty())
        return checked;
    checked.declared = checked.format == Format::Jpeg ? checked.layout.size
                                                      : PictureSniffer::declaredSize(checked.input, checked.format);
    checked.refusal = sizeRefusal(checked.format, checked.declared);
    if (checked.refusal.isEmpty() && checked.format == Format::Jpeg)
        checked.refusal = jpegRefusal(checked.layout);
    if (checked.refusal.isEmpty())
        checked.refusal = gifCopyRefusal(checked);
    return checked;
}

// Whether `bytes` are a picture's own memory, not bytes of someone else's
// that it only points at (QByteArray::fromRawData), which their owner may
// change.
bool ownsItsBytes(const QByteArray &bytes)
{
    QByteArray shared = bytes;
    return !shared.isEmpty() && shared.data_ptr()->isMutable();
}

// The gate's verdicts on the pictures it accepted last on its own
// (refusal(), which the fetcher's refusalLater() runs), so that a decode of
// the very same bytes, handed on shared rather than copied, takes the
// verdict instead of walking the picture a second time. A verdict holds its
// bytes, so no other picture comes to lie where they lie while it is kept,
// and bytes that are shared never change. A verdict goes once nobody else
// holds its bytes, or after kKeptVerdicts newer ones.
class Verdicts
{
public:
    static const size_t kKeptVerdicts = 16;

    void keep(const QByteArray &bytes, const Checked &checked)
    {
        if (!checked.refusal.isEmpty() || !ownsItsBytes(bytes))
            return;
        QMutexLocker locked(&m_lock);
        dropUnheld();
        m_kept.push_back(checked);
        if (m_kept.size() > kKeptVerdicts)
            m_kept.pop_front();
    }

    // The verdict on `bytes`, when one is kept; into `checked`.
    bool find(const QByteArray &bytes, Checked *checked)
    {
        QMutexLocker locked(&m_lock);
        dropUnheld();
        for (const Checked &kept : m_kept) {
            if (kept.input.isOf(bytes)) {
                *checked = kept;
                return true;
            }
        }
        return false;
    }

private:
    void dropUnheld()
    {
        m_kept.erase(std::remove_if(m_kept.begin(), m_kept.end(),
                                    [](const Checked &kept) { return kept.input.heldAlone(); }),
                     m_kept.end());
    }

    QMutex m_lock;
    std::deque<Checked> m_kept;
};

Verdicts &verdicts()
{
    static Verdicts kept;
    return kept;
}

// The gate's verdict on `bytes`: the one kept, or a new walk within `clock`.
Checked judged(const QByteArray &bytes, DecodeClock &clock)
{
    Checked checked;
    if (verdicts().find(bytes, &checked))
        return checked;
    return check(bytes, clock);
}

// What the gate judged of a JPEG, which its decoder is held to: no other
// frame, no more scans, and coefficients kept for the whole picture only
// where the gate counted them; and the device's cut.
JpegReader::Limits jpegLimits(DecodeClock &clock, const Checked &checked)
{
    JpegReader::Limits limits;
    limits.frame = checked.declared;
    limits.maxScans = checked.layout.scans;
    limits.maxCoefficientBytes = checked.layout.buffersCoefficients ? checked.layout.coefficientBytes : 0;
    limits.maxWorkingBytes = kJpegWorkingBytes;
    limits.cut = [&clock] { return clock.cut(); };
    return limits;
}

// A JPEG to shrink decodes in full, its rows averaged into the smaller
// picture as they come: decoded at a fraction of its size, the library
// filters otherwise than an area average and loses fine detail.
QImage readJpeg(GuardedDevice &device, DecodeClock &clock, const Checked &checked, const QSize &size,
                QString *error)
{
    const JpegReader::Limits limits = jpegLimits(clock, checked);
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
QImage readAt(GuardedDevice &device, DecodeClock &clock, const Checked &checked, const QSize &size,
              QString *error)
{
    if (checked.format == Format::Png)
        return PngScaler::read(&device, size, kMaxSide, error);
    if (checked.format == Format::Jpeg)
        return readJpeg(device, clock, checked, size, error);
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
    DecodeClock clock;
    return check(bytes, clock).declared;
}

QString refusal(const QByteArray &bytes)
{
    DecodeClock clock;
    const Checked checked = check(bytes, clock);
    verdicts().keep(bytes, checked);
    return checked.refusal;
}

bool acceptable(const QByteArray &bytes)
{
    return refusal(bytes).isEmpty();
}

namespace {

// Decodes what the gate judged, within what is left of `clock`.
QImage decodeChecked(const Checked &checked, DecodeClock &clock, const QSize &fit, const QString &origin)
{
    const QString from = origin.isEmpty() ? QStringLiteral("from the server") : origin;
    if (!checked.refusal.isEmpty()) {
        qWarning().noquote() << QStringLiteral("picture %1 refused: %2").arg(from, checked.refusal);
        return QImage();
    }
    GuardedDevice device(checked.input, clock);
    if (auto *watcher = g_watcher.load())
        watcher(checked.declared);
    QString error;
    const QSize size = decodedSize(checked.format, checked.declared, fit);
    const QImage image = resized(readAt(device, clock, checked, size, &error), size);
    if (!clock.cutShort().isEmpty()) {
        qWarning().noquote() << QStringLiteral("picture %1 dropped: %2").arg(from, clock.cutShort());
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
    DecodeClock clock;
    return decodeChecked(judged(bytes, clock), clock, fit, origin);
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
        DecodeClock clock;
        const Checked checked = judged(bytes, clock);
        return decodeChecked(checked, clock, checked.declared.scaled(area, Qt::KeepAspectRatioByExpanding),
                             QString());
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

int processorClockReads()
{
    return g_processorClockReads;
}

int gateWalks()
{
    return g_gateWalks;
}

} // namespace PictureBudget
