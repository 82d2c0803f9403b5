/*
 * Runs the Python sample server as a child process and talks to it over blocking sockets. start()
 * launches the child, waits for the READY line and keeps its JSON, from which the ports and URLs
 * are later read; then it loads the secret that guards the test controls. The fault setters and
 * log calls turn into small HTTP requests that pass through request(), where that secret is added,
 * and on to requestWithHeaders(), which does the socket work. So a server must have been started
 * before these calls can succeed.
 */
#include "tests/support/sampleserver.h"

#include "tests/support/childprocess.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QTcpSocket>

namespace {

// A bound that only catches a hung server: a loaded machine may take seconds.
const int kControlTimeoutMs = 60000;

// The prefix apt gives the package-list files of a repository URL: scheme
// dropped, slashes turned into underscores.
QString repoListName(const QString &repoUrl)
{
    QString rest = repoUrl.mid(repoUrl.indexOf(QLatin1String("://")) + 3);
    while (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    return rest.replace(QLatin1Char('/'), QLatin1Char('_'));
}

} // namespace

SampleServer::SampleServer(const QStringList &extraArgs, bool testControls)
    : m_extraArgs(extraArgs)
    , m_testControls(testControls)
{
}

SampleServer::~SampleServer()
{
    stop();
}

bool SampleServer::start(int timeoutMs)
{
    // A second call while the server runs changes nothing: the ports, the secret and the work
    // directory stay as they are.
    if (isRunning())
        return true;
    if (!m_workDir.isValid())
        return false;
    // Port 0 leaves the choice to the system, so servers of tests running side by side don't
    // collide. The real numbers are known only from the ready line.
    QStringList args = {TestEnv::sourceDir() + QStringLiteral("/tools/sample-server/server.py"),
                        QStringLiteral("--port"), QStringLiteral("0"),
                        QStringLiteral("--heartbeat-port"), QStringLiteral("0"),
                        QStringLiteral("--work-dir"), m_workDir.path(),
                        QStringLiteral("--sample-data"), sampleDataDir()};
    if (m_testControls) {
        // The server refuses a file that exists: one from a former start goes.
        QFile::remove(testSecretFile());
        args << QStringLiteral("--test-secret-file") << testSecretFile();
    }
    args << m_extraArgs;

    // The additions below go into a copy of the environment that only the child gets. A value
    // already set by the caller wins, since each one is inserted only when absent.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only for data that was not prepared yet (a test run outside CTest):
    // the server then builds it with the catalogue builder of this tree.
    if (!QFile::exists(sampleDataDir() + QStringLiteral("/manifest.json"))
        && !env.contains(QStringLiteral("ZZ_CATALOGUE_BUILDER")))
        env.insert(QStringLiteral("ZZ_CATALOGUE_BUILDER"),
                   TestEnv::builtProgram(QStringLiteral("zz-catalogue-builder")));
    // Keep the repositories of a catalogue of a test's own in the build tree.
    if (!env.contains(QStringLiteral("ZZ_SAMPLE_REPO_CACHE")))
        env.insert(QStringLiteral("ZZ_SAMPLE_REPO_CACHE"),
                   TestEnv::binaryDir() + QStringLiteral("/sample-repo-cache"));

    m_process = new ChildProcess;
    m_process->setProcessEnvironment(env);
    // The server's error output goes straight to the test's own, which leaves standard output
    // alone in the pipe that waitForReady() parses.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(TestEnv::python(), args);
    // The order matters: the secret file is looked for only after the ready line. On failure
    // stop() also resets m_process to null, so a later start() begins anew.
    if (!waitForReady(timeoutMs) || !readTestSecret()) {
        stop();
        return false;
    }
    return port() > 0;
}

bool SampleServer::readTestSecret()
{
    // Cleared first, so that a failed read can't leave the secret of a former start in use.
    // Without test controls an empty secret is the expected result and counts as success; with
    // them an empty file is a failure.
    m_testSecret.clear();
    if (!m_testControls)
        return true;
    QFile file(testSecretFile());
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "SampleServer: no test secret in" << file.fileName();
        return false;
    }
    m_testSecret = file.readAll().trimmed();
    return !m_testSecret.isEmpty();
}

