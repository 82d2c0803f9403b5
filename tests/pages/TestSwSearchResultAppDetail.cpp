// The search result row with the real task manager (no package script, no
// bus): its faces for apps and drivers, the reused install button, and what
// it shows of the record.
#include "client/pages/catalogue/swsearchresultappdetail.h"
#include "client/package/taskmanager.h"
#include "client/server/sysinfo.h"
#include "client/base/clientglobals.h"
#include "client/widgets/cardstate.h"
#include "client/widgets/cuspushbutton.h"
#include "client/widgets/elidedlabel.h"
#include "client/widgets/ringprocessbutton.h"
#include "tests/database/daofixture.h"
#include "tests/widgets/widgetshots.h"
#include "tests/widgets/widgettestkit.h"

#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// The short name of what the state area now shows: "ring" for the download ring, otherwise the
// wording on the button or label, such as "安装". The tests compare faces through this instead of
// digging for widgets.
QString face(swSearchResultAppDetail &row)
{
    return WidgetTestKit::faceOf(row.stateArea());
}

// Gives the row its record. It has to run before emitChange, since the row can only match a report
// to the package name it was given here. The size 1536000, the id "1007" and the installed count 0
// are read back in fillingShowsSizeAndElidedCategory, so change them together.
void fill(swSearchResultAppDetail &row, const QString &pkg, bool driver, int method,
          const QString &category = QStringLiteral("办公"))
{
    row.setInfo(QStringLiteral("日程日历"), QStringLiteral("日程管理"), 1536000, category, 7, pkg, g_defaultIcon,
                QStringLiteral("1007"), driver, method, 0, QString());
}

// Emits the manager's own signal by hand, so the row sees a report although no task exists. The
// tests read the face right after the call, which holds as long as the row handles the signal
// directly and not through the event queue.
void emitChange(const QString &pkg, int state, int progress = 0)
{
    emit TaskManager::instance()->dataChanged(pkg, state, progress, 0);
}

} // namespace

// The rows are driven in two ways: most tests fake reports with emitChange, while the last two
// click the install button and watch what the real manager emits. The manager is shared by all
// tests, so each uses a package name of its own.
class TestSwSearchResultAppDetail : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void faces_data();
    void faces();
    void installButtonIsReusedOtherPartsGoLater();
    void deleteClickReplacesItsOwnButton();
    void fillingShowsSizeAndElidedCategory();
    void driverInstallGoesToTheTaskManager();
    void invalidPackageNameStartsNothing();

private:
    std::unique_ptr<DaoFixture> db;
};

void TestSwSearchResultAppDetail::initTestCase()
{
    WidgetShots::init();
    db = std::make_unique<DaoFixture>();
    QVERIFY(db->isValid());
    // Asked for before this class first touches instance(), so that the manager used below is the
    // inert one.
    WidgetTestKit::useInertTaskManager();
    TaskManager::instance();
}

void TestSwSearchResultAppDetail::faces_data()
{
    QTest::addColumn<bool>("driver");
    QTest::addColumn<int>("method");
    QTest::addColumn<QList<int>>("states"); // task states sent in turn
    QTest::addColumn<QString>("expected");
    QTest::newRow("app, no task") << false << 0 << QList<int>() << "安装";
    QTest::newRow("app installed") << false << 0 << QList<int>{4, 5} << "打开";
    // Differs from the row above in the method alone: after the same states 4 and 5, method 0
    // gives "打开" and method 3 only the label "已安装".
    QTest::newRow("app installed, nothing to open") << false << 3 << QList<int>{4, 5} << "已安装";
    QTest::newRow("driver installed") << true << -1 << QList<int>{4, 5} << "已安装";
    QTest::newRow("driver, no task") << true << -1 << QList<int>() << "安装";
    QTest::newRow("downloading") << false << 0 << QList<int>{1, 2} << "ring";
    QTest::newRow("installing") << true << -1 << QList<int>{2, 4} << "安装中...";
    QTest::newRow("removing") << false << 0 << QList<int>{5, 7} << "卸载中...";
    // A cancelled download falls back to the face of an app without a task.
    QTest::newRow("cancelled") << false << 0 << QList<int>{2, 12} << "安装";
}

void TestSwSearchResultAppDetail::faces()
{
    QFETCH(bool, driver);
    QFETCH(int, method);
    QFETCH(QList<int>, states);
    QFETCH(QString, expected);
    swSearchResultAppDetail row;
    fill(row, QStringLiteral("zz-face"), driver, method);
    // Every state goes out with progress 40, but only the face after the last one is compared.
    for (int s : states)
        emitChange(QStringLiteral("zz-face"), s, 40);
    QCOMPARE(face(row), expected);
}

