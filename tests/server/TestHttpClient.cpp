/*
 * Each case builds a request by chained calls, lets its handlers write into a local variable,
 * sends, and spins the event loop until the outcome is in. It then compares the outcome and the
 * entry in the server's log, which init empties so that it holds just the requests of that case. A
 * request that was sent ends with success or fail, followed by complete. One that fails earlier,
 * on a local file, calls fail alone and before the sending call returns, so those cases check at
 * once and do not wait for done.
 */
#include "client/server/httpclient.h"
#include "tests/support/sampleserver.h"
#include "tests/support/testmain.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

// Drives the request builder against the sample store server and reads back,
// from the server's request log, exactly what went over the wire.
class TestHttpClient : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void getQuery_data();
    void getQuery();
    void getWithoutParamsAddsNoQuestionMark();
    void formBody_data();
    void formBody();
    void jsonBodyAndHeaders();
    void failureCodes_data();
    void failureCodes();
    void multiLineBodyIsJoined();
    void builderDestroyedRightAfterSending();
    void downloadWritesAndClosesBeforeReporting();
    void downloadFailureKeepsErrorPage();
    void downloadIntoMissingDirectory();
    void downloadWriteErrorIsFailure();
    void uploadParts_data();
    void uploadParts();
    void uploadMissingFile();

private:
    // Outcome of one request as the handlers saw it.
    struct Outcome {
        // Set by complete, which comes last, so waiting for it covers both success and failure. It
        // stays false when a request fails before it is sent.
        bool done = false;
        QStringList order;  // "success", "fail", "complete"
        QString text;
        // A QNetworkReply error number, or -1 for a local file error; not an HTTP status.
        int code = 0;
    };
    static void attach(HttpClient &client, Outcome *outcome);
    QString url(const QString &path) const { return m_server.baseUrl() + path; }
    QJsonObject onlyRequest() const;
    static QByteArray body(const QJsonObject &entry);
    static QStringList dispositions(const QByteArray &multipartBody);
    static bool openInThisProcess(const QString &path);

    SampleServer m_server;
    QTemporaryDir m_tmp;
};

void TestHttpClient::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    QVERIFY(m_server.start());
}

void TestHttpClient::init()
{
    m_server.clearLog();
    m_server.clearFaults();
}

// The handlers keep the raw pointer, so the Outcome has to live until complete has run, even when
// the builder is gone sooner.
void TestHttpClient::attach(HttpClient &client, Outcome *o)
{
    client.success([o](const QString &text) { o->order << "success"; o->text = text; })
        .fail([o](const QString &text, int code) { o->order << "fail"; o->text = text; o->code = code; })
        .complete([o] { o->order << "complete"; o->done = true; });
}

// With no request or several it prints the log and returns an empty object, so the caller's
// comparisons then fail with the reason visible above them.
QJsonObject TestHttpClient::onlyRequest() const
{
    const QJsonArray log = m_server.requestLog();
    if (log.size() != 1) {
        qWarning() << "expected one request, got" << log;
        return {};
    }
    return log.first().toObject();
}

QByteArray TestHttpClient::body(const QJsonObject &entry)
{
    return QByteArray::fromBase64(entry.value("body").toString().toLatin1());
}

// Collects the Content-Disposition values in the order of the parts. Header names are matched
// without regard to case, and trimmed() also removes the carriage return that splitting at line
// feeds leaves behind.
QStringList TestHttpClient::dispositions(const QByteArray &multipartBody)
{
    QStringList result;
    const QList<QByteArray> lines = multipartBody.split('\n');
    for (const QByteArray &line : lines) {
        if (line.toLower().startsWith("content-disposition:"))
            result << QString::fromUtf8(line.mid(int(strlen("content-disposition:")))).trimmed();
    }
    return result;
}

// Looks through the links in /proc/self/fd, which name the target of each open descriptor of the
// process; works on Linux only.
bool TestHttpClient::openInThisProcess(const QString &path)
{
    const QFileInfoList fds = QDir("/proc/self/fd").entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo &fd : fds) {
        // Link targets are absolute, so the path is made absolute before the comparison.
        if (fd.symLinkTarget() == QFileInfo(path).absoluteFilePath())
            return true;
    }
    return false;
}

using Params = QList<QPair<QString, QVariant>>;

