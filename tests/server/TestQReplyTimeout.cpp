/*
 * Runs a reply timeout guard against a local server, once on a path set to hang and once on the
 * same path answering normally. The first test follows the order of signals from the abort to the
 * deletion. The second lets the reply finish, then fires the guard's slot by hand and checks that
 * the reply is left as it was. Both share one server, so the fault set by the first test has to be
 * cleared before the second runs.
 */
#include "client/server/net/qreplytimeout.h"
#include "tests/support/sampleserver.h"
#include "tests/support/testmain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

class TestQReplyTimeout : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void abortsReplyThatNeverAnswers();
    void leavesFinishedReplyAlone();

private:
    QScopedPointer<SampleServer> m_server;
    const QString m_path = QStringLiteral("/VAM_DudoDavuDevozu/software/checkNet");
};

void TestQReplyTimeout::initTestCase()
{
    m_server.reset(new SampleServer);
    QVERIFY(m_server->start());
}

void TestQReplyTimeout::abortsReplyThatNeverAnswers()
{
    QVERIFY(m_server->setFault(m_path, QStringLiteral("hang")));
    QNetworkAccessManager manager;
    QPointer<QNetworkReply> reply = manager.get(QNetworkRequest(QUrl(m_server->baseUrl() + m_path)));
    auto *guard = new QReplyTimeout(reply, 300);
    QCOMPARE(guard->parent(), reply.data());

    QStringList order;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    // Copy the error inside the slot, because the reply is gone by the end of the test.
    connect(reply, &QNetworkReply::finished, this, [&] {
        order << QStringLiteral("finished");
        error = reply->error();
    });
    connect(guard, &QReplyTimeout::timeout, this, [&] { order << QStringLiteral("timeout"); });

    QElapsedTimer clock;
    clock.start();
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), 2, 5000);
    // The clock starts later than the guard was made, so 50 ms of slack are left below its 300 ms.
    QVERIFY(clock.elapsed() >= 250);
    QCOMPARE(order, (QStringList{QStringLiteral("finished"), QStringLiteral("timeout")}));
    QCOMPARE(error, QNetworkReply::OperationCanceledError);
    // The guard scheduled the reply for deletion, and went with it.
    QTRY_VERIFY(reply.isNull());
    m_server->clearFaults();
}

void TestQReplyTimeout::leavesFinishedReplyAlone()
{
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(m_server->baseUrl() + m_path)));
    // Long enough for a local answer on a busy machine.
    auto *guard = new QReplyTimeout(reply, 60000);
    QSignalSpy timeouts(guard, &QReplyTimeout::timeout);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(60000));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QPointer<QNetworkReply> alive(reply);
    // The guard's time is up: its timer's own slot, then any deletion it
    // scheduled.
    QVERIFY(QMetaObject::invokeMethod(guard, "onTimeout"));
    // deleteLater() just posts an event; delivering it here makes a scheduled deletion show up in
    // alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(timeouts.count(), 0);
    QVERIFY(!alive.isNull());
    delete reply;
}

ZZ_TEST_GUILESS_MAIN(TestQReplyTimeout)
#include "TestQReplyTimeout.moc"
