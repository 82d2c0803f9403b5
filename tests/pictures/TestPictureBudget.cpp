#include "client/pictures/areascaler.h"
#include "client/pictures/jpegreader.h"
#include "client/pictures/picturebudget.h"
#include "client/pictures/picturedecodewatch.h"
#include "client/pictures/picturesniffer.h"
#include "client/pictures/pngscaler.h"
#include "tests/support/craftedpictures.h"
#include "tests/support/processmeter.h"
#include "tests/support/shrinkquality.h"
#include "tests/support/testmain.h"

#include <QBuffer>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QThread>
#include <QTemporaryDir>
#include <QtTest>

#include <malloc.h>

#include <cstdio> // jpeglib.h needs FILE
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>

#include <jpeglib.h>

namespace {

using CraftedPictures::bigEndian;
using CraftedPictures::gif;
using CraftedPictures::iconAround;
using CraftedPictures::jpeg;
using CraftedPictures::littleEndian;
using CraftedPictures::pngChunk;
using CraftedPictures::withRepeatedScan;

// A PNG that declares width x height RGB pixels and holds none: all a reader
// needs to tell the size, and all a bomb needs to send first.
QByteArray pngDeclaring(int width, int height)
{
    const QByteArray ihdr = bigEndian(quint32(width)) + bigEndian(quint32(height))
        + QByteArray("\x08\x02\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", QByteArray())
        + pngChunk("IEND", QByteArray());
}

QByteArray png(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A smooth picture with some of everything a picture has: colour
// gradients in both directions and, in `format` with alpha, a gradient of
// transparency.
QImage gradient(const QSize &size, QImage::Format format)
{
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            image.setPixel(x, y, qRgba(x * 255 / size.width(), y * 255 / size.height(),
                                       (x + y) * 127 / (size.width() + size.height()) + 64,
                                       255 - x * 191 / size.width()));
        }
    }
    // A palette picture without dithering: its dots would stand for the
    // scaling methods' differences rather than for the picture.
    return image.convertToFormat(format, Qt::ThresholdDither | Qt::AvoidDither);
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// An Adam7-interlaced 8-bit RGB PNG of `image` (Qt writes none).
QByteArray interlacedPng(const QImage &image)
{
    static const int pass[7][4] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                                   {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}}; // row, column, steps
    QByteArray raw;
    for (const auto &p : pass) {
        if (p[1] >= image.width())
            continue;
        for (int y = p[0]; y < image.height(); y += p[2]) {
            raw += '\0';
            for (int x = p[1]; x < image.width(); x += p[3]) {
                const QRgb c = image.pixel(x, y);
                raw += char(qRed(c));
                raw += char(qGreen(c));
                raw += char(qBlue(c));
            }
        }
    }
    const QByteArray ihdr = bigEndian(quint32(image.width())) + bigEndian(quint32(image.height()))
        + QByteArray("\x08\x02\x00\x00\x01", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr)
        + pngChunk("IDAT", qCompress(raw).mid(4)) + pngChunk("IEND", QByteArray());
}

// Compresses `width` x `height` pixels of four samples each, asking
// `rowAt` for each row; `setUp` sets the colour space and anything else
// after the defaults.
QByteArray compressedJpeg(int width, int height, const std::function<void(jpeg_compress_struct &)> &setUp,
                          const std::function<JSAMPROW(int)> &rowAt)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&info, &out, &outSize);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 4;
    setUp(info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW line = rowAt(int(info.next_scanline));
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    const QByteArray bytes(reinterpret_cast<const char *>(out), int(outSize));
    std::free(out);
    return bytes;
}

// A JPEG of `image` in four components, inverted CMYK as Adobe's programs
// write it (Qt writes none): no black, and the colour as its inverted inks.
QByteArray cmykJpeg(const QImage &image)
{
    std::vector<JSAMPLE> row(size_t(image.width()) * 4);
    const auto setUp = [](jpeg_compress_struct &info) {
        info.in_color_space = JCS_CMYK;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, 90, TRUE);
    };
    return compressedJpeg(image.width(), image.height(), setUp, [&](int y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            const JSAMPLE inks[4] = {JSAMPLE(qRed(c)), JSAMPLE(qGreen(c)), JSAMPLE(qBlue(c)), 255};
            std::copy(inks, inks + 4, row.begin() + x * 4);
        }
        return row.data();
    });
}

// The mean and the largest difference of a channel between two pictures of
// one size, compared premultiplied, as they are painted.
struct Difference
{
    double mean = 0;
    int largest = 0;
};

Difference difference(const QImage &a, const QImage &b)
{
    const QImage pa = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage pb = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    Difference d;
    qint64 total = 0;
    for (int y = 0; y < pa.height(); ++y) {
        for (int x = 0; x < pa.width(); ++x) {
            const QRgb p = pa.pixel(x, y), q = pb.pixel(x, y);
            for (const int channel : {qAbs(qRed(p) - qRed(q)), qAbs(qGreen(p) - qGreen(q)),
                                      qAbs(qBlue(p) - qBlue(q)), qAbs(qAlpha(p) - qAlpha(q))}) {
                total += channel;
                d.largest = qMax(d.largest, channel);
            }
        }
    }
    d.mean = double(total) / (4.0 * pa.width() * pa.height());
    return d;
}

int bigEndian16Of(const QByteArray &bytes, int at)
{
    return quint8(bytes.at(at)) << 8 | quint8(bytes.at(at + 1));
}

QImage noise(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = random.generate() | 0xff000000u;
    }
    return image;
}

// An RGB PNG of `image` whose compressed data goes on after the last row
// with `tailMiB` MiB of zeros; `rowsEnd` is where the rows' data ends.
QByteArray pngWithTail(const QImage &image, int tailMiB, int *rowsEnd)
{
    return CraftedPictures::rgbPng(image.width(), image.height(), [&image](int y, char *rgb) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            *rgb++ = char(qRed(c));
            *rgb++ = char(qGreen(c));
            *rgb++ = char(qBlue(c));
        }
    }, tailMiB, rowsEnd);
}

qint64 threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Spends a little more processor time than a decode may have: a decode
// started with it can only be cut short.
void burnADecodesTime(const QSize &)
{
    const qint64 until = threadCpuMs() + PictureBudget::kDecodeCpuMs + 50;
    while (threadCpuMs() < until) {
    }
}

// Spends what is left of a decode's processor time after the gate's walk,
// less a margin (set by the test).
qint64 g_burnMs = 0;

void burnTheRestOfADecodesTime(const QSize &)
{
    const qint64 until = threadCpuMs() + g_burnMs;
    while (threadCpuMs() < until) {
    }
}

// `bmp` stored with its top row first: its height in the header negated.
QByteArray topRowFirst(const QByteArray &bmp)
{
    const qint32 height = qFromLittleEndian<qint32>(bmp.constData() + 22);
    return bmp.left(22) + littleEndian(quint32(-height), 4) + bmp.mid(26);
}

// A device that counts the bytes read from it.
class CountingBuffer : public QBuffer
{
public:
    explicit CountingBuffer(const QByteArray &bytes)
    {
        setData(bytes);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    qint64 bytesRead = 0;

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 got = QBuffer::readData(data, maxSize);
        bytesRead += qMax<qint64>(got, 0);
        return got;
    }
};

// A JPEG of `image` whose luma is sampled `h` x `v` times the chroma (2 x 2:
// 4:2:0, 1 x 1: 4:4:4), progressive or sequential, as cameras and
// screenshot tools write them.
QByteArray sampledJpeg(const QImage &rgb32, int h, int v, bool progressive)
{
    const QImage image = rgb32.convertToFormat(QImage::Format_RGB32);
    const auto setUp = [=](jpeg_compress_struct &info) {
        info.in_color_space = JCS_EXT_BGRX;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, 90, TRUE);
        info.comp_info[0].h_samp_factor = h;
        info.comp_info[0].v_samp_factor = v;
        if (progressive)
            jpeg_simple_progression(&info);
    };
    return compressedJpeg(image.width(), image.height(), setUp,
                          [&](int y) { return const_cast<JSAMPROW>(image.constScanLine(y)); });
}

