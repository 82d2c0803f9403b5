// Task window: the cost of a rebuild (showTab) with 40 and with 200 tasks,
// half of them finished, of a tab switch and of the first showing of a new
// window, and of one progress report with 200 rows shown.
// Tasks are real tasks of the task manager: paused downloads (running tab)
// and cancelled ones (finished tab), with local icons. Prints medians of
// the GUI thread's CPU time.
#include "bench/benchsession.h"
#include "bench/benchsupport.h"
#include "client/package/qapt/aptworker.h"
#include "client/package/taskmanager.h"
#include "client/pages/taskwindow/tasklistform.h"
#include "client/pages/taskwindow/taskmanagerform.h"
#include "client/base/shellresources.h"
#include "tests/package/downloadfixture.h"
#include "tests/package/linkedengine.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QImage>
#include <QTest>
#include <QUdpSocket>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

QString g_icon;

// Median CPU time of the calling (GUI) thread over `runs` runs, in ms: what
// the window costs the GUI thread, less disturbed by other load on the
// machine than wall time.
template<typename F, typename P = void (*)()>
double medianThreadMs(int runs, F &&work, P &&prepare = [] {})
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        prepare();
        timespec start{}, end{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        work();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
        times.push_back((end.tv_sec - start.tv_sec) * 1e3 + (end.tv_nsec - start.tv_nsec) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Starts and stops `count` tasks: paused ones stay in the running tab,
// cancelled ones go to the finished tab.
void addTasks(int first, int count, bool finished)
{
    TaskManager *tm = TaskManager::instance();
    for (int i = first; i < first + count; ++i) {
        AppInfo info;
        info.id = QString::number(i);
        info.pkgName = QStringLiteral("zz-bench-%1").arg(i, 4, 10, QLatin1Char('0'));
        info.name = QStringLiteral("测试应用 %1").arg(i);
        info.iconPath = g_icon;
        info.size = 1000000 + i;
        tm->installPackage(info);
        if (finished)
            tm->cancelTask(info.pkgName);
        else
            tm->pauseTask(info.pkgName);
    }
}

// Rows whose paint events land in them, counted per row.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(const QList<TaskListForm *> &rows)
    {
        for (TaskListForm *row : rows) {
            watch(row, row);
            for (QWidget *child : row->findChildren<QWidget *>())
                watch(child, row);
        }
    }
    QHash<QObject *, int> painted; // row -> paint events

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++painted[m_rowOf.value(watched)];
        return false;
    }

private:
    void watch(QWidget *w, TaskListForm *row)
    {
        m_rowOf.insert(w, row);
        w->installEventFilter(this);
    }
    QHash<QObject *, QObject *> m_rowOf;
};

// The engine finishes the stopped downloads in the background; measured
// only once it is idle again.
void waitForIdleEngine()
{
    if (!QTest::qWaitFor([] { return QApt::AptWorker::instance()->downloadCount() == 0; }, 60000)) {
        std::fprintf(stderr, "the download engine did not become idle within a minute\n");
        std::exit(1);
    }
}

// Runs the work a rebuild leaves behind: the deletion of the old rows, then
// polish, layout and paint, including what these post in turn, so that no
// rebuild starts with work of the previous one still queued.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    for (int pass = 0; pass < 20 && dispatcher->processEvents(QEventLoop::AllEvents); ++pass) {
    }
}

// The tab shown built again over the same tasks: rows are reused.
double rebuildMs(TaskManagerForm &window)
{
    return medianThreadMs(31, [&] {
        window.showTab(false);
        settle();
    });
}

// The tab shown again after the other one: its rows were kept.
double tabSwitchMs(TaskManagerForm &window)
{
    return medianThreadMs(
        9,
        [&] {
            window.showTab(false);
            settle();
        },
        [&] {
            window.showTab(true);
            settle();
        });
}

// A new window shown for the first time: every row is new. The window's
// own construction is included.
double firstShowingMs()
{
    return medianThreadMs(5, [] {
        TaskManagerForm window;
        window.show();
        settle();
        window.close();
    });
}

