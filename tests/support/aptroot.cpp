/*
 * Gives tests a throwaway package system: an apt and dpkg tree under one directory, a repository
 * of packages built on the spot, and a local web server to fetch them from. prepare() lays out the
 * tree and writes the configuration that environment() points child processes to; apt() and
 * update() then run tools against it. A repository takes packages through add() and needs index()
 * after the last of them. A server has a usable address only once start() has returned true. The
 * three classes share no state, only the file and process helpers at the top.
 */
#include "tests/support/aptroot.h"

#include "tests/support/childprocess.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

namespace TestApt {

namespace {

// Replaces the whole file, making its parent directories first. The result of mkpath is not looked
// at because a missing directory makes open() fail just after; a short write also counts as
// failure.
bool writeFileAt(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(content) == content.size();
}

// A file that is missing or unreadable gives the same empty array as an empty one.
QByteArray readFileAt(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns the exit code, or -1 when the program did not start, ran past timeoutMs or crashed.
// *output is set only once the program has ended by itself, so after a failed start or a timeout
// it keeps its old value. The wait for the start has its own limit and does not count towards
// timeoutMs.
int runTool(const QString &program, const QStringList &args, const QString &workDir,
            const QProcessEnvironment &env, QByteArray *output, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!workDir.isEmpty())
        process.setWorkingDirectory(workDir);
    process.setProcessEnvironment(env);
    process.start(program, args);
    if (!process.waitForStarted(60000))
        return -1;
    if (!process.waitForFinished(timeoutMs)) {
        // The short wait after kill() collects the dead child before the QProcess goes out of
        // scope.
        process.kill();
        process.waitForFinished(2000);
        return -1;
    }
    const QByteArray out = process.readAll();
    // Handed over before the exit status is checked, so the caller can read what a crashed tool
    // printed.
    if (output)
        *output = out;
    if (process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

// A string in apt.conf syntax. Nothing is escaped, so the value must hold no double quote.
QByteArray quoted(const QString &value)
{
    return '"' + value.toUtf8() + '"';
}

} // namespace

QString nativeArch()
{
    // A function-local static: dpkg is asked once per test process and later calls reuse the
    // answer. No output, as when dpkg is not installed, falls back to amd64.
    static const QString arch = [] {
        QByteArray out;
        runTool(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")}, QString(),
                QProcessEnvironment::systemEnvironment(), &out, 60000);
        const QString value = QString::fromUtf8(out.trimmed());
        return value.isEmpty() ? QStringLiteral("amd64") : value;
    }();
    return arch;
}

// ---------------------------------------------------------------------------
// AptRoot

AptRoot::AptRoot(const QString &root)
    : m_root(QDir::cleanPath(root))
{
}

// absolutePath is a path as seen inside the root and must begin with a slash, since path() only
// joins the two: root /tmp/t and /etc/apt/sources.list give /tmp/t/etc/apt/sources.list.
bool AptRoot::write(const QString &absolutePath, const QByteArray &content) const
{
    return writeFileAt(path(absolutePath), content);
}

// Stops at the first failure and leaves what it has made so far. It may be run again on the same
// root: the package status is kept, while the architecture list, sources and configuration are
// written anew.
bool AptRoot::prepare(const QStringList &sourceLines, const QStringList &foreignArchs)
{
    const QStringList dirs = {"/var/lib/dpkg/info", "/var/lib/dpkg/updates",
                              "/var/lib/dpkg/triggers", "/var/lib/apt/lists/partial",
                              "/var/cache/apt/archives/partial", "/etc/apt/sources.list.d",
                              "/etc/apt/preferences.d", "/etc/apt/trusted.gpg.d",
                              "/etc/apt/apt.conf.d", "/var/log/apt", "/var/lock"};
    for (const QString &dir : dirs) {
        if (!QDir().mkpath(path(dir)))
            return false;
    }
    // The native architecture comes first, and removeDuplicates() keeps the first of equal
    // entries: on amd64, foreignArchs of i386 and amd64 gives amd64, i386.
    m_archs = QStringList{nativeArch()} + foreignArchs;
    m_archs.removeDuplicates();
    // An existing status file is left alone, so packages added before prepare() stay installed.
    if (!QFileInfo::exists(path("/var/lib/dpkg/status")) && !write("/var/lib/dpkg/status", {}))
        return false;
    if (!write("/var/lib/dpkg/available", {})
        || !write("/var/lib/dpkg/arch", m_archs.join(QLatin1Char('\n')).toUtf8() + '\n')
        || !setSources(sourceLines))
        return false;

    const QString r = m_root;
    QByteArray conf;
    // apt reads the APT_CONFIG file ahead of its configuration directories, so moving Dir here
    // also moves its search for apt.conf.d into the root. The absolute paths that follow stand on
    // their own and are not joined to Dir.
    conf += "Dir " + quoted(r + "/") + ";\n";
    conf += "Dir::State " + quoted(r + "/var/lib/apt/") + ";\n";
    conf += "Dir::State::lists " + quoted(r + "/var/lib/apt/lists/") + ";\n";
    conf += "Dir::State::status " + quoted(r + "/var/lib/dpkg/status") + ";\n";
    conf += "Dir::State::extended_states " + quoted(r + "/var/lib/apt/extended_states") + ";\n";
    conf += "Dir::Cache " + quoted(r + "/var/cache/apt/") + ";\n";
    conf += "Dir::Cache::archives " + quoted(r + "/var/cache/apt/archives/") + ";\n";
    conf += "Dir::Cache::pkgcache \"\";\nDir::Cache::srcpkgcache \"\";\n";
    conf += "Dir::Etc " + quoted(r + "/etc/apt/") + ";\n";
    conf += "Dir::Etc::sourcelist " + quoted(r + "/etc/apt/sources.list") + ";\n";
    conf += "Dir::Etc::sourceparts " + quoted(r + "/etc/apt/sources.list.d/") + ";\n";
    conf += "Dir::Etc::trustedparts " + quoted(r + "/etc/apt/trusted.gpg.d/") + ";\n";
    conf += "Dir::Etc::preferences " + quoted(r + "/etc/apt/preferences") + ";\n";
    conf += "Dir::Etc::preferencesparts " + quoted(r + "/etc/apt/preferences.d/") + ";\n";
    conf += "Dir::Log " + quoted(r + "/var/log/apt/") + ";\n";
    conf += "APT::Architecture " + quoted(nativeArch()) + ";\n";
    conf += "APT::Architectures { ";
    for (const QString &arch : qAsConst(m_archs))
        conf += quoted(arch) + "; ";
    conf += "};\n";
    // apt started as root normally downloads as an unprivileged user, who may have no access to a
    // private temporary directory. Naming root turns that switch off.
    conf += "APT::Sandbox::User \"root\";\n";
    // Only hard dependencies are pulled in, so a test can tell exactly which packages an install
    // brings.
    conf += "APT::Install-Recommends \"0\";\nAPT::Install-Suggests \"0\";\n";
    // With --root alone dpkg would chroot into the tree to run maintainer scripts, and this tree
    // holds no shell. --force-script-chrootless runs them outside, and --log keeps dpkg's log in
    // the tree too.
    conf += "DPkg::Options { \"--root=" + r.toUtf8() + "\"; \"--force-script-chrootless\"; "
            "\"--log=" + r.toUtf8() + "/var/log/dpkg.log\"; };\n";
    conf += "DPkg::Use-Pty \"false\";\n";
    return writeFileAt(configFile(), conf);
}

// Replaces the previous list. apt knows the packages of a new source only after another update().
bool AptRoot::setSources(const QStringList &sourceLines) const
{
    QByteArray content;
    for (const QString &line : sourceLines)
        content += line.toUtf8() + '\n';
    return write("/etc/apt/sources.list", content);
}

// Rewrites the status file with one more stanza at its end. It does not look for an earlier entry
// of the same name. Each extra field must be a complete line without its newline, as one is added
// here.
bool AptRoot::addInstalled(const QString &name, const QString &version, const QString &arch,
                           const QStringList &extraFields, const QString &dpkgState) const
{
    QByteArray stanza;
    stanza += "Package: " + name.toUtf8() + "\n";
    stanza += "Status: " + dpkgState.toUtf8() + "\n";
    stanza += "Priority: optional\nSection: misc\nInstalled-Size: 1\n";
    stanza += "Maintainer: Test <test@example.invalid>\n";
    stanza += "Architecture: " + arch.toUtf8() + "\n";
    stanza += "Version: " + version.toUtf8() + "\n";
    for (const QString &field : extraFields)
        stanza += field.toUtf8() + "\n";
    stanza += "Description: test package " + name.toUtf8() + "\n\n";
    QByteArray current = status();
    // Stanzas are separated by a blank line, but text given to setStatus() may end otherwise: one
    // final newline gets a second, none gets two. Without the blank line the new fields would run
    // into the last package.
    if (!current.isEmpty() && !current.endsWith("\n\n"))
        current += current.endsWith('\n') ? "\n" : "\n\n";
    return setStatus(current + stanza);
}

bool AptRoot::setStatus(const QByteArray &content) const
{
    return write("/var/lib/dpkg/status", content);
}

QByteArray AptRoot::status() const
{
    return readFileAt(path("/var/lib/dpkg/status"));
}

// Replaces the file, so a package left out of names loses its mark. Entries are written for the
// native architecture, so packages of a foreign one cannot be marked here.
bool AptRoot::setAutoInstalled(const QStringList &names) const
{
    QByteArray content;
    for (const QString &name : names)
        content += "Package: " + name.toUtf8() + "\nArchitecture: " + nativeArch().toUtf8()
            + "\nAuto-Installed: 1\n\n";
    return write("/var/lib/apt/extended_states", content);
}

QByteArray AptRoot::extendedStates() const
{
    return readFileAt(path("/var/lib/apt/extended_states"));
}

// The path is valid to ask for at any time, but the file exists only after prepare().
QString AptRoot::configFile() const
{
    return m_root + QStringLiteral("/apt-test.conf");
}

// Starts from the test's own environment so that PATH and the like survive. LC_ALL=C keeps tool
// messages untranslated for tests that match them, and the noninteractive frontend stops debconf
// from waiting for an answer.
QProcessEnvironment AptRoot::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("APT_CONFIG"), configFile());
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    env.insert(QStringLiteral("DEBIAN_FRONTEND"), QStringLiteral("noninteractive"));
    return env;
}

// A timeout or a crash also gives -1, and the tool is looked up through PATH.
int AptRoot::apt(const QString &tool, const QStringList &args, QByteArray *output,
                 int timeoutMs) const
{
    return runTool(tool, args, QString(), environment(), output, timeoutMs);
}

bool AptRoot::update(bool allowInsecure, QByteArray *output) const
{
    QStringList args{QStringLiteral("-q"), QStringLiteral("update")};
    if (allowInsecure)
        args = QStringList{QStringLiteral("-o"), QStringLiteral("Acquire::AllowInsecureRepositories=true")}
            + args;
    QByteArray out;
    const int rc = apt(QStringLiteral("apt-get"), args, &out);
    // Unlike apt(), this sets *output in every case; it is empty if apt-get did not start or
    // finish in time.
    if (output)
        *output = out;
    return rc == 0;
}

// ---------------------------------------------------------------------------
// DebRepo

DebRepo::DebRepo(const QString &dir)
    : m_dir(QDir::cleanPath(dir))
{
    QDir().mkpath(m_dir);
}

// The epoch is left out, as is usual in .deb names: version 1:2.0-1 of zza for all gives
// zza_2.0-1_all.deb. Two versions that differ only in their epoch therefore share a name, and the
// later build replaces the earlier.
QString DebRepo::fileName(const DebSpec &spec)
{
    QString version = spec.version;
    const int colon = version.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        version = version.mid(colon + 1);
    return QStringLiteral("%1_%2_%3.deb").arg(spec.name, version, spec.arch);
}

// Lays the package out in a temporary directory, which is removed on return, and has dpkg-deb pack
// it into the repository. The package is not listed until index() runs.
bool DebRepo::add(const DebSpec &spec)
{
    QTemporaryDir stage;
    if (!stage.isValid())
        return false;
    // A subdirectory, because the temporary directory itself is open to its owner only and its
    // mode would become that of the package's top directory.
    const QString base = stage.path() + QStringLiteral("/pkg");
    QByteArray control;
    control += "Package: " + spec.name.toUtf8() + "\n";
    control += "Version: " + spec.version.toUtf8() + "\n";
    control += "Architecture: " + spec.arch.toUtf8() + "\n";
    control += "Maintainer: Test <test@example.invalid>\n";
    // Counted in KiB and at least 1: a payload of 5000 bytes gives 4, one of 0 bytes gives 1.
    control += "Installed-Size: " + QByteArray::number(qMax(1, spec.payloadBytes / 1024)) + "\n";
    control += "Section: misc\nPriority: optional\n";
    for (const QString &field : spec.fields)
        control += field.toUtf8() + "\n";
    control += "Description: test package " + spec.name.toUtf8() + "\n";
    if (!writeFileAt(base + QStringLiteral("/DEBIAN/control"), control))
        return false;
    for (auto script = spec.scripts.cbegin(); script != spec.scripts.cend(); ++script) {
        const QString path = base + QStringLiteral("/DEBIAN/") + script.key();
        // dpkg-deb refuses maintainer scripts that are not executable, so the execute bits are
        // added to whatever mode the file was created with.
        if (!writeFileAt(path, script.value())
            || !QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeGroup
                                                | QFile::ExeOther))
            return false;
    }
    // Left uninitialized because the loop below sets each byte. The generator is seeded from name
    // and version, so the same package gets the same content on a rebuild.
    QByteArray payload(spec.payloadBytes, Qt::Uninitialized);
    QRandomGenerator generator(qHash(spec.name + spec.version));
    for (int i = 0; i < payload.size(); ++i)
        payload[i] = char(generator.bounded(256));
    // The directory carries the package name, so packages installed together do not own the same
    // file.
    if (!writeFileAt(base + QStringLiteral("/usr/share/zztest/") + spec.name + QStringLiteral("/payload"),
                     payload))
        return false;
    const QString out = m_dir + QLatin1Char('/') + fileName(spec);
    // --root-owner-group records root as the owner without the test running as root. -Znone stores
    // the content uncompressed, so the size of the .deb follows payloadBytes.
    return runTool(QStringLiteral("dpkg-deb"),
                   {QStringLiteral("--root-owner-group"), QStringLiteral("-Znone"),
                    QStringLiteral("-b"), base, out},
                   QString(), QProcessEnvironment::systemEnvironment(), nullptr, 60000)
        == 0;
}

