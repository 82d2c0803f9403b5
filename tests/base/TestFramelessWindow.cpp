// The frameless frame and dialog against a real X server: the requests they
// send the window manager (recorded at the root window) and the edge snap.

#include "tests/base/framefixture.h"
#include "tests/base/rootmessagerecorder.h"
#include "tests/support/testenv.h"
#include "tests/support/xdisplay.h"

#include <QApplication>
#include <QBitmap>
#include <QCursor>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <memory>

namespace {

// Feeds mouse and move events to the frameless frame and to a dialog, then checks the messages
// recorded at the root window or the widget's own width limits, size and mask. One recorder, made
// in initTestCase, serves the tests that look at messages. They call collect() just before the
// step under test, so that last() and hasType() search what that step sent and not the traffic of
// showing the window. The edge-snap test is table-driven, and the scaled drag runs this same
// program again as a child process.
void sendMove(QWidget *w, const QPoint &local, Qt::MouseButtons buttons)
{
    // A move event has no button of its own, hence NoButton; the buttons held down go in the next
    // argument, which is what tells a drag from a plain hover.
    QMouseEvent move(QEvent::MouseMove, local, w->mapToGlobal(local), Qt::NoButton, buttons,
                     Qt::NoModifier);
    // sendEvent delivers the event before it returns, so the caller can check the result without
    // running the event loop.
    QApplication::sendEvent(w, &move);
}

// The last request of a type, or an empty message.
RootMessageRecorder::Message last(const QVector<RootMessageRecorder::Message> &all,
                                  const QByteArray &type)
{
    // The search runs backwards so that the newest message wins when a type was sent more than
    // once.
    for (int i = all.size() - 1; i >= 0; --i)
        if (all.at(i).type == type)
            return all.at(i);
    return {};
}

bool hasType(const QVector<RootMessageRecorder::Message> &all, const QByteArray &type)
{
    // An absent message shows as an empty type, so this works for any type name that is not itself
    // empty.
    return !last(all, type).type.isEmpty();
}

} // namespace

class TestFramelessWindow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase before the first test function and cleanupTestCase after the
    // last, also when a single function is named on the command line.
    void initTestCase() { m_recorder = std::make_unique<RootMessageRecorder>(); }
    void cleanupTestCase() { m_recorder.reset(); }  // before the display goes
    void titleBarDragAsksForMove();
    void dragAtScaleFactorTwo();
    void rightPressStartsNothing();
    void edgeSnap_data();
    void edgeSnap();
    void stateRequests();
    void maskFollowsResize();
    void dialogWithoutDragRectDragsAnywhere();

private:
    // Opened once the test's display runs.
    std::unique_ptr<RootMessageRecorder> m_recorder;
};

// A left press on the title bar and a move hand the move to the window
// manager at the cursor's device-pixel position, button 1, direction 8.
void TestFramelessWindow::titleBarDragAsksForMove()
{
    QVERIFY(m_recorder->isValid());
    FrameFixture f;
    f.frame->setTitleBar(f.titleBar);
    QVERIFY(QTest::qWaitForWindowExposed(f.frame, ZzWaitBounds::kMinimumMs));
    const QPoint logical(300, 200);
    // The request is expected to carry the real cursor position, not that of the synthetic event,
    // so the pointer is put at a known place and the test waits until it is reported there.
    QCursor::setPos(logical);
    QTRY_COMPARE(QCursor::pos(), logical);
    m_recorder->collect();

    QTest::mousePress(f.frame, Qt::LeftButton, Qt::NoModifier, QPoint(100, 20));
    // The press alone sets the dragging state; the request is looked for after the move that
    // follows.
    QVERIFY(f.frame->isDragging());
    sendMove(f.frame, QPoint(110, 25), Qt::LeftButton);
    const auto messages = m_recorder->collect();
    const auto move = last(messages, "_NET_WM_MOVERESIZE");
    QCOMPARE(move.type, QByteArray("_NET_WM_MOVERESIZE"));
    QCOMPARE(move.window, f.frame->winId());
    // The factor is 1 in a plain run. In the run scaled by 2, the logical point (300, 200) must
    // arrive as (600, 400).
    const qreal scale = f.frame->windowHandle()->screen()->devicePixelRatio();
    QCOMPARE(move.data[0], long(qRound(logical.x() * scale)));
    QCOMPARE(move.data[1], long(qRound(logical.y() * scale)));
    QCOMPARE(move.data[2], 8L);
    QCOMPARE(move.data[3], 1L);
    // In the window-manager protocol this last field names the source of the request; 1 stands for
    // a normal application.
    QCOMPARE(move.data[4], 1L);

    QTest::mouseRelease(f.frame, Qt::LeftButton, Qt::NoModifier, QPoint(110, 25));
    QVERIFY(!f.frame->isDragging());
}

