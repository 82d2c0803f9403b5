// Package downloads against the sample store's repository, with libapt
// isolated in a temporary root and the download directory in a temporary home.
#include "client/package/qapt/cachelock.h"
#include "client/package/qapt/qapterror.h"
#include "client/package/qapt/zebdownload.h"
#include "tests/package/downloadfixture.h"
#include "tests/support/testmain.h"

#include <QCryptographicHash>
#include <QtTest>

#include <atomic>
#include <thread>

// Runs whole package downloads through QApt::Zebdownload and judges each by its result code, the
// files saved below the download directory and the requests the server logged. One fixture is set
// up once and shared, so what a test changes would reach the next; init() therefore puts back the
// dpkg status, the sources and the download directory before each test function and data row, and
// clears the server's faults and log. It does not run an apt update, so a test that updates from
// other sources has to restore the sources and update again itself.
class TestZebdownload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void fetchesWhatThePackageNeeds_data();
    void fetchesWhatThePackageNeeds();
    void presentFilesAreNotFetchedAgain();
    void failures_data();
    void failures();
    void cancelStopsTheFetchSilently();

private:
    QStringList savedFiles(const QString &pkg) const;
    QByteArray repoFile(const QString &fileName) const;

    DownloadFixture m_fx;
    QByteArray m_status;
};

void TestZebdownload::initTestCase()
{
    QString problem;
    QVERIFY2(m_fx.setUp(&problem), qPrintable(problem));
    // Taken before any test adds an installed package, so init() can write back the untouched
    // status.
    m_status = m_fx.apt->status();
}

void TestZebdownload::init()
{
    QVERIFY(m_fx.apt->setStatus(m_status));
    QVERIFY(m_fx.apt->setSources({m_fx.sampleSource()}));
    QDir(m_fx.downloadDir()).removeRecursively();
    // The "dir blocked" row leaves a plain file at this path, which removeRecursively() does not
    // delete; on a directory this call merely fails.
    QFile::remove(m_fx.downloadDir());
    m_fx.server.clearFaults();
    m_fx.server.clearLog();
}

void TestZebdownload::cleanup()
{
    // The hooks capture locals of the test function by reference. Cleanup also runs when a failed
    // check returned early, so no later download calls a hook whose variables are gone.
    QApt::setProgressHook(QApt::ProgressHook());
}

