/*
 * Checks a local sample server from the outside: its JSON calls, heartbeat port, archives, apt
 * repository and the control paths with which tests inject faults and read its log. Two servers
 * are started once in initTestCase() and shared by the tests; a test that must start, configure or
 * stop a server its own way makes another. Requests go through SampleServer's helpers, raw
 * sockets, QNetworkAccessManager or a real apt-get working in a private root. Faults, log and
 * comments live in the shared server between tests, so tests clear faults they set and empty the
 * log before counting entries.
 */
#include "tests/support/sampleserver.h"
#include "tests/support/testenv.h"
#include "tests/support/testmain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Prefix of the JSON calls. The archives, the images, the apt repository and the control paths are
// asked for without it.
const QString kRest = QStringLiteral("/VAM_DudoDavuDevozu");

// Goes through SampleServer::request() and parses the body. A body that is not a JSON object, such
// as [] or plain text, gives an empty object, so a later value("code").toInt() is 0 and a
// comparison with 200 fails instead of passing by accident. The HTTP status is handed out only if
// the caller passes a pointer for it.
QJsonObject getJson(const SampleServer &s, const QString &pathAndQuery, int *status = nullptr,
                    const QByteArray &method = "GET", const QByteArray &payload = QByteArray(),
                    const QByteArray &contentType = QByteArray())
{
    QByteArray body;
    const int code = s.request(method, pathAndQuery, &body, payload, contentType);
    if (status)
        *status = code;
    return QJsonDocument::fromJson(body).object();
}

// Sends raw bytes to the heartbeat port and returns what came back within the wait.
QByteArray heartbeat(int port, const QByteArray &probe, int waitMs = 1000)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    // A text no server would send keeps a failed connection apart from a server that accepted and
    // stayed silent. The latter gives an empty array, which some tests expect.
    if (!socket.waitForConnected(2000))
        return "<no connection>";
    socket.write(probe);
    socket.waitForBytesWritten(1000);
    QByteArray got;
    QElapsedTimer t;
    t.start();
    // Waits in slices of 100 ms and ends at the first bytes, when the server closes, or after
    // waitMs. A test that expects silence from an open connection therefore costs the whole
    // waitMs, which is why such calls pass 300 instead of the default 1000.
    while (t.elapsed() < waitMs && socket.state() == QAbstractSocket::ConnectedState) {
        socket.waitForReadyRead(100);
        got += socket.readAll();
        if (!got.isEmpty())
            break;
    }
    // The reply and the close may both have been taken in while the probe was being written. The
    // loop then does not run at all, and this read still returns the bytes.
    return got + socket.readAll();
}

// A private apt root with one source line; apt-get reads only what lies
// below it and installs with dpkg --root into it.
class AptRoot
{
public:
    // Lays out the directories first, because write() does not create them, then the package
    // database, the source line and the configuration. Nothing is fetched until aptGet() is
    // called.
    explicit AptRoot(const QString &sourceLine)
    {
        const QString r = m_dir.path();
        for (const char *d : {"/etc/apt/apt.conf.d", "/etc/apt/preferences.d", "/etc/apt/sources.list.d",
                              "/etc/apt/trusted.gpg.d", "/var/lib/apt/lists/partial",
                              "/var/cache/apt/archives/partial", "/var/lib/dpkg/info",
                              "/var/lib/dpkg/updates", "/var/lib/dpkg/triggers", "/var/log"})
            QDir().mkpath(r + d);
        // An empty status file means that no package is installed, so whatever zz-clipcut depends
        // on has to come from the repository under test and cannot be satisfied by the host.
        write("/var/lib/dpkg/status", "");
        write("/var/lib/dpkg/available", "");
        write("/etc/apt/sources.list", sourceLine.toUtf8() + "\n");
        // One arg() call puts the root into every %1. The fixed architecture makes the result
        // independent of the host. The sandbox user is root so that apt does not switch to its own
        // account, which could not enter a QTemporaryDir, as that is open to its owner alone. The
        // option --force-script-chrootless lets package scripts run although the root holds no
        // shell to chroot to.
        write("/apt.conf", QStringLiteral(
            "Dir \"%1/\";\nDir::State \"%1/var/lib/apt/\";\nDir::State::status \"%1/var/lib/dpkg/status\";\n"
            "Dir::Etc \"%1/etc/apt/\";\nDir::Cache \"%1/var/cache/apt/\";\nDir::Log \"%1/var/log/\";\n"
            "APT::Architecture \"amd64\";\nAPT::Architectures:: \"amd64\";\nAPT::Sandbox::User \"root\";\n"
            "DPkg::Options { \"--root=%1\"; \"--force-script-chrootless\"; \"--log=%1/var/log/dpkg.log\"; };\n"
            "DPkg::Use-Pty \"false\";\n").arg(r).toUtf8());
    }
    // Plain concatenation, so p has to start with a slash: "/apt.conf" becomes the root's path
    // followed by "/apt.conf".
    QString path(const QString &p) const { return m_dir.path() + p; }
    // Returns apt-get's exit code, or -1 if it could not be started or did not end within a
    // minute. In the -1 case *output keeps what it held before the call.
    int aptGet(const QStringList &args, QByteArray *output = nullptr) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // apt reads the file named by APT_CONFIG before its configuration directories, so the Dir
        // settings in it already point those directories below the private root. Without this
        // variable apt would work on the host's own sources and package lists.
        env.insert("APT_CONFIG", path("/apt.conf"));
        env.insert("DEBIAN_FRONTEND", "noninteractive");
        p.setProcessEnvironment(env);
        // Errors and warnings go to stderr. Merging the channels puts them into *output, where the
        // tests look for "not signed", "W:" and "E:".
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start("apt-get", args);
        if (!p.waitForFinished(60000))
            return -1;
        if (output)
            *output = p.readAll();
        return p.exitCode();
    }

private:
    // Overwrites the file rel, which starts with a slash and whose directory must exist. The data
    // is flushed and the file closed when f goes out of scope, so apt-get can read it as soon as
    // the constructor is done.
    void write(const QString &rel, const QByteArray &data)
    {
        QFile f(m_dir.path() + rel);
        f.open(QIODevice::WriteOnly);
        f.write(data);
    }
    // Owns the whole root: the directory and all that was installed into it are removed together
    // with the AptRoot.
    QTemporaryDir m_dir;
};

// The headers of a control request of the given kind, for a server whose
// secret is `secret`.
SampleServer::Headers secretHeaders(const QString &kind, const QByteArray &secret)
{
    // Sixty-four zeros have the length and alphabet of a real secret, as
    // secretFileIsPrivateAndFresh() checks them, so a refusal is due to the value and not to the
    // form.
    const QByteArray wrong = QByteArray(64, '0');
    if (kind == "secret")
        return {{"X-Test-Secret", secret}};
    if (kind == "wrong")
        return {{"X-Test-Secret", wrong}};
    if (kind == "empty")
        return {{"X-Test-Secret", ""}};
    // Of 64 characters this sends the first 63, and "longer" sends 65. Together they catch a
    // comparison that stops at the end of the shorter string.
    if (kind == "prefix")
        return {{"X-Test-Secret", secret.left(secret.size() - 1)}};
    if (kind == "longer")
        return {{"X-Test-Secret", secret + "0"}};
    // Two headers of one name, the wrong one first. The right value in second place must not open
    // the control paths.
    if (kind == "wrong and secret")
        return {{"X-Test-Secret", wrong}, {"X-Test-Secret", secret}};
    // Any other kind, such as "none" in the test rows, sends no secret header.
    return {};
}

