#pragma once

// The whole install chain as a desktop user runs it, for suites that install
// packages for real: the real system service on a private system bus (with a
// polkit stand-in that consents), the sample store server with its apt
// repository, the catalogue databases, a temporary system root, and the
// package script started through the stub launcher in place of pkexec, which
// runs it as root against that root. The suite process itself acts as an
// ordinary desktop user (uid 65534, a temporary home) once setUp() is done;
// the task manager it creates afterwards is the real one.
#include "tests/package/storeaptroot.h"
#include "tests/service/servicefixture.h"

#include <QString>
#include <QTemporaryDir>
#include <QVector>

#include <memory>

#include <sys/types.h>

class InstallChainFixture
{
public:
    static const uid_t DesktopUser = 65534;

    InstallChainFixture();
    // Returns to root and stops the service.
    ~InstallChainFixture();

    // Runs as root and ends as the desktop user. On failure `problem` names
    // the step that failed.
    bool setUp(QString *problem);

    void becomeDesktopUser();
    void becomeRoot();

    // A package name and the version of it to install.
    struct Deb
    {
        const char *package;
        const char *version;
    };
    // Downloads each from the sample repository into `dir` and installs them
    // all into the root with one dpkg, as root; on failure `problem` names
    // the package or the step.
    bool installDebs(const QVector<Deb> &debs, const QString &dir, QString *problem);

    ServiceFixture &service() { return *m_service; }
    StoreAptRoot &apt() { return *m_apt; }
    SampleServer &server() { return m_apt->server; }
    // The desktop user's home (with "Desktop" and ".config").
    QString home() const { return m_home; }
    // The process table the store's apt-update check reads: the real lock
    // table and nothing else, so that updates run elsewhere on this machine
    // are not seen. A suite lists a process there to show one.
    QString procDir() const;

private:
    bool installScripts();
    bool installModule(const char *variable, const QString &fileName);
    bool writeLauncher();
    bool startService();
    bool makeHome();

    std::unique_ptr<ServiceFixture> m_service;
    std::unique_ptr<StoreAptRoot> m_apt;
    QTemporaryDir m_tools;
    QString m_home;
};

// Root work of a suite (dpkg by hand, listing a process) between the desktop
// user's steps.
class AsRoot
{
public:
    explicit AsRoot(InstallChainFixture &chain)
        : m_chain(chain)
    {
        m_chain.becomeRoot();
    }
    ~AsRoot() { m_chain.becomeDesktopUser(); }

private:
    InstallChainFixture &m_chain;
};
