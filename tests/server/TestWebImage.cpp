/*
 * Checks what WebImage reports for a picture address and what ends up in the disk cache. A test
 * sets a fault or a body for a path on the sample server, calls get, and follows the outcome
 * through spies on sigFinished and sigFailed; the server's request log shows whether the network
 * was used. Cache files are written in the background, so the tests wait for the writer before
 * they look at the disk. Faults and log are cleared before each test, but manager and cache are
 * shared by the whole run, which is why tests use paths of their own and compare with the state
 * before.
 */
#include "client/server/net/picturecache.h"
#include "client/server/net/qtnetworkbackend.h"
#include "client/server/webimage.h"
#include "tests/support/craftedpictures.h"
#include "tests/support/processmeter.h"
#include "tests/support/sampleserver.h"
#include "tests/support/testmain.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Pictures from the sample store server through the shared manager, with the
// disk cache in a temporary XDG cache directory.
class TestWebImage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void sharesOneCachedManager();
    void secondFetchIsServedFromCache();
    void refusedPictureIsNeverCached();
    void failures_data();
    void failures();
    void answersComeInTheOrderTheyFinish();
    void neverAnsweringPictureTimesOut();
    void cacheStaysWithinItsBound();
    void ownerGoneBeforeTheAnswer();
    void waitForTheWriterIsBounded();
    void craftedPicturesHoldTheWindowLittle_data();
    void craftedPicturesHoldTheWindowLittle();

private:
    QString url(const QString &path) const { return m_server->baseUrl() + path; }
    // Counts the server's log entries with exactly this path since the last init.
    int requestsFor(const QString &path) const;
    static PictureCache *cacheOf(const WebImage &image);
    static QStringList cacheFiles(const WebImage &image);
    // Waits for the cache's writer; a failure of the test when it is
    // still busy after a minute.
    static void waitForWriter();

    QTemporaryDir m_cacheHome;
    QtNetworkBackend m_backend;
    QScopedPointer<SampleServer> m_server;
};

void TestWebImage::initTestCase()
{
    QVERIFY(m_cacheHome.isValid());
    // Before the first WebImage: the shared manager reads it once.
    qputenv("XDG_CACHE_HOME", m_cacheHome.path().toUtf8());
    // Created here and not with the test object, so that the server starts after the cache
    // directory has been redirected.
    m_server.reset(new SampleServer);
    QVERIFY(m_server->start());
    // The implementation itself, so that its picture manager can be seen.
    NetworkBackend::install(&m_backend);
}

void TestWebImage::init()
{
    // The disk cache is deliberately not part of this reset: a test that needs an uncached picture
    // must use a path no other test has fetched.
    m_server->clearFaults();
    m_server->clearLog();
}

int TestWebImage::requestsFor(const QString &path) const
{
    int count = 0;
    for (const auto &entry : m_server->requestLog())
        count += entry.toObject().value(QStringLiteral("path")).toString() == path;
    return count;
}

// The argument is not used for the lookup, because all WebImage objects share one manager. The
// result is null if the manager's cache is missing or of another type.
PictureCache *TestWebImage::cacheOf(const WebImage &)
{
    return qobject_cast<PictureCache *>(QtNetworkBackend::pictureManager()->cache());
}

void TestWebImage::waitForWriter()
{
    // qFail records the failure but does not leave the calling function, so the caller goes on
    // with the cache as it is.
    if (!PictureCache::waitForWriter(60000))
        QTest::qFail("the picture cache's writer is still busy after a minute", __FILE__, __LINE__);
}