void TestHttpClient::getQuery_data()
{
    // A list of pairs rather than a map, because order and repeated names are part of what is
    // tested; the map column goes through params().
    QTest::addColumn<Params>("params");
    QTest::addColumn<QVariantMap>("map");
    QTest::addColumn<QString>("query");

    QTest::newRow("blank is %20") << Params{{"searchName", "a b"}} << QVariantMap() << "searchName=a%20b";
    // A value that is already percent-encoded must not be encoded again, which would turn %E4 into
    // %25E4.
    QTest::newRow("pre-encoded value stays")
        << Params{{"searchName", "%E4%B8%AD%E6%96%87"}} << QVariantMap() << "searchName=%E4%B8%AD%E6%96%87";
    // A bare plus would be read as a blank by form decoding, so it has to go out as %2B; & and =
    // would otherwise split the value and # would end the query.
    QTest::newRow("plus is not a blank")
        << Params{{"searchName", "c++ &=#"}} << QVariantMap() << "searchName=c%2B%2B%20%26%3D%23";
    QTest::newRow("non-ascii is utf-8 encoded")
        << Params{{"q", QString::fromUtf8("中")}} << QVariantMap() << "q=%E4%B8%AD";
    QTest::newRow("insertion order, repeated name, integer")
        << Params{{"pageSize", 3}, {"id", "x"}, {"id", "y"}} << QVariantMap() << "pageSize=3&id=x&id=y";
    // QVariantMap is sorted by key, so categoryId comes first although pageSize is written first.
    // The single parameter z keeps its place before the map.
    QTest::newRow("map in key order after single params")
        << Params{{"z", "1"}}
        << QVariantMap{{"pageSize", 10}, {"categoryId", "7"}, {"pageNo", 1}, {"orderWay", "star"}}
        << "z=1&categoryId=7&orderWay=star&pageNo=1&pageSize=10";
}

void TestHttpClient::getQuery()
{
    QFETCH(Params, params);
    QFETCH(QVariantMap, map);
    QFETCH(QString, query);
    Outcome o;
    {
        // The builder lives only in this block and is destroyed before the reply is handled; the
        // Outcome outside it stays.
        HttpClient client(url("/VAM_DudoDavuDevozu/software/getSoftwareById"));
        for (const auto &p : params)
            client.param(p.first, p.second);
        if (!map.isEmpty())
            client.params(map);
        attach(client, &o);
        client.get();
    }
    QTRY_VERIFY_WITH_TIMEOUT(o.done, 10000);
    const QJsonObject request = onlyRequest();
    QCOMPARE(request.value("method").toString(), QStringLiteral("GET"));
    QCOMPARE(request.value("path").toString(), QStringLiteral("/VAM_DudoDavuDevozu/software/getSoftwareById"));
    QCOMPARE(request.value("query").toString(), query);
    QVERIFY(body(request).isEmpty());
    // Without a body there must be no content type either.
    QVERIFY(!request.value("headers").toObject().contains("Content-Type"));
}

void TestHttpClient::getWithoutParamsAddsNoQuestionMark()
{
    Outcome o;
    const QString target = url("/VAM_DudoDavuDevozu/software/advertise/queryAllList");
    // Matches the whole debug line, so even a lone question mark at the end of the address would
    // make the case fail.
    QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("[网址]") + target));
    // Only the beginning is matched here, as the reply text follows it.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^\\[结束\\] 成功: ")));
    HttpClient client(target);
    attach(client, &o);
    client.debug(true).get();
    QTRY_VERIFY_WITH_TIMEOUT(o.done, 10000);
    QCOMPARE(o.order, QStringList({"success", "complete"}));
    QCOMPARE(onlyRequest().value("query").toString(), QString());
}

void TestHttpClient::formBody_data()
{
    QTest::addColumn<QString>("verb");
    QTest::newRow("POST") << "POST";
    QTest::newRow("PUT") << "PUT";
    QTest::newRow("DELETE") << "DELETE";
}

