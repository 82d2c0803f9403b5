// The command Backend against a stand-in package script (reply mapping,
// queueing, time-out, the report key, forged datagrams) and against the real script, apt and
// dpkg in a temporary root with the real service on a private bus.
#include "client/common/systempaths.h"
#include "client/package/qapt/backend.h"
#include "client/package/qapt/socketowner.h"
#include "tests/package/forgedreports.h"
#include "tests/package/storeaptroot.h"
#include "tests/support/logcapture.h"
#include "tests/service/servicefixture.h"
#include "tests/support/aptroot.h"
#include "tests/support/testmain.h"
#include "tests/support/watchdog.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

using QApt::Backend;

namespace {

const QByteArray InstalledV1 = "Package: zz-a\nStatus: install ok installed\nVersion: 1.0\n\n";
const QByteArray InstalledV2 = "Package: zz-a\nStatus: install ok installed\nVersion: 2.0\n\n";
const QByteArray InstalledB = "Package: zz-b\nStatus: install ok installed\nVersion: 1.0\n\n";
const QByteArray OnlyOther = "Package: zz-other\nStatus: install ok installed\nVersion: 1.0\n\n";
const QByteArray NativeA = "Package: zz-a\nStatus: install ok installed\nArchitecture: amd64\nVersion: 1.0\n\n";

int freeUdpPort()
{
    QUdpSocket s;
    s.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return s.localPort();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Records the Backend's outcome signals on the test thread, in order.
class Recorder : public QObject
{
public:
    explicit Recorder(Backend *b)
    {
        connect(b, &Backend::error, this,
                [this](const QString &p, QApt::QAptError e, const QString &m) {
                    events << QStringLiteral("error|%1|%2|%3").arg(p).arg(int(e)).arg(m);
                },
                Qt::QueuedConnection);
        connect(b, &Backend::installFinished, this,
                [this](const QString &p) { events << QStringLiteral("installFinished|") + p; },
                Qt::QueuedConnection);
        connect(b, &Backend::removeFinished, this,
                [this](const QString &p) { events << QStringLiteral("removeFinished|") + p; },
                Qt::QueuedConnection);
        connect(b, &Backend::upgradeFinished, this,
                [this](const QString &p) { events << QStringLiteral("upgradeFinished|") + p; },
                Qt::QueuedConnection);
        connect(b, &Backend::processProgress, this,
                [this](const QString &p, double percent) {
                    events << QStringLiteral("progress|%1|%2").arg(p).arg(percent);
                },
                Qt::QueuedConnection);
    }
    QStringList finals() const
    {
        QStringList out;
        for (const QString &e : events)
            if (!e.startsWith(QLatin1String("progress|")))
                out << e;
        return out;
    }
    QStringList events;
};

} // namespace

class TestBackend : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void replyMapping_data();
    void replyMapping();
    void dpkgIsReadBeforeTheVerdict_data();
    void dpkgIsReadBeforeTheVerdict();
    void commandsAreWrittenOneAtATime();
    void timedOutCommandNeverRunsLater_data();
    void timedOutCommandNeverRunsLater();
    void refusedPackageNames();
    void boundPortIsReported_data();
    void boundPortIsReported();
    void forgedRepliesAndSquattedPort();
    void scriptStartsThroughLauncherFromDirWithBlank();
    void launcherKeepsNoInheritedDescriptor();
    void dpkgStatusCheck_data();
    void dpkgStatusCheck();
    void copiesOfTwoArchitectures_data();
    void copiesOfTwoArchitectures();
    void storeRepoListed_data();
    void storeRepoListed();
    void realScriptInstallUpgradeRemove();
    void missingStoreRepoAsksServiceToSync();
    void refusedLauncherIsAskedAgainOnlyForANewTask();
    void shutdownGivesUpOnAThreadInACallThatNeverReturns();

private:
    QString appDir() const { return service->root().appDir(); }
    QString received() const { return QString::fromUtf8(readFile(work.path() + "/received")); }
    // The key the running Backend handed the stand-in script.
    QByteArray key() const { return readFile(work.path() + "/key"); }
    void useFakeScript(const QString &dir);
    void sendDatagram(const QByteArray &text);

    ServiceFixture *service = nullptr;
    QTemporaryDir work;
    QUdpSocket replySender;
    int port = 0;
};

void TestBackend::initTestCase()
{
    QApt::registerErrorMetaType();
    service = new ServiceFixture;
    service->root().writeFile("/etc/zuzuzozo/client.conf",
                              "[service]\nappId=" + ServiceFixture::appId.toLatin1()
                                  + "\nappSecret=" + ServiceFixture::secret.toLatin1() + "\n");
    QVERIFY(service->start());
    port = freeUdpPort();
    qputenv("ZUZUZOZO_PACKAGE_PORT", QByteArray::number(port));
    qputenv("FAKE_SCRIPT_DIR", work.path().toLocal8Bit());
    qputenv("STUB_LAUNCHER_LOG", (work.path() + "/launcher.log").toLocal8Bit());
    // The store repository counts as synced, so no Backend asks the service.
    service->root().writeFile("/app/ServerConfig.ini",
                              "[ServerConfig1]\nrepoUrl=repo.invalid_store\n");
    service->root().writeFile("/var/lib/apt/lists/repo.invalid_store_._InRelease", "x");
    Backend::setDownloadDir(SystemPaths::downloadDir(::geteuid()));
}

void TestBackend::init()
{
    Backend::setCommandTimeout(0);
    for (const char *name : {"/received", "/reply", "/key", "/source-port"})
        QFile::remove(work.path() + name);
    QFile::remove(work.path() + "/status-after");
    useFakeScript(appDir());
}

