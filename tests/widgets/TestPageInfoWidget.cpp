// The page bar: where the numbered block lies for every way of choosing a
// page, which arrows are enabled, and what it reports.
#include "client/widgets/cuspushbutton.h"
#include "client/widgets/pageinfowidget.h"
#include "tests/widgets/widgetshots.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

// Each row of the table gets a fresh bar, which is set to a page and then driven by words that
// act() turns into real clicks and key presses. What the user would see is compared first, then
// the pages reported by the signal.
class TestPageInfoWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void navigation_data();
    void navigation();
    void screenshot();

private:
    static void act(PageInfoWidget &bar, const QString &click);
};

void TestPageInfoWidget::initTestCase()
{
    WidgetShots::init();
}

// Words that match no branch do nothing, so a misspelt one in the table shows up only as a wrong
// result. For "b" and a number, the number is an index from 0 that counts hidden buttons too: "b3"
// on the block 1 to 5 clicks page 4.
void TestPageInfoWidget::act(PageInfoWidget &bar, const QString &click)
{
    auto button = [&](const QString &name) { return bar.findChild<QPushButton *>(name); };
    if (click == "prev")
        QTest::mouseClick(button("buttonPrevPage"), Qt::LeftButton);
    else if (click == "next")
        QTest::mouseClick(button("buttonNextPage"), Qt::LeftButton);
    else if (click == "first")
        QTest::mouseClick(button("buttonFirstPage"), Qt::LeftButton);
    else if (click == "last")
        QTest::mouseClick(button("buttonLastPage"), Qt::LeftButton);
    else if (click.startsWith("b"))
        QTest::mouseClick(bar.findChild<QWidget *>("widgetPageButtonSet")
                              ->findChildren<CusPushButton *>()
                              .at(click.mid(1).toInt()),
                          Qt::LeftButton);
    else if (click.startsWith("goto:")) {
        auto *edit = bar.findChild<QLineEdit *>("editGotoPage");
        // Drops the five characters of "goto:", so "goto:99" enters 99 and a bare "goto:" clears
        // the field. The Return key then submits it.
        edit->setText(click.mid(5));
        QTest::keyClick(edit, Qt::Key_Return);
    }
}

void TestPageInfoWidget::navigation_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QStringList>("buttons"); // visible numbered buttons
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("prevEnabled");
    QTest::addColumn<bool>("nextEnabled");
    QTest::addColumn<QString>("total");
    QTest::addColumn<QList<int>>("emitted");
    // Both ends are included: pages(8, 12) gives the five labels 8 to 12.
    auto pages = [](int from, int to) {
        QStringList l;
        for (int i = from; i <= to; ++i)
            l << QString::number(i);
        return l;
    };

    // Zero pages are shown as one: a single button, a total of 1 and both arrows disabled.
    QTest::newRow("no pages") << 0 << 0 << QStringList() << pages(1, 1) << "1" << false << false
                              << "共 1 页" << QList<int>();
    // Page 7 of 3 is brought down to the last page.
    QTest::newRow("page beyond the count") << 3 << 7 << QStringList() << pages(1, 3) << "3" << true << false
                                           << "共 3 页" << QList<int>();
    // Blocks start at 1, 6, 11 and so on. The one for page 11 would run to 15, past the end, so it
    // is moved back to 8 to 12 and stays five wide.
    QTest::newRow("block pulled back at the end")
        << 12 << 11 << QStringList() << pages(8, 12) << "11" << true << true << "共 12 页" << QList<int>();
    QTest::newRow("page 10 of 12") << 12 << 10 << QStringList() << pages(6, 10) << "10" << true << true
                                   << "共 12 页" << QList<int>();
    QTest::newRow("page 7 of 12") << 12 << 7 << QStringList() << pages(6, 10) << "7" << true << true
                                  << "共 12 页" << QList<int>();
    QTest::newRow("previous leaves a pulled-back block")
        << 12 << 8 << QStringList{"prev"} << pages(6, 10) << "7" << true << true << "共 12 页" << QList<int>{7};
    QTest::newRow("next enters the pulled-back block")
        << 12 << 10 << QStringList{"next"} << pages(8, 12) << "11" << true << true << "共 12 页" << QList<int>{11};
    QTest::newRow("7 pages, page 6") << 7 << 6 << QStringList() << pages(3, 7) << "6" << true << true
                                     << "共 7 页" << QList<int>();
    // Page 6 of 7 shows 3 to 7, so "b0" goes to page 3. The step back to 2 leaves that block, and
    // 1 to 5 is shown.
    QTest::newRow("7 pages, back from 3") << 7 << 6 << QStringList{"b0", "prev"} << pages(1, 5) << "2" << true
                                          << true << "共 7 页" << QList<int>{3, 2};
    QTest::newRow("last of 3") << 3 << 1 << QStringList{"last"} << pages(1, 3) << "3" << true << false
                               << "共 3 页" << QList<int>{3};
    QTest::newRow("last then first of 12")
        << 12 << 4 << QStringList{"last", "first"} << pages(1, 5) << "1" << false << true << "共 12 页"
        << QList<int>{12, 1};
    // The third "next" finds the bar on page 6 of 6 and reports nothing, hence three numbers for
    // four clicks. Going back to 5 keeps the block 2 to 6, which still has that page.
    QTest::newRow("next to the end and back")
        << 6 << 4 << QStringList{"next", "next", "next", "prev"} << pages(2, 6) << "5" << true << true
        << "共 6 页" << QList<int>{5, 6, 5};
    QTest::newRow("numbered button") << 12 << 1 << QStringList{"b3"} << pages(1, 5) << "4" << true << true
                                     << "共 12 页" << QList<int>{4};
    // An empty field counts as page 1, as does 0 further down, while 99 becomes the last page. The
    // signal carries the corrected number.
    QTest::newRow("goto empty") << 12 << 5 << QStringList{"goto:"} << pages(1, 5) << "1" << false << true
                                << "共 12 页" << QList<int>{1};
    QTest::newRow("goto beyond") << 12 << 1 << QStringList{"goto:99"} << pages(8, 12) << "12" << true << false
                                 << "共 12 页" << QList<int>{12};
    QTest::newRow("goto 0") << 12 << 3 << QStringList{"goto:0"} << pages(1, 5) << "1" << false << true
                            << "共 12 页" << QList<int>{1};
}

