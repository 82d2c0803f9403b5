// The task window on a real X display with a window manager: what a user
// sees in its three typical states, and the popup closing on a click outside.
#include "client/package/taskmanager.h"
#include "client/pages/taskwindow/tasklistform.h"
#include "client/pages/taskwindow/taskmanagerform.h"
#include "client/base/shellresources.h"
#include "tests/pages/taskwindowfixture.h"
#include "tests/support/xdisplay.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace TaskWindowTest;

class TestTaskWindowScreens : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void emptyState();
    void runningRowsOnePaused();
    void finishedTabWithFailure();
    void clickOutsideCloses();

private:
    void showAt(int x, int y);
    void save(const QString &name);
    QList<TaskListForm *> rows() const { return m_window->findChildren<TaskListForm *>(); }

    Fixture m_fx;
    std::unique_ptr<TaskManagerForm> m_window;
};

void TestTaskWindowScreens::initTestCase()
{
    QString problem;
    QVERIFY2(m_fx.setUp(&problem), qPrintable(problem));
    qApp->setStyleSheet(shellStyleSheet());
    m_window.reset(new TaskManagerForm);
}

void TestTaskWindowScreens::cleanup()
{
    m_window->close();
    QVERIFY(Fixture::cancelAll());
    m_fx.downloads.server.clearFaults();
}

void TestTaskWindowScreens::showAt(int x, int y)
{
    m_window->move(x, y);
    m_window->resize(184, 700); // as the main window asks; the minimum wins
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), ZzWaitBounds::kMinimumMs));
    QCOMPARE(m_window->width(), 325);
}

void TestTaskWindowScreens::save(const QString &name)
{
    const QString dir = TestEnv::binaryDir() + QStringLiteral("/screenshots/taskwindow");
    QDir().mkpath(dir);
    QVERIFY(m_window->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
}

void TestTaskWindowScreens::emptyState()
{
    showAt(200, 100);
    QVERIFY(m_window->findChild<QLabel *>()->isVisible());
    save(QStringLiteral("empty"));
}

void TestTaskWindowScreens::runningRowsOnePaused()
{
    // The music player's library arrives, so its row shows progress and speed.
    QVERIFY(m_fx.holdBack(QStringLiteral("zz-musicbox"), 20000));
    TaskManager::instance()->installPackage(app(QStringLiteral("zz-musicbox"), QStringLiteral("音乐播放器"), 26441728));
    QVERIFY(m_fx.holdBack(QStringLiteral("zz-chessmate"), 20000));
    TaskManager::instance()->installPackage(app(QStringLiteral("zz-chessmate"), QStringLiteral("国际象棋大师"), 15358976));
    QVERIFY(m_fx.holdBack(QStringLiteral("zz-gomoku"), 20000));
    TaskManager::instance()->installPackage(app(QStringLiteral("zz-gomoku"), QStringLiteral("五子棋"), 73206784));
    QVERIFY(TaskManager::instance()->pauseTask(QStringLiteral("zz-chessmate")));
    showAt(200, 100);
    QTRY_VERIFY_WITH_TIMEOUT(
        [this] {
            for (TaskListForm *row : rows()) {
                QLabel *p = row->findChild<QLabel *>("taskListItem_progress_label");
                if (row->packageName() == "zz-musicbox" && p->text() != "0%")
                    return true;
            }
            return false;
        }(),
        60000);
    QCOMPARE(rows().size(), 3);
    save(QStringLiteral("running-one-paused"));
}

void TestTaskWindowScreens::finishedTabWithFailure()
{
    TaskManager::instance()->installPackage(app(QStringLiteral("zz-nosuchapp"), QStringLiteral("不存在的应用"), 1536));
    QTRY_COMPARE_WITH_TIMEOUT(Fixture::stateOf(QStringLiteral("zz-nosuchapp")), int(TaskInstallFailed), 60000);
    showAt(200, 100);
    m_window->findChild<QPushButton *>("finished_pushButton_2")->click();
    QTest::qWait(100);
    save(QStringLiteral("finished-with-failure"));
}

void TestTaskWindowScreens::clickOutsideCloses()
{
    QSignalSpy closed(m_window.get(), &TaskManagerForm::taskManagerFormClosed);
    showAt(200, 100);
    QCOMPARE(TestEnv::run(QStringLiteral("xdotool"),
                          {"mousemove", "1500", "900", "click", "1"}),
             0);
    QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, 60000);
    QVERIFY(!m_window->isVisible());
}

ZZ_QTEST_X11_MAIN(TestTaskWindowScreens, 1920, 1080, true)
#include "TestTaskWindowScreens.moc"