// What rawGet() read. A status of -1 means that no connection was made or that no complete header
// block arrived. When a header name occurs twice, the map holds the later value.
struct RawReply
{
    int status = -1;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

// One HTTP/1.0 GET with exactly these extra headers, and the whole reply.
RawReply rawGet(int port, const QString &path, const SampleServer::Headers &headers)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    RawReply out;
    if (!socket.waitForConnected(10000))
        return out;
    // Asking with HTTP/1.0 lets the close of the connection mark the end of the body. The reader
    // thus does not depend on Content-Length, and a test can compare that header with the number
    // of bytes that really came.
    QByteArray request = "GET " + path.toUtf8() + " HTTP/1.0\r\nHost: 127.0.0.1\r\n";
    for (const auto &header : headers)
        request += header.first + ": " + header.second + "\r\n";
    socket.write(request + "\r\n");
    QByteArray reply;
    // Reads until the server closes or sends nothing for 30 seconds. The read after the loop takes
    // what is left in the buffer when the close ended the loop.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(30000))
        reply += socket.readAll();
    reply += socket.readAll();
    const int end = reply.indexOf("\r\n\r\n");
    if (end < 0)
        return out;
    const QList<QByteArray> lines = reply.left(end).split('\n');
    // The status is the second word of the first line: "HTTP/1.1 206 Partial Content" gives 206.
    out.status = lines.first().split(' ').value(1).toInt();
    for (const QByteArray &line : lines.mid(1)) {
        // Splits at the first colon only, so a date such as "Mon, 01 Jan 2001 00:00:00 GMT" stays
        // whole in the value. Trimming also removes the carriage return that splitting at the line
        // feed leaves behind.
        const int colon = line.indexOf(':');
        out.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    out.body = reply.mid(end + 4);
    return out;
}

} // namespace

// Qt Test runs initTestCase() first and then the slots in the order declared, calling each
// function ending in _data to supply the rows of its test. The slots share m_server, and what one
// of them changes there is still in place for the next: a fault until it is cleared, the log until
// it is emptied, comments and feedback for good.
class TestSampleServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void controlsNeedTheSecret_data();
    void controlsNeedTheSecret();
    void secretFileIsPrivateAndFresh();
    void secretFileInTheWayIsRefused_data();
    void secretFileInTheWayIsRefused();
    void writesServerConfig();
    void heartbeatAnswersOk();
    void restCallsAnswerTheirShape_data();
    void restCallsAnswerTheirShape();
    void faultKnobs_data();
    void faultKnobs();
    void hangAndCloseGiveNoReply();
    void connectionsWaitingToBeAcceptedAreNotDropped();
    void qtNetworkTalksToIt();
    void logRecordsRequests();
    void writeRequestsChangeState();
    void repositoryListsTheDebs();
    void aptInstallsFromTheRepository();
    void aptRefusesTheUnsignedRepositoryUnlessTrusted();
    void archivesUnpack();
    void servesWithoutCatalogueBuilder();
    void filesHonourOneByteRange_data();
    void filesHonourOneByteRange();
    void stopSignalsInABurstEndIt();

private:
    // Started with a signed repository as well, since
    // aptRefusesTheUnsignedRepositoryUnlessTrusted() reads signedRepoUrl and signedRepoKey from
    // its readyInfo().
    SampleServer m_server{{"--signed-repo"}};
    // Runs without a secret file, so its control paths must look unknown whatever header is sent.
    SampleServer m_withoutControls{{"--no-repo"}, false};
};

// If a check in here fails, Qt Test runs none of the test functions, so these can take for granted
// that both servers answer. The two ports must differ because the heartbeat port speaks raw bytes
// and not HTTP.
void TestSampleServer::initTestCase()
{
    QVERIFY(m_withoutControls.start());
    QVERIFY(m_server.start());
    QVERIFY(m_server.port() > 0);
    QVERIFY(m_server.heartbeatPort() > 0);
    QVERIFY(m_server.port() != m_server.heartbeatPort());
}

// Only the last row is admitted. The first two go to the server without controls, the others to
// m_server with headers that are absent, wrong, or nearly right.
void TestSampleServer::controlsNeedTheSecret_data()
{
    QTest::addColumn<bool>("controls");     // started with a secret file
    QTest::addColumn<QString>("header");    // see secretHeaders()
    QTest::addColumn<bool>("admitted");

    QTest::newRow("no controls, no header") << false << "none" << false;
    QTest::newRow("no controls, some header") << false << "wrong" << false;
    QTest::newRow("no header") << true << "none" << false;
    QTest::newRow("wrong header") << true << "wrong" << false;
    QTest::newRow("empty header") << true << "empty" << false;
    QTest::newRow("the secret but its last character") << true << "prefix" << false;
    QTest::newRow("the secret and one more character") << true << "longer" << false;
    QTest::newRow("a wrong header besides the secret") << true << "wrong and secret" << false;
    QTest::newRow("the secret") << true << "secret" << true;
}

// Every control path either works (with the secret) or answers exactly as an
// unknown path does and changes nothing the server serves or records.
void TestSampleServer::controlsNeedTheSecret()
{
    QFETCH(bool, controls);
    QFETCH(QString, header);
    QFETCH(bool, admitted);
    // Rows without controls talk to the second server. The header is built from m_server's secret
    // in either case, because the second server has none.
    SampleServer &server = controls ? m_server : m_withoutControls;
    // A failed QCOMPARE returns from the function at once. The guard clears the faults on that way
    // out too, so that a changed or refused path does not spill over into the next row or test.
    auto clearFaults = qScopeGuard([this] { m_server.clearFaults(); });
    const SampleServer::Headers headers = secretHeaders(header, m_server.testSecret());
    // Sends a control request with the row's secret headers and a JSON content type. It is used
    // for the row's own attempts; setFault() and requestLog() further down go through m_server's
    // helpers and work whatever the row sends.
    auto control = [&](const QByteArray &method, const QString &path, QByteArray *got,
                       const QByteArray &payload = QByteArray()) {
        return server.requestWithHeaders(method, path, headers + SampleServer::Headers{{"Content-Type",
                                                                                        "application/json"}},
                                         got, payload);
    };
    const int expected = admitted ? 200 : 404;
    // The reply to a path that does not exist is kept as the pattern. A refused control request
    // must give the same status and body, so that the caller cannot tell that the path means
    // anything.
    QByteArray unknown;
    QCOMPARE(server.request("GET", "/no/such/path", &unknown), 404);

    // A fault that would change what a path serves.
    const QString path = kRest + "/software/getSoftwareById";
    QByteArray got;
    QCOMPARE(control("POST", "/__test/fault", &got,
                     R"({"path": ")" + path.toUtf8() + R"(", "fault": "body", "body": "changed"})"),
             expected);
    if (!admitted)
        QCOMPARE(got, unknown);
    QCOMPARE(server.request("GET", path + "?id=1000", &got), 200);
    // Both sides are booleans. With the secret the path now serves "changed", so true meets true;
    // in the other rows it still serves the real record, and false meets false.
    QCOMPARE(got == "changed", admitted);

    // Reading what was received.
    QCOMPARE(control("GET", "/__test/log", &got), expected);
    // A refused request brings back the body of the 404, which does not parse to a filled array.
    // Empty is thus the expected result for rows that are not admitted.
    QCOMPARE(!QJsonDocument::fromJson(got).array().isEmpty(), admitted);
    QCOMPARE(control("GET", "/__test/state", &got), expected);
    QCOMPARE(QJsonDocument::fromJson(got).object().contains("feedback"), admitted);

    // Clearing what a test set up.
    if (controls) {
        // The fault is set by the helper, which is admitted in every row, and only the clearing
        // uses the row's header. With a wrong header the clearing answers 404 and the path keeps
        // its 404; with the secret it answers 200 and the path serves again.
        QVERIFY(m_server.setFault(path, "404"));
        QCOMPARE(control("POST", "/__test/faults/clear", &got), expected);
        QCOMPARE(m_server.request("GET", path + "?id=1000"), admitted ? 200 : 404);
        // The log has to hold something before the attempt to clear it, or an empty log afterwards
        // would prove nothing.
        QVERIFY(!m_server.requestLog().isEmpty());
        QCOMPARE(control("POST", "/__test/log/clear", &got), expected);
        QCOMPARE(m_server.requestLog().isEmpty(), admitted);
    }
}

