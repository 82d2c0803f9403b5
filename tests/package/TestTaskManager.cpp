// The task manager over the real package engine, with downloads from the
// sample repository into a temporary home. The package script is not started
// and the system service is unreachable, so every finished download ends in
// the archive-copy failure: the states up to there, the requests' rules and
// the failure handling are what this covers. Installs that succeed, the
// repair of a broken cache, shortcuts and counters: TestTaskChain; a
// removal's launcher job held on the bus: TestRemovalLauncherJob.
#include "client/common/systempaths.h"
#include "client/common/threadends.h"
#include "client/package/localpkgmanager.h"
#include "client/package/packageengineloader.h"
#include "client/package/qapt/aptengine.h"
#include "client/package/qapt/aptworker.h"
#include "client/package/qapt/backend.h"
#include "client/package/qapt/cachelock.h"
#include "client/package/taskmanager.h"
#include "tests/package/downloadfixture.h"
#include "tests/package/linkedengine.h"
#include "tests/package/tasklookup.h"
#include "tests/support/testmain.h"
#include "tests/support/watchdog.h"

#include <QSignalSpy>
#include <QThread>
#include <QUdpSocket>
#include <QtTest>

#include <atomic>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Change
{
    QString pkg;
    int state;
    int progress;
};

// How long the end waits for the removal plans being worked out.
const int kPlanEndWaitMs = 3000;

bool cacheMutexFree()
{
    if (!QApt::ReadCacheFile_mutex.tryLock())
        return false;
    QApt::ReadCacheFile_mutex.unlock();
    return true;
}

int freeUdpPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return socket.localPort();
}

// The linked engine, noting the thread it was made on once it is made.
class NotingFactory : public QApt::AptEngineFactory
{
public:
    PackageEngine *createEngine(const QString &downloadDir, int maxDownloads,
                                PackageEngineListener *listener, QThread *owner) override
    {
        PackageEngine *engine = AptEngineFactory::createEngine(downloadDir, maxDownloads, listener, owner);
        ++made;
        madeOn = QThread::currentThread();
        return engine;
    }

    std::atomic<QThread *> madeOn{nullptr};
    std::atomic<int> made{0};
};

AppInfo app(const QString &pkg, const QString &name, const QString &id = QStringLiteral("1"))
{
    AppInfo info;
    info.id = id;
    info.pkgName = pkg;
    info.name = name;
    return info;
}

} // namespace

// The task manager downloads where the service looks for the caller's files:
// below the user database's home of its effective user, through the root.
static QString taskDownloadDir()
{
    return SystemPaths::downloadDir(::geteuid());
}

class TestTaskManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void engineIsMadeOffTheGuiThread();
    void refusedRequests_data();
    void refusedRequests();
    void removalNamesOnlyACopyOfThePackage();
    void failedDownloadOfUnknownPackage();
    void downloadWalksToInstallingThenFails();
    void pauseResumeAndCancel();
    void lateProgressAfterPauseKeepsThePause();
    void queriesAndCounts();
    void noticeNamesFollowTheRequests();
    void systemPackagesAreNotRemoved_data();
    void systemPackagesAreNotRemoved();
    void failedDownloadSaysWhy_data();
    void failedDownloadSaysWhy();
    void refusedRemovalSaysWhy();
    void dpkgNewsKeepsARunningTasksState();
    void endGivesUpOnAPlanHeldInTheResolver();

private:
    QList<int> statesOf(const QString &pkg) const;
    TaskInfo taskOf(const QString &pkg);
    void removeRefusedAsHeld(const QString &pkg, const std::function<void()> &whileRemoving, TaskInfo *failed = nullptr);

    DownloadFixture m_fx;
    QList<Change> m_changes;
    // Called inside dataChanged, while the task is in the reported state.
    std::function<void(const QString &, int)> m_onChange;
};

void TestTaskManager::initTestCase()
{
    QString problem;
    QVERIFY2(m_fx.setUp(&problem), qPrintable(problem));
    qputenv("ZUZUZOZO_LAUNCHER", "/bin/true");
    qputenv("ZUZUZOZO_PACKAGE_PORT", QByteArray::number(freeUdpPort()));
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/zz-no-bus");
    useLinkedPackageEngine();

    TaskManager *tm = TaskManager::instance();
    QCOMPARE(TaskManager::instance(), tm);
    connect(tm, &TaskManager::dataChanged, this,
            [this](const QString &pkg, int state, int progress, qulonglong) {
                m_changes << Change{pkg, state, progress};
                if (m_onChange)
                    m_onChange(pkg, state);
            });
}