bool DebRepo::index()
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removed first so that a failure further down leaves no Release describing an older set of
    // packages.
    QFile::remove(m_dir + QStringLiteral("/Release"));
    QFile::remove(m_dir + QStringLiteral("/Packages.gz"));
    QByteArray packages;
    // The shell is there for the redirection: runTool() merges stderr into the output, and the
    // scanner's messages would end up in Packages. Scanning "." from inside the directory keeps
    // the file names relative to the repository, and --multiversion lists every version of a
    // package instead of the newest alone.
    if (runTool(QStringLiteral("sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("dpkg-scanpackages --multiversion . /dev/null 2>/dev/null")},
                m_dir, env, &packages, 60000)
        != 0)
        return false;
    if (!writeFileAt(m_dir + QStringLiteral("/Packages"), packages))
        return false;
    // -k keeps the plain Packages beside the compressed one, -f overwrites. Both must be in place
    // before the Release, which records their sizes and hashes.
    if (runTool(QStringLiteral("gzip"), {QStringLiteral("-k"), QStringLiteral("-f"), QStringLiteral("Packages")},
                m_dir, env, nullptr, 60000)
        != 0)
        return false;
    // Written after the run: apt-ftparchive would list a half-written Release.
    QByteArray release;
    if (runTool(QStringLiteral("sh"),
                {QStringLiteral("-c"), QStringLiteral("apt-ftparchive release . 2>/dev/null")},
                m_dir, env, &release, 60000)
        != 0)
        return false;
    // Nothing signs this file, so apt accepts the repository only when its source is marked
    // trusted or insecure ones are allowed, as by update(true).
    return writeFileAt(m_dir + QStringLiteral("/Release"), release);
}

