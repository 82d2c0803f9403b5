/*
 * Puts a fault or an oversized body on a server path, sends the request through a new client
 * object and checks which signal ends it and what it cost. The temporary root and the server are
 * shared; initTestCase sets the environment and writes the server configuration before any client
 * exists, and init removes the faults of the previous case. Memory cases take the current use,
 * reset the peak and start the stall meter right before sending, and report the figures once the
 * outcome signal is in.
 */
#include "client/server/httpconn.h"
#include "client/server/webimage.h"
#include "tests/support/processmeter.h"
#include "tests/support/sampleserver.h"
#include "tests/support/testenv.h"
#include "tests/support/testmain.h"

#include <QNetworkReply>
#include <QtTest>

#include <memory>

// The REST client and the picture fetcher against a store server that hangs,
// sends huge replies and picture bombs. Each case prints what it cost the
// process: memory, the longest stall of this (the GUI) thread, threads and
// descriptors.
class TestHostileServer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void hangingRequestsEndAndReleaseThreadsAndDescriptors();
    void hugeReplies_data();
    void hugeReplies();
    void pictureBombIsNeverDecoded();

private:
    static queryPageListByID firstPageOf12();
    static void report(const char *what, qint64 rssBeforeKb, const StallMeter &stall);

    std::unique_ptr<TestEnv::TempRoot> m_root;
    SampleServer m_server{QStringList{QStringLiteral("--no-repo")}};
    const QString kRest = QStringLiteral("/VAM_DudoDavuDevozu");
};

void TestHostileServer::initTestCase()
{
    // Requests give up after 1.5 s here, so that a hang ends soon.
    qputenv("ZUZUZOZO_REQUEST_TIMEOUT_MS", "1500");
    registerServerRecordTypes();
    // The registered name includes the ampersand, so that a signal parameter spelled as a
    // non-const reference can be recorded by QSignalSpy and read back in hugeReplies.
    qRegisterMetaType<QVector<APPDETAILS>>("QVector<APPDETAILS>&");
    qRegisterMetaType<QVector<APPCATEGORY>>("QVector<APPCATEGORY>&");
    m_root = std::make_unique<TestEnv::TempRoot>();
    QVERIFY(m_root->isValid());
    // Keeps cached files of the user's account out of the test, and the test's files out of that
    // cache.
    qputenv("XDG_CACHE_HOME", m_root->path(QStringLiteral("/cache")).toUtf8());
    QVERIFY(m_root->writeFile("/etc/os-release", "NAME=\"Test OS\"\n"));
    QVERIFY(m_server.start());
    QVERIFY(m_server.writeServerConfig(m_root->appDir()));
}

void TestHostileServer::init()
{
    // A fault left in place, such as the hang on all REST paths, would also hit the requests of
    // the next case.
    m_server.clearFaults();
}

// The page size of 12 is the limit to which the reply with 500 records is expected to be cut.
queryPageListByID TestHostileServer::firstPageOf12()
{
    queryPageListByID query;
    query.categoryId = QStringLiteral("7");
    query.pageNo = 1;
    query.pageSize = 12;
    return query;
}

// The peak covers the time since the last resetPeakRss, so callers reset it just before their
// request.
void TestHostileServer::report(const char *what, qint64 rssBeforeKb, const StallMeter &stall)
{
    qInfo().noquote() << QStringLiteral("%1: RSS before %2 kB, peak %3 kB; longest GUI-thread stall %4 ms "
                                        "(%5 ms of its own processor time)")
                             .arg(QLatin1String(what)).arg(rssBeforeKb).arg(ProcessMeter::peakRssKb())
                             .arg(stall.longestMs()).arg(stall.longestCpuMs());
}

void TestHostileServer::hangingRequestsEndAndReleaseThreadsAndDescriptors()
{
    Http_conn conn;
    QSignalSpy categories(&conn, &Http_conn::sigCategoryQueryAllListFinished);
    conn.httpCategoriesQueryAllList(); // system facts gathered, the client warmed up
    QVERIFY(categories.wait());
    // Baseline taken after one complete request, because threads and descriptors that the client
    // sets up once and keeps must not count as leaked.
    const int threadsBefore = ProcessMeter::threads();
    const int descriptorsBefore = ProcessMeter::descriptors();

    QVERIFY(m_server.setFault(kRest + QStringLiteral("/*"), QStringLiteral("hang")));
    QSignalSpy dataResult(&conn, &Http_conn::getDataResult);
    QSignalSpy pageFailed(&conn, &Http_conn::sigQueryPageListByCategoryIdFailed);
    QSignalSpy groupsFailed(&conn, &Http_conn::sigGroupQueryAllListFailed);
    conn.httpQueryPageListsByCategoryID(firstPageOf12());
    conn.httpCategoriesQueryAllList();
    conn.httpGetSoftwareById(QStringLiteral("1"));
    conn.httpGroupQueryAllList2();
    conn.httpSearchSoftware(QStringLiteral("a"), 12, 1);
    conn.httpGetCommentsBySoftwareId(QStringLiteral("1"), 1, 1, 10);
    // One warm-up request plus the six above make 7. Only when all have reached the server do the
    // next two readings show the hanging state.
    QTRY_VERIFY(m_server.requestLog().size() >= 7);
    const int threadsHanging = ProcessMeter::threads();
    const int descriptorsHanging = ProcessMeter::descriptors();

    // Each page hears of the failure as of any other.
    QTRY_COMPARE(dataResult.count(), 3);
    for (const auto &args : dataResult)
        QCOMPARE(args.at(0).toBool(), false);
    QTRY_COMPARE(pageFailed.count(), 1);
    QTRY_COMPARE(groupsFailed.count(), 1);
    // Retried, since threads and sockets may go a little later than the signals come. At most the
    // baseline, not exactly it, because idle threads may end on their own.
    QTRY_VERIFY(ProcessMeter::threads() <= threadsBefore);
    QTRY_VERIFY(ProcessMeter::descriptors() <= descriptorsBefore);
    qInfo() << "threads before / hanging / after:" << threadsBefore << threadsHanging
            << ProcessMeter::threads() << "descriptors:" << descriptorsBefore << descriptorsHanging
            << ProcessMeter::descriptors();
}

