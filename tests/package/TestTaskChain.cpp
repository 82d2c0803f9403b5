// The whole chain from a request to an installed package, as a desktop user
// runs it: the task manager in this process with the rights of an ordinary
// user (uid 65534, a temporary home and desktop), the real system service on
// a private system bus (with a polkit stand-in that consents), the sample
// store server for the REST calls and the apt repository, and the package
// script started through the stub launcher, which runs it as root against a
// temporary system root in place of pkexec.
#include "client/database/softwaredao.h"
#include "client/package/brokenfixer.h"
#include "client/package/localpkgmanager.h"
#include "client/package/qapt/aptworker.h"
#include "tests/package/linkedengine.h"
#include "tests/package/tasklookup.h"
#include "client/package/taskmanager.h"
#include "client/server/networkbackend.h"
#include "tests/package/storeaptroot.h"
#include "tests/service/servicefixture.h"
#include "tests/support/processmeter.h"
#include "tests/support/testmain.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QUrlQuery>
#include <QtTest>

#include <algorithm>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const uid_t DesktopUser = 65534;

int freeUdpPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return socket.localPort();
}

void becomeDesktopUser()
{
    setegid(DesktopUser);
    seteuid(DesktopUser);
}

// Root work of the test itself (dpkg by hand), between the user's steps.
class AsRoot
{
public:
    AsRoot()
    {
        seteuid(0);
        setegid(0);
    }
    ~AsRoot() { becomeDesktopUser(); }
};

bool chownTree(const QString &path)
{
    return TestEnv::run(QStringLiteral("chown"), {QStringLiteral("-R"),
                                                 QStringLiteral("%1:%1").arg(DesktopUser), path})
           == 0;
}

AppInfo app(const QString &pkg, const QString &name, const QString &id)
{
    AppInfo info;
    info.id = id;
    info.pkgName = pkg;
    info.name = name;
    return info;
}

} // namespace

class TestTaskChain : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void installWalksToInstalled();
    void epochVersionIsFetchedOnce();
    void pauseResumeAndLateProgress();
    void brokenCacheIsRepairedOnce();
    void brokenAgainAfterTheRepairFails();
    void upgradeThenRemove();
    void queriesAfterTheRun();
    void registryFollowsTheService();
    void removalAtTheInstalledState();
    void recordAskedAgainWhileTheDatabaseIsBusy();
    void removalRecordWaitsOffTheGuiThread();
    void batchEndsAsConfirmed_data();
    void batchEndsAsConfirmed();
    void installRecordsWhatItTookAlong();

private:
    QList<int> statesOf(const QString &pkg) const;
    TaskInfo taskOf(const QString &pkg) const;
    QString launcher(const QString &pkg) const;
    QStringList counterIds() const;
    void breakDpkg(const QString &pkg, const QString &version);
    QProcess *reserveInstalledTables();
    void breakDependencies();
    int dpkg(const QStringList &args);

    std::unique_ptr<ServiceFixture> service;
    std::unique_ptr<StoreAptRoot> apt;
    QTemporaryDir tools;
    QTemporaryDir debs;
    QString home;
    QString desktop;
    QList<QPair<QString, int>> changes;
    QList<QVariantList> notices;
    // Each installRecorded: the package, its outcome and the status its
    // installed-software row had when the news came.
    QList<QVariantList> records;
    int repairs = 0;
    // When set, the next repair is followed by a new breakage before the
    // parked packages start again.
    bool breakAgainAfterRepair = false;
};