void TestTaskManager::init()
{
    m_fx.server.clearFaults();
    m_changes.clear();
    m_onChange = nullptr;
}

QList<int> TestTaskManager::statesOf(const QString &pkg) const
{
    QList<int> states;
    for (const Change &c : m_changes) {
        // Repeated download reports collapse into one "downloading".
        if (c.pkg == pkg && (states.isEmpty() || states.last() != c.state))
            states << c.state;
    }
    return states;
}

TaskInfo TestTaskManager::taskOf(const QString &pkg)
{
    return taskOfPackage(pkg);
}

// The start makes the engine on the loader's thread, so the window's
// thread spends nothing on it; what it hands over lives and reports here,
// and the requests use it (no second engine).
void TestTaskManager::engineIsMadeOffTheGuiThread()
{
    static NotingFactory noting;
    PackageEngineLoader::setFactory(&noting);
    TaskManager *tm = TaskManager::instance();
    tm->startEngine();
    QTRY_VERIFY(noting.madeOn != nullptr);
    QVERIFY(noting.madeOn != QThread::currentThread());
    QCOMPARE(QApt::AptWorker::instance()->thread(), QThread::currentThread());

    tm->installPackage(app(QStringLiteral("zz-notinrepo"), QStringLiteral("无")));
    QTRY_COMPARE(statesOf("zz-notinrepo"), QList<int>({TaskWaiting, TaskInstallFailed}));
    QCOMPARE(taskOf("zz-notinrepo").errorCode, int(QApt::MarkingFailed));
    QCOMPARE(noting.made.load(), 1);
}

void TestTaskManager::refusedRequests_data()
{
    QTest::addColumn<QString>("pkg");
    QTest::newRow("empty") << QString();
    QTest::newRow("parent dir") << QStringLiteral("..");
    QTest::newRow("path") << QStringLiteral("../../zz-calendar");
    QTest::newRow("upper case") << QStringLiteral("ZZ-Calendar");
    QTest::newRow("blank") << QStringLiteral("zz calendar");
}

void TestTaskManager::refusedRequests()
{
    QFETCH(QString, pkg);
    TaskManager *tm = TaskManager::instance();
    // A file next to the download directory that a cancel of ".." would delete.
    QVERIFY(QDir().mkpath(m_fx.home + QStringLiteral("/keep")));

    tm->installPackage(app(pkg, QStringLiteral("x")));
    tm->upgradePackage(app(pkg, QStringLiteral("x")));
    tm->removePackage(app(pkg, QStringLiteral("x")));
    QVERIFY(!tm->pauseTask(pkg));
    QVERIFY(!tm->cancelTask(pkg));
    QTest::qWait(200);

    QVERIFY(m_changes.isEmpty());
    int installed = -1, state = -1;
    tm->getTaskStatus(pkg, &installed, &state);
    if (pkg.isEmpty())
        QCOMPARE(qMakePair(installed, state), qMakePair(-1, -1));
    else
        QCOMPARE(qMakePair(installed, state), qMakePair(0, 0));
    QVERIFY(QFileInfo::exists(m_fx.home + QStringLiteral("/keep")));
    QCOMPARE(QApt::AptWorker::instance()->downloadCount(), 0);
}

// A plan may name another architecture's copy of the package, never
// another package: such a removal is refused before any task exists.
void TestTaskManager::removalNamesOnlyACopyOfThePackage()
{
    RemovalPlan plan;
    plan.pkgName = QStringLiteral("zz-calendar");
    plan.target = QStringLiteral("zz-textpad:i386");
    QTest::ignoreMessage(QtWarningMsg, "remove refused: \"zz-textpad:i386\" is not a copy of \"zz-calendar\"");
    TaskManager::instance()->removePackages({app(plan.pkgName, QStringLiteral("日历"))}, {plan});
    QTest::qWait(200);
    QVERIFY(m_changes.isEmpty());
    QVERIFY(taskOf(plan.pkgName).info.pkgName.isEmpty());
}

