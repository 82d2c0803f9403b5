// The question before a removal names every package that would go with it:
// a my-apps row and the batch removal over the real engine, whose resolver
// works on a temporary dpkg status, and the package script's commands that
// a confirmation starts.
#include "client/package/qapt/aptworker.h"
#include "client/package/qapt/backend.h"
#include "client/package/taskmanager.h"
#include "client/pages/myapps/swmyappupdate.h"
#include "client/pages/myapps/swmydrvupdate.h"
#include "client/pages/taskwindow/tasklistform.h"
#include "client/widgets/removalquestion.h"
#include "tests/package/linkedengine.h"
#include "tests/pages/myappsfixture.h"
#include "tests/support/aptroot.h"
#include "tests/widgets/widgetshots.h"

#include <QAtomicInt>
#include <QCheckBox>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace MyAppsTest;

namespace {

const int kWait = 60000;

QString neededStanza(const char *name, const char *fields)
{
    return QStringLiteral("Package: %1\nStatus: install ok installed\n%2Architecture: all\n"
                          "Version: 1.0\nDescription: test package\n\n")
        .arg(QLatin1String(name), QLatin1String(fields));
}

QAtomicInt g_lockWaits;
QtMessageHandler g_previousHandler = nullptr;

void countLockWaits(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("held by another process for more than")))
        g_lockWaits.fetchAndAddOrdered(1);
    g_previousHandler(type, context, message);
}

QString currentCommand()
{
    return QApt::AptWorker::instance()->backend()->currentCommand();
}

} // namespace

class TestRemovalQuestion : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void questionNamesWhatGoes_data();
    void questionNamesWhatGoes();
    void taskWindowRetryNamesWhatGoes();
    void batchNamesWhatGoes();
    void batchWithNothingElseNamesTheChosen();
    void questionComesWhileTheDatabaseIsHeld();
    void notAllowedTexts_data();
    void notAllowedTexts();
    void screenshot_data();
    void screenshot();

private:
    QPushButton *removeButton(bool driver, const QString &pkg, const QString &title);

    Database m_db;
    std::unique_ptr<QWidget> m_rows;
};

void TestRemovalQuestion::initTestCase()
{
    WidgetShots::init();
    WidgetTestKit::useInertTaskManager();
    QString problem;
    QVERIFY2(m_db.setUp(&problem), qPrintable(problem));
    TestApt::AptRoot apt(m_db.root->root());
    QVERIFY(apt.prepare({}, {QStringLiteral("i386")}));
    QVERIFY(apt.addInstalled(QStringLiteral("zz-leaf"), QStringLiteral("1.0")));
    QVERIFY(apt.addInstalled(QStringLiteral("zz-base"), QStringLiteral("1.0")));
    for (const char *user : {"zz-user", "zz-viewer", "zz-editor"})
        QVERIFY(apt.addInstalled(QLatin1String(user), QStringLiteral("1.0"), QStringLiteral("all"),
                                 {QStringLiteral("Depends: zz-base")}));
    QVERIFY(apt.addInstalled(QStringLiteral("zz-corelib"), QStringLiteral("1.0")));
    // A runtime that a hundred and forty packages need, as perl is.
    QVERIFY(apt.addInstalled(QStringLiteral("zz-runtime"), QStringLiteral("1.0")));
    for (int i = 0; i < 140; ++i)
        QVERIFY(apt.addInstalled(QStringLiteral("zz-runtime-module-%1").arg(i, 3, 10, QLatin1Char('0')),
                                 QStringLiteral("1.0"), QStringLiteral("all"),
                                 {QStringLiteral("Depends: zz-runtime")}));
    // A library installed for two architectures whose other copy needs a
    // helper that needs the native copy: removing the library takes both.
    const QString same = QStringLiteral("Multi-Arch: same");
    QVERIFY(apt.addInstalled(QStringLiteral("zz-media"), QStringLiteral("1.0"), TestApt::nativeArch(), {same}));
    QVERIFY(apt.addInstalled(QStringLiteral("zz-media"), QStringLiteral("1.0"), QStringLiteral("i386"),
                             {same, QStringLiteral("Depends: zz-helper")}));
    QVERIFY(apt.addInstalled(QStringLiteral("zz-helper"), QStringLiteral("1.0"), TestApt::nativeArch(),
                             {QStringLiteral("Multi-Arch: foreign"), QStringLiteral("Depends: zz-media")}));
    // Only the copy of another architecture is left: the store removes that one.
    QVERIFY(apt.addInstalled(QStringLiteral("zz-oldlib"), QStringLiteral("1.0"), QStringLiteral("i386"), {same}));
    QVERIFY(apt.setStatus(apt.status()
                          + neededStanza("zz-cleaner", "Priority: important\nDepends: zz-corelib\n").toUtf8()));
    // The titles the store knows of some of them: an app and a driver.
    QVERIFY(Database::addApps({appRecord(5, QStringLiteral("zz-user"), QStringLiteral("用户工具")),
                               appRecord(6, QStringLiteral("zz-media"), QStringLiteral("媒体库"))}));
    QVERIFY(Database::addDrivers({driverRecord(0, QStringLiteral("zz-viewer"), QStringLiteral("看图驱动"))}));
    // Long enough for a confirmed command to be seen in flight (the inert
    // script never answers).
    QApt::Backend::setCommandTimeout(3000);
    useLinkedPackageEngine();
    TaskManager::instance();
}

