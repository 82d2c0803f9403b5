#include "client/server/picturebudget.h"

#include <QBuffer>
#include <QPointer>
#include <QtEndian>
#include <QtTest>

namespace {

// CRC-32 as PNG chunks carry it.
quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : data) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray bigEndian(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray chunk(const QByteArray &type, const QByteArray &data)
{
    return bigEndian(quint32(data.size())) + type + data + bigEndian(crc32(type + data));
}

// A PNG that declares width x height RGB pixels and holds none: all a reader
// needs to tell the size, and all a bomb needs to send first.
QByteArray pngDeclaring(int width, int height)
{
    const QByteArray ihdr = bigEndian(quint32(width)) + bigEndian(quint32(height))
        + QByteArray("\x08\x02\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", QByteArray())
        + chunk("IEND", QByteArray());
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
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr)
        + chunk("IDAT", qCompress(raw).mid(4)) + chunk("IEND", QByteArray());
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

} // namespace

class TestPictureBudget : public QObject
{
    Q_OBJECT
private slots:
    void budget_data();
    void budget();
    void decodesWithinBudgetScaledToFit();
    void shrinksWhileDecoding_data();
    void shrinksWhileDecoding();
    void damagedPngDoesNotDecode();
    void decodeLaterDeliversOnTheCallersThread();
    void decodeLaterDropsTheAnswerOfAGoneReceiver();
};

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
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("beyond the budget")));
        QVERIFY(PictureBudget::decode(header).isNull());
    }
}

void TestPictureBudget::decodesWithinBudgetScaledToFit()
{
    const QByteArray bytes = png(QSize(300, 100));
    QCOMPARE(PictureBudget::decode(bytes).size(), QSize(300, 100));
    QCOMPARE(PictureBudget::decode(bytes, QSize(64, 64)).size(), QSize(64, 21));
    QCOMPARE(PictureBudget::decode(bytes, QSize(600, 600)).size(), QSize(600, 200));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("does not decode|beyond the budget")));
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
    // One decode at a time, in order: when the second is delivered, the first was too.
    PictureBudget::decodeLater(png(QSize(20, 20)), QSize(), &stays, [&](const QImage &) { staysDone = true; });
    QTRY_VERIFY(staysDone);
    QCOMPARE(goneCalls, 0);
}

QTEST_GUILESS_MAIN(TestPictureBudget)
#include "TestPictureBudget.moc"