void TestTaskManager::failedDownloadOfUnknownPackage()
{
    TaskManager *tm = TaskManager::instance();
    QSignalSpy notices(tm, &TaskManager::resultNotice);
    tm->installPackage(app(QStringLiteral("zz-nosuchapp"), QStringLiteral("没有")));
    QTRY_COMPARE(statesOf("zz-nosuchapp"), QList<int>({TaskWaiting, TaskInstallFailed}));

    const TaskInfo task = taskOf("zz-nosuchapp");
    QCOMPARE(task.errorCode, int(QApt::MarkingFailed));
    QCOMPARE(task.info.name, QStringLiteral("没有"));
    QCOMPARE(notices.count(), 1);
    QCOMPARE(notices.first(), QVariantList({QStringLiteral("没有"), true, false}));

    // A failure reported for a finished task changes nothing.
    emit QApt::AptWorker::instance()->error(QStringLiteral("zz-nosuchapp"), QApt::DownloadFailed,
                                           QStringLiteral("late"));
    QCOMPARE(taskOf("zz-nosuchapp").errorCode, int(QApt::MarkingFailed));
    QCOMPARE(taskOf("zz-nosuchapp").info.state, int(TaskInstallFailed));
}

void TestTaskManager::downloadWalksToInstallingThenFails()
{
    TaskManager *tm = TaskManager::instance();
    const QString pkg = QStringLiteral("zz-calendar");
    QList<QPair<bool, bool>> refusals; // (cancel, pause) answers while installing
    m_onChange = [&](const QString &p, int state) {
        if (p != pkg || state != TaskInstalling || !refusals.isEmpty())
            return;
        const bool cancelled = tm->cancelTask(pkg);
        const bool paused = tm->pauseTask(pkg);
        refusals << qMakePair(cancelled, paused);
        int progress = -1;
        QVERIFY(!tm->getDownloadProgress(pkg, &progress));
        QVERIFY(tm->getProcessProgress(pkg, &progress));
    };
    tm->installPackage(app(pkg, QStringLiteral("日历")));
    QTRY_VERIFY_WITH_TIMEOUT(statesOf(pkg).contains(TaskInstallFailed), 20000);

    // While installing, cancel and pause are refused but still announced.
    QCOMPARE(statesOf(pkg), QList<int>({TaskWaiting, TaskDownloading, TaskInstalling,
                                        TaskCancelled, TaskPaused, TaskInstallFailed}));
    QCOMPARE(refusals, (QList<QPair<bool, bool>>{{false, false}}));
    QCOMPARE(taskOf(pkg).errorCode, int(QApt::ArchiveCopyFailed));
    QCOMPARE(taskOf(pkg).info.installed, 0);
}

void TestTaskManager::pauseResumeAndCancel()
{
    TaskManager *tm = TaskManager::instance();
    const QString pkg = QStringLiteral("zz-musicbox");
    // The dependency arrives, the package itself is held back.
    const QString deb = DownloadFixture::repoPath("zz-musicbox_3.4-2_all.deb");
    QVERIFY(m_fx.server.setFault(deb, "hold"));
    tm->installPackage(app(pkg, QStringLiteral("音乐播放器")));
    int progress = 0;
    QTRY_VERIFY_WITH_TIMEOUT(tm->getDownloadProgress(pkg, &progress) && progress > 0, 10000);

    // Below one percent: the speed is kept, the shown progress stays, no signal.
    m_changes.clear();
    emit QApt::AptWorker::instance()->downloadProgress(pkg, 777, 1, 100, 0.9);
    QVERIFY(m_changes.isEmpty());
    QCOMPARE(taskOf(pkg).cps, 777ULL);
    QCOMPARE(taskOf(pkg).progress, progress);
    QCOMPARE(taskOf(pkg).info.state, int(TaskDownloading));

    QVERIFY(tm->pauseTask(pkg));
    QCOMPARE(m_changes.last().state, int(TaskPaused));
    QCOMPARE(m_changes.last().progress, 0);
    int kept = -1;
    QVERIFY(tm->getDownloadProgress(pkg, &kept));
    QCOMPARE(kept, progress);
    QVERIFY(!tm->pauseTask(pkg));

    // Resume: waiting again with the progress kept in the task.
    tm->installPackage(app(pkg, QStringLiteral("ignored")));
    QCOMPARE(m_changes.last().state, int(TaskWaiting));
    QCOMPARE(taskOf(pkg).progress, progress);
    QCOMPARE(taskOf(pkg).info.name, QStringLiteral("音乐播放器"));

    QTRY_VERIFY(QDir(taskDownloadDir() + QStringLiteral("/") + pkg).exists());
    QVERIFY(tm->cancelTask(pkg));
    QCOMPARE(m_changes.last().state, int(TaskCancelled));
    QCOMPARE(taskOf(pkg).info.state, int(TaskCancelled));
    QVERIFY(!QDir(taskDownloadDir() + QStringLiteral("/") + pkg).exists());
    QVERIFY(!tm->cancelTask(pkg));
    // The stopped download stays silent: the held file goes out to both
    // requests (the paused and the resumed download), then a moment for it to
    // arrive, were it still awaited.
    m_changes.clear();
    m_fx.server.clearFaults();
    const auto answered = [&] {
        int requests = 0, answers = 0;
        for (const QJsonValue &entry : m_fx.server.requestLog()) {
            if (entry.toObject().value(QStringLiteral("path")).toString() == deb) {
                ++requests;
                answers += entry.toObject().contains(QStringLiteral("sent"));
            }
        }
        return requests > 0 && answers == requests;
    };
    QTRY_VERIFY_WITH_TIMEOUT(answered(), 60000);
    QTest::qWait(200);
    QVERIFY(statesOf(pkg).isEmpty() || statesOf(pkg) == QList<int>({TaskCancelled}));
    QCOMPARE(taskOf(pkg).info.state, int(TaskCancelled));
}