QImage flatImage(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0x30, 0x70, 0xB0));
    return image;
}

// The progressive screenshots a store server sends: 3840x2160 in 4:2:0
// (24,883,200 bytes of coefficients) and 2560x1440 in 4:4:4 (22,118,400).
const QByteArray &screenshot4k()
{
    static const QByteArray bytes = sampledJpeg(ShrinkQuality::screenshot(QSize(3840, 2160)), 2, 2, true);
    return bytes;
}

const QByteArray &screenshot1440()
{
    static const QByteArray bytes = sampledJpeg(ShrinkQuality::screenshot(QSize(2560, 1440)), 1, 1, true);
    return bytes;
}

// `bytes` followed by zeros up to `size` bytes, which the decoder is handed
// too (nothing after the end of a picture is left out).
QByteArray paddedTo(const QByteArray &bytes, int size)
{
    return bytes + QByteArray(size - bytes.size(), '\0');
}

// `jpeg` with an EXIF segment after its start marker, which the gate leaves
// out.
QByteArray withExif(const QByteArray &jpeg)
{
    return jpeg.left(2) + QByteArray("\xFF\xE1\x00\x0A" "Exif\0\0ab", 12) + jpeg.mid(2);
}

// `png` with a text chunk after its header, which the gate leaves out.
QByteArray withText(const QByteArray &png)
{
    const int afterHeader = 8 + 12 + 13;
    return png.left(afterHeader) + pngChunk("tEXt", QByteArray("k\0text", 6)) + png.mid(afterHeader);
}

// A 16-bit RGB PNG of width x height whose red, green and blue samples are
// `samples(x, y, channel)`.
QByteArray sixteenBitPng(int width, int height, const std::function<quint16(int, int, int)> &samples)
{
    QByteArray raw;
    for (int y = 0; y < height; ++y) {
        raw += '\0';
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c)
                raw += bigEndian(samples(x, y, c)).mid(2);
        }
    }
    const QByteArray ihdr = bigEndian(quint32(width)) + bigEndian(quint32(height)) + QByteArray("\x10\x02\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", qCompress(raw).mid(4))
        + pngChunk("IEND", QByteArray());
}

// What a decode adds to the process's peak resident memory, in kB, and the
// processor time it took.
struct Held
{
    qint64 addedKb = 0;
    qint64 cpuMs = 0;
};

Held heldBy(const std::function<QImage()> &decode, QImage *image)
{
    malloc_trim(0);
    ProcessMeter::resetPeakRss();
    const qint64 beforeKb = ProcessMeter::rssKb();
    const qint64 beforeMs = threadCpuMs();
    *image = decode();
    return Held{ProcessMeter::peakRssKb() - beforeKb, threadCpuMs() - beforeMs};
}

} // namespace

class TestPictureBudget : public QObject
{
    Q_OBJECT
private slots:
    // First: no earlier case has started threads of Qt's global pool.
    void shrinkingStartsNoThread();
    void smoothScalingRunsOnOnePoolThread();
    void budget_data();
    void budget();
    void decodesWithinBudgetScaledToFit();
    void shrinksWhileDecoding_data();
    void shrinksWhileDecoding();
    void shrinksByArea_data();
    void shrinksByArea();
    void damagedPngDoesNotDecode();
    void decodeLaterDeliversOnTheCallersThread();
    void decodeLaterDropsTheAnswerOfAGoneReceiver();
    void formatsByContent_data();
    void formatsByContent();
    void fileFormatByContentNotName();
    void gifDecodesNoLargerThanDeclared();
    void jpegLayout_data();
    void jpegLayout();
    void jpegCostBounded_data();
    void jpegCostBounded();
    void jpegDecoderHeldToTheJudgedLayout_data();
    void jpegDecoderHeldToTheJudgedLayout();
    void pngStopsReadingAtTheLastRow();
    void slowPictureHoldsNoOther();
    void endingCutsARunningDecodeShort_data();
    void endingCutsARunningDecodeShort();
    void jpegRowsComeTopDownUntilCut();
    void decodeIsCutAfterItsProcessorTime_data();
    void decodeIsCutAfterItsProcessorTime();
    void metadataNeverReachesTheDecoder_data();
    void metadataNeverReachesTheDecoder();
    void craftedPicturesStayWithinTheBudget_data();
    void craftedPicturesStayWithinTheBudget();
    void fuzzTargetPassesTheCraftedPictures();
    void decodesHoldWithinTheBudget_data();
    void decodesHoldWithinTheBudget();
    void progressiveScreenshotsShown_data();
    void progressiveScreenshotsShown();
    void coefficientsCountedAsTheDecoderPadsThem_data();
    void coefficientsCountedAsTheDecoderPadsThem();
    void sixteenBitSamplesRoundedAsQtRoundsThem();
    void areaScalerNeverEnlarges();
    void pngLibraryHeldToItsAllowance_data();
    void pngLibraryHeldToItsAllowance();
    void processorClockReadSeldom();
    void walksGiveUpWhenAsked();
    void walkCountsAgainstTheDecodesTime();
    void gateWalksAFetchedPictureOnce();
    void coveringSizeFromTheFrameWhereverItLies();
};

// A large picture is shrunk on the decoding thread alone: Qt's smooth
// scaling would hand it to the threads of its global pool, and wait for them
// in a way that can write to the caller's stack after it has returned.
void TestPictureBudget::shrinkingStartsNoThread()
{
    const QByteArray bmp = encoded(gradient(QSize(2048, 2048), QImage::Format_RGB32), "BMP");
    const QByteArray transparentGif = gif(QSize(2048, 2048), QSize(1, 1), true);
    const QByteArray jpg = jpeg(gradient(QSize(1000, 1000), QImage::Format_RGB32), false);
    // Larger than a decode may be: shrunk while it decodes.
    const QByteArray largeJpg = jpeg(gradient(QSize(2500, 2000), QImage::Format_RGB32), false);
    const int threads = ProcessMeter::threads();
    QCOMPARE(PictureBudget::decode(bmp).size(), QSize(1024, 1024));
    QCOMPARE(PictureBudget::decode(transparentGif, QSize(248, 135)).size(), QSize(135, 135));
    QCOMPARE(PictureBudget::decode(jpg, QSize(600, 600)).size(), QSize(600, 600));
    QCOMPARE(PictureBudget::decode(largeJpg, QSize(600, 600)).size(), QSize(600, 480));
    QCOMPARE(PictureBudget::decode(largeJpg).size(), QSize(1144, 915));
    QCOMPARE(ProcessMeter::threads(), threads);
}

