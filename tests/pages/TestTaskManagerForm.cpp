// The task window over the real task manager: its two tabs, the order of
// its rows, the all button, the rebuilds and their lock.
#include "client/package/taskmanager.h"
#include "client/pages/taskwindow/tasklistform.h"
#include "client/pages/taskwindow/taskmanagerform.h"
#include "client/pages/taskwindow/taskmanagerlistiteminfoform.h"
#include "tests/pages/taskwindowfixture.h"
#include "tests/support/testmain.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

#include <sys/inotify.h>
#include <unistd.h>

using namespace TaskWindowTest;

// Drives one task window over the process-wide task manager and checks its tab titles, row order,
// all button and list rebuilds. The window and the fixture behind it are created once; it is shown
// before each test and closed afterwards, when the tasks are cancelled too. Tests typically hold
// packages back on the download server, start them through the manager and reopen the window so
// that it lists them. Finished tasks stay listed from one test to the next, so later tests compare
// with what was there before or look for a package of their own.
class TestTaskManagerForm : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Must stay the first test: Qt Test runs the slots in the order of declaration, and this one
    // expects 已完成(0), while cancelled tasks of later tests stay listed as finished.
    void emptyTabs();
    void rowsInPackageOrder();
    void allButtonFollowsPauses();
    void finishedDownloadMovesToFinishedTab();
    void failureRebuildsFinishedTab();
    void rebuildWaitsForRowHandler();
    void rebuildKeepsEachTasksRow();
    void allStartWhileListsUpdate();
    void allStartLooksForARefreshOnce();
    void allInstallingOffersStart();
    void closeAnnounces();

private:
    // The name has to match an object name in the window; for any other, findChild gives null.
    QPushButton *button(const char *name) const
    {
        return m_window->findChild<QPushButton *>(QLatin1String(name));
    }
    QString runningTab() const { return button("loading_pushButton_2")->text(); }
    QString finishedTab() const { return button("finished_pushButton_2")->text(); }
    QPushButton *allButton() const { return button("all_pause_pushButton_2"); }
    QList<TaskListForm *> rows(bool finished) const;
    QStringList rowPackages(bool finished) const;
    bool startHeld(const QStringList &pkgs);

    Fixture m_fx;
    // Declared after m_fx, so it is destroyed first, while the fixture still stands.
    std::unique_ptr<TaskManagerForm> m_window;
};

void TestTaskManagerForm::initTestCase()
{
    QString problem;
    QVERIFY2(m_fx.setUp(&problem), qPrintable(problem));
    // Created only once the fixture is set up; if that fails, Qt Test skips the test functions.
    m_window.reset(new TaskManagerForm);
}

void TestTaskManagerForm::init()
{
    m_window->show();
}

void TestTaskManagerForm::cleanup()
{
    // Runs after a failed test as well, so tasks left half way do not reach the next one.
    m_window->close();
    QVERIFY(Fixture::cancelAll());
    m_fx.downloads.server.clearFaults();
}

// Walks the container's layout instead of using findChildren, because the layout gives the rows in
// the order shown and leaves out a row that was taken from it but still lives. A container without
// a layout gives an empty list, and the cast drops spacers and labels.
QList<TaskListForm *> TestTaskManagerForm::rows(bool finished) const
{
    QWidget *container = m_window->findChild<QWidget *>(
        finished ? "tasklist_item_finished_widget" : "tasklist_item_starting_widget");
    QList<TaskListForm *> found;
    QLayout *layout = container->layout();
    for (int i = 0; layout && i < layout->count(); ++i) {
        if (auto *row = qobject_cast<TaskListForm *>(layout->itemAt(i)->widget()))
            found << row;
    }
    return found;
}

QStringList TestTaskManagerForm::rowPackages(bool finished) const
{
    QStringList names;
    for (TaskListForm *row : rows(finished))
        names << row->packageName();
    return names;
}

