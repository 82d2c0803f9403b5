// The privileged launcher that does not run the package script, as a desktop
// user meets it: refused (pkexec exits 126 when the authentication is
// dismissed), or ended at once without starting the script. Every task it was
// to serve fails with words the user understands, a refusal is asked once
// for all the tasks under way, and the application's end returns even while
// tasks wait for a launcher that never answers. The real
// task manager, service, sample repository and engine module (the install
// chain); only the launcher is a stand-in.
#include "client/common/threadends.h"
#include "client/package/qapt/qapterror.h"
#include "client/package/taskmanager.h"
#include "client/pages/taskwindow/taskrowsupport.h"
#include "tests/package/installchainfixture.h"
#include "tests/package/tasklookup.h"
#include "tests/support/testenv.h"
#include "tests/support/testmain.h"
#include "tests/support/watchdog.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QStringList kInstalls = {"zz-calendar", "zz-rssreader", "zz-imgview", "zz-musicbox"};
const QString kRemoval = QStringLiteral("zz-textpad");

AppInfo app(const QString &pkg)
{
    AppInfo info;
    info.id = QStringLiteral("1");
    info.pkgName = pkg;
    info.name = pkg;
    return info;
}

// Downloads that had to wait for the package cache, as the engine logs them.
QAtomicInt g_cacheWaits;
QtMessageHandler g_nextHandler = nullptr;

void countCacheWaits(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (text.contains(QLatin1String("waits for the package cache")))
        ++g_cacheWaits;
    g_nextHandler(type, context, text);
}

} // namespace

class TestLauncherEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void oneRefusalAsksOnce();
    void everyTaskFailsWhenTheLauncherEnds_data();
    void everyTaskFailsWhenTheLauncherEnds();
    void endReturnsWhileTheLauncherWaits();

private:
    QString writeLauncher(const QString &name, const QByteArray &body);
    void useLauncher(const QString &path);
    TaskInfo taskOf(const QString &pkg) const;
    bool allEnded(const QStringList &pkgs) const;
    int launcherStarts() const;

    InstallChainFixture m_chain;
    std::unique_ptr<QTemporaryDir> m_tools;
    QHash<QString, int> m_lastState;
};

void TestLauncherEnd::initTestCase()
{
    g_nextHandler = qInstallMessageHandler(countCacheWaits);
    QString problem;
    QVERIFY2(m_chain.setUp(&problem), qPrintable(problem));
    // Made by the desktop user, so that its launcher can start from there.
    m_tools.reset(new QTemporaryDir);
    QVERIFY(m_tools->isValid());
    useLauncher(writeLauncher("refuses.sh", "exit 126\n"));
    connect(TaskManager::instance(), &TaskManager::dataChanged, this,
            [this](const QString &pkg, int state) { m_lastState[pkg] = state; });
}

QString TestLauncherEnd::writeLauncher(const QString &name, const QByteArray &body)
{
    const QString path = m_tools->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write("#!/bin/sh\n" + body);
    file.close();
    ::chmod(QFile::encodeName(path).constData(), 0755);
    return path;
}

void TestLauncherEnd::useLauncher(const QString &path)
{
    qputenv("ZUZUZOZO_LAUNCHER", QFile::encodeName(path));
}

TaskInfo TestLauncherEnd::taskOf(const QString &pkg) const
{
    return taskOfPackage(pkg);
}

bool TestLauncherEnd::allEnded(const QStringList &pkgs) const
{
    for (const QString &pkg : pkgs) {
        const int state = m_lastState.value(pkg, TaskNone);
        if (state != TaskInstallFailed && state != TaskRemoveFailed && state != TaskInstalled
            && state != TaskRemoved)
            return false;
    }
    return true;
}

int TestLauncherEnd::launcherStarts() const
{
    QFile starts(m_tools->filePath("starts"));
    return starts.open(QIODevice::ReadOnly) ? starts.readAll().count('\n') : 0;
}

// First, while the engine is new: the launcher starts with the first install
// and the user dismisses it once all four are under way. No command need
// wait for it yet; still every task fails at once, and the launcher is asked
// again only for the task the user starts next.
void TestLauncherEnd::oneRefusalAsksOnce()
{
    const QString dismiss = m_tools->filePath("dismiss");
    QVERIFY(::mkfifo(QFile::encodeName(dismiss).constData(), 0600) == 0);
    const QByteArray starts = QFile::encodeName(m_tools->filePath("starts"));
    useLauncher(writeLauncher("counts.sh", "echo start >> '" + starts + "'\n[ -p '"
                                               + QFile::encodeName(dismiss) + "' ] && read go < '"
                                               + QFile::encodeName(dismiss) + "'\nexit 126\n"));
    m_lastState.clear();
    TaskManager *tm = TaskManager::instance();
    for (const QString &pkg : kInstalls)
        tm->installPackage(app(pkg));
    {
        QFile answer(dismiss);
        QVERIFY(answer.open(QIODevice::WriteOnly)); // once the launcher waits for it
        answer.write("no\n");
    }
    QFile::remove(dismiss);
    QTRY_VERIFY_WITH_TIMEOUT(allEnded(kInstalls), 120000);
    for (const QString &pkg : kInstalls) {
        QCOMPARE(taskOf(pkg).info.state, int(TaskInstallFailed));
        QCOMPARE(taskOf(pkg).errorCode, int(QApt::AuthorizationRefused));
    }
    QCOMPARE(launcherStarts(), 1);

    const QString next = QStringLiteral("zz-sudoku");
    tm->installPackage(app(next));
    QTRY_VERIFY_WITH_TIMEOUT(allEnded({next}), 120000);
    QCOMPARE(taskOf(next).errorCode, int(QApt::AuthorizationRefused));
    QCOMPARE(launcherStarts(), 2);
}

