// The running service end to end: the real program on a private system bus,
// in a temporary root, against the sample store server; packages installed
// and removed with dpkg inside that root.
#include "bussignals.h"
#include "servicefixture.h"
#include "synctestdb.h"
#include "tests/database/dpkgroot.h"
#include "tests/support/testmain.h"

#include <QDBusConnection>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

namespace {

const QString kInterface = QStringLiteral("org.polkit.vamzuzuzozo.interface");
const QString kVersionPath = QStringLiteral("/VAM_DudoDavuDevozu/software/getRepoVersion");
// Printed by the service at the start of every local sync pass.
const QString kLocalPass = QStringLiteral("~~~~doSyncLocalSoftwares");
// Printed at every local tick, also by one that finds the sync busy.
const QString kLocalTick = QStringLiteral("~~~~~~DoDeamon::doSyncLocalInstall");
const QStringList kFastTicks = {QStringLiteral("ZUZUZOZO_TEST_SYNC_INTERVAL_MS=400"),
                                QStringLiteral("ZUZUZOZO_TEST_LOCAL_DELAY_MS=200")};

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestServiceII : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void aDatabaseThatDoesNotOpenEndsTheService_data();
    void aDatabaseThatDoesNotOpenEndsTheService();
    void firstStartFillsTheCatalogue();
    void packagesChangedOutsideTheStore();
    void busServedWhileACycleWaitsForTheServer();
    void endedDuringPictureUnpackCompletesOnRestart_data();
    void endedDuringPictureUnpackCompletesOnRestart();
    void endlessArchivesKeepTheServiceSmall();
    void busAnsweredDuringAnUnpack();
    void badVersionsAndFailedFetchesAreNotRepeated();

private:
    bool startService();
    bool waitForVersion(const QByteArray &version, int timeoutMs = 60000);
    // Waits until a whole local sync pass began after this call; then lets
    // the bus signals sent so far arrive.
    bool waitForLocalPass();
    int archiveRequests();
    int versionRequests();
    // One column of a query on a database file of the service, read with a
    // connection of the test's own.
    QStringList query(const QString &file, const QString &sql);
    QString installDeb(const QString &name, const QString &version);

    SampleServer *m_server = nullptr;
    std::unique_ptr<ServiceFixture> m_fx;
    std::unique_ptr<BusSignals> m_signals;
    QTemporaryDir m_debs;
};

void TestServiceII::initTestCase()
{
    m_server = new SampleServer({QStringLiteral("--no-repo")});
    QVERIFY(m_server->start());
}

void TestServiceII::cleanupTestCase()
{
    delete m_server;
}

void TestServiceII::init()
{
    m_server->clearFaults();
    m_server->clearLog();
    m_fx.reset(new ServiceFixture);
    QVERIFY(DpkgRoot::prepare(m_fx->root().root()));
    QVERIFY(SyncTestDb::prepareAppDir(m_fx->root(), *m_server));
    m_signals.reset(new BusSignals);
}

void TestServiceII::cleanup()
{
    if (QTest::currentTestFailed())
        qWarning().noquote() << "service log:\n" << m_fx->log().right(6000);
    m_fx.reset();
    m_signals.reset();
}

bool TestServiceII::startService()
{
    if (!m_fx->start(kFastTicks))
        return false;
    QDBusConnection bus(m_fx->bus().connectionName());
    return bus.connect(QString(), QStringLiteral("/"), kInterface, QStringLiteral("thirdInstallApp"),
                       m_signals.get(), SLOT(onInstalled(QString)))
        && bus.connect(QString(), QStringLiteral("/"), kInterface, QStringLiteral("thirdRemoveApp"),
                       m_signals.get(), SLOT(onRemoved(QString)));
}

bool TestServiceII::waitForVersion(const QByteArray &version, int timeoutMs)
{
    const QString file = m_fx->root().appDir() + QStringLiteral("/ver.txt");
    return QTest::qWaitFor([&] { return readFile(file) == version; }, timeoutMs);
}