void TestSampleServer::secretFileIsPrivateAndFresh()
{
    struct stat st;
    // lstat looks at the name itself. With stat a symbolic link to a private file would pass the
    // check for a regular file.
    QCOMPARE(::lstat(QFile::encodeName(m_server.testSecretFile()).constData(), &st), 0);
    QVERIFY(S_ISREG(st.st_mode));
    // The mask takes in the setuid, setgid and sticky bits besides the permissions: a mode of
    // 0100600 gives 0600, while any further bit makes the comparison fail.
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
    QCOMPARE(st.st_uid, ::geteuid());
    QVERIFY2(QRegularExpression("^[0-9a-f]{64}$").match(QString::fromLatin1(m_server.testSecret())).hasMatch(),
             m_server.testSecret().constData());

    // A second server must draw its own secret, so one learned from an earlier run does not open
    // the next.
    SampleServer again({"--no-repo"});
    QVERIFY(again.start());
    QVERIFY(again.testSecret() != m_server.testSecret());
}

// In each row something already bears the name at which the server is told to create its secret
// file.
void TestSampleServer::secretFileInTheWayIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a file") << "file";
    QTest::newRow("a link to a file") << "link";
    QTest::newRow("a link to nothing") << "dangling link";
}

// Whoever made the file could read the secret, or point it elsewhere.
void TestSampleServer::secretFileInTheWayIsRefused()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = dir.path() + "/secret";
    const QString target = dir.path() + "/target";
    // In the "file" row this is the very path given to the server; in the link rows it is what the
    // link points to. For the dangling link it is not created, so the link leads nowhere.
    QFile existing(kind == "file" ? path : target);
    if (kind != "dangling link") {
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("mine");
        existing.close();
    }
    if (kind != "file")
        QVERIFY(QFile::link(target, path));

    // The path is passed by hand, and the second argument is false as for m_withoutControls, so
    // that the name under test is the one the server gets. start() must then report failure.
    SampleServer server({"--no-repo", "--test-secret-file", path}, false);
    QVERIFY(!server.start());
    // A server that opened the name by following the link would have created the target, which is
    // why its absence is checked. In the other rows the old content must still read "mine", so
    // nothing was truncated or appended.
    if (kind == "dangling link") {
        QVERIFY(!QFile::exists(target));
    } else {
        QVERIFY(existing.open(QIODevice::ReadOnly));
        QCOMPARE(existing.readAll(), QByteArray("mine"));
    }
}

// Checks the file in both ways it can be made: by the helper in this process and by the server's
// own command-line option. Keys read as section/name, so ServerConfig1/baseUrl is baseUrl below
// [ServerConfig1].
void TestSampleServer::writesServerConfig()
{
    QTemporaryDir dir;
    QVERIFY(m_server.writeServerConfig(dir.path()));
    QSettings ini(dir.path() + "/ServerConfig.ini", QSettings::IniFormat);
    const QString base = m_server.baseUrl();
    QCOMPARE(ini.value("ServerConfig1/baseUrl").toString(), base);
    QCOMPARE(ini.value("ServerConfig1/onlineUrl").toString(), QString("127.0.0.1"));
    QCOMPARE(ini.value("ServerConfig1/onlinePort").toString(), QString::number(m_server.heartbeatPort()));
    QCOMPARE(ini.value("ServerConfig1/dataBaseUpdateUrl").toString(), base + "/data/db/");
    QCOMPARE(ini.value("ServerConfig1/imageUpdateUrl").toString(), base + "/data/images/");
    QVERIFY(!ini.value("ServerConfig1/projectName").toString().isEmpty());
    QVERIFY(!ini.value("ServerConfig1/uploadUrl").toString().isEmpty());
    // apt names the list files of http://127.0.0.1:P/repo "127.0.0.1:P_repo_..."
    QCOMPARE(ini.value("ServerConfig1/repoUrl").toString(),
             QString("127.0.0.1:%1_repo").arg(m_server.port()));
    QCOMPARE(ini.value("ServerConfigAddr/serverConfigAddr").toString(), base);

    // The server writes the same file itself when asked on its command line.
    QTemporaryDir dir2;
    // This server has no repository, so its repoUrl must read as empty. QSettings gives an empty
    // string for an absent key as well, so the last check holds in either form.
    SampleServer other({"--no-repo", "--write-config", dir2.path()});
    QVERIFY(other.start());
    QSettings ini2(dir2.path() + "/ServerConfig.ini", QSettings::IniFormat);
    QCOMPARE(ini2.value("ServerConfig1/baseUrl").toString(), other.baseUrl());
    QCOMPARE(ini2.value("ServerConfig1/onlinePort").toInt(), other.heartbeatPort());
    QCOMPARE(ini2.value("ServerConfig1/repoUrl").toString(), QString());
}

void TestSampleServer::heartbeatAnswersOk()
{
    // The probe is plain text on a bare TCP connection and the answer is exactly two bytes, with
    // no line end.
    QCOMPARE(heartbeat(m_server.heartbeatPort(), "check/heartbeat"), QByteArray("ok"));
    int status = 0;
    getJson(m_server, kRest + "/software/checkNet", &status);
    QCOMPARE(status, 200);
}