// A check that fails returns early; the shortened limit must not outlive it.
void TestBackend::cleanup()
{
    Backend::setCommandTimeout(0);
}

void TestBackend::cleanupTestCase()
{
    delete service;
}

void TestBackend::useFakeScript(const QString &dir)
{
    QDir().mkpath(dir);
    const QString target = dir + "/apt-get-bash.py";
    QFile::remove(target);
    QVERIFY(QFile::copy(TestEnv::sourceDir() + "/tests/package/fake-package-script.py", target));
}

// `text` with "%k" standing for the key of the run, sent as the script would.
void TestBackend::sendDatagram(const QByteArray &text)
{
    QTRY_VERIFY(!key().isEmpty());
    replySender.writeDatagram(QByteArray(text).replace("%k", key()),
                              QHostAddress(QHostAddress::LocalHost), quint16(port));
    replySender.waitForBytesWritten(1000);
}

void TestBackend::replyMapping_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("replies");
    QTest::addColumn<QByteArray>("statusBefore");
    QTest::addColumn<QByteArray>("statusAfter");
    QTest::addColumn<QStringList>("expected");

    const QString ok = "%w;%p;success;;;%k;100";
    QTest::newRow("install success, installed")
        << "install zz-a" << QStringList{ok} << InstalledV1 << QByteArray()
        << QStringList{"installFinished|zz-a"};
    QTest::newRow("install success, dpkg disagrees")
        << "install zz-a" << QStringList{ok} << QByteArray() << QByteArray()
        << QStringList{"error|zz-a|-1|error found by manual check"};
    QTest::newRow("remove success") << "remove zz-a" << QStringList{ok} << InstalledV1 << OnlyOther
                                    << QStringList{"removeFinished|zz-a"};
    // A name that was never installed (a virtual one) is not removed by a
    // success.
    QTest::newRow("remove success, not installed before")
        << "remove zz-a" << QStringList{ok} << OnlyOther << QByteArray()
        << QStringList{"error|zz-a|-1|error found by manual check"};
    QTest::newRow("remove P Q success, both gone")
        << "remove zz-a zz-b" << QStringList{ok} << InstalledV1 + InstalledB << OnlyOther
        << QStringList{"removeFinished|zz-a"};
    QTest::newRow("remove P Q success, Q stays")
        << "remove zz-a zz-b" << QStringList{ok} << InstalledV1 + InstalledB << InstalledB
        << QStringList{"error|zz-a|-1|error found by manual check"};
    QTest::newRow("remove P Q success, Q never there")
        << "remove zz-a zz-b" << QStringList{ok} << InstalledV1 << OnlyOther
        << QStringList{"error|zz-a|-1|error found by manual check"};
    QTest::newRow("remove name:arch success")
        << "remove zz-a:amd64" << QStringList{ok} << NativeA << OnlyOther
        << QStringList{"removeFinished|zz-a:amd64"};
    QTest::newRow("remove name:arch success, still there")
        << "remove zz-a:amd64" << QStringList{ok} << NativeA << NativeA
        << QStringList{"error|zz-a:amd64|-1|error found by manual check"};
    QTest::newRow("remove refused")
        << "remove zz-a zz-b" << QStringList{"%w;%p;refused;held;E: zz-b is held (Status: hold);%k"}
        << InstalledV1 + InstalledB << QByteArray()
        << QStringList{"error|zz-a|-1|remove;zz-a;refused;held;E: zz-b is held (Status: hold);"};
    QTest::newRow("remove success, dpkg disagrees")
        << "remove zz-a" << QStringList{ok} << InstalledV1 << QByteArray()
        << QStringList{"error|zz-a|-1|error found by manual check"};
    QTest::newRow("upgrade success") << "upgrade zz-a" << QStringList{ok} << InstalledV1
                                     << InstalledV2 << QStringList{"upgradeFinished|zz-a"};
    QTest::newRow("upgrade success, same version")
        << "upgrade zz-a" << QStringList{ok} << InstalledV1 << QByteArray()
        << QStringList{"error|zz-a|-1|error found by manual check"};
    QTest::newRow("cache broken")
        << "install zz-a" << QStringList{"%w;%p;cache broken;failed;dpkg was interrupted;%k;"}
        << QByteArray() << QByteArray()
        << QStringList{"error|zz-a|-8|install;zz-a;cache broken;failed;dpkg was interrupted;;"};
    QTest::newRow("install manager failed, installed")
        << "install zz-a" << QStringList{"%w;%p;manager failed;;;%k"} << InstalledV1 << QByteArray()
        << QStringList{"installFinished|zz-a"};
    QTest::newRow("install manager failed, missing")
        << "install zz-a" << QStringList{"%w;%p;manager failed;;;%k"} << QByteArray() << QByteArray()
        << QStringList{"error|zz-a|-1|install;zz-a;manager failed;;;"};
    QTest::newRow("remove manager failed, gone")
        << "remove zz-a" << QStringList{"%w;%p;manager failed;;;%k"} << InstalledV1 << OnlyOther
        << QStringList{"removeFinished|zz-a"};
    QTest::newRow("remove P Q manager failed, Q stays")
        << "remove zz-a zz-b" << QStringList{"%w;%p;manager failed;;;%k"} << InstalledV1 + InstalledB
        << InstalledB << QStringList{"error|zz-a|-1|remove;zz-a;manager failed;;;"};
    QTest::newRow("remove manager failed, still there")
        << "remove zz-a" << QStringList{"%w;%p;manager failed;;;%k"} << InstalledV1 << QByteArray()
        << QStringList{"error|zz-a|-1|remove;zz-a;manager failed;;;"};
    QTest::newRow("upgrade manager failed, same version")
        << "upgrade zz-a" << QStringList{"%w;%p;manager failed;;;%k"} << InstalledV1 << QByteArray()
        << QStringList{"error|zz-a|-1|upgrade;zz-a;manager failed;;;"};
    QTest::newRow("upgrade manager failed, new version")
        << "upgrade zz-a" << QStringList{"%w;%p;manager failed;;;%k"} << InstalledV1 << InstalledV2
        << QStringList{"upgradeFinished|zz-a"};
    QTest::newRow("upgrade downloadFailed")
        << "upgrade zz-a" << QStringList{"%w;%p;downloadFailed;x;;%k"} << InstalledV1 << QByteArray()
        << QStringList{"error|zz-a|-5|upgrade;zz-a;downloadFailed;x;;"};
    QTest::newRow("install downloadFailed")
        << "install zz-a" << QStringList{"%w;%p;downloadFailed;;;%k"} << QByteArray() << QByteArray()
        << QStringList{"error|zz-a|-1|install;zz-a;downloadFailed;;;"};
    QTest::newRow("unknown status word")
        << "remove zz-a" << QStringList{"%w;%p;bad package name;;;%k;"} << InstalledV1 << QByteArray()
        << QStringList{"error|zz-a|-1|remove;zz-a;bad package name;;;;"};
    // Datagrams without the key change nothing, whatever they say.
    QTest::newRow("progress, short datagrams, keyless ones, success")
        << "upgrade zz-a"
        << QStringList{"%w;%p;inprogress;pmstatus;x;%k;42.5", "%w;%p", "%w;%p;inprogress;;;%k",
                       "%w;%p;success;;;;100", "%w;%p;cache broken;;;%kx;", "%w;%p;manager failed;;;;%k", ok}
        << InstalledV1 << InstalledV2
        << QStringList{"progress|zz-a|42.5", "upgradeFinished|zz-a"};
}

