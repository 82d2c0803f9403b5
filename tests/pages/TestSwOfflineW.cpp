// The offline page: its only behaviour is one refreshPage() per click of
// "刷新"; it loads nothing.
#include "client/pages/offline/swofflinew.h"
#include "client/widgets/cuspushbutton.h"
#include "tests/widgets/widgetshots.h"

#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

// Exercises the offline page from outside: each page test builds a fresh page, and the checks
// reach its labels and button by object name. Renaming one of those children therefore breaks the
// lookups here. Signals, layout and a saved picture are checked separately, with no state passed
// between tests.
class TestSwOfflineW : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { WidgetShots::init(); }

    void showsFailureTextPictureAndButton()
    {
        SwOfflineW page;
        auto *text = page.findChild<QLabel *>(QStringLiteral("labelOfflineText"));
        auto *image = page.findChild<QLabel *>(QStringLiteral("labelOfflineImage"));
        auto *button = page.findChild<CusPushButton *>(QStringLiteral("buttonRefresh"));
        // Stops the test here if a lookup returned null, before the pointers are used below.
        QVERIFY(text && image && button);
        QCOMPARE(text->text(), QStringLiteral("网络连接失败，请检查网络配置"));
        QCOMPARE(button->text(), QStringLiteral("刷新"));
        QVERIFY2(!image->pixmap(Qt::ReturnByValue).isNull(), "the failure picture is embedded");
    }

    void eachClickEmitsOnceAndRefreshEmitsNothing()
    {
        SwOfflineW page;
        QSignalSpy spy(&page, &SwOfflineW::refreshPage);
        auto *button = page.findChild<CusPushButton *>(QStringLiteral("buttonRefresh"));
        // An empty and a non-empty keyword must both leave the signal count at 0 and no retry
        // pending.
        page.refresh(QString());
        page.refresh(QStringLiteral("1"));
        QCOMPARE(spy.count(), 0);
        QVERIFY(!page.isRetryPending());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        button->click();
        // The spy keeps its total, so 2 means this click added exactly one signal.
        QCOMPARE(spy.count(), 2);
    }

    void blockSitsCentredAboveTheMiddle()
    {
        SwOfflineW page;
        page.resize(1000, 700);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, ZzWaitBounds::kMinimumMs));
        auto *button = page.findChild<CusPushButton *>(QStringLiteral("buttonRefresh"));
        auto *image = page.findChild<QLabel *>(QStringLiteral("labelOfflineImage"));
        // Integer rounding needs the one-pixel tolerance: a 100-wide button at x 450 ends at 549,
        // so its centre is 499, not 500.
        QVERIFY(qAbs(button->geometry().center().x() - page.width() / 2) <= 1);
        QVERIFY(qAbs(image->geometry().center().x() - page.width() / 2) <= 1);
        // At height 700 the bottom edge must stay above 450.
        QVERIFY(button->geometry().bottom() < page.height() / 2 + 100);
        QVERIFY(image->geometry().top() > 0);
    }

    void screenshot()
    {
        ZZ_SKIP_UNLESS_X11();
        WidgetShots::applyAppStyle();
        SwOfflineW page;
        page.resize(840, 599);
        // An empty return value fails the test.
        QVERIFY(!WidgetShots::save(&page, QStringLiteral("page-offline")).isEmpty());
    }
};

ZZ_WIDGETS_TEST_MAIN(TestSwOfflineW)
#include "TestSwOfflineW.moc"
