/*
 * Builds a private system root for apt-get and dpkg and runs both tools against it. setUp() starts
 * the sample server, makes the directories, writes the source list and the apt configuration,
 * exports APT_CONFIG and then reads the package lists, so it has to succeed before download() can
 * find a package. Apt learns the root from the configuration file, while dpkg and dpkg-query get
 * it on their command lines. APT_CONFIG belongs to the whole process: the constructor remembers
 * its value and the destructor puts it back.
 */
#include "tests/package/storeaptroot.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

StoreAptRoot::StoreAptRoot(const QString &rootDir)
{
    if (rootDir.isEmpty()) {
        // m_own stays null when the caller names a root, so only a root made here ends with this
        // object.
        m_own.reset(new TestEnv::TempRoot);
        m_root = m_own->root();
    } else {
        m_root = rootDir;
    }
    // Whether it was set is kept apart from the value: an unset variable and an empty one both
    // read as empty, yet the destructor must unset the first and restore the second.
    m_hadAptConfig = qEnvironmentVariableIsSet("APT_CONFIG");
    m_oldAptConfig = qgetenv("APT_CONFIG");
}

StoreAptRoot::~StoreAptRoot()
{
    if (m_hadAptConfig)
        qputenv("APT_CONFIG", m_oldAptConfig);
    else
        qunsetenv("APT_CONFIG");
}

bool StoreAptRoot::setUp(bool withRepo)
{
    if (m_root.isEmpty() || !server.start())
        return false;
    const QString t = m_root;
    for (const char *d : {"/etc/apt/trusted.gpg.d", "/etc/apt/apt.conf.d", "/var/log/apt"})
        QDir().mkpath(t + QLatin1String(d));
    // The "./" makes this a flat repository: apt looks for the index directly under the URL, with
    // no suite or component.
    const QString source = withRepo ? QStringLiteral("deb [trusted=yes] %1 ./\n").arg(server.aptRepoUrl())
                                    : QString();
    if (withRepo && server.aptRepoUrl().isEmpty())
        return false;
    writeFile(QStringLiteral("/etc/apt/sources.list"), source.toUtf8());
    if (!writeAptConfig())
        return false;
    // Exported only after the file is written, so that apt code in this process and children
    // started without runTool() use the root too.
    qputenv("APT_CONFIG", aptConfig().toLocal8Bit());
    if (!withRepo)
        return true;
    return runTool(QStringLiteral("apt-get"), {QStringLiteral("update"), QStringLiteral("-qq")}) == 0;
}

// apt's configuration for the root, the architectures dpkg takes among it.
bool StoreAptRoot::writeAptConfig() const
{
    // One arg() call replaces each %1, so the root is given once. The empty pkgcache names keep
    // apt from storing its binary caches, and the sandbox user "root" keeps downloads from
    // switching to an account that may not write here.
    const QString t = m_root;
    QString conf = QStringLiteral(
        "Dir \"%1/\";\n"
        "Dir::State \"%1/var/lib/apt/\";\n"
        "Dir::State::lists \"%1/var/lib/apt/lists/\";\n"
        "Dir::State::status \"%1/var/lib/dpkg/status\";\n"
        "Dir::State::extended_states \"%1/var/lib/apt/extended_states\";\n"
        "Dir::Cache \"%1/var/cache/apt/\";\n"
        "Dir::Cache::pkgcache \"\";\n"
        "Dir::Cache::srcpkgcache \"\";\n"
        "Dir::Cache::archives \"%1/var/cache/apt/archives/\";\n"
        "Dir::Etc \"%1/etc/apt/\";\n"
        "Dir::Etc::sourcelist \"%1/etc/apt/sources.list\";\n"
        "Dir::Etc::sourceparts \"%1/etc/apt/sources.list.d\";\n"
        "Dir::Etc::trustedparts \"%1/etc/apt/trusted.gpg.d\";\n"
        "Dir::Etc::preferences \"%1/etc/apt/preferences\";\n"
        "Dir::Etc::preferencesparts \"%1/etc/apt/preferences.d\";\n"
        "Dir::Etc::parts \"%1/etc/apt/apt.conf.d\";\n"
        "Dir::Log \"%1/var/log/apt\";\n"
        "Dir::Bin::dpkg \"/usr/bin/dpkg\";\n"
        "APT::Architecture \"amd64\";\n"
        "APT::Sandbox::User \"root\";\n"
        "DPkg::Options { \"--root=%1\"; \"--force-script-chrootless\"; "
        "\"--log=%1/var/log/dpkg.log\"; };\n"
        "DPkg::Use-Pty \"false\";\n").arg(t);
    // The trailing "::" appends to a list: with "i386" added, the file ends in one line for amd64
    // and one for i386.
    for (const QString &arch : m_archs)
        conf += QStringLiteral("APT::Architectures:: \"%1\";\n").arg(arch);
    return writeFile(QStringLiteral("/etc/apt/test-apt.conf"), conf.toUtf8());
}