void TestTaskChain::initTestCase()
{
    QVERIFY2(geteuid() == 0, "runs as root and acts as an ordinary desktop user");
    useLinkedPackageEngine();
    service.reset(new ServiceFixture);
    TestEnv::TempRoot &root = service->root();
    ::chmod(QFile::encodeName(root.root()).constData(), 0755);
    root.writeFile("/etc/zuzuzozo/client.conf",
                   "[service]\nappId=" + ServiceFixture::appId.toLatin1()
                       + "\nappSecret=" + ServiceFixture::secret.toLatin1() + "\n");

    apt.reset(new StoreAptRoot(root.root()));
    QVERIFY(apt->setUp());
    QVERIFY(apt->server.writeServerConfig(root.appDir()));
    for (const char *script : {"apt-get-bash.py", "aptfix.sh", "shortcut.sh", "rmshortcut.sh"}) {
        const QString target = root.appDir() + QLatin1Char('/') + QLatin1String(script);
        QVERIFY(QFile::copy(TestEnv::sourceDir() + "/dist/" + script, target));
        QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ExeOwner
                                          | QFileDevice::ExeGroup | QFileDevice::ExeOther);
    }
    // The catalogue, so that the service records store packages and the
    // driver question has an answer.
    QCOMPARE(TestEnv::run(TestEnv::builtProgram("zz-catalogue-builder"),
                          {"--catalogue", TestEnv::sourceDir() + "/tools/sample-server/catalogue.json",
                           "--out", root.appDir()}),
             0);
    QVERIFY(apt->dpkgInstall({apt->download("zz-textpad", "2.0.0-1", debs.path())}));

    // pkexec's part: the package script and the repair run as root.
    ::chmod(QFile::encodeName(tools.path()).constData(), 0755);
    const QString launcherScript = tools.path() + "/elevate.sh";
    QFile f(launcherScript);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nexec setpriv --reuid=0 --regid=0 --keep-groups -- "
            + QFile::encodeName(TestEnv::sourceDir()) + "/tests/package/stub-launcher.sh \"$@\"\n");
    f.close();
    ::chmod(QFile::encodeName(launcherScript).constData(), 0755);
    qputenv("ZUZUZOZO_LAUNCHER", launcherScript.toLocal8Bit());
    qputenv("ZUZUZOZO_PACKAGE_PORT", QByteArray::number(freeUdpPort()));

    QVERIFY(service->bus().startPolkit());
    QVERIFY(service->bus().setAllowed({"org.polkit.vamzuzuzozo.execshell",
                                       "org.polkit.vamzuzuzozo.syncrepo",
                                       "org.polkit.vamzuzuzozo.installedapp",
                                       "org.polkit.vamzuzuzozo.removedapp",
                                       "org.polkit.vamzuzuzozo.ignoreappupgrade"}));
    QVERIFY(service->start({"ZUZUZOZO_TEST_SYNC_INTERVAL_MS=500", "ZUZUZOZO_TEST_LOCAL_DELAY_MS=0"}));
    // Recorded as the store records an install of its own.
    const QDBusMessage reply = service->call("installedApp", {service->token(), "zz-textpad"});
    QCOMPARE(reply.arguments().value(0).toBool(), true);
    QCOMPARE(SoftwareDao().getSoftwareByPackage("zz-textpad").packageName, QStringLiteral("zz-textpad"));

    // The desktop user: its home as the service derives it from the uid.
    home = root.path("/nonexistent");
    // A Chinese desktop names its desktop directory in Chinese.
    desktop = home + QStringLiteral("/桌面");
    QVERIFY(QDir().mkpath(desktop));
    QVERIFY(QDir().mkpath(home + "/.config"));
    QFile dirs(home + "/.config/user-dirs.dirs");
    QVERIFY(dirs.open(QIODevice::WriteOnly));
    dirs.write(QStringLiteral("XDG_DESKTOP_DIR=\"$HOME/桌面\"\n").toUtf8());
    dirs.close();
    QVERIFY(chownTree(home));
    ::chmod(QFile::encodeName(root.path("/var/lock")).constData(), 0777);
    qputenv("HOME", home.toLocal8Bit());
    qunsetenv("XDG_CONFIG_HOME");
    // Loaded while root: the desktop user may not reach the build tree (a
    // checkout in a private directory).
    NetworkBackend::instance();
    becomeDesktopUser();

    TaskManager *tm = TaskManager::instance();
    tm->setCreateShortcut(true);
    connect(tm, &TaskManager::dataChanged, this,
            [this](const QString &pkg, int state, int, qulonglong) { changes << qMakePair(pkg, state); });
    connect(tm, &TaskManager::installRecorded, this, [this](const QString &pkg, bool ok) {
        records << QVariantList{pkg, ok, int(SoftwareDao().getSoftwareByPackage(pkg).status)};
    });
    connect(tm, &TaskManager::resultNotice, this,
            [this](const QString &name, bool install, bool ok) { notices << QVariantList{name, install, ok}; });
    // The main window's part in a broken package cache.
    connect(tm, &TaskManager::errorFixBroken, this, [this, tm] {
        ++repairs;
        tm->lockAptCache();
        BrokenFixer::instance()->startFixup();
        if (breakAgainAfterRepair) {
            breakAgainAfterRepair = false;
            breakDependencies();
        }
        tm->unlockAptCache();
    });
    // As the window starts it: the engine made on the loader's thread, whose
    // replies then come over its reply socket to this thread.
    tm->startEngine();
}

void TestTaskChain::cleanupTestCase()
{
    // Root again for good, so the temporary trees can go.
    seteuid(0);
    setegid(0);
    if (service)
        service->stop();
}

QList<int> TestTaskChain::statesOf(const QString &pkg) const
{
    return statesOfPackage(changes, pkg);
}

TaskInfo TestTaskChain::taskOf(const QString &pkg) const
{
    return taskOfPackage(pkg);
}

QString TestTaskChain::launcher(const QString &pkg) const
{
    return desktop + QLatin1Char('/') + pkg + QStringLiteral(".desktop");
}