// The same drag in a process scaled by 2: the request carries device pixels.
void TestFramelessWindow::dragAtScaleFactorTwo()
{
    // The child has this variable set, so the check also keeps it from starting a child of its
    // own.
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        QSKIP("this is the scaled run itself");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    // Without this the child would inherit the display of the present run.
    env.remove(QStringLiteral("DISPLAY"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("titleBarDragAsksForMove")});
    QVERIFY(child.waitForFinished(120000));
    const QByteArray out = child.readAll();
    QVERIFY2(child.exitCode() == 0, out.constData());
    // The three passes are initTestCase, the named drag test and cleanupTestCase. Counting them
    // catches a run that exits with 0 because the drag test was skipped.
    QVERIFY2(out.contains("Totals: 3 passed"), out.constData());
}

void TestFramelessWindow::rightPressStartsNothing()
{
    FrameFixture f;
    f.frame->setTitleBar(f.titleBar);
    QVERIFY(QTest::qWaitForWindowExposed(f.frame, ZzWaitBounds::kMinimumMs));
    m_recorder->collect();
    // The same press and move as in the left-button drag, so the button is what makes the
    // difference.
    QTest::mousePress(f.frame, Qt::RightButton, Qt::NoModifier, QPoint(100, 20));
    sendMove(f.frame, QPoint(120, 30), Qt::RightButton);
    QVERIFY(!f.frame->isDragging());
    QVERIFY(!hasType(m_recorder->collect(), "_NET_WM_MOVERESIZE"));
}

void TestFramelessWindow::edgeSnap_data()
{
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QSize>("frameSize");  // before the move; empty: unchanged
    QTest::addColumn<QPoint>("cursor");
    QTest::addColumn<bool>("consumed");
    QTest::addColumn<int>("minWidth");     // of the frame afterwards; -1 unchanged
    QTest::addColumn<int>("maxWidth");
    // The rows sit on both sides of each limit. On this screen x 4 and x 1916 (1920 - 4) snap to
    // half the width, 1920 / 2 = 960, while 5 and 1915 leave the frame alone.
    const QRect screen(0, 0, 1920, 1080);
    const int same = -1;
    QTest::newRow("x 4 snaps") << screen << QSize() << QPoint(4, 500) << true << 960 << 960;
    QTest::newRow("x 5 does not") << screen << QSize() << QPoint(5, 500) << false << same << same;
    QTest::newRow("x 1916 snaps") << screen << QSize() << QPoint(1916, 500) << true << 960 << 960;
    QTest::newRow("x 1915 does not") << screen << QSize() << QPoint(1915, 500) << false << same << same;
    QTest::newRow("top edge restores widths") << screen << QSize() << QPoint(500, 4) << true << 1016 << 1920;
    // The next three rows turn on the frame's height against its normal 635: at y 6 a height of
    // 645 differs by 10 and restores the minimum width, 646 differs by 11 and does not, and at y 5
    // even an exact 635 has no effect.
    QTest::newRow("y 5 changes nothing") << screen << QSize(960, 635) << QPoint(500, 5) << false << same << same;
    QTest::newRow("y 6, height off by 10") << screen << QSize(960, 645) << QPoint(500, 6) << true << 1016 << same;
    QTest::newRow("y 6, height off by 11") << screen << QSize(960, 646) << QPoint(500, 6) << false << same << same;
    // A screen right of another: only its own edges snap.
    const QRect right(1280, 0, 640, 1080);
    // The limits count from the screen's own edges: 1280 + 4 = 1284 on the left and 1280 + 640 - 4
    // = 1916 on the right. Half of 640 gives the width 320.
    QTest::newRow("right screen, its left edge") << right << QSize() << QPoint(1284, 500) << true << 320 << 320;
    QTest::newRow("right screen, inside") << right << QSize() << QPoint(1285, 500) << false << same << same;
    QTest::newRow("right screen, middle") << right << QSize() << QPoint(1600, 500) << false << same << same;
    QTest::newRow("right screen, before right edge") << right << QSize() << QPoint(1915, 500) << false << same << same;
    QTest::newRow("right screen, its right edge") << right << QSize() << QPoint(1916, 500) << true << 320 << 320;
}

