// The app card's faces and how it follows the task manager, with the real
// task manager (no package script, no bus) driven by its own signal.
#include "client/package/localpkgmanager.h"
#include "client/package/taskmanager.h"
#include "client/base/clientglobals.h"
#include "client/widgets/appactionarea.h"
#include "client/widgets/cardstate.h"
#include "client/widgets/elidedlabel.h"
#include "client/widgets/hotappform.h"
#include "tests/database/daofixture.h"
#include "tests/widgets/widgetshots.h"
#include "tests/widgets/widgettestkit.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Emits the singleton's own signal directly, so a card reacts through its real connection although
// no task was started. Only the package name, state and progress vary; the last argument is 0 in
// every call.
void emitChange(const QString &pkg, int state, int progress = 0)
{
    emit TaskManager::instance()->dataChanged(pkg, state, progress, 0);
}

// Reduces the action area to one string, so the tests can compare it either with "ring" or with
// the text of the button shown.
QString face(const HotAppForm &card)
{
    return WidgetTestKit::face(card.actionArea());
}

} // namespace

class TestHotAppForm : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void facesFromTaskUpdates_data();
    void facesFromTaskUpdates();
    void ringKeepsItsIdentityWhileDownloading();
    void otherPackagesLeaveTheCardAlone();
    void destroyedCardIsNeverCalled();
    void packagesTakenAlongFollowDpkg();
    void fillingShowsTextsAndStars();
    void screenshot();

private:
    // A pointer, because the fixture is built in initTestCase after WidgetShots::init(), while a
    // plain member would be built with the test object, before that. It lives until the test
    // object goes, so all tests share one root.
    std::unique_ptr<DaoFixture> db;
};

void TestHotAppForm::initTestCase()
{
    WidgetShots::init();
    db = std::make_unique<DaoFixture>();
    // QtTest skips every test function when initTestCase fails, so none of them runs on a broken
    // fixture.
    QVERIFY(db->isValid());
    // Has to stay ahead of the instance() call below: the cards and emitChange() share that one
    // object, and it should first be asked for with the inert setup in place.
    WidgetTestKit::useInertTaskManager();
    TaskManager::instance();
}

// The last state of a row decides the face. With {5, 7} the card has already passed through the
// installed face, yet the expected text is the one for 7.
void TestHotAppForm::facesFromTaskUpdates_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<QList<int>>("states");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no task") << -1 << QList<int>() << "安装";
    QTest::newRow("waiting") << -1 << QList<int>{1} << "ring";
    QTest::newRow("installing") << -1 << QList<int>{1, 2, 4} << "安装中...";
    QTest::newRow("installed") << -1 << QList<int>{1, 2, 4, 5} << "打开";
    // Ends in state 5 like the row above, but method 3 turns 打开 into 已安装.
    QTest::newRow("installed, nothing to open") << 3 << QList<int>{4, 5} << "已安装";
    QTest::newRow("upgrading") << -1 << QList<int>{5, 6} << "安装中...";
    QTest::newRow("removing") << -1 << QList<int>{5, 7} << "卸载中...";
    QTest::newRow("removed") << -1 << QList<int>{7, 8} << "安装";
    QTest::newRow("remove failed shows install") << -1 << QList<int>{7, 10} << "安装";
    QTest::newRow("upgrade failed shows install") << -1 << QList<int>{6, 11} << "安装";
    QTest::newRow("cancelled") << -1 << QList<int>{2, 12} << "安装";
    // State 5 comes first so that the card shows 打开. The expected 安装 then proves that an unknown
    // state replaces the old face instead of leaving it.
    QTest::newRow("unknown state keeps nothing odd") << -1 << QList<int>{5, 42} << "安装";
}

void TestHotAppForm::facesFromTaskUpdates()
{
    QFETCH(int, method);
    QFETCH(QList<int>, states);
    QFETCH(QString, expected);
    HotAppForm card;
    card.setInfo(g_defaultIcon, "日历", "日程管理", 8, 1, 1024, "zz-face", "1007", method, 0, QString());
    for (int s : states)
        emitChange("zz-face", s, 30);
    QCOMPARE(face(card), expected);
}

