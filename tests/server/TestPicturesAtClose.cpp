// The end of the client's picture work when its window closes, with large
// pictures arriving from the sample store server: from the close on no
// answer is handed over, no reply stays open, and no gate, decode or cache
// write begins (one running may finish); work queued on any pool is dropped. The close is one-way for
// the whole process, so the suite holds one case.
#include "client/common/threadends.h"
#include "client/server/net/qtnetworkbackend.h"
#include "client/server/webimage.h"
#include "tests/support/sampleserver.h"
#include "tests/support/testmain.h"

#include <QBuffer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

class TestPicturesAtClose : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void closeDropsWhatIsArriving();

private:
    QTemporaryDir m_cacheHome;
    QtNetworkBackend m_backend;
    QScopedPointer<SampleServer> m_server;
};

namespace {

// A noisy JPEG of a few megabytes: its transfer, its gate and its cache
// write all take a while.
QByteArray largeJpeg()
{
    QImage image(2048, 2048, QImage::Format_RGB32);
    QRandomGenerator random(78);
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 70);
    return bytes;
}

} // namespace

void TestPicturesAtClose::initTestCase()
{
    QVERIFY(m_cacheHome.isValid());
    qputenv("XDG_CACHE_HOME", m_cacheHome.path().toUtf8());
    m_server.reset(new SampleServer);
    QVERIFY(m_server->start());
    NetworkBackend::install(&m_backend);
}

// The close comes just after the reply of one picture fetched through the
// backend itself has finished: its body has been copied off this thread and
// its answer is on its way here; other answers are queued, arriving or held
// by the server, and gates of earlier answers may be running or have their
// outcome on its way back.
void TestPicturesAtClose::closeDropsWhatIsArriving()
{
    const QByteArray jpeg = largeJpeg();
    QVERIFY2(jpeg.size() > 2 * 1024 * 1024, qPrintable(QString::number(jpeg.size())));
    QVERIFY(m_server->setFaultBody(QStringLiteral("/images/large/*"), jpeg));
    QVERIFY(m_server->setFault(QStringLiteral("/images/held/*"), QStringLiteral("hold")));
    const QString base = m_server->baseUrl();

    // A pool of the program's, its one thread busy and work queued behind.
    ThreadEnds::EndingPool other("of the test", 1, -1, 60000);
    QSemaphore release;
    std::atomic<bool> queuedRan{false};
    QVERIFY(other.start([&] { release.acquire(); }));
    QVERIFY(other.start([&] { queuedRan = true; }));
    // An owner told at the close that its work may give up.
    int told = 0;
    ThreadEnds::atBeginEnd([&told] { ++told; });

    QNetworkAccessManager *manager = QtNetworkBackend::pictureManager();
    WebImage image;
    int shownBefore = 0;
    int shownAfter = 0;
    bool closed = false;
    QStringList after;
    connect(&image, &WebImage::sigFinished, this, [&](const QString &url) {
        ++(closed ? shownAfter : shownBefore);
        if (closed)
            after << url;
    });
    connect(&image, &WebImage::sigFailed, this, [&](const QString &url, int error) {
        ++(closed ? shownAfter : shownBefore);
        if (closed)
            after << QStringLiteral("%1 failed %2").arg(url).arg(error);
    });
    const QString closingUrl = base + QStringLiteral("/images/large/closing.jpg");
    int handedOver = 0;
    quint64 workAtClose = 0;
    QList<QNetworkReply *> openAtClose;
    const auto close = [&] {
        closed = true;
        NetworkBackend::dropAllPictures();
        ThreadEnds::beginEnd();
        workAtClose = ThreadEnds::workBegun();
        for (QNetworkReply *open : manager->findChildren<QNetworkReply *>()) {
            if (!open->isFinished())
                openAtClose << open;
        }
    };
    // The manager tells of the reply before the backend takes its body; the
    // close is queued behind that. Once the copy is done, its answer is
    // queued behind the close.
    connect(manager, &QNetworkAccessManager::finished, this, [&](QNetworkReply *reply) {
        if (closed || reply->url().toString() != closingUrl)
            return;
        QMetaObject::invokeMethod(this, [&] {
            QVERIFY(QtNetworkBackend::waitForBodyCopies(30000));
            close();
        }, Qt::QueuedConnection);
    }, Qt::DirectConnection);

    for (int i = 0; i < 10; ++i)
        image.get(base + QStringLiteral("/images/large/%1.jpg").arg(i));
    for (int i = 0; i < 4; ++i)
        image.get(base + QStringLiteral("/images/held/%1.jpg").arg(i));
    FetchRequest request;
    request.url = closingUrl;
    request.maxBytes = 16 * 1024 * 1024;
    request.pictureCache = true;
    QVERIFY(m_backend.fetch(request, this, [&](const FetchAnswer &) { ++handedOver; }));
    QVERIFY(QTest::qWaitFor([&] { return closed; }, 60000));

    // Every reply was abandoned at the close, the held ones too.
    QVERIFY2(openAtClose.isEmpty(), qPrintable(QString::number(openAtClose.size())));
    // A picture asked for afterwards is not even sent.
    request.url = base + QStringLiteral("/images/large/late.jpg");
    QVERIFY(!m_backend.fetch(request, this, [&](const FetchAnswer &) { ++handedOver; }));
    image.get(request.url);
    QVERIFY(!other.start([&] { queuedRan = true; }));
    QCOMPARE(told, 1);
    ThreadEnds::atBeginEnd([&told] { ++told; }); // late: told at once
    QCOMPARE(told, 2);

    // The end as the program runs it: what is posted is delivered, then the
    // pools' stops wait for the work still running.
    release.release();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    ThreadEnds::endAll();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    QCOMPARE(handedOver, 0); // its answer was on its way at the close
    QVERIFY2(shownAfter == 0, qPrintable(after.join(QLatin1Char(' '))));
    QCOMPARE(ThreadEnds::workBegun(), workAtClose); // no gate, decode or write began
    QVERIFY(!queuedRan);
    QCOMPARE(told, 2); // once each, the end's own run included
    QVERIFY(!m_server->requestLog().isEmpty());
    for (const auto &entry : m_server->requestLog())
        QVERIFY(!entry.toObject().value(QStringLiteral("path")).toString().endsWith(QLatin1String("late.jpg")));
}

ZZ_TEST_MAIN(TestPicturesAtClose)
#include "TestPicturesAtClose.moc"
