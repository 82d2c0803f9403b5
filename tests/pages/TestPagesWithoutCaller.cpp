// The group overview page and the checker, which nothing opens yet: the
// overview's boxes against the sample store server and its two card
// layouts; the checker's results and that it starts its script without a
// shell.
#include "client/pages/common/appbox.h"
#include "client/pages/uncalled/checker.h"
#include "client/pages/uncalled/swserialappw.h"
#include "client/widgets/hotappform.h"
#include "tests/support/sampleserver.h"
#include "tests/support/testenv.h"
#include "tests/support/testmain.h"
#include "tests/widgets/widgettestkit.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Children come in the order they were added, so last() on this list is the newest box; the layout
// test relies on that.
QList<AppBox *> boxes(const SwSerialAppW &page)
{
    return page.boxArea()->findChildren<AppBox *>(QString(), Qt::FindDirectChildrenOnly);
}

// Ids count up from 1000, so the app at index 2 has id "1002", which the grid check looks for.
QVector<APPDETAILS> groupApps(const QString &groupId, int n)
{
    QVector<APPDETAILS> apps(n);
    for (int i = 0; i < n; ++i) {
        apps[i].groupId = groupId;
        apps[i].id = QString::number(1000 + i);
        apps[i].software = QStringLiteral("zz-app-%1").arg(i);
        apps[i].title = QStringLiteral("应用%1").arg(i);
    }
    return apps;
}

// isHidden() is true only for a line hidden explicitly. The pages here are never shown, so
// isVisible() would be false for each line and tell nothing apart.
QList<bool> linesHidden(AppBox *box)
{
    QList<bool> out;
    for (HotAppForm *card : box->content()->findChildren<HotAppForm *>())
        out << card->findChild<QFrame *>(QStringLiteral("spiter_line"))->isHidden();
    return out;
}

