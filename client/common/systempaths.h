#pragma once

#include <QString>
#include <QStringList>

// Every absolute system path and fixed port the programs touch is resolved
// here, so that tests and development runs can redirect them with environment
// variables. Unset variables give the real paths.
//
//   ZUZUZOZO_ROOT      prefix put in front of every absolute system path
//                      (/var/lock, /var/lib/dpkg, /var/lib/apt, /var/cache/apt,
//                      /etc/...), like dpkg's --root
//   ZUZUZOZO_APP_DIR   the application directory (default: the directory of
//                      the running program)
//   ZUZUZOZO_<NAME>_PORT  overrides a fixed port (see port())
//   ZUZUZOZO_ENGINE_MODULE  the package engine module (see packageEngineModule())
//   ZUZUZOZO_NETWORK_MODULE the network module (see networkModule())
// XDG_DATA_HOME, XDG_DATA_DIRS and HOME name the directories of desktop
// entries (see applicationsDirs()), inside the root like every other path.
namespace SystemPaths {

// The application directory: database files, scripts and ServerConfig.ini.
QString appDir();

// Maps an absolute system path ("/var/lib/dpkg/status") through the root
// prefix. Relative paths are returned unchanged.
QString resolve(const QString &absolutePath);

QString lockFile();            // /var/lock/zuzuzozo.lock
QString dpkgStatus();          // /var/lib/dpkg/status
QString dpkgInfoDir();         // /var/lib/dpkg/info
QString aptListsDir();         // /var/lib/apt/lists
QString aptArchivesDir();      // /var/cache/apt/archives
QString aptPreferencesDir();   // /etc/apt/preferences.d
QString aptSourcesListDir();   // /etc/apt/sources.list.d
QString systemRoot();          // / (the root prefix itself, or "/")
QString aptEtcDir();           // /etc/apt
QString aptStateDir();         // /var/lib/apt
QString aptCacheDir();         // /var/cache/apt
QString aptLogDir();           // /var/log/apt
QString dpkgArchFile();        // /var/lib/dpkg/arch
QString osRelease();           // /etc/os-release
QString customInfoFile();      // /etc/zeb/info
QString serviceConfigFile();   // /etc/zuzuzozo/service.conf
QString clientConfigFile();    // /etc/zuzuzozo/client.conf
QString procDir();             // /proc
QString procUptime();          // /proc/uptime

// The applications directory packages put their desktop entries in,
// /usr/share/applications, as a path inside the system root (map it with
// resolve()).
QString packageApplicationsDir();
// The directories of desktop entries in the order of precedence menus read
// them in, as paths inside the system root: $XDG_DATA_HOME/applications
// (~/.local/share by default), then one below each of $XDG_DATA_DIRS
// (/usr/local/share:/usr/share by default); a relative directory named there
// is passed over, and packageApplicationsDir() comes last when none names it.
QStringList applicationsDirs();

// The client's package engine module, loaded once the window is up:
// "modules/apt-engine.so" in the directory of the running program (where the
// build puts it and the package installs it).
QString packageEngineModule();

// The network module, loaded by the first request: "modules/network.so"
// beside the running program, like the package engine.
QString networkModule();

// A user's package download directory: "<home>/.zebpkg" with the home from
// the user database, mapped through the root prefix. The client and the
// service find it the same way, so the service accepts the client's copy
// whatever HOME the client runs with. Empty for an unknown user.
QString downloadDir(uint uid);

// A fixed port, overridable by ZUZUZOZO_<name>_PORT (name in upper case).
int port(const char *name, int defaultPort);

} // namespace SystemPaths
