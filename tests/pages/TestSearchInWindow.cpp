// Searching as a new user does in the main window, under a real window
// manager with the desktop's Chinese font and a fresh home: suggestions while
// typing, a pick with the keys, a search with Enter, suggestions again after
// it, and the history popup with its "清除历史". Screenshots go to
// screenshots/mainwindow.
#include "client/pages/catalogue/completelineedit.h"
#include "client/pages/catalogue/swsearchresult.h"
#include "client/server/userconfig.h"
#include "client/base/clientglobals.h"
#include "client/base/framelesswindow.h"
#include "client/base/shellresources.h"
#include "client/shell/widget.h"
#include "client/widgets/cuspushbutton.h"
#include "tests/pages/mainwindowkit.h"
#include "tests/support/sampleserver.h"
#include "tests/support/screenofwindow.h"
#include "tests/support/testenv.h"
#include "tests/support/xdisplay.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>

#include <memory>

namespace {

QStringList popupRows(const CompleteLineEdit *box)
{
    auto *model = qobject_cast<QStringListModel *>(box->popupListView()->model());
    return model ? model->stringList() : QStringList();
}

// Saves what the screen shows of the window and of a popup over it.
bool save(QWidget *frame, const QString &name)
{
    return TestEnv::saveScreenOf(frame, QStringLiteral("mainwindow"), name);
}

QString historyKey(int i)
{
    return QSettings(g_searchHistoryFile, QSettings::IniFormat)
        .value(QStringLiteral("cache/histroy%1").arg(i))
        .toString();
}

} // namespace

class TestSearchInWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void searchInTheWindow();
    void resultsBelongToNoNavigationEntry();

private:
    std::unique_ptr<TestEnv::TempRoot> root;
    SampleServer server;
};

void TestSearchInWindow::initTestCase()
{
    QVERIFY(MainWindowKit::hasCjkFont());
    QVERIFY(MainWindowKit::emptyHome());
    root.reset(new TestEnv::TempRoot);
    QVERIFY(server.start());
    QVERIFY(server.writeServerConfig(root->appDir()));
    MainWindowKit::useStoreLook();
}

