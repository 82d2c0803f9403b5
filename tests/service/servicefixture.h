#pragma once

#include "tests/support/privatebus.h"
#include "tests/support/testenv.h"

#include <QDBusMessage>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// The real service process on a private system bus, in a temporary root and
// application directory, with a token configuration of its own.
class ServiceFixture
{
public:
    static const QString appId;
    static const QString secret;
    static const QString signingKey;

    ServiceFixture();
    ~ServiceFixture();

    bool start(const QStringList &extraEnv = {});
    void stop();
    // SIGKILL, no clean stop; children of the service live on (until the
    // fixture goes: it ends every process the service started, so that none
    // writes into the root while that is removed).
    void kill();

    TestEnv::TempRoot &root() { return *m_root; }
    qint64 processId() const;
    // The service's peak resident memory (VmHWM) in kB; -1 when not running.
    qint64 peakMemoryKb() const;
    TestEnv::PrivateBus &bus() { return *m_bus; }

    // A blocking call on the service as this (root) process.
    QDBusMessage call(const QString &method, const QVariantList &args);
    QString token();
    QString log() const;

    // Runs the small bus client as uid/gid 65534 with string arguments;
    // returns its one output line ("true", "no", "ERROR <name>", ...).
    QString callAsNobody(const QString &method, const QStringList &args);
    QString callerProgram() const { return m_caller; }

private:
    std::unique_ptr<TestEnv::TempRoot> m_root;
    std::unique_ptr<TestEnv::PrivateBus> m_bus;
    void endProcessGroups();

    std::unique_ptr<QProcess> m_service;
    QList<qint64> m_groups;  // one per start: the service and its children
    QTemporaryDir m_callerDir;
    QString m_caller;
};