QString SampleServer::testSecretFile() const
{
    return m_workDir.path() + QStringLiteral("/test-secret");
}

QByteArray SampleServer::testSecret() const
{
    return m_testSecret;
}

QString SampleServer::sampleDataDir()
{
    const QByteArray dir = qgetenv("ZZ_SAMPLE_DATA_DIR");
    return dir.isEmpty() ? TestEnv::binaryDir() + QStringLiteral("/sample-data")
                         : QString::fromLocal8Bit(dir);
}

// Collects standard output in `seen` and takes it apart line by line. Each complete line restarts
// the silence clock, so a build that prints something every 10 s may take many minutes under a
// bound of 60 s. Part of a line doesn't restart it. The same bound applies separately to the
// launch of the process.
bool SampleServer::waitForReady(int silenceMs)
{
    if (!m_process->waitForStarted(silenceMs)) {
        qWarning() << "SampleServer: python did not start:" << m_process->errorString();
        return false;
    }
    // Progress lines come while the server still builds data; the bound is
    // on silence, so only a server that hangs is given up.
    QByteArray seen;
    QElapsedTimer quiet;
    quiet.start();
    for (;;) {
        // Buffered lines are used up before the process state and the clock are looked at, so
        // output that has already been read is never lost to a server that ended or to a bound
        // that ran out.
        const int nl = seen.indexOf('\n');
        if (nl >= 0) {
            const QByteArray line = seen.left(nl).trimmed();
            seen.remove(0, nl + 1);
            quiet.restart();
            if (line.startsWith("READY ")) {
                // Skips the 6 characters of "READY ". Text that isn't a JSON object gives an empty
                // object here, hence port 0, and start() then returns false.
                m_ready = QJsonDocument::fromJson(line.mid(6)).object();
                return true;
            }
            continue;
        }
        if (m_process->state() != QProcess::Running) {
            qWarning() << "SampleServer: the server ended before its ready line";
            return false;
        }
        if (quiet.elapsed() > silenceMs) {
            qWarning() << "SampleServer: no ready line, and nothing else, for" << silenceMs << "ms";
            return false;
        }
        // Waits in short slices, so that the loop notices within about 200 ms that the process has
        // ended or the bound has passed.
        m_process->waitForReadyRead(200);
        seen += m_process->readAllStandardOutput();
    }
}

bool SampleServer::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

void SampleServer::stop()
{
    if (!m_process)
        return;
    // Asks the server to end and gives it 3 s before killing it, so a server that ignores the
    // request delays a test by a few seconds at most. The second wait lets the killed process be
    // collected before its object is deleted.
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }
    delete m_process;
    m_process = nullptr;
}

qint64 SampleServer::processId() const
{
    return isRunning() ? m_process->processId() : 0;
}

QString SampleServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QString SampleServer::tlsBaseUrl() const
{
    // A missing "tlsPort" reads as 0, which is how a server without TLS is told apart.
    const int tlsPort = m_ready.value(QStringLiteral("tlsPort")).toInt();
    return tlsPort > 0 ? QStringLiteral("https://127.0.0.1:%1").arg(tlsPort) : QString();
}

QString SampleServer::tlsCertificateFile()
{
    return TestEnv::sourceDir() + QStringLiteral("/tests/support/tls/server.pem");
}

int SampleServer::port() const
{
    // 0 until a ready line has been parsed. writeServerConfig() and requestWithHeaders() take that
    // as the sign that there is no server to point at or to connect to.
    return m_ready.value(QStringLiteral("port")).toInt();
}

