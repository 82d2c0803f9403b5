/*
 * Writes a shell script named dpkg into a temporary root and steers it through plain files. The
 * script adds a line to one file for each version query, leaves its process id in a second, and
 * polls for a third before it answers. The test side reads the first two and creates the third;
 * since nothing here removes that file, later queries no longer wait.
 */
#include "tests/support/helddpkg.h"

#include "tests/support/testenv.h"

#include <QFile>
#include <QTest>

#include <signal.h>

namespace TestEnv {

HeldDpkg::HeldDpkg(const TempRoot &root, const QString &version)
    : m_binDir(root.path(QStringLiteral("/held-dpkg/bin")))
    , m_pidFile(root.path(QStringLiteral("/held-dpkg/pid")))
    , m_releaseFile(root.path(QStringLiteral("/held-dpkg/release")))
    , m_queriesFile(root.path(QStringLiteral("/held-dpkg/queries")))
{
    const auto quoted = [](const QString &path) { return "'" + path.toUtf8() + "'"; };
    // The id goes to a side file that is then renamed, so whoever sees the pid file finds it
    // complete. 1200 rounds of 0.05 s make the one-minute limit, after which the query still
    // answers.
    const QByteArray script =
        "#!/bin/sh\n"
        "case \" $* \" in *\" -s pelorandtundle \"*) ;; *) exec /usr/bin/dpkg \"$@\" ;; esac\n"
        "echo query >> " + quoted(m_queriesFile) + "\n"
        "echo $$ > " + quoted(m_pidFile + ".new") + "\n"
        "/bin/mv " + quoted(m_pidFile + ".new") + " " + quoted(m_pidFile) + "\n"
        "i=0\n"
        "while [ ! -e " + quoted(m_releaseFile) + " ] && [ $i -lt 1200 ]; do\n"
        "  /bin/sleep 0.05; i=$((i + 1))\n"
        "done\n"
        "printf 'Package: pelorandtundle\\nStatus: install ok installed\\nVersion: %s\\n' "
        + quoted(version) + "\n";
    const QString program = m_binDir + QStringLiteral("/dpkg");
    m_valid = root.writeFile(QStringLiteral("/held-dpkg/bin/dpkg"), script)
        && QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QByteArray HeldDpkg::searchPath() const
{
    return m_binDir.toLocal8Bit() + ':' + qgetenv("PATH");
}

qint64 HeldDpkg::waitForHeldQuery() const
{
    if (!QTest::qWaitFor([this] { return QFile::exists(m_pidFile); }, 60000))
        return 0;
    QFile file(m_pidFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

bool HeldDpkg::isRunning(qint64 pid)
{
    // Signal 0 only tests that the process exists; ids of 0 or less would address process groups.
    if (pid <= 0 || ::kill(pid_t(pid), 0) != 0)
        return false;
    // An ended query its parent has not yet collected is no longer held.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The command name may hold parentheses itself, so the last one counts: "12 (sh) Z 1" yields
    // "Z".
    return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
}

void HeldDpkg::release() const
{
    QFile file(m_releaseFile);
    file.open(QIODevice::WriteOnly);
}

int HeldDpkg::queries() const
{
    QFile file(m_queriesFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
}

} // namespace TestEnv