// records is the number of records the page should get and titleChars the length of the first
// title after any cut; for rows with -1 the latter is not looked at.
void TestHostileServer::hugeReplies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("records");    // -1: the page takes its failure path
    QTest::addColumn<int>("titleChars");

    const QByteArray empty("{}");
    QByteArray many = "{\"result\":{\"total\":100000,\"records\":[" + empty;
    // Starts at 1, as the first record is already in the text without a leading comma; 1 + 99,999
    // makes 100,000.
    for (int i = 1; i < 100000; ++i)
        many += ',' + empty;
    many += "]}}";
    QTest::newRow("100,000 records, too many to parse") << many << -1 << 0;
    QByteArray five = "{\"result\":{\"total\":500,\"records\":[{\"title\":\"t\"}";
    for (int i = 1; i < 500; ++i)
        five += ",{\"title\":\"t\"}";
    five += "]}}";
    QTest::newRow("500 records, the page asked for 12") << five << 12 << 1;

    // The description is half as long as the title: 3,000,000 title characters give a body of
    // about 4.5 MB.
    const auto withTitle = [](int chars) {
        return "{\"result\":{\"total\":1,\"records\":[{\"id\":\"1\",\"title\":\"" + QByteArray(chars, 'T')
            + "\",\"description\":\"" + QByteArray(chars / 2, 'D') + "\"}]}}";
    };
    QTest::newRow("0.6 MB title, 0.3 MB description") << withTitle(600000) << 1 << 1024;
    QTest::newRow("3 MB title, body above the cap") << withTitle(3000000) << -1 << 0;
    // Announced by its length and cut off before it is held in memory.
    QTest::newRow("32 MB body") << QByteArray(32 * 1024 * 1024, ' ') << -1 << 0;
}

void TestHostileServer::hugeReplies()
{
    QFETCH(QByteArray, body);
    QFETCH(int, records);
    QFETCH(int, titleChars);
    QVERIFY(m_server.setFaultBody(kRest + QStringLiteral("/software/queryPageListByCategoryId"), body));
    body.clear();
    body.squeeze();

    Http_conn conn;
    QSignalSpy finished(&conn, &Http_conn::sigQueryPageListByCategoryIdFinished);
    QSignalSpy failed(&conn, &Http_conn::sigQueryPageListByCategoryIdFailed);
    const qint64 rssBefore = ProcessMeter::rssKb();
    ProcessMeter::resetPeakRss();
    StallMeter stall;
    stall.start();
    conn.httpQueryPageListsByCategoryID(firstPageOf12());
    // The sum allows exactly one of the two signals, whichever it is; the checks below tell which.
    QTRY_COMPARE(finished.count() + failed.count(), 1);
    report(QTest::currentDataTag(), rssBefore, stall);

    if (records < 0) {
        QCOMPARE(failed.count(), 1);
        return;
    }
    QCOMPARE(finished.count(), 1);
    const auto apps = finished.at(0).at(1).value<QVector<APPDETAILS>>();
    // 500 records sent with a page size of 12 must arrive as 12.
    QCOMPARE(apps.size(), records);
    // The title of 600,000 characters must arrive cut to 1024.
    QCOMPARE(apps.at(0).title.size(), titleChars);
}

// At 20000 x 20000 the picture has 400 million pixels, about 1.6 GB at 4 bytes each. It has to be
// refused by its declared size, before pixels are allocated.
void TestHostileServer::pictureBombIsNeverDecoded()
{
    const QString path = QStringLiteral("/images/icons/bomb.png");
    QVERIFY(m_server.setFault(path, QStringLiteral("picturebomb")));
    WebImage image;
    QSignalSpy finished(&image, &WebImage::sigFinished);
    QSignalSpy failed(&image, &WebImage::sigFailed);
    const qint64 rssBefore = ProcessMeter::rssKb();
    ProcessMeter::resetPeakRss();
    StallMeter stall;
    stall.start();
    // The case fails if this warning does not appear, so a refusal for another reason is not
    // enough.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("web image refused, declared size 20000x20000")));
    image.get(m_server.baseUrl() + path);
    QVERIFY(failed.wait());
    report("picture bomb", rssBefore, stall);
    QCOMPARE(failed.at(0).at(1).toInt(), int(QNetworkReply::UnknownContentError));
    QCOMPARE(finished.count(), 0);
    // The limit is 100 MB in kB, far below what decoding would take.
    QVERIFY(ProcessMeter::peakRssKb() - rssBefore < 100 * 1024);
}

ZZ_TEST_GUILESS_MAIN(TestHostileServer)
#include "TestHostileServer.moc"