void TestTaskManager::lateProgressAfterPauseKeepsThePause()
{
    TaskManager *tm = TaskManager::instance();
    const QString pkg = QStringLiteral("zz-pdfview");
    QVERIFY(m_fx.server.setFault(DownloadFixture::repoPath("zz-pdfview_1.4-1_all.deb"), "delay",
                                 3000));
    tm->installPackage(app(pkg, QStringLiteral("阅读器")));
    QVERIFY(tm->pauseTask(pkg));
    m_changes.clear();
    // What a download that was stopped a moment too late still reports.
    emit QApt::AptWorker::instance()->downloadProgress(pkg, 1000, 10, 20, 50.0);
    QVERIFY(m_changes.isEmpty());
    QCOMPARE(taskOf(pkg).info.state, int(TaskPaused));
    QCOMPARE(taskOf(pkg).progress, 0);
    QVERIFY(tm->cancelTask(pkg));
}

void TestTaskManager::queriesAndCounts()
{
    TaskManager *tm = TaskManager::instance();
    // Installed in the registry, never a task.
    LocalPkgManager::instance()->installedPkg(QStringLiteral("zz-solitaire"));
    int installed = -1, state = -1;
    tm->getTaskStatus(QStringLiteral("zz-solitaire"), &installed, &state);
    QCOMPARE(qMakePair(installed, state), qMakePair(2, int(TaskInstalled)));
    tm->getTaskStatus(QStringLiteral("zz-unknown"), &installed, &state);
    QCOMPARE(qMakePair(installed, state), qMakePair(0, int(TaskNone)));

    // Two held downloads: one waiting or downloading, one paused.
    for (const char *deb : {"zz-mindmap_3.6-1_all.deb", "zz-chatline_3.0-1_all.deb"})
        QVERIFY(m_fx.server.setFault(DownloadFixture::repoPath(deb), "delay", 3000));
    tm->installPackage(app(QStringLiteral("zz-mindmap"), QStringLiteral("b")));
    tm->installPackage(app(QStringLiteral("zz-chatline"), QStringLiteral("a")));
    QVERIFY(tm->pauseTask(QStringLiteral("zz-mindmap")));

    QList<TaskInfo> running;
    running << TaskInfo(); // appended to, never cleared
    QVERIFY(tm->getTaskList(&running, false));
    QCOMPARE(running.size(), 3);
    QCOMPARE(running.at(1).info.pkgName, QStringLiteral("zz-chatline"));
    QCOMPARE(running.at(2).info.pkgName, QStringLiteral("zz-mindmap"));
    QCOMPARE(tm->getTaskCount(1), 1);
    QCOMPARE(tm->getTaskCount(3), 1);
    QCOMPARE(tm->getTaskCount(2), 0);

    QList<TaskInfo> finished;
    tm->getTaskList(&finished, true);
    for (const TaskInfo &t : qAsConst(finished))
        QVERIFY(!isRunningTaskState(t.info.state));
    QVERIFY(tm->cancelTask(QStringLiteral("zz-mindmap")));
    QVERIFY(tm->cancelTask(QStringLiteral("zz-chatline")));
    QCOMPARE(tm->getTaskCount(3), 0);
}