// A GET row's payload becomes the query string, and that of another method is sent as a form. The
// shape selects the checks on "result"; for "code" nothing beyond the two status checks is looked
// at, so its member stays empty.
void TestSampleServer::restCallsAnswerTheirShape_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("payload");   // query for GET, form body otherwise
    QTest::addColumn<QString>("shape");        // array, page, object, code
    QTest::addColumn<QString>("member");       // a member every element (or the object) has

    QTest::newRow("adverts") << QByteArray("GET") << "/software/advertise/queryAllList" << QByteArray() << "array" << "softwareId";
    QTest::newRow("feedback") << QByteArray("POST") << "/software/feedback/add" << QByteArray("contact=a&description=b&title=c&type=1") << "code" << "";
    // Worked through: this asks for .../queryListByType?type=1&pageSize=3 below the prefix, and
    // each element of the array in "result" must have a softwareTitle.
    QTest::newRow("recommend") << QByteArray("GET") << "/software/recommend/queryListByType" << QByteArray("type=1&pageSize=3") << "array" << "softwareTitle";
    QTest::newRow("hot top6") << QByteArray("GET") << "/software/hotapp/queryTop6List" << QByteArray() << "array" << "packageName";
    QTest::newRow("hot all") << QByteArray("GET") << "/software/hotapp/queryAllList" << QByteArray() << "array" << "softwareId";
    QTest::newRow("version log") << QByteArray("GET") << "/software/versionLog/getVersionLog" << QByteArray("version=1.0.0-1") << "object" << "content";
    QTest::newRow("by id") << QByteArray("GET") << "/software/getSoftwareById" << QByteArray("id=1000") << "object" << "relatedList";
    QTest::newRow("page list") << QByteArray("GET") << "/software/queryPageListByCategoryId" << QByteArray("categoryId=1&orderWay=star&pageNo=1&pageSize=5&searchName=") << "page" << "software";
    QTest::newRow("search") << QByteArray("GET") << "/software/searchSoftware" << QByteArray("pageSize=3&searchName=zz&pageNo=1") << "array" << "title";
    QTest::newRow("categories") << QByteArray("GET") << "/category/softwareCategory/queryAllList" << QByteArray() << "array" << "title";
    QTest::newRow("groups") << QByteArray("GET") << "/software/group/queryAllList" << QByteArray("type=1&isIndexShow=1") << "array" << "image";
    QTest::newRow("groups type 2") << QByteArray("GET") << "/software/group/queryAllList" << QByteArray("type=2") << "array" << "title";
    QTest::newRow("group all apps") << QByteArray("GET") << "/software/group/queryAllSoftwareListByGroupId" << QByteArray("groupId=1") << "array" << "software";
    QTest::newRow("group by id") << QByteArray("GET") << "/software/group/queryGroupById" << QByteArray("id=2") << "array" << "title";
    QTest::newRow("group top4") << QByteArray("GET") << "/software/group/queryTop4SoftwareListByGroupId" << QByteArray("groupId=3") << "array" << "iconPath";
    QTest::newRow("group top n") << QByteArray("GET") << "/software/group/querySoftwareListByGroupId" << QByteArray("groupId=3&pageSize=9") << "array" << "software";
    QTest::newRow("group top6") << QByteArray("GET") << "/software/group/queryTop6SoftwareListByGroupId" << QByteArray("groupId=4") << "array" << "software";
    QTest::newRow("comment add") << QByteArray("POST") << "/software/comment/add" << QByteArray("content=%E5%A5%BD&softwareId=1002&userId=u1&username=x&star=8") << "object" << "star";
    QTest::newRow("comments") << QByteArray("GET") << "/software/comment/getCommentsBySoftwareId" << QByteArray("orderWay=0&pageNo=1&pageSize=5&softwareId=1001") << "page" << "content";
    QTest::newRow("like") << QByteArray("GET") << "/software/comment/updateLikeNum" << QByteArray("id=c1") << "object" << "likeNum";
    QTest::newRow("download count") << QByteArray("PUT") << "/software/updateDownloadCount" << QByteArray("softwareId=1000") << "code" << "";
    QTest::newRow("driver categories") << QByteArray("GET") << "/drive/driveCategory/queryAllList" << QByteArray() << "array" << "name";
    QTest::newRow("driver page list") << QByteArray("GET") << "/drive/driveInfo/queryPageListByCategoryId" << QByteArray("categoryId=&orderWay=star&pageNo=1&pageSize=4&searchName=") << "page" << "packageName";
    QTest::newRow("driver search") << QByteArray("GET") << "/drive/driveInfo/searchDrive" << QByteArray("pageSize=5&searchName=drv&orderWay=star&pageNo=1") << "array" << "driveName";
    QTest::newRow("driver download count") << QByteArray("PUT") << "/drive/driveInfo/updateDownloadCount" << QByteArray("driveId=500") << "code" << "";
    QTest::newRow("user info") << QByteArray("GET") << "/software/causer/getUserInfo" << QByteArray("token=sample-token") << "object" << "username";
    QTest::newRow("install history") << QByteArray("POST") << "/user/installHistory/getInstallData" << QByteArray("installData=[]") << "code" << "";
    QTest::newRow("custom groups") << QByteArray("GET") << "/software/group/queryDynamicGroup" << QByteArray() << "array" << "checkedIcon";
}

void TestSampleServer::restCallsAnswerTheirShape()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, payload);
    QFETCH(QString, shape);
    QFETCH(QString, member);

    const bool get = method == "GET";
    const QString target = kRest + path + (get && !payload.isEmpty() ? "?" + QString::fromUtf8(payload) : QString());
    int status = 0;
    const QJsonObject reply = getJson(m_server, target, &status, method, get ? QByteArray() : payload,
                                      get ? QByteArray() : QByteArray("application/x-www-form-urlencoded"));
    // Two different codes are checked: the HTTP status, and the "code" member that the JSON reply
    // carries in its body.
    QCOMPARE(status, 200);
    QCOMPARE(reply.value("code").toInt(), 200);
    const QJsonValue result = reply.value("result");
    if (shape == "array") {
        QVERIFY(result.isArray());
        // An empty array would let the loop below pass without looking at anything.
        QVERIFY(!result.toArray().isEmpty());
        for (const QJsonValue &v : result.toArray())
            QVERIFY2(v.toObject().contains(member), qPrintable(member));
    } else if (shape == "page") {
        const QJsonObject page = result.toObject();
        const QJsonArray records = page.value("records").toArray();
        QVERIFY(!records.isEmpty());
        QVERIFY(records.at(0).toObject().contains(member));
        // Qt reports any JSON number as a double, so this tells the number 5 from the string "5".
        for (const char *k : {"total", "size", "current", "pages"})
            QVERIFY2(page.value(k).isDouble(), k);
        // The total counts the records of all pages, so it cannot be below the number on this one.
        // The rows of this shape ask for pageNo=1, which has to come back as the current page.
        QVERIFY(page.value("total").toInt() >= records.size());
        QCOMPARE(page.value("current").toInt(), 1);
    } else if (shape == "object") {
        QVERIFY(result.isObject());
        QVERIFY(result.toObject().contains(member));
    }
}

void TestSampleServer::faultKnobs_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");   // expected body; empty: not checked

    QTest::newRow("404") << "404" << 404 << QByteArray();
    QTest::newRow("500") << "500" << 500 << QByteArray();
    QTest::newRow("nonjson") << "nonjson" << 200 << QByteArray("<html><body>not json</body></html>");
    QTest::newRow("empty array") << "[]" << 200 << QByteArray("[]");
    QTest::newRow("null") << "null" << 200 << QByteArray("null");
    QTest::newRow("empty object") << "{}" << 200 << QByteArray("{}");
    QTest::newRow("delay") << "delay" << 200 << QByteArray();
}

void TestSampleServer::faultKnobs()
{
    QFETCH(QString, fault);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    const QString path = kRest + "/software/getSoftwareById";
    // The 300 is the delay in milliseconds. It is passed for every fault but checked only in the
    // "delay" row.
    QVERIFY(m_server.setFault(path, fault, 300));
    QByteArray got;
    QElapsedTimer t;
    t.start();
    QCOMPARE(m_server.request("GET", path + "?id=1000", &got), status);
    if (!body.isEmpty())
        QCOMPARE(got, body);
    // A delayed reply must come late and still be the real record, not an error or a substitute.
    // The timer was started after the fault was set, so it covers this one request.
    if (fault == "delay") {
        QVERIFY(t.elapsed() >= 300);
        QVERIFY(QJsonDocument::fromJson(got).object().value("result").isObject());
    }
    // Other paths are untouched, and clearing restores the path.
    QCOMPARE(m_server.request("GET", kRest + "/software/advertise/queryAllList"), 200);
    m_server.clearFaults();
    // With the fault cleared the same request must bring the real record again, also in rows where
    // it gave an error or an empty value before.
    QCOMPARE(m_server.request("GET", path + "?id=1000", &got), 200);
    QVERIFY(QJsonDocument::fromJson(got).object().value("result").isObject());
    // An unknown fault is refused.
    QVERIFY(!m_server.setFault(path, "explode"));
}

