// The task window on a real X display with a window manager: what a user
// sees in its three typical states, its edge over the page below where no
// compositor runs, and the popup closing on a click outside.
#include "client/package/taskmanager.h"
#include "client/pages/taskwindow/tasklistform.h"
#include "client/pages/taskwindow/taskmanagerform.h"
#include "client/base/shellresources.h"
#include "tests/pages/taskwindowfixture.h"
#include "tests/support/shownarea.h"
#include "tests/support/xdisplay.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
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
    void manyRowsFitBesideTheScrollBar();
    void edgeOverThePageWithoutACompositor();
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

// More rows than the window is high: the scroll bar takes its share of the
// width, and each row's round buttons stay whole beside it.
void TestTaskWindowScreens::manyRowsFitBesideTheScrollBar()
{
    const QStringList pkgs{"zz-chessmate", "zz-gomoku",     "zz-sudoku",  "zz-calendar", "zz-pdfview",
                           "zz-mindmap",   "zz-notekeeper", "zz-gitview", "zz-archiver", "zz-backup"};
    for (const QString &pkg : pkgs) {
        QVERIFY(m_fx.holdBack(pkg, 20000));
        TaskManager::instance()->installPackage(app(pkg));
    }
    showAt(200, 100);
    auto *area = m_window->findChild<QScrollArea *>(QStringLiteral("scrollArea"));
    QTRY_VERIFY(area->verticalScrollBar()->isVisible());
    QWidget *viewport = area->viewport();
    QList<TaskListForm *> running;
    for (TaskListForm *row : rows()) {
        if (area->isAncestorOf(row))
            running << row;
    }
    QCOMPARE(running.size(), pkgs.size());
    for (TaskListForm *row : running) {
        for (const char *name : {"taskRing_pushButton", "taskDelete_pushButton"}) {
            QPushButton *b = row->findChild<QPushButton *>(QLatin1String(name));
            QVERIFY(b);
            const QRect r(b->mapTo(viewport, QPoint(0, 0)), b->size());
            QVERIFY2(r.right() < viewport->width(), qPrintable(QStringLiteral("%1 of %2 reaches x %3 of %4")
                                                                 .arg(name, row->packageName())
                                                                 .arg(r.right())
                                                                 .arg(viewport->width())));
        }
    }
    save(QStringLiteral("many-rows"));
}

namespace {

QColor screenPixel(const QPoint &global)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage().pixelColor(0, 0);
}

// A white page under the task window, with texts the popup lies across.
std::unique_ptr<QWidget> whitePage(const QRect &geometry)
{
    auto page = std::make_unique<QWidget>();
    page->setStyleSheet(QStringLiteral("background:#FFFFFF;"));
    page->setGeometry(geometry);
    for (int y = 20; y < geometry.height(); y += 60) {
        auto *text = new QLabel(QStringLiteral("软件名称  软件大小  版本  安装日期  操作  文本编辑器  1.2.0"), page.get());
        text->setStyleSheet(QStringLiteral("font-size:14px;color:#333333;"));
        text->move(20, y);
    }
    page->show();
    return page;
}

} // namespace

// Without a compositor the popup is cut to its rounded panel and edged in
// grey on every side, so it stays apart from the white page below: the
// corner outside the rounding shows the page, each side the edge.
void TestTaskWindowScreens::edgeOverThePageWithoutACompositor()
{
    const std::unique_ptr<QWidget> page = whitePage(QRect(0, 0, 1000, 800));
    // Active first: the window manager activating the page later would take
    // the popup down.
    QVERIFY(QTest::qWaitForWindowActive(page.get(), ZzWaitBounds::kMinimumMs));
    showAt(300, 40);
    QVERIFY(!m_window->testAttribute(Qt::WA_TranslucentBackground));
    const QRect r = TestEnv::shownArea(m_window.get());
    const QPoint onPage = r.topLeft() - TestEnv::shownArea(page.get()).topLeft();
    const QImage below = page->grab(QRect(onPage, QSize(1, 1))).toImage();
    QTRY_COMPARE(screenPixel(r.topLeft()), below.pixelColor(0, 0));
    const QColor edge(0xA0, 0xA0, 0xA0);
    for (const QPoint &side : {QPoint(r.left(), r.center().y()), QPoint(r.right(), r.center().y()),
                               QPoint(r.center().x(), r.top()), QPoint(r.center().x(), r.bottom())})
        QTRY_COMPARE(screenPixel(side), edge); // the window may still be painting
    const QRect area = r.adjusted(-200, -40, 200, 40);
    const QString dir = TestEnv::binaryDir() + QStringLiteral("/screenshots/taskwindow");
    QVERIFY(QGuiApplication::primaryScreen()
                ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                .save(dir + QStringLiteral("/over-the-page-no-compositor.png")));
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