void TestTaskManager::noticeNamesFollowTheRequests()
{
    // The package script is not running: let its commands time out quickly
    // so the cache mutex is free again afterwards.
    QApt::Backend *backend = QApt::AptWorker::instance()->backend();
    QApt::Backend::setCommandTimeout(300);
    TaskManager *tm = TaskManager::instance();
    QApt::AptWorker *worker = QApt::AptWorker::instance();
    const QString pkg = QStringLiteral("zz-notes");
    QSignalSpy notices(tm, &TaskManager::resultNotice);
    QSignalSpy failures(worker, &QApt::AptWorker::error);

    tm->upgradePackage(app(pkg, QStringLiteral("笔记")));
    // A card with another title: its name is owed the next notice.
    tm->upgradePackage(app(pkg, QStringLiteral("笔记本")));
    tm->removePackage(app(pkg, QStringLiteral("笔记")));
    emit worker->upgradeFinished(pkg);
    emit worker->removeFinished(pkg);
    emit worker->upgradeFinished(pkg);

    QCOMPARE(notices.count(), 3);
    QCOMPARE(notices.at(0), QVariantList({QStringLiteral("笔记本"), true, true}));
    QCOMPARE(notices.at(1), QVariantList({QStringLiteral("笔记"), false, true}));
    QCOMPARE(notices.at(2), QVariantList({QStringLiteral("笔记"), true, true}));
    const TaskInfo task = taskOf(pkg);
    QCOMPARE(task.info.name, QStringLiteral("笔记"));
    QCOMPARE(task.info.installed, 2);
    QVERIFY(task.pendingNames.isEmpty());

    // The three commands time out now; for a finished task that changes nothing.
    QTRY_COMPARE_WITH_TIMEOUT(failures.count(), 3, 5000);
    QVERIFY(backend->currentCommand().isEmpty());
    QCOMPARE(taskOf(pkg).info.state, int(TaskInstalled));
    QCOMPARE(taskOf(pkg).errorCode, 0);
    QCOMPARE(notices.count(), 3);
    QApt::Backend::setCommandTimeout(0);
}

void TestTaskManager::systemPackagesAreNotRemoved_data()
{
    QTest::addColumn<QString>("pkg");
    QTest::addColumn<QStringList>("others");
    QTest::addColumn<bool>("statusReadable");
    QTest::addColumn<bool>("refused");
    const QStringList none;
    QTest::newRow("Essential: yes") << "zz-essential" << none << true << true;
    QTest::newRow("Priority: required") << "zz-required" << none << true << true;
    QTest::newRow("the last stanza, no blank line after it") << "zz-last" << none << true << true;
    QTest::newRow("Essential: no, Priority: important") << "zz-important" << none << true << true;
    QTest::newRow("Protected: yes") << "zz-protected" << none << true << true;
    QTest::newRow("with an architecture") << "zz-important:amd64" << none << true << true;
    QTest::newRow("taking a required one along")
        << "zz-described" << QStringList{QStringLiteral("zz-required")} << true << true;
    QTest::newRow("the words only in a description") << "zz-described" << none << true << false;
    QTest::newRow("Priority: optional, taking another along")
        << "zz-optional" << QStringList{QStringLiteral("zz-described")} << true << false;
    QTest::newRow("an unreadable status") << "zz-unlisted" << none << false << true;
}

