#pragma once

#include "tests/support/sampleserver.h"
#include "tests/support/testenv.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

// A temporary system root wired for apt-get and dpkg (through an APT_CONFIG
// file, exported while the object lives) with the sample store's apt
// repository as its only source. Nothing of the real machine's package state
// is touched.
class StoreAptRoot
{
public:
    // Works in `rootDir` (e.g. a service fixture's root), or in a temporary
    // root of its own when it is empty.
    explicit StoreAptRoot(const QString &rootDir = QString());
    ~StoreAptRoot();

    // Starts the sample server, writes the apt configuration and reads the
    // package lists. With `withRepo` false no source is listed.
    bool setUp(bool withRepo = true);
    // Lets dpkg and apt of the root take packages of a foreign architecture
    // too ("i386"), as dpkg's --add-architecture does on a real system.
    bool addArchitecture(const QString &arch);

    SampleServer server;

    QString rootDir() const { return m_root; }
    QString path(const QString &absolutePath) const { return m_root + absolutePath; }
    QString aptConfig() const { return path(QStringLiteral("/etc/apt/test-apt.conf")); }
    // The package's state and version in the dpkg status of the root, e.g.
    // "install ok installed" / "1.0-1"; empty when dpkg does not know it.
    QString dpkgStatus(const QString &pkg) const;
    QString dpkgVersion(const QString &pkg) const;
    // Downloads pkg=version from the repository into `dir`; returns the file.
    QString download(const QString &pkg, const QString &version, const QString &dir) const;
    // dpkg -i (or --unpack when `unpackOnly`) of the given files into the root.
    bool dpkgInstall(const QStringList &debs, bool unpackOnly = false,
                     const QStringList &extraOptions = {}) const;
    // Runs a program with the root's APT_CONFIG; exit code (-1 if it did not run).
    int runTool(const QString &program, const QStringList &args, QByteArray *out = nullptr,
                const QString &workDir = QString()) const;

private:
    bool writeAptConfig() const;
    bool writeFile(const QString &absolutePath, const QByteArray &content) const;

    std::unique_ptr<TestEnv::TempRoot> m_own;
    QString m_root;
    QByteArray m_oldAptConfig;
    bool m_hadAptConfig = false;
    QStringList m_archs{QStringLiteral("amd64")};
};
