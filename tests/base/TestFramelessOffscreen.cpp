// Off X11 (here: offscreen, no X display at all) the window-manager requests
// must not reach Xlib; Qt's own window calls stand in for them.

#include "tests/base/framefixture.h"
#include "tests/support/testmain.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

class TestFramelessOffscreen : public QObject
{
    Q_OBJECT

private slots:
    void requestsUseQtCalls();
};

void TestFramelessOffscreen::requestsUseQtCalls()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    FrameFixture f;
    f.frame->setTitleBar(f.titleBar);
    QTest::mousePress(f.frame, Qt::LeftButton, Qt::NoModifier, QPoint(100, 20));
    QMouseEvent move(QEvent::MouseMove, QPointF(120, 30), f.frame->mapToGlobal(QPoint(120, 30)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.frame, &move);
    WindowManager::startSystemMove(f.frame);
    WindowManager::setMaximized(f.frame, 1);
    QTRY_VERIFY(f.frame->isMaximized());
    WindowManager::setMaximized(f.frame, 0);
    QTRY_VERIFY(!f.frame->isMaximized());
    WindowManager::setMinimized(f.frame, 1);
    QTRY_VERIFY(f.frame->isMinimized());
}

ZZ_TEST_MAIN(TestFramelessOffscreen)
#include "TestFramelessOffscreen.moc"