// Qt would split this scaling among as many threads of its pool as there
// are cores; one of them scales it alone.
void TestPictureBudget::smoothScalingRunsOnOnePoolThread()
{
    const QImage large = gradient(QSize(2048, 1024), QImage::Format_RGB32);
    const int threads = ProcessMeter::threads();
    const QImage scaled = PictureBudget::smoothScaled(large, QSize(700, 700), Qt::KeepAspectRatio);
    QVERIFY2(ProcessMeter::threads() <= threads + 1, qPrintable(QString::number(ProcessMeter::threads() - threads)));
    QCOMPARE(scaled.size(), QSize(700, 350));
    QCOMPARE(scaled, large.scaled(700, 350, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void TestPictureBudget::budget_data()
{
    QTest::addColumn<QSize>("declared");
    QTest::addColumn<bool>("fits");
    QTest::newRow("4096 x 4096, the whole budget") << QSize(4096, 4096) << true;
    QTest::newRow("8192 x 2048") << QSize(8192, 2048) << true;
    QTest::newRow("4097 x 4096, one row too many") << QSize(4097, 4096) << false;
    QTest::newRow("8193 x 1, a side too long") << QSize(8193, 1) << false;
    QTest::newRow("20000 x 20000") << QSize(20000, 20000) << false;
    QTest::newRow("65535 x 65535, product beyond 32 bits") << QSize(65535, 65535) << false;
    QTest::newRow("0 x 10") << QSize(0, 10) << false;
}

void TestPictureBudget::budget()
{
    QFETCH(QSize, declared);
    QFETCH(bool, fits);
    QCOMPARE(PictureBudget::fits(declared), fits);
    const QByteArray header = pngDeclaring(declared.width(), declared.height());
    QCOMPARE(PictureBudget::declaredSize(header), declared.isEmpty() ? QSize() : declared);
    QCOMPARE(PictureBudget::acceptable(header), fits);
    if (!fits) {
        // Refused from the header: a decode would have failed later, and
        // only after allocating the declared pixels.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("beyond the budget|declares no size")));
        QVERIFY(PictureBudget::decode(header).isNull());
    }
}

void TestPictureBudget::decodesWithinBudgetScaledToFit()
{
    const QByteArray bytes = png(QSize(300, 100));
    QCOMPARE(PictureBudget::decode(bytes).size(), QSize(300, 100));
    QCOMPARE(PictureBudget::decode(bytes, QSize(64, 64)).size(), QSize(64, 21));
    QCOMPARE(PictureBudget::decode(bytes, QSize(600, 600)).size(), QSize(600, 200));
    // A PNG read at its own size holds exactly the pixels Qt's reader sees.
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_Indexed8}) {
        const QByteArray picture = encoded(gradient(QSize(300, 100), format), "PNG");
        QCOMPARE(difference(PictureBudget::decode(picture), QImage::fromData(picture)).largest, 0);
    }
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refused: not a PNG, JPEG, GIF or BMP")));
    QVERIFY(PictureBudget::decode("not a picture").isNull());
}

// A large picture shrunk while it decodes (a PNG averaged row by row, a
// JPEG decoded at a fraction) looks like the full picture scaled down.
void TestPictureBudget::shrinksWhileDecoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("fit");
    QTest::addColumn<QSize>("shown");
    const QSize size(1500, 1000); // above 2^20 pixels
    const QImage rgb = gradient(size, QImage::Format_RGB32);
    QTest::newRow("PNG, RGB") << encoded(rgb, "PNG") << QSize(64, 64) << QSize(64, 42);
    QTest::newRow("PNG, with alpha") << encoded(gradient(size, QImage::Format_ARGB32), "PNG")
                                     << QSize(100, 100) << QSize(100, 66);
    QTest::newRow("PNG, grey") << encoded(gradient(size, QImage::Format_Grayscale8), "PNG")
                               << QSize(64, 64) << QSize(64, 42);
    QTest::newRow("PNG, 16 bits a channel") << encoded(gradient(size, QImage::Format_RGBA64), "PNG")
                                            << QSize(64, 64) << QSize(64, 42);
    QTest::newRow("PNG, palette") << encoded(gradient(size, QImage::Format_Indexed8), "PNG")
                                  << QSize(64, 64) << QSize(64, 42);
    QTest::newRow("PNG, interlaced") << interlacedPng(rgb) << QSize(64, 64) << QSize(64, 42);
    QTest::newRow("PNG, interlaced, odd size") << interlacedPng(gradient(QSize(1501, 1003), QImage::Format_RGB32))
                                               << QSize(64, 64) << QSize(64, 42);
    QTest::newRow("PNG, one side shrunk") << encoded(rgb, "PNG") << QSize(600, 100) << QSize(150, 100);
    QTest::newRow("JPEG") << encoded(rgb, "JPEG") << QSize(64, 64) << QSize(64, 42);
}

void TestPictureBudget::shrinksWhileDecoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, fit);
    QFETCH(QSize, shown);
    const QImage full = QImage::fromData(bytes);
    QVERIFY(!full.isNull());
    const QImage shrunk = PictureBudget::decode(bytes, fit);
    QCOMPARE(shrunk.size(), shown);
    const QImage expected = full.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Qt scales with a filter of its own, the PNG reader averages boxes: the
    // two part most at the edges and at the steps of a palette.
    const Difference d = difference(shrunk, expected);
    const QString figures = QStringLiteral("mean %1, largest %2").arg(d.mean).arg(d.largest);
    QVERIFY2(d.mean <= 1.5 && d.largest <= 32, qPrintable(figures));
}

// A screenshot shrunk to the sizes the store shows pictures at follows the
// exact area average of the full picture: text strokes, thin lines and
// hatching keep their weight and place, whichever reader shrinks it.
void TestPictureBudget::shrinksByArea_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("fit");
    const QImage picture = ShrinkQuality::screenshot(QSize(641, 401));
    QImage fading = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < fading.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(fading.scanLine(y));
        for (int x = 0; x < fading.width(); ++x)
            line[x] = (line[x] & 0xffffff) | QRgb(255 - x * 255 / fading.width()) << 24;
    }
    const QList<QPair<const char *, QByteArray>> pictures = {
        {"PNG", encoded(picture, "PNG")},
        {"PNG, fading to transparent", encoded(fading, "PNG")},
        {"PNG, interlaced", interlacedPng(picture)},
        {"JPEG", encoded(picture, "JPEG")},
        {"JPEG, progressive", jpeg(picture, true)},
        {"JPEG, grey", encoded(picture.convertToFormat(QImage::Format_Grayscale8), "JPEG")},
        {"JPEG, CMYK", cmykJpeg(picture)},
        {"BMP", encoded(picture, "BMP")}};
    const QList<QPair<const char *, QSize>> fits = {
        {"card", QSize(248, 135)}, {"detail", QSize(300, 238)}, {"icon", QSize(34, 34)}, {"two thirds", QSize(427, 267)}};
    for (const auto &picture : pictures) {
        for (const auto &fit : fits)
            QTest::addRow("%s, %s", picture.first, fit.first) << picture.second << fit.second;
    }
}

void TestPictureBudget::shrinksByArea()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, fit);
    const QImage full = QImage::fromData(bytes);
    const QImage shrunk = PictureBudget::decode(bytes, fit);
    QCOMPARE(shrunk.size(), full.size().scaled(fit, Qt::KeepAspectRatio));
    const double psnr = ShrinkQuality::psnr(shrunk, ShrinkQuality::areaAverage(full, shrunk.size()));
    QVERIFY2(psnr >= 48, qPrintable(QStringLiteral("%1 dB").arg(psnr)));
}

// A PNG cut short, or with a damaged row, decodes to nothing rather than
// to part of a picture or a crash.
void TestPictureBudget::damagedPngDoesNotDecode()
{
    const QByteArray bytes = encoded(gradient(QSize(1500, 1000), QImage::Format_RGB32), "PNG");
    QByteArray damaged = bytes;
    damaged[damaged.size() / 2] = char(damaged.at(damaged.size() / 2) ^ 0x55);
    for (const QByteArray &broken : {bytes.left(bytes.size() / 2), damaged}) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("does not decode")));
        QVERIFY(PictureBudget::decode(broken, QSize(64, 64)).isNull());
    }
    QCOMPARE(PictureBudget::decode(bytes, QSize(64, 64)).size(), QSize(64, 42));
}

void TestPictureBudget::decodeLaterDeliversOnTheCallersThread()
{
    QObject receiver;
    QImage result;
    QThread *deliveredOn = nullptr;
    bool done = false;
    PictureBudget::decodeLater(png(QSize(200, 200)), QSize(50, 50), &receiver, [&](const QImage &image) {
        result = image;
        deliveredOn = QThread::currentThread();
        done = true;
    });
    QTRY_VERIFY(done);
    QCOMPARE(result.size(), QSize(50, 50));
    QCOMPARE(deliveredOn, QThread::currentThread());
}

