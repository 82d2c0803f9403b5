// The list a page holds: which replies and failures count, what a failure
// does to the list shown, and the load's deadline.
#include "client/pages/common/listload.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

// A page of the apps or the drivers tab; "" is a page's one list.
queryPageListByID request(const QString &list, int pageNo, const QString &orderWay = QStringLiteral("star"))
{
    queryPageListByID r;
    r.list = list;
    r.orderWay = orderWay;
    r.pageNo = pageNo;
    r.pageSize = 10;
    r.searchName = QStringLiteral("zz");
    return r;
}

const queryPageListByID kShown = request(QString(), 1);

} // namespace

Q_DECLARE_METATYPE(ListLoad::Failure)

class TestListLoad : public QObject
{
    Q_OBJECT
private slots:
    void askThenFail_data();
    void askThenFail();
    void onlyWhatIsAskedIsAnswered();
    void bothTabsAnswerTheirOwnRequest();
    void deadlineEndsAnUnansweredLoad();
    void answeredOrAbandonedLoadHasNoDeadline();
    void withoutDeadlineTheLoadWaits();
};

// The page shows kShown, asks for `asked`, and `failed` fails.
void TestListLoad::askThenFail_data()
{
    QTest::addColumn<queryPageListByID>("asked");
    QTest::addColumn<queryPageListByID>("failed");
    QTest::addColumn<bool>("keeps");
    QTest::addColumn<ListLoad::Failure>("failure");
    QTest::addColumn<bool>("shownAfter");
    using F = ListLoad::Failure;
    QTest::newRow("reload fails") << kShown << kShown << true << F::KeepShown << true;
    QTest::newRow("next page fails") << request(QString(), 2) << request(QString(), 2) << false << F::Cleared
                                     << false;
    QTest::newRow("other order fails")
        << request(QString(), 1, QStringLiteral("size")) << request(QString(), 1, QStringLiteral("size")) << false
        << F::Cleared << false;
    QTest::newRow("late failure of the list shown")
        << request(QString(), 2) << kShown << false << F::Ignored << false;
    QTest::newRow("late failure of another page")
        << kShown << request(QString(), 3) << true << F::Ignored << true;
    // The same query for another tab is another list.
    QTest::newRow("same query, other tab")
        << request(QStringLiteral("apps"), 1) << request(QStringLiteral("drivers"), 1) << false << F::Ignored
        << false;
}

void TestListLoad::askThenFail()
{
    QFETCH(queryPageListByID, asked);
    QFETCH(queryPageListByID, failed);
    QFETCH(bool, keeps);
    QFETCH(ListLoad::Failure, failure);
    QFETCH(bool, shownAfter);
    ListLoad load;
    load.show(kShown);
    QCOMPARE(load.ask(asked), keeps);
    QCOMPARE(load.isShown(kShown), keeps);
    QCOMPARE(load.replyFailed(failed), failure);
    QCOMPARE(load.isShown(kShown), shownAfter);
    QVERIFY(!load.isAwaiting());
}

void TestListLoad::onlyWhatIsAskedIsAnswered()
{
    ListLoad load;
    load.ask(request(QString(), 1));
    load.ask(request(QString(), 2));
    QVERIFY(load.isAwaiting());
    QVERIFY(!load.answer(request(QString(), 1)));
    QVERIFY(!load.answerFor());
    QVERIFY(load.isAwaiting());
    QVERIFY(load.answer(request(QString(), 2)));
    QVERIFY(!load.isAwaiting());
    QCOMPARE(*load.answerFor(), request(QString(), 2));
    QCOMPARE(load.asked(), request(QString(), 2));
    // Asked again, the list waits for its new answer.
    load.ask(request(QString(), 2));
    QVERIFY(!load.answerFor());
    // A page with nothing shown clears whatever it failed with.
    QCOMPARE(load.loadFailed(), ListLoad::Failure::Cleared);
}

// One load asks for both tabs; each answer counts for its own tab only,
// and a later query of one tab leaves no answer of the other asked for.
void TestListLoad::bothTabsAnswerTheirOwnRequest()
{
    const queryPageListByID apps = request(QStringLiteral("apps"), 1);
    const queryPageListByID drivers = request(QStringLiteral("drivers"), 1);
    ListLoad load;
    QVERIFY(!load.ask(apps));
    load.askAlso(drivers);
    QVERIFY(load.answer(drivers));
    QVERIFY(load.isAwaiting());
    QVERIFY(!load.answerFor(QStringLiteral("apps")));
    QVERIFY(load.answer(apps));
    QVERIFY(!load.isAwaiting());
    QCOMPARE(*load.answerFor(QStringLiteral("apps")), apps);
    QCOMPARE(*load.answerFor(QStringLiteral("drivers")), drivers);
    load.show(apps);
    QVERIFY(load.showsAsked());

    const queryPageListByID nextDrivers = request(QStringLiteral("drivers"), 2);
    QVERIFY(!load.ask(nextDrivers));
    QVERIFY(!load.showsAsked());
    QVERIFY(!load.answerFor(QStringLiteral("apps")));
    QVERIFY(!load.answerFor(QStringLiteral("drivers")));
    QVERIFY(!load.answer(drivers));
    QVERIFY(!load.answerFor(QStringLiteral("drivers")));
}

void TestListLoad::deadlineEndsAnUnansweredLoad()
{
    ListLoad load;
    load.setDeadline(50);
    QSignalSpy timedOut(&load, &ListLoad::timedOut);
    load.ask(kShown, 2);
    QVERIFY(load.isUnderWay());
    load.answer(kShown);
    QVERIFY(timedOut.wait());
    QCOMPARE(timedOut.count(), 1);
    QVERIFY(!load.isAwaiting());
    QVERIFY(!load.isUnderWay());
    // The reply that comes after counts for nothing more.
    load.answer(kShown);
    QVERIFY(!load.isAwaiting());
}

// Once every reply came, or the page dropped the client that would bring
// them, the deadline no longer runs; the load stays under way until the
// page ends it.
void TestListLoad::answeredOrAbandonedLoadHasNoDeadline()
{
    ListLoad load;
    load.setDeadline(60000);
    auto *deadline = load.findChild<QTimer *>();
    QVERIFY(deadline);
    load.ask(kShown, 1);
    load.expectMore(2);
    QVERIFY(deadline->isActive());
    load.answer(kShown);
    load.replyFailed(kShown);
    QVERIFY(deadline->isActive());
    load.answer(kShown);
    QVERIFY(!deadline->isActive());
    QVERIFY(load.isUnderWay());
    load.end();
    QVERIFY(!load.isUnderWay());

    load.ask(kShown, 3);
    QVERIFY(deadline->isActive());
    load.abandon();
    QVERIFY(!deadline->isActive());
    QVERIFY(!load.isAwaiting());
}

// A page that sets no deadline waits for its requests' own time limits.
void TestListLoad::withoutDeadlineTheLoadWaits()
{
    ListLoad load;
    QSignalSpy timedOut(&load, &ListLoad::timedOut);
    load.ask(kShown);
    QVERIFY(!load.findChild<QTimer *>()->isActive());
    QCoreApplication::processEvents();
    QVERIFY(load.isAwaiting());
    QCOMPARE(timedOut.count(), 0);
}

QTEST_GUILESS_MAIN(TestListLoad)
#include "TestListLoad.moc"