// Holds each package back before its install starts, so the download cannot end before the test
// looks at it. It stops at the first failure; tasks started until then are left to cleanup(). The
// result is returned for the caller to verify, since a QVERIFY in here would leave only this
// helper.
bool TestTaskManagerForm::startHeld(const QStringList &pkgs)
{
    for (const QString &pkg : pkgs) {
        if (!m_fx.holdBack(pkg))
            return false;
        TaskManager::instance()->installPackage(app(pkg));
    }
    return true;
}

void TestTaskManagerForm::emptyTabs()
{
    QCOMPARE(runningTab(), QStringLiteral("正在进行(0)"));
    QCOMPARE(finishedTab(), QStringLiteral("已完成(0)"));
    QVERIFY(!allButton()->isVisible());
    QWidget *running = m_window->findChild<QWidget *>("tasklist_item_starting_widget");
    QList<QLabel *> labels = running->findChildren<QLabel *>();
    // The search is recursive and a row brings labels of its own, so exactly two labels, a picture
    // and a text, also means that no row is there. Which of the two comes first is left open,
    // hence the either-or checks.
    QCOMPARE(labels.size(), 2);
    QVERIFY(labels.at(0)->isVisible() && labels.at(1)->isVisible());
    QVERIFY(!labels.at(0)->pixmap(Qt::ReturnByValue).isNull()
            || !labels.at(1)->pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(labels.at(0)->text() == QStringLiteral("无进行中任务")
            || labels.at(1)->text() == QStringLiteral("无进行中任务"));

    button("finished_pushButton_2")->click();
    QWidget *finished = m_window->findChild<QWidget *>("tasklist_item_finished_widget");
    labels = finished->findChildren<QLabel *>();
    QCOMPARE(labels.size(), 2);
    QVERIFY(labels.at(0)->text() == QStringLiteral("无已完成任务")
            || labels.at(1)->text() == QStringLiteral("无已完成任务"));
    QCOMPARE(m_window->findChild<QStackedWidget *>()->currentIndex(), 1);
    QVERIFY(!allButton()->isVisible());

    // Reopened: the running tab again.
    m_window->close();
    m_window->show();
    QCOMPARE(m_window->findChild<QStackedWidget *>()->currentIndex(), 0);
    QVERIFY(!m_window->isFinishedTabShown());
}

void TestTaskManagerForm::rowsInPackageOrder()
{
    // Started in an order that differs from the sorted one, so a list in starting order would
    // fail.
    QVERIFY(startHeld({"zz-sudoku", "zz-chessmate", "zz-gomoku"}));
    m_window->close();
    m_window->show();
    QCOMPARE(rowPackages(false), QStringList({"zz-chessmate", "zz-gomoku", "zz-sudoku"}));
    QCOMPARE(runningTab(), QStringLiteral("正在进行(3)"));
    QVERIFY(allButton()->isVisible());
    // Rows sit without gaps; each draws its own separator.
    QCOMPARE(rows(false).first()->parentWidget()->layout()->spacing(), 0);
}

void TestTaskManagerForm::allButtonFollowsPauses()
{
    QVERIFY(startHeld({"zz-sudoku", "zz-chessmate", "zz-gomoku"}));
    m_window->close();
    m_window->show();
    QCOMPARE(allButton()->text(), QStringLiteral("全部暂停"));

    // One paused: some paused, some not, so the text stays.
    rows(false).at(0)->onRingClicked();
    QCOMPARE(allButton()->text(), QStringLiteral("全部暂停"));
    // With the second and third row paused too, nothing is left to pause, and only then does the
    // button offer to start. The text is compared without a wait, so it has to change within the
    // click.
    rows(false).at(1)->onRingClicked();
    rows(false).at(2)->onRingClicked();
    QCOMPARE(allButton()->text(), QStringLiteral("全部开始"));

    allButton()->click();
    QCOMPARE(allButton()->text(), QStringLiteral("全部暂停"));
    // How many downloads run at once is not fixed here, so a task still waiting for its turn
    // counts as resumed.
    for (const QString &pkg : {"zz-sudoku", "zz-chessmate", "zz-gomoku"})
        QVERIFY(Fixture::stateOf(pkg) == TaskWaiting || Fixture::stateOf(pkg) == TaskDownloading);
    for (TaskListForm *row : rows(false))
        QVERIFY(!row->isPaused());

    allButton()->click();
    QCOMPARE(allButton()->text(), QStringLiteral("全部开始"));
    for (const QString &pkg : {"zz-sudoku", "zz-chessmate", "zz-gomoku"})
        QCOMPARE(Fixture::stateOf(pkg), int(TaskPaused));
}

void TestTaskManagerForm::finishedDownloadMovesToFinishedTab()
{
    // The held package stays in the running tab as a counterpart to zz-screenshot, which is not
    // held and runs to its end.
    QVERIFY(startHeld({"zz-chessmate"}));
    TaskManager::instance()->installPackage(app(QStringLiteral("zz-screenshot")));
    m_window->close();
    m_window->show();
    QCOMPARE(runningTab(), QStringLiteral("正在进行(2)"));
    // Finished tasks of earlier tests count in the title: with 4 of them, the wait below expects
    // 已完成(5).
    QList<TaskInfo> before;
    TaskManager::instance()->getTaskList(&before, true);

    // The download ends; without the package script the install fails.
    QTRY_COMPARE_WITH_TIMEOUT(finishedTab(), QStringLiteral("已完成(%1)").arg(before.size() + 1),
                              60000);
    QCOMPARE(runningTab(), QStringLiteral("正在进行(1)"));
    QCOMPARE(rowPackages(false), QStringList({"zz-chessmate"}));
}

void TestTaskManagerForm::failureRebuildsFinishedTab()
{
    button("finished_pushButton_2")->click();
    // Checked first, so that the row found later can only come from a rebuild during this test,
    // with the finished tab in view.
    QVERIFY(!rowPackages(true).contains("zz-nosuchapp"));
    TaskManager::instance()->installPackage(app(QStringLiteral("zz-nosuchapp")));
    QTRY_VERIFY_WITH_TIMEOUT(rowPackages(true).contains("zz-nosuchapp"), 60000);
    // rowPackages() is made from rows() in the same order, so an index into one fits the other.
    TaskListForm *row = rows(true).at(rowPackages(true).indexOf("zz-nosuchapp"));
    QCOMPARE(row->findChild<QLabel *>("taskListItem_progress_label")->text(),
             QStringLiteral("安装失败-\n004"));
    // A rebuild must not throw the user back to the running tab.
    QVERIFY(m_window->isFinishedTabShown());
}

void TestTaskManagerForm::rebuildWaitsForRowHandler()
{
    QVERIFY(startHeld({"zz-gomoku", "zz-sudoku"}));
    m_window->close();
    m_window->show();
    QCOMPARE(rowPackages(false), QStringList({"zz-gomoku", "zz-sudoku"}));
    // A task the window does not show yet: only a rebuild brings its row.
    QVERIFY(startHeld({"zz-chessmate"}));

    // A row handler is running: the rebuild it asks for must wait.
    m_window->listLock()->lockForRead();
    // Started before the request, so the time measured below is never shorter than the real delay.
    QElapsedTimer sinceRequest;
    sinceRequest.start();
    emit rows(false).first()->stateChaned();
    QCoreApplication::processEvents();
    QCOMPARE(rowPackages(false), QStringList({"zz-gomoku", "zz-sudoku"}));
    // Fires in this same thread, once the wait below runs the event loop.
    QTimer::singleShot(50, [this] { m_window->listLock()->unlock(); });
    QTRY_COMPARE_WITH_TIMEOUT(rowPackages(false),
                              QStringList({"zz-chessmate", "zz-gomoku", "zz-sudoku"}), 60000);
    // The lock is free after about 50 ms, yet the rows may change only 200 ms or more after the
    // request: a blocked rebuild comes back after a delay, not at the moment of unlocking. One
    // that came at 60 ms would fail here.
    QVERIFY2(sinceRequest.elapsed() >= 200, qPrintable(QString::number(sinceRequest.elapsed())));

    // Without a handler running it happens at once.
    QVERIFY(startHeld({"zz-calendar"}));
    emit rows(false).first()->stateChaned();
    // Compared straight after the signal, with no event loop in between, so the rebuild has to
    // happen inside the emit.
    QCOMPARE(rowPackages(false),
             QStringList({"zz-calendar", "zz-chessmate", "zz-gomoku", "zz-sudoku"}));
}

// A rebuild keeps each task's row with its face; a row left over by a task
// that went is handed to a new task and shows that task alone.
void TestTaskManagerForm::rebuildKeepsEachTasksRow()
{
    QVERIFY(startHeld({"zz-chessmate", "zz-gomoku", "zz-sudoku"}));
    m_window->close();
    m_window->show();
    // Kept to compare the row objects themselves, not just their packages: 0 is zz-chessmate, 1
    // zz-gomoku, 2 zz-sudoku.
    const QList<TaskListForm *> shown = rows(false);
    QCOMPARE(shown.size(), 3);
    // The window may delete this row or merely hide it. QPointer turns null on deletion, so the
    // check below can accept both.
    QPointer<TaskListForm> chessmate = shown.at(0);
    // Gives this row a paused face, which the next rebuild must keep and a later new task must not
    // inherit.
    shown.at(1)->onRingClicked();
    QVERIFY(shown.at(1)->isPaused());

    // A task leaves: its row goes, the others stay as they were.
    QVERIFY(TaskManager::instance()->cancelTask(QStringLiteral("zz-chessmate")));
    QTRY_COMPARE_WITH_TIMEOUT(rowPackages(false), QStringList({"zz-gomoku", "zz-sudoku"}), 60000);
    QCOMPARE(rows(false), shown.mid(1));
    QVERIFY(!chessmate || chessmate->isHidden());
    QVERIFY(rows(false).at(0)->isPaused());
    QCOMPARE(rows(false).at(0)->ringIconPath(), QStringLiteral(":/image/new_download_continue-icon.png"));

    // The paused task leaves and another comes: it gets the free row,
    // with its own name and a running download's face.
    QVERIFY(TaskManager::instance()->cancelTask(QStringLiteral("zz-gomoku")));
    QVERIFY(m_fx.holdBack(QStringLiteral("zz-calendar")));
    TaskManager::instance()->installPackage(app(QStringLiteral("zz-calendar")));
    QTRY_COMPARE_WITH_TIMEOUT(rowPackages(false), QStringList({"zz-calendar", "zz-sudoku"}), 60000);
    // The new task sits in the object that showed zz-gomoku, and zz-sudoku keeps its own.
    QCOMPARE(rows(false), QList<TaskListForm *>({shown.at(1), shown.at(2)}));
    TaskListForm *calendar = rows(false).at(0);
    QVERIFY(!calendar->isPaused());
    QCOMPARE(calendar->ringIconPath(), QStringLiteral(":/image/new_download_pause-icon.png"));
    QList<TaskInfo> running;
    TaskManager::instance()->getTaskList(&running, false);
    // The list is sorted by package, so zz-calendar comes first. The row's name is then compared
    // with what the manager holds for it.
    QCOMPARE(running.first().info.pkgName, QStringLiteral("zz-calendar"));
    QCOMPARE(calendar->findChild<TaskManagerListItemInfoForm *>()->nameText(), running.first().info.name);
    QVERIFY(calendar->isVisible());

    // The tab not shown keeps its rows, and shows the tasks of the moment
    // when it comes back.
    button("finished_pushButton_2")->click();
    QVERIFY(rowPackages(true).contains(QStringLiteral("zz-gomoku")));
    QVERIFY(TaskManager::instance()->cancelTask(QStringLiteral("zz-calendar")));
    QTRY_VERIFY_WITH_TIMEOUT(rowPackages(true).contains(QStringLiteral("zz-calendar")), 60000);
    button("loading_pushButton_2")->click();
    // No wait here: the click on the tab itself has to bring the list up to date after the cancel
    // made while it was hidden.
    QCOMPARE(rowPackages(false), QStringList({"zz-sudoku"}));
    QCOMPARE(rows(false), QList<TaskListForm *>({shown.at(2)}));
    QVERIFY(shown.at(2)->isVisible());
}

void TestTaskManagerForm::allStartWhileListsUpdate()
{
    // Written in sorted order, because the list is later compared directly with rowPackages().
    const QStringList paused{"zz-calendar", "zz-chatline", "zz-chessmate", "zz-gomoku", "zz-mindmap"};
    const QString ending = QStringLiteral("zz-sudoku");
    QVERIFY(startHeld(paused + QStringList{ending}));
    for (const QString &pkg : paused + QStringList{ending})
        QVERIFY(TaskManager::instance()->pauseTask(pkg));
    m_window->close();
    m_window->show();
    QCOMPARE(allButton()->text(), QStringLiteral("全部开始"));
    QCOMPARE(rows(false).size(), 6);

    AptUpdateLookalike update;
    QVERIFY(update.start());
    DialogResponder responder;
    bool cancelled = false;
    bool rebuiltDuringDialog = false;
    QElapsedTimer sinceCancel;
    // Called again and again while the dialog is open: false leaves it open, true lets it be
    // answered. The first call only schedules the cancel, which then runs from the dialog's event
    // loop.
    responder.onShown = [&] {
        if (!cancelled) {
            cancelled = true;
            QTimer::singleShot(10, [&] {
                QVERIFY(TaskManager::instance()->cancelTask(ending));
                sinceCancel.start();
            });
            return false;
        }
        // Keep the dialog open across a few rebuild retries.
        if (!sinceCancel.isValid() || sinceCancel.elapsed() < 700)
            return false;
        // Read at the last moment before the dialog closes. After 700 ms the cancelled task's row
        // must still be listed, because the all button's handler is still at work on the rows.
        rebuiltDuringDialog = !rowPackages(false).contains(ending);
        return true;
    };
    // Returns only after the dialog has closed, so the locals captured by reference above outlive
    // their use.
    allButton()->click();

    QCOMPARE(responder.count(QStringLiteral("正在更新源，请稍候...")), 1);
    QVERIFY(cancelled);
    QVERIFY(!rebuiltDuringDialog);
    // With the handler done, the postponed rebuild gets through and drops the cancelled task.
    QTRY_COMPARE_WITH_TIMEOUT(rowPackages(false), paused, 60000);
    for (TaskListForm *row : rows(false))
        QVERIFY(row->isPaused());
    // The refresh was still running, so nothing was started and each task is paused as before.
    for (const QString &pkg : paused)
        QCOMPARE(Fixture::stateOf(pkg), int(TaskPaused));
    QCOMPARE(allButton()->text(), QStringLiteral("全部开始"));
    // One dialog for the whole click, not one for each paused row.
    QCOMPARE(responder.texts.size(), 1);
}

namespace {

// Counts the listings of the test's process table: each one reads the
// command line of every process in it, here of one idle stand-in.
class ProcessTableListings
{
public:
    ProcessTableListings()
        : m_dir(Fixture::procDir() + QStringLiteral("/424242"))
    {
        QDir().mkpath(m_dir);
        QFile cmdline(m_dir + QStringLiteral("/cmdline"));
        // The length is given because the data holds NUL bytes, at which QByteArray would
        // otherwise stop: 5 + 1 + 3 + 1 = 10. The literal is in two parts because "\0600" in one
        // piece would be read as the octal escape \060 followed by a 0.
        if (cmdline.open(QIODevice::WriteOnly))
            cmdline.write(QByteArray("sleep\0" "600\0", 10));
        cmdline.close();
        m_fd = inotify_init1(IN_NONBLOCK);
        // Added after the file is written and closed, so the constructor's own open is not
        // counted.
        m_watch = inotify_add_watch(m_fd, QFile::encodeName(cmdline.fileName()).constData(), IN_OPEN);
    }
    ~ProcessTableListings()
    {
        ::close(m_fd);
        // Takes the entry out of the process table again, so later tests do not find it there.
        QDir(m_dir).removeRecursively();
    }
    bool isValid() const { return m_fd >= 0 && m_watch >= 0; }
    int count()
    {
        char buffer[4096];
        ssize_t n;
        // The descriptor is non-blocking, so read returns -1 once the queue is empty and the loop
        // ends instead of hanging.
        while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0)
            m_count += int(n / ssize_t(sizeof(inotify_event)));
        return m_count;
    }

private:
    QString m_dir;
    int m_fd = -1;
    int m_watch = -1;
    int m_count = 0;
};

} // namespace

