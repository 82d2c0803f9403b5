// A removal's launcher job (the package's desktop launchers removed through
// the service) held on a private system bus: the request does not wait for
// it on the window's thread, and the engine is asked once it is over. The
// test owns the service's name under the shipped bus policy; the package
// script is not started, so the removal itself ends in a failure.
#include "client/common/threadends.h"
#include "client/package/qapt/cachelock.h"
#include "client/package/qapt/servicebusclient.h"
#include "client/package/taskmanager.h"
#include "tests/package/linkedengine.h"
#include "tests/support/aptroot.h"
#include "tests/support/installedpackage.h"
#include "tests/support/logcapture.h"
#include "tests/support/privatebus.h"
#include "tests/support/testmain.h"
#include "tests/support/watchdog.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QMutex>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>
#include <QtTest>

#include <atomic>

namespace {

const char kToken[] = "held-token";

// The service's interface on its own thread: getToken answers at once,
// execShell only once released. A request that waited for the call on the
// window's thread would keep it until the client's own time-out; the call
// answers itself after kHoldMs, so that such a request ends sooner and is
// seen to have waited.
class HeldService : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.polkit.vamzuzuzozo.interface")
public:
    static const int kHoldMs = 20000;

    explicit HeldService(const QString &connectionName)
        : m_connectionName(connectionName)
    {
    }

    QStringList calls() const
    {
        QMutexLocker locker(&m_mutex);
        return m_calls;
    }

    bool answered() const
    {
        QMutexLocker locker(&m_mutex);
        return m_answered;
    }

    // Calls made from now on are held for `ms` (kHoldMs at first).
    void holdFor(int ms) { m_holdMs = ms; }

    // Thread-safe: answers every held call.
    void release()
    {
        QMutexLocker locker(&m_mutex);
        for (const QDBusMessage &call : qAsConst(m_held))
            QDBusConnection(m_connectionName).send(call.createReply(QStringLiteral("yes")));
        m_answered = m_answered || !m_held.isEmpty();
        m_held.clear();
    }

public slots:
    Q_SCRIPTABLE QString getToken(const QString &, const QString &) { return QLatin1String(kToken); }

    Q_SCRIPTABLE QString execShell(const QString &token, const QString &command)
    {
        setDelayedReply(true);
        QMutexLocker locker(&m_mutex);
        m_held << message();
        m_calls << token + QLatin1Char(' ') + command;
        QTimer::singleShot(m_holdMs.load(), this, [this] { release(); });
        return QString();
    }

private:
    const QString m_connectionName;
    mutable QMutex m_mutex;
    QList<QDBusMessage> m_held;
    QStringList m_calls;
    bool m_answered = false;
    std::atomic<int> m_holdMs{kHoldMs};
};

int freeUdpPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return socket.localPort();
}

int stateOf(const QString &pkg)
{
    QList<TaskInfo> all;
    TaskManager::instance()->getTaskList(&all, false);
    TaskManager::instance()->getTaskList(&all, true);
    for (const TaskInfo &task : qAsConst(all)) {
        if (task.info.pkgName == pkg)
            return task.info.state;
    }
    return -1;
}

} // namespace

class TestRemovalLauncherJob : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void removalDoesNotWaitForTheLauncherJob();
    void endStopsThePlanAndBoundsTheLauncherJob();

private:
    QScopedPointer<TestEnv::TempRoot> m_root;
    QScopedPointer<TestEnv::PrivateBus> m_bus;
    QThread m_serviceThread;
    HeldService *m_service = nullptr;
};

void TestRemovalLauncherJob::initTestCase()
{
    m_root.reset(new TestEnv::TempRoot);
    QVERIFY(TestApt::AptRoot(m_root->root()).prepare({}));
    const QString home = m_root->path(QStringLiteral("/home/user"));
    QVERIFY(QDir().mkpath(home));
    qputenv("HOME", QFile::encodeName(home));
    qputenv("ZUZUZOZO_LAUNCHER", "/bin/true");
    qputenv("ZUZUZOZO_PACKAGE_PORT", QByteArray::number(freeUdpPort()));

    // Before anything in this process opens the system bus.
    m_bus.reset(new TestEnv::PrivateBus);
    QVERIFY(m_bus->isValid());
    m_service = new HeldService(m_bus->connectionName());
    m_service->moveToThread(&m_serviceThread);
    connect(&m_serviceThread, &QThread::finished, m_service, &QObject::deleteLater);
    m_serviceThread.start();
    QDBusConnection bus(m_bus->connectionName());
    QVERIFY(bus.registerObject(QLatin1String(ServiceBusClient::ObjectPath), m_service,
                               QDBusConnection::ExportScriptableSlots));
    QVERIFY(bus.registerService(QLatin1String(ServiceBusClient::ServiceName)));

    useLinkedPackageEngine();
    TaskManager::instance();
}

