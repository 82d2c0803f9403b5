// The small rules of the detail page: masked commenter names, which server
// addresses are fetched or opened, the screenshot row's columns and gaps,
// and the values of the rating bar.
#include "client/pages/detail/appdetailrules.h"
#include "client/pages/detail/commentw.h"
#include "client/pages/detail/cusprogressbar.h"
#include "tests/support/testmain.h"

#include <QSignalSpy>
#include <QtTest>

// Checks the detail page's helpers that need no server: plain functions are run over tables of
// exact results, and a CusProgressBar is probed through valueAt() and with simulated mouse events.
// Qt Test pairs a test with the _data slot of the same name, and QFETCH finds a column by its name
// and type, so the two must be changed together. The table tests keep no state between rows, but
// the steps of starBarMouse() build on the value left by the step before.
class TestDetailRules : public QObject
{
    Q_OBJECT
private slots:
    void maskedNames_data();
    void maskedNames();
    void webAddresses_data();
    void webAddresses();
    void screenshotRow_data();
    void screenshotRow();
    void starBarPositions_data();
    void starBarPositions();
    void starBarMouse();
};

void TestDetailRules::maskedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    // The row names give the length of the name. Up to three characters, a star follows the first
    // one or two; a name of four is shown unchanged.
    QTest::newRow("0") << QString() << QString();
    QTest::newRow("1") << "王" << "王*";
    QTest::newRow("2") << "王芳" << "王*";
    QTest::newRow("3") << "abc" << "ab*";
    QTest::newRow("4") << "abcd" << "abcd";
    QTest::newRow("5") << "abcde" << "abc*e";
    // From five characters on, the first three stay and stars replace what follows, at most four
    // characters. Here d and e become ** and fg remains.
    QTest::newRow("7") << "abcdefg" << "abc**fg";
    QTest::newRow("11") << "abcdefghijk" << "abc****hijk";
    // The result is the same as for eleven characters: defg is masked, hijk is kept and lmn is cut
    // off, so the shown name never passes 11 here.
    QTest::newRow("14") << "abcdefghijklmn" << "abc****hijk";
}

void TestDetailRules::maskedNames()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QCOMPARE(maskUserName(name), shown);
}

void TestDetailRules::webAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("web");
    QTest::newRow("https") << "https://licenses.example.invalid/gpl-3.0" << true;
    QTest::newRow("http with port") << "http://127.0.0.1:8000/images/icons/a.png" << true;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    // The scheme has to match as a whole, since this one also starts with "http".
    QTest::newRow("looks like http") << "httpx://example.invalid/" << false;
    // The scheme is right but there is no host between the slashes, so the address is refused.
    QTest::newRow("no host") << "http:///etc/passwd" << false;
    // URL schemes are not case-sensitive, so capitals must be accepted.
    QTest::newRow("capitals") << "HTTP://example.invalid/" << true;
    QTest::newRow("blank inside") << "http://exa mple.invalid/" << false;
    QTest::newRow("relative") << "images/a.png" << false;
    QTest::newRow("empty") << "" << false;
}

void TestDetailRules::webAddresses()
{
    QFETCH(QString, address);
    QFETCH(bool, web);
    QCOMPARE(isWebAddress(address), web);
}

void TestDetailRules::screenshotRow_data()
{
    QTest::addColumn<int>("pageWidth");
    QTest::addColumn<int>("rowWidth");
    QTest::addColumn<int>("pictures");
    QTest::addColumn<int>("columns");
    // The first row fits pictures 380 wide: 832 / 380 gives 2 columns, and 800 - 2 * 380 leaves 40
    // for the single gap.
    QTest::addColumn<int>("spacing");
    // shown = min(pictures, columns)
    QTest::newRow("two columns, row full") << 832 << 800 << 3 << 2 << 40;
    // A single picture has no gap to fill, so the spacing stays at 20.
    QTest::newRow("two columns, one picture") << 832 << 800 << 1 << 2 << 20;
    // 1180 - 3 * 380 leaves 40, which two gaps share as 20 each.
    QTest::newRow("three columns") << 1140 << 1180 << 5 << 3 << 20;
    QTest::newRow("one column") << 700 << 780 << 3 << 1 << 20;
    // 300 / 380 would give 0 columns, but the result must not fall below 1.
    QTest::newRow("narrower than a picture") << 300 << 780 << 3 << 1 << 20;
    QTest::newRow("no page width yet") << 0 << 0 << 2 << 1 << 20;
    // 1125 - 3 * 380 is -15; the spacing must be 20 here and not a negative number.
    QTest::newRow("row narrower than its pictures") << 1140 << 1125 << 3 << 3 << 20;
}

