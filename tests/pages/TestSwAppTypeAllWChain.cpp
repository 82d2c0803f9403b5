// "一键安装" of the group page on the whole install chain, as a desktop user
// runs it: the real task manager in this process, the real system service on
// a private bus, the sample store server with its apt repository, and the
// package script through the stub launcher.
#include "client/package/taskmanager.h"
#include "client/pages/groups/serialappwithcheckboxform.h"
#include "client/pages/groups/swapptypeallw.h"
#include "client/base/shellresources.h"
#include "client/widgets/appactionarea.h"
#include "tests/package/installchainfixture.h"
#include "tests/pages/taskwindowfixture.h"
#include "tests/support/testmain.h"
#include "tests/widgets/widgettestkit.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

const QString kApi = QStringLiteral("/VAM_DudoDavuDevozu");
const QString kGroupApps = kApi + QStringLiteral("/software/group/queryAllSoftwareListByGroupId");

// Stays 0 if the task manager reports nothing for the package, which is what the tests expect of
// apps that were not started.
int stateOf(const QString &pkg)
{
    int installed = 0, state = 0;
    TaskManager::instance()->getTaskStatus(pkg, &installed, &state);
    return state;
}

// Accepts a null card and gives an empty text, so a check that polls while the cards are being
// replaced goes on instead of crashing.
QString face(SerialAppWithCheckBoxForm *card)
{
    return card ? WidgetTestKit::face(card->actionArea()) : QString();
}

} // namespace

// The fixture, and with it the installed packages, lasts through all tests, which run in the order
// declared; only the page is new each time. Each test therefore installs apps that no earlier one
// has touched: 1004 and 1007, then 1003, while 1005 must stay uninstalled.
class TestSwAppTypeAllWChain : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void oneKeyInstallInstallsTheCheckedApps();
    void appWithANoticeIsSkippedAndItsNoticeShown();
    void aptUpdateRunningInstallsNothing();

private:
    SerialAppWithCheckBoxForm *card(const QString &id) const;
    void open(const QString &groupId, const QString &name, int count);
    QJsonObject appRecord(const QString &id);
    void clickInstall();

    // Declared before the page, so the page is destroyed while the chain still exists.
    InstallChainFixture chain;
    std::unique_ptr<SwAppTypeAllW> page;
};

void TestSwAppTypeAllWChain::initTestCase()
{
    initShellResources();
    QString problem;
    QVERIFY2(chain.setUp(&problem), qPrintable(problem));
    // The first call creates the task manager, so it comes after the chain is up.
    TaskManager::instance();
}

void TestSwAppTypeAllWChain::init()
{
    chain.server().clearFaults();
    page.reset(new SwAppTypeAllW);
    page->resize(900, 700);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get(), ZzWaitBounds::kMinimumMs));
}

// Looks the card up by id on each call, because a reload replaces the card objects and a kept
// pointer would go stale. Returns null while no card has that id.
SerialAppWithCheckBoxForm *TestSwAppTypeAllWChain::card(const QString &id) const
{
    for (SerialAppWithCheckBoxForm *c : page->cards()) {
        if (c->appId() == id)
            return c;
    }
    return nullptr;
}

void TestSwAppTypeAllWChain::open(const QString &groupId, const QString &name, int count)
{
    page->loadGroup(groupId, name, chain.server().baseUrl() + QStringLiteral("/images/groups/%1.png").arg(groupId));
    QTRY_COMPARE_WITH_TIMEOUT(page->cards().size(), count, 60000);
}

// Fetches the server's own record of an app, for building a group reply. A failed request gives an
// empty object, not an error.
QJsonObject TestSwAppTypeAllWChain::appRecord(const QString &id)
{
    QByteArray body;
    chain.server().request("GET", kApi + QStringLiteral("/software/getSoftwareById?id=") + id, &body);
    return QJsonDocument::fromJson(body).object().value(QStringLiteral("result")).toObject();
}

void TestSwAppTypeAllWChain::clickInstall()
{
    page->findChild<QPushButton *>(QStringLiteral("show_cate_all_serialApp_onkeyInstall_pushButton"))->click();
}

