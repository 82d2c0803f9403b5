#include "service/syncdbfromsrv.h"
#include "tests/support/testmain.h"

#include "tests/support/logcapture.h"
#include "synctestdb.h"
#include "tests/support/sampleserver.h"
#include "tests/support/threadstate.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

using namespace SyncTestDb;

namespace {
const QString kVersionPath = QStringLiteral("/VAM_DudoDavuDevozu/software/getRepoVersion");
const int kServerDataVersion = 3; // dataVersion of the sample catalogue
// The archive cap these tests set, far below the real one.
const qint64 kTestArchiveCap = 4 << 20;

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
} // namespace

class TestSyncDBFromsrv : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void firstCycleFetchesAndUnpacks();
    void versionDecision_data();
    void versionDecision();
    void refusedDatabaseArchive_data();
    void refusedDatabaseArchive();
    void failedDatabaseArchiveKeepsOldData_data();
    void failedDatabaseArchiveKeepsOldData();
    void oversizeArchiveLeavesNoFile_data();
    void oversizeArchiveLeavesNoFile();
    void endlessVersionReplyIsCutOff();
    void unusableVersionLoggedOnce();
    void failedFetchWaitsLongerEachTime();
    void slowPictureArchiveIsNotAskedForAgain();
    void imageFailureDoesNotEndTheCycle();
    void picturesFollowTheDatabaseArchive();
    void versionTimeoutEndsTheCycle();
    void oneEndSignalPerCycle();
    void syncRepoRunsOneRefreshAtATime();
    void unconfiguredServerIsNotAsked();

private:
    // Runs one cycle; returns its outcome, -1 when it did not end in time,
    // -2 when it ended more than once.
    int runCycle(int timeoutMs = 60000);
    // Runs cycles until one ends with `outcome` and `also` holds; false when
    // none did within a minute.
    bool runCyclesUntil(int outcome, const std::function<bool()> &also = {});
    QStringList requestedPaths(const QString &prefix);
    int aptUpdateRuns() { return readFile(m_root->path("/aptupdate.log")).count('\n'); }
    QString appFile(const QString &name) { return m_root->appDir() + QLatin1Char('/') + name; }
    // Archives and staged downloads left in the application directory.
    QStringList archiveFiles();
    // A fault of the server that streams a body: "endless", or "length"
    // bytes declared and sent.

    SampleServer *m_server = nullptr;
    TestEnv::TempRoot *m_root = nullptr;
    SyncDBFromsrv *m_sync = nullptr;
};

void TestSyncDBFromsrv::initTestCase()
{
    m_server = new SampleServer({QStringLiteral("--no-repo")});
    QVERIFY(m_server->start());
    QVERIFY(m_server->readyInfo().value("archives").toArray().size() == 2);
}

void TestSyncDBFromsrv::cleanupTestCase()
{
    delete m_server;
}

void TestSyncDBFromsrv::init()
{
    m_server->clearFaults();
    m_server->clearLog();
    m_root = new TestEnv::TempRoot;
    QVERIFY(setUp());
    QVERIFY(prepareAppDir(*m_root, *m_server));
    QVERIFY(m_root->writeFile("/etc/apt/sources.list.d/pril-zuzuzozo.list", "deb http://127.0.0.1/repo ./\n"));
    m_sync = new SyncDBFromsrv;
}

void TestSyncDBFromsrv::cleanup()
{
    delete m_sync;
    delete m_root;
    qunsetenv("ZZ_FAKE_APTUPDATE_HOLD");
    qunsetenv("ZUZUZOZO_TEST_ARCHIVE_CAP_BYTES");
    qunsetenv("ZUZUZOZO_TEST_UNPACK_SILENCE_MS");
}