void TestRemovalQuestion::cleanup()
{
    m_rows.reset();
    QList<TaskInfo> running;
    QTRY_VERIFY_WITH_TIMEOUT((running.clear(), TaskManager::instance()->getTaskList(&running, false),
                              running.isEmpty()),
                             kWait);
}

void TestRemovalQuestion::questionNamesWhatGoes_data()
{
    QTest::addColumn<bool>("driver");
    QTest::addColumn<QString>("pkg");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("command");
    const QString three = QStringLiteral("将同时卸载以下3个软件包，请确认是否全部卸载：zz-editor、用户工具（zz-user）、看图驱动（zz-viewer）");
    QTest::newRow("nothing else goes")
        << false << "zz-leaf" << "叶子" << "button0" << "提示|请确认是否要卸载软件'叶子'（zz-leaf）？"
        << "remove zz-leaf";
    QTest::newRow("three dependants go along, two of them titled")
        << false << "zz-base" << "基础库" << "button0" << "提示|卸载软件'基础库'（zz-base）" + three
        << "remove zz-base zz-editor zz-user zz-viewer";
    QTest::newRow("not confirmed")
        << false << "zz-base" << "基础库" << "button1" << "提示|卸载软件'基础库'（zz-base）" + three << "";
    QTest::newRow("a driver, nothing else goes")
        << true << "zz-leaf" << "显卡驱动" << "button0" << "提示|请确认是否要卸载驱动'显卡驱动'（zz-leaf）？"
        << "remove zz-leaf";
    QTest::newRow("a driver, three dependants go along")
        << true << "zz-base" << "显卡驱动" << "button1" << "提示|卸载驱动'显卡驱动'（zz-base）" + three << "";
    // Both copies named, each with its architecture.
    const QString native = "zz-media:" + TestApt::nativeArch();
    QTest::newRow("the copy of another architecture goes along")
        << false << "zz-media" << "媒体库" << "button0"
        << "提示|卸载软件'媒体库'（" + native + "）将同时卸载以下2个软件包，请确认是否全部卸载：zz-helper、媒体库（zz-media:i386）"
        << "remove " + native + " zz-helper zz-media:i386";
    QTest::newRow("only another architecture's copy is left")
        << false << "zz-oldlib" << "旧库" << "button0" << "提示|请确认是否要卸载软件'旧库'（zz-oldlib:i386）？"
        << "remove zz-oldlib:i386";
    QString modules;
    for (int i = 0; i < 140; ++i)
        modules += QStringLiteral("%1zz-runtime-module-%2").arg(i ? QStringLiteral("、") : QString()).arg(i, 3, 10, QLatin1Char('0'));
    QTest::newRow("a hundred and forty go along")
        << false << "zz-runtime" << "运行库" << "button1"
        << QStringLiteral("提示|卸载软件'运行库'（zz-runtime）将同时卸载以下140个软件包，请确认是否全部卸载：%1").arg(modules)
        << "";
    QTest::newRow("an important package would go along")
        << false << "zz-corelib" << "清理工具" << "button0"
        << "提示|卸载“清理工具”（zz-corelib）将同时卸载系统必需的软件包：zz-cleaner，不能在软件商店中卸载。" << "";
}

// The row's remove button, an app's or a driver's.
QPushButton *TestRemovalQuestion::removeButton(bool driver, const QString &pkg, const QString &title)
{
    if (driver) {
        auto *row = new SwMyDrvUpdate(nullptr);
        row->setData(driverRecord(0, pkg, title), 0);
        m_rows.reset(row);
    } else {
        auto *row = new SwMyAppUpdate(nullptr);
        row->setAppInfo(appRecord(0, pkg, title), 0);
        m_rows.reset(row);
    }
    return m_rows->findChild<QPushButton *>("ignore_pushButton");
}

