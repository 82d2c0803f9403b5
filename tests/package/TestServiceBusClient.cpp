// The service client against the real service on a private system bus.
#include "client/common/systempaths.h"
#include "client/package/qapt/servicebusclient.h"
#include "client/package/zebdbusclient.h"
#include "tests/service/servicefixture.h"
#include "tests/support/testmain.h"

#include <unistd.h>
#include <QDir>
#include <QtTest>

// Runs the blocking and the non-blocking client calls against one ServiceFixture, made in
// initTestCase and shared by the slots. The dbus* functions are checked against the token counter
// of processServiceClient(), while later slots build a ServiceBusClient of their own so that its
// count starts afresh. A slot that stops the service or writes a wrong client.conf restores it at
// its end, because the next slot needs a running service and the valid pair.
class TestServiceBusClient : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void oneTokenForTheProcess();
    void execShellAnswers_data();
    void execShellAnswers();
    void serviceRestartKeepsToken();
    void serviceDownBeforeFirstCall();
    void refusedPairIsAskedAgain();
    void installedAppLaterAnswers();

private:
    void writeClientConf(const QString &secret);
    ServiceFixture *service = nullptr;
};

// Writes through the fixture's root, so service must exist first. The file is replaced whole,
// which is how refusedPairIsAskedAgain swaps the secret under a living client.
void TestServiceBusClient::writeClientConf(const QString &secret)
{
    service->root().writeFile("/etc/zuzuzozo/client.conf",
                              "[service]\nappId=" + ServiceFixture::appId.toLatin1()
                                  + "\nappSecret=" + secret.toLatin1() + "\n");
}

void TestServiceBusClient::initTestCase()
{
    service = new ServiceFixture;
    writeClientConf(ServiceFixture::secret);
    QVERIFY(service->start());
}

void TestServiceBusClient::cleanupTestCase()
{
    delete service;
}

void TestServiceBusClient::oneTokenForTheProcess()
{
    QCOMPARE(dbusInstalledApp("zz-nothing"), 0);
    QCOMPARE(dbusRemovedApp("zz-nothing"), 0);
    QCOMPARE(dbusIgnoreAppUpgrade("zz-nothing", "2.0"), 0);
    QString out;
    QCOMPARE(dbusExecShell("rm -rf /nonexistent", out), 0);
    // Four calls of different kinds, one token request. dbusGetToken below then hands out the
    // token without raising the count.
    QCOMPARE(processServiceClient().tokenRequests(), 1);
    QVERIFY(!dbusGetToken().isEmpty());
    QCOMPARE(processServiceClient().tokenRequests(), 1);
}

void TestServiceBusClient::execShellAnswers_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("answer");
    const QString dir = SystemPaths::downloadDir(::geteuid()) + "/zz-gone";
    QTest::newRow("own download directory removed") << QString("rm -rf \"%1\"").arg(dir) << "yes";
    QTest::newRow("command that is not accepted") << "false" << "no";
    QTest::newRow("path outside the download directory") << "rm -rf /etc" << "no";
}

void TestServiceBusClient::execShellAnswers()
{
    QFETCH(QString, command);
    QFETCH(QString, answer);
    const QString dir = SystemPaths::downloadDir(::geteuid()) + "/zz-gone";
    // Made again for each row, so that its absence afterwards can only come from the command.
    QVERIFY(QDir().mkpath(dir));
    QString out;
    // 0 means only that the service answered; its verdict is in out. The refused command "false"
    // therefore also gives 0, with "no".
    QCOMPARE(dbusExecShell(command, out), 0);
    QCOMPARE(out, answer);
    // For "yes" both sides are false, as the directory is gone; for "no" both are true, as it was
    // left alone.
    QCOMPARE(QFileInfo::exists(dir), answer == "no");
}

void TestServiceBusClient::serviceRestartKeepsToken()
{
    ServiceBusClient client;
    QCOMPARE(client.installedApp("zz-nothing"), 0);
    QCOMPARE(client.tokenRequests(), 1);

    service->stop();
    QString out;
    // A service that is away gives -1 and some text in out, unlike a refusal, which gives 0 and
    // "no".
    QCOMPARE(client.execShell("rm -rf /nonexistent", out), -1);
    QVERIFY(!out.isEmpty());
    QCOMPARE(client.removedApp("zz-nothing"), -1);

    QVERIFY(service->start());
    QCOMPARE(client.removedApp("zz-nothing"), 0);
    // Still 1: the token obtained before the stop is accepted by the restarted service.
    QCOMPARE(client.tokenRequests(), 1);
}

void TestServiceBusClient::serviceDownBeforeFirstCall()
{
    service->stop();
    ServiceBusClient client;
    QString out;
    QCOMPARE(client.execShell("rm -rf /nonexistent", out), -1);
    QVERIFY(!out.isEmpty());
    QVERIFY(client.token().isEmpty());

    QVERIFY(service->start());
    QCOMPARE(client.installedApp("zz-nothing"), 0);
    QVERIFY(!client.token().isEmpty());
    // How many requests the failed attempts cost is left open; the check is only that one more
    // call adds none.
    const int asked = client.tokenRequests();
    QCOMPARE(client.installedApp("zz-nothing"), 0);
    QCOMPARE(client.tokenRequests(), asked);
}

void TestServiceBusClient::refusedPairIsAskedAgain()
{
    writeClientConf("FFFFFFFF.00000000000000000000000000000000");
    ServiceBusClient client;
    // Has to be registered before the call. Qt Test also fails the slot if the warning never
    // comes.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("dbus call installedApp failed, error:"));
    QCOMPARE(client.installedApp("zz-nothing"), -1);
    QString out;
    QCOMPARE(client.execShell("rm -rf /nonexistent", out), 0);
    QCOMPARE(out, QString("no"));
    // No token is kept from a refusal, so each of the two calls asked once. With the right secret
    // back, the same client asks a third time and succeeds.
    QCOMPARE(client.tokenRequests(), 2);
    writeClientConf(ServiceFixture::secret);
    QCOMPARE(client.installedApp("zz-nothing"), 0);
    QCOMPARE(client.tokenRequests(), 3);
}

// The record call that does not wait: its result comes on the context's
// thread, a failure as the blocking call reports it, and never to a context
// that is gone.
void TestServiceBusClient::installedAppLaterAnswers()
{
    ServiceBusClient client;
    QObject context;
    QList<int> results;
    const auto collect = [&results](int result) { results << result; };
    client.installedAppLater("zz-nothing", &context, collect);
    QTRY_COMPARE_WITH_TIMEOUT(results, QList<int>{0}, 60000);

    auto *gone = new QObject;
    QDBusPendingCall unanswered = client.installedAppLater("zz-nothing", gone, collect);
    // Deleted before the event loop can deliver the reply. Waiting for the reply and then
    // processing events gives a wrongly kept callback its chance to run; it would add a 0 and make
    // the last comparison see 0, 0, -1.
    delete gone;
    unanswered.waitForFinished();
    QCoreApplication::processEvents();

    service->stop();
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("dbus call installedApp failed, error:"));
    client.installedAppLater("zz-nothing", &context, collect);
    QTRY_COMPARE_WITH_TIMEOUT(results, (QList<int>{0, -1}), 60000);
    QVERIFY(service->start());
}

ZZ_TEST_GUILESS_MAIN(TestServiceBusClient)
#include "TestServiceBusClient.moc"