void TestPictureBudget::decodeLaterDropsTheAnswerOfAGoneReceiver()
{
    auto *gone = new QObject;
    QObject stays;
    int goneCalls = 0;
    bool staysDone = false;
    PictureBudget::decodeLater(png(QSize(20, 20)), QSize(), gone, [&](const QImage &) { ++goneCalls; });
    delete gone;
    // Neither answer is delivered before the event loop runs, so the gone
    // receiver's is dropped whichever decode ends first.
    PictureBudget::decodeLater(png(QSize(20, 20)), QSize(), &stays, [&](const QImage &) { staysDone = true; });
    QTRY_VERIFY(staysDone);
    QCOMPARE(goneCalls, 0);
}

// What a picture is comes from its first bytes alone. Containers whose
// directory declares one size and which may hold a picture of any other
// size (icons, cursors) are refused, whatever they hold, and so is every
// format the budget does not know.
void TestPictureBudget::formatsByContent_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("declared");
    QTest::addColumn<bool>("accepted");
    const QSize size(40, 30);
    const QImage image = gradient(size, QImage::Format_RGB32);
    QTest::newRow("PNG") << encoded(image, "PNG") << size << true;
    QTest::newRow("JPEG") << encoded(image, "JPEG") << size << true;
    QTest::newRow("BMP") << encoded(image, "BMP") << size << true;
    QTest::newRow("BMP, top row first") << topRowFirst(encoded(image, "BMP")) << size << true;
    // The decoder makes a picture of the screen's size, whatever the frame says.
    QTest::newRow("GIF, its frame smaller than its screen") << gif(QSize(300, 200), QSize(1, 1)) << QSize(300, 200)
                                                            << true;
    // Without a screen size the decoder sizes the picture by its frames,
    // which may lie anywhere: a screen of 4350 x 0 whose frames reach down
    // to row 30000 decoded at +519 MB.
    QTest::newRow("GIF, a screen of no width") << gif(QSize(0, 2), QSize(3, 1)) << QSize() << false;
    QTest::newRow("GIF, a screen of no height, a frame far down")
        << QByteArray::fromHex("474946383961fe100000800000ff00000000df21f90021fe03616263002c00004c0003003102004c00ffd9030032020000024c0100616263002c00004c00537439747970655f696e666f3b") << QSize() << false;
    QTest::newRow("GIF") << gif(QSize(2, 2), QSize(1, 1)) << QSize(2, 2) << true;
    QTest::newRow("icon around a PNG declaring 8000x8000") << iconAround(pngDeclaring(8000, 8000), 1) << QSize() << false;
    QTest::newRow("icon around a small PNG") << iconAround(encoded(image, "PNG"), 1) << QSize() << false;
    QTest::newRow("cursor around a small PNG") << iconAround(encoded(image, "PNG"), 2) << QSize() << false;
    QTest::newRow("PPM") << encoded(image, "PPM") << QSize() << false;
    QTest::newRow("XPM") << encoded(image, "XPM") << QSize() << false;
    QTest::newRow("WebP") << QByteArray("RIFF\x1a\0\0\0WEBPVP8L\x0d\0\0\0\x2f\x27\xc0\x1d\0\0\0\0\0\0\0\0\0", 34)
                          << QSize() << false;
    QTest::newRow("a PNG after a stray byte") << QByteArray(" ") + encoded(image, "PNG") << QSize() << false;
    // Decoded in full, so held to a smaller budget than a PNG or a JPEG.
    const QByteArray bmpHeader = QByteArray("BM") + littleEndian(54, 4) + littleEndian(0, 4) + littleEndian(54, 4)
        + littleEndian(40, 4) + littleEndian(3000, 4) + littleEndian(3000, 4) + littleEndian(1, 2) + littleEndian(24, 2)
        + QByteArray(24, '\0');
    QTest::newRow("BMP declaring 3000x3000") << bmpHeader << QSize(3000, 3000) << false;
}

void TestPictureBudget::formatsByContent()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, declared);
    QFETCH(bool, accepted);
    QCOMPARE(PictureBudget::declaredSize(bytes), declared);
    QCOMPARE(PictureBudget::acceptable(bytes), accepted);
    if (!accepted)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refused")));
    const QImage image = PictureBudget::decode(bytes);
    QCOMPARE(image.isNull(), !accepted);
    if (accepted)
        QCOMPARE(image.size(), declared);
}

void TestPictureBudget::fileFormatByContentNotName()
{
    QTemporaryDir dir;
    const QByteArray picture = encoded(gradient(QSize(40, 30), QImage::Format_RGB32), "PNG");
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(QStringLiteral("icon.png"), iconAround(picture, 1));
    write(QStringLiteral("picture.ico"), picture);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("icon.png refused")));
    QVERIFY(PictureBudget::decodeFile(dir.filePath(QStringLiteral("icon.png"))).isNull());
    QCOMPARE(PictureBudget::decodeFile(dir.filePath(QStringLiteral("picture.ico"))).size(), QSize(40, 30));
}

// A frame larger than the GIF's screen never makes a picture larger than
// the screen the budget was checked on.
void TestPictureBudget::gifDecodesNoLargerThanDeclared()
{
    const QByteArray bytes = gif(QSize(2, 2), QSize(8000, 8000));
    QCOMPARE(PictureBudget::declaredSize(bytes), QSize(2, 2));
    QCOMPARE(PictureBudget::decode(bytes).size(), QSize(2, 2));
}

void TestPictureBudget::jpegLayout_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("scans");
    QTest::addColumn<bool>("progressive");
    // Noise: its coded data is full of stuffed 0xFF bytes, which are no markers.
    const QImage image = noise(QSize(64, 48));
    const QByteArray baseline = jpeg(image, false);
    const int frame = baseline.indexOf("\xFF\xC0");
    const QByteArray frameSegment = baseline.mid(frame, 2 + bigEndian16Of(baseline, frame + 2));
    QTest::newRow("baseline") << baseline << true << 1 << false;
    QTest::newRow("progressive") << jpeg(image, true) << true << 10 << true;
    QTest::newRow("progressive, grey") << jpeg(image.convertToFormat(QImage::Format_Grayscale8), true)
                                       << true << 6 << true;
    QTest::newRow("cut short") << baseline.left(baseline.size() / 2) << true << 1 << false;
    QTest::newRow("last scan repeated") << withRepeatedScan(jpeg(image, true), 50) << true << 60 << true;
    QTest::newRow("two frames") << baseline.left(frame) + frameSegment + baseline.mid(frame) << false << 0 << false;
    QTest::newRow("scan before the frame") << baseline.left(frame) + baseline.mid(baseline.indexOf("\xFF\xDA"))
                                           << false << 0 << false;
    QTest::newRow("not a JPEG") << encoded(image, "PNG") << false << 0 << false;
    QTest::newRow("a segment shorter than its length field")
        << CraftedPictures::withHiddenScans(baseline) << false << 0 << false;
}

void TestPictureBudget::jpegLayout()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QFETCH(int, scans);
    QFETCH(bool, progressive);
    const PictureSniffer::JpegLayout layout = PictureSniffer::jpegLayout(bytes);
    QCOMPARE(layout.valid, valid);
    if (!valid)
        return;
    QCOMPARE(layout.scans, scans);
    QCOMPARE(layout.progressive, progressive);
    QCOMPARE(layout.size, QSize(64, 48));
}

