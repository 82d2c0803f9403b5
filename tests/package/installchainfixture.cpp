/*
 * Builds the surroundings of an install chain test step by step, then switches the process to an
 * ordinary user. setUp() works as root: it creates the service fixture, whose temporary root all
 * later steps share, fills in configuration, scripts, modules and launcher, and only then starts
 * the service and makes the home. Client code learns of the pieces through environment variables
 * set along the way. Afterwards the effective ids move between root and the desktop user, while
 * the real ids stay root.
 */
#include "tests/package/installchainfixture.h"

#include "client/common/systempaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUdpSocket>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool makeExecutable(const QString &path)
{
    return ::chmod(QFile::encodeName(path).constData(), 0755) == 0;
}

// Binding to port 0 makes the kernel pick an unused port; the socket closes on return, which
// leaves the port for the receiver to bind.
int freeUdpPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return socket.localPort();
}

// Always returns false, so a failing step can record its reason and leave in one statement; a null
// `problem` is accepted.
bool fail(QString *problem, const QString &what)
{
    if (problem)
        *problem = what;
    return false;
}

} // namespace

InstallChainFixture::InstallChainFixture() = default;

InstallChainFixture::~InstallChainFixture()
{
    // Root comes first, because the members destroyed after this body also clean up what root
    // created. `m_service` is still null when setUp() stopped at its uid check.
    becomeRoot();
    if (m_service)
        m_service->stop();
}

bool InstallChainFixture::setUp(QString *problem)
{
    if (geteuid() != 0)
        return fail(problem, QStringLiteral("runs as root and acts as an ordinary desktop user"));
    m_service.reset(new ServiceFixture);
    // The desktop user must be able to pass through the root to reach the home and the modules
    // below it.
    TestEnv::TempRoot &root = m_service->root();
    ::chmod(QFile::encodeName(root.root()).constData(), 0755);
    root.writeFile("/etc/zuzuzozo/client.conf",
                   "[service]\nappId=" + ServiceFixture::appId.toLatin1()
                       + "\nappSecret=" + ServiceFixture::secret.toLatin1() + "\n");
    m_apt.reset(new StoreAptRoot(root.root()));
    if (!m_apt->setUp())
        return fail(problem, QStringLiteral("apt root with the sample repository"));
    if (!m_apt->server.writeServerConfig(root.appDir()))
        return fail(problem, QStringLiteral("server configuration"));
    if (!installScripts())
        return fail(problem, QStringLiteral("scripts and catalogue in the application directory"));
    if (!installModule("ZUZUZOZO_ENGINE_MODULE", QStringLiteral("apt-engine.so"))
        || !installModule("ZUZUZOZO_NETWORK_MODULE", QStringLiteral("network.so")))
        return fail(problem, QStringLiteral("modules in the application directory"));
    if (!writeLauncher())
        return fail(problem, QStringLiteral("stub launcher"));
    if (!startService())
        return fail(problem, QStringLiteral("service on the private bus:\n") + m_service->log());
    if (!makeHome())
        return fail(problem, QStringLiteral("desktop user's home"));
    // Last, since the steps before it write as root and makeHome() needs chown.
    becomeDesktopUser();
    return true;
}

bool InstallChainFixture::installScripts()
{
    const QString appDir = m_service->root().appDir();
    for (const char *script : {"apt-get-bash.py", "aptfix.sh", "shortcut.sh", "rmshortcut.sh"}) {
        const QString target = appDir + QLatin1Char('/') + QLatin1String(script);
        if (!QFile::copy(TestEnv::sourceDir() + "/dist/" + script, target) || !makeExecutable(target))
            return false;
    }
    // The catalogue, so that the service records store packages and the
    // driver question has an answer.
    return TestEnv::run(TestEnv::builtProgram("zz-catalogue-builder"),
                        {"--catalogue", TestEnv::sourceDir() + "/tools/sample-server/catalogue.json", "--out",
                         appDir})
           == 0;
}

// The client acts as the desktop user, who may not reach the build tree (a
// checkout in a private directory); like the packaged client, it loads its
// modules from the application directory.
bool InstallChainFixture::installModule(const char *variable, const QString &fileName)
{
    // The variable is both input and output: it names the built module on entry and the copy
    // afterwards.
    const QString built = qEnvironmentVariable(variable);
    const QString target = m_service->root().appDir() + "/modules/" + fileName;
    if (built.isEmpty() || !QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(built, target))
        return false;
    qputenv(variable, QFile::encodeName(target));
    // QFile::copy carries over the source's permissions, which may deny other users reading.
    return QFile::setPermissions(target, QFile::permissions(target) | QFile::ReadOther);
}