void TestRemovalQuestion::questionNamesWhatGoes()
{
    QFETCH(bool, driver);
    QFETCH(QString, pkg);
    QFETCH(QString, title);
    QFETCH(QString, answer);
    QFETCH(QString, shown);
    QFETCH(QString, command);
    QPushButton *remove = removeButton(driver, pkg, title);
    QSignalSpy changes(TaskManager::instance(), &TaskManager::dataChanged);
    DialogAnswerer dialogs;
    dialogs.answers << answer;
    if (command.isEmpty() && answer == QLatin1String("button0"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("removal of \"" + pkg + "\" not offered"));
    remove->click();
    QTRY_COMPARE_WITH_TIMEOUT(dialogs.seen, QStringList{shown}, kWait);
    if (command.isEmpty()) {
        QTest::qWait(200);
        QCOMPARE(changes.count(), 0);
        return;
    }
    QCOMPARE(changes.value(0).value(0).toString(), pkg);
    QTRY_COMPARE_WITH_TIMEOUT(currentCommand(), command, kWait);
}

// The task window's removal again asks with the same names, a title with
// markup characters shown as written.
void TestRemovalQuestion::taskWindowRetryNamesWhatGoes()
{
    TaskListForm row(nullptr);
    row.setTaskInfo(QStringLiteral(":/image/default.png"), QStringLiteral("基础&库"), QStringLiteral("0"),
                    TaskRemoveFailed, QStringLiteral("zz-base"), 0, 0, -1, -1);
    QSignalSpy changes(TaskManager::instance(), &TaskManager::dataChanged);
    DialogAnswerer dialogs;
    dialogs.answers << QStringLiteral("button1");
    row.findChild<QPushButton *>(QStringLiteral("app_status_pushButton"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(dialogs.seen,
                              QStringList{"提示|卸载软件'基础&库'（zz-base）将同时卸载以下3个软件包，请确认是否全部卸载："
                                          "zz-editor、用户工具（zz-user）、看图驱动（zz-viewer）"},
                              kWait);
    QTest::qWait(200);
    QCOMPARE(changes.count(), 0);
}

void TestRemovalQuestion::notAllowedTexts_data()
{
    QTest::addColumn<QStringList>("needed");
    QTest::addColumn<QStringList>("held");
    QTest::addColumn<QStringList>("changed");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("text");
    const QStringList none;
    const QString shown = QStringLiteral("“图片查看器”（zz-viewer）");
    QTest::newRow("would install or change")
        << none << none << QStringList{"zz-a", "zz-b"} << ""
        << "卸载" + shown + "将同时安装或更改以下软件包：zz-a、zz-b，不能在软件商店中卸载。";
    QTest::newRow("held itself") << none << QStringList{"zz-viewer"} << none << ""
                                 << shown + "处于保持（hold）状态，不能在软件商店中卸载。";
    QTest::newRow("needed before held")
        << QStringList{"zz-viewer"} << QStringList{"zz-x"} << none << ""
        << shown + "是系统必需的软件包，不能在软件商店中卸载。";
    QTest::newRow("held itself, no outcome") << none << QStringList{"zz-viewer"} << none
                                             << "apt cannot work out the removal of zz-viewer"
                                             << shown + "处于保持（hold）状态，不能在软件商店中卸载。";
    QTest::newRow("no outcome") << none << none << none << "the apt cache did not open"
                                << "无法确定卸载" + shown + "会影响哪些软件包，未卸载。";
}

// The box says the true reason a removal is not offered.
void TestRemovalQuestion::notAllowedTexts()
{
    RemovalPlan plan;
    plan.pkgName = QStringLiteral("zz-viewer");
    QFETCH(QStringList, needed);
    QFETCH(QStringList, held);
    QFETCH(QStringList, changed);
    QFETCH(QString, problem);
    QFETCH(QString, text);
    plan.needed = needed;
    plan.held = held;
    plan.changed = changed;
    plan.problem = problem;
    QVERIFY(!plan.allowed());
    QCOMPARE(RemovalQuestion::notAllowedText(QStringLiteral("图片查看器"), plan), text);
}

// 一键卸载 of two chosen apps names them and what goes beyond them, and
// each removal goes to the package script with what its own plan takes.
void TestRemovalQuestion::batchNamesWhatGoes()
{
    QVERIFY(Database::addApps({appRecord(0, QStringLiteral("zz-base"), QStringLiteral("基础库")),
                               appRecord(1, QStringLiteral("zz-leaf"), QStringLiteral("叶子"))}));
    auto clearDb = qScopeGuard([this] { m_db.clear(); });
    SwMyAppW page;
    page.resize(860, 600);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.refresh(QString());
    QTRY_VERIFY_WITH_TIMEOUT(!page.isLoading(), kWait);
    const QList<SwMyAppUpdate *> rows =
        rowsIn<SwMyAppUpdate>(page.findChild<QWidget *>("myApp_list_wrapper_widget"));
    QCOMPARE(rows.size(), 4);
    for (SwMyAppUpdate *row : rows) {
        if (row->record().packageName == QLatin1String("zz-base")
            || row->record().packageName == QLatin1String("zz-leaf"))
            row->findChild<QCheckBox *>()->click();
    }
    QStringList commands;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&commands] {
        const QString now = currentCommand();
        if (!now.isEmpty() && !commands.contains(now))
            commands << now;
    });
    watch.start(10);
    DialogAnswerer dialogs;
    page.findChild<QPushButton *>("processAllApp_pushButton")->click();
    // In the order of the titles (叶 before 基).
    QTRY_COMPARE_WITH_TIMEOUT(
        dialogs.seen,
        QStringList{"提示|卸载所选软件：叶子（zz-leaf）、基础库（zz-base），将同时卸载以下3个软件包，请确认是否全部卸载："
                    "zz-editor、用户工具（zz-user）、看图驱动（zz-viewer）"},
        kWait);
    // One removal for all of them: every package the question named goes, or none.
    QTRY_COMPARE_WITH_TIMEOUT(commands, QStringList({"remove zz-leaf zz-base zz-editor zz-user zz-viewer"}),
                              kWait);
}

// The batch question when nothing else goes names each chosen app, and a
// title is shown as written.
void TestRemovalQuestion::batchWithNothingElseNamesTheChosen()
{
    AppInfo leaf;
    leaf.pkgName = QStringLiteral("zz-leaf");
    leaf.name = QStringLiteral("叶子<b>");
    AppInfo editor;
    editor.pkgName = QStringLiteral("zz-editor");
    QCOMPARE(RemovalQuestion::forBatch(false, {leaf, editor}, {}),
             QStringLiteral("请确认是否要卸载所选软件：叶子<b>（zz-leaf）、zz-editor？"));
    QCOMPARE(RemovalQuestion::forBatch(true, {leaf}, {}),
             QStringLiteral("请确认是否要卸载所选设备驱动：叶子<b>（zz-leaf）？"));
}

// Another process holds the database lock: the question comes after one
// bounded wait for the titles, and names the packages alone.
void TestRemovalQuestion::questionComesWhileTheDatabaseIsHeld()
{
    std::unique_ptr<QProcess> holder(TestEnv::startChild(
        TestEnv::builtProgram(QStringLiteral("zz_db_lockholder")), {QStringLiteral("600000")}, "locked"));
    QVERIFY(holder);
    qputenv("ZUZUZOZO_DB_LOCK_TIMEOUT_MS", "300");
    g_lockWaits.storeRelease(0);
    g_previousHandler = qInstallMessageHandler(countLockWaits);
    auto restore = qScopeGuard([&holder] {
        qInstallMessageHandler(g_previousHandler);
        qunsetenv("ZUZUZOZO_DB_LOCK_TIMEOUT_MS");
        holder->kill();
        holder->waitForFinished(60000);
    });
    SwMyAppUpdate row(nullptr);
    row.setAppInfo(appRecord(0, QStringLiteral("zz-base"), QStringLiteral("基础库")), 0);
    DialogAnswerer dialogs;
    dialogs.answers << QStringLiteral("button1");
    row.findChild<QPushButton *>("ignore_pushButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(
        dialogs.seen,
        QStringList{"提示|卸载软件'基础库'（zz-base）将同时卸载以下3个软件包，请确认是否全部卸载：zz-editor、zz-user、zz-viewer"},
        kWait);
    QCOMPARE(g_lockWaits.loadAcquire(), 1);
}

// The question with the packages that go along, as the user sees it: a
// few, and a hundred and forty in a list that scrolls.
void TestRemovalQuestion::screenshot_data()
{
    QTest::addColumn<QString>("pkg");
    QTest::addColumn<QString>("shot");
    QTest::newRow("three") << "zz-base" << "removal-question";
    QTest::newRow("a hundred and forty") << "zz-runtime" << "removal-question-long";
}

void TestRemovalQuestion::screenshot()
{
    QFETCH(QString, pkg);
    QFETCH(QString, shot);
    ZZ_SKIP_UNLESS_X11();
    WidgetShots::applyAppStyle();
    SwMyAppUpdate row(nullptr);
    row.setAppInfo(appRecord(0, pkg, QStringLiteral("基础库")), 0);
    DialogAnswerer dialogs;
    dialogs.answers << QStringLiteral("button1");
    QString saved;
    dialogs.whileOpen = [&saved, shot] {
        QWidget *dialog = QApplication::activeModalWidget();
        // Every name is in the question, and the dialog stays on a small screen.
        QVERIFY(dialog->height() < 600);
        saved = WidgetShots::save(dialog, shot);
    };
    row.findChild<QPushButton *>("ignore_pushButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!saved.isEmpty(), kWait);
    qInfo().noquote() << "saved" << saved;
}

ZZ_WIDGETS_TEST_MAIN(TestRemovalQuestion)
#include "TestRemovalQuestion.moc"