QStringList TestZebdownload::savedFiles(const QString &pkg) const
{
    // Sorted by name, so expected lists must be in that order too. Subdirectories are left out,
    // and a directory that does not exist gives an empty list.
    return QDir(m_fx.downloadDir() + QLatin1Char('/') + pkg)
        .entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray TestZebdownload::repoFile(const QString &fileName) const
{
    QByteArray body;
    // Any status but 200 gives an empty body, which then fails the comparison with a saved file
    // that has content.
    if (m_fx.server.request("GET", DownloadFixture::repoPath(fileName), &body) != 200)
        return QByteArray();
    return body;
}

void TestZebdownload::fetchesWhatThePackageNeeds_data()
{
    // `files` and `repoFiles` are parallel: entry i of one is compared byte for byte with entry i
    // of the other. They are separate columns because the saved name can differ from the
    // repository's.
    QTest::addColumn<QString>("pkg");
    QTest::addColumn<QStringList>("installed"); // name=version in the dpkg status
    QTest::addColumn<QStringList>("files");     // saved file -> repository file
    QTest::addColumn<QStringList>("repoFiles");

    QTest::newRow("new dependency comes along")
        << "zz-wordmill" << QStringList()
        << QStringList{"zz-libcommon_1.4-1_all.deb", "zz-wordmill_2.1-1_all.deb"}
        << QStringList{"zz-libcommon_1.4-1_all.deb", "zz-wordmill_2.1-1_all.deb"};
    QTest::newRow("installed dependency is not fetched")
        << "zz-sheetwise" << QStringList{"zz-libcommon=1.4-1"}
        << QStringList{"zz-sheetwise_3.2-1_all.deb"} << QStringList{"zz-sheetwise_3.2-1_all.deb"};
    // The colon of version 1:4.0-1 is saved as %3a, while the file name in the repository has no
    // epoch at all.
    QTest::newRow("epoch written the way apt names it")
        << "zz-imgview" << QStringList() << QStringList{"zz-imgview_1%3a4.0-1_all.deb"}
        << QStringList{"zz-imgview_4.0-1_all.deb"};
}

void TestZebdownload::fetchesWhatThePackageNeeds()
{
    QFETCH(QString, pkg);
    QFETCH(QStringList, installed);
    QFETCH(QStringList, files);
    QFETCH(QStringList, repoFiles);

    for (const QString &entry : installed) {
        // "zz-libcommon=1.4-1" becomes the name zz-libcommon and the version 1.4-1.
        const QStringList parts = entry.split('=');
        QVERIFY(m_fx.apt->addInstalled(parts.at(0), parts.at(1)));
    }
    // Atomic, so the count holds whichever thread the hook is called on. Reports under a name
    // other than the requested package's are not counted.
    std::atomic<int> progressCalls{0};
    QApt::setProgressHook([&](const QByteArray &name, qulonglong, qulonglong, qulonglong, double) {
        if (name == pkg.toUtf8())
            ++progressCalls;
    });

    QApt::Zebdownload download(pkg);
    QCOMPARE(download.download(pkg.toUtf8().constData()), int(QApt::Zebdownload::Finished));
    QCOMPARE(download.errorCode(), 0);
    QCOMPARE(savedFiles(pkg), files);
    QVERIFY(progressCalls > 0);

    // Read before the repoFile() calls below, which send requests of their own to the same server.
    const QStringList requested = m_fx.requestedPaths();
    for (const QString &entry : installed) {
        const QString name = entry.section('=', 0, 0);
        // A substring match on the name: with zz-libcommon installed, a request for any version of
        // it fails the row.
        for (const QString &path : requested)
            QVERIFY2(!path.contains(name), qPrintable(path));
    }
    // Byte for byte the repository's files.
    for (int i = 0; i < files.size(); ++i) {
        QFile saved(m_fx.downloadDir() + '/' + pkg + '/' + files.at(i));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), repoFile(repoFiles.at(i)));
    }
}

void TestZebdownload::presentFilesAreNotFetchedAgain()
{
    const QString pkg = QStringLiteral("zz-textpad");
    const QString file = m_fx.downloadDir() + "/zz-textpad/zz-textpad_2.1.0-1_all.deb";
    QApt::Zebdownload first(pkg);
    QCOMPARE(first.download("zz-textpad"), int(QApt::Zebdownload::Finished));
    QVERIFY(QFileInfo::exists(file));

    m_fx.server.clearLog();
    // A new object, so the only thing that can spare it the fetch is what the first one left on
    // disk.
    QApt::Zebdownload second(pkg);
    QCOMPARE(second.download("zz-textpad"), int(QApt::Zebdownload::Finished));
    QVERIFY2(m_fx.requestedPaths().isEmpty(), qPrintable(m_fx.requestedPaths().join(' ')));

    // A file of the right size but other content is not taken as complete.
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadWrite));
    const QByteArray good = saved.readAll();
    saved.seek(0);
    // Overwrites every byte but keeps the length, so a check by size alone would still accept the
    // file.
    saved.write(QByteArray(good.size(), 'x'));
    // Closing flushes the changed bytes to disk before the third download looks at the file.
    saved.close();
    m_fx.server.clearLog();
    QApt::Zebdownload third(pkg);
    QCOMPARE(third.download("zz-textpad"), int(QApt::Zebdownload::Finished));
    QVERIFY(m_fx.requestedPaths().contains(DownloadFixture::repoPath("zz-textpad_2.1.0-1_all.deb")));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), good);
}

