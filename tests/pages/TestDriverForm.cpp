// The driver card's faces, with the real task manager (no package script,
// no bus) driven by its own signal.
#include "client/package/taskmanager.h"
#include "client/pages/drivers/driverform.h"
#include "client/base/clientglobals.h"
#include "client/widgets/cardstate.h"
#include "client/widgets/cushotappinfo.h"
#include "client/widgets/cuspushbutton.h"
#include "client/widgets/ringprocessbutton.h"
#include "tests/database/daofixture.h"
#include "tests/pages/dialogresponder.h"
#include "tests/support/testenv.h"
#include "tests/widgets/widgetshots.h"
#include "tests/widgets/widgettestkit.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Emitting the manager's own signal from outside puts a card into a state although the manager
// holds no task for it, so a test can walk through states in whatever order it likes.
void emitChange(const QString &pkg, int state, int progress = 0)
{
    emit TaskManager::instance()->dataChanged(pkg, state, progress, 0);
}

// The visible controls of the state area: button texts, label texts, and
// "delete"/"ring" for the download pair.
QStringList visibleControls(const DriverForm &card)
{
    QStringList out;
    for (QWidget *w : card.stateArea()->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(card.stateArea()))
            continue;
        // The object name is tested before the casts because the delete button is itself a
        // QPushButton and would otherwise be listed by its text.
        if (w->objectName() == "delete_pushButton")
            out << "delete";
        else if (qobject_cast<RingProcessButton *>(w))
            out << "ring";
        else if (auto *b = qobject_cast<QPushButton *>(w))
            out << b->text();
        else if (auto *l = qobject_cast<QLabel *>(w))
            out << l->text();
    }
    // Sorting makes the result independent of the order in which the card created its children, so
    // expected lists must be written in sorted order too, as "delete" before "ring".
    out.sort();
    return out;
}

// Widgets alive under the card once deferred deletes ran.
int liveWidgets(const DriverForm &card)
{
    // A widget passed to deleteLater() stays a child until its event is delivered, and a test body
    // does not return to the event loop between steps. Without this flush, widgets already given
    // up would still be counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return card.findChildren<QWidget *>().size();
}

} // namespace

// Qt Test runs these slots in the order declared, and they share one task manager and one database
// fixture, so a task or file left behind by one test can reach the next.
class TestDriverForm : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void faces_data();
    void faces();
    void invalidPackageNameShowsNoAction();
    void deleteBringsBackTheSameButtonWhichStillInstalls();
    void cyclesKeepOneControlSetAndConstantWidgets();
    void installWaitsWhileAptUpdateRuns();
    void infoAreaKeepsTheArrowCursor();
    void screenshot();

private:
    std::unique_ptr<DaoFixture> db;
};

void TestDriverForm::initTestCase()
{
    WidgetShots::init();
    db = std::make_unique<DaoFixture>();
    QVERIFY(db->isValid());
    WidgetTestKit::useInertTaskManager();
    TaskManager::instance();
}

void TestDriverForm::faces_data()
{
    QTest::addColumn<QList<int>>("states");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("no task") << QList<int>() << QStringList{"安装"};
    QTest::newRow("installed, no task") << QList<int>{5} << QStringList{"已安装"};
    QTest::newRow("waiting") << QList<int>{1} << QStringList{"delete", "ring"};
    QTest::newRow("installing") << QList<int>{1, 2, 4} << QStringList{"安装中..."};
    QTest::newRow("removing") << QList<int>{5, 7} << QStringList{"卸载中..."};
    // The failure rows pass through a busy state first, so they show that the card leaves its busy
    // label and not merely that it never left the button.
    QTest::newRow("remove failed") << QList<int>{7, 10} << QStringList{"安装"};
    QTest::newRow("upgrade failed") << QList<int>{6, 11} << QStringList{"安装"};
}

void TestDriverForm::faces()
{
    QFETCH(QList<int>, states);
    QFETCH(QStringList, expected);
    DriverForm card;
    // The package name ties the card to the signals emitted for it below.
    card.setInfo(g_defaultIcon, "激光打印机驱动", "打印", 8, 0, 1024, "zz-drv-face", "7");
    for (int s : states)
        emitChange("zz-drv-face", s, 30);
    QCOMPARE(visibleControls(card), expected);
}

void TestDriverForm::invalidPackageNameShowsNoAction()
{
    DriverForm card;
    card.show();
    card.setInfo(g_defaultIcon, "激光打印机驱动", "打印", 8, 0, 1024, "Not a package!", "7");
    QCOMPARE(visibleControls(card), QStringList());
    QSignalSpy changes(TaskManager::instance(), &TaskManager::dataChanged);
    // The slot is called directly because this card offers no visible button to click.
    card.on_drvAction_pushButton_clicked();
    QCOMPARE(changes.count(), 0);
}

void TestDriverForm::deleteBringsBackTheSameButtonWhichStillInstalls()
{
    DriverForm card;
    card.setInfo(g_defaultIcon, "激光打印机驱动", "打印", 8, 0, 1024, "zz-drv-del", "7");
    // The pointer is taken before the ring replaces the button, so that the later comparisons can
    // tell the same object from a new one with the same name.
    CusPushButton *button = card.actionButton();
    emitChange("zz-drv-del", 1);
    QVERIFY(card.ringButton());
    QVERIFY(!button->isVisibleTo(&card));
    auto *remove = card.stateArea()->findChild<QPushButton *>("delete_pushButton");
    QVERIFY(remove);
    remove->click();
    QCOMPARE(visibleControls(card), QStringList{"安装"});
    QCOMPARE(card.actionButton(), button);
    QCOMPARE(card.stateArea()->findChild<QPushButton *>("drvAction_pushButton"), button);

    // The same button still starts an install: the task manager reports it.
    QSignalSpy changes(TaskManager::instance(), &TaskManager::dataChanged);
    button->click();
    QTRY_VERIFY_WITH_TIMEOUT(!changes.isEmpty(), 60000);
    QCOMPARE(changes.first().at(0).toString(), QStringLiteral("zz-drv-del"));
    // The click created a real task in the shared manager; cancelling it keeps it out of the tests
    // that follow.
    TaskManager::instance()->cancelTask("zz-drv-del");
}