// The rows the timed rebuilds showed: a figure without them measured nothing.
void requireRows(TaskManagerForm &window, int expected)
{
    int shown = 0;
    for (TaskListForm *row : window.findChildren<TaskListForm *>())
        shown += row->isVisibleTo(&window);
    if (shown != expected) {
        std::fprintf(stderr, "the tab shows %d rows, not %d\n", shown, expected);
        std::exit(1);
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Bench::PrivateSession session;
    QApplication app(argc, argv);
    initShellResources();
    useLinkedPackageEngine();
    DownloadFixture fx;
    QString problem;
    if (!fx.setUp(&problem)) {
        std::fprintf(stderr, "setup failed: %s\n", qPrintable(problem));
        return 1;
    }
    QUdpSocket port;
    port.bind(QHostAddress(QHostAddress::LocalHost), 0);
    qputenv("ZUZUZOZO_LAUNCHER", "/bin/true");
    qputenv("ZUZUZOZO_PACKAGE_PORT", QByteArray::number(port.localPort()));
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/zz-no-bus");
    g_icon = fx.root->root() + QStringLiteral("/icon.png");
    QImage icon(64, 64, QImage::Format_ARGB32);
    icon.fill(QColor(0x20, 0x80, 0xF0));
    icon.save(g_icon);

    TaskManagerForm window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }

    addTasks(0, 20, false);
    addTasks(20, 20, true);
    waitForIdleEngine();
    settle();
    const double at40 = rebuildMs(window);
    requireRows(window, 20);
    const double switch40 = tabSwitchMs(window);
    const double first40 = firstShowingMs();
    addTasks(40, 80, false);
    addTasks(120, 80, true);
    waitForIdleEngine();
    settle();
    const double at200 = rebuildMs(window);
    requireRows(window, 100);
    const double switch200 = tabSwitchMs(window);
    const double first200 = firstShowingMs();
    std::printf("rebuild (showTab), 40 tasks (20 rows):   %8.2f ms\n", at40);
    std::printf("rebuild (showTab), 200 tasks (100 rows): %8.2f ms   goal <= 250 ms and <= 5 x 40-task figure (%.1f x)\n",
                at200, at200 / at40);
    std::printf("tab switched, 40 tasks (20 rows):        %8.2f ms\n", switch40);
    std::printf("tab switched, 200 tasks (100 rows):      %8.2f ms   (%.1f x)\n", switch200,
                switch200 / switch40);
    std::printf("first showing, 40 tasks (20 new rows):   %8.2f ms\n", first40);
    std::printf("first showing, 200 tasks (100 new rows): %8.2f ms   (%.1f x)\n", first200,
                first200 / first40);

    // 200 running rows for the progress report.
    addTasks(200, 100, false);
    waitForIdleEngine();
    window.showTab(false);
    settle();
    QList<TaskListForm *> rows = window.findChildren<TaskListForm *>();
    std::printf("rows shown: %d\n", int(rows.size()));
    TaskListForm *target = rows.first();
    for (TaskListForm *row : rows) {
        if (row->packageName() < target->packageName())
            target = row;
    }
    TaskManager *tm = TaskManager::instance();
    emit tm->dataChanged(target->packageName(), TaskDownloading, 1, 1000); // leaves the pause face
    settle();
    PaintCounter counter(rows);
    int progress = 1;
    const double reportMs = medianThreadMs(41, [&] {
        ++progress;
        emit tm->dataChanged(target->packageName(), TaskDownloading, progress % 100, 1000 + progress);
        QCoreApplication::processEvents(); // the repaint it causes
    });
    int paintedRows = 0;
    for (auto it = counter.painted.cbegin(); it != counter.painted.cend(); ++it)
        paintedRows += it.value() > 0 ? 1 : 0;
    const bool sameRows = window.findChildren<TaskListForm *>() == rows;
    std::printf("one progress report, 200 rows shown:     %8.3f ms   goal <= 0.5 ms\n", reportMs);
    std::printf("rows repainted: %d (goal 1), rebuilds: %s\n", paintedRows, sameRows ? "none" : "some");
    window.close();
    return 0;
}