// ---------------------------------------------------------------------------
// HttpDir

namespace {
// The server prints "PORT <n>" once its socket listens. A rate of 100000 sends chunks of 5000
// bytes with a pause of 0.05 s after each. A stall of 1000 sends 1000 bytes, then sleeps; the
// client has been told the full length and keeps waiting. A file shorter than the stall is sent
// whole.
const char *const httpScript = R"PY(
import functools, http.server, sys, time
root, rate, log, stall = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def note(self):
        with open(log, "a") as f:
            f.write(self.path + "\n")
    def do_GET(self):
        self.note()
        super().do_GET()
    def do_HEAD(self):
        self.note()
        super().do_HEAD()
    def copyfile(self, src, dst):
        if rate <= 0 and stall < 0:
            return super().copyfile(src, dst)
        chunk = max(1, rate // 20) if rate > 0 else 65536
        sent = 0
        try:
            while True:
                if 0 <= stall <= sent:
                    time.sleep(3600)  # never sends the rest
                data = src.read(chunk if stall < 0 else min(chunk, stall - sent))
                if not data:
                    break
                dst.write(data)
                dst.flush()
                sent += len(data)
                if rate > 0:
                    time.sleep(len(data) / rate)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client stopped listening (a cancelled download)
class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 1024  # connections opened together wait, none is dropped
server = Server(("127.0.0.1", 0), functools.partial(Handler, directory=root))
print("PORT", server.server_address[1], flush=True)
server.serve_forever()
)PY";
} // namespace