// Each scan of a JPEG is one more pass over the whole picture, and a JPEG of
// several scans keeps every coefficient of the picture while it decodes.
void TestPictureBudget::jpegCostBounded_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("accepted");
    const QByteArray progressive = jpeg(noise(QSize(200, 150)), true);
    QImage flat(4096, 4096, QImage::Format_RGB32);
    flat.fill(QColor(0x20, 0x80, 0xC0));
    QTest::newRow("progressive, 10 scans") << progressive << true;
    QTest::newRow("progressive, 32 scans") << withRepeatedScan(progressive, 22) << true;
    QTest::newRow("progressive, 33 scans") << withRepeatedScan(progressive, 23) << false;
    QTest::newRow("progressive, 10,000 scans") << withRepeatedScan(progressive, 9990) << false;
    QTest::newRow("baseline, 4096x4096") << jpeg(flat, false) << true;
    QTest::newRow("progressive, 1024x1024") << jpeg(flat.copy(0, 0, 1024, 1024), true) << true;
    QTest::newRow("progressive, 4096x4096") << jpeg(flat, true) << false;
    // The gate counts the scans of what the decoder reads, once the
    // metadata is left out: there the fill byte before a dropped segment
    // makes the bytes after it a scan.
    const QByteArray flatProgressive = jpeg(flat.copy(0, 0, 256, 256), true);
    const int scans = CraftedPictures::scanCount(flatProgressive);
    QTest::newRow("progressive, 3 scans behind dropped segments")
        << CraftedPictures::withScansBehindDroppedSegments(flatProgressive, 2) << true;
    QTest::newRow("progressive, 32 scans and 23 behind dropped segments")
        << CraftedPictures::withScansBehindDroppedSegments(flatProgressive, PictureBudget::kMaxJpegScans - scans)
        << false;
}

void TestPictureBudget::jpegCostBounded()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, accepted);
    QCOMPARE(PictureBudget::acceptable(bytes), accepted);
    if (!accepted)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refused: a JPEG")));
    QCOMPARE(PictureBudget::decode(bytes, QSize(248, 135)).isNull(), !accepted);
}

// The JPEG decoder is held to what the gate judged of the same bytes, and
// stops wherever it is asked to, also once it has read all its data and
// decodes on without asking for more.
void TestPictureBudget::jpegDecoderHeldToTheJudgedLayout_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<int>("maxScans");
    QTest::addColumn<qint64>("maxCoefficientBytes");
    QTest::addColumn<bool>("cutOnceRead");
    QTest::addColumn<QString>("error"); // part of the decoder's error; empty when it decodes
    const QByteArray progressive = jpeg(noise(QSize(64, 48)), true); // 10 scans
    const qint64 enough = 1024 * 1024;
    // A hundred bytes, decoded row by row.
    const QByteArray readAtOnce = CraftedPictures::jpegOfOneScan(4, 4, 4096, false, true);
    QTest::newRow("as judged") << progressive << QSize(64, 48) << 10 << enough << false << QString();
    QTest::newRow("another frame") << progressive << QSize(48, 64) << 10 << enough << false
                                   << QStringLiteral("another frame");
    QTest::newRow("more scans") << progressive << QSize(64, 48) << 9 << enough << false
                                << QStringLiteral("more scans");
    QTest::newRow("coefficients kept where none were judged")
        << progressive << QSize(64, 48) << 10 << qint64(0) << false << QStringLiteral("coefficients");
    QTest::newRow("a first scan of one component, 4096x4096")
        << CraftedPictures::jpegOfOneScan(4, 1, 4096, false, false) << QSize(4096, 4096) << 1
        << PictureBudget::kMaxCoefficientBytes << false << QStringLiteral("coefficients");
    QTest::newRow("all read at once") << readAtOnce << QSize(4096, 4096) << 1 << qint64(0) << false << QString();
    QTest::newRow("all read at once, then cut") << readAtOnce << QSize(4096, 4096) << 1 << qint64(0) << true
                                                << QStringLiteral("cut");
}

void TestPictureBudget::jpegDecoderHeldToTheJudgedLayout()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, frame);
    QFETCH(int, maxScans);
    QFETCH(qint64, maxCoefficientBytes);
    QFETCH(bool, cutOnceRead);
    QFETCH(QString, error);
    QBuffer device(&bytes);
    QVERIFY(device.open(QIODevice::ReadOnly));
    JpegReader::Limits limits;
    limits.frame = frame;
    limits.maxScans = maxScans;
    limits.maxCoefficientBytes = maxCoefficientBytes;
    limits.cut = [&] { return cutOnceRead && device.atEnd() ? QStringLiteral("cut") : QString(); };
    QString why;
    const QImage image = JpegReader::read(&device, 1, limits, &why);
    QCOMPARE(image.isNull(), !error.isEmpty());
    QVERIFY2(why.contains(error), qPrintable(why));
    if (error.isEmpty())
        QCOMPARE(image.size(), QSize((frame.width() + 7) / 8, (frame.height() + 7) / 8));
}

// Compressed data after the last row (here 256 MiB of zeros) is neither
// read nor inflated.
void TestPictureBudget::pngStopsReadingAtTheLastRow()
{
    const QImage image = gradient(QSize(300, 200), QImage::Format_RGB32);
    int rowsEnd = 0;
    const QByteArray bytes = pngWithTail(image, 256, &rowsEnd);
    QVERIFY(bytes.size() > rowsEnd + 200000);
    CountingBuffer device(bytes);
    QString error;
    const QImage read = PngScaler::read(&device, image.size(), PictureBudget::kMaxSide, &error);
    QVERIFY2(!read.isNull(), qPrintable(error));
    QCOMPARE(difference(read, image).largest, 0);
    QVERIFY2(device.bytesRead <= rowsEnd + 2048, qPrintable(QString::number(device.bytesRead)));
    QCOMPARE(PictureBudget::decode(bytes, QSize(150, 150)).size(), QSize(150, 100));
}

// A picture that takes long to decode holds one decoder; a small one asked
// for after it is delivered first.
void TestPictureBudget::slowPictureHoldsNoOther()
{
    QObject receiver;
    bool slowDone = false, smallDone = false, smallFirst = false;
    PictureBudget::decodeLater(png(QSize(4096, 4096)), QSize(64, 64), &receiver, [&](const QImage &) {
        slowDone = true;
    });
    PictureBudget::decodeLater(png(QSize(20, 20)), QSize(), &receiver, [&](const QImage &) {
        smallDone = true;
        smallFirst = !slowDone;
    });
    QTRY_VERIFY_WITH_TIMEOUT(slowDone && smallDone, 60000);
    QVERIFY(smallFirst);
}

// The end of the application cuts a running decode short rather than wait
// for it, whatever reader decodes it: a helper ends its application as soon
// as a slow picture has started to decode on the worker, and the decode
// reports that it was cut before the end is over. A JPEG of a hundred bytes
// is all read at once: its decoder is stopped while it works on without
// asking for data. (How long the end takes is bench_hostile's to measure.)
void TestPictureBudget::endingCutsARunningDecodeShort_data()
{
    QTest::addColumn<QString>("picture");
    QTest::newRow("PNG") << QStringLiteral("png");
    QTest::newRow("JPEG") << QStringLiteral("jpeg");
    QTest::newRow("JPEG, read at once") << QStringLiteral("jpeg-read-at-once");
}

void TestPictureBudget::endingCutsARunningDecodeShort()
{
    QFETCH(QString, picture);
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(QStringLiteral(ZZ_PICTURE_EXIT_PROBE), {picture});
    QVERIFY(helper.waitForFinished(120000));
    QCOMPARE(helper.exitCode(), 0);
    QCOMPARE(helper.readAllStandardOutput().trimmed(), QByteArray("cut"));
}