int TestSyncDBFromsrv::runCycle(int timeoutMs)
{
    QSignalSpy spy(m_sync, &SyncDBFromsrv::SrvDataSyncFinishedSignal);
    m_sync->run();
    if (!spy.wait(timeoutMs))
        return -1;
    QTest::qWait(100); // a second end signal would show now
    if (spy.count() != 1)
        return -2;
    return spy.first().value(0).toBool() ? 1 : 0;
}

bool TestSyncDBFromsrv::runCyclesUntil(int outcome, const std::function<bool()> &also)
{
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        if (runCycle() == outcome && (!also || also()))
            return true;
        QTest::qWait(50);
    }
    return false;
}

QStringList TestSyncDBFromsrv::requestedPaths(const QString &prefix)
{
    QStringList paths;
    for (const QJsonValue &v : m_server->requestLog()) {
        const QString path = v.toObject().value("path").toString();
        if (path.startsWith(prefix))
            paths << path;
    }
    return paths;
}

QStringList TestSyncDBFromsrv::archiveFiles()
{
    return QDir(m_root->appDir()).entryList({"*.tar.gz", ".download-*"}, QDir::Files | QDir::Hidden);
}

void TestSyncDBFromsrv::firstCycleFetchesAndUnpacks()
{
    QVERIFY(!QFile::exists(appFile("ver.txt")));
    QCOMPARE(runCycle(), 1);

    QCOMPARE(readFile(appFile("ver.txt")), QByteArray::number(kServerDataVersion));
    // An empty version table asks for version 1.
    QCOMPARE(requestedPaths("/data/db/"), QStringList({"/data/db/1/pril"}));
    QCOMPARE(requestedPaths("/data/images/"), QStringList({"/data/images/1/pril"}));
    // The version request carries the system facts (Qt leaves out the ones
    // that are empty here, such as the OS component version).
    const QJsonArray log = m_server->requestLog();
    QJsonObject versionRequest;
    for (const QJsonValue &v : log)
        if (v.toObject().value("path").toString() == kVersionPath)
            versionRequest = v.toObject();
    const QJsonObject headers = versionRequest.value("headers").toObject();
    QVERIFY(!headers.value("arch").toString().isEmpty());

    // The catalogue files are in place and readable through fresh connections.
    createConnections(true);
    QVERIFY(column("db2_connection", "select count(1) from isoftware").value(0).toInt() > 10);
    QVERIFY(column("drv2_connection", "select count(1) from drive_info").value(0).toInt() > 0);
    QCOMPARE(column("db2_connection", "select version from version"), QStringList({"3"}));
    // The pictures arrive on the side; the lists were refreshed once.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(appFile("data/images/zz-textpad/icon")), 10000);
    QTRY_COMPARE(aptUpdateRuns(), 1);

    // Next time the local data version names the archives.
    m_server->clearLog();
    QVERIFY(m_server->setFaultBody(kVersionPath, "4"));
    QCOMPARE(runCycle(), 1);
    QCOMPARE(requestedPaths("/data/db/"), QStringList({"/data/db/3/pril"}));
    QCOMPARE(readFile(appFile("ver.txt")), QByteArray("4"));
}