void TestSampleServer::hangAndCloseGiveNoReply()
{
    const QString path = kRest + "/software/hotapp/queryAllList";
    for (const char *fault : {"hang", "close"}) {
        QVERIFY(m_server.setFault(path, fault));
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_server.port()));
        QVERIFY(socket.waitForConnected(2000));
        // Written by hand on a raw socket, so that the connection can be watched directly: its
        // bytes, and whether the server closed it.
        socket.write("GET " + path.toUtf8() + " HTTP/1.1\r\nHost: x\r\n\r\n");
        // For "hang" this uses up the 500 ms. For "close" it returns as soon as the connection
        // drops, which is also when the socket's state becomes unconnected for the check below.
        socket.waitForReadyRead(500);
        QCOMPARE(socket.readAll(), QByteArray());
        if (QByteArray(fault) == "close")
            QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        // A hung request does not block the others.
        QCOMPARE(m_server.request("GET", kRest + "/software/checkNet"), 200);
    }
    // The name "heartbeat" in place of a path addresses the heartbeat port. Its fault must silence
    // the port, and its body fault must replace the usual answer to the byte.
    QVERIFY(m_server.setFault("heartbeat", "close"));
    QCOMPARE(heartbeat(m_server.heartbeatPort(), "check/heartbeat", 300), QByteArray());
    QVERIFY(m_server.setFaultBody("heartbeat", "ok\n"));
    QCOMPARE(heartbeat(m_server.heartbeatPort(), "check/heartbeat"), QByteArray("ok\n"));
    m_server.clearFaults();
    QCOMPARE(heartbeat(m_server.heartbeatPort(), "check/heartbeat"), QByteArray("ok"));
    // No fault is set any more, and still nothing comes back: the probe has to match exactly, and
    // one extra line feed makes it a different probe.
    QCOMPARE(heartbeat(m_server.heartbeatPort(), "check/heartbeat\n", 300), QByteArray());

    // The length is given because the data starts with a zero byte, at which a plain C string
    // would already end. Bytes that are not valid UTF-8 show that the body passes through
    // unchanged.
    const QByteArray binary("\x00\xff\xfe png\x89", 9);
    QVERIFY(m_server.setFaultBody("/images/icons/x.png", binary, 200));
    QByteArray got;
    QCOMPARE(m_server.request("GET", "/images/icons/x.png", &got), 200);
    QCOMPARE(got, binary);
    QVERIFY(m_server.setFaultBody(kRest + "/software/getRepoVersion", "fail", 200));
    QByteArray body;
    QCOMPARE(m_server.request("GET", kRest + "/software/getRepoVersion", &body), 200);
    QCOMPARE(body, QByteArray("fail"));
    m_server.clearFaults();
}

// A page opens many connections at once. While the server is busy they wait
// in the kernel's accept queue; with a short queue the surplus ones are
// dropped and retried a second later, so their requests arrive late and out
// of order. The server is stopped here so that nothing is accepted meanwhile.
void TestSampleServer::connectionsWaitingToBeAcceptedAreNotDropped()
{
    const int kConnections = 40;
    const pid_t pid = pid_t(m_server.processId());
    // A process id of 0 would make kill() stop the test's own process group, so this check has to
    // come before the first signal.
    QVERIFY(pid > 0);
    QCOMPARE(::kill(pid, SIGSTOP), 0);
    // Any failed check below returns early, and the server would stay stopped for the remaining
    // tests. On the normal way the guard sends a second SIGCONT, which does nothing to a running
    // process.
    auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < kConnections; ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        sockets.back()->connectToHost(QStringLiteral("127.0.0.1"), quint16(m_server.port()));
        // The kernel completes the handshake for a listening socket by itself, so connecting works
        // although the server is stopped, as long as the accept queue has room. The request
        // written next waits in the kernel's buffer.
        QVERIFY2(sockets.back()->waitForConnected(10000), qPrintable(QString::number(i)));
        sockets.back()->write("GET " + kRest.toUtf8() + "/software/checkNet?n=" + QByteArray::number(i)
                              + " HTTP/1.0\r\nHost: x\r\n\r\n");
        QVERIFY(sockets.back()->waitForBytesWritten(10000));
    }
    QCOMPARE(::kill(pid, SIGCONT), 0);
    for (auto &socket : sockets) {
        // The loop body is empty because the socket gathers the data in its own buffer. The server
        // closes after an HTTP/1.0 reply, and that ends the loop with the whole reply ready to be
        // read.
        while (socket->state() == QAbstractSocket::ConnectedState && socket->waitForReadyRead(60000)) {
        }
        QVERIFY2(socket->readAll().startsWith("HTTP/1.1 200"), qPrintable(socket->errorString()));
    }
}

void TestSampleServer::qtNetworkTalksToIt()
{
    // The programs use QNetworkAccessManager: kept-alive connections, PUT
    // forms, and faults that end in an error rather than a hang.
    QNetworkAccessManager nam;
    // Sends one request and waits for its end, returning the error and the body. One
    // QNetworkAccessManager is shared by all calls, so it can use a connection again, and a
    // dropped connection must not upset the requests after it.
    auto send = [&nam](const QByteArray &verb, const QString &url, const QByteArray &body = QByteArray()) {
        QNetworkRequest req{QUrl(url)};
        if (!body.isEmpty())
            req.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        QNetworkReply *reply = nam.sendCustomRequest(req, verb, body);
        // The spy is connected before the state is asked, so a reply that finishes early is seen
        // by isFinished() and a later one by the spy.
        QSignalSpy done(reply, &QNetworkReply::finished);
        if (!reply->isFinished())
            done.wait(60000);
        // Deletion happens when control is back in the event loop, so the error and the body can
        // still be read in the next line.
        reply->deleteLater();
        return qMakePair(reply->error(), reply->readAll());
    };
    const QString rest = m_server.baseUrl() + kRest;
    for (int i = 0; i < 3; ++i) {
        // The ids are 1000, 1001 and 1002. Comparing the returned id shows that replies on a kept
        // connection belong to their own requests.
        const auto r = send("GET", rest + "/software/getSoftwareById?id=100" + QString::number(i));
        QCOMPARE(r.first, QNetworkReply::NoError);
        QCOMPARE(QJsonDocument::fromJson(r.second).object().value("result").toObject().value("id").toString(),
                 "100" + QString::number(i));
    }
    QCOMPARE(send("PUT", rest + "/software/updateDownloadCount", "softwareId=1001").first, QNetworkReply::NoError);
    QVERIFY(m_server.setFault(kRest + "/software/getSoftwareById", "close"));
    QVERIFY(send("GET", rest + "/software/getSoftwareById?id=1000").first != QNetworkReply::NoError);
    QVERIFY(m_server.setFault(kRest + "/software/getSoftwareById", "404"));
    // Qt turns an HTTP status of 404 into ContentNotFoundError, so this tells a server that
    // refused from one that dropped the connection.
    QCOMPARE(send("GET", rest + "/software/getSoftwareById?id=1000").first, QNetworkReply::ContentNotFoundError);
    m_server.clearFaults();
    QCOMPARE(send("GET", m_server.baseUrl() + "/images/icons/zz-textpad.png").first, QNetworkReply::NoError);
}