// "全部开始" over many paused downloads looks for a running package-list
// refresh once, not once more per row.
void TestTaskManagerForm::allStartLooksForARefreshOnce()
{
    const QStringList pkgs{"zz-calendar", "zz-chatline", "zz-chessmate", "zz-gomoku", "zz-mindmap"};
    QVERIFY(startHeld(pkgs));
    for (const QString &pkg : pkgs)
        QVERIFY(TaskManager::instance()->pauseTask(pkg));
    m_window->close();
    m_window->show();
    QCOMPARE(allButton()->text(), QStringLiteral("全部开始"));
    QCOMPARE(rows(false).size(), pkgs.size());

    // Created after the window is reopened, so that only listings caused by the click are counted.
    ProcessTableListings listings;
    QVERIFY(listings.isValid());
    allButton()->click();
    QCOMPARE(listings.count(), 1);
    QCOMPARE(allButton()->text(), QStringLiteral("全部暂停"));
    for (const QString &pkg : pkgs)
        QVERIFY(Fixture::stateOf(pkg) == TaskWaiting || Fixture::stateOf(pkg) == TaskDownloading);
    for (TaskListForm *row : rows(false))
        QVERIFY(!row->isPaused());
}

void TestTaskManagerForm::allInstallingOffersStart()
{
    // Upgrades wait for the package script, which never answers here.
    TaskManager::instance()->upgradePackage(app(QStringLiteral("zz-fontmgr")));
    m_window->close();
    m_window->show();
    QCOMPARE(runningTab(), QStringLiteral("正在进行(1)"));
    // The one task is neither paused nor can it be paused, so the button offers to start, unlike a
    // list with a running download.
    QCOMPARE(allButton()->text(), QStringLiteral("全部开始"));
    // Lets the upgrade come to its end within this test, before cleanup() runs.
    QTRY_COMPARE_WITH_TIMEOUT(Fixture::stateOf(QStringLiteral("zz-fontmgr")), int(TaskUpgradeFailed),
                              60000);
}

void TestTaskManagerForm::closeAnnounces()
{
    QSignalSpy closed(m_window.get(), &TaskManagerForm::taskManagerFormClosed);
    button("task_manager_close_pushButton")->click();
    QCOMPARE(closed.count(), 1);
    QVERIFY(!m_window->isVisible());
    m_window->show();
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    // The spy counts on from the button's close, so 2 means that Escape announced the second one
    // exactly once.
    QCOMPARE(closed.count(), 2);
    QVERIFY(!m_window->isVisible());
}

ZZ_TEST_MAIN(TestTaskManagerForm)
#include "TestTaskManagerForm.moc"