void TestZebdownload::failures_data()
{
    QTest::addColumn<QString>("pkg");
    // Picks the branch in failures() that breaks something before the download. The words must
    // match there exactly: an unmatched one prepares nothing and raises no error.
    QTest::addColumn<QString>("cause");
    QTest::addColumn<int>("code");

    QTest::newRow("unknown package") << "zz-nosuch" << "" << int(QApt::MarkingFailed);
    QTest::newRow("not a package name") << "../../zz-textpad" << "" << int(QApt::MarkingFailed);
    QTest::newRow("sources list unreadable")
        << "zz-textpad" << "broken sources" << int(QApt::CacheOpenFailed);
    QTest::newRow("half-installed package without archive")
        << "zz-textpad" << "half installed" << int(QApt::DependencyCheckFailed);
    QTest::newRow("package file missing on the server")
        << "zz-textpad" << "404" << int(QApt::DownloadFailed);
    QTest::newRow("download directory cannot be made")
        << "zz-textpad" << "dir blocked" << int(QApt::SavePathFailed);
    QTest::newRow("repository neither signed nor trusted")
        << "zz-textpad" << "untrusted" << int(QApt::DownloadFailed);
    QTest::newRow("server trickles below the rate floor")
        << "zz-textpad" << "trickle" << int(QApt::DownloadFailed);
}

void TestZebdownload::failures()
{
    QFETCH(QString, pkg);
    QFETCH(QString, cause);
    QFETCH(int, code);

    qint64 wholeFileMs = 0;
    if (cause == "broken sources") {
        QVERIFY(m_fx.apt->setSources({"deb this is not a source line"}));
    } else if (cause == "half installed") {
        // A package marked as needing reinstallation that no source offers leaves apt a broken
        // state it cannot repair, though zz-textpad itself is fine.
        QVERIFY(m_fx.apt->addInstalled("zz-gone", "1.0", "all", {},
                                       "install reinstreq half-installed"));
    } else if (cause == "404") {
        QVERIFY(m_fx.server.setFault(DownloadFixture::repoPath("zz-textpad_2.1.0-1_all.deb"), "404"));
    } else if (cause == "dir blocked") {
        // The parent has to exist before a plain file can take the download directory's place.
        QVERIFY(QDir().mkpath(m_fx.home));
        QFile blocker(m_fx.downloadDir());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    } else if (cause == "untrusted") {
        QVERIFY(m_fx.apt->setSources({m_fx.sampleSource(false)}));
        QByteArray out;
        // Changing the sources alone is not enough; the index has to be fetched again under the
        // new entry.
        QVERIFY2(m_fx.apt->update(true, &out), out.constData());
        // Keeps the update's requests out of the log, so the check below sees only what the
        // download asked for.
        m_fx.server.clearLog();
    } else if (cause == "trickle") {
        QByteArray whole;
        // Fetched before the fault is set, or this request would trickle as well.
        QCOMPARE(m_fx.server.request("GET", DownloadFixture::repoPath("zz-textpad_2.1.0-1_all.deb"), &whole), 200);
        // The time the whole file would need at one byte per 100 ms: 1000 bytes would take 100000
        // ms. That is 10 bytes/s, far below the floor of 1024.
        wholeFileMs = whole.size() * 100;
        // One byte every 100 ms, and the window of the rate floor shortened.
        QVERIFY(m_fx.server.setFault(DownloadFixture::repoPath("zz-textpad_2.1.0-1_all.deb"),
                                     "trickle", 100));
        qputenv("ZUZUZOZO_TEST_DOWNLOAD_WINDOW_MS", "2000");
    }

    QApt::Zebdownload download(pkg);
    // Unset before the first check that could leave the function, so the short window cannot reach
    // later rows. The download has read it by now: its error text still has to name 2000 ms.
    qunsetenv("ZUZUZOZO_TEST_DOWNLOAD_WINDOW_MS");
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(download.download(pkg.toUtf8().constData()), int(QApt::Zebdownload::Failed));
    QCOMPARE(download.errorCode(), code);
    if (cause == "trickle") {
        QVERIFY2(download.errorText().contains("slower than 1024 bytes/s over 2000 ms"),
                 qPrintable(download.errorText()));
        // Cut off by the floor, not by the end of the file: at one byte per
        // 100 ms the whole file takes its size in tenths of a second.
        QVERIFY2(clock.elapsed() < wholeFileMs, qPrintable(QString::number(clock.elapsed())));
    }
    if (cause == "untrusted") {
        QVERIFY2(download.errorText().contains("not signed"), qPrintable(download.errorText()));
        // The refusal has to come before the package file is requested, not after it has arrived.
        QVERIFY(!m_fx.requestedPaths().contains(DownloadFixture::repoPath("zz-textpad_2.1.0-1_all.deb")));
        // init() would restore the sources but not the index, so later rows need this update.
        QVERIFY(m_fx.apt->setSources({m_fx.sampleSource()}));
        QVERIFY(m_fx.apt->update());
    }
    // Nothing is left below the home for a name that is no package name.
    QVERIFY(!QFileInfo::exists(m_fx.home + "/zz-textpad"));
}

