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

} // namespace

class TestPictureBudget : public QObject
{
    Q_OBJECT
private slots:
    void budget_data();
    void budget();
    void decodesWithinBudgetScaledToFit();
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