void TestSampleServer::logRecordsRequests()
{
    // Earlier tests have left entries. After clearing, the size must be 0 and later exactly 2,
    // which also requires that reading the log does not add an entry to it.
    m_server.clearLog();
    QCOMPARE(m_server.requestLog().size(), 0);
    const QString query = "pageSize=3&searchName=%E4%B8%AD%2B&pageNo=1";
    m_server.request("GET", kRest + "/software/searchSoftware?" + query);
    m_server.request("POST", kRest + "/software/comment/add", nullptr, "content=x&star=2",
                     "application/x-www-form-urlencoded");
    const QJsonArray log = m_server.requestLog();
    QCOMPARE(log.size(), 2);
    const QJsonObject first = log.at(0).toObject();
    QCOMPARE(first.value("method").toString(), QString("GET"));
    QCOMPARE(first.value("path").toString(), kRest + "/software/searchSoftware");
    // The query is logged as it was sent. Decoding it would turn %2B into a plus, and a test could
    // no longer see how a client had encoded its search text.
    QCOMPARE(first.value("query").toString(), query);
    QCOMPARE(first.value("headers").toObject().value("Host").toString(), QString("127.0.0.1"));
    const QJsonObject second = log.at(1).toObject();
    QCOMPARE(second.value("method").toString(), QString("POST"));
    // Bodies are logged in base64, since JSON text cannot hold arbitrary bytes, such as those of
    // an uploaded picture.
    QCOMPARE(QByteArray::fromBase64(second.value("body").toString().toLatin1()), QByteArray("content=x&star=2"));
    QCOMPARE(second.value("headers").toObject().value("Content-Type").toString(),
             QString("application/x-www-form-urlencoded"));
}

void TestSampleServer::writeRequestsChangeState()
{
    // A comment sent percent-encoded comes back first in the list, percent-encoded.
    const QByteArray form = "content=%E5%BE%88%E5%A5%BD%2B1&softwareId=1010&userId=u9&username=tester&star=6";
    QJsonObject r = getJson(m_server, kRest + "/software/comment/add", nullptr, "POST", form,
                            "application/x-www-form-urlencoded");
    QCOMPARE(r.value("code").toInt(), 200);
    r = getJson(m_server, kRest + "/software/comment/getCommentsBySoftwareId?orderWay=0&pageNo=1&pageSize=3&softwareId=1010");
    const QJsonObject top = r.value("result").toObject().value("records").toArray().at(0).toObject();
    // The list returns the content still percent-encoded, so it is plain ASCII and toLatin1()
    // loses nothing. In the form %2B stands for a real plus, which must survive as one.
    QCOMPARE(QString::fromUtf8(QByteArray::fromPercentEncoding(top.value("content").toString().toLatin1())),
             QString::fromUtf8("很好+1"));
    QCOMPARE(top.value("username").toString(), QString("tester"));

    // Likes count up.
    const QString like = kRest + "/software/comment/updateLikeNum?id=" + top.value("id").toString();
    // The call that adds a like also reports the count, so two calls in a row must differ by
    // exactly one, whatever the count was.
    const int before = getJson(m_server, like).value("result").toObject().value("likeNum").toInt();
    QCOMPARE(getJson(m_server, like).value("result").toObject().value("likeNum").toInt(), before + 1);

    // Paging: the last page holds the rest.
    r = getJson(m_server, kRest + "/software/queryPageListByCategoryId?categoryId=&orderWay=&pageNo=7&pageSize=10&searchName=");
    const QJsonObject page = r.value("result").toObject();
    QVERIFY(page.value("total").toInt() >= 60);
    // Rounds up: with 64 records, (64 + 9) / 10 gives 7 pages, and page 7 holds 64 - 60 = 4 of
    // them. With 60 there would be 6 pages and an empty page 7.
    QCOMPARE(page.value("pages").toInt(), (page.value("total").toInt() + 9) / 10);
    QCOMPARE(page.value("records").toArray().size(), page.value("total").toInt() - 60);

    // A newer store version is announced only to older clients.
    QCOMPARE(getJson(m_server, kRest + "/software/versionLog/getVersionLog?version=1.0").value("code").toInt(), 200);
    QVERIFY(getJson(m_server, kRest + "/software/versionLog/getVersionLog?version=9.0").value("code").toInt() != 200);

    // Feedback arrives as a form or, with a picture, as multipart; both are kept.
    const QByteArray multipart =
        "--XyZ\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\n\xe6\xa0\x87\xe9\xa2\x98\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"/tmp/shot.png\"\r\n\r\n\x89PNG\r\n"
        "--XyZ--\r\n";
    r = getJson(m_server, kRest + "/software/feedback/add", nullptr, "POST", multipart,
                "multipart/form-data; boundary=XyZ");
    QCOMPARE(r.value("code").toInt(), 200);
    QByteArray state;
    QCOMPARE(m_server.request("GET", "/__test/state", &state), 200);
    const QJsonArray feedback = QJsonDocument::fromJson(state).object().value("feedback").toArray();
    QVERIFY(!feedback.isEmpty());
    const QJsonObject last = feedback.last().toObject();
    QCOMPARE(last.value("title").toString(), QString::fromUtf8("标题"));
    // An uploaded file is kept as its name and its length in bytes. The part above holds \x89PNG,
    // which is 4 bytes.
    QCOMPARE(last.value("file").toString(), QString("file:/tmp/shot.png:4"));

    QByteArray version;
    QCOMPARE(m_server.request("GET", kRest + "/software/getRepoVersion", &version), 200);
    // The version is a bare number and not JSON. Text that is no number converts to 0 and fails
    // here.
    QVERIFY(version.trimmed().toInt() > 0);
}

void TestSampleServer::repositoryListsTheDebs()
{
    QVERIFY(m_server.aptRepoUrl().startsWith(m_server.baseUrl() + "/repo"));
    QByteArray packages;
    QCOMPARE(m_server.request("GET", "/repo/Packages", &packages), 200);
    // The first entry starts the file and has no line feed before it, so 79 matches stand for 80
    // packages.
    QVERIFY(packages.count("\nPackage: ") + 1 >= 80);
    QVERIFY(packages.contains("Package: zz-clipcut\n"));
    QVERIFY(packages.contains("Depends: zz-libmedia, zz-videoplay"));
    QVERIFY(packages.contains("Version: 1:1.2-1"));          // an epoch
    QVERIFY(packages.contains("Version: 2.0.0-1"));          // an older version for upgrades
    QVERIFY(packages.contains("Package: zz-drv-laserjet"));  // a driver
    const int at = packages.indexOf("Filename: ./zz-textpad_2.1.0-1_all.deb");
    QVERIFY(at >= 0);
    QByteArray deb;
    QCOMPARE(m_server.request("GET", "/repo/zz-textpad_2.1.0-1_all.deb", &deb), 200);
    // A Debian package is an ar archive: the magic line "!<arch>" is followed by its first member,
    // debian-binary.
    QVERIFY(deb.startsWith("!<arch>\ndebian-binary"));
    QByteArray release;
    QCOMPARE(m_server.request("GET", "/repo/Release", &release), 200);
    QVERIFY(release.contains(" Packages.gz"));
    // A path that climbs out of the repository directory must be answered as unknown.
    QCOMPARE(m_server.request("GET", "/repo/../server.py"), 404);
}