// Every reader reads through the guarded device: a decode whose time is
// used up (here by the watcher, which runs as part of the decode) gives
// nothing, whichever format it is.
// The JPEG reader's row form hands every row once, top down, at the full
// size, the pixels Qt's reader makes; it stops where it is cut, also once
// it has read all its data (a progressive JPEG is read whole before its
// first row).
void TestPictureBudget::jpegRowsComeTopDownUntilCut()
{
    QByteArray bytes = jpeg(gradient(QSize(640, 480), QImage::Format_RGB32), true);
    QBuffer device(&bytes);
    QVERIFY(device.open(QIODevice::ReadOnly));
    bool cutOnceRead = false;
    JpegReader::Limits limits;
    limits.frame = QSize(640, 480);
    limits.maxScans = CraftedPictures::scanCount(bytes);
    limits.maxCoefficientBytes = PictureBudget::kMaxCoefficientBytes;
    limits.cut = [&] { return cutOnceRead && device.atEnd() ? QStringLiteral("cut") : QString(); };
    QSize started;
    QImage rows(640, 480, QImage::Format_RGB32);
    int next = 0;
    const auto row = [&](int y, const QRgb *pixels) {
        QCOMPARE(y, next++);
        std::memcpy(rows.scanLine(y), pixels, size_t(rows.bytesPerLine()));
    };
    const auto start = [&](const QSize &size) { started = size; };
    QString error;
    QVERIFY2(JpegReader::readRows(&device, limits, start, row, &error), qPrintable(error));
    QCOMPARE(started, QSize(640, 480));
    QCOMPARE(next, 480);
    QCOMPARE(rows, QImage::fromData(bytes).convertToFormat(QImage::Format_RGB32));
    device.seek(0);
    cutOnceRead = true;
    next = 0;
    QVERIFY(!JpegReader::readRows(&device, limits, start, row, &error));
    QCOMPARE(error, QStringLiteral("cut"));
    QCOMPARE(next, 0);
}

void TestPictureBudget::decodeIsCutAfterItsProcessorTime_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QImage image = gradient(QSize(300, 200), QImage::Format_RGB32);
    QTest::newRow("PNG") << encoded(image, "PNG");
    QTest::newRow("JPEG") << jpeg(image, false);
    QTest::newRow("JPEG, progressive") << jpeg(image, true);
    QTest::newRow("GIF") << gif(QSize(300, 200), QSize(300, 200));
    QTest::newRow("BMP") << encoded(image, "BMP");
}

void TestPictureBudget::decodeIsCutAfterItsProcessorTime()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(!PictureBudget::decode(bytes, QSize(64, 64)).isNull());
    PictureBudget::watchDecodes(burnADecodesTime);
    const auto unwatch = qScopeGuard([] { PictureBudget::watchDecodes(nullptr); });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("dropped: it took more than 2000 ms")));
    QVERIFY(PictureBudget::decode(bytes, QSize(64, 64)).isNull());
}

// Text and metadata chunks are left out of what the decoder reads, whole:
// it reads the picture as if they had never been there, and decodes it.
void TestPictureBudget::metadataNeverReachesTheDecoder_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("plain");
    const QImage image = gradient(QSize(40, 30), QImage::Format_RGB32);
    int rowsEnd = 0;
    const QByteArray png = pngWithTail(image, 0, &rowsEnd);
    const int afterHeader = 8 + 12 + 13;
    const QByteArray text = pngChunk("zTXt", QByteArray("k\0\0", 3) + qCompress(QByteArray(1000, 'z')).mid(4))
        + pngChunk("iCCP", QByteArray("p\0\0\xFF\xFF", 5)) + pngChunk("tEXt", "k\0text");
    QTest::newRow("PNG, text and a colour profile") << png.left(afterHeader) + text + png.mid(afterHeader) << png;
    QTest::newRow("PNG, text after its data") << png.left(png.size() - 12) + text + png.right(12) << png;
    const QByteArray jpg = jpeg(image, false);
    const int tables = jpg.indexOf("\xFF\xDB");
    const QByteArray exif = QByteArray("\xFF\xE1\x00\x08" "Exif\0\0", 10);
    const QByteArray comment = QByteArray("\xFF\xFE\x00\x05" "abc", 7);
    QTest::newRow("JPEG, comments and EXIF")
        << jpg.left(2) + exif + jpg.mid(2, tables - 2) + comment + jpg.mid(tables) << jpg;
    QTest::newRow("JPEG, a comment after its last scan") << jpg.left(jpg.size() - 2) + comment + jpg.right(2) << jpg;
    QTest::newRow("JPEG, untouched") << jpg << jpg;
}

void TestPictureBudget::metadataNeverReachesTheDecoder()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, plain);
    QByteArray decoderSees;
    const PictureSniffer::Format format = PictureSniffer::formatOf(bytes);
    for (const Span &span : PictureSniffer::decoderBytes(bytes, format, 8).spans)
        decoderSees += bytes.mid(span.from, span.length);
    QCOMPARE(decoderSees, plain);
    QCOMPARE(difference(PictureBudget::decode(bytes), QImage::fromData(plain)).largest, 0);
}

// The pictures that once beat the budget, through the gate and the decode
// at the card size, without a target and from a file: each refused, or
// decoded within the memory and processor time of a decode.
void TestPictureBudget::craftedPicturesStayWithinTheBudget_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("refused");
    for (const CraftedPictures::Crafted &picture : CraftedPictures::budgetBreakers())
        QTest::newRow(picture.name) << picture.bytes << QString::fromLatin1(picture.refused);
}

void TestPictureBudget::craftedPicturesStayWithinTheBudget()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, refused);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("picture"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();
    QVERIFY2(PictureBudget::refusal(bytes).contains(refused), qPrintable(PictureBudget::refusal(bytes)));
    const QList<std::function<QImage()>> decodes = {
        [&] { return PictureBudget::decode(bytes, QSize(248, 135)); },
        [&] { return PictureBudget::decode(bytes); },
        [&] { return PictureBudget::decodeFile(path, QSize(248, 135)); },
    };
    for (const auto &decode : decodes) {
        if (!refused.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refused: .*") + refused));
        QImage image;
        const Held held = heldBy(decode, &image);
        const QString figures = QStringLiteral("+%1 kB, %2 ms of processor time").arg(held.addedKb).arg(held.cpuMs);
        QVERIFY2(held.addedKb <= 32 * 1024 && held.cpuMs <= PictureBudget::kDecodeCpuMs + 500, qPrintable(figures));
        QCOMPARE(image.isNull(), !refused.isEmpty());
        QVERIFY(qint64(image.width()) * image.height() <= PictureBudget::kMaxDecodedPixels);
    }
}

// The fuzz target's own checks (the heap above the input as the sanitizer
// counts it, the processor time, the pixels) on every crafted picture, run
// by its replay driver under AddressSanitizer: none aborts.
void TestPictureBudget::fuzzTargetPassesTheCraftedPictures()
{
    QTemporaryDir dir;
    QStringList files;
    for (const CraftedPictures::Crafted &picture : CraftedPictures::budgetBreakers()) {
        const QRegularExpression notAWord(QStringLiteral("\\W+"));
        QFile file(dir.filePath(QString::fromLatin1(picture.name).replace(notAWord, QStringLiteral("-"))));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(picture.bytes) == picture.bytes.size());
        files << file.fileName();
    }
    QProcess replay;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    replay.setProcessEnvironment(environment);
    replay.setProcessChannelMode(QProcess::MergedChannels);
    replay.start(QStringLiteral(ZZ_FUZZ_PICTURES_REPLAY), files);
    QVERIFY(replay.waitForFinished(600000));
    const QByteArray output = replay.readAll();
    QVERIFY2(replay.exitStatus() == QProcess::NormalExit && replay.exitCode() == 0, output.right(4000).constData());
    QCOMPARE(output.count("replay: "), files.size());
}