void TestHotAppForm::ringKeepsItsIdentityWhileDownloading()
{
    HotAppForm card;
    card.setInfo(g_defaultIcon, "日历", "日程管理", 8, 1, 1024, "zz-ring", "1007", -1, 0, QString());
    // Made after setInfo(), so the face set while filling the card is not counted.
    QSignalSpy faces(card.actionArea(), &AppActionArea::faceChanged);
    emitChange("zz-ring", 1, 0);
    // Fetched once and used to the end: the later checks hold only if updates change this object
    // in place and do not build a new ring.
    RingProcessButton *ring = card.actionArea()->ring();
    QVERIFY(ring);
    QCOMPARE(ring->iconPath(), QStringLiteral(":/image/new_download_pause-icon.png"));
    emitChange("zz-ring", 2, 25);
    QCOMPARE(ring->progress(), 25.f);
    emitChange("zz-ring", 2, 60);
    QCOMPARE(ring->progress(), 60.f);
    // A paused report does not move the progress, but shows continue.
    emitChange("zz-ring", 3, 0);
    QCOMPARE(ring->progress(), 60.f);
    QCOMPARE(ring->iconPath(), QStringLiteral(":/image/new_download_continue-icon.png"));
    // Waiting again (a resume) neither: back to the pause icon.
    emitChange("zz-ring", 1, 0);
    QCOMPARE(ring->progress(), 60.f);
    QCOMPARE(ring->iconPath(), QStringLiteral(":/image/new_download_pause-icon.png"));
    emitChange("zz-ring", 2, 70);
    QCOMPARE(card.actionArea()->ring(), ring);
    // Six changes were sent since the spy was made, and only the first, from button to ring,
    // counts as a new face.
    QCOMPARE(faces.count(), 1);
    QCOMPARE(ring->progress(), 70.f);
}

void TestHotAppForm::otherPackagesLeaveTheCardAlone()
{
    HotAppForm card;
    card.setInfo(g_defaultIcon, "日历", "日程管理", 8, 1, 1024, "zz-mine", "1007", -1, 0, QString());
    // Compared by pointer below, so a button that was rebuilt with the same text would be noticed
    // too.
    const QList<QWidget *> before = card.findChildren<QWidget *>();
    QSignalSpy faces(card.actionArea(), &AppActionArea::faceChanged);
    for (int s : {1, 2, 4, 5, 7, 8, 12})
        emitChange("zz-other", s, 50);
    // One name extends the card's own and the next is a shortened form of it, so the card must
    // match the whole name, not a prefix.
    emitChange("zz-mine-2", 1);
    emitChange("zz-min", 1);
    QCOMPARE(faces.count(), 0);
    QCOMPARE(card.findChildren<QWidget *>(), before);
    QCOMPARE(face(card), QStringLiteral("安装"));
}

// An install or removal that takes another package along (a dependency)
// reports only its own package: the cards of the others follow the dpkg
// status at once, and so do cards made later.
void TestHotAppForm::packagesTakenAlongFollowDpkg()
{
    // Each stanza ends with an empty line, the separator in dpkg's status format, so stanzas can
    // simply be added together to make a file with several packages.
    auto stanza = [](const char *pkg) {
        return QByteArray("Package: ") + pkg
            + "\nStatus: install ok installed\nArchitecture: all\nVersion: 1.0-1\n\n";
    };
    const QString status = QStringLiteral("/var/lib/dpkg/status");
    QVERIFY(db->root().writeFile(status, stanza("zz-base")));
    HotAppForm app, dependency, unrelated;
    app.setInfo(g_defaultIcon, "视频剪辑", "剪辑", 8, 1, 1024, "zz-cut", "1010", -1, 0, QString());
    dependency.setInfo(g_defaultIcon, "视频播放器", "播放", 8, 1, 1024, "zz-play", "1008", -1, 0, QString());
    unrelated.setInfo(g_defaultIcon, "日历", "日程", 8, 1, 1024, "zz-cal", "1007", -1, 0, QString());
    QCOMPARE(face(dependency), QStringLiteral("安装"));
    QSignalSpy unrelatedFaces(unrelated.actionArea(), &AppActionArea::faceChanged);

    // Written before the signals go out, as a reading of dpkg prompted by them would otherwise
    // still find the old contents.
    QVERIFY(db->root().writeFile(status, stanza("zz-base") + stanza("zz-play") + stanza("zz-cut")));
    // The task manager's own install: the registry has the package first.
    LocalPkgManager::instance()->installedPkg(QStringLiteral("zz-cut"));
    for (int s : {TaskWaiting, TaskInstalling, TaskInstalled})
        emitChange("zz-cut", s);
    // No change is emitted for zz-play, so its card may follow a little later and is waited for
    // with the event loop running. The app's card had its own signal and needs no waiting.
    QTRY_COMPARE(face(dependency), QStringLiteral("打开"));
    QCOMPARE(face(app), QStringLiteral("打开"));
    HotAppForm later;
    later.setInfo(g_defaultIcon, "视频播放器", "播放", 8, 1, 1024, "zz-play", "1008", -1, 0, QString());
    QCOMPARE(face(later), QStringLiteral("打开"));

    // The removal of the dependency took the app along.
    QVERIFY(db->root().writeFile(status, stanza("zz-base")));
    LocalPkgManager::instance()->removedPkg(QStringLiteral("zz-play"));
    for (int s : {TaskRemoving, TaskRemoved})
        emitChange("zz-play", s);
    // The roles are swapped here: zz-play has the signals, and zz-cut is the one that must find
    // out from the status file.
    QTRY_COMPARE(face(app), QStringLiteral("安装"));
    QCOMPARE(face(dependency), QStringLiteral("安装"));
    // Covers the install and the removal: reading dpkg again must not redraw a card whose package
    // did not change.
    QCOMPARE(unrelatedFaces.count(), 0);
}

