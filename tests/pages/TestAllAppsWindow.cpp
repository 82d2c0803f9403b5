// The all-apps page inside the main window as a new user meets it, under a
// real window manager with the desktop's Chinese font, against a catalogue
// of 20 categories: "全部应用" at the window's first size, then maximised,
// then a category. Pictures go to screenshots/mainwindow for a person to
// judge.
#include "client/pages/catalogue/swallappbutton.h"
#include "client/pages/catalogue/swallappw.h"
#include "client/server/userconfig.h"
#include "client/base/framelesswindow.h"
#include "client/base/shellresources.h"
#include "client/shell/widget.h"
#include "client/widgets/hotappform.h"
#include "tests/pages/allappscatalogue.h"
#include "tests/pages/mainwindowkit.h"
#include "tests/support/sampleserver.h"
#include "tests/support/screenofwindow.h"
#include "tests/support/testenv.h"
#include "tests/support/xdisplay.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Counts only direct children of the card area, so a form nested inside another widget would not
// be counted.
int cardCount(SwAllAppW *page)
{
    return page->cardArea()->findChildren<HotAppForm *>(QString(), Qt::FindDirectChildrenOnly).size();
}

// Settled on a full page of every category.
bool loaded(SwAllAppW *page)
{
    // Holds only when the cards fill a whole page, so it suits the view of every category but not
    // a single category with fewer apps.
    return page->isVisible() && !page->isLoading() && cardCount(page) == page->pageSizeValue();
}

bool saveWindow(QWidget *frame, const QString &name)
{
    return TestEnv::saveScreenOf(frame, QStringLiteral("mainwindow"), name);
}

} // namespace

// One server and one application root serve both tests, while each test opens a main window of its
// own. The 20-category catalogue is the server's normal answer; the second test replaces just the
// category reply.
class TestAllAppsWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void allAppsInTheWindow();
    void eightCategoriesInOneRow();

private:
    // Members are destroyed in reverse order: the server stops first, then the root goes, and last
    // the directory with the catalogue the server was given.
    QTemporaryDir dir;
    std::unique_ptr<TestEnv::TempRoot> root;
    std::unique_ptr<SampleServer> server;
};

void TestAllAppsWindow::initTestCase()
{
    // Stops here when the font is missing, as the pictures would otherwise be drawn with some
    // fallback font.
    QVERIFY(QFontDatabase().families().contains(QStringLiteral("WenQuanYi Micro Hei")));
    // Removed before a window exists, so that nothing an earlier run left there reaches this one.
    QDir(QDir::homePath() + QStringLiteral("/.pril")).removeRecursively();
    root = std::make_unique<TestEnv::TempRoot>();
    QVERIFY(QDir().mkpath(root->appDir()));
    const QString catalogue = dir.filePath(QStringLiteral("catalogue-20.json"));
    // The 8 is the number of cards allAppsInTheWindow() expects after it picks one category.
    QVERIFY(AllAppsCatalogue::write(catalogue, 20, 8));
    server = std::make_unique<SampleServer>(QStringList{
        QStringLiteral("--catalogue"), catalogue, QStringLiteral("--no-repo"),
        QStringLiteral("--catalogue-builder"), QStringLiteral("/nonexistent/zz-catalogue-builder")});
    QVERIFY(server->start(120000));
    QVERIFY(server->writeServerConfig(root->appDir()));
    MainWindowKit::useStoreLook();
}

void TestAllAppsWindow::allAppsInTheWindow()
{
    MainWindowKit::ShownWindow shown;
    Widget *window = shown.window;
    FramelessWindow &frame = shown.frame;
    QVERIFY(QTest::qWaitForWindowActive(&frame, ZzWaitBounds::kMinimumMs));

    window->on_allCate_pushButton_clicked();
    SwAllAppW *page = window->findChild<SwAllAppW *>();
    QVERIFY(page);
    QTRY_VERIFY(loaded(page));
    QCOMPARE(page->columnCount(), 2);
    // 89 is 34 pixels more than the 55 of a one-row bar, which the eight-category test checks: at
    // this width 20 categories need more than one row.
    QCOMPARE(page->categoryBar()->height(), 89);
    QVERIFY(saveWindow(&frame, QStringLiteral("allapps-window.png")));

    frame.showMaximized();
    // The width is awaited first, because loaded() may still be true for the old layout just after
    // the call. The column count then shows that the page has followed the new width.
    QTRY_VERIFY(page->width() > 1500);
    QTRY_VERIFY(page->columnCount() == 4 && loaded(page));
    QTRY_COMPARE(page->categoryBar()->height(), 55);
    QVERIFY(saveWindow(&frame, QStringLiteral("allapps-window-maximised.png")));

    page->buttons().at(2)->click();
    // loaded() would wait for a full page, so this waits for the category shown and the end of its
    // load, and the cards are counted afterwards.
    QTRY_VERIFY(page->shownCategoryId() == page->buttons().at(2)->categoryId() && !page->isLoading());
    QCOMPARE(cardCount(page), 8);
    QVERIFY(saveWindow(&frame, QStringLiteral("allapps-window-category.png")));
}

// A server with eight categories: at the window's first size the bar is one
// row, with no blank band under the buttons.
void TestAllAppsWindow::eightCategoriesInOneRow()
{
    // Set before the window is made, so that its first request for the categories already gets the
    // eight.
    QVERIFY(server->setFaultBody(QString::fromLatin1(AllAppsCatalogue::kCategoryPath),
                                 AllAppsCatalogue::categoryReply(8)));
    MainWindowKit::ShownWindow shown;
    QVERIFY(QTest::qWaitForWindowActive(&shown.frame, ZzWaitBounds::kMinimumMs));
    shown.window->on_allCate_pushButton_clicked();
    SwAllAppW *page = shown.window->findChild<SwAllAppW *>();
    QVERIFY(page);
    QTRY_VERIFY(loaded(page) && page->buttons().size() == 8);
    QCOMPARE(page->categoryRowCount(), 1);
    QCOMPARE(page->categoryBar()->height(), 55);
    QVERIFY(saveWindow(&shown.frame, QStringLiteral("allapps-window-8-categories.png")));
    server->clearFaults();
}

// The screen is 1920 pixels wide, which lets the maximised page pass the 1500 awaited above.
ZZ_QTEST_X11_MAIN(TestAllAppsWindow, 1920, 1080, true)
#include "TestAllAppsWindow.moc"
