// The end that begins when the client's last window closes: the pools take
// no more work and the event loop returns without handling what was queued
// after the close. The close is one-way for the whole process, so the suite
// holds one case.
#include "client/common/threadends.h"
#include "client/shell/clientwindow.h"
#include "tests/support/testmain.h"

#include <QWidget>
#include <QtTest>

class TestEndAtClose : public QObject
{
    Q_OBJECT
private slots:
    void loopReturnsWithoutWhatWasQueued();
};

// The window closes in a queued call, which first queues more work, as an
// answer arriving meanwhile would be.
void TestEndAtClose::loopReturnsWithoutWhatWasQueued()
{
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    beginEndAtLastClose(qApp);
    int queuedRan = 0;
    QMetaObject::invokeMethod(&window, [&] {
        QMetaObject::invokeMethod(&window, [&] { ++queuedRan; }, Qt::QueuedConnection);
        window.close();
    }, Qt::QueuedConnection);
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!window.isVisible());
    QVERIFY(ThreadEnds::endBegun());
    QCOMPARE(queuedRan, 0);
}

ZZ_TEST_MAIN(TestEndAtClose)
#include "TestEndAtClose.moc"