void TestHotAppForm::destroyedCardIsNeverCalled()
{
    auto *card = new HotAppForm;
    card->setInfo(g_defaultIcon, "日历", "日程管理", 8, 1, 1024, "zz-gone", "1007", -1, 0, QString());
    HotAppForm survivor;
    survivor.setInfo(g_defaultIcon, "日历", "日程管理", 8, 1, 1024, "zz-gone", "1007", -1, 0, QString());
    // The survivor has the same package, so its ring below proves that the changes really were
    // delivered after this card had gone.
    delete card;
    emitChange("zz-gone", 1);
    emitChange("zz-gone", 2, 10);
    QCOMPARE(face(survivor), QStringLiteral("ring"));

    // A card deleted by another card's handler of the same change.
    auto *victim = new HotAppForm;
    // Filled after the survivor. Qt calls slots in the order they were connected, so the
    // survivor's handler runs first and the victim is deleted in the middle of the emission.
    victim->setInfo(g_defaultIcon, "日历", "日程管理", 8, 1, 1024, "zz-gone", "1007", -1, 0, QString());
    // The lambda holds a reference to a local variable, so it must be disconnected before this
    // function returns. Setting the pointer to null makes a second call harmless and lets the test
    // see that the deletion took place.
    QMetaObject::Connection c = connect(survivor.actionArea(), &AppActionArea::faceChanged, this,
                                        [&victim] { delete victim; victim = nullptr; });
    emitChange("zz-gone", 4);
    disconnect(c);
    QVERIFY(!victim);
    QCOMPARE(face(survivor), QStringLiteral("安装中..."));
}

void TestHotAppForm::fillingShowsTextsAndStars()
{
    HotAppForm card;
    QSignalSpy detail(&card, &HotAppForm::switchToAppDetailPage);
    card.setInfo(g_defaultIcon, "<b>日历</b>", "日程<i>管理</i>", 7, 1, 1024, "zz-fill", "1007", -1, 0, QString());
    // Needed for the last check as well: isVisible() is false for every child of a window that is
    // not shown, so without this the split line would pass even if it were never hidden.
    card.show();
    auto *name = card.findChild<ElidedLabel *>("hotDetailAppName_label");
    QCOMPARE(name->rawText(), QStringLiteral("<b>日历</b>"));
    QCOMPARE(name->textFormat(), Qt::PlainText);
    QCOMPARE(card.findChild<QWidget *>("appStar_widget")->findChildren<QPushButton *>().size(), 5);
    QCOMPARE(card.appInfo().pkgName, QStringLiteral("zz-fill"));
    QCOMPARE(card.appInfo().summary, QStringLiteral("日程<i>管理</i>"));
    QTest::mouseClick(card.findChild<QPushButton *>("hotAppDetail_pushButton"), Qt::LeftButton);
    QCOMPARE(detail.count(), 1);
    QCOMPARE(detail.at(0).at(0).toString(), QStringLiteral("1007"));
    card.hideSplitLine();
    QVERIFY(!card.findChild<QWidget *>("spiter_line")->isVisible());
}

void TestHotAppForm::screenshot()
{
    ZZ_SKIP_UNLESS_X11();
    WidgetShots::applyAppStyle();
    QWidget page;
    page.setStyleSheet("QWidget#page{background:#FFFFFF;}");
    // The style rule above selects by this name, which keeps the white background on the page and
    // off the cards inside it.
    page.setObjectName("page");
    auto *grid = new QGridLayout(&page);
    struct Face { const char *pkg; const char *name; int method; QList<int> states; int progress; };
    const QList<Face> faces{
        {"zz-s0", "日历", -1, {}, 0},
        {"zz-s1", "一个名字非常非常非常长的文本编辑器", -1, {5}, 0},
        {"zz-s2", "音乐播放器", -1, {1, 2}, 25},
        {"zz-s3", "图像处理", -1, {4}, 0},
        {"zz-s4", "视频剪辑", -1, {7}, 0},
        {"zz-s5", "系统工具", 3, {5}, 0},
    };
    int i = 0;
    for (const Face &f : faces) {
        auto *card = new HotAppForm(&page);
        card->setInfo(g_defaultIcon, f.name, "一行简介，说明这个应用能做什么，写得很长很长", 2 * i + 1, 1, 1024,
                      f.pkg, "1", f.method, 0, QString());
        // Every card has a package of its own, so these changes leave the cards already in the
        // grid as they are.
        for (int s : f.states)
            emitChange(f.pkg, s, f.progress);
        // Two cards to a row: the fourth, with i = 3, goes to row 1, column 1. The page is their
        // parent and deletes them.
        grid->addWidget(card, i / 2, i % 2);
        ++i;
    }
    WidgetShots::save(&page, "app-cards-faces");
    // The style sheet belongs to the whole application and would otherwise stay on after this
    // test.
    qApp->setStyleSheet(QString());
}

ZZ_WIDGETS_TEST_MAIN(TestHotAppForm)
#include "TestHotAppForm.moc"
