/*
 * Lets tests install the built packages with the real dpkg into a separate root directory instead
 * of the running system. A test finds a package with deb(), calls addDependencies() so that dpkg
 * accepts it, installs it with dpkg() and reads the result with installedVersion().
 * systemSnapshot() looks at the real system's paths, so that two calls can be compared to see
 * whether an installation leaked out of the root.
 */
#include "tests/updater/debfixture.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "tests/support/testenv.h"

namespace UpdaterDebs {

QString appDir()
{
    return QStringLiteral("/opt/apps/pril-zuzuzozo");
}

QString deb(const QString &version)
{
    return TestEnv::binaryDir() + QStringLiteral("/updater-debs/zeb-zuzuzozo_%1_%2.deb")
                                      .arg(version, TestApt::nativeArch());
}

// dpkg-deb prints the bare value when asked for one field. The exit code is not looked at, so a
// field that isn't there gives an empty string.
QString controlField(const QString &debFile, const QString &field)
{
    QByteArray out;
    TestEnv::run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), debFile, field}, &out);
    return QString::fromUtf8(out).trimmed();
}

bool addDependencies(const TestApt::AptRoot &root, const QString &debFile)
{
    const QStringList clauses = controlField(debFile, QStringLiteral("Depends"))
                                    .split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &clause : clauses) {
        // Only the first alternative is satisfied: "libfoo (>= 1.2) | libbar" gives "libfoo (>=
        // 1.2)" and then the name "libfoo". The version 99 recorded below meets lower bounds like
        // this one.
        const QString first = clause.section(QLatin1Char('|'), 0, 0).trimmed();
        const QString name = first.section(QLatin1Char(' '), 0, 0);
        // Opening the file for writing creates it empty, which tells dpkg that the package is
        // installed but owns no files.
        QFile list(root.path(QStringLiteral("/var/lib/dpkg/info/%1.list").arg(name)));
        if (!root.addInstalled(name, QStringLiteral("99"), TestApt::nativeArch())
            || !list.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

int dpkg(const TestApt::AptRoot &root, const QStringList &args, QByteArray *output)
{
    // --root moves both the package database and the installed files. The maintainer scripts run
    // without a chroot, so they still see the host's file system and must honour DPKG_ROOT
    // themselves.
    const QStringList base = {QStringLiteral("--root=") + root.root(),
                              QStringLiteral("--force-script-chrootless"),
                              QStringLiteral("--log=") + root.path(QStringLiteral("/var/log/dpkg.log"))};
    return TestEnv::run(QStringLiteral("dpkg"), base + args, output, 120000);
}

QString installedVersion(const TestApt::AptRoot &root)
{
    QByteArray out;
    TestEnv::run(QStringLiteral("dpkg-query"),
                 {QStringLiteral("--admindir=") + root.path(QStringLiteral("/var/lib/dpkg")),
                  QStringLiteral("-W"), QStringLiteral("-f=${Status} ${Version}"),
                  QStringLiteral("zeb-zuzuzozo")},
                 &out);
    const QString text = QString::fromUtf8(out).trimmed();
    // "install ok installed 2.0.0-1" has the version as its fourth word, hence section 3. Other
    // states, or no output for an unknown package, give QString().
    return text.startsWith(QLatin1String("install ok installed ")) ? text.section(QLatin1Char(' '), 3)
                                                                  : QString();
}

QStringList systemSnapshot()
{
    const QStringList paths = {
        QStringLiteral("/etc/zuzuzozo"), appDir(), QStringLiteral("/opt/apps"),
        QStringLiteral("/usr/share/applications/pril-zuzuzozo.desktop"),
        QStringLiteral("/usr/share/dbus-1/system.d/org.polkit.vamzuzuzozo.conf"),
        QStringLiteral("/usr/share/polkit-1/actions/org.polkit.vamzuzuzozo.policy"),
        QStringLiteral("/lib/systemd/system/zuzuzozo-service.service"),
        QStringLiteral("/etc/systemd/system/multi-user.target.wants/zuzuzozo-service.service"),
        QStringLiteral("/usr/share/icons/hicolor/128x128/apps/pril-zuzuzozo.png"),
        QStringLiteral("/var/lib/dpkg/info/zeb-zuzuzozo.list"),
    };
    QStringList lines;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        // A missing path still gets a line, with 0 for its existence, so files that appear or
        // vanish alter the snapshot too. For a directory the time changes when an entry is added
        // or removed directly in it, not deeper down.
        lines << QStringLiteral("%1 %2 %3 %4").arg(path).arg(info.exists()).arg(info.size())
                     .arg(info.lastModified().toMSecsSinceEpoch());
    }
    return lines;
}

} // namespace UpdaterDebs