// A package the system needs is refused before any task exists, whatever
// title it was asked under: a log line and removalRefused, nothing else.
// The others go on to the engine as before.
void TestTaskManager::systemPackagesAreNotRemoved()
{
    QFETCH(QString, pkg);
    QFETCH(QStringList, others);
    QFETCH(bool, statusReadable);
    QFETCH(bool, refused);
    const QByteArray status = m_fx.apt->status();
    const QString statusPath = SystemPaths::dpkgStatus();
    auto restore = qScopeGuard([&] {
        QDir().rmdir(statusPath);
        m_fx.apt->setStatus(status);
    });
    auto stanza = [](const char *name, const char *fields) {
        return QByteArray("Package: ") + name + "\nStatus: install ok installed\n" + fields + "Version: 1.0\n";
    };
    QVERIFY(m_fx.apt->setStatus(
        stanza("zz-essential", "Essential: yes\nPriority: optional\n") + "\n"
        + stanza("zz-required", "Priority: required\n") + "\n"
        + stanza("zz-important", "Essential: no\nPriority: important\n") + "\n"
        + stanza("zz-described", "Description: a tool\n Essential: yes\n Priority: required\n") + "\n"
        + stanza("zz-protected", "Protected: yes\n") + "\n"
        + stanza("zz-optional", "Priority: optional\n") + "\n"
        + stanza("zz-last", "Priority: required\n")));
    if (!statusReadable) {
        // A directory in its place: it exists and cannot be read as a file.
        QVERIFY(QFile::remove(statusPath));
        QVERIFY(QDir().mkdir(statusPath));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot read the dpkg status"));
    }
    QApt::Backend::setCommandTimeout(300);
    TaskManager *tm = TaskManager::instance();
    QSignalSpy refusals(tm, &TaskManager::removalRefused);
    if (refused)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("remove refused: .* is needed"));

    tm->removePackage(app(pkg, QStringLiteral("广告拦截插件")), others);
    if (refused) {
        QCOMPARE(refusals.count(), 1);
        QCOMPARE(refusals.first(), QVariantList({pkg, QStringLiteral("广告拦截插件")}));
        QVERIFY(statesOf(pkg).isEmpty());
        QVERIFY(taskOf(pkg).info.pkgName.isEmpty());
    } else {
        QCOMPARE(refusals.count(), 0);
        QCOMPARE(statesOf(pkg).value(0), int(TaskRemoving));
        QTRY_COMPARE_WITH_TIMEOUT(taskOf(pkg).info.state, int(TaskRemoveFailed), 10000);
    }
    QApt::Backend::setCommandTimeout(0);
}

void TestTaskManager::failedDownloadSaysWhy_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("words");
    QTest::newRow("a server that only trickles") << "trickle" << "服务器太慢（3秒内每秒不到1024字节），下载已停止";
    QTest::newRow("a server that closes the connection") << "close" << "与服务器的连接中断";
}

// The task keeps the cause of a failed download in words, beside its number.
void TestTaskManager::failedDownloadSaysWhy()
{
    QFETCH(QString, fault);
    QFETCH(QString, words);
    const QString pkg = QStringLiteral("zz-mailbird");
    QVERIFY(m_fx.server.setFault(DownloadFixture::repoPath(QStringLiteral("zz-mailbird_2.9-1_all.deb")), fault, 200));
    // The rate floor's window shortened for the trickle (apt's own retries
    // of a closed connection would run into it); only downloads made
    // meanwhile read it.
    if (fault == QLatin1String("trickle"))
        qputenv("ZUZUZOZO_TEST_DOWNLOAD_WINDOW_MS", "3000");
    TaskManager::instance()->installPackage(app(pkg, QStringLiteral("邮件")));
    QTRY_VERIFY_WITH_TIMEOUT(statesOf(pkg).contains(TaskInstallFailed), 90000);
    qunsetenv("ZUZUZOZO_TEST_DOWNLOAD_WINDOW_MS");
    const TaskInfo task = taskOf(pkg);
    QCOMPARE(task.errorCode, int(QApt::DownloadFailed));
    QCOMPARE(task.errorReason, words);
}

// The package script's refusal, as the engine passes it on, keeps its cause
// in words with the removal's failure.
void TestTaskManager::refusedRemovalSaysWhy()
{
    const QString pkg = QStringLiteral("zz-textpad");
    TaskInfo task;
    removeRefusedAsHeld(pkg, nullptr, &task);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(task.errorCode, int(QApt::DaemonFailed));
    QCOMPARE(task.errorReason, QStringLiteral("其中有处于保持（hold）状态的软件包，未卸载"));
}

// News of dpkg (the service's announcement, or a look at the status after
// another task) that comes while a removal runs leaves the task's state as
// the task reports it: a card never shows 安装 or 打开 over a running removal.
void TestTaskManager::dpkgNewsKeepsARunningTasksState()
{
    const QString pkg = QStringLiteral("zz-textpad");
    int stateAfterNews = -1;
    removeRefusedAsHeld(pkg, [&] {
        for (const char *news : {"onServiceRemoved", "onServiceInstalled"})
            QMetaObject::invokeMethod(LocalPkgManager::instance(), news, Qt::DirectConnection, Q_ARG(QString, pkg));
        stateAfterNews = taskOf(pkg).info.state;
    });
    QCOMPARE(stateAfterNews, int(TaskRemoving));
}

