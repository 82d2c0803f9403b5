// The group page's check-box card: its box follows the app's task (enabled
// exactly while the app can be installed, unchecked before it is disabled),
// the page's select-all and the page's selection, with the real task manager
// (no package script, no bus) driven by its own signal.
#include "client/package/localpkgmanager.h"
#include "client/package/taskmanager.h"
#include "client/pages/groups/serialappwithcheckboxform.h"
#include "client/pages/groups/swapptypeallw.h"
#include "client/base/clientglobals.h"
#include "client/widgets/appactionarea.h"
#include "client/widgets/cushotappinfo.h"
#include "tests/support/testenv.h"
#include "tests/widgets/widgetshots.h"
#include "tests/widgets/widgettestkit.h"

#include <QCheckBox>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Sends the task manager's own signal from outside it, so a card reacts as it would to a real task
// although none exists. The fourth argument stays 0 in every test.
void emitChange(const QString &pkg, int state, int progress = 0)
{
    emit TaskManager::instance()->dataChanged(pkg, state, progress, 0);
}

// Gives a card fixed details apart from title, package name and exception flag; a non-zero flag
// also brings the note text. The "1007" passed here is the value infoButtonAsksForTheDetailPage()
// expects back.
void fill(SerialAppWithCheckBoxForm &card, const QString &title, const QString &pkg, int isException = 0)
{
    card.setInfo(g_defaultIcon, title, QStringLiteral("简介"), 6, 1, 1024, pkg, QStringLiteral("1007"), 0,
                 isException, isException ? QStringLiteral("注意") : QString());
}

// The card's signals in the order it sent them: "check:<0|1>:<name>" and
// "enable:<0|1>".
class CardLog : public QObject
{
public:
    // Logging begins at construction. Create the log after fill() to leave out what setInfo()
    // sends, or before it when those signals are under test.
    explicit CardLog(SerialAppWithCheckBoxForm *card)
    {
        connect(card, &SerialAppWithCheckBoxForm::checkStateChanged, this,
                [this](bool on, const QString &name) { events << QStringLiteral("check:%1:%2").arg(on).arg(name); });
        connect(card, &SerialAppWithCheckBoxForm::enableCheckChanged, this,
                [this](bool on) { events << QStringLiteral("enable:%1").arg(on); });
    }
    QStringList events;
};

} // namespace

// The tests share one page and the one task manager, so each uses package names of its own, and
// those that put titles into the page's selection clear it again.
class TestSerialAppWithCheckBoxForm : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void boxFollowsTheTask_data();
    void boxFollowsTheTask();
    void checkedBoxIsUncheckedBeforeItIsDisabled();
    void installedAppUndoesTheRestoredCheck();
    void selectAllLeavesDisabledBoxesAlone();
    void nameThatIsNoPackageOffersNothing();
    void infoButtonAsksForTheDetailPage();
    void screenshot();

private:
    // Declared before the page, so the page is destroyed first, while the temporary root still
    // exists.
    std::unique_ptr<TestEnv::TempRoot> root;
    std::unique_ptr<SwAppTypeAllW> page;
};

void TestSerialAppWithCheckBoxForm::initTestCase()
{
    WidgetShots::init();
    root = std::make_unique<TestEnv::TempRoot>();
    // Comes before the instance() call below and before the page is built, so neither is requested
    // here until the inert set-up is in place.
    WidgetTestKit::useInertTaskManager();
    TaskManager::instance();
    page = std::make_unique<SwAppTypeAllW>();
}

