// Pictures of the main window as a user meets it, under a real window manager
// and the Chinese font the desktop ships: the window in its frame, the
// settings menu, the settings, feedback and about dialogs, and a toast. Each
// picture is taken once the area shows painted content, then saved under
// screenshots/mainwindow for a person to look at.
//
// Where a window lies is asked of the X server (TestEnv::shownArea), not of
// Qt, whose measure of a frameless window's frame can be stale.
#include "client/shell/aboutform.h"
#include "client/base/framelesswindow.h"
#include "client/base/notify.h"
#include "client/base/shellresources.h"
#include "client/pages/home/swhotappw.h"
#include "client/pages/taskwindow/taskmanagerform.h"
#include "client/shell/feedbackform.h"
#include "client/shell/menusettingform.h"
#include "client/shell/popsetteingmenu.h"
#include "client/shell/resultnotice.h"
#include "client/server/userconfig.h"
#include "client/shell/widget.h"
#include "client/widgets/cusqdialog.h"
#include "tests/support/sampleserver.h"
#include "tests/support/shownarea.h"
#include "tests/support/testenv.h"
#include "tests/support/xdisplay.h"

#include <QApplication>
#include <QDebug>
#include <QDesktopWidget>
#include <QDir>
#include <QFontDatabase>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

using TestEnv::shownArea;

QImage grabArea(const QRect &area)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage();
}

// What a picture takes: an area of the screen, and a point in it that is
// white once the area shows painted content (the window, menu, dialogs and
// toasts all have white panels there).
struct Shot
{
    QRect area;
    QPoint whiteAt;
};

Shot middleOf(const QWidget *window)
{
    const QRect area = shownArea(window);
    return {area, QPoint(area.width() / 2, area.height() / 2)};
}

QString shotDir()
{
    return TestEnv::binaryDir() + QStringLiteral("/screenshots/mainwindow");
}

// Waits until the shot `look` names is painted, then saves its area. The
// shot is asked for again at every look: the window manager may still be
// placing the windows in it.
bool saveWhenPainted(const std::function<Shot()> &look, const QString &name)
{
    QDir().mkpath(shotDir());
    const auto painted = [&look] {
        const Shot shot = look();
        return shot.area.contains(shot.area.topLeft() + shot.whiteAt)
               && grabArea(shot.area).pixelColor(shot.whiteAt) == QColor(Qt::white);
    };
    if (!QTest::qWaitFor(painted, 60000)) {
        // What the screen showed instead, for the person reading the failure.
        QGuiApplication::primaryScreen()->grabWindow(0).save(shotDir() + QStringLiteral("/failed-") + name);
        qWarning() << name << "never showed white at" << look().whiteAt << "of" << look().area;
        return false;
    }
    QTest::qWait(200);  // let late repaints (icons, shadows) land before the picture
    return grabArea(look().area).save(shotDir() + QLatin1Char('/') + name);
}

TaskManagerForm *shownTaskWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *tasks = qobject_cast<TaskManagerForm *>(w); tasks && tasks->isVisible())
            return tasks;
    }
    return nullptr;
}

} // namespace

class TestMainWindowScreenshots : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void windowMenuAndDialogs();
    void toast();

private:
    void saveBoxOver(QWidget *below, const QString &text, const QString &name);
    void saveCheckBoxOver(QWidget *form);

    std::unique_ptr<TestEnv::TempRoot> root;
    SampleServer server;
};

void TestMainWindowScreenshots::initTestCase()
{
    QVERIFY(QFontDatabase().families().contains(QStringLiteral("WenQuanYi Micro Hei")));
    root.reset(new TestEnv::TempRoot);
    QVERIFY(root->isValid());
    QVERIFY(server.start());
    const QString appDir = root->root() + QStringLiteral("/app");
    QVERIFY(QDir().mkpath(appDir));
    qputenv("ZUZUZOZO_APP_DIR", appDir.toUtf8());
    QVERIFY(server.writeServerConfig(appDir));
    initShellResources();
    qApp->setStyleSheet(shellStyleSheet());
    qApp->setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 9));
    globalUserConfig().setUpdateRemindChecked(false);
}

void TestMainWindowScreenshots::cleanupTestCase()
{
    root.reset();
}