void TestSampleServer::aptInstallsFromTheRepository()
{
    // The unsigned repository is used here, and trusted=yes makes apt accept it without a
    // signature. The other apt test covers what happens without that option.
    AptRoot root("deb [trusted=yes] " + m_server.aptRepoUrl() + " ./");
    QByteArray out;
    QVERIFY2(root.aptGet({"update"}, &out) == 0, out.constData());
    // The list files start with the name ServerConfig.ini gives as repoUrl.
    QVERIFY(QFile::exists(root.path(QString("/var/lib/apt/lists/127.0.0.1:%1_repo_._Release").arg(m_server.port()))));
    // An install pulls the dependencies; an older version upgrades to the newest.
    QVERIFY2(root.aptGet({"install", "-y", "zz-clipcut", "zz-textpad=2.0.0-1"}, &out) == 0, out.constData());
    QVERIFY(QFile::exists(root.path("/usr/share/applications/zz-clipcut.desktop")));
    QVERIFY(QFile::exists(root.path("/usr/share/zz-libmedia/README")));
    QVERIFY(QFile::exists(root.path("/usr/share/zz-videoplay/README")));
    // This relies on the install above having asked for 2.0.0-1 by name, since --only-upgrade
    // leaves packages that are not installed alone. The README starts with the package name and
    // version, so it shows which version was really unpacked.
    QVERIFY2(root.aptGet({"install", "-y", "--only-upgrade", "zz-textpad"}, &out) == 0, out.constData());
    QFile readme(root.path("/usr/share/zz-textpad/README"));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    QVERIFY(readme.readAll().startsWith("zz-textpad 2.1.0-1"));
}

void TestSampleServer::aptRefusesTheUnsignedRepositoryUnlessTrusted()
{
    QByteArray out;
    // The same repository as in the install test but without trusted=yes, so apt must refuse it,
    // and for the lack of a signature, not for some other error.
    AptRoot unsignedRoot("deb " + m_server.aptRepoUrl() + " ./");
    QVERIFY(unsignedRoot.aptGet({"update"}, &out) != 0);
    QVERIFY2(out.contains("not signed"), out.constData());

    const QJsonObject info = m_server.readyInfo();
    const QString key = info.value("signedRepoKey").toString();
    QVERIFY(QFile::exists(key));
    // signed-by ties this source to the key file named by the server, so the private root needs no
    // key of its own.
    AptRoot signedRoot("deb [signed-by=" + key + "] " + info.value("signedRepoUrl").toString() + " ./");
    QVERIFY2(signedRoot.aptGet({"update"}, &out) == 0, out.constData());
    // An update can end with exit code 0 and still print warnings, so the output is searched too.
    // It holds the second run alone, because aptGet() replaces the earlier text.
    QVERIFY2(!out.contains("W:") && !out.contains("E:"), out.constData());
}

// Unpacks both archives with tar as a client would and looks inside. The images come first, so
// they are checked even where the catalogue builder is not built and the rest is skipped.
void TestSampleServer::archivesUnpack()
{
    QTemporaryDir dir;
    QByteArray images;
    QCOMPARE(m_server.request("GET", "/data/images/3/pril", &images), 200);
    QFile f(dir.path() + "/images.tar.gz");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(images);
    f.close();
    QCOMPARE(TestEnv::run("tar", {"-xzf", f.fileName(), "-C", dir.path()}), 0);
    QFile icon(dir.path() + "/data/images/zz-textpad/icon");
    QVERIFY(icon.open(QIODevice::ReadOnly));
    QVERIFY(icon.readAll().startsWith("\x89PNG"));

    // Without the builder the server answers 404 for the database archive, as
    // servesWithoutCatalogueBuilder() checks, so there would be nothing to unpack.
    if (TestEnv::builtProgram("zz-catalogue-builder").isEmpty())
        QSKIP("catalogue builder not built");
    QByteArray dbs;
    QCOMPARE(m_server.request("GET", "/data/db/1/pril", &dbs), 200);
    QFile g(dir.path() + "/varerevuvadbs.tar.gz");
    QVERIFY(g.open(QIODevice::WriteOnly));
    g.write(dbs);
    g.close();
    QCOMPARE(TestEnv::run("tar", {"-xzf", g.fileName(), "-C", dir.path()}), 0);
    {
        // The databases and queries live in a block of their own because removeDatabase() below
        // must not run while an object still uses the connection; Qt would warn and the queries
        // would stop working.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "sample-catalogue");
        db.setDatabaseName(dir.path() + "/dudodavudevozu2.db");
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("SELECT count(*) FROM isoftware WHERE status = 1"));
        QVERIFY(q.next());
        QVERIFY(q.value(0).toInt() >= 60);
        QVERIFY(q.exec("SELECT * FROM version"));
        QVERIFY(q.next());
        QVERIFY(q.value(0).toLongLong() > 0);
        QVERIFY(q.exec("SELECT cversion, iconPath FROM isoftware WHERE software = 'zz-minesweep'"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QString("1:1.2-1"));
        // The icon path has to be a full address on this very server, so the catalogue must have
        // been made for the port it is running on.
        QVERIFY(q.value(1).toString().startsWith(m_server.baseUrl()));
        db.close();
        QSqlDatabase drv = QSqlDatabase::addDatabase("QSQLITE", "sample-drivers");
        drv.setDatabaseName(dir.path() + "/drivecenter2.db");
        QVERIFY(drv.open());
        QSqlQuery d(drv);
        QVERIFY(d.exec("SELECT count(*) FROM drive_info"));
        QVERIFY(d.next());
        QVERIFY(d.value(0).toInt() >= 10);
        drv.close();
    }
    QSqlDatabase::removeDatabase("sample-catalogue");
    QSqlDatabase::removeDatabase("sample-drivers");
}

// A builder that does not exist must cost the database archive and nothing else: images and JSON
// calls still work. With --no-repo the repository is unknown and its address empty.
void TestSampleServer::servesWithoutCatalogueBuilder()
{
    SampleServer bare({"--no-repo", "--catalogue-builder", "/nonexistent/zz-catalogue-builder"});
    QVERIFY(bare.start());
    QCOMPARE(bare.request("GET", "/data/db/1/pril"), 404);
    QCOMPARE(bare.request("GET", "/data/images/1/pril"), 200);
    QCOMPARE(bare.request("GET", "/repo/Packages"), 404);
    QCOMPARE(bare.aptRepoUrl(), QString());
    QCOMPARE(getJson(bare, kRest + "/software/getSoftwareById?id=1000").value("code").toInt(), 200);
}