// Each row lists the states sent in turn, whether the box must end up enabled, and the exact
// signals expected. For {1, 2, 12}, state 1 gives "enable:0", 2 gives nothing and 12 gives
// "enable:1". Repeated or later busy states must not send "enable:0" again.
void TestSerialAppWithCheckBoxForm::boxFollowsTheTask_data()
{
    QTest::addColumn<QList<int>>("states");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QStringList>("events");
    const QString off = QStringLiteral("enable:0"), on = QStringLiteral("enable:1");
    QTest::newRow("no task") << QList<int>() << true << QStringList();
    QTest::newRow("download starts") << QList<int>{1} << false << QStringList{off};
    QTest::newRow("progress leaves the box alone") << QList<int>{1, 2, 2, 3, 1, 2} << false << QStringList{off};
    QTest::newRow("installing and installed") << QList<int>{1, 2, 4, 5} << false << QStringList{off};
    QTest::newRow("cancelled download") << QList<int>{1, 2, 12} << true << QStringList{off, on};
    QTest::newRow("failed install") << QList<int>{1, 2, 4, 9} << true << QStringList{off, on};
    QTest::newRow("removed again") << QList<int>{5, 7, 8} << true << QStringList{off, on};
}

void TestSerialAppWithCheckBoxForm::boxFollowsTheTask()
{
    QFETCH(QList<int>, states);
    QFETCH(bool, enabled);
    QFETCH(QStringList, events);
    // The row's tag makes the package name unique, so no row sees another's task: "no task"
    // becomes "zz-box-no-task".
    const QString pkg = QStringLiteral("zz-box-%1").arg(QTest::currentDataTag()).replace(' ', '-');
    SerialAppWithCheckBoxForm card(page.get());
    fill(card, QStringLiteral("日历"), pkg);
    CardLog log(&card);
    for (int s : states)
        emitChange(pkg, s, 40);
    QCOMPARE(card.isCheckEnabled(), enabled);
    // The box was never checked, so disabling it must not produce a "check:0" entry either.
    QVERIFY(!card.isChecked());
    QCOMPARE(log.events, events);
}

// Whoever listens to the card must hear that the title left the selection before hearing that the
// box is disabled; the log compares the order, not just the final state.
void TestSerialAppWithCheckBoxForm::checkedBoxIsUncheckedBeforeItIsDisabled()
{
    SerialAppWithCheckBoxForm card(page.get());
    fill(card, QStringLiteral("画图"), QStringLiteral("zz-order"));
    CardLog log(&card);
    QTest::mouseClick(card.checkBox(), Qt::LeftButton);
    QVERIFY(card.isChecked());
    emitChange(QStringLiteral("zz-order"), 1);
    QCOMPARE(log.events, (QStringList{"check:1:画图", "check:0:画图", "enable:0"}));
    // A later download report changes nothing; a click on the disabled box
    // neither.
    emitChange(QStringLiteral("zz-order"), 2, 40);
    QTest::mouseClick(card.checkBox(), Qt::LeftButton);
    QCOMPARE(log.events.size(), 3);
    // The progress report still reaches the card's ring although the box ignores it.
    QCOMPARE(card.actionArea()->ring()->progress(), 40.f);
}

// The page remembers selected titles, and setInfo() restores the check from them. For an installed
// app that check is taken back at once, hence three signals from a single fill().
void TestSerialAppWithCheckBoxForm::installedAppUndoesTheRestoredCheck()
{
    LocalPkgManager::instance()->installedPkg(QStringLiteral("zz-installed"));
    page->clearSelection();
    // The selection goes by title, not package name, so this text must equal the title given to
    // fill() below.
    page->updateSelection(QStringLiteral("已装"), true);
    SerialAppWithCheckBoxForm card(page.get());
    CardLog log(&card);
    fill(card, QStringLiteral("已装"), QStringLiteral("zz-installed"));
    QCOMPARE(log.events, (QStringList{"check:1:已装", "check:0:已装", "enable:0"}));
    QCOMPARE(WidgetTestKit::face(card.actionArea()), QStringLiteral("打开"));

    // A selected app that can be installed comes back checked.
    page->updateSelection(QStringLiteral("新装"), true);
    SerialAppWithCheckBoxForm other(page.get());
    CardLog otherLog(&other);
    fill(other, QStringLiteral("新装"), QStringLiteral("zz-fresh"));
    QVERIFY(other.isChecked());
    QCOMPARE(otherLog.events, QStringList{"check:1:新装"});
    page->clearSelection();
}