void TestMainWindowScreenshots::windowMenuAndDialogs()
{
    FramelessWindow frame;
    auto *window = new Widget(&frame);
    frame.setContent(window);
    frame.setTitleBar(window->titleBar());
    frame.setWindowTitle(QStringLiteral("软件中心"));
    frame.show();
    QVERIFY(QTest::qWaitForWindowActive(&frame, ZzWaitBounds::kMinimumMs));
    // The home page once its adverts have their pictures, not whichever
    // moment of the fill a busy machine happens to catch.
    const auto *home = window->findChild<SwHotAppW *>();
    QVERIFY(home);
    QVERIFY(QTest::qWaitFor([home] { return home->hasCarouselImages() && !home->isFilling(); },
                            ZzWaitBounds::kMinimumMs));
    QVERIFY(saveWhenPainted([&frame] { return middleOf(&frame); }, "window.png"));

    // The task window lies over the page: its grey edge parts it from the
    // search box and texts below.
    window->findChild<QPushButton *>(QStringLiteral("task_pushButton"))->click();
    TaskManagerForm *tasks = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((tasks = shownTaskWindow()), 60000);
    QVERIFY(QTest::qWaitForWindowExposed(tasks, ZzWaitBounds::kMinimumMs));
    QVERIFY(saveWhenPainted(
        [&frame, tasks] {
            const QRect area = shownArea(&frame);
            return Shot{area, shownArea(tasks).center() - area.topLeft()};
        },
        "task-window.png"));
    tasks->close();

    auto *menuButton = window->findChild<QPushButton *>(QStringLiteral("menu_pushButton"));
    QVERIFY(menuButton);
    menuButton->click();
    auto *menu = window->findChild<PopSetteingMenu *>();
    QVERIFY(menu);
    QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 60000);
    // The menu lies over the window: the picture takes the window's top
    // right corner and a strip of the desktop beyond its edge.
    QVERIFY(saveWhenPainted(
        [&frame, menu] {
            const QRect frameArea = shownArea(&frame);
            const QRect shown = shownArea(menu);
            const QRect area(QPoint(frameArea.right() - 480, frameArea.top() - 10),
                             QPoint(frameArea.right() + 30, shown.bottom() + 30));
            return Shot{area, shown.center() - area.topLeft()};
        },
        "menu.png"));
    menu->close();

    const QList<QWidget *> dialogs = {menu->settingsDialog(), menu->feedbackDialog(), menu->aboutDialog()};
    const QStringList names = {"settings.png", "feedback.png", "about.png"};
    for (int i = 0; i < dialogs.size(); ++i) {
        QWidget *dialog = dialogs.at(i);
        dialog->show();
        // A click a user makes carries a fresh time that lets the window
        // manager put the dialog on top; the test's synthetic click does not.
        dialog->raise();
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(dialog, ZzWaitBounds::kMinimumMs));
        QVERIFY2(saveWhenPainted([dialog] { return middleOf(dialog); }, names.at(i)),
                 qPrintable(names.at(i)));
        if (dialog == menu->feedbackDialog())
            saveCheckBoxOver(dialog);
        dialog->hide();
    }
    saveBoxOver(&frame, QStringLiteral("应用商店有更新，是否现在升级？"), "update-question.png");
}

// The box the feedback form shows for an empty title, where the form puts
// it, pictured over the form while it waits for an answer.
void TestMainWindowScreenshots::saveCheckBoxOver(QWidget *form)
{
    bool saved = false;
    int looks = 0;
    QTimer look;
    connect(&look, &QTimer::timeout, [&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<CusQDialog *>(top);
            if (!box || !box->isVisible())
                continue;
            const QRect shown = shownArea(box);
            const QRect area = shownArea(form).united(shown).adjusted(-20, -20, 20, 20);
            // The box is on screen once its grey edge is (no compositor here).
            const QPoint edge = QPoint(shown.center().x(), shown.top() + 5) - area.topLeft();
            const bool painted = grabArea(area).pixelColor(edge) == QColor(0xA0, 0xA0, 0xA0);
            if (painted)
                saved = grabArea(area).save(shotDir() + QStringLiteral("/feedback-box.png"));
            if (painted || ++looks > 1200) // a minute
                box->accept();
        }
    });
    look.start(50);
    QTest::mouseClick(form->findChild<QPushButton *>(QStringLiteral("submit_pushButton")), Qt::LeftButton);
    QVERIFY(saved);
}

// A message box as the store shows it (no parent: in the middle of the
// screen) over `below`; the picture takes both.
void TestMainWindowScreenshots::saveBoxOver(QWidget *below, const QString &text, const QString &name)
{
    CusQDialog box(2, QStringLiteral("提示"), text, QString(), QStringList(), nullptr);
    box.show();
    box.raise();
    box.activateWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&box, ZzWaitBounds::kMinimumMs));
    const auto look = [below, &box] {
        const QRect shown = shownArea(&box);
        const QRect area = shownArea(below).united(shown).adjusted(-20, -20, 20, 20);
        return Shot{area, shown.center() + QPoint(0, 40) - area.topLeft()};
    };
    QVERIFY2(saveWhenPainted(look, name), qPrintable(name));
}

void TestMainWindowScreenshots::toast()
{
    NotifyManager manager;
    manager.setDisplayTime(600000);
    const ResultNoticeText text = resultNoticeText(QStringLiteral("文本编辑器"), true, true);
    manager.notify(text.icon, text.title, text.body);
    Notify *shown = manager.visibleToasts().value(0);
    QVERIFY(shown);
    QTRY_COMPARE_WITH_TIMEOUT(shown->windowOpacity(), 1.0, 60000);
    QVERIFY(saveWhenPainted(
        [shown] { return Shot{shownArea(shown).adjusted(-10, -10, 10, 10), QPoint(14, 40)}; },
        "toast.png"));
    qDeleteAll(manager.visibleToasts());
}

ZZ_QTEST_X11_MAIN(TestMainWindowScreenshots, 1920, 1080, true)
#include "TestMainWindowScreenshots.moc"