// The same parameters and headers go through three verbs. In the body, values are encoded as in a
// query: encoded text stays, a+b c becomes a%2Bb%20c.
void TestHttpClient::formBody()
{
    QFETCH(QString, verb);
    Outcome o;
    HttpClient client(url("/VAM_DudoDavuDevozu/software/comment/add"));
    // Two header rules are set up here: the form type wins over a Content-Type given by the
    // caller, and a header set twice keeps its last value.
    client.param("content", "%E5%A5%BD")
        .param("star", 8)
        .param("username", "a+b c")
        .header("Content-Type", "text/plain")
        .header("X-Test", "first")
        .header("X-Test", "second");
    attach(client, &o);
    if (verb == "POST")
        client.post();
    else if (verb == "PUT")
        client.put();
    else
        client.remove();
    QTRY_VERIFY_WITH_TIMEOUT(o.done, 10000);

    const QJsonObject request = onlyRequest();
    const QJsonObject headers = request.value("headers").toObject();
    QCOMPARE(request.value("method").toString(), verb);
    QCOMPARE(request.value("query").toString(), QString());
    QCOMPARE(headers.value("X-Test").toString(), QStringLiteral("second"));
    QCOMPARE(headers.value("Content-Type").toString(), QStringLiteral("application/x-www-form-urlencoded"));
    // DELETE never sends its parameters.
    const QByteArray expectedBody = verb == "DELETE" ? QByteArray() : "content=%E5%A5%BD&star=8&username=a%2Bb%20c";
    QCOMPARE(body(request), expectedBody);
}

void TestHttpClient::jsonBodyAndHeaders()
{
    Outcome o;
    const QString json = QString::fromUtf8("{\"installData\":\"中\"}");
    HttpClient client(url("/VAM_DudoDavuDevozu/user/installHistory/getInstallData"));
    // Once a JSON text is set, it alone makes up the body and param values are left out; the
    // content type follows from json().
    client.param("ignored", "1").json(json).headers({{"arch", "x86_64"}, {"custom", "site-a"}});
    attach(client, &o);
    client.post();
    QTRY_VERIFY_WITH_TIMEOUT(o.done, 10000);
    const QJsonObject request = onlyRequest();
    const QJsonObject headers = request.value("headers").toObject();
    QCOMPARE(headers.value("Content-Type").toString(), QStringLiteral("application/json; charset=utf-8"));
    QCOMPARE(headers.value("arch").toString(), QStringLiteral("x86_64"));
    QCOMPARE(headers.value("custom").toString(), QStringLiteral("site-a"));
    QCOMPARE(body(request), json.toUtf8());
}

// The handler gets Qt's error numbers, which differ from the HTTP status: 404 arrives as 203 and
// 500 as 401. An empty fault marks the row where no server answers.
void TestHttpClient::failureCodes_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("code");
    QTest::newRow("500") << "500" << int(QNetworkReply::InternalServerError);
    QTest::newRow("404") << "404" << int(QNetworkReply::ContentNotFoundError);
    QTest::newRow("refused") << "" << int(QNetworkReply::ConnectionRefusedError);
}

void TestHttpClient::failureCodes()
{
    QFETCH(QString, fault);
    QFETCH(int, code);
    const QString path = "/VAM_DudoDavuDevozu/software/getSoftwareById";
    QString target = url(path);
    if (fault.isEmpty()) {
        // A port that was free a moment ago: nobody listens there.
        QTcpServer probe;
        // Without a port argument the system picks a free one; closing the socket again makes a
        // connection to it be refused.
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        target = QStringLiteral("http://127.0.0.1:%1%2").arg(probe.serverPort()).arg(path);
        probe.close();
    } else {
        QVERIFY(m_server.setFault(path, fault));
    }
    Outcome o;
    HttpClient client(target);
    attach(client, &o);
    client.param("id", "1").get();
    QTRY_VERIFY_WITH_TIMEOUT(o.done, 10000);
    QCOMPARE(o.order, QStringList({"fail", "complete"}));
    QCOMPARE(o.code, code);
    // Guards against the HTTP status being passed on in place of the Qt number, whatever the row
    // expects.
    QVERIFY(o.code != 500 && o.code != 404);
    QVERIFY(!o.text.isEmpty());
}

void TestHttpClient::multiLineBodyIsJoined()
{
    const QString path = "/t/multiline";
    // Holds both line endings and one at the very end. They are removed with no blank put in their
    // place, so the three lines become one.
    QVERIFY(m_server.setFaultBody(path, QString::fromUtf8("{\"a\":\n\"中文\",\r\n\"b\":1}\n").toUtf8()));
    Outcome o;
    HttpClient client(url(path));
    attach(client, &o);
    client.get();
    QTRY_VERIFY_WITH_TIMEOUT(o.done, 10000);
    QCOMPARE(o.order, QStringList({"success", "complete"}));
    QCOMPARE(o.text, QString::fromUtf8("{\"a\":\"中文\",\"b\":1}"));
}

