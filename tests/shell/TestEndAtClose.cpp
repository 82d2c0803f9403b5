// The end that begins when the client's last window closes, as the client
// program runs it, with a large picture arriving from the sample store
// server: the event loop returns without handling what was queued after the
// close (the picture's answer, copied off the window's thread, included),
// the pools take no more work, and the application then ends with those
// events still queued. The close is one-way for the whole process, so the
// suite holds one case.
#include "client/common/threadends.h"
#include "client/server/net/qtnetworkbackend.h"
#include "client/shell/clientwindow.h"
#include "tests/support/craftedpictures.h"
#include "tests/support/sampleserver.h"
#include "tests/support/testmain.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

class TestEndAtClose : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void loopReturnsWithoutWhatWasQueued();

private:
    QTemporaryDir m_cacheHome;
    QtNetworkBackend m_backend;
    QScopedPointer<SampleServer> m_server;
};

void TestEndAtClose::initTestCase()
{
    QVERIFY(m_cacheHome.isValid());
    qputenv("XDG_CACHE_HOME", m_cacheHome.path().toUtf8());
    m_server.reset(new SampleServer);
    QVERIFY(m_server->start());
    NetworkBackend::install(&m_backend);
}

// The window closes once a picture's body has been copied and its answer
// queued here; the close first queues more work, as anything arriving
// meanwhile would be. The application's end afterwards (the suite's main)
// finds both still queued.
void TestEndAtClose::loopReturnsWithoutWhatWasQueued()
{
    QVERIFY(m_server->setFaultBody(QStringLiteral("/images/*"), CraftedPictures::flatPng(2048, 2048)));
    const QString url = m_server->baseUrl() + QStringLiteral("/images/closing.png");
    auto *window = new QWidget; // the frame goes before the application, as in the program
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCoreApplication::processEvents();
    beginEndAtLastClose(qApp);

    int queuedRan = 0;
    int handedOver = 0;
    QNetworkAccessManager *manager = QtNetworkBackend::pictureManager();
    connect(manager, &QNetworkAccessManager::finished, this, [&](QNetworkReply *reply) {
        if (reply->url().toString() != url)
            return;
        QMetaObject::invokeMethod(window, [&] {
            QVERIFY(QtNetworkBackend::waitForBodyCopies(30000));
            QMetaObject::invokeMethod(window, [&] { ++queuedRan; }, Qt::QueuedConnection);
            window->close();
        }, Qt::QueuedConnection);
    }, Qt::DirectConnection);
    FetchRequest request;
    request.url = url;
    request.maxBytes = 16 * 1024 * 1024;
    request.pictureCache = true;
    QVERIFY(m_backend.fetch(request, this, [&](const FetchAnswer &) { ++handedOver; }));

    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!window->isVisible());
    QVERIFY(ThreadEnds::endBegun());
    QCOMPARE(queuedRan, 0);
    QCOMPARE(handedOver, 0);
    delete window;
}

ZZ_TEST_MAIN(TestEndAtClose)
#include "TestEndAtClose.moc"