void TestRemovalLauncherJob::cleanupTestCase()
{
    if (m_service)
        m_service->release();
    m_serviceThread.quit();
    m_serviceThread.wait();
}

void TestRemovalLauncherJob::removalDoesNotWaitForTheLauncherJob()
{
    const QString pkg = QStringLiteral("zz-slowlist");
    const QString entry = QStringLiteral("/usr/share/applications/zz-slowlist.desktop");
    QVERIFY(TestEnv::installPackage(*m_root, pkg,
                                    {{entry, "[Desktop Entry]\nType=Application\nName=Slow\nExec=/bin/true\n"}}));
    AppInfo info;
    info.id = QStringLiteral("1");
    info.pkgName = pkg;
    info.name = QStringLiteral("慢列表");

    TaskManager::instance()->removePackage(info);
    QVERIFY2(!m_service->answered(), "the request waited for the launcher job");
    QCOMPARE(stateOf(pkg), int(TaskRemoving));

    // The job asks the service to remove the entry's launcher, with the
    // token the service handed out; the engine waits for it.
    QTRY_VERIFY_WITH_TIMEOUT(!m_service->calls().isEmpty(), 60000);
    const QString call = m_service->calls().constFirst();
    QVERIFY2(call.startsWith(QLatin1String(kToken) + QLatin1Char(' ')), qPrintable(call));
    QVERIFY2(call.contains(QLatin1String("rmshortcut.sh")) && call.contains(QLatin1String("zz-slowlist.desktop")),
             qPrintable(call));
    QCOMPARE(stateOf(pkg), int(TaskRemoving));

    m_service->release();
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(pkg), int(TaskRemoveFailed), 60000);
    QCOMPARE(m_service->calls().size(), 1);
}

// Runs last: the end is once per process. A removal's launcher job is held
// in the service for longer than the service call may take, and a removal
// plan waits for the package cache, which the test holds. The end tells the
// plan to stop, so that the engine goes with it at once, and gives up on the
// launcher job after its bound.
void TestRemovalLauncherJob::endStopsThePlanAndBoundsTheLauncherJob()
{
    const QString pkg = QStringLiteral("zz-stucklist");
    QVERIFY(TestEnv::installPackage(*m_root, pkg,
                                    {{QStringLiteral("/usr/share/applications/zz-stucklist.desktop"),
                                      "[Desktop Entry]\nType=Application\nName=Stuck\nExec=/bin/true\n"}}));
    m_service->holdFor(ServiceBusClient::ExecShellTimeoutMs * 2);
    const int callsBefore = m_service->calls().size();
    AppInfo info;
    info.pkgName = pkg;
    info.name = QStringLiteral("卡住的列表");
    TaskManager::instance()->removePackage(info);
    QTRY_COMPARE_WITH_TIMEOUT(m_service->calls().size(), callsBefore + 1, 60000);

    QApt::ReadCacheFile_mutex.lock();
    const auto unlock = qScopeGuard([] { QApt::ReadCacheFile_mutex.unlock(); });
    // The plan's thread is free: the job starts at once, and waits for the cache.
    TaskManager::instance()->planRemoval({pkg}, this, [](const QList<RemovalPlan> &) {});

    LogCapture log;
    QTest::ignoreMessage(QtWarningMsg, "a desktop launcher is still being made at the end; it is left running");
    runWithinBound(ThreadEnds::endAll, 3000, "the end beside a held launcher job and a waiting plan");
    QVERIFY2(!log.lines().contains("a removal plan is still being worked out at the end; it is left running"),
             "the end did not tell the plan to stop");
}

ZZ_TEST_GUILESS_MAIN(TestRemovalLauncherJob)
#include "TestRemovalLauncherJob.moc"
