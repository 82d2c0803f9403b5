/*
 * Works out file locations and port numbers from built-in defaults and environment overrides. Most
 * system paths pass through resolve(), which puts the root prefix in front; the application
 * directory and the modules have overrides of their own, which are taken without that prefix.
 * Nothing is cached, so each call reads the environment again and a changed variable shows in the
 * next result.
 */
#include "client/common/systempaths.h"

#include <QCoreApplication>
#include <QDir>

#include <pwd.h>

namespace SystemPaths {

namespace {
QString env(const char *name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

QString homeOf(uid_t uid)
{
    // The strings in pwd point into buffer, so the home directory is copied into a QString before
    // buffer goes.
    struct passwd pwd;
    struct passwd *result = nullptr;
    QByteArray buffer(16384, '\0');
    // An unknown user gives a return value of 0 with a null result, so both are checked. An entry
    // too long for the buffer also ends as an empty string.
    if (::getpwuid_r(uid, &pwd, buffer.data(), size_t(buffer.size()), &result) != 0 || !result)
        return QString();
    return QDir::cleanPath(QString::fromLocal8Bit(pwd.pw_dir));
}
} // namespace

QString appDir()
{
    const QString overridden = env("ZUZUZOZO_APP_DIR");
    if (!overridden.isEmpty())
        return QDir::cleanPath(overridden);
    return QCoreApplication::applicationDirPath();
}

QString resolve(const QString &absolutePath)
{
    if (!absolutePath.startsWith(QLatin1Char('/')))
        return absolutePath;
    const QString root = env("ZUZUZOZO_ROOT");
    if (root.isEmpty())
        return absolutePath;
    // With the root /tmp/r, /etc/apt becomes /tmp/r/etc/apt. cleanPath() also folds the double
    // slash that a root ending in one would leave.
    return QDir::cleanPath(root + absolutePath);
}

QString lockFile() { return resolve(QStringLiteral("/var/lock/zuzuzozo.lock")); }
QString dpkgStatus() { return resolve(QStringLiteral("/var/lib/dpkg/status")); }
QString dpkgInfoDir() { return resolve(QStringLiteral("/var/lib/dpkg/info")); }
QString aptListsDir() { return resolve(QStringLiteral("/var/lib/apt/lists")); }
QString aptArchivesDir() { return resolve(QStringLiteral("/var/cache/apt/archives")); }
QString aptPreferencesDir() { return resolve(QStringLiteral("/etc/apt/preferences.d")); }
QString aptSourcesListDir() { return resolve(QStringLiteral("/etc/apt/sources.list.d")); }
// With the root /tmp/r this gives /tmp/r, as cleanPath() drops the trailing slash.
QString systemRoot() { return resolve(QStringLiteral("/")); }
QString aptEtcDir() { return resolve(QStringLiteral("/etc/apt")); }
QString aptStateDir() { return resolve(QStringLiteral("/var/lib/apt")); }
QString aptCacheDir() { return resolve(QStringLiteral("/var/cache/apt")); }
QString aptLogDir() { return resolve(QStringLiteral("/var/log/apt")); }
QString dpkgArchFile() { return resolve(QStringLiteral("/var/lib/dpkg/arch")); }
QString osRelease() { return resolve(QStringLiteral("/etc/os-release")); }
QString customInfoFile() { return resolve(QStringLiteral("/etc/zeb/info")); }
QString serviceConfigFile() { return resolve(QStringLiteral("/etc/zuzuzozo/service.conf")); }
QString clientConfigFile() { return resolve(QStringLiteral("/etc/zuzuzozo/client.conf")); }
QString procDir() { return resolve(QStringLiteral("/proc")); }
QString procUptime() { return resolve(QStringLiteral("/proc/uptime")); }

// Left unmapped, since applicationsDirs() compares it with other unmapped paths; mapping it here
// would apply the root twice once a caller resolves it.
QString packageApplicationsDir() { return QStringLiteral("/usr/share/applications"); }

namespace {
// An absolute data directory's applications directory; empty for another.
QString applicationsBelow(const QString &dataDir)
{
    return dataDir.startsWith(QLatin1Char('/')) ? QDir::cleanPath(dataDir + QStringLiteral("/applications")) : QString();
}
} // namespace

QStringList applicationsDirs()
{
    QString dataHome = env("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    QString dataDirs = env("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    QStringList dirs;
    // The user's directory goes first, and the check below keeps the first of equal entries, so a
    // repeat never changes the precedence. /usr/share and /usr/share/ count as equal because both
    // are cleaned before they are compared.
    for (const QString &dataDir : QStringList{dataHome} + dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString dir = applicationsBelow(dataDir);
        if (!dir.isEmpty() && !dirs.contains(dir))
            dirs << dir;
    }
    if (!dirs.contains(packageApplicationsDir()))
        dirs << packageApplicationsDir();
    return dirs;
}

namespace {
// A module beside the program, or where `variable` says.
QString module(const char *variable, const QString &fileName)
{
    const QString overridden = env(variable);
    if (!overridden.isEmpty())
        return QDir::cleanPath(overridden);
    // Uses the program's real directory and not appDir(), so ZUZUZOZO_APP_DIR does not move the
    // modules.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/modules/") + fileName;
}
} // namespace

QString packageEngineModule()
{
    return module("ZUZUZOZO_ENGINE_MODULE", QStringLiteral("apt-engine.so"));
}

QString networkModule()
{
    return module("ZUZUZOZO_NETWORK_MODULE", QStringLiteral("network.so"));
}

QString downloadDir(uint uid)
{
    const QString home = homeOf(uid_t(uid));
    // Without this check an unknown user would get /.zebpkg at the top of the root.
    if (home.isEmpty())
        return QString();
    return resolve(QDir::cleanPath(home + QStringLiteral("/.zebpkg")));
}

int port(const char *name, int defaultPort)
{
    // The name "web" reads ZUZUZOZO_WEB_PORT.
    const QByteArray var = QByteArray("ZUZUZOZO_") + QByteArray(name).toUpper() + "_PORT";
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(var.constData(), &ok);
    // An unset variable, text that is no number, 0 and 65536 all give defaultPort; 1 and 65535 are
    // the outermost values taken.
    return ok && value > 0 && value < 65536 ? value : defaultPort;
}

} // namespace SystemPaths
