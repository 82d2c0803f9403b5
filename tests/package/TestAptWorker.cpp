// The package engine with its real command backend: downloads in the pool,
// their outcomes on the GUI thread, cancel, replacement and the cache mutex.
// The package script is a stub that exits at once and the system service is
// unreachable, so a finished download ends in the archive-copy failure.
#include "client/package/qapt/aptworker.h"
#include "client/package/qapt/backend.h"
#include "client/package/qapt/zebdownload.h"
#include "tests/package/downloadfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <apt-pkg/configuration.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QUdpSocket>
#include <QtTest>

using QApt::AptWorker;

namespace {

int freeUdpPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return socket.localPort();
}

// The repository file of a sample package whose file name we fault.
QString debOf(const QString &pkg, const QString &version)
{
    return DownloadFixture::repoPath(QStringLiteral("%1_%2_all.deb").arg(pkg, version));
}

// apt's download methods in `dir`, with an http method that apt's stop ends
// by SIGKILL (or that sees its input closed first): it leaves the partial
// file it was writing dated by its last write, where apt's own dates it as
// the server does; as a method killed from outside (say for want of memory)
// would.
bool writeUndatingMethods(const QString &dir)
{
    const QString real = QString::fromStdString(_config->FindDir("Dir::Bin::Methods"));
    for (const QString &method : QDir(real).entryList(QDir::Files | QDir::NoDotAndDotDot)) {
        if (method != QLatin1String("http") && !QFile::link(real + method, dir + QLatin1Char('/') + method))
            return false;
    }
    QFile http(dir + QStringLiteral("/http"));
    if (!http.open(QIODevice::WriteOnly))
        return false;
    // (sh gives a command in the background /dev/null unless told otherwise.)
    http.write(QStringLiteral("#!/bin/sh\n"
                              "exec 3<&0\n"
                              "\"%1http\" \"$@\" <&3 3<&- &\n"
                              "method=$!\n"
                              "trap 'kill -KILL \"$method\"; exit 100' INT TERM\n"
                              "wait \"$method\"\n").arg(real).toUtf8());
    http.close();
    return http.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

class TestAptWorker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void initOnlyOnce();
    void downloadOutcomesArriveOnTheGuiThread_data();
    void downloadOutcomesArriveOnTheGuiThread();
    void cancelDuringFetchReportsNothing();
    void sixthDownloadWaitsForAFreeThread();
    void replacedDownloadStaysSilent();
    void downloadWaitsForTheCacheMutex();
    void failedDownloadLeavesNoFile_data();
    void failedDownloadLeavesNoFile();
    void pausedDownloadKeepsItsPartialAndResumes_data();
    void pausedDownloadKeepsItsPartialAndResumes();

private:
    void waitForProgress(const QString &pkg, int timeoutMs = 10000);
    QJsonObject lastRequestOf(const QString &path) const;
    QStringList leftIn(const QString &pkg) const;

    DownloadFixture m_fx;
    QStringList m_progressed; // packages that reported download progress
    QStringList m_finished;
    QList<QPair<QString, int>> m_errors;
    // The errors of one package: a download of an earlier case may still
    // report its end (the archive copy fails without a service) during this one.
    QList<int> errorsOf(const QString &pkg) const
    {
        QList<int> codes;
        for (const auto &error : m_errors) {
            if (error.first == pkg)
                codes << error.second;
        }
        return codes;
    }
    QElapsedTimer m_clock;
    QHash<QString, qint64> m_firstProgressAt;
    QHash<QString, qint64> m_finishedAt;
    bool m_offGuiThread = false;
};

