// The frame under a real window manager (openbox): a drag with the pointer
// moves it, maximise and restore are reported; screenshots of the rounded
// frame and of a shadowed dialog.

#include "tests/base/framefixture.h"
#include "tests/base/rootmessagerecorder.h"
#include "tests/support/shownarea.h"
#include "tests/support/testenv.h"
#include "tests/support/xdisplay.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

namespace {

// Drives the frame with pointer input from xdotool and with state requests, then waits for the
// window manager's response to show in the frame's position, state or pixels. The window manager
// is a separate process that acts in its own time, so results are polled with a limit. The tests
// first wait until the frame is active, and each has its own fixture. The screenshot test also
// saves two images.
bool xdotool(const QStringList &args)
{
    return TestEnv::run(QStringLiteral("xdotool"), args) == 0;
}

QString screenshotDir()
{
    const QString dir = TestEnv::binaryDir() + QStringLiteral("/screenshots/base");
    QDir().mkpath(dir);
    return dir;
}

} // namespace

class TestFramelessWm : public QObject
{
    Q_OBJECT

private slots:
    void pointerDragMovesTheFrame();
    void maximiseAndRestoreAreReported();
    void screenshots();
};

void TestFramelessWm::pointerDragMovesTheFrame()
{
    RootMessageRecorder recorder;
    FrameFixture f;
    f.frame->setTitleBar(f.titleBar);
    QVERIFY(QTest::qWaitForWindowActive(f.frame, ZzWaitBounds::kMinimumMs));
    const QPoint before = f.frame->pos();
    // xdotool moves the pointer in screen coordinates, so the grip on the title bar is converted
    // first.
    const QPoint grip = f.frame->mapToGlobal(QPoint(300, 25));
    recorder.collect();
    // The button is pressed and not released here: the drag has to stay open until the second
    // xdotool call.
    QVERIFY(xdotool({"mousemove", QString::number(grip.x()), QString::number(grip.y()),
                     "mousedown", "1", "mousemove", QString::number(grip.x() + 10),
                     QString::number(grip.y() + 5)}));
    // The frame hands the move over; then the window manager follows the pointer.
    bool asked = false;
    // Each poll collects anew, so a request once seen is remembered in asked and later polls
    // cannot lose it.
    const auto askedForMove = [&recorder, &asked] {
        for (const auto &m : recorder.collect())
            asked = asked || m.type == "_NET_WM_MOVERESIZE";
        return asked;
    };
    // Moving on before the request is out could release the button before the window manager has
    // taken the drag over.
    QTRY_VERIFY_WITH_TIMEOUT(askedForMove(), 60000);

    QVERIFY(xdotool({"mousemove", QString::number(grip.x() + 200), QString::number(grip.y() + 100),
                     "mouseup", "1"}));
    // The pointer ends 200 + 100 = 300 away from the grip; asking for more than 150 leaves room
    // for where exactly the window manager puts the frame.
    QTRY_VERIFY_WITH_TIMEOUT((f.frame->pos() - before).manhattanLength() > 150, 60000);
}

void TestFramelessWm::maximiseAndRestoreAreReported()
{
    FrameFixture f;
    QVERIFY(QTest::qWaitForWindowActive(f.frame, ZzWaitBounds::kMinimumMs));
    // The spy must exist before the request, or an early signal would be missed.
    QSignalSpy spy(f.frame, &FramelessWindow::wndStateChanged);
    WindowManager::setMaximized(f.frame, 1);
    QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty() && spy.last().at(0).toBool(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(f.frame->isMaximized(), 60000);
    WindowManager::setMaximized(f.frame, 0);
    // The list cannot be empty after the first wait, and reading its last entry allows for several
    // signals per change.
    QTRY_VERIFY_WITH_TIMEOUT(!spy.last().at(0).toBool(), 60000);
    // Checked without waiting: when the signal reports the restore, the frame must already say so
    // itself.
    QVERIFY(!f.frame->isMaximized());
}

void TestFramelessWm::screenshots()
{
    FrameFixture f;
    f.frame->setTitleBar(f.titleBar);
    QVERIFY(QTest::qWaitForWindowActive(f.frame, ZzWaitBounds::kMinimumMs));
    // The screen behind the frame is black: the cut corners show against it.
    const QRect area = TestEnv::shownFrameArea(f.frame).adjusted(-20, -20, 20, 20);
    QScreen *screen = QGuiApplication::primaryScreen();
    const auto grabArea = [&] {
        return screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    };
    const QPoint inside(area.width() / 2, area.height() / 2);
    // A white centre shows that the frame has reached the screen; a grab taken earlier could catch
    // the bare background.
    QTRY_COMPARE_WITH_TIMEOUT(grabArea().pixelColor(inside), QColor(Qt::white), 60000);
    const QImage shot = grabArea();
    // The area was widened by 20 on every side, so the frame's own top left pixel is at (20, 20).
    QCOMPARE(shot.pixelColor(20, 20), QColor(Qt::black));  // the cut corner
    QVERIFY(shot.save(screenshotDir() + QStringLiteral("/frame.png")));

    ExDialog dialog;
    dialog.resize(460, 300);
    auto *panel = new QLabel(QStringLiteral("设置"), &dialog);
    // The panel leaves 5 pixels free on each side of the 460 by 300 dialog, where its shadow can
    // show.
    panel->setGeometry(5, 5, 450, 290);
    panel->setAlignment(Qt::AlignCenter);
    panel->setStyleSheet(QStringLiteral("background:#FFFFFF;border-radius:6px;font-size:18px;"));
    dialog.addShadow(panel);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, ZzWaitBounds::kMinimumMs));
    QImage sheet(500, 340, QImage::Format_ARGB32);
    sheet.fill(QColor(0xD0, 0xD8, 0xE8));
    {
        // The painter has to end before the sheet is saved, hence the inner scope. The sheet is 40
        // larger than the dialog both ways, a margin of 20 all round.
        QPainter p(&sheet);
        p.drawPixmap(20, 20, dialog.grab());
    }
    QVERIFY(sheet.save(screenshotDir() + QStringLiteral("/dialog-shadow.png")));
}

ZZ_QTEST_X11_MAIN(TestFramelessWm, 1920, 1080, true)
#include "TestFramelessWm.moc"