// Every buffer of a decode counts against the one budget, the bytes the
// gate leaves out included: the rest of the picture is read in place, never
// copied, so a picture of 16 MiB whose decode holds all the budget allows
// (a JPEG whose coefficients are right at their bound, an interlaced PNG
// shrunk into the largest picture held) stays within it with a metadata
// chunk as without; and so do the progressive screenshots.
void TestPictureBudget::decodesHoldWithinTheBudget_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("fit");
    const int size = 16 * 1024 * 1024;
    const QByteArray atTheBound = sampledJpeg(flatImage(QSize(2048, 2048)), 1, 1, true);
    QCOMPARE(PictureSniffer::jpegLayout(atTheBound).coefficientBytes, PictureBudget::kMaxCoefficientBytes);
    const QByteArray adam7 = interlacedPng(flatImage(QSize(2048, 2048)));
    const QList<QPair<const char *, QByteArray>> pictures = {
        {"JPEG at the coefficients' bound, 16 MiB", paddedTo(atTheBound, size)},
        {"JPEG at the coefficients' bound, 16 MiB, an EXIF segment", paddedTo(withExif(atTheBound), size)},
        {"interlaced PNG 2048x2048, 16 MiB", paddedTo(adam7, size)},
        {"interlaced PNG 2048x2048, 16 MiB, a text chunk", paddedTo(withText(adam7), size)},
        {"progressive screenshot 3840x2160, 4:2:0", screenshot4k()},
        {"progressive screenshot 2560x1440, 4:4:4", screenshot1440()}};
    for (const auto &picture : pictures) {
        QTest::addRow("%s, card", picture.first) << picture.second << QSize(248, 135);
        QTest::addRow("%s, no target", picture.first) << picture.second << QSize();
    }
}

void TestPictureBudget::decodesHoldWithinTheBudget()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, fit);
    QImage image;
    const Held held = heldBy([&] { return PictureBudget::decode(bytes, fit); }, &image);
    QVERIFY2(held.addedKb <= PictureBudget::kMaxDecodeBytes / 1024, qPrintable(QStringLiteral("+%1 kB").arg(held.addedKb)));
    QVERIFY(!image.isNull());
    QVERIFY(qint64(image.width()) * image.height() <= PictureBudget::kMaxDecodedPixels);
    qInfo("+%lld kB", held.addedKb);
}

// The progressive screenshots are shown at the card's fit, shrunk by area;
// a 12-megapixel photo keeps more coefficients than the budget leaves, and
// says so.
void TestPictureBudget::progressiveScreenshotsShown_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("shown");
    QTest::newRow("3840x2160, 4:2:0") << screenshot4k() << QSize(240, 135);
    QTest::newRow("2560x1440, 4:4:4") << screenshot1440() << QSize(240, 135);
    QTest::newRow("a photo of 4000x3000, 4:2:0") << sampledJpeg(flatImage(QSize(4000, 3000)), 2, 2, true) << QSize(0, 0);
}

void TestPictureBudget::progressiveScreenshotsShown()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, shown);
    if (shown.isEmpty()) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(
            QStringLiteral("refused: a JPEG whose decoder keeps 36096000 bytes of coefficients \\(at most %1\\)")
                .arg(PictureBudget::kMaxCoefficientBytes)));
    }
    const QImage image = PictureBudget::decode(bytes, QSize(248, 135));
    QCOMPARE(image.size(), shown);
    if (shown.isEmpty())
        return;
    const double psnr = ShrinkQuality::psnr(image, ShrinkQuality::areaAverage(QImage::fromData(bytes), shown));
    QVERIFY2(psnr >= 48, qPrintable(QStringLiteral("%1 dB").arg(psnr)));
}

// The coefficients of a component are kept in whole units of its sampling:
// a picture whose blocks do not fill its last units keeps more than its
// blocks. The gate counts what the decoder keeps, and the decoder is held
// to that count to the byte.
void TestPictureBudget::coefficientsCountedAsTheDecoderPadsThem_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("coefficientBytes");
    // Blocks of luma (padded to units of 2 x 2 or 2 x 1) and of each chroma.
    QTest::newRow("4:2:0, 17x17") << sampledJpeg(noise(QSize(17, 17)), 2, 2, true) << qint64(16 + 2 * 4) * 128;
    QTest::newRow("4:2:0, 100x60") << sampledJpeg(noise(QSize(100, 60)), 2, 2, true) << qint64(14 * 8 + 2 * 28) * 128;
    QTest::newRow("4:2:2, 33x9") << sampledJpeg(noise(QSize(33, 9)), 2, 1, true) << qint64(6 * 2 + 2 * 6) * 128;
    QTest::newRow("4:4:4, 17x17") << sampledJpeg(noise(QSize(17, 17)), 1, 1, true) << qint64(3 * 9) * 128;
}

void TestPictureBudget::coefficientsCountedAsTheDecoderPadsThem()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, coefficientBytes);
    const PictureSniffer::JpegLayout layout = PictureSniffer::jpegLayout(bytes);
    QVERIFY(layout.buffersCoefficients);
    QCOMPARE(layout.coefficientBytes, coefficientBytes);
    for (const qint64 allowed : {coefficientBytes, coefficientBytes - 1}) {
        QBuffer device(&bytes);
        QVERIFY(device.open(QIODevice::ReadOnly));
        JpegReader::Limits limits;
        limits.frame = layout.size;
        limits.maxScans = layout.scans;
        limits.maxCoefficientBytes = allowed;
        limits.cut = [] { return QString(); };
        QString error;
        const QImage image = JpegReader::read(&device, 8, limits, &error);
        QCOMPARE(image.isNull(), allowed < coefficientBytes);
        QVERIFY2(image.isNull() == error.contains("coefficients"), qPrintable(error));
    }
}

// A 16-bit sample is made 8 bits as Qt's reader and conversion make it,
// rounded rather than cut: 0x10FF is 0x11, 0x1080 is 0x10; and so is every
// other value (0x0080 is 0: x * 255 / 65535 rounded).
void TestPictureBudget::sixteenBitSamplesRoundedAsQtRoundsThem()
{
    const QByteArray two = sixteenBitPng(2, 1, [](int x, int, int) { return quint16(x == 0 ? 0x10FF : 0x1080); });
    const QImage decoded = PictureBudget::decode(two);
    QCOMPARE(decoded.pixel(0, 0), qRgb(0x11, 0x11, 0x11));
    QCOMPARE(decoded.pixel(1, 0), qRgb(0x10, 0x10, 0x10));
    const QByteArray every = sixteenBitPng(256, 256, [](int x, int y, int channel) {
        const int value = y * 256 + x;
        return quint16(channel == 0 ? value : channel == 1 ? 65535 - value : value ^ 0x5a5a);
    });
    QCOMPARE(QImage::fromData(every).depth(), 64);
    const QImage qts = QImage::fromData(every).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(difference(PictureBudget::decode(every), qts).largest, 0);
}

// The area average only shrinks: asked to enlarge, it keeps nothing and
// gives no picture rather than one with rows it never filled.
void TestPictureBudget::areaScalerNeverEnlarges()
{
    const std::vector<QRgb> row(10, qRgb(200, 40, 40));
    for (const QSize &target : {QSize(30, 30), QSize(5, 30), QSize(30, 5), QSize(0, 5), QSize(5, 5)}) {
        AreaScaler scaler(QSize(10, 10), target, false);
        for (int y = 0; y < 10; ++y)
            scaler.addRow(y, row.data());
        const QImage result = scaler.result();
        const bool shrinks = target == QSize(5, 5);
        QCOMPARE(result.isNull(), !shrinks);
        if (shrinks)
            QCOMPARE(result.pixel(4, 4), qRgb(200, 40, 40));
    }
}