// The ids of the download-counter requests the sample server has logged, in
// order: apps and drivers alike. The id travels in the form body of the PUT.
QStringList TestTaskChain::counterIds() const
{
    static const QList<QPair<QString, QString>> counters = {
        {QStringLiteral("/VAM_DudoDavuDevozu/software/updateDownloadCount"),
         QStringLiteral("softwareId")},
        {QStringLiteral("/VAM_DudoDavuDevozu/drive/driveInfo/updateDownloadCount"),
         QStringLiteral("driveId")}};
    QStringList ids;
    const QJsonArray log = apt->server.requestLog();
    for (const QJsonValue &v : log) {
        const QJsonObject e = v.toObject();
        for (const auto &counter : counters) {
            if (e.value("path").toString() != counter.first)
                continue;
            const QUrlQuery form(QString::fromUtf8(
                QByteArray::fromBase64(e.value("body").toString().toLatin1())));
            ids << form.queryItemValue(counter.second);
        }
    }
    return ids;
}

// dpkg on the temporary root, as root; its log stays in that root.
int TestTaskChain::dpkg(const QStringList &args)
{
    AsRoot root;
    return apt->runTool("dpkg", QStringList{"--root=" + apt->rootDir(), "--force-script-chrootless",
                                            "--log=" + apt->path("/var/log/dpkg.log")}
                                    + args);
}

// dpkg stopped half-way: the package unpacked, never configured,
// A failure under load is read from the service's side too.
void TestTaskChain::cleanup()
{
    if (QTest::currentTestFailed())
        qWarning().noquote() << "end of the service's log:\n" << service->log().right(20000);
}

void TestTaskChain::breakDpkg(const QString &pkg, const QString &version)
{
    AsRoot root;
    QVERIFY(apt->dpkgInstall({apt->download(pkg, version, debs.path())}, true));
    QCOMPARE(apt->dpkgStatus(pkg), QStringLiteral("install ok unpacked"));
    // and a package forced in without what it depends on.
    QVERIFY(apt->dpkgInstall({apt->download("zz-clipcut", "4.9-1", debs.path())}, false,
                             {QStringLiteral("--force-depends")}));
}

// A dependency of an installed package taken away by force: apt refuses
// every install until a repair puts it back.
void TestTaskChain::breakDependencies()
{
    QCOMPARE(apt->dpkgStatus("zz-clipcut"), QStringLiteral("install ok installed"));
    QCOMPARE(dpkg({"--force-depends", "--remove", "zz-videoplay"}), 0);
    QVERIFY(apt->dpkgStatus("zz-videoplay") != QStringLiteral("install ok installed"));
}

void TestTaskChain::installWalksToInstalled()
{
    const QString pkg = QStringLiteral("zz-calendar");
    TaskManager::instance()->installPackage(app(pkg, QStringLiteral("日历"), QStringLiteral("1007")));
    QTRY_VERIFY_WITH_TIMEOUT(statesOf(pkg).contains(TaskInstalled)
                                 || statesOf(pkg).contains(TaskInstallFailed), 60000);

    QCOMPARE(statesOf(pkg), QList<int>({TaskWaiting, TaskDownloading, TaskInstalling, TaskInstalled}));
    QCOMPARE(apt->dpkgStatus(pkg), QStringLiteral("install ok installed"));
    // The installed state does not wait for the service's record; its news
    // comes when the row is there.
    const QVariantList recorded{pkg, true, int(SoftwareStatus::Installed)};
    QTRY_VERIFY_WITH_TIMEOUT(records.contains(recorded), 60000);
    QCOMPARE(records.count(recorded), 1);
    QVERIFY(LocalPkgManager::instance()->isLocalPkg(pkg));
    // The launcher, too, comes after the installed state.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(launcher(pkg)).isFile(), 60000);
    QCOMPARE(QFileInfo(launcher(pkg)).ownerId(), DesktopUser);
    QVERIFY(notices.contains(QVariantList({QStringLiteral("日历"), true, true})));
    QTRY_COMPARE(counterIds(), QStringList({"1007"}));
    // The download directory goes after the install.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(home + "/.zebpkg/" + pkg), 60000);
}

// Version 1:4.0-1 (apt names its archive "..._1%3a4.0-1_..."): the client's
// download is what gets installed, and apt does not fetch it a second time.
void TestTaskChain::epochVersionIsFetchedOnce()
{
    const QString pkg = QStringLiteral("zz-imgview");
    apt->server.clearLog();
    TaskManager::instance()->installPackage(app(pkg, QStringLiteral("看图"), QStringLiteral("1058")));
    QTRY_VERIFY_WITH_TIMEOUT(statesOf(pkg).contains(TaskInstalled)
                                 || statesOf(pkg).contains(TaskInstallFailed), 60000);
    QCOMPARE(statesOf(pkg), QList<int>({TaskWaiting, TaskDownloading, TaskInstalling, TaskInstalled}));
    QCOMPARE(apt->dpkgVersion(pkg), QStringLiteral("1:4.0-1"));
    QStringList fetched;
    for (const QJsonValue &v : apt->server.requestLog()) {
        const QString path = v.toObject().value("path").toString();
        if (path.endsWith(QLatin1String(".deb")))
            fetched << QFileInfo(path).fileName();
    }
    QCOMPARE(fetched, QStringList{"zz-imgview_4.0-1_all.deb"});
}