void TestAptWorker::initTestCase()
{
    QString problem;
    QVERIFY2(m_fx.setUp(&problem), qPrintable(problem));
    qputenv("ZUZUZOZO_LAUNCHER", "/bin/true");
    qputenv("ZUZUZOZO_PACKAGE_PORT", QByteArray::number(freeUdpPort()));
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/zz-no-bus");

    AptWorker *worker = AptWorker::instance();
    QCOMPARE(AptWorker::instance(), worker);
    QVERIFY(worker->init(m_fx.downloadDir(), 5));
    m_clock.start();
    QThread *gui = thread();
    auto onGui = [this, gui] {
        if (QThread::currentThread() != gui)
            m_offGuiThread = true;
    };
    connect(worker, &AptWorker::downloadProgress, this,
            [this, onGui](const QString &pkg, qulonglong, qulonglong, qulonglong, double) {
                onGui();
                if (!m_firstProgressAt.contains(pkg))
                    m_firstProgressAt.insert(pkg, m_clock.elapsed());
                m_progressed << pkg;
            });
    connect(worker, &AptWorker::downloadFinished, this, [this, onGui](const QString &pkg) {
        onGui();
        m_finishedAt.insert(pkg, m_clock.elapsed());
        m_finished << pkg;
    });
    connect(worker, &AptWorker::error, this,
            [this, onGui](const QString &pkg, QApt::QAptError err, const QString &) {
                onGui();
                m_errors << qMakePair(pkg, int(err));
            });
}

void TestAptWorker::init()
{
    m_fx.server.clearFaults();
    m_fx.server.clearLog();
    QDir(m_fx.downloadDir()).removeRecursively();
    m_progressed.clear();
    m_finished.clear();
    m_errors.clear();
    m_firstProgressAt.clear();
    m_finishedAt.clear();
    m_offGuiThread = false;
}

void TestAptWorker::waitForProgress(const QString &pkg, int timeoutMs)
{
    QTRY_VERIFY_WITH_TIMEOUT(m_progressed.contains(pkg), timeoutMs);
}

// The sample server's log entry of the last request for the path.
QJsonObject TestAptWorker::lastRequestOf(const QString &path) const
{
    QJsonObject last;
    for (const QJsonValue &entry : m_fx.server.requestLog()) {
        if (entry.toObject().value(QStringLiteral("path")).toString() == path)
            last = entry.toObject();
    }
    return last;
}