void TestDetailRules::screenshotRow()
{
    QFETCH(int, pageWidth);
    QFETCH(int, rowWidth);
    QFETCH(int, pictures);
    QFETCH(int, columns);
    QFETCH(int, spacing);
    QCOMPARE(screenshotColumns(pageWidth), columns);
    // The expected column count is passed on, not the computed one, so this check does not depend
    // on the function above.
    QCOMPARE(screenshotSpacing(rowWidth, columns, qMin(pictures, columns)), spacing);
}

void TestDetailRules::starBarPositions_data()
{
    QTest::addColumn<qreal>("x");
    QTest::addColumn<int>("value");
    // Values come in steps of ten. The samples sit close to the edges: 4.4 still gives 0 and 4.6
    // already gives 10, while 76 gives 90 and 77 gives 100.
    for (qreal x : {0.0, 4.0, 4.4})
        QTest::addRow("x %g", x) << x << 0;
    for (qreal x : {4.6, 5.0, 12.0})
        QTest::addRow("x %g", x) << x << 10;
    for (qreal x : {13.0, 20.0})
        QTest::addRow("x %g", x) << x << 20;
    QTest::newRow("x 76") << 76.0 << 90;
    for (qreal x : {77.0, 80.0})
        QTest::addRow("x %g", x) << x << 100;
}

void TestDetailRules::starBarPositions()
{
    QFETCH(qreal, x);
    QFETCH(int, value);
    CusProgressBar bar;
    // The x values in the table only make sense for a bar 80 pixels wide, so the size is checked
    // first.
    QCOMPARE(bar.size(), QSize(80, 16));
    QCOMPARE(bar.valueAt(x), value);
}

void TestDetailRules::starBarMouse()
{
    CusProgressBar bar;
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar, ZzWaitBounds::kMinimumMs));
    QSignalSpy clicked(&bar, &CusProgressBar::sigClicked);

    // Hovering previews, leaving shows nothing.
    QTest::mouseMove(&bar, QPoint(40, 8));
    QCOMPARE(bar.value(), 50);
    QEvent leave(QEvent::Leave);
    // The leave event is sent directly, so the test does not have to move the pointer off the bar.
    QApplication::sendEvent(&bar, &leave);
    QCOMPARE(bar.value(), 0);

    // Only a left click chooses.
    QTest::mouseClick(&bar, Qt::RightButton, Qt::NoModifier, QPoint(60, 8));
    QCOMPARE(clicked.count(), 0);
    QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(60, 8));
    QCOMPARE(clicked.count(), 1);
    // 60 of 80 pixels is 75 percent, which gives the step 70 and not 80.
    QCOMPARE(clicked.at(0).at(0).toInt(), 70);
    QCOMPARE(bar.value(), 70);

    // A disabled bar keeps its value whatever the mouse does.
    bar.setEnabled(false);
    QTest::mouseMove(&bar, QPoint(10, 8));
    QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(10, 8));
    // This is the same event that emptied the bar earlier; on a disabled bar the chosen 70 must
    // survive it.
    QApplication::sendEvent(&bar, &leave);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(bar.value(), 70);

    // Setting the value from code still works on the disabled bar, and 130 is limited to 100.
    bar.setStarValue(130);
    QCOMPARE(bar.value(), 100);
}

ZZ_TEST_MAIN(TestDetailRules)
#include "TestDetailRules.moc"