void TestTaskChain::pauseResumeAndLateProgress()
{
    TaskManager *tm = TaskManager::instance();
    const QString pkg = QStringLiteral("zz-musicbox");
    QVERIFY(apt->server.setFault("/repo/./zz-musicbox_3.4-2_all.deb", "delay", 3000));
    tm->installPackage(app(pkg, QStringLiteral("音乐播放器"), QStringLiteral("1016")));
    int progress = 0;
    QTRY_VERIFY_WITH_TIMEOUT(tm->getDownloadProgress(pkg, &progress) && progress > 0, 20000);

    QVERIFY(tm->pauseTask(pkg));
    // A report of the stopped download that was already on its way.
    emit QApt::AptWorker::instance()->downloadProgress(pkg, 100, 1, 2, 99.0);
    int installed = -1, state = -1;
    tm->getTaskStatus(pkg, &installed, &state);
    QCOMPARE(state, int(TaskPaused));
    int kept = -1;
    QVERIFY(tm->getDownloadProgress(pkg, &kept));
    QCOMPARE(kept, progress);

    apt->server.clearFaults();
    tm->installPackage(app(pkg, QString(), QString()));
    QCOMPARE(taskOf(pkg).progress, progress);
    QTRY_VERIFY_WITH_TIMEOUT(statesOf(pkg).contains(TaskInstalled), 60000);
    QCOMPARE(statesOf(pkg), QList<int>({TaskWaiting, TaskDownloading, TaskPaused, TaskWaiting,
                                        TaskDownloading, TaskInstalling, TaskInstalled}));
    QCOMPARE(apt->dpkgStatus(pkg), QStringLiteral("install ok installed"));
    // The first request's record stays the task's record.
    QCOMPARE(taskOf(pkg).info.name, QStringLiteral("音乐播放器"));
    QTRY_COMPARE(counterIds().count("1016"), 1);

    // A finished task is neither cancelled nor paused, but both are announced.
    changes.clear();
    QVERIFY(!tm->cancelTask(pkg));
    QVERIFY(!tm->pauseTask(pkg));
    QCOMPARE(statesOf(pkg), QList<int>({TaskCancelled, TaskPaused}));
    QCOMPARE(taskOf(pkg).info.state, int(TaskInstalled));
}

void TestTaskChain::brokenCacheIsRepairedOnce()
{
    TaskManager *tm = TaskManager::instance();
    // One repair, then the package starts again from its download.
    breakDpkg("zz-notekeeper", "2.5-1");
    tm->installPackage(app("zz-pdfview", QStringLiteral("阅读器"), "1004"));
    QTRY_VERIFY_WITH_TIMEOUT(statesOf("zz-pdfview").contains(TaskInstalled)
                                 || statesOf("zz-pdfview").contains(TaskInstallFailed), 90000);
    QCOMPARE(repairs, 1);
    {
        // Parked without a change, then from the download again (a restarted
        // download that finds its files may go straight to installing).
        const QList<int> states = statesOf("zz-pdfview");
        QCOMPARE(states.mid(0, 4), QList<int>({TaskWaiting, TaskDownloading, TaskInstalling,
                                               TaskWaiting}));
        QVERIFY(states.indexOf(TaskInstalling, 3) > 3);
        QCOMPARE(states.last(), int(TaskInstalled));
        QCOMPARE(states.count(TaskInstalled), 1);
    }
    QCOMPARE(apt->dpkgStatus("zz-notekeeper"), QStringLiteral("install ok installed"));
    QTRY_COMPARE(counterIds().count("1004"), 1);

    // Leave a sound package system for what follows.
    tm->lockAptCache();
    BrokenFixer::instance()->startFixup();
    tm->unlockAptCache();
}