void TestHttpClient::builderDestroyedRightAfterSending()
{
    Outcome o;
    auto *client = new HttpClient(url("/VAM_DudoDavuDevozu/software/getSoftwareById"));
    attach(*client, &o);
    client->param("id", "1").get();
    // Deleted before the event loop has run, so the reply is still to come; its handlers must work
    // without the builder.
    delete client;
    // The common form: a temporary builder.
    QString text;
    HttpClient(url("/VAM_DudoDavuDevozu/software/advertise/queryAllList"))
        .success([&text](const QString &t) { text = t; })
        .get();
    // Two requests are under way and may end in either order, so both results are awaited.
    QTRY_VERIFY_WITH_TIMEOUT(o.done && !text.isEmpty(), 10000);
    QCOMPARE(o.order, QStringList({"success", "complete"}));
    QCOMPARE(m_server.requestLog().size(), 2);
}

void TestHttpClient::downloadWritesAndClosesBeforeReporting()
{
    const QString path = "/t/file.bin";
    // 19 bytes repeated 20,000 times, 380,000 in all. Both kinds of line ending are in it, because
    // a download must keep them, unlike the joined text of a normal reply.
    const QByteArray content = QByteArray("line one\nline two\r\n").repeated(20000);
    QVERIFY(m_server.setFaultBody(path, content));
    const QString target = m_tmp.filePath("download.bin");
    {
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Twice the new size, so that without truncation a tail of x would remain and the size
        // check fail.
        old.write(QByteArray(2 * content.size(), 'x'));  // truncated by the download
    }
    Outcome o;
    QByteArray seenInSuccess;
    // Starts as true so that the check below also fails if the success handler did not run.
    bool openInSuccess = true;
    HttpClient client(url(path));
    client.success([&](const QString &text) {
              o.order << "success";
              o.text = text;
              // Must come before f is opened, or the handler's own descriptor would be found.
              openInSuccess = openInThisProcess(target);
              QFile f(target);
              if (f.open(QIODevice::ReadOnly))
                  seenInSuccess = f.readAll();
          })
        .fail([&](const QString &, int code) { o.order << "fail"; o.code = code; })
        .complete([&] { o.order << "complete"; o.done = true; });
    client.download(target);
    QTRY_VERIFY_WITH_TIMEOUT(o.done, 10000);
    QCOMPARE(o.order, QStringList({"success", "complete"}));
    QCOMPARE(o.text, QString::fromUtf8("下载完成"));
    QVERIFY(!openInSuccess);
    QCOMPARE(seenInSuccess.size(), content.size());
    // QVERIFY instead of QCOMPARE, so a failure does not try to print such long arrays.
    QVERIFY(seenInSuccess == content);
}

// The reply body is written to the target even on an HTTP error, so an existing file is no sign of
// success; callers have to go by the handlers.
void TestHttpClient::downloadFailureKeepsErrorPage()
{
    const QString path = "/t/missing.png";
    QVERIFY(m_server.setFaultBody(path, "gone", 404));
    const QString target = m_tmp.filePath("missing.png");
    Outcome o;
    HttpClient client(url(path));
    attach(client, &o);
    client.download(target);
    QTRY_VERIFY_WITH_TIMEOUT(o.done, 10000);
    QCOMPARE(o.order, QStringList({"fail", "complete"}));
    QCOMPARE(o.code, int(QNetworkReply::ContentNotFoundError));
    QFile f(target);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("gone"));
}

void TestHttpClient::downloadIntoMissingDirectory()
{
    const QString target = m_tmp.filePath("no/such/dir/icon.png");
    Outcome o;
    HttpClient client(url("/t/icon.png"));
    attach(client, &o);
    client.download(target);
    // Reported at once, before any event loop ran.
    QCOMPARE(o.order, QStringList({"fail"}));
    // -1 marks a local file error.
    QCOMPARE(o.code, -1);
    QCOMPARE(o.text, QStringLiteral("[错误] 打开文件出错: %1").arg(target));
    // Gives a late handler call or a stray request time to show up before the same state is
    // checked again.
    QTest::qWait(200);
    QCOMPARE(o.order, QStringList({"fail"}));
    QCOMPARE(m_server.requestLog().size(), 0);
    QVERIFY(!QFile::exists(target));
}

// Writing to /dev/full fails as on a full disk. The server answers normally, so the failure can
// come only from the local write, and it must turn the result into fail with -1.
void TestHttpClient::downloadWriteErrorIsFailure()
{
    if (!QFileInfo::exists("/dev/full"))
        QSKIP("no /dev/full here");
    const QString path = "/t/big.bin";
    QVERIFY(m_server.setFaultBody(path, QByteArray(256 * 1024, 'a')));
    Outcome o;
    HttpClient client(url(path));
    attach(client, &o);
    client.download("/dev/full");
    QTRY_VERIFY_WITH_TIMEOUT(o.done, 10000);
    QCOMPARE(o.order, QStringList({"fail", "complete"}));
    QCOMPARE(o.code, -1);
}

