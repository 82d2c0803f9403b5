// The group page as a new user meets it in the main window, under a real
// window manager with the desktop's Chinese font and a fresh home: opened
// from the navigation ("办公必备"), from a home page section's "查看全部",
// and in a maximised window. Screenshots go to screenshots/mainwindow.
#include "client/pages/common/appbox.h"
#include "client/pages/groups/serialappwithcheckboxform.h"
#include "client/pages/groups/swapptypeallw.h"
#include "client/pages/home/swhotappw.h"
#include "client/server/userconfig.h"
#include "client/base/framelesswindow.h"
#include "client/base/shellresources.h"
#include "client/shell/widget.h"
#include "tests/pages/mainwindowkit.h"
#include "tests/support/sampleserver.h"
#include "tests/support/screenofwindow.h"
#include "tests/support/testenv.h"
#include "tests/support/xdisplay.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

#include <memory>

namespace {

QString titleOf(const SwAppTypeAllW *page)
{
    return page->findChild<QLabel *>(QStringLiteral("serialAppTitle_label"))->text();
}

bool pictureShown(const SwAppTypeAllW *page)
{
    return !page->findChild<QLabel *>(QStringLiteral("bigImage_label"))->pixmap(Qt::ReturnByValue).isNull();
}

// Saves what the screen shows of the window, once every card is laid out.
bool save(QWidget *frame, const QString &name)
{
    return TestEnv::saveScreenOf(frame, QStringLiteral("mainwindow"), name);
}

} // namespace

class TestGroupPageInWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void groupPageInTheWindow();

private:
    std::unique_ptr<TestEnv::TempRoot> root;
    SampleServer server;
};

void TestGroupPageInWindow::initTestCase()
{
    QVERIFY(MainWindowKit::hasCjkFont());
    QVERIFY(MainWindowKit::emptyHome());
    root.reset(new TestEnv::TempRoot);
    QVERIFY(server.start());
    QVERIFY(server.writeServerConfig(root->appDir()));
    MainWindowKit::useStoreLook();
}

void TestGroupPageInWindow::groupPageInTheWindow()
{
    MainWindowKit::ShownWindow shown;
    Widget *window = shown.window;
    FramelessWindow &frame = shown.frame;
    QVERIFY(QTest::qWaitForWindowActive(&frame, ZzWaitBounds::kMinimumMs));

    // From the navigation, as soon as the window is up.
    QVERIFY(QMetaObject::invokeMethod(window, "on_serialApp_pushButton_clicked"));
    auto *page = window->findChild<SwAppTypeAllW *>();
    QVERIFY(page);
    QTRY_VERIFY_WITH_TIMEOUT(page->isVisible() && page->cards().size() == 8 && pictureShown(page), 60000);
    QCOMPARE(titleOf(page), QStringLiteral("办公必备"));
    QCOMPARE(page->columns(), 2);
    page->cards().at(0)->checkBox()->click();
    page->cards().at(3)->checkBox()->click();
    QVERIFY(save(&frame, QStringLiteral("group-office.png")));

    // From a section of the home page.
    QVERIFY(QMetaObject::invokeMethod(window, "on_hot_pushButton_clicked"));
    auto *home = window->findChild<SwHotAppW *>();
    AppBox *games = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((games = [home]() -> AppBox * {
        for (AppBox *box : home->findChildren<AppBox *>()) {
            if (box->title() == QStringLiteral("休闲游戏") && box->hasContent())
                return box;
        }
        return nullptr;
    }()), 60000);
    games->findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
    QVERIFY(page->isVisible());
    QCOMPARE(titleOf(page), QStringLiteral("休闲游戏"));
    QTRY_VERIFY_WITH_TIMEOUT(page->cards().size() == 6 && pictureShown(page), 60000);
    QVERIFY(page->selection().isEmpty());
    QVERIFY(window->findChild<QWidget *>(QStringLiteral("back_pushButton"))->isVisible());
    QVERIFY(save(&frame, QStringLiteral("group-from-home.png")));

    // Maximised: more columns, the tall picture, no card cut off.
    frame.showMaximized();
    QTRY_VERIFY_WITH_TIMEOUT(page->columns() > 2 && page->cards().size() == 6 && pictureShown(page)
                                 && page->findChild<QLabel *>(QStringLiteral("bigImage_label"))->height() == 450,
                             60000);
    QWidget *viewport = page->findChild<QScrollArea *>(QStringLiteral("scrollArea"))->viewport();
    for (SerialAppWithCheckBoxForm *card : page->cards())
        QVERIFY(card->mapTo(viewport, QPoint(card->width(), 0)).x() <= viewport->width());
    QVERIFY(save(&frame, QStringLiteral("group-maximised.png")));
}

ZZ_QTEST_X11_MAIN(TestGroupPageInWindow, 1920, 1080, true)
#include "TestGroupPageInWindow.moc"
