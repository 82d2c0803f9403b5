#pragma once

// Tiny .deb packages installed for real with dpkg into a temporary root.
// Header-only helper shared by the database tests.

#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace DpkgRoot {

// Creates the dpkg database skeleton below `root`.
inline bool prepare(const QString &root)
{
    for (const char *dir : {"/var/lib/dpkg/info", "/var/lib/dpkg/updates", "/var/lib/dpkg/triggers",
                            "/var/log"}) {
        if (!QDir().mkpath(root + QLatin1String(dir)))
            return false;
    }
    for (const char *file : {"/var/lib/dpkg/status", "/var/lib/dpkg/available"}) {
        QFile f(root + QLatin1String(file));
        if (!f.exists() && !f.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

// Builds `workDir`/<name>_<version>.deb holding one documentation file and,
// with `conffile`, a configuration file (so that removing it leaves the
// package in the config-files state). Returns the .deb path or "".
inline QString buildDeb(const QString &workDir, const QString &name, const QString &version,
                        bool conffile = false)
{
    const QString tree = workDir + QStringLiteral("/tree-") + name;
    QDir().mkpath(tree + QStringLiteral("/DEBIAN"));
    QDir().mkpath(tree + QStringLiteral("/usr/share/doc/") + name);
    auto write = [](const QString &path, const QByteArray &content) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
    };
    QByteArray control = "Package: " + name.toUtf8() + "\nVersion: " + version.toUtf8()
        + "\nArchitecture: all\nMaintainer: Test <test@example.invalid>\n"
          "Description: test package\n a continuation line\n";
    if (!write(tree + QStringLiteral("/DEBIAN/control"), control)
        || !write(tree + QStringLiteral("/usr/share/doc/") + name + QStringLiteral("/README"), "x\n"))
        return QString();
    if (conffile) {
        QDir().mkpath(tree + QStringLiteral("/etc"));
        const QByteArray conf = "/etc/" + name.toUtf8() + ".conf";
        if (!write(tree + QString::fromUtf8(conf), "setting=1\n")
            || !write(tree + QStringLiteral("/DEBIAN/conffiles"), conf + "\n"))
            return QString();
    }
    QString safeVersion = version;
    safeVersion.replace(QLatin1Char(':'), QLatin1Char('%'));
    const QString deb = workDir + QLatin1Char('/') + name + QLatin1Char('_') + safeVersion
        + QStringLiteral(".deb");
    if (TestEnv::run(QStringLiteral("dpkg-deb"),
                     {QStringLiteral("--root-owner-group"), QStringLiteral("-b"), tree, deb})
        != 0)
        return QString();
    return deb;
}

// Runs dpkg on `root` (maintainer scripts outside the root, log inside).
inline int dpkg(const QString &root, const QStringList &args)
{
    QStringList all{QStringLiteral("--root=") + root, QStringLiteral("--force-script-chrootless"),
                    QStringLiteral("--log=") + root + QStringLiteral("/var/log/dpkg.log")};
    return TestEnv::run(QStringLiteral("dpkg"), all + args);
}

// Feeds "name selection" lines to dpkg --set-selections on `root`.
inline int setSelection(const QString &root, const QString &package, const QString &selection)
{
    return TestEnv::run(QStringLiteral("sh"),
                        {QStringLiteral("-c"),
                         QStringLiteral("echo \"$1 $2\" | dpkg --root=\"$0\" --set-selections"), root,
                         package, selection});
}

} // namespace DpkgRoot