void TestTaskChain::brokenAgainAfterTheRepairFails()
{
    TaskManager *tm = TaskManager::instance();
    const QString pkg = QStringLiteral("zz-mindmap");
    const int repairsBefore = repairs;
    auto finished = [&](int from) {
        const QList<int> states = statesOf(pkg).mid(from);
        return states.contains(TaskInstalled) || states.contains(TaskInstallFailed);
    };
    apt->server.clearLog();

    // The repair helps only until the cache breaks again: the restarted
    // package meets the broken cache a second time and its task fails.
    breakDependencies();
    breakAgainAfterRepair = true;
    tm->installPackage(app(pkg, QStringLiteral("思维导图"), QStringLiteral("1006")));
    QTRY_VERIFY_WITH_TIMEOUT(finished(0), 90000);
    QCOMPARE(repairs, repairsBefore + 1);
    QVERIFY(!breakAgainAfterRepair);
    {
        const QList<int> states = statesOf(pkg);
        QCOMPARE(states.mid(0, 4), QList<int>({TaskWaiting, TaskDownloading, TaskInstalling,
                                               TaskWaiting}));
        QVERIFY(states.indexOf(TaskInstalling, 3) > 3);
        QCOMPARE(states.last(), int(TaskInstallFailed));
        QVERIFY(!states.contains(TaskInstalled));
    }
    QCOMPARE(taskOf(pkg).info.state, int(TaskInstallFailed));
    QCOMPARE(taskOf(pkg).errorCode, int(QApt::CacheBroken));
    QCOMPARE(notices.count(QVariantList({QStringLiteral("思维导图"), true, false})), 1);
    QCOMPARE(apt->dpkgStatus(pkg), QString());

    // A new attempt before an install of it has finished gets no second
    // repair: it fails at once with the same code.
    int from = statesOf(pkg).size();
    tm->installPackage(app(pkg, QString(), QString()));
    QTRY_VERIFY_WITH_TIMEOUT(finished(from), 60000);
    QCOMPARE(statesOf(pkg).last(), int(TaskInstallFailed));
    QCOMPARE(repairs, repairsBefore + 1);
    QCOMPARE(taskOf(pkg).errorCode, int(QApt::CacheBroken));

    // Once the user's repair has run, the package installs; failed attempts
    // raised no download counter.
    tm->lockAptCache();
    BrokenFixer::instance()->startFixup();
    tm->unlockAptCache();
    QCOMPARE(apt->dpkgStatus("zz-videoplay"), QStringLiteral("install ok installed"));
    from = statesOf(pkg).size();
    tm->installPackage(app(pkg, QString(), QString()));
    QTRY_VERIFY_WITH_TIMEOUT(finished(from), 60000);
    QCOMPARE(statesOf(pkg).last(), int(TaskInstalled));
    QCOMPARE(apt->dpkgStatus(pkg), QStringLiteral("install ok installed"));
    QTRY_COMPARE(counterIds(), QStringList({"1006"}));
}

void TestTaskChain::upgradeThenRemove()
{
    TaskManager *tm = TaskManager::instance();
    const QString textpad = QStringLiteral("zz-textpad");
    int installed = -1, state = -1;
    tm->getTaskStatus(textpad, &installed, &state);
    QCOMPARE(qMakePair(installed, state), qMakePair(2, int(TaskInstalled)));

    apt->server.clearLog();
    const int recordsBefore = records.size();
    tm->upgradePackage(app(textpad, QStringLiteral("文本编辑器"), QStringLiteral("1000")));
    QTRY_VERIFY_WITH_TIMEOUT(statesOf(textpad).size() >= 2, 60000);
    QCOMPARE(statesOf(textpad), QList<int>({TaskUpgrading, TaskInstalled}));
    QCOMPARE(apt->dpkgVersion(textpad), QStringLiteral("2.1.0-1"));
    // (An earlier install's record may still come in meanwhile.)
    QTRY_VERIFY_WITH_TIMEOUT(
        records.mid(recordsBefore).contains(QVariantList({textpad, true, int(SoftwareStatus::Installed)})),
        60000);
    QVERIFY(notices.contains(QVariantList({QStringLiteral("文本编辑器"), true, true})));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(launcher(textpad)).isFile(), 60000);

    // Removal: the launcher goes before the package script is asked (once
    // the package's files are gone, dpkg no longer lists its launcher).
    const QString calendar = QStringLiteral("zz-calendar");
    QVERIFY(QFileInfo::exists(launcher(calendar)));
    tm->removePackage(app(calendar, QStringLiteral("日历"), QStringLiteral("1007")));
    QTRY_VERIFY_WITH_TIMEOUT(statesOf(calendar).contains(TaskRemoved), 60000);
    QVERIFY(!QFileInfo::exists(launcher(calendar)));
    QCOMPARE(statesOf(calendar).mid(statesOf(calendar).indexOf(TaskRemoving)),
             QList<int>({TaskRemoving, TaskRemoved}));
    QVERIFY(apt->dpkgStatus(calendar) != QStringLiteral("install ok installed"));
    // The service's record of the removal goes out once the removal is done,
    // without the task waiting for it.
    QTRY_VERIFY_WITH_TIMEOUT(SoftwareDao().getSoftwareByPackage(calendar).packageName.isEmpty(), 60000);
    QVERIFY(!LocalPkgManager::instance()->isLocalPkg(calendar));
    QVERIFY(notices.contains(QVariantList({QStringLiteral("日历"), false, true})));
    tm->getTaskStatus(calendar, &installed, &state);
    QCOMPARE(qMakePair(installed, state), qMakePair(0, int(TaskRemoved)));

    // Neither the upgrade nor the removal raises a download counter. One
    // would have gone out as the upgrade finished, long before the removal
    // ended; a short wait covers the removal's own end.
    QTest::qWait(200);
    QCOMPARE(counterIds(), QStringList());
}

