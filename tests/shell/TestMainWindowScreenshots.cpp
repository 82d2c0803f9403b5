// Pictures of the main window as a user meets it, under a real window manager
// and the Chinese font the desktop ships: the window in its frame, the
// settings menu, the settings, feedback and about dialogs, and a toast. Each
// picture is taken once the area shows painted content, then saved under
// screenshots/mainwindow for a person to look at.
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

#include <memory>

namespace {

QImage grabArea(const QRect &area)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage();
}

// Waits until the middle of `area` is painted white (the window, menu,
// dialogs and toasts all have white panels there), then saves the area.
bool saveWhenPainted(const QRect &area, const QPoint &whiteAt, const QString &name)
{
    const QString dir = TestEnv::binaryDir() + QStringLiteral("/screenshots/mainwindow");
    QDir().mkpath(dir);
    if (!QTest::qWaitFor([&] { return grabArea(area).pixelColor(whiteAt) == QColor(Qt::white); },
                         60000))
        return false;
    QTest::qWait(200);  // let late repaints (icons, shadows) land before the picture
    return grabArea(area).save(dir + QLatin1Char('/') + name);
}

// As above for a whole window whose place the window manager may still be
// choosing: its frame is read again at every look.
bool saveWindowWhenPainted(const QWidget *window, const QString &name)
{
    const auto middleIsWhite = [window] {
        const QRect area = window->frameGeometry();
        return grabArea(area).pixelColor(area.width() / 2, area.height() / 2) == QColor(Qt::white);
    };
    if (!QTest::qWaitFor(middleIsWhite, 60000)) {
        // What the screen showed instead, for the person reading the failure.
        const QString dir = TestEnv::binaryDir() + QStringLiteral("/screenshots/mainwindow");
        QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QStringLiteral("/failed-") + name);
        qWarning() << name << "never showed its white middle; frame" << window->frameGeometry()
                   << "active" << window->isActiveWindow();
        return false;
    }
    const QRect area = window->frameGeometry();
    return saveWhenPainted(area, QPoint(area.width() / 2, area.height() / 2), name);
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
    const QRect area = frame.frameGeometry();
    QVERIFY(saveWhenPainted(area, QPoint(area.width() / 2, area.height() / 2), "window.png"));

    // The task window lies over the page: its grey edge parts it from the
    // search box and texts below.
    window->findChild<QPushButton *>(QStringLiteral("task_pushButton"))->click();
    TaskManagerForm *tasks = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((tasks = shownTaskWindow()), 60000);
    QVERIFY(QTest::qWaitForWindowExposed(tasks, ZzWaitBounds::kMinimumMs));
    QVERIFY(saveWhenPainted(area, tasks->geometry().center() - area.topLeft(), "task-window.png"));
    tasks->close();

    auto *menuButton = window->findChild<QPushButton *>(QStringLiteral("menu_pushButton"));
    QVERIFY(menuButton);
    menuButton->click();
    auto *menu = window->findChild<PopSetteingMenu *>();
    QVERIFY(menu);
    QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 60000);
    // The menu lies over the window: the picture takes the window's top
    // right corner and a strip of the desktop beyond its edge.
    const QRect menuArea(QPoint(area.right() - 480, area.top() - 10),
                         QPoint(area.right() + 30, menu->geometry().bottom() + 30));
    QVERIFY(saveWhenPainted(menuArea, menu->geometry().center() - menuArea.topLeft(), "menu.png"));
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
        QVERIFY2(saveWindowWhenPainted(dialog, names.at(i)), qPrintable(names.at(i)));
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
            const QRect area = form->frameGeometry().united(box->frameGeometry()).adjusted(-20, -20, 20, 20);
            // The box is on screen once its grey edge is (no compositor here).
            const QPoint edge = box->mapToGlobal(QPoint(box->width() / 2, 5)) - area.topLeft();
            const bool painted = grabArea(area).pixelColor(edge) == QColor(0xA0, 0xA0, 0xA0);
            if (painted)
                saved = grabArea(area).save(TestEnv::binaryDir() + "/screenshots/mainwindow/feedback-box.png");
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
    const QRect area = below->frameGeometry().united(box.frameGeometry()).adjusted(-20, -20, 20, 20);
    const QPoint middle = box.frameGeometry().center() + QPoint(0, 40) - area.topLeft();
    QVERIFY2(saveWhenPainted(area, middle, name), qPrintable(name));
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
    const QRect area = shown->frameGeometry().adjusted(-10, -10, 10, 10);
    QVERIFY(saveWhenPainted(area, QPoint(14, 40), "toast.png"));
    qDeleteAll(manager.visibleToasts());
}

ZZ_QTEST_X11_MAIN(TestMainWindowScreenshots, 1920, 1080, true)
#include "TestMainWindowScreenshots.moc"
