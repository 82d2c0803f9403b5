// Every reader of the local store database that a page, card or row starts
// while another process holds the database lock file: the window keeps
// answering, the reader tries again after each bounded wait, and the data
// arrives once the lock is free.
#include "client/package/taskmanager.h"
#include "client/pages/myapps/swmyappupdate.h"
#include "client/pages/myapps/swmyappw.h"
#include "client/pages/taskwindow/tasklistform.h"
#include "client/widgets/applaunch.h"
#include "tests/pages/myappsfixture.h"
#include "tests/support/installedpackage.h"
#include "tests/widgets/widgetshots.h"

#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using namespace MyAppsTest;

namespace {

// Short enough that the reader tries again several times.
const char *const kLockWaitMs = "2000";

QAtomicInt g_giveUps;
// Lock waits that ran out on the GUI thread: each is a frozen window, however
// fast or slow the machine.
QAtomicInt g_guiThreadLockWaits;
QtMessageHandler g_previousHandler = nullptr;

void countGiveUps(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("not read yet: the database lock is held elsewhere")))
        g_giveUps.fetchAndAddOrdered(1);
    if (message.contains(QLatin1String("DbOperationLock:"))
        && QThread::currentThread() == QCoreApplication::instance()->thread())
        g_guiThreadLockWaits.fetchAndAddOrdered(1);
    g_previousHandler(type, context, message);
}

} // namespace

class TestLockHeldElsewhere : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void guiAnswersAndDataArrivesOnceFree_data();
    void guiAnswersAndDataArrivesOnceFree();

private:
    // Starts the caller's read; returns a test of whether its data arrived.
    std::function<bool()> startCaller(const QString &caller);
    // The package's program, asked to create `marker`.
    QString launchCommand(const QString &pkg) const;

    Database db;
    QTemporaryDir scratch;
    std::unique_ptr<SwMyAppW> page;
    std::unique_ptr<TaskListForm> taskRow;
};

void TestLockHeldElsewhere::initTestCase()
{
    WidgetShots::init();
    WidgetTestKit::useInertTaskManager();
    QString problem;
    QVERIFY2(db.setUp(&problem), qPrintable(problem));
    QVERIFY(scratch.isValid());
    // Only a package's own desktop entry is started: each program is
    // installed into the root with its entry and file list and leaves its
    // own mark.
    const QList<QPair<QString, QString>> programs{{"zz-held-00", "app-started"}, {"zz-held-drv", "driver-started"}};
    for (const auto &program : programs)
        QVERIFY(TestEnv::installPackage(
            *db.root, program.first,
            {{"/usr/bin/" + program.first, "#!/bin/sh\n: > '" + scratch.filePath(program.second).toUtf8() + "'\n"},
             {"/usr/share/applications/" + program.first + ".desktop",
              "[Desktop Entry]\nType=Application\nExec=/usr/bin/" + program.first.toUtf8() + "\n"}}));

    QList<SoftwareModel> apps = appRecords(3, "zz-held");
    apps[0].cmd = launchCommand("zz-held-00");
    apps[1].packageName = "zz-held-drv";
    apps[1].cmd = launchCommand("zz-held-drv");
    QVERIFY(Database::addApps(apps));
    QVERIFY(db.exec("drv2_connection",
                    "insert into drive_info (id, category_id, drive_name, package_name) values (?, ?, ?, ?)",
                    {7, 1, QStringLiteral("打印机驱动"), QStringLiteral("zz-held-drv")}));
}

void TestLockHeldElsewhere::cleanup()
{
    page.reset();
    taskRow.reset();
}

QString TestLockHeldElsewhere::launchCommand(const QString &pkg) const
{
    return QStringLiteral("/usr/bin/") + pkg;
}

void TestLockHeldElsewhere::guiAnswersAndDataArrivesOnceFree_data()
{
    QTest::addColumn<QString>("caller");
    QTest::newRow("my-apps page") << "myapps";
    QTest::newRow("open of an app card") << "app";
    QTest::newRow("open of a driver card") << "driver";
    QTest::newRow("task row of an installed driver") << "taskrow";
}

std::function<bool()> TestLockHeldElsewhere::startCaller(const QString &caller)
{
    if (caller == "myapps") {
        page.reset(new SwMyAppW);
        page->resize(860, 550);
        page->show();
        page->refresh(QString());
        return [this] {
            return rowsIn<SwMyAppUpdate>(page->findChild<QWidget *>("myApp_list_wrapper_widget")).size() == 3;
        };
    }
    if (caller == "app" || caller == "driver") {
        const QString marker = scratch.filePath(caller == "app" ? "app-started" : "driver-started");
        if (caller == "app")
            launchInstalledApp("zz-held-00");
        else
            launchInstalledDriver("zz-held-drv");
        return [marker] { return QFile::exists(marker); };
    }
    taskRow.reset(new TaskListForm(nullptr));
    taskRow->setTaskInfo(":/image/default.png", "打印机驱动", "1024", TaskInstalled, "zz-held-drv", 100, 0,
                         0, -1);
    taskRow->show();
    return [this] {
        for (QLabel *label : taskRow->findChildren<QLabel *>("taskStatus_label")) {
            if (label->isVisibleTo(taskRow.get()) && label->text() == QStringLiteral("已安装"))
                return true;
        }
        return false;
    };
}

// The lock holder is a second process; the reader gives up on it at least
// once before it is released. Until then nothing of the data shows, the GUI
// thread never waits for the lock, and it keeps handling events.
void TestLockHeldElsewhere::guiAnswersAndDataArrivesOnceFree()
{
    QFETCH(QString, caller);
    std::unique_ptr<QProcess> holder(TestEnv::startChild(
        TestEnv::builtProgram(QStringLiteral("zz_db_lockholder")), {QStringLiteral("600000")}, "locked"));
    QVERIFY(holder);
    qputenv("ZUZUZOZO_DB_LOCK_TIMEOUT_MS", kLockWaitMs);
    g_giveUps.storeRelease(0);
    g_guiThreadLockWaits.storeRelease(0);
    g_previousHandler = qInstallMessageHandler(countGiveUps);
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(50);

    const std::function<bool()> arrived = startCaller(caller);
    QTRY_VERIFY(g_giveUps.loadAcquire() >= 2);
    QVERIFY(!arrived());
    const int ticksWhileHeld = ticks;

    holder->kill();
    QVERIFY(holder->waitForFinished(60000));
    QTRY_VERIFY(arrived());
    qInstallMessageHandler(g_previousHandler);
    qunsetenv("ZUZUZOZO_DB_LOCK_TIMEOUT_MS");
    QCOMPARE(g_guiThreadLockWaits.loadAcquire(), 0);
    QVERIFY2(ticksWhileHeld > 0, "no event was handled while the lock was held");
}

ZZ_WIDGETS_TEST_MAIN(TestLockHeldElsewhere)
#include "TestLockHeldElsewhere.moc"