void TestSyncDBFromsrv::versionDecision_data()
{
    QTest::addColumn<QByteArray>("serverBody");
    QTest::addColumn<int>("serverStatus");
    QTest::addColumn<QByteArray>("localVersion"); // "<none>": no ver.txt
    QTest::addColumn<bool>("sourceList");
    QTest::addColumn<bool>("fetch");
    QTest::addColumn<QByteArray>("versionAfter");

    QTest::newRow("equal, source list present") << QByteArray("3") << 200 << QByteArray("3") << true << false << QByteArray("3");
    // The archives cannot bring a missing list back: fetching them every
    // cycle would only load the server.
    QTest::newRow("equal, source list missing") << QByteArray("3") << 200 << QByteArray("3") << false << false << QByteArray("3");
    QTest::newRow("changed, source list missing") << QByteArray("4") << 200 << QByteArray("3") << false << true << QByteArray("4");
    QTest::newRow("changed") << QByteArray("4") << 200 << QByteArray("3") << true << true << QByteArray("4");
    QTest::newRow("no ver.txt") << QByteArray("3") << 200 << QByteArray("<none>") << true << true << QByteArray("3");
    QTest::newRow("empty ver.txt") << QByteArray("3") << 200 << QByteArray("") << true << true << QByteArray("3");
    QTest::newRow("ver.txt no number") << QByteArray("3") << 200 << QByteArray("abc") << true << true << QByteArray("3");
    QTest::newRow("ver.txt zero vs no number") << QByteArray("0") << 200 << QByteArray("abc") << true << false << QByteArray("abc");
    QTest::newRow("spaces around") << QByteArray(" 42 \n") << 200 << QByteArray("42") << true << false << QByteArray("42");
    QTest::newRow("number and letter") << QByteArray("42a") << 200 << QByteArray("3") << true << false << QByteArray("3");
    QTest::newRow("empty reply") << QByteArray("") << 200 << QByteArray("3") << false << false << QByteArray("3");
    QTest::newRow("beyond int") << QByteArray("99999999999") << 200 << QByteArray("3") << true << false << QByteArray("3");
    // Read whole, this would be version 4.
    QTest::newRow("longer than a version reply") << QByteArray(70000, ' ') + "4" << 200 << QByteArray("3") << true << false << QByteArray("3");
    QTest::newRow("negative is no version") << QByteArray("-5") << 200 << QByteArray("3") << true << false << QByteArray("3");
    QTest::newRow("ten digits is no version") << QByteArray("1000000000") << 200 << QByteArray("3") << true << false << QByteArray("3");
    QTest::newRow("minus one is no version") << QByteArray("-1") << 200 << QByteArray("3") << false << false << QByteArray("3");
    QTest::newRow("server error") << QByteArray("4") << 500 << QByteArray("3") << true << false << QByteArray("3");
}

void TestSyncDBFromsrv::versionDecision()
{
    QFETCH(QByteArray, serverBody);
    QFETCH(int, serverStatus);
    QFETCH(QByteArray, localVersion);
    QFETCH(bool, sourceList);
    QFETCH(bool, fetch);
    QFETCH(QByteArray, versionAfter);

    QVERIFY(m_server->setFaultBody(kVersionPath, serverBody, serverStatus));
    if (localVersion != "<none>")
        QVERIFY(m_root->writeFile("/app/ver.txt", localVersion));
    if (!sourceList)
        QVERIFY(QFile::remove(m_root->path("/etc/apt/sources.list.d/pril-zuzuzozo.list")));

    QCOMPARE(runCycle(), fetch ? 1 : 0);
    QCOMPARE(requestedPaths("/data/db/").size(), fetch ? 1 : 0);
    QTRY_COMPARE(archiveFiles(), QStringList());
    QCOMPARE(readFile(appFile("ver.txt")), versionAfter);
    if (fetch)
        QTRY_COMPARE(aptUpdateRuns(), 1);
    else
        QCOMPARE(aptUpdateRuns(), 0);
}

void TestSyncDBFromsrv::refusedDatabaseArchive_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("fail") << QByteArray("fail");
    QTest::newRow("success") << QByteArray("{\"result\":\"success\"}");
    QTest::newRow("failure") << QByteArray("{\"result\":\"failure\"}");
    QTest::newRow("text ends at NUL") << QByteArray("fail\0tail", 9);
}

void TestSyncDBFromsrv::refusedDatabaseArchive()
{
    QFETCH(QByteArray, body);
    QVERIFY(m_server->setFaultBody("/data/db/1/pril", body));
    QCOMPARE(runCycle(), 0);
    QVERIFY(!QFile::exists(appFile("ver.txt")));
    QVERIFY(!QFile::exists(appFile("varerevuvadbs.tar.gz")));
}

