// The store's push button: pointing hand on hover, optional hover tip.

#include "client/widgets/cuspushbutton.h"
#include "tests/support/testmain.h"

#include <QApplication>
#include <QTest>

// Sends Enter and Leave to a button and checks its cursor and its tip, with each feature switched
// on or off by the data rows, then checks that enabling the tip twice keeps the first one.
class TestCusPushButton : public QObject
{
    Q_OBJECT

private slots:
    void hover_data();
    void hover();
    void bubbleTipCreatedOnce();
};

void TestCusPushButton::hover_data()
{
    QTest::addColumn<bool>("handCursor");
    QTest::addColumn<bool>("tip");
    QTest::newRow("hand, no tip") << true << false;
    QTest::newRow("hand and tip") << true << true;
    QTest::newRow("own cursor kept, tip shown") << false << true;
}

void TestCusPushButton::hover()
{
    QFETCH(bool, handCursor);
    QFETCH(bool, tip);
    QWidget window;
    auto *button = new CusPushButton(&window);
    button->move(40, 30);
    // A cursor the button would not pick itself: with the hand disabled it must survive both
    // events, with the hand enabled Leave gives the arrow and not this one.
    button->setCursor(Qt::IBeamCursor);
    button->setHandCursorEnabled(handCursor);
    if (tip)
        button->enableBubbleTip();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, ZzWaitBounds::kMinimumMs));

    // Sent directly, so the result does not hang on where the real pointer is.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(button, &enter);
    QCOMPARE(button->cursor().shape(), handCursor ? Qt::PointingHandCursor : Qt::IBeamCursor);
    if (tip) {
        QVERIFY(button->bubbleTip()->isVisible());
        // In screen coordinates: the button is at (40, 30) in the window, so the tip lands at (50,
        // 50) from the window's origin.
        QCOMPARE(button->bubbleTip()->pos(), button->mapToGlobal(QPoint(0, 0)) + QPoint(10, 20));
        QCOMPARE(button->bubbleTip()->button()->text(), QStringLiteral("忽略"));
        QCOMPARE(button->bubbleTip()->size(), QSize(45, 30));
    }

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    QCOMPARE(button->cursor().shape(), handCursor ? Qt::ArrowCursor : Qt::IBeamCursor);
    if (tip)
        QVERIFY(!button->bubbleTip()->isVisible());
}

void TestCusPushButton::bubbleTipCreatedOnce()
{
    CusPushButton button;
    QVERIFY(!button.bubbleTip());
    button.enableBubbleTip();
    BubbleTipsBtn *first = button.bubbleTip();
    button.enableBubbleTip();
    QCOMPARE(button.bubbleTip(), first);
    QCOMPARE(button.findChildren<BubbleTipsBtn *>().size(), 1);
    // Enabling only creates the tip; it stays hidden until the pointer enters.
    QVERIFY(first->isHidden());
    QVERIFY(first->windowFlags() & Qt::ToolTip);
}

ZZ_TEST_MAIN(TestCusPushButton)
#include "TestCusPushButton.moc"