// Every file below the cache directory, once the writer is through.
QStringList TestWebImage::cacheFiles(const WebImage &image)
{
    // Has to come before the listing, or a file still being written would be missed or counted too
    // early.
    waitForWriter();
    QStringList files;
    QDirIterator it(cacheOf(image)->cacheDirectory(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

void TestWebImage::sharesOneCachedManager()
{
    WebImage first;
    PictureCache *cache = cacheOf(first);
    QVERIFY(cache);
    // 52428800 is 50 * 1024 * 1024, so 50 MiB.
    QCOMPARE(cache->maximumCacheSize(), qint64(52428800));
    // The directory is named after the test program below XDG_CACHE_HOME. Both sides go through
    // absolutePath so that a trailing slash makes no difference.
    QCOMPARE(QDir(cache->cacheDirectory()).absolutePath(),
             QDir(m_cacheHome.path() + QStringLiteral("/TestWebImage")).absolutePath());
}

void TestWebImage::secondFetchIsServedFromCache()
{
    const QString path = QStringLiteral("/images/icons/cached-app.png");
    WebImage image;
    QSignalSpy finished(&image, &WebImage::sigFinished);
    QSignalSpy failed(&image, &WebImage::sigFailed);

    // A manager that believes the network is off is switched on first.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
    QtNetworkBackend::pictureManager()->setNetworkAccessible(QNetworkAccessManager::NotAccessible);
QT_WARNING_POP

    image.get(url(path));
    // wait returns as soon as the signal arrives; the minute is just the upper limit for a slow
    // machine.
    QVERIFY(finished.wait(60000));
    // sigFinished can come before the picture is on disk, so the cache entry may be looked for
    // only after this.
    QVERIFY(PictureCache::waitForWriter(60000));
    QVERIFY(cacheOf(image)->metaData(QUrl(url(path))).isValid());
    image.get(url(path));
    // QTRY keeps the event loop running and also accepts a signal that has been emitted already,
    // where wait would look for a further one.
    QTRY_COMPARE(finished.count(), 2);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(finished.at(0).at(0).toString(), url(path));
    const QByteArray bytes = finished.at(0).at(1).toByteArray();
    QVERIFY(!QImage::fromData(bytes).isNull());
    QCOMPARE(finished.at(1).at(1).toByteArray(), bytes);
    // Two answers but a single request at the server: the second picture came from the cache.
    QCOMPARE(requestsFor(path), 1);
}

// A picture bomb is refused before anything of it reaches the disk; an
// accepted picture after it is cached as before.
void TestWebImage::refusedPictureIsNeverCached()
{
    const QString bomb = QStringLiteral("/images/icons/bomb.png");
    const QString fine = QStringLiteral("/images/icons/after-bomb.png");
    QVERIFY(m_server->setFault(bomb, QStringLiteral("picturebomb")));
    WebImage image;
    QSignalSpy finished(&image, &WebImage::sigFinished);
    QSignalSpy failed(&image, &WebImage::sigFailed);
    // Other tests have left pictures in the shared cache, so the checks below compare with this
    // list and not with an empty directory.
    const QStringList before = cacheFiles(image);
    // Announced before the fetch, since QTest matches messages as they are printed. The test also
    // fails if the warning never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refused, declared size 20000x20000")));
    image.get(url(bomb));
    QVERIFY(failed.wait(60000));
    // The transfer itself works; the refusal is reported under Qt's code for unknown content.
    QCOMPARE(failed.at(0).at(1).toInt(), int(QNetworkReply::UnknownContentError));
    QCOMPARE(cacheFiles(image), before);
    QVERIFY(!cacheOf(image)->metaData(QUrl(url(bomb))).isValid());

    image.get(url(fine));
    QVERIFY(finished.wait(60000));
    // Exactly one more file than before the bomb: the accepted picture has its own and the refused
    // one left none.
    QCOMPARE(cacheFiles(image).size(), before.size() + 1);
    QVERIFY(cacheOf(image)->metaData(QUrl(url(fine))).isValid());
}

void TestWebImage::failures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("ecode");

    // No fault is set for this row; the server simply has no such picture.
    QTest::newRow("missing picture") << QStringLiteral("/images/icons/none.gif") << QString()
                                     << int(QNetworkReply::ContentNotFoundError);
    QTest::newRow("server error") << QStringLiteral("/images/icons/broken.png")
                                  << QStringLiteral("500")
                                  << int(QNetworkReply::InternalServerError);
    QTest::newRow("connection closed") << QStringLiteral("/images/icons/closed.png")
                                       << QStringLiteral("close")
                                       << int(QNetworkReply::RemoteHostClosedError);
}

void TestWebImage::failures()
{
    QFETCH(QString, path);
    QFETCH(QString, fault);
    QFETCH(int, ecode);
    if (!fault.isEmpty())
        QVERIFY(m_server->setFault(path, fault));
    WebImage image;
    QSignalSpy finished(&image, &WebImage::sigFinished);
    QSignalSpy failed(&image, &WebImage::sigFailed);
    image.get(url(path));
    QVERIFY(failed.wait(60000));
    QCOMPARE(failed.at(0).at(0).toString(), url(path));
    QCOMPARE(failed.at(0).at(1).toInt(), ecode);
    // Leaves time for a second signal. A failed fetch must be reported once, and never as finished
    // too.
    QTest::qWait(50);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(finished.count(), 0);
}

void TestWebImage::answersComeInTheOrderTheyFinish()
{
    const QString slow = QStringLiteral("/images/screenshots/slow-1.png");
    const QString quick = QStringLiteral("/images/icons/quick.png");
    // The picture asked for first is held back for 600 ms, so the second one overtakes it. A queue
    // that fetched one after the other would reverse the order checked below.
    QVERIFY(m_server->setFault(slow, QStringLiteral("delay"), 600));
    WebImage image;
    QSignalSpy finished(&image, &WebImage::sigFinished);
    image.get(url(slow));
    image.get(url(quick));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 5000);
    QCOMPARE(finished.at(0).at(0).toString(), url(quick));
    QCOMPARE(finished.at(1).at(0).toString(), url(slow));
}

void TestWebImage::neverAnsweringPictureTimesOut()
{
    const QString path = QStringLiteral("/images/icons/hanging.png");
    QVERIFY(m_server->setFault(path, QStringLiteral("hang")));
    WebImage image;
    QSignalSpy failed(&image, &WebImage::sigFailed);
    QSignalSpy finished(&image, &WebImage::sigFinished);
    // The whole warning text is compared here, address included, so the announcement must use the
    // same url() as the fetch.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("fetch timeout ") + url(path)));
    QElapsedTimer clock;
    clock.start();
    image.get(url(path));
    QVERIFY(failed.wait(60000));
    // The fetch must not be given up too early: at least 4.9 s have to pass. There is no tight
    // upper limit, just the minute of the wait above.
    QVERIFY2(clock.elapsed() >= 4900, qPrintable(QString::number(clock.elapsed())));
    // A timeout is reported with the code that Qt uses for a cancelled operation.
    QCOMPARE(failed.at(0).at(1).toInt(), int(QNetworkReply::OperationCanceledError));
    QTest::qWait(50);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(finished.count(), 0);
}

void TestWebImage::cacheStaysWithinItsBound()
{
    const qint64 bound = 52428800;
    // A small picture's header and 8 MiB after it: a picture as far as the
    // fetcher can tell.
    QImage tile(4, 4, QImage::Format_RGB32);
    tile.fill(Qt::red);
    QByteArray big;
    QBuffer buffer(&big);
    buffer.open(QIODevice::WriteOnly);
    tile.save(&buffer, "PNG");
    // The filler follows a complete PNG, so the size declared in the header stays 4x4 while the
    // transfer grows to 8 MiB.
    big.append(QByteArray(8 * 1024 * 1024, 'p'));
    WebImage image;
    const QString cacheDir = cacheOf(image)->cacheDirectory();
    QVERIFY(!cacheDir.isEmpty());
    // Sums the sizes of the files on disk instead of asking the cache for its own count, which
    // could be wrong in the same way as its bound.
    const auto bytesOnDisk = [&cacheDir] {
        waitForWriter();
        qint64 total = 0;
        QDirIterator files(cacheDir, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            files.next();
            total += files.fileInfo().size();
        }
        return total;
    };
    QSignalSpy finished(&image, &WebImage::sigFinished);
    QSignalSpy failed(&image, &WebImage::sigFailed);

    // Ten pictures of 8 MiB: 80 MiB pass through a 50 MiB cache.
    for (int n = 0; n < 10; ++n) {
        const QString path = QStringLiteral("/images/big/%1.png").arg(n);
        // A new path for each round, so each picture is a new cache entry and not a replacement of
        // the last.
        QVERIFY(m_server->setFaultBody(path, big));
        image.get(url(path));
        // Waits for the sum of both signals, so a failed fetch ends the wait at once and is then
        // reported by the next line.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count() + failed.count(), n + 1, 10000);
        QCOMPARE(failed.count(), 0);
        QCOMPARE(finished.last().at(1).toByteArray().size(), big.size());
        const qint64 onDisk = bytesOnDisk();
        // After the fifth picture 5 * 8 = 40 MiB plus the small headers must be there, still below
        // the bound. This rules out that the bound is kept merely because nothing is cached.
        if (n == 4)
            QVERIFY2(onDisk > 40 * 1024 * 1024, "the pictures were not cached");
        QVERIFY2(onDisk <= bound, qPrintable(QStringLiteral("%1 bytes after picture %2").arg(onDisk).arg(n)));
    }
}

void TestWebImage::ownerGoneBeforeTheAnswer()
{
    const QString path = QStringLiteral("/images/icons/late.png");
    QVERIFY(m_server->setFault(path, QStringLiteral("delay"), 300));
    // Made with new, so that it can be deleted while its fetch is under way.
    auto *image = new WebImage;
    QNetworkAccessManager *manager = QtNetworkBackend::pictureManager();
    // A manager is the parent of its replies, so counting its children shows whether a reply is
    // still held.
    const auto replies = [manager] { return manager->findChildren<QNetworkReply *>().size(); };
    const int before = replies();
    QSignalSpy finished(image, &WebImage::sigFinished);
    image->get(url(path));
    // The reply exists as soon as get returns, before the event loop has run.
    QCOMPARE(replies(), before + 1);
    delete image;
    // The request still reaches the server although nobody waits for the picture any more.
    QTRY_COMPARE_WITH_TIMEOUT(requestsFor(path), 1, 5000);
    // The answer arrives for nobody; the reply is not kept.
    QTRY_COMPARE_WITH_TIMEOUT(replies(), before, 5000);
}

// The wait for the cache's writer ends at its bound, with what is asked of
// the writer still to do, and once the writer is through.
void TestWebImage::waitForTheWriterIsBounded()
{
    WebImage image;
    PictureCache *cache = cacheOf(image);
    // Starts with an idle writer, so what is pending further down is the work from clear alone.
    QVERIFY(PictureCache::waitForWriter(60000));
    cache->clear();
    QElapsedTimer clock;
    clock.start();
    // With a bound of 0 the call must come back at once and say that the writer is not through. It
    // must not cancel the work, which the last wait then sees completed.
    QVERIFY(!PictureCache::waitForWriter(0));
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(PictureCache::waitForWriter(60000));
}

// The pictures that once beat the budget, fetched twice: the gate reads
// them on a picture worker, never with a decoder, so none holds this
// thread's event loop long, and only the accepted ones reach the disk cache.
void TestWebImage::craftedPicturesHoldTheWindowLittle_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("accepted");
    for (const CraftedPictures::Crafted &picture : CraftedPictures::budgetBreakers())
        QTest::newRow(picture.name) << picture.bytes << !*picture.refused;
}