void TestSyncDBFromsrv::failedDatabaseArchiveKeepsOldData_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("not an archive") << "body";
    QTest::newRow("hostile archive") << "hostile";
    QTest::newRow("not found") << "404";
    QTest::newRow("connection closed") << "close";
    QTest::newRow("unpack script missing") << "noscript";
    QTest::newRow("unpack runs too long") << "slowscript";
}

void TestSyncDBFromsrv::failedDatabaseArchiveKeepsOldData()
{
    QFETCH(QString, fault);
    m_sync->setFirstRetryDelay(500);
    QCOMPARE(runCycle(), 1);
    const QByteArray oldCatalogue = readFile(appFile("dudodavudevozu2.db"));
    QCOMPARE(readFile(appFile("ver.txt")), QByteArray("3"));

    QVERIFY(m_server->setFaultBody(kVersionPath, "4"));
    const QString path = QStringLiteral("/data/db/3/pril");
    if (fault == "body") {
        QVERIFY(m_server->setFaultBody(path, "this is no tar.gz archive"));
    } else if (fault == "hostile") {
        const QString archive = m_root->path("/hostile.tar.gz");
        QCOMPARE(TestEnv::run(TestEnv::python(), {TestEnv::sourceDir() + "/tests/service/make_tarball.py", archive,
                                          "db:dudodavudevozu2.db:new", "symlink:drivecenter2.db:/etc/passwd"}),
                 0);
        QFile f(archive);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(m_server->setFaultBody(path, f.readAll()));
    } else if (fault == "noscript") {
        QVERIFY(QFile::remove(appFile("app_data_unpack.sh")));
    } else if (fault == "slowscript") {
        qputenv("ZUZUZOZO_TEST_UNPACK_SILENCE_MS", "1000");
        QVERIFY(m_root->writeFile("/app/app_data_unpack.sh", "exec sleep 600\n"));
    } else {
        QVERIFY(m_server->setFault(path, fault));
    }

    QCOMPARE(runCycle(), 0);
    QCOMPARE(readFile(appFile("ver.txt")), QByteArray("3"));
    QCOMPARE(readFile(appFile("dudodavudevozu2.db")), oldCatalogue);
    QTRY_COMPARE(archiveFiles(), QStringList());
    // A later cycle tries again, once the retry delay is over.
    m_server->clearFaults();
    QVERIFY(m_server->setFaultBody(kVersionPath, "4"));
    if (fault == "slowscript") {
        // The real script runs within the real silence bound: on a busy
        // disk its flushes alone can take longer than the shortened one.
        qunsetenv("ZUZUZOZO_TEST_UNPACK_SILENCE_MS");
        QVERIFY(QFile::remove(appFile("app_data_unpack.sh")));
    }
    if (fault == "noscript" || fault == "slowscript")
        QVERIFY(QFile::copy(TestEnv::sourceDir() + "/dist/app_data_unpack.sh", appFile("app_data_unpack.sh")));
    QVERIFY(runCyclesUntil(1));
    QCOMPARE(readFile(appFile("ver.txt")), QByteArray("4"));
}

void TestSyncDBFromsrv::oversizeArchiveLeavesNoFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<QString>("reason");

    QTest::newRow("endless database archive") << "/data/db/3/pril" << "endless" << qint64(-1) << "holds more than";
    QTest::newRow("database archive one byte above the cap")
        << "/data/db/3/pril" << "length" << kTestArchiveCap + 1 << "declares";
    QTest::newRow("database archive declaring 3 GB") << "/data/db/3/pril" << "length" << (qint64(3) << 30) << "declares";
    QTest::newRow("endless picture archive") << "/data/images/3/pril" << "endless" << qint64(-1) << "holds more than";
}