void TestSearchInWindow::searchInTheWindow()
{
    MainWindowKit::ShownWindow shown;
    Widget *window = shown.window;
    FramelessWindow &frame = shown.frame;
    QVERIFY(QTest::qWaitForWindowActive(&frame, ZzWaitBounds::kMinimumMs));
    auto *box = window->findChild<CompleteLineEdit *>(QStringLiteral("search_lineEdit"));
    QVERIFY(box);
    QSignalSpy picked(box, &CompleteLineEdit::sigGotoSearch);
    QSignalSpy returned(box, &QLineEdit::returnPressed);

    // Suggestions while typing; Down and Enter pick the first.
    QTest::mouseClick(box, Qt::LeftButton);
    QVERIFY(!box->popup()->isVisible()); // no history yet
    QTest::keyClicks(box, QStringLiteral("zz"));
    QTRY_VERIFY_WITH_TIMEOUT(box->popup()->isVisible(), 60000);
    QCOMPARE(popupRows(box).size(), 3);
    QTest::keyClick(box, Qt::Key_Down);
    QVERIFY(save(&frame, QStringLiteral("search-suggestions.png")));
    const QString first = popupRows(box).first();
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(picked.count(), 1);
    QCOMPARE(returned.count(), 0);
    QCOMPARE(box->text(), first);
    auto *results = window->findChild<swSearchResult *>();
    QVERIFY(results);
    QVERIFY(results->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(results->shownKeywordValue() == first && results->rows().size() == 1, 60000);
    QCOMPARE(historyKey(1), first);

    // Enter with the popup closed searches the typed text.
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("drv"));
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(returned.count(), 1);
    QCOMPARE(picked.count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(results->shownKeywordValue() == QStringLiteral("drv") && !results->rows().isEmpty(),
                             60000);
    QCOMPARE(results->categoryValue(), 1);
    QCOMPARE(historyKey(1), QStringLiteral("drv"));
    QCOMPARE(historyKey(2), first);
    QVERIFY(save(&frame, QStringLiteral("search-results-drivers.png")));

    // The next edit offers suggestions again.
    QTest::keyClick(box, Qt::Key_Backspace);
    QTRY_VERIFY_WITH_TIMEOUT(box->popup()->isVisible(), 60000);
    QTest::keyClick(box, Qt::Key_Escape);

    // The apps tab of a search with many results.
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("zz"));
    QTest::keyClick(box, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(results->shownKeywordValue() == QStringLiteral("zz") && !results->rows().isEmpty(),
                             60000);
    QVERIFY(results->driverTabButton()->isVisible());
    QVERIFY(save(&frame, QStringLiteral("search-results-apps.png")));

    // History with a first and a third keyword: two rows in the empty box.
    QFile::remove(g_searchHistoryFile);
    {
        QSettings history(g_searchHistoryFile, QSettings::IniFormat);
        history.setValue(QStringLiteral("cache/histroy1"), QStringLiteral("浏览器"));
        history.setValue(QStringLiteral("cache/histroy2"), QString());
        history.setValue(QStringLiteral("cache/histroy3"), QStringLiteral("打印机"));
    }
    box->clear();
    QTest::mouseClick(box, Qt::LeftButton);
    QVERIFY(box->popup()->isVisible());
    QCOMPARE(popupRows(box), (QStringList{QStringLiteral("浏览器"), QStringLiteral("打印机")}));
    QVERIFY(save(&frame, QStringLiteral("search-history.png")));
    QTest::mouseClick(box->clearHistoryButton(), Qt::LeftButton);
    QVERIFY(!QFile::exists(g_searchHistoryFile));
    QVERIFY(!box->popup()->isVisible());
    QTest::mouseClick(box, Qt::LeftButton);
    QVERIFY(!box->popup()->isVisible());
}

// The search results are no navigation page: no entry stays marked while
// they show, and going back marks again the entry of the page behind them.
void TestSearchInWindow::resultsBelongToNoNavigationEntry()
{
    MainWindowKit::ShownWindow shown;
    Widget *window = shown.window;
    QVERIFY(QTest::qWaitForWindowActive(&shown.frame, ZzWaitBounds::kMinimumMs));
    auto marked = [window] {
        QStringList names;
        for (const char *name : {"hot_pushButton", "allCate_pushButton", "serialApp_pushButton",
                                 "newpc_pushButton", "driver_pushButton", "myApp_pushButton"}) {
            auto *button = window->findChild<QWidget *>(QLatin1String(name));
            if (button && button->styleSheet() == g_navButtonSelectedStyle)
                names << QLatin1String(name);
        }
        return names;
    };
    QTest::mouseClick(window->findChild<QWidget *>(QStringLiteral("allCate_pushButton")), Qt::LeftButton);
    QTRY_COMPARE(marked(), QStringList{QStringLiteral("allCate_pushButton")});

    auto *box = window->findChild<CompleteLineEdit *>(QStringLiteral("search_lineEdit"));
    QTest::mouseClick(box, Qt::LeftButton);
    box->setText(QStringLiteral("编辑")); // keyClicks types only ASCII
    QTest::keyClick(box, Qt::Key_Return);
    auto *results = window->findChild<swSearchResult *>();
    QVERIFY(results);
    QTRY_VERIFY_WITH_TIMEOUT(results->shownKeywordValue() == QStringLiteral("编辑") && !results->rows().isEmpty(),
                             60000);
    QVERIFY(results->isVisible());
    QCOMPARE(marked(), QStringList());
    QVERIFY(save(&shown.frame, QStringLiteral("search-results-no-nav-mark.png")));

    auto *back = window->findChild<QWidget *>(QStringLiteral("back_pushButton"));
    QVERIFY(back && back->isVisible());
    QTest::mouseClick(back, Qt::LeftButton);
    QVERIFY(!results->isVisible());
    QCOMPARE(marked(), QStringList{QStringLiteral("allCate_pushButton")});
}

ZZ_QTEST_X11_MAIN(TestSearchInWindow, 1920, 1080, true)
#include "TestSearchInWindow.moc"
