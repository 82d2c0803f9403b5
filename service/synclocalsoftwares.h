#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// Keeps the installed tables (vam_installed_software, vam_installed_drive) in
// line with what dpkg lists as installed and with the two catalogues: a row
// for every installed package the catalogue lists, rows of packages no longer
// installed or no longer listed are deleted. Every added package is announced
// with thirdInstallApp, every deleted one with thirdRemoveApp, so the client
// learns of installs and removals made outside the store. Rows whose values
// stay the same are not rewritten.
//
// A pass runs only when the modification time of the dpkg status file, of
// "dudodavudevozu2.db" or of "drivecenter2.db" has changed since the last
// look. When the dpkg status or a table cannot be read (missing, unreadable or
// empty status file, a connection that does not open, a short read), the pass
// leaves the tables untouched rather than mistake the failure for "nothing
// installed" or "empty catalogue".
//
// A pass that found nothing to change remembers a digest of its inputs (the
// installed packages, and stamps of the table's and the catalogue's database
// files); a later pass with the same inputs ends after reading the dpkg
// status, since it would find nothing to change either.
class SyncLocalSoftwares : public QObject
{
    Q_OBJECT
public:
    explicit SyncLocalSoftwares(QObject *parent = nullptr);

    // The change test and the syncs it triggers. Synchronous.
    void doSyncLocalSoftwares();

    // One application pass and one driver pass; false when the pass was
    // skipped because something could not be read.
    bool syncLocalInstallApps();
    bool syncLocalInstallDrivers();

    // Called on the pass's thread after each batch of announcements, once
    // the main thread has passed the batch on; whoever relays them further
    // (the bus) waits there until it has sent them, so that a pass announcing
    // a hundred thousand packages never has more than a batch in flight.
    void setBatchRelayed(std::function<void()> wait) { m_batchRelayed = std::move(wait); }

signals:
    void thirdInstallApp(const QString &pkgName);
    void thirdRemoveApp(const QString &pkgName);

private:
    // thirdInstallApp for each added package, then thirdRemoveApp for each
    // removed one.
    void announce(const QStringList &added, const QStringList &removed);
    // Waits, every so many announcements, until the main thread took them
    // and then for m_batchRelayed.
    void paceAnnouncements(int sent);

    QDateTime m_statusStamp;
    QDateTime m_catalogueStamp;
    QDateTime m_driverCatalogueStamp;
    QByteArray m_settledApps;
    QByteArray m_settledDrivers;
    std::function<void()> m_batchRelayed;
};