// Whatever a picture's chunks declare, the PNG library holds no more than
// its rows and its working memory: read straight, without the gate, a
// picture whose data ends before its rows and whose next chunk is large
// fails without the library holding that chunk.
void TestPictureBudget::pngLibraryHeldToItsAllowance_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("a chunk of 10 MiB its decoder does not know")
        << CraftedPictures::interlacedPngCutShortThen("ZZZZ", 10 * 1024 * 1024);
    QTest::newRow("a palette of 10 MiB") << CraftedPictures::interlacedPngCutShortThen("PLTE", 10 * 1024 * 1024);
    QTest::newRow("a palette of 100 KiB") << CraftedPictures::interlacedPngCutShortThen("PLTE", 100 * 1024);
}

void TestPictureBudget::pngLibraryHeldToItsAllowance()
{
    QFETCH(QByteArray, bytes);
    QBuffer device(&bytes);
    QVERIFY(device.open(QIODevice::ReadOnly));
    QString error;
    QImage image;
    const Held held = heldBy([&] { return PngScaler::read(&device, QSize(248, 248), PictureBudget::kMaxSide, &error); },
                             &image);
    QVERIFY(image.isNull());
    QVERIFY(!error.isEmpty());
    // The library's allowance and the sums of the shrinking (16 bytes a
    // target pixel), with a megabyte to spare.
    const qint64 allowanceKb = (PngScaler::kLibraryWorkingBytes + 2048 * PngScaler::kLibraryBytesPerColumn) / 1024;
    const qint64 sumsKb = 248 * 248 * 16 / 1024;
    QVERIFY2(held.addedKb <= allowanceKb + sumsKb + 1024,
             qPrintable(QStringLiteral("+%1 kB: %2").arg(held.addedKb).arg(error)));
}

// A decode's bound reads the thread's processor clock (a system call) a
// few times, not at every row or read: a 1080p JPEG shrunk to the card
// read it at each of its 1080 rows; now once, and once more for about
// every two seconds the decode takes on a starved machine.
void TestPictureBudget::processorClockReadSeldom()
{
    const QByteArray bytes = jpeg(gradient(QSize(1920, 1080), QImage::Format_RGB32), false);
    const int before = PictureBudget::processorClockReads();
    QVERIFY(!PictureBudget::decode(bytes, QSize(248, 135)).isNull());
    const int reads = PictureBudget::processorClockReads() - before;
    QVERIFY2(reads < 50, qPrintable(QStringLiteral("%1 reads").arg(reads)));
    qInfo("%d reads", reads);
}

// A walk of a whole picture asks whether to give up now and then, and
// stops once told to: the gate's walk runs within the decode's bound.
void TestPictureBudget::walksGiveUpWhenAsked()
{
    const QByteArray plain = jpeg(gradient(QSize(64, 64), QImage::Format_RGB32), false);
    const int markers = 100 * PictureSniffer::kStepsPerAsk;
    const QByteArray bytes = plain.left(2) + QByteArray("\xFF\x01", 2).repeated(markers) + plain.mid(2);
    int asked = 0;
    const PictureSniffer::GiveUp goOn = [&asked] { ++asked; return false; };
    QVERIFY(PictureSniffer::jpegLayout(KeptBytes(bytes), goOn).valid);
    QVERIFY2(asked >= 100, qPrintable(QString::number(asked)));
    asked = 0;
    const PictureSniffer::GiveUp stop = [&asked] { ++asked; return true; };
    const PictureSniffer::JpegLayout given = PictureSniffer::jpegLayout(KeptBytes(bytes), stop);
    QCOMPARE(asked, 1);
    QCOMPARE(given.scans, 0);
}

// The gate's walk counts against the decode's processor time: a picture
// whose walk takes a while, decoded with a watcher that spends the rest of
// the decode's time but half the walk's, is cut short. The picture's fill
// markers are doubled from 1 Mi until its walk takes at least 40 ms here,
// whatever the build and the machine: half of that stands well above the
// clock's steps.
void TestPictureBudget::walkCountsAgainstTheDecodesTime()
{
    const int kMostMarkers = 32 * 1024 * 1024; // 64 MiB of picture
    const QByteArray plain = jpeg(gradient(QSize(64, 64), QImage::Format_RGB32), false);
    QByteArray bytes;
    qint64 walkMs = 0;
    for (int markers = 1024 * 1024; walkMs < 40 && markers <= kMostMarkers; markers *= 2) {
        bytes = plain.left(2) + QByteArray("\xFF\x01", 2).repeated(markers) + plain.mid(2);
        const qint64 start = threadCpuMs();
        QCOMPARE(PictureBudget::declaredSize(bytes), QSize(64, 64));
        walkMs = threadCpuMs() - start;
    }
    QVERIFY2(walkMs >= 40, qPrintable(QStringLiteral("the walk took %1 ms").arg(walkMs)));
    qInfo("the walk took %lld ms", walkMs);
    g_burnMs = PictureBudget::kDecodeCpuMs - walkMs / 2;
    PictureBudget::watchDecodes(burnTheRestOfADecodesTime);
    const auto unwatch = qScopeGuard([] { PictureBudget::watchDecodes(nullptr); });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("dropped: it took more than 2000 ms")));
    QVERIFY(PictureBudget::decode(bytes, QSize(32, 32)).isNull());
}

// A picture the fetcher's gate accepted is decoded without a second walk
// when its very bytes are handed on; a copy of them, or bytes that are not
// their own memory, are walked again.
void TestPictureBudget::gateWalksAFetchedPictureOnce()
{
    const QByteArray bytes = jpeg(gradient(QSize(320, 200), QImage::Format_RGB32), true);
    QObject receiver;
    QString refused = QStringLiteral("not yet");
    const int before = PictureBudget::gateWalks();
    PictureBudget::refusalLater(bytes, &receiver, [&](const QString &why) { refused = why; });
    QTRY_VERIFY(refused.isEmpty());
    const QImage shown = PictureBudget::decode(bytes, QSize(160, 100));
    QCOMPARE(shown.size(), QSize(160, 100));
    QCOMPARE(PictureBudget::gateWalks() - before, 1);
    const QByteArray copy(bytes.constData(), bytes.size());
    QCOMPARE(PictureBudget::decode(copy, QSize(160, 100)), shown);
    QCOMPARE(PictureBudget::gateWalks() - before, 2);
    const QByteArray pointing = QByteArray::fromRawData(copy.constData(), copy.size());
    QVERIFY(PictureBudget::acceptable(pointing));
    QCOMPARE(PictureBudget::decode(pointing, QSize(160, 100)), shown);
    QCOMPARE(PictureBudget::gateWalks() - before, 4);
}

// A JPEG whose frame comes after more segments than a header read walks is
// sized by what its decoder reads: the carousel covers its area with it.
void TestPictureBudget::coveringSizeFromTheFrameWhereverItLies()
{
    const QByteArray plain = jpeg(gradient(QSize(2000, 500), QImage::Format_RGB32), false);
    const QByteArray bytes = plain.left(2)
        + QByteArray("\xFF\xE0\x00\x02", 4).repeated(PictureSniffer::kMaxSegmentsBeforeFrame + 904) + plain.mid(2);
    QCOMPARE(PictureSniffer::declaredSize(bytes, PictureSniffer::Format::Jpeg), QSize());
    QCOMPARE(PictureBudget::declaredSize(bytes), QSize(2000, 500));
    QObject receiver;
    QImage covering;
    PictureBudget::decodeCoveringLater(bytes, QSize(760, 300), &receiver, [&](const QImage &image) {
        covering = image.isNull() ? QImage(1, 1, QImage::Format_RGB32) : image;
    });
    QTRY_VERIFY(!covering.isNull());
    QCOMPARE(covering.size(), QSize(1200, 300));
}

ZZ_TEST_MAIN(TestPictureBudget)
#include "TestPictureBudget.moc"