void TestFramelessWindow::edgeSnap()
{
    QFETCH(QRect, area);
    QFETCH(QSize, frameSize);
    QFETCH(QPoint, cursor);
    QFETCH(bool, consumed);
    QFETCH(int, minWidth);
    QFETCH(int, maxWidth);
    FrameFixture f;
    f.frame->setTitleBar(f.titleBar);
    f.frame->setScreenArea(area);
    QVERIFY(QTest::qWaitForWindowExposed(f.frame, ZzWaitBounds::kMinimumMs));
    // A default QSize is -1 by -1 and so not valid; such rows keep the size the fixture gave the
    // frame.
    if (frameSize.isValid())
        f.frame->resize(frameSize);
    // The snap is tested during a drag, so the title bar is pressed first and the button stays
    // down.
    QTest::mousePress(f.frame, Qt::LeftButton, Qt::NoModifier, QPoint(100, 20));
    QCursor::setPos(cursor);
    QTRY_COMPARE(QCursor::pos(), cursor);
    // Read after the resize and just before the event, so that rows marked -1 compare with the
    // limits in force at that moment.
    const int minBefore = f.frame->minimumWidth(), maxBefore = f.frame->maximumWidth();
    const int movesBefore = f.frame->moves;
    // Old and new position are equal, so the event itself carries no movement; what varies between
    // the rows is the cursor, the screen area and the frame's size.
    QMoveEvent move(f.frame->pos(), f.frame->pos());
    QApplication::sendEvent(f.frame, &move);
    // A consumed event leaves the frame's move counter as it was; one that is passed on changes
    // it.
    QCOMPARE(f.frame->moves == movesBefore, consumed);
    QCOMPARE(f.frame->minimumWidth(), minWidth < 0 ? minBefore : minWidth);
    QCOMPARE(f.frame->maximumWidth(), maxWidth < 0 ? maxBefore : maxWidth);
    // Equal limits mark a half-screen snap, where the content is held 10 narrower than the frame:
    // 950 for 960, 310 for 320. The consumed test is needed too, because unchanged rows have -1 in
    // both columns.
    if (consumed && minWidth == maxWidth)
        QCOMPARE(f.content->maximumWidth(), maxWidth - 10);
}

// Maximise, restore and minimise are requests to the window manager.
void TestFramelessWindow::stateRequests()
{
    FrameFixture f;
    QVERIFY(QTest::qWaitForWindowExposed(f.frame, ZzWaitBounds::kMinimumMs));
    m_recorder->collect();
    const long vert = m_recorder->atom("_NET_WM_STATE_MAXIMIZED_VERT");
    const long horz = m_recorder->atom("_NET_WM_STATE_MAXIMIZED_HORZ");
    for (int action : {1, 0}) {
        WindowManager::setMaximized(f.frame, action);
        const auto state = last(m_recorder->collect(), "_NET_WM_STATE");
        QCOMPARE(state.window, f.frame->winId());
        // The fields are the action (1 adds, 0 removes), the two states changed together, the
        // source (1, an application) and an unused 0.
        const long expected[5] = {action, vert, horz, 1, 0};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(state.data[i], expected[i]);
    }
    WindowManager::setMinimized(f.frame, 1);
    const auto messages = m_recorder->collect();
    const auto hidden = last(messages, "_NET_WM_STATE");
    // One state is changed here, so the field for a second one must be 0.
    const long expected[5] = {1, m_recorder->atom("_NET_WM_STATE_HIDDEN"), 0, 1, 0};
    for (int i = 0; i < 5; ++i)
        QCOMPARE(hidden.data[i], expected[i]);
    // Minimising sends two messages, so both are looked up in the one collected batch.
    const auto iconify = last(messages, "WM_CHANGE_STATE");
    QCOMPARE(iconify.window, f.frame->winId());
    QCOMPARE(iconify.data[0], 3L);  // IconicState
}