// A row holds the Range and If-Range headers and the slice expected back. Status 206 means that
// slice, 200 the whole file because the range was not used, and 416 an empty body because the
// range selects no byte.
void TestSampleServer::filesHonourOneByteRange_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("range");   // "SIZE" stands for the file's size
    QTest::addColumn<QString>("ifRange");    // "", "etag", "date", "other etag", "older date", "weak etag"
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("first");          // the expected body's first byte; -1: counted from the end
    QTest::addColumn<int>("count");          // its length; -1: up to the end

    const QString deb = QStringLiteral("/repo/zz-textpad_2.1.0-1_all.deb");
    QTest::newRow("from an offset") << deb << QByteArray("bytes=100-") << "" << 206 << 100 << -1;
    QTest::newRow("closed range") << deb << QByteArray("bytes=100-199") << "" << 206 << 100 << 100;
    // The end has twenty digits and does not fit into 64 bits. It must count as past the end of
    // the file, so the answer runs to the last byte instead of being refused or wrapping round.
    QTest::newRow("last byte past the end") << deb << QByteArray("bytes=100-99999999999999999999") << ""
                                            << 206 << 100 << -1;
    QTest::newRow("suffix") << deb << QByteArray("bytes=-50") << "" << 206 << -1 << 50;
    QTest::newRow("suffix longer than the file") << deb << QByteArray("bytes=-99999999") << "" << 206 << 0 << -1;
    // Positions count from 0, so in a file of 1000 bytes the last is 999 and a range from 1000
    // selects nothing.
    QTest::newRow("starts at the end") << deb << QByteArray("bytes=SIZE-") << "" << 416 << 0 << 0;
    QTest::newRow("empty suffix") << deb << QByteArray("bytes=-0") << "" << 416 << 0 << 0;
    QTest::newRow("several ranges: whole file") << deb << QByteArray("bytes=0-9,20-29") << "" << 200 << 0 << -1;
    QTest::newRow("other unit") << deb << QByteArray("items=0-9") << "" << 200 << 0 << -1;
    QTest::newRow("last before first") << deb << QByteArray("bytes=9-1") << "" << 200 << 0 << -1;
    QTest::newRow("not a number") << deb << QByteArray("bytes=1e3-") << "" << 200 << 0 << -1;
    // Read as a number this would be a plain "bytes=1-". The length of the header alone is the
    // reason to send the whole file.
    QTest::newRow("overlong header") << deb << "bytes=" + QByteArray(300, '0') + "1-" << "" << 200 << 0 << -1;
    QTest::newRow("if-range: the etag") << deb << QByteArray("bytes=100-") << "etag" << 206 << 100 << -1;
    QTest::newRow("if-range: the date") << deb << QByteArray("bytes=100-") << "date" << 206 << 100 << -1;
    QTest::newRow("if-range: another etag") << deb << QByteArray("bytes=100-") << "other etag" << 200 << 0 << -1;
    QTest::newRow("if-range: an older date") << deb << QByteArray("bytes=100-") << "older date" << 200 << 0 << -1;
    // If-Range needs a strong match, so the weak form of the right etag does not count and the
    // whole file is sent.
    QTest::newRow("if-range: a weak etag") << deb << QByteArray("bytes=100-") << "weak etag" << 200 << 0 << -1;
    QTest::newRow("data archive") << "/data/images/1/pril" << QByteArray("bytes=10-19") << "" << 206 << 10 << 10;
}

// A resumed package download asks for the rest of a file; the answer is
// that rest, or the whole file when the file changed or the range is odd.
void TestSampleServer::filesHonourOneByteRange()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, range);
    QFETCH(QString, ifRange);
    QFETCH(int, status);
    QFETCH(int, first);
    QFETCH(int, count);

    // Fetched first without a range, this reply supplies the size, the validators and the bytes
    // with which the ranged reply is compared.
    const RawReply whole = rawGet(m_server.port(), path, {});
    QCOMPARE(whole.status, 200);
    QCOMPARE(whole.headers.value("accept-ranges"), QByteArray("bytes"));
    const QByteArray etag = whole.headers.value("etag");
    const QByteArray date = whole.headers.value("last-modified");
    QVERIFY(etag.startsWith('"') && !date.isEmpty());
    const int size = whole.body.size();
    // The rows use offsets up to 199, so a smaller file would change what they mean.
    QVERIFY(size > 200);

    // The size is known only now, so the word in the row is replaced here: for 1000 bytes
    // "bytes=SIZE-" becomes "bytes=1000-".
    SampleServer::Headers headers{{"Range", QByteArray(range).replace("SIZE", QByteArray::number(size))}};
    const QMap<QString, QByteArray> validators{{"etag", etag},
                                               {"date", date},
                                               {"other etag", "\"0-0\""},
                                               {"older date", "Mon, 01 Jan 2001 00:00:00 GMT"},
                                               {"weak etag", "W/" + etag}};
    if (!ifRange.isEmpty())
        headers.append({"If-Range", validators.value(ifRange)});
    m_server.clearLog();
    const RawReply reply = rawGet(m_server.port(), path, headers);
    QCOMPARE(reply.status, status);
    if (status == 416) {
        QCOMPARE(reply.headers.value("content-range"), "bytes */" + QByteArray::number(size));
        QVERIFY(reply.body.isEmpty());
    } else {
        // With a size of 1000, the row "suffix" has first -1 and count 50, so from is 950 and
        // length 50, and the header must read "bytes 950-999/1000". The row "from an offset" has
        // first 100 and count -1, so length is 900 and the header "bytes 100-999/1000".
        const int from = first >= 0 ? first : size - count;
        const int length = count >= 0 ? count : size - from;
        QCOMPARE(reply.body, whole.body.mid(from, length));
        QCOMPARE(reply.headers.value("content-length"), QByteArray::number(length));
        QCOMPARE(reply.headers.value("content-range"),
                 status == 206 ? QStringLiteral("bytes %1-%2/%3").arg(from).arg(from + length - 1).arg(size).toLatin1()
                               : QByteArray());
    }
    // The log tells what was sent.
    const QJsonObject entry = m_server.requestLog().last().toObject();
    QCOMPARE(entry.value("status").toInt(), status);
    // Counts the bytes of the body without the headers, so for a 416 it is 0.
    QCOMPARE(entry.value("sent").toInt(), reply.body.size());
}

ZZ_TEST_GUILESS_MAIN(TestSampleServer)
// A run's stop reaches the server more than once (its process group's
// signal, then its parent's), and may come while a request waits on a hold.
// Every stop after the first is ignored; one handled inside the clean-up of
// the first once left the server waiting for a lock it held itself. Where a
// stop lands is chance, so several servers are stopped.
void TestSampleServer::stopSignalsInABurstEndIt()
{
    const QString path = kRest + "/software/hotapp/queryAllList";
    for (int round = 0; round < 40; ++round) {
        // Each round needs a server of its own, as the round ends it.
        SampleServer server;
        QVERIFY(server.start());
        QVERIFY(server.setFault(path, "hold"));
        QTcpSocket held;
        held.connectToHost(QStringLiteral("127.0.0.1"), quint16(server.port()));
        QVERIFY(held.waitForConnected(10000));
        held.write("GET " + path.toUtf8() + " HTTP/1.1\r\nHost: x\r\n\r\n");
        QVERIFY(held.waitForBytesWritten(10000));
        // A logged request shows that the server has taken it in and can be holding it. Signals
        // sent earlier might reach a server with no request waiting.
        QTRY_VERIFY(!server.requestLog().isEmpty());

        const pid_t pid = pid_t(server.processId());
        QVERIFY(pid > 0);
        // Stops spread over half a second, so that some land while the
        // first one's clean-up runs.
        QElapsedTimer burst;
        burst.start();
        // Alternates SIGTERM and SIGINT, starting with SIGTERM, about 150 microseconds apart. The
        // loop ends after half a second, or sooner if kill() fails because the process is gone.
        for (int i = 0; burst.elapsed() < 500 && ::kill(pid, i % 2 ? SIGINT : SIGTERM) == 0; ++i)
            ::usleep(150);
        // Polls while the event loop runs, which lets the end of the process be noticed. A server
        // stuck in its clean-up fails after a minute, and the message names the round.
        QTRY_VERIFY2_WITH_TIMEOUT(!server.isRunning(), qPrintable(QStringLiteral("round %1").arg(round)), 60000);
    }
}

#include "TestSampleServer.moc"