int SampleServer::heartbeatPort() const
{
    return m_ready.value(QStringLiteral("heartbeatPort")).toInt();
}

QString SampleServer::aptRepoUrl() const
{
    return m_ready.value(QStringLiteral("repoUrl")).toString();
}

QString SampleServer::workDir() const
{
    return m_workDir.path();
}

QJsonObject SampleServer::readyInfo() const
{
    return m_ready;
}

bool SampleServer::writeServerConfig(const QString &appDir) const
{
    if (port() <= 0 || !QDir().mkpath(appDir))
        return false;
    const QString base = baseUrl();
    const QString repo = aptRepoUrl();
    // The empty strings are deliberate parts of the layout: the first one leaves a blank line
    // between the sections, the last one makes join() end the file with a newline.
    QStringList lines = {
        QStringLiteral("[ServerConfig1]"),
        QStringLiteral("projectName=zuzuzozo-sample"),
        QStringLiteral("onlineUrl=127.0.0.1"),
        QStringLiteral("onlinePort=%1").arg(heartbeatPort()),
        QStringLiteral("baseUrl=") + base,
        QStringLiteral("dataBaseUpdateUrl=") + base + QStringLiteral("/data/db/"),
        QStringLiteral("imageUpdateUrl=") + base + QStringLiteral("/data/images/"),
        QStringLiteral("uploadUrl=") + base + QStringLiteral("/upload"),
        QStringLiteral("repoUrl=") + (repo.isEmpty() ? QString() : repoListName(repo)),
        QString(),
        QStringLiteral("[ServerConfigAddr]"),
        QStringLiteral("serverConfigAddr=") + base,
        QString()};
    // QSaveFile writes to a temporary file and renames it in commit(), so a reader sees either the
    // old file or the complete new one. A failed write() makes commit() return false, which is why
    // its own result isn't checked.
    QSaveFile f(appDir + QStringLiteral("/ServerConfig.ini"));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(lines.join(QLatin1Char('\n')).toUtf8());
    return f.commit();
}

int SampleServer::request(const QByteArray &method, const QString &pathAndQuery, QByteArray *body,
                          const QByteArray &payload, const QByteArray &contentType) const
{
    Headers headers;
    if (!contentType.isEmpty())
        headers.append({"Content-Type", contentType});
    // Only control paths get the secret. Ordinary paths are sent without it, so the server sees
    // them as it would see a client's request.
    if (pathAndQuery.startsWith(QLatin1String("/__test/")) && !m_testSecret.isEmpty())
        headers.append({"X-Test-Secret", m_testSecret});
    return requestWithHeaders(method, pathAndQuery, headers, body, payload);
}

int SampleServer::requestWithHeaders(const QByteArray &method, const QString &pathAndQuery,
                                     const Headers &headers, QByteArray *body, const QByteArray &payload) const
{
    if (port() <= 0)
        return -1;
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port()));
    if (!socket.waitForConnected(kControlTimeoutMs))
        return -1;
    // HTTP/1.0 without keep-alive makes the server close the connection after its answer. The read
    // loop below relies on that close to find the end of the body and doesn't look at any
    // Content-Length in the reply.
    QByteArray req = method + ' ' + pathAndQuery.toUtf8() + " HTTP/1.0\r\nHost: 127.0.0.1\r\n";
    for (const auto &header : headers)
        req += header.first + ": " + header.second + "\r\n";
    req += "Content-Length: " + QByteArray::number(payload.size()) + "\r\n\r\n" + payload;
    socket.write(req);
    if (!socket.waitForBytesWritten(kControlTimeoutMs))
        return -1;
    QByteArray reply;
    QElapsedTimer timer;
    timer.start();
    // Ends at the close or after kControlTimeoutMs in total, however steadily bytes arrive. A body
    // still streaming by then is returned as far as it came, with its status.
    while (socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < kControlTimeoutMs) {
        socket.waitForReadyRead(200);
        reply += socket.readAll();
    }
    // Picks up the bytes that arrived together with the close, after which the loop no longer
    // runs.
    reply += socket.readAll();
    const int headerEnd = reply.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return -1;
    // The status is the second word: "HTTP/1.0 404 Not Found" gives 404. A reply without a
    // complete header has already returned -1 above, with *body left untouched.
    const QList<QByteArray> status = reply.left(reply.indexOf("\r\n")).split(' ');
    if (body)
        *body = reply.mid(headerEnd + 4);
    return status.size() > 1 ? status.at(1).toInt() : -1;
}