void TestZebdownload::cancelStopsTheFetchSilently()
{
    // A package caught in the middle: the server sends part of it and then
    // nothing, so only the cancel can end the fetch (apt itself would wait
    // for minutes).
    TestApt::DebRepo repo(m_fx.root->root() + "/slowrepo");
    // The size given here, 1500000, is what the partial file is measured against at the end.
    const TestApt::DebSpec spec{"zz-bigfile", "1.0", "all", {}, 1500000};
    QVERIFY(repo.add(spec));
    QVERIFY(repo.index());
    TestApt::HttpDir slow(repo.dir(), 0, 200000);
    QVERIFY(slow.start());
    // The repository made here is unsigned, so its entry needs trusted=yes; without it the
    // download would fail before there was anything to cancel.
    QVERIFY(m_fx.apt->setSources({m_fx.sampleSource(), "deb [trusted=yes] " + slow.url() + " ./"}));
    QVERIFY(m_fx.apt->update());

    std::atomic<qulonglong> received{0};
    QApt::setProgressHook([&](const QByteArray &, qulonglong, qulonglong current, qulonglong,
                              double) { received = current; });
    QApt::Zebdownload download(QStringLiteral("zz-bigfile"));
    // Stays at -1 while download() runs; the waits below take any value from 0 up as its end.
    std::atomic<int> result{-1};
    std::thread worker([&] { result = download.download("zz-bigfile"); });
    // Also stops waiting when the download ends early, so a failed fetch shows at once instead of
    // after 60 seconds.
    QVERIFY(QTest::qWaitFor([&] { return received.load() >= 100000 || result.load() >= 0; }, 60000));
    QVERIFY(received.load() >= 100000);
    // The fetch must still be running here, otherwise the cancel would have nothing to stop.
    QCOMPARE(result.load(), -1);
    download.cancel();
    // Kept in a variable and checked only after the join, because destroying a thread that is
    // still joinable terminates the process.
    const bool ended = QTest::qWaitFor([&] { return result.load() >= 0; }, 60000);
    worker.join(); // should the cancel fail, apt's own time-out ends it
    QVERIFY2(ended, "the cancel did not stop the fetch");
    QCOMPARE(result.load(), int(QApt::Zebdownload::Cancelled));

    // What was fetched stays; it is not a complete file.
    const QFileInfo partial(m_fx.downloadDir() + "/zz-bigfile/zz-bigfile_1.0_all.deb");
    QVERIFY(partial.exists());
    QVERIFY(partial.size() > 0);
    QVERIFY(partial.size() < 1500000);

    // The slow server ends with this function, so both the sources and the index have to stop
    // referring to it.
    QVERIFY(m_fx.apt->setSources({m_fx.sampleSource()}));
    QVERIFY(m_fx.apt->update());
}

ZZ_TEST_GUILESS_MAIN(TestZebdownload)
#include "TestZebdownload.moc"