// Replaces an earlier script. Closing flushes the body before the checker can run it, and the
// owner's execute bit lets it be started as a program.
bool writeScript(const QString &dir, const QByteArray &body)
{
    QFile f(dir + QStringLiteral("/check.sh"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write("#!/bin/sh\n" + body);
    f.close();
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

// The tests share only the temporary root and the sample server; each one builds its own page or
// Checker.
class TestPagesWithoutCaller : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void overviewShowsOneBoxPerGroup();
    void overviewCardLayouts();
    void checkerResults();
    void checkerStartsItsScriptWithoutAShell();

private:
    // Declared before the server, so it is destroyed after it: members go in reverse order.
    std::unique_ptr<TestEnv::TempRoot> root;
    std::unique_ptr<SampleServer> server;
};

void TestPagesWithoutCaller::initTestCase()
{
    WidgetTestKit::useInertTaskManager();
    root = std::make_unique<TestEnv::TempRoot>();
    QVERIFY(QDir().mkpath(root->appDir()));
    server = std::make_unique<SampleServer>(QStringList{QStringLiteral("--no-repo")});
    QVERIFY(server->start(120000));
    QVERIFY(server->writeServerConfig(root->appDir()));
}

void TestPagesWithoutCaller::overviewShowsOneBoxPerGroup()
{
    SwSerialAppW page;
    QSignalSpy groupPage(&page, &SwSerialAppW::sigGoToAppTypeAllPage);
    QSignalSpy detail(&page, &SwSerialAppW::sigGoToAppDetailPage);
    page.refresh(QStringLiteral("ignored"));
    // The sample server's five groups of type 2.
    QTRY_COMPARE(boxes(page).size(), 5);
    QStringList titles;
    for (AppBox *box : boxes(page)) {
        titles << box->title();
        const int cards = box->content()->findChildren<HotAppForm *>().size();
        QVERIFY(cards >= 1 && cards <= 6);
    }
    QVERIFY2(titles.contains(QStringLiteral("办公必备")), qPrintable(titles.join(',')));
    QVERIFY(!titles.contains(QString()));

    // Works because titles was filled in the order boxes() gives, so an index in one fits the
    // other.
    AppBox *office = boxes(page).at(titles.indexOf(QStringLiteral("办公必备")));
    office->findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
    QCOMPARE(groupPage.count(), 1);
    QCOMPARE(groupPage.first().at(0).toString(), QStringLiteral("2"));
    QCOMPARE(groupPage.first().at(1).toString(), QStringLiteral("办公必备"));
    HotAppForm *card = office->content()->findChildren<HotAppForm *>().first();
    // Emits the card's own signal, so what is checked is that the page passes it on, not how a
    // click is handled.
    emit card->switchToAppDetailPage(card->appId());
    QCOMPARE(detail.count(), 1);

    // A second load starts over: the old boxes go.
    page.refresh(QString());
    // Checked with no event loop in between: refresh() itself has to take the old boxes out before
    // it returns.
    QVERIFY(boxes(page).isEmpty());
    QTRY_COMPARE(boxes(page).size(), 5);
}

void TestPagesWithoutCaller::overviewCardLayouts()
{
    SwSerialAppW page;
    // The load gives the page its group names. Without it the box for group "2" below would have
    // no title to find.
    page.refresh(QString());
    QTRY_COMPARE(boxes(page).size(), 5);
    // boxes() returns a list of its own, so deleting a box, which takes it out of its parent, does
    // not disturb the loop.
    for (AppBox *box : boxes(page))
        delete box;

    QVector<APPDETAILS> three = groupApps(QStringLiteral("2"), 3);
    page.onDealWithSeriesALLList(three);
    AppBox *box = boxes(page).last();
    auto *grid = qobject_cast<QGridLayout *>(box->content()->layout());
    QVERIFY(grid);
    QCOMPARE(grid->columnCount(), 2);
    // Cards fill row by row: index 2 in two columns lands in row 1, column 0.
    QCOMPARE(qobject_cast<HotAppForm *>(grid->itemAtPosition(1, 0)->widget())->appId(), QStringLiteral("1002"));
    QCOMPARE(linesHidden(box), (QList<bool>{false, true, true}));
    QCOMPARE(box->title(), QStringLiteral("办公必备"));

    QVector<APPDETAILS> two = groupApps(QStringLiteral("999"), 2);
    page.onDealWithSeriesALLList(two);
    box = boxes(page).last();
    QVERIFY(qobject_cast<QHBoxLayout *>(box->content()->layout()));
    QCOMPARE(linesHidden(box), (QList<bool>{true, true}));
    QCOMPARE(box->title(), QString()); // a group the list did not name

    QVector<APPDETAILS> none;
    page.onDealWithSeriesALLList(none);
    // One box each from the calls with three and two apps; the empty list adds none.
    QCOMPARE(boxes(page).size(), 2);
}

void TestPagesWithoutCaller::checkerResults()
{
    const QString dir = root->appDir();
    // One Checker serves the whole test because it keeps its last value between calls.
    Checker checker;
    QFile::remove(dir + QStringLiteral("/check.sh"));
    QCOMPARE(checker.check(), 0); // no script yet
    // The blanks and the newline around the number must not spoil the conversion: "  42 " reads as
    // 42.
    QVERIFY(writeScript(dir, "echo '  42 '\n"));
    QCOMPARE(checker.check(), 42);
    // The output is converted as a whole, so a leading 7 does not count, and the result is 0
    // rather than the 42 from before.
    QVERIFY(writeScript(dir, "echo 7\necho done\n"));
    QCOMPARE(checker.check(), 0); // not a number
    // Brings the kept value back to 42, so the next two checks can tell a kept value from 0.
    QVERIFY(writeScript(dir, "echo 42\n"));
    QCOMPARE(checker.check(), 42);
    QVERIFY(writeScript(dir, "exit 3\n"));
    QCOMPARE(checker.check(), 42); // printed nothing: the previous value
    QFile::remove(dir + QStringLiteral("/check.sh"));
    QCOMPARE(checker.check(), 42); // missing script: the previous value
}

void TestPagesWithoutCaller::checkerStartsItsScriptWithoutAShell()
{
    // A directory name a shell would act on; run as a program it is a name.
    const QString dir = root->root() + QStringLiteral("/app dir;touch pwned;$(touch pwned2)");
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(writeScript(dir, "echo 5\n"));
    qputenv("ZUZUZOZO_APP_DIR", dir.toUtf8());
    Checker checker;
    const int result = checker.check();
    // Set back before the first comparison, since a failing QCOMPARE returns at once and would
    // leave the odd directory in place.
    qputenv("ZUZUZOZO_APP_DIR", root->appDir().toUtf8());
    QCOMPARE(result, 5);
    // A child process inherits this working directory, so a shell acting on the name would have
    // left its files here.
    const QString cwd = QDir::currentPath();
    QVERIFY(!QFile::exists(cwd + QStringLiteral("/pwned")));
    QVERIFY(!QFile::exists(cwd + QStringLiteral("/pwned2")));
}

ZZ_TEST_MAIN(TestPagesWithoutCaller)
#include "TestPagesWithoutCaller.moc"
