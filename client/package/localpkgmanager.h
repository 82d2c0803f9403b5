#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

// The client's in-memory list of the packages the local database records as
// installed (applications and drivers). Loaded once from the installed
// tables, then kept current by the task manager's finished installs and
// removals and by the system service's announcements of packages installed
// or removed outside the store, which it also relays as its own signals.
// A process-wide singleton on the GUI thread.
class LocalPkgManager : public QObject
{
    Q_OBJECT
public:
    static LocalPkgManager *instance();
    ~LocalPkgManager() override;

    bool isLocalPkg(const QString &pkgName);
    // A copy of the names (for diagnostics and tests).
    QStringList names();

Q_SIGNALS:
    // Relayed thirdInstallApp / thirdRemoveApp of the system service.
    void sigInstalledPkg(const QString &pkgName);
    void sigRemovedPkg(const QString &pkgName);

public Q_SLOTS:
    void installedPkg(const QString &pkgName);
    void removedPkg(const QString &pkgName);

private Q_SLOTS:
    void onServiceInstalled(const QString &pkgName);
    void onServiceRemoved(const QString &pkgName);

private:
    LocalPkgManager();
    // Reads both installed tables, again as long as either database file
    // changes during the reading.
    void load();
    void subscribe();

    QStringList m_names;
    QMutex m_mutex;
};