void TestPageInfoWidget::navigation()
{
    QFETCH(int, pages);
    QFETCH(int, page);
    QFETCH(QStringList, clicks);
    QFETCH(QStringList, buttons);
    QFETCH(QString, current);
    QFETCH(bool, prevEnabled);
    QFETCH(bool, nextEnabled);
    QFETCH(QString, total);
    QFETCH(QList<int>, emitted);

    PageInfoWidget bar;
    // Without this isVisible() would be false for every button below, and the list of shown
    // buttons would stay empty.
    bar.show();
    // Connected before setPageInfo(), so the check for zero proves that setting the page from code
    // reports nothing; only the user's actions do.
    QSignalSpy gotoPage(&bar, &PageInfoWidget::gotoPage);
    bar.setPageInfo(pages, page);
    QCOMPARE(gotoPage.count(), 0);
    for (const QString &click : clicks)
        act(bar, click);

    QStringList shown;
    QString shownCurrent;
    for (CusPushButton *b : bar.findChild<QWidget *>("widgetPageButtonSet")->findChildren<CusPushButton *>()) {
        if (!b->isVisible())
            continue;
        shown << b->text();
        // The current page can be told only by its style. Texts are appended, so two marked
        // buttons would give something like "34", and none an empty string; neither matches.
        if (b->styleSheet() == g_pageButtonCurrentStyle)
            shownCurrent += b->text();
    }
    QCOMPARE(shown, buttons);
    QCOMPARE(shownCurrent, current);
    QCOMPARE(bar.findChild<QPushButton *>("buttonPrevPage")->isEnabled(), prevEnabled);
    QCOMPARE(bar.findChild<QPushButton *>("buttonNextPage")->isEnabled(), nextEnabled);
    QCOMPARE(bar.findChild<QLabel *>("labelTotalPage")->text(), total);
    QList<int> got;
    for (const QList<QVariant> &args : qAsConst(gotoPage))
        got << args.at(0).toInt();
    QCOMPARE(got, emitted);
    // value(0) gives an empty string for a row without clicks, where at(0) would assert. After a
    // jump the field must show the page reached: 12 for "goto:99".
    if (clicks.value(0).startsWith("goto:"))
        QCOMPARE(bar.findChild<QLineEdit *>("editGotoPage")->text(), current);
}

void TestPageInfoWidget::screenshot()
{
    ZZ_SKIP_UNLESS_X11();
    WidgetShots::applyAppStyle();
    PageInfoWidget bar;
    bar.resize(620, 24);
    bar.setPageInfo(12, 9);
    WidgetShots::save(&bar, "pager-12-pages-at-9");
    qApp->setStyleSheet(QString());
}

ZZ_WIDGETS_TEST_MAIN(TestPageInfoWidget)
#include "TestPageInfoWidget.moc"