// Removes `pkg`; once its task reports removing, runs `whileRemoving` and
// then has the engine pass on the package script's refusal of a held package.
// The launcher stays up and answers nothing, so the refusal is the only
// outcome the task sees however long the start takes; the launcher is then
// stopped and its command's failure is in before the next test begins.
// `failed` gets the task as the refusal left it.
void TestTaskManager::removeRefusedAsHeld(const QString &pkg, const std::function<void()> &whileRemoving,
                                          TaskInfo *failed)
{
    QTemporaryDir work;
    const QString pidFile = work.filePath(QStringLiteral("launcher.pid"));
    const QString launcher = work.filePath(QStringLiteral("silent.sh"));
    QFile script(launcher);
    QVERIFY(script.open(QIODevice::WriteOnly));
    QVERIFY(script.write("#!/bin/sh\necho $$ > '" + QFile::encodeName(pidFile) + "'\nexec sleep 600\n") > 0);
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray oldLauncher = qgetenv("ZUZUZOZO_LAUNCHER");
    qputenv("ZUZUZOZO_LAUNCHER", QFile::encodeName(launcher));
    const auto restore = qScopeGuard([&] {
        m_onChange = nullptr;
        qputenv("ZUZUZOZO_LAUNCHER", oldLauncher);
    });

    bool removing = false;
    m_onChange = [&](const QString &p, int state) { removing = removing || (p == pkg && state == TaskRemoving); };
    TaskManager::instance()->removePackage(app(pkg, QStringLiteral("文本编辑器")));
    // The engine is up once its launcher runs; the task is still removing.
    QTRY_VERIFY_WITH_TIMEOUT(removing && QFileInfo(pidFile).size() > 0, 30000);
    QCOMPARE(taskOf(pkg).info.state, int(TaskRemoving));
    if (whileRemoving)
        whileRemoving();
    emit QApt::AptWorker::instance()->error(
        pkg, QApt::DaemonFailed, QStringLiteral("remove;%1;refused;held;E: %1 is held (Status: hold);;").arg(pkg));
    QTRY_VERIFY_WITH_TIMEOUT(statesOf(pkg).contains(TaskRemoveFailed), 30000);
    if (failed)
        *failed = taskOf(pkg);

    // The command written to the launcher fails once the launcher is gone.
    QFile pid(pidFile);
    QVERIFY(pid.open(QIODevice::ReadOnly));
    QSignalSpy commandFailed(QApt::AptWorker::instance(), &QApt::AptWorker::error);
    QVERIFY(::kill(pid.readAll().trimmed().toInt(), SIGTERM) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(!commandFailed.isEmpty(), 30000);
}

// Runs last: the end is once per process. A removal plan is worked out under
// the cache mutex from a cache read from the dpkg status, here a pipe that
// nobody writes: the plan stays inside the resolver, and the end gives up on
// it after its bound and says so.
void TestTaskManager::endGivesUpOnAPlanHeldInTheResolver()
{
    const QByteArray status = QFile::encodeName(m_fx.apt->path("/var/lib/dpkg/status"));
    QVERIFY(QFile::remove(QFile::decodeName(status)));
    QVERIFY(::mkfifo(status.constData(), 0600) == 0);
    QVERIFY(cacheMutexFree());
    TaskManager::instance()->planRemoval({QStringLiteral("zz-calendar")}, this,
                                         [](const QList<RemovalPlan> &) {});
    QTRY_VERIFY(!cacheMutexFree());

    QTest::ignoreMessage(QtWarningMsg,
                         "a removal plan is still being worked out at the end; it is left running");
    runWithinBound(ThreadEnds::endAll, kPlanEndWaitMs, "the end beside a plan held in the resolver");
    // The plan goes on: it reads an empty status.
    ::close(::open(status.constData(), O_RDWR | O_NONBLOCK));
    QTRY_VERIFY(cacheMutexFree());
}

ZZ_TEST_GUILESS_MAIN(TestTaskManager)
#include "TestTaskManager.moc"
