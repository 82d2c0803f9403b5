// Toasts at the bottom right: at most five stacked, the rest queued, gaps
// closed by sliding, fading on click, closing at once on the close button.

#include "client/base/notify.h"
#include "client/base/shellresources.h"
#include "tests/support/shownarea.h"
#include "tests/support/testenv.h"
#include "tests/support/xdisplay.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

namespace {
const QString kOk = QStringLiteral(":/image/ok_box.png");
}

// Each test builds its own NotifyManager and raises its display time, so toasts leave only through
// the test's own clicks or deletes. The choice of macro carries meaning: QCOMPARE looks at the
// state a call left behind, while QTRY_COMPARE runs the event loop until slides and fades get
// there. Swapping one for the other changes what is tested.
class TestNotify : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this once before the first test function, ahead of any toast that names an
    // image by resource path.
    void initTestCase() { initShellResources(); }
    void stackOfFiveAndQueue();
    void closeButtonAndClick();
    void longBodyAndMissingIcon();
    void markupShownAsWritten();
    void screenshot();
};

void TestNotify::stackOfFiveAndQueue()
{
    NotifyManager manager;
    manager.setDisplayTime(600000);  // no toast leaves on its own here
    for (int i = 0; i < 7; ++i)
        manager.notify(kOk, QStringLiteral("安装成功"), QStringLiteral("第%1个").arg(i + 1));
    QCOMPARE(manager.visibleToasts().size(), 5);
    QCOMPARE(manager.queuedCount(), 2);
    const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
    for (int i = 0; i < 5; ++i) {
        Notify *toast = manager.visibleToasts().at(i);
        // Slot 0 is the lowest and each further slot lies 80 px higher, which leaves 20 px between
        // toasts 60 px high. With an available area of 1920x1080 at the origin, right() is 1919
        // and bottom() 1079, so slot 0 is at (1609, 1009) and slot 4 at (1609, 689).
        QCOMPARE(toast->pos(), QPoint(a.right() - 310, a.bottom() - 70 - 80 * i));
        QCOMPARE(toast->size(), QSize(300, 60));
        QVERIFY(toast->isVisible());
    }

    // The oldest goes: the others slide down one slot, then the sixth comes.
    Notify *first = manager.visibleToasts().first();
    Notify *second = manager.visibleToasts().at(1);
    QTest::mouseClick(first->closeButton(), Qt::LeftButton);
    // Four, not five: the queued toast must not come in before the gap has closed.
    QCOMPARE(manager.visibleToasts().size(), 4);
    QTRY_COMPARE(second->pos(), NotifyManager::slotPosition(0));
    QTRY_COMPARE(manager.visibleToasts().size(), 5);
    QCOMPARE(manager.queuedCount(), 1);
    Notify *sixth = manager.visibleToasts().last();
    QCOMPARE(sixth->bodyLabel()->text(), QStringLiteral("第6个"));
    // Compared without waiting: the sixth toast appears in the top slot and does not slide there.
    QCOMPARE(sixth->pos(), NotifyManager::slotPosition(4));
    // The former fifth toast may still be sliding down when the sixth appears, so this one waits.
    QTRY_COMPARE(manager.visibleToasts().at(3)->pos(), NotifyManager::slotPosition(3));
    qDeleteAll(manager.visibleToasts());
}

void TestNotify::closeButtonAndClick()
{
    NotifyManager manager;
    manager.setDisplayTime(600000);
    manager.notify(kOk, QStringLiteral("安装成功"), QStringLiteral("a"));
    manager.notify(kOk, QStringLiteral("安装成功"), QStringLiteral("b"));
    Notify *closed = manager.visibleToasts().at(0);
    Notify *clicked = manager.visibleToasts().at(1);
    // The fade-in has to be over first, so that the click below meets a fully opaque toast.
    QTRY_COMPARE(clicked->windowOpacity(), 1.0);

    QSignalSpy closedSpy(closed, &Notify::disappeared);
    QTest::mouseClick(closed->closeButton(), Qt::LeftButton);
    QCOMPARE(closedSpy.count(), 1);  // no fade
    QCOMPARE(manager.visibleToasts().size(), 1);

    QSignalSpy clickedSpy(clicked, &Notify::disappeared);
    QTest::mouseClick(clicked, Qt::RightButton, Qt::NoModifier, QPoint(100, 30));
    // The click goes to the toast widget itself, not to a label or the close button lying on it.
    QTest::mouseClick(clicked, Qt::LeftButton, Qt::NoModifier, QPoint(100, 30));
    QCOMPARE(clickedSpy.count(), 0);  // fading first
    QVERIFY(clicked->isVisible());
    QTRY_COMPARE(clickedSpy.count(), 1);
    QVERIFY(!clicked->isVisible());
    QVERIFY(manager.visibleToasts().isEmpty());
}