void TestSyncDBFromsrv::oversizeArchiveLeavesNoFile()
{
    QFETCH(QString, path);
    QFETCH(QString, fault);
    QFETCH(qint64, length);
    QFETCH(QString, reason);
    qputenv("ZUZUZOZO_TEST_ARCHIVE_CAP_BYTES", QByteArray::number(kTestArchiveCap));
    QCOMPARE(runCycle(), 1);
    QTRY_COMPARE(readFile(appFile("imgver.txt")), QByteArray("3"));
    const QByteArray oldCatalogue = readFile(appFile("dudodavudevozu2.db"));
    const QByteArray oldIcon = readFile(appFile("data/images/zz-textpad/icon"));

    LogCapture log;
    QVERIFY(m_server->setStreamFault(path, fault, length));
    QVERIFY(m_server->setFaultBody(kVersionPath, "4"));
    const bool database = path.startsWith("/data/db/");
    QCOMPARE(runCycle(), database ? 0 : 1);
    QTRY_COMPARE(log.matching(reason).size(), 1);
    QTRY_COMPARE(archiveFiles(), QStringList());
    QCOMPARE(readFile(appFile("ver.txt")), QByteArray(database ? "3" : "4"));
    QCOMPARE(readFile(appFile("dudodavudevozu2.db")), oldCatalogue);
    QCOMPARE(readFile(appFile("data/images/zz-textpad/icon")), oldIcon);
    if (!database)
        QCOMPARE(readFile(appFile("imgver.txt")), QByteArray("3"));
}

void TestSyncDBFromsrv::endlessVersionReplyIsCutOff()
{
    LogCapture log;
    QVERIFY(m_server->setStreamFault(kVersionPath, "endless"));
    QCOMPARE(runCycle(), 0);
    // Cut off at the cap, not by the cycle's time limit.
    QCOMPARE(log.matching("the data version reply is longer than").size(), 1);
    QVERIFY(log.matching("get repo version timeout").isEmpty());
    QCOMPARE(requestedPaths("/data/").size(), 0);
}

void TestSyncDBFromsrv::unusableVersionLoggedOnce()
{
    LogCapture log;
    QVERIFY(m_server->setFaultBody(kVersionPath, "-2"));
    QCOMPARE(runCycle(), 0);
    QCOMPARE(runCycle(), 0);
    QVERIFY(m_server->setFaultBody(kVersionPath, "3;rm -rf /"));
    QCOMPARE(runCycle(), 0);
    QCOMPARE(log.matching("the server's data version is not usable").size(), 2);
    QCOMPARE(requestedPaths("/data/").size(), 0);
    QCOMPARE(aptUpdateRuns(), 0);
    QVERIFY(!QFile::exists(appFile("ver.txt")));
}

void TestSyncDBFromsrv::failedFetchWaitsLongerEachTime()
{
    const qint64 firstDelayMs = 2000;
    m_sync->setFirstRetryDelay(firstDelayMs);
    QVERIFY(m_server->setFault("/data/db/1/pril", "404"));
    QCOMPARE(runCycle(), 0);
    QCOMPARE(m_sync->archiveRetryDelayMs(), firstDelayMs);
    // Not again right away.
    QCOMPARE(runCycle(), 0);
    QCOMPARE(requestedPaths("/data/db/").size(), 1);

    // Once the delay is over; then twice as long.
    QVERIFY(runCyclesUntil(0, [this] { return requestedPaths("/data/db/").size() == 2; }));
    QCOMPARE(m_sync->archiveRetryDelayMs(), 2 * firstDelayMs);
    QCOMPARE(aptUpdateRuns(), 0);

    // A success clears the delay, and only it refreshes the package lists.
    m_server->clearFaults();
    QVERIFY(runCyclesUntil(1));
    QCOMPARE(m_sync->archiveRetryDelayMs(), 0);
    QCOMPARE(requestedPaths("/data/db/").size(), 3);
    QTRY_COMPARE(aptUpdateRuns(), 1);
    // The pictures came the first time and were not fetched again.
    QCOMPARE(requestedPaths("/data/images/").size(), 1);
}