bool SampleServer::postJson(const QString &path, const QJsonObject &obj) const
{
    // Any status other than 200 counts as failure, and so does the -1 of a lost connection; the
    // text of the reply is dropped.
    return request("POST", path, nullptr, QJsonDocument(obj).toJson(QJsonDocument::Compact),
                   "application/json") == 200;
}

QJsonArray SampleServer::requestLog() const
{
    QByteArray body;
    if (request("GET", QStringLiteral("/__test/log"), &body) != 200)
        return {};
    return QJsonDocument::fromJson(body).array();
}

bool SampleServer::allAnswered(const QString &path) const
{
    for (const QJsonValue &entry : requestLog()) {
        const QJsonObject request = entry.toObject();
        // One matching entry without "status" settles the answer. A path with no entry in the log
        // gives true, as nothing contradicts it, so the result says nothing about whether a
        // request has arrived.
        if ((path.isEmpty() || request.value(QStringLiteral("path")).toString() == path)
            && !request.contains(QStringLiteral("status")))
            return false;
    }
    return true;
}

void SampleServer::clearLog()
{
    postJson(QStringLiteral("/__test/log/clear"), {});
}

bool SampleServer::setFault(const QString &path, const QString &fault, int delayMs)
{
    return postJson(QStringLiteral("/__test/fault"),
                    {{QStringLiteral("path"), path}, {QStringLiteral("fault"), fault},
                     {QStringLiteral("delayMs"), delayMs}});
}

bool SampleServer::setFaultBody(const QString &path, const QByteArray &body, int status)
{
    // The body travels as Base64 because a JSON string holds text, while a test may want bytes
    // that aren't valid UTF-8.
    return postJson(QStringLiteral("/__test/fault"),
                    {{QStringLiteral("path"), path}, {QStringLiteral("fault"), QStringLiteral("body")},
                     {QStringLiteral("bodyBase64"), QString::fromLatin1(body.toBase64())},
                     {QStringLiteral("status"), status}});
}

bool SampleServer::setStreamFault(const QString &path, const QString &fault, qint64 length)
{
    // The length is sent as a decimal string: a JSON number is commonly read as a double, which is
    // exact for whole numbers only up to 2^53.
    return postJson(QStringLiteral("/__test/fault"),
                    {{QStringLiteral("path"), path}, {QStringLiteral("fault"), fault},
                     {QStringLiteral("length"), QString::number(length)}});
}

bool SampleServer::setRawFault(const QString &path, const QByteArray &reply, int delayMs)
{
    // Here the Base64 carries the whole reply, status line and header included, so there is no
    // separate status to pass.
    return postJson(QStringLiteral("/__test/fault"),
                    {{QStringLiteral("path"), path}, {QStringLiteral("fault"), QStringLiteral("raw")},
                     {QStringLiteral("bodyBase64"), QString::fromLatin1(reply.toBase64())},
                     {QStringLiteral("delayMs"), delayMs}});
}

bool SampleServer::setMarkupFault(const QString &path, const QString &markup)
{
    return postJson(QStringLiteral("/__test/fault"),
                    {{QStringLiteral("path"), path}, {QStringLiteral("fault"), QStringLiteral("markup")},
                     {QStringLiteral("body"), markup}});
}

void SampleServer::clearFaults()
{
    postJson(QStringLiteral("/__test/faults/clear"), {});
}
