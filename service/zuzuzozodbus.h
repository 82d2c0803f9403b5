#pragma once

#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>

class QThreadPool;

// The service's object on the system bus: name "org.polkit.vamzuzuzozo",
// path "/", interface "org.polkit.vamzuzuzozo.interface" (exported through
// DBusAdaptor). Every method but getToken carries a token; the boolean
// answers are the token's validity, not the outcome of the work.
//
// Who calls is checked by the adaptor (uid from the bus, polkit for callers
// other than root) before a slot here runs; QtDBus keeps the context of a
// call that arrives through the adaptor on this object, the adaptor's parent; the adaptor also tells this
// object the caller's uid for the duration of the call (callerUid), which
// execShell uses to find the caller's own files. Calls made in process run
// as the service itself (uid 0).
//
// execShell's file work (copies, removals of whole trees, shortcut scripts)
// may take seconds; through the bus it runs on a worker thread of its own,
// one command at a time in the order they came, and the answer follows as a
// delayed reply, so the bus thread keeps serving every other call.
class ZuzUzozoDBus : public QObject, public QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.polkit.vamzuzuzozo.interface")
public:
    // Creates the adaptor and, when `registerOnBus`, registers the service
    // name and the object "/" on the system bus.
    explicit ZuzUzozoDBus(QObject *parent = nullptr, bool registerOnBus = true);
    ~ZuzUzozoDBus() override;

    // Installed-driver rows for a package from the driver catalogue; false
    // only for an empty name.
    bool collectDriverRecords(const QString &pkgName, QVariantList &list);

    // execShell for `uid` off the bus thread: `done` gets the answer on this
    // object's thread once the work is over (at once for a bad token).
    void execShellLater(const QString &token, const QString &command, uint uid,
                        const std::function<void(const QString &)> &done);

    // Returns once the bus daemon has read every message this object sent
    // on the bus before the call (at once when not on the bus). Safe to call
    // from any thread but the bus connection's; it blocks only the caller.
    void waitUntilBusTookSignals() const;

    uint callerUid() const { return m_callerUid; }
    void setCallerUid(uint uid) { m_callerUid = uid; }

signals:
    void thirdInstallApp(const QString &pkgName);
    void thirdRemoveApp(const QString &pkgName);
    void sigSyncRepo();

public slots:
    QString getToken(const QString &appId, const QString &secret);
    QString execShell(const QString &token, const QString &command);
    bool installedApp(const QString &token, const QString &pkgName);
    bool removedApp(const QString &token, const QString &pkgName);
    bool ignoreAppUpgrade(const QString &token, const QString &pkgName, const QString &ignoreVer);
    bool syncRepo(const QString &token);

private:
    bool tokenValid(const QString &token) const;

    uint m_callerUid = 0;
    QThreadPool *m_fileWork;
    bool m_onBus;
};