// dpkg is asked first, so a refusal leaves both m_archs and the configuration as they were. An
// architecture already listed, such as the preset "amd64", returns true without running dpkg.
bool StoreAptRoot::addArchitecture(const QString &arch)
{
    if (m_archs.contains(arch))
        return true;
    if (runTool(QStringLiteral("dpkg"),
                {QStringLiteral("--root=") + m_root, QStringLiteral("--add-architecture"), arch})
        != 0)
        return false;
    m_archs << arch;
    return writeAptConfig();
}

int StoreAptRoot::runTool(const QString &program, const QStringList &args, QByteArray *out,
                     const QString &workDir) const
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("APT_CONFIG"), aptConfig());
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program, args);
    // Each tool gets 120 seconds. The second wait reaps the killed process before `p` is
    // destroyed.
    if (!p.waitForStarted() || !p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    const QByteArray output = p.readAll();
    if (out)
        *out = output;
    if (p.exitCode() != 0)
        qWarning().noquote() << program << args.join(QLatin1Char(' ')) << "->" << p.exitCode()
                             << output.right(2000);
    // After a crash exitCode() means nothing, so that case becomes -1 as well.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

namespace {
// Going through runTool() would mix error text into the value and log a warning for a package dpkg
// does not know, which here is simply an empty answer.
QString queryField(const StoreAptRoot &r, const QString &pkg, const QString &format)
{
    QByteArray out;
    QProcess p;
    p.start(QStringLiteral("dpkg-query"),
            {QStringLiteral("--admindir=") + r.path(QStringLiteral("/var/lib/dpkg")),
             QStringLiteral("-W"), QStringLiteral("-f=") + format, pkg});
    p.waitForFinished();
    return p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()).trimmed() : QString();
}
} // namespace

bool StoreAptRoot::writeFile(const QString &absolutePath, const QByteArray &content) const
{
    const QString target = path(absolutePath);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile f(target);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

QString StoreAptRoot::dpkgStatus(const QString &pkg) const
{
    return queryField(*this, pkg, QStringLiteral("${Status}"));
}

QString StoreAptRoot::dpkgVersion(const QString &pkg) const
{
    return queryField(*this, pkg, QStringLiteral("${Version}"));
}

QString StoreAptRoot::download(const QString &pkg, const QString &version, const QString &dir) const
{
    QDir().mkpath(dir);
    // apt-get download writes into its working directory, hence `dir` as the last argument.
    if (runTool(QStringLiteral("apt-get"), {QStringLiteral("download"), QStringLiteral("-qq"),
                                             pkg + QLatin1Char('=') + version},
                nullptr, dir)
        != 0)
        return QString();
    // The file name also carries version and architecture, so it is matched by "pkg_" alone; `dir`
    // should hold no other version of the package.
    const QStringList found = QDir(dir).entryList({pkg + QLatin1Char('_') + QLatin1Char('*')});
    return found.isEmpty() ? QString() : dir + QLatin1Char('/') + found.first();
}

bool StoreAptRoot::dpkgInstall(const QStringList &debs, bool unpackOnly,
                          const QStringList &extraOptions) const
{
    const QString t = m_root;
    // Maintainer scripts run without a chroot, since the root has no shell or tools of its own.
    QStringList args = {QStringLiteral("--root=") + t, QStringLiteral("--force-script-chrootless"),
                        QStringLiteral("--log=") + t + QStringLiteral("/var/log/dpkg.log")};
    args += extraOptions;
    args << (unpackOnly ? QStringLiteral("--unpack") : QStringLiteral("-i"));
    args += debs;
    return runTool(QStringLiteral("dpkg"), args) == 0;
}