void TestDriverForm::cyclesKeepOneControlSetAndConstantWidgets()
{
    DriverForm card;
    card.setInfo(g_defaultIcon, "激光打印机驱动", "打印", 8, 0, 1024, "zz-drv-cycle", "7");
    emitChange("zz-drv-cycle", 1);
    emitChange("zz-drv-cycle", 12);
    // The baseline is taken after one full cycle, so widgets the card creates on first use are
    // already included and do not look like growth in the loop.
    const int widgets = liveWidgets(card);
    for (int i = 0; i < 10; ++i) {
        emitChange("zz-drv-cycle", 1);
        QCOMPARE(visibleControls(card), (QStringList{"delete", "ring"}));
        emitChange("zz-drv-cycle", 2, i * 10);
        emitChange("zz-drv-cycle", 12);
        QCOMPARE(visibleControls(card), QStringList{"安装"});
        QCOMPARE(liveWidgets(card), widgets);
    }
    // Installed and busy labels go as well.
    for (int s : {4, 5, 7, 12})
        emitChange("zz-drv-cycle", s);
    // The sequence ends in state 12, the same state in which the baseline was counted, so the two
    // numbers are comparable.
    QCOMPARE(liveWidgets(card), widgets);
}

void TestDriverForm::installWaitsWhileAptUpdateRuns()
{
    TestEnv::TempRoot &root = db->root();
    QVERIFY(QFile::link("/proc", root.path("/proc")));
    QTemporaryDir work;
    // The script reads only its first argument, the lock file; "apt-get update" merely appears on
    // the child's command line. It prints "locked" once it holds the lock, flushed so that the
    // word is not stuck in a buffer during the sleep.
    QScopedPointer<QProcess> holder(TestEnv::startChild(
        "python3",
        {"-c",
         "import fcntl, sys, time\n"
         "f = open(sys.argv[1], 'w')\n"
         "fcntl.lockf(f, fcntl.LOCK_EX)\n"
         "print('locked', flush=True)\n"
         "time.sleep(120)\n",
         work.filePath("lists.lock"), "apt-get update"},
        "locked", 60000));
    QVERIFY(holder);

    DriverForm card;
    card.setInfo(g_defaultIcon, "激光打印机驱动", "打印", 8, 0, 1024, "zz-drv-wait", "7");
    QSignalSpy changes(TaskManager::instance(), &TaskManager::dataChanged);
    ShownDialog shown;
    // The answer is arranged before the click, since the dialog has to be answered while click()
    // is still running.
    answerNextDialog(&shown, "button0");
    card.actionButton()->click();
    QVERIFY(shown.seen);
    QCOMPARE(shown.message, QStringLiteral("正在更新源，请稍候..."));
    QCOMPARE(changes.size(), 0);
    QCOMPARE(visibleControls(card), QStringList{"安装"});

    holder->kill();
    holder->waitForFinished();
    // This removes the link itself, not what it points to, and later tests no longer see the live
    // process list under the shared root.
    QFile::remove(root.path("/proc"));
}

void TestDriverForm::infoAreaKeepsTheArrowCursor()
{
    DriverForm card;
    card.setInfo(g_defaultIcon, "激光打印机驱动", "打印", 8, 0, 1024, "zz-drv-cursor", "7");
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card, ZzWaitBounds::kMinimumMs));
    QWidget *info = card.detailButton();
    QEvent enter(QEvent::Enter);
    // sendEvent() delivers the event synchronously, so a handler that changed the cursor would
    // have run before the check, without moving the real pointer.
    QApplication::sendEvent(info, &enter);
    QCOMPARE(info->cursor().shape(), Qt::ArrowCursor);
}

void TestDriverForm::screenshot()
{
    ZZ_SKIP_UNLESS_X11();
    WidgetShots::applyAppStyle();
    QWidget page;
    page.setObjectName("page");
    // The selector names the page, which keeps the white background from cascading into the cards.
    page.setStyleSheet("QWidget#page{background:#FFFFFF;}");
    auto *column = new QVBoxLayout(&page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QList<QPair<QString, QList<int>>> faces{
        {"zz-shot-a", {}}, {"zz-shot-b", {5}}, {"zz-shot-c", {1, 2}}, {"zz-shot-d", {4}}, {"zz-shot-e", {7}}};
    int star = 3;
    for (const auto &f : faces) {
        auto *card = new DriverForm(&page);
        card->setInfo(g_defaultIcon, "喷墨打印机驱动 IJ-55", "支持常见喷墨打印机的驱动程序", star, 0, 1024, f.first,
                      "1");
        // The five cards get 3, 5, 7, 9 and 11 in turn.
        star += 2;
        for (int s : f.second)
            emitChange(f.first, s, 40);
        column->addWidget(card);
    }
    WidgetShots::save(&page, QStringLiteral("driverform"));
}

ZZ_WIDGETS_TEST_MAIN(TestDriverForm)
#include "TestDriverForm.moc"