// Selecting all reaches every card, but a disabled box must neither change nor signal. The logs
// start after state 1 was sent, so the busy card's own "enable:0" is not in them.
void TestSerialAppWithCheckBoxForm::selectAllLeavesDisabledBoxesAlone()
{
    SerialAppWithCheckBoxForm busy(page.get()), free(page.get());
    fill(busy, QStringLiteral("忙"), QStringLiteral("zz-busy"));
    fill(free, QStringLiteral("闲"), QStringLiteral("zz-free"));
    emitChange(QStringLiteral("zz-busy"), 1);
    CardLog busyLog(&busy), freeLog(&free);
    busy.setAllChecked(true);
    free.setAllChecked(true);
    free.setAllChecked(true); // no change, no signal
    QVERIFY(!busy.isChecked());
    QVERIFY(free.isChecked());
    QCOMPARE(busyLog.events, QStringList());
    QCOMPARE(freeLog.events, QStringList{"check:1:闲"});
}

// A path-like name disables the box as soon as the card is filled, and calling installApp()
// directly must still add no task. The list checked is the whole manager's, so a task left by an
// earlier test would fail this one.
void TestSerialAppWithCheckBoxForm::nameThatIsNoPackageOffersNothing()
{
    SerialAppWithCheckBoxForm card(page.get());
    CardLog log(&card);
    fill(card, QStringLiteral("坏"), QStringLiteral("../../etc"));
    QVERIFY(!card.isCheckEnabled());
    QCOMPARE(log.events, QStringList{"enable:0"});
    card.installApp();
    QList<TaskInfo> tasks;
    TaskManager::instance()->getTaskList(&tasks, false);
    QVERIFY(tasks.isEmpty());
}

void TestSerialAppWithCheckBoxForm::infoButtonAsksForTheDetailPage()
{
    SerialAppWithCheckBoxForm card(page.get());
    fill(card, QStringLiteral("日历"), QStringLiteral("zz-info"));
    QSignalSpy spy(&card, &SerialAppWithCheckBoxForm::switchToAppDetailPage);
    // Found by object name, so renaming the button in the card means changing this text too.
    card.findChild<CusHotAppInfo *>(QStringLiteral("SerialAppDetail_pushButton"))->click();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().at(0).toString(), QStringLiteral("1007"));
}

void TestSerialAppWithCheckBoxForm::screenshot()
{
    ZZ_SKIP_UNLESS_X11();
    WidgetShots::applyAppStyle();
    QWidget strip;
    strip.setStyleSheet(QStringLiteral("background: #FFFFFF;"));
    // Four rows of 59 pixels, 236 in all; the last card starts at 177.
    strip.setFixedSize(380, 4 * 59);
    const QStringList titles{"文本编辑器", "日历", "音乐盒", "已安装的应用"};
    for (int i = 0; i < titles.size(); ++i) {
        auto *card = new SerialAppWithCheckBoxForm(page.get(), &strip);
        fill(*card, titles.at(i), QStringLiteral("zz-shot-%1").arg(i));
        card->move(0, i * 59);
    }
    // Relies on findChildren() returning the cards in creation order. The picture then shows a
    // checked box, an untouched card, one at 40 percent and an installed one.
    strip.findChildren<SerialAppWithCheckBoxForm *>().at(0)->checkBox()->setChecked(true);
    emitChange(QStringLiteral("zz-shot-2"), 2, 40);
    emitChange(QStringLiteral("zz-shot-3"), 5);
    QVERIFY(!WidgetShots::save(&strip, QStringLiteral("card-checkbox"), 2).isEmpty());
}

ZZ_WIDGETS_TEST_MAIN(TestSerialAppWithCheckBoxForm)
#include "TestSerialAppWithCheckBoxForm.moc"
