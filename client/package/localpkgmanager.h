#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

// The client's in-memory list of the packages the local database records as
// installed (applications and drivers). Loaded once from the installed
// tables, then kept current by the task manager's finished installs and
// removals and by the system service's announcements of packages installed
// or removed outside the store, which it also relays as its own signals.
// A process-wide singleton on the GUI thread.
//
// The tables are read by the background database reader: any local user can
// hold the database lock file, and the window must not wait for it. Until the
// reading is done isLoaded() is false and isLocalPkg() answers false ("not
// known to be installed"); loaded() then tells the pages to look again.
// Changes heard meanwhile are applied on top of what was read. The service's
// announcements are heard from just before the reading on (the reader
// subscribes first), so by loaded() at the latest.
class LocalPkgManager : public QObject
{
    Q_OBJECT
public:
    static LocalPkgManager *instance();
    ~LocalPkgManager() override;

    bool isLoaded();
    bool isLocalPkg(const QString &pkgName);
    // A copy of the names (for diagnostics and tests).
    QStringList names();

    // Looks in the dpkg status, off the GUI thread, whether each of
    // `pkgNames` is installed, and brings the list in line with it: a
    // package dpkg lists but the list lacks is announced and added as the
    // service's thirdInstallApp would, one the list has but dpkg does not
    // as its thirdRemoveApp would. For the packages an install or removal
    // took along (a dependency), which no task and no record reports; the
    // service's sync finds them only at its next pass. Nothing changes when
    // the status cannot be read.
    void checkDpkg(const QStringList &pkgNames);

Q_SIGNALS:
    // Relayed thirdInstallApp / thirdRemoveApp of the system service.
    void sigInstalledPkg(const QString &pkgName);
    void sigRemovedPkg(const QString &pkgName);
    // The installed tables have been read; emitted once, on the GUI thread.
    void loaded();

public Q_SLOTS:
    void installedPkg(const QString &pkgName);
    void removedPkg(const QString &pkgName);

private Q_SLOTS:
    void onServiceInstalled(const QString &pkgName);
    void onServiceRemoved(const QString &pkgName);

private:
    LocalPkgManager();
    void startLoading();
    void finishLoading(const QStringList &read);
    void subscribe();
    // Applies a change now, or after the reading when it is still running.
    void change(const QString &pkgName, bool installed);

    QStringList m_names;
    QVector<QPair<QString, bool>> m_pendingChanges;
    bool m_loaded = false;
    QMutex m_mutex;
};