void TestTaskChain::queriesAfterTheRun()
{
    TaskManager *tm = TaskManager::instance();
    QList<TaskInfo> running, finished;
    QVERIFY(tm->getTaskList(&running, false));
    QVERIFY(tm->getTaskList(&finished, true));
    QVERIFY(running.isEmpty());
    QStringList names;
    for (const TaskInfo &t : qAsConst(finished))
        names << t.info.pkgName;
    QCOMPARE(names, QStringList({"zz-calendar", "zz-imgview", "zz-mindmap", "zz-musicbox",
                                 "zz-pdfview", "zz-textpad"}));
    QCOMPARE(finished.at(3).info.installed, 2);
    QCOMPARE(tm->getTaskCount(1), 0);
    QCOMPARE(tm->getTaskCount(3), 0);

    int installed = -1, state = -1;
    tm->getTaskStatus(QStringLiteral("zz-webfox"), &installed, &state);
    QCOMPARE(qMakePair(installed, state), qMakePair(0, int(TaskNone)));
    int driver = -1;
    tm->isDriverPackage(QStringLiteral("zz-calendar"), this, [&driver](bool is) { driver = is; });
    QTRY_COMPARE(driver, 0);
}

void TestTaskChain::registryFollowsTheService()
{
    LocalPkgManager *registry = LocalPkgManager::instance();
    TaskManager *tm = TaskManager::instance();
    QSignalSpy installed(registry, &LocalPkgManager::sigInstalledPkg);
    QSignalSpy removed(registry, &LocalPkgManager::sigRemovedPkg);
    auto announced = [](const QSignalSpy &spy, const QString &pkg) {
        int n = 0;
        for (const QList<QVariant> &args : spy)
            n += args.value(0).toString() == pkg ? 1 : 0;
        return n;
    };
    // One package the store never handled, and one whose task it removed.
    const QString stranger = QStringLiteral("zz-minesweep");
    const QString calendar = QStringLiteral("zz-calendar");
    QCOMPARE(taskOf(calendar).info.state, int(TaskRemoved));
    changes.clear();

    QStringList files;
    {
        AsRoot root;
        files << apt->download(stranger, "1:1.2-1", debs.path())
              << apt->download(calendar, "4.7-1", debs.path());
    }
    QCOMPARE(dpkg(QStringList{"-i"} + files), 0);
    QTRY_VERIFY_WITH_TIMEOUT(announced(installed, stranger) && announced(installed, calendar), 20000);
    int inst = -1, state = -1;
    for (const QString &pkg : {stranger, calendar}) {
        QCOMPARE(announced(installed, pkg), 1);
        QCOMPARE(registry->names().count(pkg), 1);
        tm->getTaskStatus(pkg, &inst, &state);
        QCOMPARE(qMakePair(inst, state), qMakePair(2, int(TaskInstalled)));
    }

    QCOMPARE(dpkg({"--remove", stranger, calendar}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(announced(removed, stranger) && announced(removed, calendar), 20000);
    for (const QString &pkg : {stranger, calendar}) {
        QCOMPARE(announced(removed, pkg), 1);
        QVERIFY(!registry->isLocalPkg(pkg));
        tm->getTaskStatus(pkg, &inst, &state);
        QCOMPARE(qMakePair(inst, state), qMakePair(0, int(pkg == calendar ? TaskRemoved : TaskNone)));
    }
    // The task followed silently.
    QVERIFY(changes.isEmpty());
}

// The service's record and the launcher come after the installed state; a
// removal asked at that very moment still takes both away instead of being
// overtaken by them.
void TestTaskChain::removalAtTheInstalledState()
{
    TaskManager *tm = TaskManager::instance();
    const QString pkg = QStringLiteral("zz-chessmate");
    bool removalAsked = false;
    const QMetaObject::Connection onInstalled =
        connect(tm, &TaskManager::dataChanged, this, [&](const QString &changed, int state) {
            if (changed == pkg && state == TaskInstalled && !removalAsked) {
                removalAsked = true;
                tm->removePackage(app(pkg, QString(), QString()));
            }
        });
    tm->installPackage(app(pkg, QString(), QString()));
    QTRY_VERIFY_WITH_TIMEOUT(statesOf(pkg).contains(TaskRemoved) || statesOf(pkg).contains(TaskRemoveFailed)
                                 || statesOf(pkg).contains(TaskInstallFailed),
                             60000);
    disconnect(onInstalled);
    QCOMPARE(statesOf(pkg).mid(statesOf(pkg).indexOf(TaskInstalled)),
             QList<int>({TaskInstalled, TaskRemoving, TaskRemoved}));
    QVERIFY(apt->dpkgStatus(pkg) != QStringLiteral("install ok installed"));
    QVERIFY(!QFileInfo::exists(launcher(pkg)));
    QTRY_VERIFY_WITH_TIMEOUT(SoftwareDao().getSoftwareByPackage(pkg).packageName.isEmpty(), 60000);
}

// Another process keeps the installed-apps database reserved for writing,
// longer than the service waits for it, from the install until well after
// the installed state: the service refuses the first record, and the client
// asks again until it is made.
void TestTaskChain::recordAskedAgainWhileTheDatabaseIsBusy()
{
    TaskManager *tm = TaskManager::instance();
    const QString pkg = QStringLiteral("zz-sudoku");
    std::unique_ptr<QProcess> holder;
    const QMetaObject::Connection onInstalling =
        connect(tm, &TaskManager::dataChanged, this, [&](const QString &changed, int state) {
            if (changed == pkg && state == TaskInstalling && !holder)
                holder.reset(reserveInstalledTables());
        });
    static bool refused;
    static QtMessageHandler passOn;
    refused = false;
    passOn = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            refused = refused || text.contains(QLatin1String("did not record the install of"));
            passOn(type, context, text);
        });
    tm->installPackage(app(pkg, QStringLiteral("数独"), QStringLiteral("1050")));
    QTRY_VERIFY_WITH_TIMEOUT(statesOf(pkg).contains(TaskInstalled)
                                 || statesOf(pkg).contains(TaskInstallFailed), 60000);
    disconnect(onInstalling);
    QVERIFY(holder);
    QCOMPARE(statesOf(pkg).last(), int(TaskInstalled));
    // The tables are let go once the service has refused the first record.
    QTRY_VERIFY_WITH_TIMEOUT(refused, 60000);
    qInstallMessageHandler(passOn);
    holder->closeWriteChannel();
    const auto recordsOf = [&] {
        return std::count_if(records.cbegin(), records.cend(),
                             [&](const QVariantList &r) { return r.value(0) == pkg; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(recordsOf() > 0, 60000);
    const QVariantList recorded{pkg, true, int(SoftwareStatus::Installed)};
    QCOMPARE(records.count(recorded), 1);
    QCOMPARE(int(recordsOf()), 1);
    QTRY_COMPARE_WITH_TIMEOUT(holder->state(), QProcess::NotRunning, 30000);
}

// The record of a removal goes out without the GUI thread waiting for the
// service, which takes seconds to give up while its tables are reserved.
void TestTaskChain::removalRecordWaitsOffTheGuiThread()
{
    TaskManager *tm = TaskManager::instance();
    const QString pkg = QStringLiteral("zz-sudoku");
    std::unique_ptr<QProcess> holder(reserveInstalledTables());
    QVERIFY(holder);
    QList<bool> answers;
    const QMetaObject::Connection onRecorded = connect(
        tm, &TaskManager::removalRecorded, this, [&](const QString &removed, bool ok) {
            if (removed == pkg)
                answers << ok;
        });
    // Its locals go with this function; later suites' records come too.
    const auto disconnectRecords = qScopeGuard([&onRecorded] { disconnect(onRecorded); });
    StallMeter stalls;
    stalls.start();
    QElapsedTimer sinceRequest;
    sinceRequest.start();
    tm->removePackage(app(pkg, QString(), QString()));
    QTRY_VERIFY_WITH_TIMEOUT(!answers.isEmpty(), 60000);
    const qint64 answerMs = sinceRequest.elapsed();
    QCOMPARE(statesOf(pkg).last(), int(TaskRemoved));
    QCOMPARE(answers, QList<bool>({false}));
    // Waiting for the answer on the GUI thread would stall it for most of
    // the time the answer took in this very run.
    QVERIFY2(stalls.longestMs() < answerMs / 2,
             qPrintable(QStringLiteral("stall %1 ms, answer after %2 ms").arg(stalls.longestMs()).arg(answerMs)));
    holder->closeWriteChannel();
    QTRY_COMPARE_WITH_TIMEOUT(holder->state(), QProcess::NotRunning, 30000);
}

void TestTaskChain::batchEndsAsConfirmed_data()
{
    // 视频剪辑 (zz-clipcut) depends on 视频播放器 (zz-videoplay): removing
    // the player takes the cutter along. Given in the order of their titles.
    QTest::addColumn<QStringList>("chosen");
    QTest::newRow("the dependent first") << QStringList{"zz-clipcut", "zz-videoplay"};
    QTest::newRow("the dependency first") << QStringList{"zz-videoplay", "zz-clipcut"};
    QTest::newRow("five apps") << QStringList{"zz-audiomix", "zz-clipcut", "zz-musicbox", "zz-videoplay",
                                              "zz-wordmill"};
}

// 一键卸载 of several apps, one of which the removal of another takes
// along: planned before anything goes, confirmed once, and then every
// package the question named is gone and no task fails, whatever the order.
void TestTaskChain::batchEndsAsConfirmed()
{
    QFETCH(QStringList, chosen);
    static const QHash<QString, QString> versions = {
        {"zz-libcommon", "1.4-1"}, {"zz-libmedia", "2.0-3"}, {"zz-audiomix", "4.3-1"},
        {"zz-clipcut", "4.9-1"},   {"zz-musicbox", "3.4-2"}, {"zz-videoplay", "2.7-1"},
        {"zz-wordmill", "2.1-1"}};
    QStringList files;
    {
        AsRoot root;
        for (auto it = versions.cbegin(); it != versions.cend(); ++it)
            files << apt->download(it.key(), it.value(), debs.path());
    }
    QCOMPARE(dpkg(QStringList{"-i"} + files), 0);
    QList<AppInfo> infos;
    for (const QString &pkg : chosen) {
        QCOMPARE(apt->dpkgStatus(pkg), QStringLiteral("install ok installed"));
        infos << app(pkg, QString(), QString());
    }

    TaskManager *tm = TaskManager::instance();
    QList<RemovalPlan> plans;
    bool planned = false;
    tm->planRemoval(chosen, this, [&](const QList<RemovalPlan> &made) {
        plans = made;
        planned = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(planned, 60000);
    QCOMPARE(plans.size(), chosen.size());
    QStringList named = chosen;
    for (const RemovalPlan &plan : qAsConst(plans)) {
        QVERIFY2(plan.allowed(), qPrintable(plan.pkgName + ": " + plan.problem));
        named << plan.others;
    }
    named.removeDuplicates();
    named.sort();
    QCOMPARE(named, chosen.size() == 2 ? QStringList({"zz-clipcut", "zz-videoplay"})
                                       : QStringList({"zz-audiomix", "zz-clipcut", "zz-musicbox",
                                                      "zz-videoplay", "zz-wordmill"}));

    changes.clear();
    tm->removePackages(infos, plans);
    const auto ended = [&] {
        for (const QString &pkg : chosen) {
            const QList<int> states = statesOf(pkg);
            if (!states.contains(TaskRemoved) && !states.contains(TaskRemoveFailed))
                return false;
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(ended(), 120000);
    for (const QString &pkg : qAsConst(named)) {
        QVERIFY2(apt->dpkgStatus(pkg) != QStringLiteral("install ok installed"), qPrintable(pkg));
        QCOMPARE(statesOf(pkg), QList<int>({TaskRemoving, TaskRemoved}));
        QCOMPARE(taskOf(pkg).errorCode, 0);
    }
    // Nothing the question did not name.
    QCOMPARE(apt->dpkgStatus("zz-libmedia"), QStringLiteral("install ok installed"));
    QCOMPARE(apt->dpkgStatus("zz-libcommon"), QStringLiteral("install ok installed"));
}

// 安装 on 视频剪辑 brings 视频播放器, which no task reports: it is recorded
// as soon as dpkg has it, ahead of the cutter's own record, so that a page
// that reloads at that record lists both.
void TestTaskChain::installRecordsWhatItTookAlong()
{
    const QString cutter = QStringLiteral("zz-clipcut");
    const QString player = QStringLiteral("zz-videoplay");
    QVERIFY(apt->dpkgStatus(player) != QStringLiteral("install ok installed"));
    records.clear();
    TaskManager::instance()->installPackage(app(cutter, QStringLiteral("视频剪辑"), QStringLiteral("1010")));
    QTRY_VERIFY_WITH_TIMEOUT(statesOf(cutter).contains(TaskInstalled) || statesOf(cutter).contains(TaskInstallFailed),
                             120000);
    QCOMPARE(apt->dpkgStatus(player), QStringLiteral("install ok installed"));
    QTRY_VERIFY_WITH_TIMEOUT(!records.isEmpty() && records.last().value(0) == cutter, 60000);
    const QVariantList playerRecord{player, true, int(SoftwareStatus::Installed)};
    QVERIFY(records.contains(playerRecord));
    QVERIFY(records.indexOf(playerRecord) < records.indexOf(QVariantList{cutter, true, int(SoftwareStatus::Installed)}));
    QVERIFY(LocalPkgManager::instance()->isLocalPkg(player));
    int installed = -1, state = -1;
    TaskManager::instance()->getTaskStatus(player, &installed, &state);
    QCOMPARE(qMakePair(installed, state), qMakePair(2, int(TaskInstalled)));
}

// Another process keeps the installed-apps tables reserved for writing until
// the test closes its input (two minutes at most), as any local user can with
// a read-only handle: the service's writes wait and then fail.
QProcess *TestTaskChain::reserveInstalledTables()
{
    const QString reserve = QStringLiteral(
        "import select, sqlite3, sys\n"
        "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
        "c.execute('BEGIN IMMEDIATE')\n"
        "print('locked', flush=True)\n"
        "select.select([sys.stdin], [], [], 120)\n");
    return TestEnv::startChild(QStringLiteral("setpriv"),
                               {"--reuid=0", "--regid=0", "--keep-groups", "--", "/usr/bin/python3",
                                "-c", reserve, service->root().appDir() + "/dudodavudevozu.db"},
                               "locked");
}

ZZ_TEST_GUILESS_MAIN(TestTaskChain)
#include "TestTaskChain.moc"
