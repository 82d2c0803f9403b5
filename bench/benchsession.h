#pragma once

// A home and runtime directory of the bench's own, and no session bus unless
// the caller names one: Qt keeps its caches under the home, makes
// /tmp/runtime-<user> when there is no runtime directory (sudo clears it),
// and with a display would start a session bus of its own that outlives the
// bench. Made before the application object, it lasts until main ends.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace Bench {

class PrivateSession
{
public:
    PrivateSession()
    {
        if (!m_dir.isValid())
            return;
        const QString home = m_dir.filePath(QStringLiteral("home"));
        const QString runtime = m_dir.filePath(QStringLiteral("run"));
        QDir().mkpath(home);
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("HOME", QFile::encodeName(home));
        for (const char *name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            qunsetenv(name);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(m_dir.filePath(QStringLiteral("no-bus"))));
    }

private:
    QTemporaryDir m_dir;
};

} // namespace Bench