void TestSyncDBFromsrv::slowPictureArchiveIsNotAskedForAgain()
{
    m_sync->setFirstRetryDelay(100);
    QVERIFY(m_server->setFault("/data/images/1/pril", "hold"));
    QVERIFY(m_server->setFault("/data/db/1/pril", "404"));
    QCOMPARE(runCycle(), 0);
    // The database archive is retried; the picture archive still coming is
    // awaited, not asked for again.
    QVERIFY(runCyclesUntil(0, [this] { return requestedPaths("/data/db/").size() == 3; }));
    QCOMPARE(requestedPaths("/data/images/").size(), 1);
    QVERIFY(m_server->setFault("/data/images/1/pril", "none"));
    QTRY_VERIFY(QFile::exists(appFile("data/images/zz-textpad/icon")));
}

void TestSyncDBFromsrv::imageFailureDoesNotEndTheCycle()
{
    LogCapture log;
    m_sync->setFirstRetryDelay(600000);
    QVERIFY(m_server->setFault("/data/images/1/pril", "404"));
    QCOMPARE(runCycle(), 1);
    QCOMPARE(readFile(appFile("ver.txt")), QByteArray("3"));
    QVERIFY(!QFile::exists(appFile("images.tar.gz")));
    // The pictures lag behind, but are not fetched again every cycle.
    QTRY_COMPARE(log.matching("image archive download failed").size(), 1);
    QCOMPARE(runCycle(), 0);
    QCOMPARE(requestedPaths("/data/images/").size(), 1);
}

void TestSyncDBFromsrv::picturesFollowTheDatabaseArchive()
{
    const auto archivePaths = [this] {
        QStringList paths;
        for (const QJsonValue &v : m_server->requestLog())
            if (v.toObject().value("path").toString().startsWith("/data/"))
                paths << v.toObject().value("path").toString();
        return paths;
    };
    QVERIFY(m_server->setFault("/data/db/1/pril", "hold"));
    QSignalSpy spy(m_sync, &SyncDBFromsrv::SrvDataSyncFinishedSignal);
    m_sync->run();
    // One download at a time: while the database archive is held, the
    // pictures are not asked for.
    QTRY_COMPARE(archivePaths(), QStringList{"/data/db/1/pril"});
    QVERIFY(m_sync->isCycleRunning());
    QVERIFY(m_server->setFault("/data/db/1/pril", "none"));
    QVERIFY(spy.wait(60000));
    QCOMPARE(spy.first().value(0).toBool(), true);
    QTRY_VERIFY(QFile::exists(appFile("data/images/zz-textpad/icon")));
    QCOMPARE(archivePaths(), QStringList({"/data/db/1/pril", "/data/images/1/pril"}));

    // Both archive requests carry the system facts and no content type.
    const QJsonObject versionHeaders = [this] {
        for (const QJsonValue &v : m_server->requestLog())
            if (v.toObject().value("path").toString() == kVersionPath)
                return v.toObject().value("headers").toObject();
        return QJsonObject();
    }();
    int archives = 0;
    for (const QJsonValue &v : m_server->requestLog()) {
        const QJsonObject request = v.toObject();
        if (!request.value("path").toString().startsWith("/data/"))
            continue;
        ++archives;
        const QJsonObject headers = request.value("headers").toObject();
        for (const char *name : {"arch", "tundleVersion", "systemVersion", "minorVersion"})
            QCOMPARE(headers.value(name), versionHeaders.value(name));
        QVERIFY(!headers.value("arch").toString().isEmpty());
        QVERIFY(!headers.contains("Content-Type"));
    }
    QCOMPARE(archives, 2);
}

