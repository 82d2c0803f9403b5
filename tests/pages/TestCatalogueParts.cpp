// The words a page shows for a failed load: only an HTTP answer with an error
// status counts as the server having answered.
#include "client/pages/common/catalogueparts.h"

#include <QNetworkReply>
#include <QtTest>

// Checks a plain mapping from an error code to a sentence: no server is started and no request is
// sent, the codes are passed in directly.
class TestCatalogueParts : public QObject
{
    Q_OBJECT
private slots:
    void loadFailureText_data();
    void loadFailureText();
};

// Rows fall into Qt's ranges of error codes. Connection, proxy and protocol errors mean no usable
// HTTP answer came; content errors and server errors, including the "unknown" one of each range,
// stand for an HTTP error status.
void TestCatalogueParts::loadFailureText_data()
{
    const QString answered = QStringLiteral("加载失败：服务器出错，稍后自动重试");
    const QString silent = QStringLiteral("加载失败：服务器没有应答，稍后自动重试");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("refused") << int(QNetworkReply::ConnectionRefusedError) << silent;
    QTest::newRow("time-out") << int(QNetworkReply::TimeoutError) << silent;
    QTest::newRow("unavailable") << int(QNetworkReply::UnknownNetworkError) << silent;
    QTest::newRow("proxy") << int(QNetworkReply::ProxyConnectionRefusedError) << silent;
    QTest::newRow("not found") << int(QNetworkReply::ContentNotFoundError) << answered;
    QTest::newRow("body refused") << int(QNetworkReply::UnknownContentError) << answered;
    QTest::newRow("protocol unknown") << int(QNetworkReply::ProtocolUnknownError) << silent;
    QTest::newRow("protocol invalid") << int(QNetworkReply::ProtocolInvalidOperationError) << silent;
    QTest::newRow("protocol failure") << int(QNetworkReply::ProtocolFailure) << silent;
    QTest::newRow("500") << int(QNetworkReply::InternalServerError) << answered;
    QTest::newRow("unknown server error") << int(QNetworkReply::UnknownServerError) << answered;
    // This code is no QNetworkReply value here but the client's own constant, and its sentence
    // names no cause, neither a silent server nor a failing one.
    QTest::newRow("cause unknown") << CatalogueParts::kUnknownFailureCode
                                   << QStringLiteral("加载失败，稍后自动重试");
}

void TestCatalogueParts::loadFailureText()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(CatalogueParts::loadFailureText(code), text);
}

// A core application is enough, so the test runs without a display.
QTEST_GUILESS_MAIN(TestCatalogueParts)
#include "TestCatalogueParts.moc"