bool TestServiceII::waitForLocalPass()
{
    // Passes never overlap: the second start seen ends the first.
    const int before = m_fx->log().count(kLocalPass);
    if (!QTest::qWaitFor([&] { return m_fx->log().count(kLocalPass) >= before + 2; }, 60000))
        return false;
    // A reply comes after every signal the service sent before it.
    if (m_fx->token().count('.') != 2)
        return false;
    QCoreApplication::processEvents();
    return true;
}

int TestServiceII::versionRequests()
{
    int n = 0;
    for (const QJsonValue &v : m_server->requestLog())
        n += v.toObject().value("path").toString() == kVersionPath;
    return n;
}

int TestServiceII::archiveRequests()
{
    int n = 0;
    for (const QJsonValue &v : m_server->requestLog())
        n += v.toObject().value("path").toString().startsWith("/data/db/");
    return n;
}

QStringList TestServiceII::query(const QString &file, const QString &sql)
{
    QStringList out;
    const QString name = QStringLiteral("e2e-read");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(m_fx->root().appDir() + QLatin1Char('/') + file);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql))
                while (q.next())
                    out << q.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

QString TestServiceII::installDeb(const QString &name, const QString &version)
{
    const QString deb = DpkgRoot::buildDeb(m_debs.path(), name, version);
    if (deb.isEmpty() || DpkgRoot::dpkg(m_fx->root().root(), {QStringLiteral("-i"), deb}) != 0)
        return QString();
    return deb;
}

void TestServiceII::aDatabaseThatDoesNotOpenEndsTheService_data()
{
    // Only an exact "-v" in the first place switches debug output on.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("loggingConf"); // rules of a Qt logging configuration file
    QTest::addColumn<bool>("debug");
    QTest::newRow("-v") << QStringList{"-v"} << QByteArray() << true;
    QTest::newRow("no argument") << QStringList() << QByteArray() << false;
    QTest::newRow("begins with -v") << QStringList{"-vv"} << QByteArray() << false;
    QTest::newRow("-v second") << QStringList{"-x", "-v"} << QByteArray() << false;
    QTest::newRow("-v over a configuration without debug")
        << QStringList{"-v"} << QByteArray("*.debug=false") << true;
    QTest::newRow("no argument over a configuration with debug")
        << QStringList() << QByteArray("*.debug=true") << false;
}

void TestServiceII::aDatabaseThatDoesNotOpenEndsTheService()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, loggingConf);
    QFETCH(bool, debug);
    // A directory where a database file belongs: SQLite cannot open it.
    QVERIFY(QDir().mkpath(m_fx->root().appDir() + QStringLiteral("/data/searchlog.db")));
    QProcess service;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_LOGGING_RULES");
    env.remove("QT_LOGGING_CONF");
    if (!loggingConf.isEmpty()) {
        QVERIFY(m_fx->root().writeFile("/qtlogging.ini", "[Rules]\n" + loggingConf + "\n"));
        env.insert("QT_LOGGING_CONF", m_fx->root().path("/qtlogging.ini"));
    }
    env.insert("ZUZUZOZO_ROOT", m_fx->root().root());
    env.insert("ZUZUZOZO_APP_DIR", m_fx->root().appDir());
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", m_fx->bus().address());
    service.setProcessEnvironment(env);
    service.setProcessChannelMode(QProcess::MergedChannels);
    service.start(TestEnv::builtProgram("zuzuzozo-service"), arguments);
    QVERIFY(service.waitForFinished(10000));
    QCOMPARE(service.exitStatus(), QProcess::NormalExit);
    QCOMPARE(service.exitCode(), 1);
    const QString output = QString::fromUtf8(service.readAll());
    QCOMPARE(output.contains(QStringLiteral("错误：")), debug);
    // Warnings are written either way.
    QVERIFY2(output.contains(QStringLiteral("does not open")), qPrintable(output));
    QVERIFY(m_server->requestLog().isEmpty());
}