// The rounded rectangle's pixels, drawn over the whole window.
QRegion wholeRoundedRect(const QSize &size)
{
    QBitmap bitmap(size);
    // In a bitmap white clears a pixel and black sets it, and the region built from it holds the
    // set pixels. The missing pen keeps an outline from adding to the shape.
    bitmap.fill(Qt::white);
    QPainter painter(&bitmap);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(bitmap.rect(), 10, 10, Qt::AbsoluteSize);
    painter.end();
    return QRegion(bitmap);
}

// The four corners are cut away, also at a new size, pixel for pixel as a
// rounded rectangle drawn over the whole window.
void TestFramelessWindow::maskFollowsResize()
{
    FrameFixture f;
    QCOMPARE(f.frame->size(), QSize(1016, 635));
    // The exclusive-or of two regions is what lies in just one of them, so an empty result means
    // that they match pixel for pixel.
    QVERIFY((f.frame->mask() ^ wholeRoundedRect(f.frame->size())).isEmpty());
    // Odd and even widths and heights, growing and shrinking, catch a corner that is off by one or
    // left over from the previous size.
    for (const QSize &size : {QSize(1921, 1080), QSize(1017, 636), QSize(1600, 901)}) {
        f.frame->resize(size);
        QCOMPARE(f.frame->size(), size);
        QVERIFY((f.frame->mask() ^ wholeRoundedRect(size)).isEmpty());
    }
    QVERIFY(!f.frame->mask().contains(QPoint(0, 0)));
    QVERIFY(f.frame->mask().contains(QPoint(508, 317)));
    f.frame->resize(1200, 700);
    const QRegion mask = f.frame->mask();
    // The mask still reaches all four sides although its corners are cut; the last pixel column is
    // 1199 and the last row 699.
    QCOMPARE(mask.boundingRect(), QRect(0, 0, 1200, 700));
    for (const QPoint &corner : {QPoint(0, 0), QPoint(1199, 0), QPoint(0, 699), QPoint(1199, 699)})
        QVERIFY(!mask.contains(corner));
    QVERIFY(mask.contains(QPoint(10, 350)));
}

void TestFramelessWindow::dialogWithoutDragRectDragsAnywhere()
{
    ExDialog dialog;
    dialog.resize(300, 200);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, ZzWaitBounds::kMinimumMs));
    QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
    m_recorder->collect();
    // The point is close to the bottom right corner, far from where a title bar would be. No drag
    // rectangle was set, and after the press it reads as the whole dialog.
    QTest::mousePress(&dialog, Qt::LeftButton, Qt::NoModifier, QPoint(290, 190));
    QCOMPARE(dialog.dragRect(), QRect(0, 0, 300, 200));
    sendMove(&dialog, QPoint(280, 180), Qt::LeftButton);
    const auto move = last(m_recorder->collect(), "_NET_WM_MOVERESIZE");
    QCOMPARE(move.window, dialog.winId());
    QCOMPARE(move.data[2], 8L);
    QTest::mouseRelease(&dialog, Qt::LeftButton, Qt::NoModifier, QPoint(280, 180));
    // Drops the request from the drag above, which would otherwise make the last check fail.
    m_recorder->collect();
    sendMove(&dialog, QPoint(200, 100), Qt::NoButton);
    QVERIFY(!hasType(m_recorder->collect(), "_NET_WM_MOVERESIZE"));
}

// The size agrees with the screen in the edge-snap rows, whose cursor positions go up to x 1916
// and must lie on the display to be reached.
ZZ_QTEST_X11_MAIN(TestFramelessWindow, 1920, 1080, false)
#include "TestFramelessWindow.moc"