// Every entry of the package's download directory (none when it is gone).
QStringList TestAptWorker::leftIn(const QString &pkg) const
{
    return QDir(m_fx.downloadDir() + QLatin1Char('/') + pkg)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

void TestAptWorker::initOnlyOnce()
{
    QVERIFY(AptWorker::instance()->init(m_fx.root->root() + "/elsewhere", 1));
    QCOMPARE(QApt::Zebdownload::downloadDir(), m_fx.downloadDir());
    QCOMPARE(QApt::Backend::downloadDir(), m_fx.downloadDir());
}

void TestAptWorker::downloadOutcomesArriveOnTheGuiThread_data()
{
    QTest::addColumn<QString>("pkg");
    QTest::addColumn<bool>("finishes");
    QTest::addColumn<int>("code"); // first error for the package

    // A finished download goes on to the copy into the apt archive, which the
    // unreachable service refuses.
    QTest::newRow("finished") << "zz-textpad" << true << int(QApt::ArchiveCopyFailed);
    QTest::newRow("unknown package") << "zz-nosuch" << false << int(QApt::MarkingFailed);
}

void TestAptWorker::downloadOutcomesArriveOnTheGuiThread()
{
    QFETCH(QString, pkg);
    QFETCH(bool, finishes);
    QFETCH(int, code);

    AptWorker::instance()->install(pkg);
    QTRY_VERIFY_WITH_TIMEOUT(!errorsOf(pkg).isEmpty(), 15000);
    QCOMPARE(errorsOf(pkg).first(), code);
    QCOMPARE(m_finished.contains(pkg), finishes);
    QVERIFY(!m_offGuiThread);
    QCOMPARE(AptWorker::instance()->downloadCount(), 0);
    // A cancel after the outcome has nothing left to stop.
    AptWorker::instance()->cancel(pkg);
}

void TestAptWorker::cancelDuringFetchReportsNothing()
{
    const QString pkg = QStringLiteral("zz-mailbird");
    const QString deb = debOf(pkg, "2.9-1");
    QVERIFY(m_fx.server.setFault(deb, "hold"));
    AptWorker::instance()->install(pkg);
    waitForProgress(pkg);
    AptWorker::instance()->cancel(pkg);
    QCOMPARE(AptWorker::instance()->downloadCount(), 0);
    // The held file goes out once the download is cancelled: the server's
    // answer, then a moment for it to arrive, were it still awaited.
    m_fx.server.clearFaults();
    QTRY_VERIFY_WITH_TIMEOUT(lastRequestOf(deb).contains("sent"), 60000);
    QTest::qWait(200);
    QVERIFY(!m_finished.contains(pkg));
    QVERIFY(errorsOf(pkg).isEmpty());
    QVERIFY(AptWorker::instance()->backend()->currentCommand().isEmpty());
}

void TestAptWorker::sixthDownloadWaitsForAFreeThread()
{
    const QList<QPair<QString, QString>> packages = {
        {"zz-slidecraft", "4.3-1"}, {"zz-pdfview", "1.4-1"},   {"zz-notekeeper", "2.5-1"},
        {"zz-mindmap", "3.6-1"},    {"zz-calendar", "4.7-1"},  {"zz-chatline", "3.0-1"},
        {"zz-ftpdrive", "4.1-1"}};
    for (const auto &p : packages)
        QVERIFY(m_fx.server.setFault(debOf(p.first, p.second), "delay", 1500));
    for (int i = 0; i < 6; ++i)
        AptWorker::instance()->install(packages.at(i).first);
    // A seventh, cancelled while it waits for a thread, never reports.
    AptWorker::instance()->install(packages.at(6).first);
    AptWorker::instance()->cancel(packages.at(6).first);

    QTRY_COMPARE_WITH_TIMEOUT(m_finished.size(), 6, 20000);
    qint64 firstFinish = std::numeric_limits<qint64>::max();
    for (int i = 0; i < 5; ++i)
        firstFinish = qMin(firstFinish, m_finishedAt.value(packages.at(i).first));
    const QString sixth = packages.at(5).first;
    QVERIFY(m_firstProgressAt.contains(sixth));
    QVERIFY2(m_firstProgressAt.value(sixth) >= firstFinish,
             qPrintable(QString("sixth started at %1 ms, first finish at %2 ms")
                            .arg(m_firstProgressAt.value(sixth))
                            .arg(firstFinish)));
    // Had the seventh kept its place in the queue, it would have had the
    // thread the second finish freed, beside the sixth, and asked for its
    // file well before the sixth's delayed answer came.
    const QString seventh = debOf(packages.at(6).first, packages.at(6).second);
    QVERIFY(lastRequestOf(seventh).isEmpty());
    QVERIFY(!m_finished.contains(packages.at(6).first));
    QVERIFY(!m_progressed.contains(packages.at(6).first));
}

void TestAptWorker::replacedDownloadStaysSilent()
{
    const QString pkg = QStringLiteral("zz-torrentix");
    QVERIFY(m_fx.server.setFault(debOf(pkg, "1.2-1"), "delay", 1500));
    AptWorker::instance()->install(pkg);
    waitForProgress(pkg);
    // Paused and resumed, and installed twice in a row: one outcome only.
    AptWorker::instance()->cancel(pkg);
    AptWorker::instance()->install(pkg);
    AptWorker::instance()->install(pkg);
    QTRY_COMPARE_WITH_TIMEOUT(m_finished.count(pkg), 1, 15000);
    // The end of all it started: the server has answered each request for
    // the file (the stopped download's too), and the install step of the
    // finished one has failed for want of the service.
    const QString deb = debOf(pkg, "1.2-1");
    QTRY_VERIFY_WITH_TIMEOUT(m_fx.server.allAnswered(deb), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(m_errors.contains(qMakePair(pkg, int(QApt::ArchiveCopyFailed))), 60000);
    QCOMPARE(m_finished.count(pkg), 1);
    QCOMPARE(AptWorker::instance()->downloadCount(), 0);
}

void TestAptWorker::downloadWaitsForTheCacheMutex()
{
    const QString pkg = QStringLiteral("zz-rssreader");
    LogCapture log;
    AptWorker::instance()->lockCache();
    AptWorker::instance()->install(pkg);
    // The download's thread has come to the mutex and waits there.
    QTRY_VERIFY_WITH_TIMEOUT(log.matching(QStringLiteral("a download waits for the package cache")).size() == 1, 60000);
    QCoreApplication::processEvents();
    const bool movedWhileLocked = m_progressed.contains(pkg) || m_finished.contains(pkg);
    AptWorker::instance()->unlockCache();
    QVERIFY(!movedWhileLocked);
    QTRY_VERIFY_WITH_TIMEOUT(m_finished.contains(pkg), 15000);
    // The install step's failure comes here, not in the next test.
    QTRY_VERIFY_WITH_TIMEOUT(m_errors.contains(qMakePair(pkg, int(QApt::ArchiveCopyFailed))), 15000);
}

void TestAptWorker::failedDownloadLeavesNoFile_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("wrong hash") << "wrong hash";  // apt keeps it as ".FAILED"
    QTest::newRow("body cut off") << "cut";       // a partial file
    QTest::newRow("server trickles") << "trickle"; // stopped by the rate floor
}

// A failure that is reported leaves nothing in the user's home: what a retry
// needs is fetched again.
void TestAptWorker::failedDownloadLeavesNoFile()
{
    QFETCH(QString, fault);
    const QString pkg = QStringLiteral("zz-textpad");
    const QString path = debOf(pkg, "2.1.0-1");
    if (fault == "wrong hash") {
        QByteArray body;
        QCOMPARE(m_fx.server.request("GET", path, &body), 200);
        body[body.size() / 2] = char(body.at(body.size() / 2) ^ 0x55);
        QVERIFY(m_fx.server.setFaultBody(path, body));
    } else {
        QVERIFY(m_fx.server.setFault(path, fault, 200));
    }
    // The floor shortened for the test; only downloads made meanwhile read it.
    qputenv("ZUZUZOZO_TEST_DOWNLOAD_WINDOW_MS", "3000");
    AptWorker::instance()->install(pkg);
    qunsetenv("ZUZUZOZO_TEST_DOWNLOAD_WINDOW_MS");

    QTRY_VERIFY_WITH_TIMEOUT(!errorsOf(pkg).isEmpty(), 90000);
    QCOMPARE(errorsOf(pkg).first(), int(QApt::DownloadFailed));
    QVERIFY(m_fx.requestedPaths().contains(path));
    QCOMPARE(leftIn(pkg), QStringList());
}

void TestAptWorker::pausedDownloadKeepsItsPartialAndResumes_data()
{
    QTest::addColumn<QStringList>("packages"); // name and version of each
    QTest::addColumn<bool>("undatingMethod");  // see writeUndatingMethods
    QTest::newRow("one package") << QStringList{"zz-mailbird 2.9-1"} << false;
    QTest::newRow("pause all, start all")
        << QStringList{"zz-mailbird 2.9-1", "zz-calendar 4.7-1", "zz-backup 4.1-1"} << false;
    // The engine dates a stopped download's partial itself.
    QTest::newRow("method leaves the partial undated") << QStringList{"zz-mailbird 2.9-1"} << true;
}

// A pause keeps what arrived; going on, even at once, asks the server for the
// rest only, and the progress the task shows goes on from where it stood.
void TestAptWorker::pausedDownloadKeepsItsPartialAndResumes()
{
    QFETCH(QStringList, packages);
    QFETCH(bool, undatingMethod);
    QTemporaryDir methods;
    const std::string aptMethods = _config->Find("Dir::Bin::Methods");
    auto restoreMethods = qScopeGuard([&aptMethods] { _config->Set("Dir::Bin::Methods", aptMethods); });
    if (undatingMethod) {
        QVERIFY(writeUndatingMethods(methods.path()));
        _config->Set("Dir::Bin::Methods", methods.path().toStdString() + "/");
    }
    QStringList names, paths, files;
    QHash<QString, QByteArray> wholes;
    for (const QString &entry : qAsConst(packages)) {
        const QString pkg = entry.section(' ', 0, 0), version = entry.section(' ', 1);
        names << pkg;
        paths << debOf(pkg, version);
        files << QStringLiteral("%1/%2/%2_%3_all.deb").arg(m_fx.downloadDir(), pkg, version);
        QCOMPARE(m_fx.server.request("GET", paths.last(), &wholes[pkg]), 200);
        // Slow enough on both legs for several reports (apt reports twice a second).
        QVERIFY(m_fx.server.setFault(paths.last(), "trickle", 5));
    }
    QHash<QString, QList<QPair<qulonglong, double>>> reports; // bytes and percent, as reported
    const QMetaObject::Connection listening = connect(
        AptWorker::instance(), &AptWorker::downloadProgress, this,
        [&](const QString &name, qulonglong, qulonglong bytes, qulonglong, double percent) {
            if (names.contains(name))
                reports[name].append({bytes, percent});
        });
    auto stopListening = qScopeGuard([&listening] { QObject::disconnect(listening); });

    for (const QString &pkg : qAsConst(names))
        AptWorker::instance()->install(pkg);
    for (int i = 0; i < names.size(); ++i)
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(files[i]).size() >= wholes[names[i]].size() / 2, 30000);
    // Paused and resumed at once, while apt's stopped fetches still write.
    for (const QString &pkg : qAsConst(names))
        AptWorker::instance()->cancel(pkg);
    m_fx.server.clearLog();
    QHash<QString, int> reportsBeforePause;
    for (const QString &pkg : qAsConst(names)) {
        reportsBeforePause.insert(pkg, reports[pkg].size());
        AptWorker::instance()->install(pkg);
    }
    for (const QString &pkg : qAsConst(names))
        QTRY_VERIFY_WITH_TIMEOUT(m_finished.contains(pkg), 60000);

    for (int i = 0; i < names.size(); ++i) {
        const QString &pkg = names[i];
        const QByteArray &whole = wholes[pkg];
        // It asked once to go on from the kept partial and got only the rest.
        QCOMPARE(m_fx.requestedPaths().count(paths[i]), 1);
        QTRY_VERIFY(lastRequestOf(paths[i]).contains("sent"));
        const QJsonObject resumed = lastRequestOf(paths[i]);
        const QRegularExpressionMatch range = QRegularExpression("^bytes=([1-9][0-9]*)-$")
            .match(resumed.value("headers").toObject().value("Range").toString());
        QVERIFY2(range.hasMatch(), qPrintable(QJsonDocument(resumed).toJson()));
        const int kept = range.captured(1).toInt();
        QVERIFY(kept >= whole.size() / 2);
        QVERIFY2(resumed.value("status").toInt() == 206,
                 QJsonDocument(resumed.value("headers").toObject()).toJson().constData());
        QCOMPARE(resumed.value("sent").toInt(), whole.size() - kept);
        QFile saved(files[i]);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), whole);

        // The shown progress never went back, and the resumed leg reported too.
        const auto &shown = reports[pkg];
        QVERIFY2(shown.size() > reportsBeforePause[pkg], qPrintable(pkg));
        QPair<qulonglong, double> highest{0, 0};
        for (const auto &report : shown) {
            if (report.second == 0)
                continue; // the task manager shows no zero while a download runs
            QVERIFY2(report.first >= highest.first && report.second >= highest.second,
                     qPrintable(QString("%1: %2 bytes %3% after %4 bytes %5%")
                                    .arg(pkg).arg(report.first).arg(report.second)
                                    .arg(highest.first).arg(highest.second)));
            highest = report;
        }
    }
    // Only the install step's failure follows (no service here), once each.
    QTRY_COMPARE_WITH_TIMEOUT(m_errors.size(), names.size(), 15000);
    for (const auto &error : qAsConst(m_errors))
        QCOMPARE(error.second, int(QApt::ArchiveCopyFailed));
}

ZZ_TEST_GUILESS_MAIN(TestAptWorker)
#include "TestAptWorker.moc"