void TestServiceII::firstStartFillsTheCatalogue()
{
    QVERIFY(m_fx->root().writeFile("/etc/apt/preferences.d/99priority",
                                   "Package: *\nPin: release o=Debian\nPin-Priority: 500\n"));
    QVERIFY(startService());

    // The first cycle fetched and unpacked both archives.
    QVERIFY(waitForVersion("3"));
    QCOMPARE(query("dudodavudevozu2.db", "select version from version"), QStringList({"3"}));
    QVERIFY(query("dudodavudevozu2.db", "select count(1) from isoftware").value(0).toInt() > 10);
    QVERIFY(query("drivecenter2.db", "select count(1) from drive_info").value(0).toInt() > 0);
    for (const char *table : {"vam_installed_software", "vam_setup"})
        QCOMPARE(query("dudodavudevozu.db", QStringLiteral("select count(1) from ") + table), QStringList({"0"}));
    QCOMPARE(query("data/comment.db", "select count(1) from vam_commentstatus"), QStringList({"0"}));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_fx->root().appDir() + "/data/images/zz-textpad/icon"), 10000);
    // The script's lines reach the log: a picture it leaves out is said there.
    QTRY_VERIFY_WITH_TIMEOUT(m_fx->log().contains("app_data_unpack: images.tar.gz: "), 10000);
    QCOMPARE(readFile(m_fx->root().path("/etc/apt/preferences.d/100zuzuzozo")),
             QByteArray("Package: *\nPin: release o=varerevuva\nPin-Priority: 500\n"));

    // The same version fetches nothing, even without the store's source list
    // (the archives cannot bring it back). Two more version requests: at
    // least one whole cycle in between, which asked and fetched nothing.
    QVERIFY(!QFile::exists(m_fx->root().path("/etc/apt/sources.list.d/pril-zuzuzozo.list")));
    m_server->clearLog();
    QTRY_VERIFY(versionRequests() >= 2);
    QCOMPARE(archiveRequests(), 0);

    // A changed version fetches again.
    QVERIFY(m_server->setFaultBody(kVersionPath, "4"));
    QVERIFY(waitForVersion("4"));

    // An archive that does not unpack leaves the data and "ver.txt" alone,
    // and the next cycles try again.
    const QByteArray catalogue = readFile(m_fx->root().appDir() + "/dudodavudevozu2.db");
    // The broken archive first: a cycle between the two changes would fetch
    // the good one.
    QVERIFY(m_server->setFaultBody("/data/db/3/pril", "fail but not quite"));
    QVERIFY(m_server->setFaultBody(kVersionPath, "5"));
    m_server->clearLog();
    QTRY_VERIFY_WITH_TIMEOUT(archiveRequests() >= 2, 10000);
    QCOMPARE(readFile(m_fx->root().appDir() + "/ver.txt"), QByteArray("4"));
    QCOMPARE(readFile(m_fx->root().appDir() + "/dudodavudevozu2.db"), catalogue);
    QVERIFY(m_fx->log().contains("unpacking \"varerevuvadbs.tar.gz\" failed"));
}

