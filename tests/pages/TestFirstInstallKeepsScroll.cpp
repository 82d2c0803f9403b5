// The first install click of a session leaves the page where the user is:
// the clicked face gives way to the download ring without handing the
// keyboard focus on to a widget further down, which the page's scroll area
// would scroll into view. On a real X server with a window manager, so that
// the click gives the button the focus as a user's click does.
#include "client/package/taskmanager.h"
#include "client/pages/detail/swappdetailw.h"
#include "client/pages/home/swhotappw.h"
#include "client/base/shellresources.h"
#include "client/widgets/hotappform.h"
#include "client/widgets/ringprocessbutton.h"
#include "tests/pages/detailfixture.h"
#include "tests/support/xdisplay.h"

#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

namespace {

QPushButton *visibleButton(const QWidget *in, const QString &text)
{
    for (QPushButton *b : in->findChildren<QPushButton *>()) {
        if (b->text() == text && b->isVisibleTo(in->window()))
            return b;
    }
    return nullptr;
}

bool ringShown(const QWidget *in)
{
    for (RingProcessButton *r : in->findChildren<RingProcessButton *>()) {
        if (r->isVisibleTo(in->window()))
            return true;
    }
    return false;
}

} // namespace

class TestFirstInstallKeepsScroll : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void detailPage();
    void homePage();

private:
    // Clicks "安装" inside `area` like a user and waits for the ring;
    // `farBelow` follows the button in the focus chain.
    void clickInstall(QWidget *area, QWidget *farBelow);
    DetailFixture fixture;
};

void TestFirstInstallKeepsScroll::initTestCase()
{
    initShellResources();
    QString problem;
    QVERIFY2(fixture.setUp(&problem), qPrintable(problem));
}

void TestFirstInstallKeepsScroll::cleanup()
{
    QList<TaskInfo> tasks;
    TaskManager::instance()->getTaskList(&tasks, false);
    for (const TaskInfo &task : tasks)
        TaskManager::instance()->cancelTask(task.info.pkgName);
}

void TestFirstInstallKeepsScroll::clickInstall(QWidget *area, QWidget *farBelow)
{
    QPushButton *install = nullptr;
    QTRY_VERIFY((install = visibleButton(area, QStringLiteral("安装"))));
    // Which widget follows the button in the window's focus chain depends on
    // the order the page made its widgets in; here it is one far below.
    QWidget::setTabOrder(install, farBelow);
    QTest::mouseClick(install, Qt::LeftButton);
    QTRY_VERIFY(ringShown(area));
    QCoreApplication::processEvents();
}

// The page scrolled a little, so that a jump either way shows.
void TestFirstInstallKeepsScroll::detailPage()
{
    SwAppDetailW page;
    page.resize(900, 600);
    page.show();
    QVERIFY(QTest::qWaitForWindowActive(&page));
    page.refresh(QStringLiteral("1007"));
    auto *area = page.findChild<QWidget *>(QStringLiteral("detailTop_up_action_widget"));
    QTRY_VERIFY(visibleButton(area, QStringLiteral("安装")));
    QScrollBar *bar = page.findChild<QScrollArea *>(QStringLiteral("appDetail_scrollArea"))->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 600);
    bar->setValue(40);
    clickInstall(area, page.findChild<QWidget *>(QStringLiteral("comment_plainTextEdit")));
    QCOMPARE(bar->value(), 40);
}

void TestFirstInstallKeepsScroll::homePage()
{
    SwHotAppW page;
    page.resize(1000, 700);
    page.show();
    QVERIFY(QTest::qWaitForWindowActive(&page));
    page.refresh(QString());
    HotAppForm *card = nullptr;
    QTRY_VERIFY((card = page.findChild<HotAppForm *>()) && visibleButton(card, QStringLiteral("安装")));
    QScrollBar *bar = page.findChild<QScrollArea *>()->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 600);
    // The first card with "安装", brought into view.
    for (HotAppForm *c : page.findChildren<HotAppForm *>()) {
        if (visibleButton(c, QStringLiteral("安装"))) {
            card = c;
            break;
        }
    }
    page.findChild<QScrollArea *>()->ensureWidgetVisible(card);
    QCoreApplication::processEvents();
    const int before = bar->value();
    QWidget *lastCard = page.findChildren<HotAppForm *>().last()->findChild<QPushButton *>();
    clickInstall(card, lastCard);
    QCOMPARE(bar->value(), before);
}

ZZ_QTEST_X11_MAIN(TestFirstInstallKeepsScroll, 1920, 1080, true)
#include "TestFirstInstallKeepsScroll.moc"