void TestLauncherEnd::everyTaskFailsWhenTheLauncherEnds_data()
{
    QTest::addColumn<QByteArray>("launcher");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");
    QTest::newRow("authentication dismissed (126)")
        << QByteArray("exit 126\n") << int(QApt::AuthorizationRefused)
        << QStringLiteral("未获授权");
    QTest::newRow("ends without the package script (0)")
        << QByteArray("exit 0\n") << int(QApt::PackageScriptEnded)
        << QStringLiteral("后台退出");
}

// Four installs (their downloads run or are done by the time the launcher
// answers) and a removal, which needs the script at once.
void TestLauncherEnd::everyTaskFailsWhenTheLauncherEnds()
{
    QFETCH(QByteArray, launcher);
    QFETCH(int, code);
    QFETCH(QString, reason);
    useLauncher(writeLauncher(QString::fromLatin1(QTest::currentDataTag()).section(' ', 0, 0) + ".sh",
                              launcher));
    m_lastState.clear();
    TaskManager *tm = TaskManager::instance();
    for (const QString &pkg : kInstalls)
        tm->installPackage(app(pkg));
    tm->removePackage(app(kRemoval));

    const QStringList all = kInstalls + QStringList{kRemoval};
    QTRY_VERIFY_WITH_TIMEOUT(allEnded(all), 120000);
    for (const QString &pkg : all) {
        const TaskInfo task = taskOf(pkg);
        const bool removal = pkg == kRemoval;
        QCOMPARE(task.info.state, removal ? TaskRemoveFailed : TaskInstallFailed);
        QCOMPARE(task.errorCode, code);
        QCOMPARE(TaskRowSupport::resultText(task.info.state, task.errorCode),
                 (removal ? QStringLiteral("卸载失败-\n") : QStringLiteral("安装失败-\n")) + reason);
    }
}

// As when the window is closed while the authentication dialog is up: the
// launcher takes its first command and never answers, the command holds the
// package cache, and a download waits for it; the end stops the launcher and
// returns.
void TestLauncherEnd::endReturnsWhileTheLauncherWaits()
{
    const QString pidFile = m_tools->filePath("waiting.pid");
    const QString commandFile = m_tools->filePath("waiting.command");
    useLauncher(writeLauncher("waits.sh", "echo $$ > '" + QFile::encodeName(pidFile)
                                              + "'\nread key\nread command\necho \"$command\" > '"
                                              + QFile::encodeName(commandFile)
                                              + "'\nexec sleep 600\n"));
    m_lastState.clear();
    for (const QString &pkg : kInstalls)
        TaskManager::instance()->installPackage(app(pkg));
    QTRY_VERIFY_WITH_TIMEOUT(QFile(commandFile).size() > 0, 120000);
    QFile pid(pidFile);
    QVERIFY(pid.open(QIODevice::ReadOnly));
    const qint64 launcherPid = pid.readAll().trimmed().toLongLong();
    QVERIFY(launcherPid > 0);
    // Its download waits for the cache, which the command in flight holds.
    g_cacheWaits = 0;
    TaskManager::instance()->installPackage(app(QStringLiteral("zz-backup")));
    QTRY_VERIFY_WITH_TIMEOUT(g_cacheWaits > 0, 60000);

    runWithWatchdog(ThreadEnds::endAll, 60000, "the end of the application");
    QVERIFY(ThreadEnds::ending());
    QTRY_VERIFY_WITH_TIMEOUT(TestEnv::hasEnded(launcherPid), 60000);
    // The task manager stays for the windows that outlive the end, with
    // nothing running under it: a request now fails at once.
    TaskManager::instance()->installPackage(app(QStringLiteral("zz-archiver")));
    QCOMPARE(taskOf(QStringLiteral("zz-archiver")).info.state, int(TaskInstallFailed));
    QCOMPARE(taskOf(QStringLiteral("zz-archiver")).errorCode, int(QApt::EngineUnavailable));
}

ZZ_TEST_GUILESS_MAIN(TestLauncherEnd)
#include "TestLauncherEnd.moc"
