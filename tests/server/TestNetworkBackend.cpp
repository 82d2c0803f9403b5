#include "client/server/httpclient.h"
#include "client/server/networkbackend.h"
#include "client/server/webimage.h"
#include "tests/support/testmain.h"

#include <QTemporaryDir>
#include <QtTest>

// Without its network module the client still runs: every request fails as
// a network error, and the log says once why.
class TestNetworkBackend : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void requestFailsAndCompletes();
    void pictureFails();
    void checksFail();

private:
    QTemporaryDir m_dir;
};

void TestNetworkBackend::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString missing = m_dir.filePath(QStringLiteral("modules/network.so"));
    qputenv("ZUZUZOZO_NETWORK_MODULE", QFile::encodeName(missing));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^cannot load the network module %1: ")
                                                .arg(QRegularExpression::escape(missing))));
    QVERIFY(NetworkBackend::instance());
}

// Later requests say nothing more: an unexpected warning would fail them.
void TestNetworkBackend::requestFailsAndCompletes()
{
    int code = 0;
    bool completed = false;
    bool succeeded = false;
    HttpClient(QStringLiteral("http://127.0.0.1:9/none"))
        .success([&](const QString &) { succeeded = true; })
        .fail([&](const QString &, int failure) { code = failure; })
        .complete([&] { completed = true; })
        .get();
    QVERIFY(!completed); // later, from the event loop, as a reply would
    QTRY_VERIFY(completed);
    QCOMPARE(code, NetworkBackend::kUnavailableError);
    QVERIFY(!succeeded);
}

void TestNetworkBackend::pictureFails()
{
    WebImage image;
    QSignalSpy failed(&image, &WebImage::sigFailed);
    image.get(QStringLiteral("http://127.0.0.1:9/picture.png"));
    QVERIFY(failed.wait());
    QCOMPARE(failed.at(0).at(1).toInt(), NetworkBackend::kUnavailableError);
}

void TestNetworkBackend::checksFail()
{
    NetworkBackend *backend = NetworkBackend::instance();
    QVERIFY(!backend->heartbeat(QStringLiteral("127.0.0.1"), 9));
    QVERIFY(!backend->answers(QStringLiteral("http://127.0.0.1:9/")));
}

ZZ_TEST_GUILESS_MAIN(TestNetworkBackend)
#include "TestNetworkBackend.moc"