void TestServiceII::packagesChangedOutsideTheStore()
{
    // zz-textpad is in the sample catalogue at 2.1.0-1, on shelf.
    QVERIFY(startService());
    QVERIFY(waitForVersion("3"));

    QVERIFY(!installDeb("zz-textpad", "2.0-1").isEmpty());
    QVERIFY(!installDeb("zz-not-in-catalogue", "1.0").isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(m_signals->installed, QStringList({"zz-textpad"}), 10000);
    const QString row = "select cv || '|' || nv || '|' || status || '|' || record from vam_installed_software where packageName = 'zz-textpad'";
    QCOMPARE(query("dudodavudevozu.db", row), QStringList({"2.0-1|2.1.0-1|7|1"}));

    // Upgraded outside the store: the row follows, nothing is announced.
    QVERIFY(!installDeb("zz-textpad", "2.1.0-1").isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(query("dudodavudevozu.db", row), QStringList({"2.1.0-1|2.1.0-1|3|1"}), 10000);

    // Held: still installed.
    QCOMPARE(DpkgRoot::setSelection(m_fx->root().root(), "zz-textpad", "hold"), 0);
    QVERIFY(waitForLocalPass());
    QCOMPARE(query("dudodavudevozu.db", row).size(), 1);

    // Removed outside the store.
    QCOMPARE(DpkgRoot::dpkg(m_fx->root().root(), {"--force-hold", "-r", "zz-textpad"}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_signals->removed, QStringList({"zz-textpad"}), 10000);
    QCOMPARE(query("dudodavudevozu.db", row), QStringList());
    QVERIFY(waitForLocalPass());
    QCOMPARE(m_signals->installed, QStringList({"zz-textpad"}));
    QCOMPARE(m_signals->removed, QStringList({"zz-textpad"}));
}

void TestServiceII::busServedWhileACycleWaitsForTheServer()
{
    QVERIFY(m_fx->root().writeFile("/etc/apt/sources.list.d/pril-zuzuzozo.list", "deb http://127.0.0.1/repo ./\n"));
    const QString deb = DpkgRoot::buildDeb(m_debs.path(), "zz-textpad", "2.1.0-1");
    QVERIFY(!deb.isEmpty());
    QVERIFY(startService());
    QVERIFY(waitForVersion("3"));

    // The next cycle's database archive is held until the test lets it go.
    QVERIFY(m_server->setFault("/data/db/3/pril", "hold"));
    QVERIFY(m_server->setFaultBody(kVersionPath, "4"));
    m_server->clearLog();
    QTRY_COMPARE(archiveRequests(), 1);

    // Meanwhile a package appears. A local tick comes and waits for the
    // cycle (a tick logged after the last pass began: while the cycle holds
    // the sync, every tick waits); bus calls are answered all the while.
    QCOMPARE(DpkgRoot::dpkg(m_fx->root().root(), {QStringLiteral("-i"), deb}), 0);
    QTRY_VERIFY(m_fx->log().lastIndexOf(kLocalTick) > m_fx->log().lastIndexOf(kLocalPass));
    const int passes = m_fx->log().count(kLocalPass);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(m_fx->token().count('.'), 2);
    QCOMPARE(m_fx->log().count(kLocalPass), passes);
    QCoreApplication::processEvents();
    QVERIFY(m_signals->installed.isEmpty());
    QCOMPARE(query("dudodavudevozu.db", "select count(1) from vam_installed_software"), QStringList({"0"}));
    QCOMPARE(readFile(m_fx->root().appDir() + "/ver.txt"), QByteArray("3"));

    // The cycle ends with the archive; the waiting local sync runs after it.
    QVERIFY(m_server->setFault("/data/db/3/pril", "none"));
    QVERIFY(waitForVersion("4"));
    QTRY_COMPARE(m_signals->installed, QStringList({"zz-textpad"}));
}

void TestServiceII::endedDuringPictureUnpackCompletesOnRestart_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("stopped with SIGTERM, as systemd stops it") << false;
    QTest::newRow("killed") << true;
}

void TestServiceII::endedDuringPictureUnpackCompletesOnRestart()
{
    QFETCH(bool, killed);
    const QString app = m_fx->root().appDir();
    const QString icon = app + "/data/images/zz-textpad/icon";
    QVERIFY(m_fx->root().writeFile("/etc/apt/sources.list.d/pril-zuzuzozo.list", "deb http://127.0.0.1/repo ./\n"));
    QVERIFY(startService());
    QVERIFY(waitForVersion("3"));
    QTRY_COMPARE_WITH_TIMEOUT(readFile(app + "/imgver.txt"), QByteArray("3"), 60000);
    const QByteArray goodIcon = readFile(icon);
    QVERIFY(!goodIcon.isEmpty());

    // Version 4: the databases go in place first (the pictures arrive late),
    // then the picture unpack stops half-way: one picture replaced, its
    // staging directory left, and the service ends right there.
    const QString realScript = app + "/app_data_unpack.sh";
    QVERIFY(QFile::rename(realScript, app + "/real_unpack.sh"));
    QVERIFY(m_fx->root().writeFile(
        "/app/app_data_unpack.sh",
        "if [ \"$2\" != images.tar.gz ]; then exec sh \"$1/real_unpack.sh\" \"$@\"; fi\n"
        "mkdir -p \"$1/.unpack-half/data/images\"\n"
        "printf half > \"$1/data/images/zz-textpad/icon\"\n"
        "echo $$ > \"$1/in-picture-unpack\"\n"
        "exec sleep 600\n"));
    QVERIFY(m_server->setFault("/data/images/3/pril", "hold"));
    QVERIFY(m_server->setFaultBody(kVersionPath, "4"));
    QVERIFY(waitForVersion("4"));
    QVERIFY(m_server->setFault("/data/images/3/pril", "none"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(app + "/in-picture-unpack"), 60000);
    QCOMPARE(readFile(app + "/ver.txt"), QByteArray("4"));
    if (killed)
        m_fx->kill();
    else
        m_fx->stop();
    // The unpack ends with the service, on its own.
    const qint64 unpackPid = readFile(app + "/in-picture-unpack").trimmed().toLongLong();
    QVERIFY(unpackPid > 0);
    QTRY_VERIFY_WITH_TIMEOUT(TestEnv::hasEnded(unpackPid), 10000);
    QCOMPARE(readFile(icon), QByteArray("half"));
    QCOMPARE(readFile(app + "/imgver.txt"), QByteArray("3"));

    // The next start removes the leftovers and, the databases being current,
    // fetches the pictures again.
    QVERIFY(QFile::remove(realScript));
    QVERIFY(QFile::rename(app + "/real_unpack.sh", realScript));
    m_server->clearFaults();
    QVERIFY(m_server->setFaultBody(kVersionPath, "4"));
    m_server->clearLog();
    QVERIFY(m_fx->start(kFastTicks));
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(app + "/.unpack-half"), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(readFile(app + "/imgver.txt"), QByteArray("4"), 60000);
    QCOMPARE(readFile(icon), goodIcon);
    QCOMPARE(readFile(app + "/ver.txt"), QByteArray("4"));
    QCOMPARE(archiveRequests(), 0);
    QVERIFY(m_fx->log().contains("pictures lag behind the data version"));
}

void TestServiceII::endlessArchivesKeepTheServiceSmall()
{
    const QString app = m_fx->root().appDir();
    QVERIFY(m_fx->root().writeFile("/etc/apt/sources.list.d/pril-zuzuzozo.list", "deb http://127.0.0.1/repo ./\n"));
    // A cap far below the real one, but far above what the service holds.
    const qint64 capMb = 128;
    QVERIFY(m_fx->start(kFastTicks + QStringList{"ZUZUZOZO_TEST_ARCHIVE_CAP_BYTES=" + QString::number(capMb << 20)}));
    QVERIFY(waitForVersion("3"));
    QTRY_COMPARE_WITH_TIMEOUT(readFile(app + "/imgver.txt"), QByteArray("3"), 60000);
    const QByteArray catalogue = readFile(app + "/dudodavudevozu2.db");

    // Both archives of version 4 never end.
    for (const char *path : {"/data/db/3/pril", "/data/images/3/pril"})
        QVERIFY(m_server->setStreamFault(QString::fromLatin1(path), QStringLiteral("endless")));
    QVERIFY(m_server->setFaultBody(kVersionPath, "4"));
    const QRegularExpression databaseCut("downLoadFileFinished failed \\S+ \"the archive holds more than");
    QTRY_VERIFY_WITH_TIMEOUT(m_fx->log().contains(databaseCut), 120000);
    QTRY_VERIFY_WITH_TIMEOUT(m_fx->log().contains("image archive download failed: \"the archive holds more than"),
                             120000);

    // Back at version 3, nothing more is fetched; what was in flight ends.
    QVERIFY(m_server->setFaultBody(kVersionPath, "3"));
    // Still the same service, serving, with the old data and no file left.
    QCOMPARE(m_fx->token().count('.'), 2);
    QCOMPARE(readFile(app + "/ver.txt"), QByteArray("3"));
    QCOMPARE(readFile(app + "/imgver.txt"), QByteArray("3"));
    QCOMPARE(readFile(app + "/dudodavudevozu2.db"), catalogue);
    QTRY_COMPARE_WITH_TIMEOUT(QDir(app).entryList({"*.tar.gz", ".download-*"}, QDir::Files | QDir::Hidden),
                              QStringList(), 60000);
    // Held whole, the archives would have taken more than the cap; the real
    // figure is the bench's.
    const qint64 peakKb = m_fx->peakMemoryKb();
    QVERIFY2(peakKb > 0 && peakKb < (capMb << 10) / 2, qPrintable(QString::number(peakKb) + " kB"));
}

void TestServiceII::busAnsweredDuringAnUnpack()
{
    const QString app = m_fx->root().appDir();
    QVERIFY(m_fx->root().writeFile("/etc/apt/sources.list.d/pril-zuzuzozo.list", "deb http://127.0.0.1/repo ./\n"));
    QVERIFY(startService());
    QVERIFY(waitForVersion("3"));

    // The database unpack of version 4 is held until the test lets it go.
    QVERIFY(QFile::rename(app + "/app_data_unpack.sh", app + "/real_unpack.sh"));
    QVERIFY(m_fx->root().writeFile(
        "/app/app_data_unpack.sh",
        "if [ \"$2\" != varerevuvadbs.tar.gz ]; then exec sh \"$1/real_unpack.sh\" \"$@\"; fi\n"
        "touch \"$1/in-unpack\"\n"
        "while [ ! -e \"$1/release-unpack\" ]; do sleep 0.05; done\n"
        "exec sh \"$1/real_unpack.sh\" \"$@\"\n"));
    QVERIFY(m_server->setFaultBody(kVersionPath, "4"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(app + "/in-unpack"), 60000);

    // Answered while the unpack is still held (the bus call's own bound of
    // a minute only catches a hang); the cycle still holds the sync, so no
    // local pass starts meanwhile.
    const int passes = m_fx->log().count(kLocalPass);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(m_fx->token().count('.'), 2);
    QVERIFY(!m_fx->log().contains("the unpack script ran too long"));
    QCOMPARE(readFile(app + "/ver.txt"), QByteArray("3"));
    QCOMPARE(m_fx->log().count(kLocalPass), passes);

    QVERIFY(m_fx->root().writeFile("/app/release-unpack", ""));
    QVERIFY(waitForVersion("4"));
    QVERIFY(waitForLocalPass());
}

void TestServiceII::badVersionsAndFailedFetchesAreNotRepeated()
{
    const QString refreshes = m_fx->root().path("/aptupdate.log");
    // An unusable version from the first cycle on: logged once, not acted on.
    QVERIFY(m_server->setFaultBody(kVersionPath, "-2"));
    QVERIFY(startService());
    QTRY_VERIFY_WITH_TIMEOUT(versionRequests() >= 4, 60000);
    QCOMPARE(archiveRequests(), 0);
    QVERIFY(!QFile::exists(refreshes));
    QCOMPARE(m_fx->log().count("the server's data version is not usable"), 1);

    // A fetch that fails refreshes nothing and is tried again after one,
    // two and four intervals (400 ms here).
    QVERIFY(m_server->setFault("/data/db/1/pril", "404"));
    QVERIFY(m_server->setFaultBody(kVersionPath, "3"));
    QTRY_VERIFY_WITH_TIMEOUT(archiveRequests() >= 4, 60000);
    QList<double> times;
    for (const QJsonValue &v : m_server->requestLog()) {
        if (v.toObject().value("path").toString().startsWith("/data/db/"))
            times << v.toObject().value("time").toDouble();
    }
    for (int i = 0; i < 3; ++i)
        QVERIFY2(times[i + 1] - times[i] >= 0.4 * (1 << i) * 0.95,
                 qPrintable(QString("retry %1 after %2 s").arg(i + 1).arg(times[i + 1] - times[i])));
    QVERIFY(!QFile::exists(refreshes));
    QVERIFY(!QFile::exists(m_fx->root().appDir() + "/ver.txt"));
}

ZZ_TEST_GUILESS_MAIN(TestServiceII)
#include "TestServiceII.moc"