void TestBackend::replyMapping()
{
    QFETCH(QString, command);
    QFETCH(QStringList, replies);
    QFETCH(QByteArray, statusBefore);
    QFETCH(QByteArray, statusAfter);
    QFETCH(QStringList, expected);

    QVERIFY(writeFile(SystemPaths::dpkgStatus(), statusBefore));
    QVERIFY(writeFile(work.path() + "/reply", replies.join('\n').toUtf8() + '\n'));
    if (!statusAfter.isEmpty())
        QVERIFY(writeFile(work.path() + "/status-after", statusAfter));

    Backend backend;
    Recorder rec(&backend);
    backend.queueCommand(command + "\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(rec.events, expected, 10000);
    QTRY_COMPARE(backend.currentCommand(), QString());
}

void TestBackend::dpkgIsReadBeforeTheVerdict_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QByteArray>("statusBefore");
    QTest::addColumn<QByteArray>("statusAfter");
    QTest::addColumn<QStringList>("expected");

    const QByteArray c = "Package: zz-c\nStatus: install ok installed\nVersion: 1.0\n\n";
    const QByteArray brokenB = "Package: zz-b\nStatus: deinstall reinstreq half-installed\nVersion: 1.0\n\n";
    const QByteArray configA = "Package: zz-a\nStatus: deinstall ok config-files\nVersion: 1.0\n\n";
    const QByteArray halfConfiguredA = "Package: zz-a\nStatus: install ok half-configured\nVersion: 1.0\n\n";
    const QString failed = "%w;%p;manager failed;failed;E: x;%k";
    // apt stopped part way: each name as dpkg holds it, then the verdict.
    QTest::newRow("remove, one gone, one broken, one kept")
        << "remove zz-a zz-b zz-c" << failed << InstalledV1 + InstalledB + c << brokenB + c
        << QStringList{"checked|zz-a|zz-a|zz-b", "error|zz-a|-1|remove;zz-a;manager failed;failed;E: x;"};
    QTest::newRow("remove reported done, one broken")
        << "remove zz-a zz-b" << "%w;%p;success;;;%k" << InstalledV1 + InstalledB << brokenB
        << QStringList{"checked|zz-a|zz-a|zz-b", "error|zz-a|-1|error found by manual check"};
    QTest::newRow("remove, configuration left") << "remove zz-a" << "%w;%p;success;;;%k" << InstalledV1 << configA
                                                << QStringList{"checked|zz-a|zz-a|", "done|zz-a"};
    QTest::newRow("install left half-configured")
        << "install zz-a" << failed << QByteArray() << halfConfiguredA
        << QStringList{"error|zz-a|-13|install;zz-a;manager failed;failed;E: x;"};
    QTest::newRow("install with a dependency")
        << "install zz-a" << "%w;%p;success;;;%k" << InstalledB << InstalledV1 + InstalledB + c
        << QStringList{"along|zz-a|zz-c", "done|zz-a"};
    QTest::newRow("upgrade reported done, left half-configured")
        << "upgrade zz-a" << "%w;%p;success;;;%k" << InstalledV1 << halfConfiguredA
        << QStringList{"error|zz-a|-13|upgrade;zz-a;success;;;"};
}