void TestNotify::longBodyAndMissingIcon()
{
    NotifyManager manager;
    manager.setDisplayTime(600000);
    const QString body = QStringLiteral("'一个名字非常非常长的应用程序'安装成功，可以在个人中心里找到它并打开使用!");
    manager.notify(QStringLiteral(":/image/no-such-icon.png"), QStringLiteral("安装成功"), body);
    Notify *toast = manager.visibleToasts().first();
    QVERIFY(toast->isVisible());
    QVERIFY(toast->iconLabel()->pixmap(Qt::ReturnByValue).isNull());
    const QString shown = toast->bodyLabel()->text();
    // The label's own text is shortened and ends in an ellipsis (U+2026), so the cut can be read
    // from text().
    QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
    QVERIFY(shown.size() < body.size());
    QCOMPARE(toast->titleLabel()->text(), QStringLiteral("安装成功"));
    qDeleteAll(manager.visibleToasts());
}

// A toast names an app by the store server's title: markup in it is read as
// written, never rendered (no link, no picture from a local path).
void TestNotify::markupShownAsWritten()
{
    NotifyManager manager;
    manager.setDisplayTime(600000);
    const QString title = QStringLiteral("<b>安装</b>成功");
    const QString body = QStringLiteral("'<a href=\"http://evil.invalid/\">日</a><img src=\"/etc/x.png\">'");
    manager.notify(kOk, title, body);
    Notify *toast = manager.visibleToasts().first();
    // QLabel's default format, Qt::AutoText, renders text that looks like markup, yet text()
    // returns the source string either way. Only the format shows that the tags stay inert.
    for (QLabel *label : {toast->titleLabel(), toast->bodyLabel()})
        QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(toast->titleLabel()->text(), title);
    // The body may be cut to fit, so only its first 20 characters are compared; they already reach
    // into the link's address.
    QVERIFY2(toast->bodyLabel()->text().startsWith(body.left(20)), qPrintable(toast->bodyLabel()->text()));
    qDeleteAll(manager.visibleToasts());
}

void TestNotify::screenshot()
{
    NotifyManager manager;
    manager.setDisplayTime(600000);
    manager.notify(QStringLiteral(":/image/ng_box.png"), QStringLiteral("卸载失败"),
                   QStringLiteral("'图片查看器'卸载失败，请重新卸载!"));
    manager.notify(kOk, QStringLiteral("安装成功"), QStringLiteral("'文本编辑器'安装成功!"));
    manager.notify(kOk, QStringLiteral("安装成功"),
                   QStringLiteral("'一个名字非常非常长的应用程序'安装成功，可以在个人中心里找到它!"));
    for (Notify *toast : manager.visibleToasts())
        QTRY_COMPARE(toast->windowOpacity(), 1.0);
    const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
    // Holds three toasts: the top one, in slot 2, starts at a.bottom() - 230, which is 30 px below
    // the area's upper edge.
    const QRect area(a.right() - 340, a.bottom() - 260, 340, 260);
    QScreen *screen = QGuiApplication::primaryScreen();
    // Window 0 is the whole screen, so the grab shows what is really displayed, not what a widget
    // would paint.
    const auto grab = [&] { return screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()); };
    // Painted once the middle of the newest toast's panel is white.
    const QPoint top = TestEnv::shownArea(manager.visibleToasts().last()).topLeft() - area.topLeft() + QPoint(4, 30);
    // Full opacity in the program does not mean that the screen is painted yet, so a new grab is
    // taken on each try.
    QTRY_COMPARE(grab().toImage().pixelColor(top), QColor(Qt::white));
    const QString dir = TestEnv::binaryDir() + QStringLiteral("/screenshots/base");
    QDir().mkpath(dir);
    QVERIFY(grab().save(dir + QStringLiteral("/toasts.png")));
    qDeleteAll(manager.visibleToasts());
}

ZZ_QTEST_X11_MAIN(TestNotify, 1920, 1080, false)
#include "TestNotify.moc"