void TestSyncDBFromsrv::versionTimeoutEndsTheCycle()
{
    QVERIFY(m_server->setFault(kVersionPath, "hang"));
    // The limit is about 5 s. Two reference timers of this thread, started
    // with the cycle, bound it by the order in which the timers fire rather
    // than by a clock read later: a loaded machine delays all three alike.
    QTimer notBefore, notAfter;
    for (QTimer *t : {&notBefore, &notAfter}) {
        t->setSingleShot(true);
        t->setTimerType(Qt::PreciseTimer);
    }
    bool endedBefore = true, endedAfter = true;
    connect(m_sync, &SyncDBFromsrv::SrvDataSyncFinishedSignal, &notBefore, [&] {
        endedBefore = notBefore.isActive();
        endedAfter = !notAfter.isActive();
    });
    notBefore.start(4500);
    notAfter.start(9000);
    QCOMPARE(runCycle(), 0);
    QVERIFY2(!endedBefore, "the cycle ended before its limit");
    QVERIFY2(!endedAfter, "the cycle ended long after its limit");
    QCOMPARE(m_sync->serverVersion(), -1);
    QCOMPARE(requestedPaths("/data/").size(), 0);
}

void TestSyncDBFromsrv::oneEndSignalPerCycle()
{
    QSignalSpy spy(m_sync, &SyncDBFromsrv::SrvDataSyncFinishedSignal);
    // No cycle runs: an end is ignored.
    m_sync->dealSrvDataSyncFinished(true);
    QCOMPARE(spy.count(), 0);
    QVERIFY(!QFile::exists(appFile("ver.txt")));

    // A second start while a cycle runs does not make a second cycle.
    QVERIFY(m_server->setFault(kVersionPath, "delay", 300));
    m_sync->run();
    m_sync->run();
    QVERIFY(m_sync->isCycleRunning());
    QVERIFY(spy.wait(60000));
    // A second cycle would have asked at once, as the first one did; the
    // server has answered whatever it was asked.
    QTRY_VERIFY(m_server->allAnswered() && !m_sync->isCycleRunning());
    QCoreApplication::processEvents();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(requestedPaths(kVersionPath).size(), 1);
}

void TestSyncDBFromsrv::syncRepoRunsOneRefreshAtATime()
{
    // The refresh runs until the test lets it end.
    QVERIFY(m_root->writeFile("/aptupdate.hold", "held"));
    qputenv("ZZ_FAKE_APTUPDATE_HOLD", QFile::encodeName(m_root->path("/aptupdate.hold")));
    QTest::ignoreMessage(QtDebugMsg, "sync repo is starting");
    QTest::ignoreMessage(QtDebugMsg, "sync repo is running");
    m_sync->syncRepo();
    m_sync->syncRepo();
    QTRY_COMPARE(aptUpdateRuns(), 1);
    // Let it end; its thread (named after its class, cut to 15 bytes) goes.
    QVERIFY(QFile::remove(m_root->path("/aptupdate.hold")));
    QTRY_VERIFY(ThreadState::named(QByteArrayLiteral("UpdateDataSourceThread").left(15)).isEmpty());
    QCoreApplication::processEvents();
    QCOMPARE(aptUpdateRuns(), 1);
    // Once it has ended, a new refresh starts.
    m_sync->syncRepo();
    QTRY_COMPARE(aptUpdateRuns(), 2);
}

// The package ships no server address: a cycle then ends at once and
// nothing is requested from anyone.
void TestSyncDBFromsrv::unconfiguredServerIsNotAsked()
{
    QVERIFY(m_root->writeFile("/app/ServerConfig.ini", "[ServerConfig1]\nbaseUrl=\ndataBaseUpdateUrl=\n"));
    QSignalSpy spy(m_sync, &SyncDBFromsrv::SrvDataSyncFinishedSignal);
    m_sync->run();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().value(0).toBool(), false);
    QVERIFY(!m_sync->isCycleRunning());
    QVERIFY(m_server->requestLog().isEmpty());
    QCOMPARE(aptUpdateRuns(), 0);
}

ZZ_TEST_GUILESS_MAIN(TestSyncDBFromsrv)
#include "TestSyncDBFromsrv.moc"