void TestWebImage::craftedPicturesHoldTheWindowLittle()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, accepted);
    // The row's name becomes part of the address, with its blanks replaced: a row "a b" is fetched
    // as /images/crafted/a-b.png.
    const QString path = QStringLiteral("/images/crafted/%1.png").arg(QTest::currentDataTag()).replace(' ', '-');
    QVERIFY(m_server->setFaultBody(path, bytes));
    WebImage image;
    QSignalSpy finished(&image, &WebImage::sigFinished);
    QSignalSpy failed(&image, &WebImage::sigFailed);
    // The second round shows that a refused picture is refused again, and that an accepted one is
    // delivered again with the same limit on the stall.
    for (int fetch = 1; fetch <= 2; ++fetch) {
        // Set in each round, because one announcement covers one message.
        if (!accepted)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("web image refused")));
        // A new meter for each fetch, so a long stall in the first round cannot count for the
        // second.
        StallMeter stall;
        stall.start();
        image.get(url(path));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count() + failed.count(), fetch, 60000);
        QVERIFY2(stall.longestCpuMs() <= 200, qPrintable(QStringLiteral("%1 ms").arg(stall.longestCpuMs())));
        // For a refused picture finished stays at 0, so the sum awaited above consists of failures
        // alone.
        QCOMPARE(finished.count(), accepted ? fetch : 0);
        // The first round's picture should be on disk before the second round asks for it.
        QVERIFY(PictureCache::waitForWriter(60000));
    }
    QCOMPARE(cacheOf(image)->metaData(QUrl(url(path))).isValid(), accepted);
    // The bytes of the last delivery equal what the server was given, so the gate passes an
    // accepted picture on unchanged.
    if (accepted)
        QCOMPARE(finished.last().at(1).toByteArray(), bytes);
}

ZZ_TEST_GUILESS_MAIN(TestWebImage)
#include "TestWebImage.moc"