void TestSwSearchResultAppDetail::installButtonIsReusedOtherPartsGoLater()
{
    swSearchResultAppDetail row;
    fill(row, QStringLiteral("zz-reuse"), false, 0);
    CusPushButton *install = row.installButton();
    emitChange(QStringLiteral("zz-reuse"), 2, 30);
    // A QPointer turns null when its object is deleted, which is how the test tells "hidden" from
    // "gone".
    QPointer<RingProcessButton> ring = row.ringButton();
    QVERIFY(ring);
    QCOMPARE(ring->progress(), 30.f);
    emitChange(QStringLiteral("zz-reuse"), 4);
    QCOMPARE(face(row), QStringLiteral("安装中..."));
    // Taken out of the area at once, deleted by the event loop.
    QVERIFY(ring && ring->isHidden());
    QTRY_VERIFY(!ring);
    QPointer<QLabel> label = row.stateArea()->findChild<QLabel *>(QStringLiteral("state_label"));
    emitChange(QStringLiteral("zz-reuse"), 12);
    QCOMPARE(face(row), QStringLiteral("安装"));
    QTRY_VERIFY(!label);
    QCOMPARE(row.installButton(), install);
    QCOMPARE(install->parentWidget(), row.stateArea());
    // The row is never shown here, so isVisible() would be false regardless; isVisibleTo() asks
    // whether the button would appear along with the row.
    QVERIFY(install->isVisibleTo(&row));
    // The search is recursive, so a ring or label left behind anywhere in the area would raise the
    // count above 1.
    QCOMPARE(row.stateArea()->findChildren<QWidget *>().size(), 1);
}

// The delete button replaces the face from inside its own click: it must
// outlive the click, and the row shows "安装" at once.
void TestSwSearchResultAppDetail::deleteClickReplacesItsOwnButton()
{
    swSearchResultAppDetail row;
    fill(row, QStringLiteral("zz-delete"), false, 0);
    emitChange(QStringLiteral("zz-delete"), 3);
    QCOMPARE(face(row), QStringLiteral("ring"));
    QPointer<QPushButton> remove = row.stateArea()->findChild<QPushButton *>(QStringLiteral("delete_pushButton"));
    QVERIFY(remove);
    // click() runs the handler before it returns, so the next line sees the new face while the
    // button itself still awaits deletion.
    remove->click();
    QCOMPARE(face(row), QStringLiteral("安装"));
    QTRY_VERIFY(!remove);
}

void TestSwSearchResultAppDetail::fillingShowsSizeAndElidedCategory()
{
    swSearchResultAppDetail row;
    const QString category = QStringLiteral("一个非常非常非常长的软件分类名称");
    fill(row, QStringLiteral("zz-fill"), false, 0, category);
    row.resize(784, 55);
    row.show();
    // Widths and elided text are only settled once the shown window has been laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&row, ZzWaitBounds::kMinimumMs));
    auto *size = row.findChild<QLabel *>(QStringLiteral("appSize_lable"));
    QCOMPARE(size->text(), formatSize(1536000));
    auto *cate = row.findChild<ElidedLabel *>(QStringLiteral("cate_lable"));
    QCOMPARE(cate->width(), 100);
    QCOMPARE(cate->rawText(), category);
    QVERIFY(cate->text() != category);
    // U+2026 is the ellipsis: the text was shortened to the 100 pixels, while rawText() keeps the
    // full category.
    QVERIFY(cate->text().endsWith(QChar(0x2026)));
    QCOMPARE(row.info().id, QStringLiteral("1007"));
    QCOMPARE(row.info().size, 1536000);
    QCOMPARE(row.info().installed, 0);
}

void TestSwSearchResultAppDetail::driverInstallGoesToTheTaskManager()
{
    swSearchResultAppDetail row;
    fill(row, QStringLiteral("zz-drv-nothere"), true, -1);
    QSignalSpy changes(TaskManager::instance(), &TaskManager::dataChanged);
    QCOMPARE(face(row), QStringLiteral("安装"));
    row.installButton()->click();
    QVERIFY(!changes.isEmpty());
    QCOMPARE(changes.first().at(0).toString(), QStringLiteral("zz-drv-nothere"));
    // The first report is state 1, waiting, so the click queued a task and did not install
    // directly.
    QCOMPARE(changes.first().at(1).toInt(), 1);
    // Leaves no queued task behind for the next test.
    TaskManager::instance()->cancelTask(QStringLiteral("zz-drv-nothere"));
}

void TestSwSearchResultAppDetail::invalidPackageNameStartsNothing()
{
    swSearchResultAppDetail row;
    fill(row, QStringLiteral("../../etc"), false, 0);
    row.show();
    // No action at all: neither "安装" nor any other face.
    auto *area = row.findChild<QWidget *>(QStringLiteral("app_state_widget"));
    for (QWidget *w : area->findChildren<QWidget *>())
        QVERIFY2(!w->isVisibleTo(area), qPrintable(w->objectName()));
    QSignalSpy changes(TaskManager::instance(), &TaskManager::dataChanged);
    // click() also works on a hidden button as long as it is enabled, so hiding the button would
    // not by itself keep the count at 0.
    row.installButton()->click();
    QCOMPARE(changes.count(), 0);
}

ZZ_WIDGETS_TEST_MAIN(TestSwSearchResultAppDetail)
#include "TestSwSearchResultAppDetail.moc"