// pkexec's part: the package script and the repair run as root.
bool InstallChainFixture::writeLauncher()
{
    // QTemporaryDir creates its directory for the owner alone, so the desktop user could not reach
    // the launcher inside.
    if (!makeExecutable(m_tools.path()))
        return false;
    const QString launcher = m_tools.path() + "/elevate.sh";
    QFile f(launcher);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // setpriv can return to uid 0 because a child of the desktop user phase still has root as its
    // real uid.
    f.write("#!/bin/sh\nexec setpriv --reuid=0 --regid=0 --keep-groups -- "
            + QFile::encodeName(TestEnv::sourceDir()) + "/tests/package/stub-launcher.sh \"$@\"\n");
    // Closing flushes the script to disk before anything can run it.
    f.close();
    qputenv("ZUZUZOZO_LAUNCHER", launcher.toLocal8Bit());
    qputenv("ZUZUZOZO_PACKAGE_PORT", QByteArray::number(freeUdpPort()));
    return makeExecutable(launcher);
}

bool InstallChainFixture::startService()
{
    TestEnv::PrivateBus &bus = m_service->bus();
    return bus.startPolkit()
           && bus.setAllowed({"org.polkit.vamzuzuzozo.execshell", "org.polkit.vamzuzuzozo.syncrepo",
                              "org.polkit.vamzuzuzozo.installedapp", "org.polkit.vamzuzuzozo.removedapp",
                              "org.polkit.vamzuzuzozo.ignoreappupgrade"})
           && m_service->start({"ZUZUZOZO_TEST_SYNC_INTERVAL_MS=500", "ZUZUZOZO_TEST_LOCAL_DELAY_MS=0"});
}

bool InstallChainFixture::makeHome()
{
    TestEnv::TempRoot &root = m_service->root();
    m_home = root.path("/nonexistent");
    if (!QDir().mkpath(m_home + "/Desktop") || !QDir().mkpath(m_home + "/.config") || !QDir().mkpath(procDir()))
        return false;
    // A link rather than a copy, so each read shows the current locks.
    if (!QFile::link(QStringLiteral("/proc/locks"), procDir() + QStringLiteral("/locks")))
        return false;
    // Follows the mkpath calls so that the directories they made change owner too; the argument
    // becomes "65534:65534".
    if (TestEnv::run("chown", {"-R", QStringLiteral("%1:%1").arg(DesktopUser), m_home}) != 0)
        return false;
    ::chmod(QFile::encodeName(root.path("/var/lock")).constData(), 0777);
    qputenv("HOME", m_home.toLocal8Bit());
    // A value inherited from the caller would take precedence over .config in the new home.
    qunsetenv("XDG_CONFIG_HOME");
    return true;
}

QString InstallChainFixture::procDir() const
{
    return SystemPaths::procDir();
}

void InstallChainFixture::becomeDesktopUser()
{
    // The group goes first: once the effective uid is no longer 0, the process may not switch to
    // an arbitrary group.
    setegid(DesktopUser);
    seteuid(DesktopUser);
}

void InstallChainFixture::becomeRoot()
{
    // The reverse order, so that root's privilege is back before the group changes.
    seteuid(0);
    setegid(0);
}

bool InstallChainFixture::installDebs(const QVector<Deb> &debs, const QString &dir, QString *problem)
{
    // Its destructor makes the process the desktop user again on every return, failures included.
    AsRoot root(*this);
    QStringList files;
    for (const Deb &deb : debs) {
        files << m_apt->download(QString::fromLatin1(deb.package), QString::fromLatin1(deb.version), dir);
        if (files.last().isEmpty()) {
            *problem = QStringLiteral("%1 %2 was not downloaded").arg(deb.package, deb.version);
            return false;
        }
    }
    // Reached only when every file was downloaded, so a failed download leaves the root's packages
    // untouched.
    if (!m_apt->dpkgInstall(files)) {
        *problem = QStringLiteral("dpkg did not install %1").arg(files.join(QLatin1Char(' ')));
        return false;
    }
    return true;
}