void TestSwAppTypeAllWChain::oneKeyInstallInstallsTheCheckedApps()
{
    open(QStringLiteral("2"), QStringLiteral("办公必备"), 8);
    card(QStringLiteral("1004"))->checkBox()->click();
    card(QStringLiteral("1007"))->checkBox()->click();

    // The checks survive the reload of a change to three columns.
    const int margins = page->width() - page->gridWidth();
    // Leaves the grid 3 * 380 = 1140 wide, just enough for three columns.
    page->resize(1140 + margins, 700);
    auto *picture = page->findChild<QLabel *>(QStringLiteral("bigImage_label"));
    QTRY_COMPARE(picture->height(), 450);
    // The column count changes with the resize, before the reply, so the condition also asks for
    // the card and its check. The null test comes before the access, as the card may be missing
    // while polling.
    QTRY_VERIFY(page->cards().size() == 8 && page->columns() == 3 && card("1004") && card("1004")->isChecked());
    QVERIFY(card(QStringLiteral("1007"))->isChecked());
    QCOMPARE(page->checkedCards(), 2);

    clickInstall();
    // The checked apps become busy within the click itself, so their boxes are unchecked and
    // disabled before anything is installed.
    for (const char *id : {"1004", "1007"})
        QVERIFY(!card(id)->isCheckEnabled() && !card(id)->isChecked());
    QVERIFY(page->selection().isEmpty());
    // Both packages are really downloaded and installed, hence the limit of 240 seconds. The
    // button offers to open the app once that is done.
    QTRY_VERIFY_WITH_TIMEOUT(face(card("1004")) == "打开" && face(card("1007")) == "打开", 240000);
    // Asks the package database too, so the test does not rest on what the page displays.
    QCOMPARE(chain.apt().dpkgStatus(QStringLiteral("zz-pdfview")), QStringLiteral("install ok installed"));
    QCOMPARE(chain.apt().dpkgStatus(QStringLiteral("zz-calendar")), QStringLiteral("install ok installed"));
    for (const char *id : {"1004", "1007"})
        QVERIFY(!card(id)->isCheckEnabled() && !card(id)->isChecked());
    // Nothing else was touched.
    QCOMPARE(stateOf(QStringLiteral("zz-wordmill")), 0);
    // Eight apps less the two installed ones, whose boxes stay disabled.
    QCOMPARE(page->checkableCards(), 6);

    // Opened again, the installed apps start disabled.
    open(QStringLiteral("2"), QStringLiteral("办公必备"), 8);
    // These cards were made after the installation, so they must read the state when they are
    // created instead of hearing of it through a signal.
    QVERIFY(!card(QStringLiteral("1004"))->isCheckEnabled());
    QCOMPARE(face(card(QStringLiteral("1007"))), QStringLiteral("打开"));
}

void TestSwAppTypeAllWChain::appWithANoticeIsSkippedAndItsNoticeShown()
{
    // A group holding an app whose server notice forbids the single install.
    QJsonArray records{appRecord(QStringLiteral("1013")), appRecord(QStringLiteral("1003"))};
    // Makes sure the sample data still marks app 1013 as an exception; without that the test would
    // show nothing.
    QCOMPARE(records.at(0).toObject().value(QStringLiteral("isException")).toInt(), 1);
    QVERIFY(chain.server().setFaultBody(
        kGroupApps, QJsonDocument(QJsonObject{{"code", 200}, {"result", records}}).toJson()));
    open(QStringLiteral("99"), QStringLiteral("精选"), 2);
    // Select-all also takes the app with the notice; it is left out only when the installation
    // starts.
    page->findChild<QCheckBox *>(QStringLiteral("show_cate_all_serialApp_check_checkBox"))->click();
    QCOMPARE(page->checkedCards(), 2);

    // Must exist before the click, since the dialog's text is read as soon as the click returns.
    TaskWindowTest::DialogResponder responder;
    clickInstall();
    QCOMPARE(responder.texts.size(), 1);
    QVERIFY2(responder.texts.first().contains(QStringLiteral("该应用在部分机型上存在兼容问题。")),
             qPrintable(responder.texts.first()));
    // The skipped app gets no task and keeps its check, while the other app of the same click is
    // installed.
    QCOMPARE(stateOf(QStringLiteral("zz-rssreader")), 0);
    QVERIFY(card(QStringLiteral("1013"))->isChecked());
    QTRY_COMPARE_WITH_TIMEOUT(face(card(QStringLiteral("1003"))), QStringLiteral("打开"), 240000);
    QCOMPARE(chain.apt().dpkgStatus(QStringLiteral("zz-slidecraft")), QStringLiteral("install ok installed"));
    QVERIFY(chain.apt().dpkgStatus(QStringLiteral("zz-rssreader")).isEmpty());
}

void TestSwAppTypeAllWChain::aptUpdateRunningInstallsNothing()
{
    open(QStringLiteral("2"), QStringLiteral("办公必备"), 8);
    card(QStringLiteral("1005"))->checkBox()->click();
    TaskWindowTest::AptUpdateLookalike update;
    {
        // Root rights are held only within this block, for starting the process; the click below
        // runs without them.
        AsRoot root(chain);
        QVERIFY(update.start());
    }
    TaskWindowTest::DialogResponder responder;
    clickInstall();
    QCOMPARE(responder.texts.size(), 1);
    QVERIFY(responder.texts.first().contains(QStringLiteral("正在更新源，请稍候...")));
    QCOMPARE(stateOf(QStringLiteral("zz-notekeeper")), 0);
    // The check stays, so the same selection can be installed later with another click.
    QVERIFY(card(QStringLiteral("1005"))->isChecked());
    // The selection lists the apps by name, not by id or package.
    QCOMPARE(page->selection(), QStringList{card(QStringLiteral("1005"))->appInfo().name});
    // Stopping the process takes root rights again; this guard lasts until the function ends.
    AsRoot root(chain);
    update.stop();
}

ZZ_TEST_MAIN(TestSwAppTypeAllWChain)
#include "TestSwAppTypeAllWChain.moc"