HttpDir::HttpDir(const QString &dir, int bytesPerSecond, qint64 stallAfterBytes)
    : m_dir(dir)
    , m_rate(bytesPerSecond)
    , m_stallAfter(stallAfterBytes)
{
}

// The server must be gone before its log is removed: it opens the log in append mode for each
// request and would create it again.
HttpDir::~HttpDir()
{
    if (m_process) {
        m_process->kill();
        m_process->waitForFinished(3000);
        delete m_process;
    }
    if (!m_logFile.isEmpty())
        QFile::remove(m_logFile);
}

// Call this once per object. It returns true when the port is known, and false when the server
// exits early or timeoutMs passes; the destructor cleans up in either case.
bool HttpDir::start(int timeoutMs)
{
    // The log lies beside the served directory, so it is neither served nor indexed: /tmp/t/repo
    // gives /tmp/t/http-requests-<n>.log. The random number keeps servers of neighbouring
    // directories apart.
    m_logFile = m_dir + QStringLiteral("/../http-requests-%1.log")
                            .arg(QRandomGenerator::global()->generate());
    m_logFile = QDir::cleanPath(m_logFile);
    writeFileAt(m_logFile, QByteArray());
    // The death signal set in ChildProcess follows the thread that started the child, so that
    // thread has to live as long as the server is needed.
    m_process = new ChildProcess;
    // Python's errors show up in the test's own output, while stdout stays free for the port line.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The order must match sys.argv[1] to [4] in the script: directory, rate, log, stall.
    m_process->start(TestEnv::python(),
                     {QStringLiteral("-c"), QString::fromUtf8(httpScript), m_dir,
                      QString::number(m_rate), m_logFile, QString::number(m_stallAfter)});
    QElapsedTimer timer;
    timer.start();
    QByteArray out;
    while (timer.elapsed() < timeoutMs) {
        // Short waits let the loop notice both an exited server and the overall deadline.
        if (!m_process->waitForReadyRead(200)) {
            if (m_process->state() == QProcess::NotRunning)
                return false;
            continue;
        }
        out += m_process->readAllStandardOutput();
        const int at = out.indexOf("PORT ");
        const int end = out.indexOf('\n', at);
        // The line may arrive in pieces, so the port is read only once its newline is there. For
        // "PORT 40123" and a newline, at is 0 and end is 10, which leaves the 5 characters after
        // the prefix.
        if (at >= 0 && end > at) {
            m_port = out.mid(at + 5, end - at - 5).trimmed().toInt();
            return m_port > 0;
        }
    }
    return false;
}

// Meaningful only after start() has succeeded; until then the port is 0.
QString HttpDir::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

// A GET or HEAD is noted before its answer is sent, so a request the client has seen answered is
// in the list.
QStringList HttpDir::requests() const
{
    const QString text = QString::fromUtf8(readFileAt(m_logFile));
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Emptying the file under a running server works because the script reopens it for appending on
// each request.
void HttpDir::clearRequests() const
{
    writeFileAt(m_logFile, QByteArray());
}

} // namespace TestApt