// Whatever the script reports, the dpkg status is read before the verdict:
// what became of every package a removal named, what an install brought
// along, and a package the command left broken.
void TestBackend::dpkgIsReadBeforeTheVerdict()
{
    QFETCH(QString, command);
    QFETCH(QString, reply);
    QFETCH(QByteArray, statusBefore);
    QFETCH(QByteArray, statusAfter);
    QFETCH(QStringList, expected);
    QVERIFY(writeFile(SystemPaths::dpkgStatus(), statusBefore));
    QVERIFY(writeFile(work.path() + "/reply", reply.toUtf8() + '\n'));
    QVERIFY(writeFile(work.path() + "/status-after", statusAfter));

    Backend backend;
    QStringList events;
    connect(&backend, &Backend::removalChecked, this,
            [&](const QString &p, const QStringList &gone, const QStringList &broken) {
                events << QStringLiteral("checked|%1|%2|%3").arg(p, gone.join(' '), broken.join(' '));
            });
    connect(&backend, &Backend::installedAlong, this, [&](const QString &p, const QStringList &names) {
        events << QStringLiteral("along|%1|%2").arg(p, names.join(' '));
    });
    connect(&backend, &Backend::error, this, [&](const QString &p, QApt::QAptError e, const QString &m) {
        events << QStringLiteral("error|%1|%2|%3").arg(p).arg(int(e)).arg(m);
    });
    for (auto verdict : {&Backend::removeFinished, &Backend::installFinished, &Backend::upgradeFinished})
        connect(&backend, verdict, this, [&](const QString &p) { events << QStringLiteral("done|") + p; });
    backend.queueCommand(command + "\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(events, expected, 10000);
}

void TestBackend::commandsAreWrittenOneAtATime()
{
    // No reply from the script: the test answers for it.
    QVERIFY(writeFile(SystemPaths::dpkgStatus(), InstalledV1 + InstalledB));
    LogCapture log;
    const QString ignored = QStringLiteral("package reply does not match the command in flight, ignored");
    Backend backend;
    Recorder rec(&backend);
    backend.upgrade("zz-a");
    backend.remove("zz-b");
    backend.queueCommand("install zz-c\r\n");
    QTRY_COMPARE(received(), QString("upgrade zz-a\n"));

    // Replies that do not belong to the command in flight change nothing.
    sendDatagram("remove;zz-b;success;;;%k");
    sendDatagram("upgrade;zz-other;success;;;%k");
    sendDatagram("install;zz-a;success;;;%k");
    // Each one handled: ignored, or else taken, which the checks below see.
    QTRY_VERIFY(log.matching(ignored).size() + rec.events.size() >= 3);
    QCoreApplication::processEvents();
    QCOMPARE(received(), QString("upgrade zz-a\n"));
    QCOMPARE(rec.events, QStringList());
    QCOMPARE(backend.currentCommand(), QString("upgrade zz-a"));

    sendDatagram("upgrade;zz-a;inprogress;;;%k;10");
    QVERIFY(writeFile(SystemPaths::dpkgStatus(), InstalledV2 + InstalledB));
    sendDatagram("upgrade;zz-a;success;;;%k");
    QTRY_COMPARE(received(), QString("upgrade zz-a\nremove zz-b\n"));
    QVERIFY(writeFile(SystemPaths::dpkgStatus(), InstalledV2));
    sendDatagram("remove;zz-b;manager failed;;;%k");
    QTRY_COMPARE(received(), QString("upgrade zz-a\nremove zz-b\ninstall zz-c\n"));
    QVERIFY(writeFile(SystemPaths::dpkgStatus(), "Package: zz-c\nStatus: install ok installed\n"));
    sendDatagram("install;zz-c;success;;;%k");
    QTRY_COMPARE(rec.events, (QStringList{"progress|zz-a|10", "upgradeFinished|zz-a",
                                          "removeFinished|zz-b", "installFinished|zz-c"}));
    QTRY_COMPARE(backend.currentCommand(), QString());

    // Nothing in flight: a late reply is ignored.
    sendDatagram("install;zz-c;cache broken;;;%k");
    QTRY_VERIFY(log.matching(ignored).size() == 4 || rec.events.size() > 4);
    QCoreApplication::processEvents();
    QCOMPARE(rec.events.size(), 4);
}

void TestBackend::timedOutCommandNeverRunsLater_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("failure");
    QTest::newRow("a removal") << "remove" << "error|zz-a|-9|remove timed out";
    QTest::newRow("an upgrade") << "upgrade" << "error|zz-a|-9|install timet out";
}