// A single path is sent under the name file, several under the repeated name files. A count of 0
// selects the overload that takes raw bytes.
void TestHttpClient::uploadParts_data()
{
    QTest::addColumn<int>("fileCount");
    QTest::addColumn<QStringList>("expectedFileParts");
    QTest::newRow("one path") << 1 << QStringList{"file"};
    QTest::newRow("two paths") << 2 << QStringList{"files", "files"};
    QTest::newRow("data only") << 0 << QStringList{"file"};
}

void TestHttpClient::uploadParts()
{
    QFETCH(int, fileCount);
    QFETCH(QStringList, expectedFileParts);
    QStringList paths;
    for (int i = 0; i < fileCount; ++i) {
        const QString p = m_tmp.filePath(QStringLiteral("shot%1.png").arg(i));
        QFile f(p);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Different content per file, so that a part with another file's data is noticed.
        f.write(QByteArray("PNGDATA-") + QByteArray::number(i));
        paths << p;
    }
    Outcome o;
    HttpClient client(url("/VAM_DudoDavuDevozu/software/feedback/add"));
    client.param("contact", QString::fromUtf8("张 三")).param("type", 2);
    attach(client, &o);
    if (fileCount == 0)
        client.upload(QByteArray("RAWDATA"));
    else if (fileCount == 1)
        client.upload(paths.first());
    else
        client.upload(paths);
    QTRY_VERIFY_WITH_TIMEOUT(o.done, 10000);

    const QJsonObject request = onlyRequest();
    QCOMPARE(request.value("method").toString(), QStringLiteral("POST"));
    QCOMPARE(request.value("query").toString(), QString());
    // Only the beginning is compared, as the boundary text varies.
    QVERIFY(request.value("headers").toObject().value("Content-Type").toString()
                .startsWith("multipart/form-data; boundary="));
    const QByteArray sent = body(request);
    // Parameter parts come first, in the order they were added, and file parts after them.
    QStringList expected{QStringLiteral("form-data; name=\"contact\""), QStringLiteral("form-data; name=\"type\"")};
    if (fileCount == 0) {
        expected << QStringLiteral("form-data; name=\"file\"; filename=\"no-name\"");
        // The blank line before and the line break after it enclose the whole part, so added or
        // missing bytes at either end are noticed.
        QVERIFY(sent.contains("\r\n\r\nRAWDATA\r\n"));
    }
    for (int i = 0; i < fileCount; ++i) {
        // The file name sent is the full path as handed to upload, not just its last part.
        expected << QStringLiteral("form-data; name=\"%1\"; filename=\"%2\"").arg(expectedFileParts.at(i), paths.at(i));
        QVERIFY(sent.contains(QByteArray("\r\n\r\nPNGDATA-") + QByteArray::number(i) + "\r\n"));
    }
    QCOMPARE(dispositions(sent), expected);
    // Parameter parts carry the plain (decoded) value.
    QVERIFY(sent.contains(QString::fromUtf8("\r\n\r\n张 三\r\n").toUtf8()));
}

// One file that cannot be opened stops the whole upload, and even the readable one is not sent.
// The error names the missing file, so the empty path before it did not cause the failure.
void TestHttpClient::uploadMissingFile()
{
    const QString good = m_tmp.filePath("good.txt");
    {
        QFile f(good);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    const QString missing = m_tmp.filePath("missing.txt");
    Outcome o;
    HttpClient client(url("/VAM_DudoDavuDevozu/software/feedback/add"));
    attach(client, &o);
    client.upload(QStringList{good, QString(), missing});
    // Checked without waiting: the failure is reported inside upload(), and complete does not
    // follow.
    QCOMPARE(o.order, QStringList({"fail"}));
    QCOMPARE(o.code, -1);
    QVERIFY2(o.text.startsWith(QStringLiteral("打开文件失败[")) && o.text.endsWith("]: " + missing),
             qPrintable(o.text));
    QTest::qWait(200);
    QCOMPARE(o.order, QStringList({"fail"}));
    QCOMPARE(m_server.requestLog().size(), 0);
}

ZZ_TEST_GUILESS_MAIN(TestHttpClient)
#include "TestHttpClient.moc"