// The launcher still waits when the command's time-out comes (a slow
// authentication): the command fails with the words of its kind, the one
// queued behind it fails with it, the launcher is stopped, and neither
// command runs when the launcher would have gone on. The next task starts a
// new launcher, which runs its own command only.
void TestBackend::timedOutCommandNeverRunsLater()
{
    QFETCH(QString, word);
    QFETCH(QString, failure);
    const QString go = work.path() + "/go";
    const QString pids = work.path() + "/launcher-pids";
    QFile::remove(go);
    QFile::remove(pids);
    const QString launcher = work.path() + "/waits.sh";
    QVERIFY(writeFile(launcher, "#!/bin/sh\necho $$ >> '" + QFile::encodeName(pids)
                                    + "'\ni=0\nwhile [ ! -e '" + QFile::encodeName(go)
                                    + "' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\nexec \"$@\"\n"));
    QVERIFY(QFile::setPermissions(launcher, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray oldLauncher = qgetenv("ZUZUZOZO_LAUNCHER");
    qputenv("ZUZUZOZO_LAUNCHER", QFile::encodeName(launcher));
    const auto restore = qScopeGuard([&] { qputenv("ZUZUZOZO_LAUNCHER", oldLauncher); });
    QVERIFY(writeFile(SystemPaths::dpkgStatus(), InstalledV1 + InstalledB));

    Backend::setCommandTimeout(300);
    Backend backend;
    Recorder rec(&backend);
    QSignalSpy ended(&backend, &Backend::scriptEnded);
    if (word == QLatin1String("remove"))
        backend.remove("zz-a");
    else
        backend.upgrade("zz-a");
    backend.queueCommand("install zz-b\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(rec.finals().size(), 2, 30000);
    QCOMPARE(rec.finals().at(0), failure);
    QCOMPARE(rec.finals().at(1),
             QString("error|zz-b|-9|the package script was stopped after a command timed out"));
    QCOMPARE(ended.count(), 1);
    QCOMPARE(backend.currentCommand(), QString());
    const qint64 first = readFile(pids).trimmed().toLongLong();
    QVERIFY(first > 0);
    QTRY_VERIFY(::kill(pid_t(first), 0) != 0);
    // The time-out is remembered: a command no new task brought (a finished
    // download's install) fails at once, and no launcher is asked for it.
    backend.queueCommand("install zz-c\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(rec.finals().size(), 3, 30000);
    QCOMPARE(rec.finals().at(2),
             QString("error|zz-c|-9|the package script was stopped after a command timed out"));
    QCOMPARE(readFile(pids).count('\n'), 1);

    // What the stopped launcher would have run, had it gone on, and the next
    // task's launcher, which goes on at once.
    QVERIFY(writeFile(go, "go"));
    Backend::setCommandTimeout(0);
    backend.remove("zz-b");
    QTRY_COMPARE_WITH_TIMEOUT(received(), QString("remove zz-b\n"), 30000);
    QCOMPARE(readFile(pids).count('\n'), 2);
}

void TestBackend::refusedPackageNames()
{
    QVERIFY(writeFile(SystemPaths::dpkgStatus(), QByteArray()));
    QVERIFY(writeFile(work.path() + "/reply", "%w;%p;manager failed;;;%k\n"));
    Backend backend;
    Recorder rec(&backend);
    backend.remove("zz-a;reboot");
    backend.upgrade("-oAPT::Get::x=1");
    backend.queueCommand("install ../../etc\r\n");
    backend.queueCommand("purge zz-a\r\n");
    QTRY_COMPARE(rec.events.size(), 4);
    for (const QString &e : rec.events)
        QVERIFY2(e.contains("|-1|refused"), qPrintable(e));
    // A good command after them: the script gets it first and alone, and
    // answers it.
    backend.queueCommand("install zz-a\r\n");
    QTRY_COMPARE(rec.events.size(), 5);
    QCOMPARE(rec.events.last(), QString("error|zz-a|-1|install;zz-a;manager failed;;;"));
    QCOMPARE(received(), QString("install zz-a\n"));
}

void TestBackend::boundPortIsReported_data()
{
    QTest::addColumn<bool>("madeElsewhere");
    QTest::newRow("made on this thread") << false;
    // As the engine's loader makes it: that thread ends without an event
    // loop, so the report must come here, where the Backend is handed.
    QTest::newRow("made on a thread that hands it here") << true;
}

void TestBackend::boundPortIsReported()
{
    QFETCH(bool, madeElsewhere);
    QUdpSocket squatter;
    QVERIFY(squatter.bind(QHostAddress(QHostAddress::LocalHost), quint16(port)));
    std::unique_ptr<Backend> backend;
    if (madeElsewhere) {
        QThread *here = QThread::currentThread();
        std::unique_ptr<QThread> maker(QThread::create([&backend, here] {
            backend.reset(new Backend);
            backend->handReportsTo(here);
        }));
        maker->start();
        QVERIFY(maker->wait(30000));
    } else {
        backend.reset(new Backend);
    }
    // The backend's own thread has run its queue before anyone connects, as
    // it may when the machine is busy: the report must still arrive.
    QMetaObject::invokeMethod(backend.get(), [] {}, Qt::BlockingQueuedConnection);
    Recorder rec(backend.get());
    QVERIFY(!backend->isListening());
    QTRY_COMPARE(rec.events.size(), 1);
    QVERIFY2(rec.events.first().startsWith("error||-1|cannot bind"), qPrintable(rec.events.first()));
}

namespace {

// A python program run as the unprivileged user 65534.
QProcess *startAsNobody(const QString &code)
{
    auto *p = new QProcess;
    p->setProcessChannelMode(QProcess::ForwardedChannels);
    p->start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3",
                         "-c", code});
    return p;
}

} // namespace

void TestBackend::forgedRepliesAndSquattedPort()
{
    // Another user holds the port a fixed choice would use; the Backend
    // takes a port of its own and hands that to the script.
    std::unique_ptr<QProcess> squatter(startAsNobody(
        "import socket, time\ns = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
        "s.bind(('127.0.0.1', 9090))\ntime.sleep(600)\n"));
    uid_t owner = 0;
    QTRY_VERIFY_WITH_TIMEOUT(QApt::udpSocketOwner(9090, &owner) && owner == 65534, 60000);
    struct PortSetting
    {
        ~PortSetting() { qputenv("ZUZUZOZO_PACKAGE_PORT", QByteArray::number(port)); }
        int port;
    } restore{port};
    qunsetenv("ZUZUZOZO_PACKAGE_PORT");
    QFile::remove(work.path() + "/launcher.log");
    QVERIFY(writeFile(SystemPaths::dpkgStatus(), InstalledV1));
    {
        LogCapture messages;
        Backend backend;
        Recorder rec(&backend);
        QVERIFY(backend.isListening());
        backend.remove("zz-a");
        QTRY_COMPARE(received(), QString("remove zz-a\n"));
        const QString log = QString::fromUtf8(readFile(work.path() + "/launcher.log"));
        const int scriptPort = log.section("][", 1).remove(']').trimmed().toInt();
        QVERIFY2(scriptPort > 0 && scriptPort != 9090, qPrintable(log));
        // The key reached the script on its input only.
        QVERIFY2(QRegularExpression("\\A[0-9a-f]{64}\\z").match(key()).hasMatch(), key().constData());
        QVERIFY(!log.contains(QString::fromLatin1(key())));

        // Forged finals from another user, each of which would end the
        // command while the package is gone: sent plainly, then as from
        // 127.0.0.1 and the script's own port (bound on an address off the
        // loopback, so that only the script's socket shows on that port),
        // without a key or with a wrong one.
        QVERIFY(writeFile(SystemPaths::dpkgStatus(), QByteArray()));
        const QStringList forged = {"remove;zz-a;success;done;;;100",
                                    "remove;zz-a;manager failed;failed;;;",
                                    "remove;zz-a;cache broken;failed;;" + QString(64, 'a') + ";"};
        QVERIFY(ForgedReports::sendAsNobody(scriptPort, QString(), forged));
        const QString offLoopback = ForgedReports::offLoopbackAddress();
        if (offLoopback.isEmpty())
            qWarning("no address off the loopback here: the spoofed forgery is not shown");
        else
            QVERIFY(ForgedReports::sendAsNobody(
                scriptPort, offLoopback + ':' + QString::fromLatin1(readFile(work.path() + "/source-port")), forged));

        // The script's own failure report is the one that ends the command
        // (the forged ones came first).
        QVERIFY(writeFile(SystemPaths::dpkgStatus(), InstalledV1));
        replySender.writeDatagram("remove;zz-a;manager failed;;;" + key(),
                                  QHostAddress(QHostAddress::LocalHost), quint16(scriptPort));
        QTRY_COMPARE(rec.events, QStringList{"error|zz-a|-1|remove;zz-a;manager failed;;;"});
        // A flood of forgeries leaves one line in the log.
        QCOMPARE(messages.matching("without the key of this run").size(), 1);
    }
    squatter->kill();
    squatter->waitForFinished();
}

// A pipe another thread holds open without close-on-exec when the launcher
// is forked (apt reading dpkg's answer) does not stay open in the launcher,
// which lives as long as the engine: its reader would wait for that end.
void TestBackend::launcherKeepsNoInheritedDescriptor()
{
    int made[2];
    QCOMPARE(::pipe(made), 0); // no close-on-exec, as apt makes its pipes
    // Above any number the shell takes for itself.
    int pipeEnds[2] = {::fcntl(made[0], F_DUPFD, 900), ::fcntl(made[1], F_DUPFD, 900)};
    ::close(made[0]);
    ::close(made[1]);
    QVERIFY(pipeEnds[0] >= 900 && pipeEnds[1] >= 900);
    const auto closePipe = qScopeGuard([&] {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
    });
    const QString fds = work.path() + "/launcher-fds";
    QFile::remove(fds);
    const QString launcher = work.path() + "/lists-fds.sh";
    QVERIFY(writeFile(launcher, "#!/bin/sh\nls /proc/$$/fd > '" + QFile::encodeName(fds)
                                    + ".part' && mv '" + QFile::encodeName(fds) + ".part' '"
                                    + QFile::encodeName(fds) + "'\nexec \"$@\"\n"));
    QVERIFY(QFile::setPermissions(launcher, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray oldLauncher = qgetenv("ZUZUZOZO_LAUNCHER");
    qputenv("ZUZUZOZO_LAUNCHER", QFile::encodeName(launcher));
    const auto restore = qScopeGuard([&] { qputenv("ZUZUZOZO_LAUNCHER", oldLauncher); });

    Backend backend;
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(fds), 30000);
    const QStringList open = QString::fromUtf8(readFile(fds)).split('\n', Qt::SkipEmptyParts);
    QVERIFY2(!open.contains(QString::number(pipeEnds[0])) && !open.contains(QString::number(pipeEnds[1])),
             qPrintable(open.join(' ')));
}

void TestBackend::scriptStartsThroughLauncherFromDirWithBlank()
{
    const QString dir = service->root().root() + "/app dir";
    useFakeScript(dir);
    QFile::copy(appDir() + "/ServerConfig.ini", dir + "/ServerConfig.ini");
    const QByteArray oldAppDir = qgetenv("ZUZUZOZO_APP_DIR");
    qputenv("ZUZUZOZO_APP_DIR", dir.toLocal8Bit());
    QFile::remove(work.path() + "/launcher.log");
    {
        Backend backend;
        backend.remove("zz-a");
        QTRY_COMPARE(received(), QString("remove zz-a\n"));
    }
    qputenv("ZUZUZOZO_APP_DIR", oldAppDir);
    QCOMPARE(QString::fromUtf8(readFile(work.path() + "/launcher.log")),
             QString("[%1/apt-get-bash.py][%2]\n").arg(dir).arg(port));
    // Shutdown wrote "exit" and the script ended.
    QCOMPARE(received(), QString("remove zz-a\nexit\n"));
}

void TestBackend::dpkgStatusCheck_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("version");
    QTest::newRow("installed") << InstalledV1 << true << "1.0";
    QTest::newRow("extra blanks") << QByteArray("Package:   zz-a  \nStatus: install ok installed\nVersion: 1.0\n")
                                  << true << "1.0";
    QTest::newRow("longer name with the same end")
        << QByteArray("Package: xzz-a\nStatus: install ok installed\nVersion: 1.0\n") << false << "";
    QTest::newRow("config files only")
        << QByteArray("Package: zz-a\nStatus: deinstall ok config-files\nVersion: 1.0\n") << false << "";
    QTest::newRow("status of the next package is not taken")
        << QByteArray("Package: zz-a\nVersion: 1.0\n\nPackage: zz-b\nStatus: install ok installed\n")
        << false << "";
    QTest::newRow("second stanza")
        << QByteArray("Package: zz-b\nStatus: install ok installed\nVersion: 3\n\n"
                      "Package: zz-a\nStatus: install ok installed\nVersion: 1:2.0-1\n")
        << true << "1:2.0-1";
    QTest::newRow("empty") << QByteArray() << false << "";
}

void TestBackend::dpkgStatusCheck()
{
    QFETCH(QByteArray, status);
    QFETCH(bool, installed);
    QFETCH(QString, version);
    QVERIFY(writeFile(SystemPaths::dpkgStatus(), status));
    QCOMPARE(Backend::isPackageInstalled("zz-a"), installed);
    QCOMPARE(Backend::installedVersion("zz-a"), version);
}

void TestBackend::copiesOfTwoArchitectures_data()
{
    const QString native = TestApt::nativeArch();
    const QString foreign = native == QLatin1String("i386") ? QStringLiteral("amd64") : QStringLiteral("i386");
    const auto copy = [](const QString &arch, const char *status, const char *version) {
        return QStringLiteral("Package: libzz1\nStatus: %1\nMulti-Arch: same\nArchitecture: %2\nVersion: %3\n\n")
            .arg(QLatin1String(status), arch, QLatin1String(version))
            .toUtf8();
    };
    const QByteArray both = copy(foreign, "install ok installed", "1.1") + copy(native, "install ok installed", "1.0");
    const QByteArray foreignLeft = copy(foreign, "install ok installed", "1.1") + copy(native, "deinstall ok config-files", "1.0");
    const QByteArray nativeLeft = copy(foreign, "deinstall ok config-files", "1.1") + copy(native, "install ok installed", "1.0");

    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("version");
    QTest::newRow("both, the bare name") << both << "libzz1" << "1.0";
    QTest::newRow("both, the native one named") << both << "libzz1:" + native << "1.0";
    QTest::newRow("both, the foreign one named") << both << "libzz1:" + foreign << "1.1";
    QTest::newRow("the foreign one left, the bare name") << foreignLeft << "libzz1" << "";
    QTest::newRow("the foreign one left, named") << foreignLeft << "libzz1:" + foreign << "1.1";
    QTest::newRow("the native one left, the foreign one named") << nativeLeft << "libzz1:" + foreign << "";
    QTest::newRow("the native one left, the bare name") << nativeLeft << "libzz1" << "1.0";
}

// A bare name is the native copy, as dpkg and apt read it, whichever copy the
// status lists first; "name:arch" is that architecture's copy.
void TestBackend::copiesOfTwoArchitectures()
{
    QFETCH(QByteArray, status);
    QFETCH(QString, name);
    QFETCH(QString, version);
    QVERIFY(writeFile(SystemPaths::dpkgStatus(), status));
    QCOMPARE(Backend::isPackageInstalled(name), !version.isEmpty());
    QCOMPARE(Backend::installedVersion(name), version);
}

void TestBackend::storeRepoListed_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("listed");
    QTest::newRow("Release") << "repo.invalid_store_._Release" << true;
    QTest::newRow("InRelease only") << "repo.invalid_store_._InRelease" << true;
    QTest::newRow("Packages only") << "repo.invalid_store_._Packages" << false;
    QTest::newRow("other repository") << "repo.invalid_storefront_._Release" << false;
    QTest::newRow("case differs") << "REPO.invalid_store_._Release" << false;
}

void TestBackend::storeRepoListed()
{
    QFETCH(QString, entry);
    QFETCH(bool, listed);
    QTemporaryDir lists;
    const QByteArray oldRoot = qgetenv("ZUZUZOZO_ROOT");
    qputenv("ZUZUZOZO_ROOT", lists.path().toLocal8Bit());
    QVERIFY(writeFile(SystemPaths::aptListsDir() + "/" + entry, "x"));
    const bool result = Backend::isStoreRepoListed("repo.invalid_store");
    qputenv("ZUZUZOZO_ROOT", oldRoot);
    QCOMPARE(result, listed);
}

void TestBackend::realScriptInstallUpgradeRemove()
{
    StoreAptRoot apt(service->root().root());
    QVERIFY(apt.setUp());
    QFile::remove(appDir() + "/apt-get-bash.py");
    QVERIFY(QFile::copy(TestEnv::sourceDir() + "/dist/apt-get-bash.py", appDir() + "/apt-get-bash.py"));
    QVERIFY(writeFile(SystemPaths::dpkgStatus(), QByteArray()));

    QTemporaryDir tmp;
    QVERIFY(apt.dpkgInstall({apt.download("zz-dictionary", "5.0-1", tmp.path())}));
    // What the download left for the install, in the user's download directory.
    const QString downloaded = Backend::downloadDir() + "/zz-archiver";
    QVERIFY(!apt.download("zz-archiver", "2.9-1", downloaded).isEmpty());

    Backend backend;
    Recorder rec(&backend);
    emit backend.downloadFinished("zz-archiver");
    backend.upgrade("zz-dictionary");
    QTRY_COMPARE_WITH_TIMEOUT(rec.finals().size(), 2, 60000);
    QStringList finals = rec.finals();
    finals.sort();
    QCOMPARE(finals, (QStringList{"installFinished|zz-archiver", "upgradeFinished|zz-dictionary"}));
    QVERIFY(rec.events.filter("progress|zz-archiver|").size() >= 1);
    QCOMPARE(apt.dpkgStatus("zz-archiver"), QString("install ok installed"));
    QCOMPARE(apt.dpkgVersion("zz-dictionary"), QString("5.0.1-1"));
    // The service copied the archive and removed the download directory.
    QVERIFY(QFile::exists(SystemPaths::aptArchivesDir() + "/zz-archiver_2.9-1_all.deb"));
    QTRY_VERIFY(!QFileInfo::exists(downloaded));

    backend.remove("zz-archiver");
    QTRY_COMPARE_WITH_TIMEOUT(rec.finals().size(), 3, 60000);
    QCOMPARE(rec.finals().last(), QString("removeFinished|zz-archiver"));
    QVERIFY(!Backend::isPackageInstalled("zz-archiver"));
}

void TestBackend::missingStoreRepoAsksServiceToSync()
{
    const QString list = SystemPaths::aptListsDir() + "/repo.invalid_store_._InRelease";
    QVERIFY(writeFile(list, "x"));
    LogCapture log;
    // Kept until the end: a sync it had asked for would be noticed first,
    // or with the second's (the same delay on its own thread, started
    // earlier).
    Backend whileListedBackend;
    const QStringList whileListed = log.lines();
    QFile::remove(list);
    {
        Backend backend;
        QTRY_VERIFY(log.lines().contains("notice zuzuzozo service sync repo"));
    }
    const QStringList messages = log.lines();
    QVERIFY(messages.contains("zuzuzozo source not sync from server, try again."));
    QVERIFY(!whileListed.contains("zuzuzozo source not sync from server, try again."));
    QCOMPARE(messages.count("notice zuzuzozo service sync repo"), 1);
    QVERIFY(writeFile(list, "x"));
}

// The launcher starts with the Backend and is refused with nothing waiting.
// A command that follows from a task under way (a finished download's
// install) fails at once without asking again; a task the user starts next
// asks again.
void TestBackend::refusedLauncherIsAskedAgainOnlyForANewTask()
{
    const QString starts = work.path() + "/starts";
    QFile::remove(starts);
    const QString launcher = work.path() + "/refuses.sh";
    QVERIFY(writeFile(launcher, "#!/bin/sh\necho start >> '" + QFile::encodeName(starts) + "'\nexit 126\n"));
    QVERIFY(QFile::setPermissions(launcher, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray oldLauncher = qgetenv("ZUZUZOZO_LAUNCHER");
    qputenv("ZUZUZOZO_LAUNCHER", QFile::encodeName(launcher));
    const auto restore = qScopeGuard([&] { qputenv("ZUZUZOZO_LAUNCHER", oldLauncher); });
    const auto startCount = [&starts] { return readFile(starts).count('\n'); };

    Backend backend;
    Recorder rec(&backend);
    QSignalSpy ended(&backend, &Backend::scriptEnded);
    QTRY_COMPARE(ended.count(), 1);
    backend.queueCommand("install zz-a\r\n");
    QTRY_COMPARE(rec.finals().size(), 1);
    QVERIFY2(rec.finals().at(0).startsWith(QString("error|zz-a|%1|").arg(int(QApt::AuthorizationRefused))),
             qPrintable(rec.finals().at(0)));
    QCOMPARE(startCount(), 1);

    backend.upgrade("zz-b");
    QTRY_COMPARE(rec.finals().size(), 2);
    QVERIFY(rec.finals().at(1).startsWith(QString("error|zz-b|%1|").arg(int(QApt::AuthorizationRefused))));
    QCOMPARE(startCount(), 2);

    // A removal is a new task too: it asks again.
    QTRY_COMPARE(ended.count(), 2);
    backend.remove("zz-c");
    QTRY_COMPARE(rec.finals().size(), 3);
    QVERIFY(rec.finals().at(2).startsWith(QString("error|zz-c|%1|").arg(int(QApt::AuthorizationRefused))));
    QCOMPARE(startCount(), 3);
}

// The Backend's thread reads the installed version of a package it is to
// upgrade from the dpkg status, here a pipe that nobody writes: the read never
// returns. The shutdown gives up on the thread after its bound and says so.
void TestBackend::shutdownGivesUpOnAThreadInACallThatNeverReturns()
{
    const QByteArray status = QFile::encodeName(SystemPaths::dpkgStatus());
    QFile::remove(QFile::decodeName(status));
    QVERIFY(::mkfifo(status.constData(), 0600) == 0);
    auto backend = std::make_unique<Backend>();
    // Before the Backend goes, which waits for its thread. The thread reads
    // the status more than once (the version to upgrade, the copies
    // installed before the command): a writer lets the read waiting now end,
    // and the pipe is gone before the writer closes, so no later read finds
    // it and waits again.
    const auto release = qScopeGuard([&status] {
        const int writer = ::open(status.constData(), O_RDWR | O_NONBLOCK);
        QFile::remove(QFile::decodeName(status));
        ::close(writer);
    });
    backend->upgrade("zz-a");
    // In flight: from here on the thread goes on to the read.
    QTRY_COMPARE(backend->currentCommand(), QString("upgrade zz-a"));

    QTest::ignoreMessage(QtWarningMsg,
                         "the package backend's thread is still busy at the end; it is left running");
    // A bound shorter than the default one: the give-up is the same.
    const int boundMs = 300;
    bool ended = true;
    runWithinBound([&] { ended = backend->shutdown(boundMs); }, boundMs,
                   "the shutdown beside a Backend thread in a call that never returns");
    QVERIFY(!ended);
}

ZZ_TEST_GUILESS_MAIN(TestBackend)
#include "TestBackend.moc"
