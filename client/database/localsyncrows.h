#pragma once

#include "client/database/drivermodel.h"
#include "client/database/idrivermodel.h"
#include "client/database/isoftwaremodel.h"
#include "client/database/softwaremodel.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

// An installed-software row as the local sync compares it: the columns it
// takes from the catalogue and the two version columns as digests (only
// their equality counts), status, size and record. What an update keeps
// (install and last-use times, ignored, iv) is not read: updateApps leaves
// those columns alone.
struct InstalledAppRow
{
    QString packageName;
    quint64 catalogueDigest = 0;
    quint64 versionsDigest = 0; // of cv and nv
    int size = -1;
    short status = -1;
    short record = 0;
};

// A catalogue row as the local sync compares it: the columns an installed
// row takes from it as one digest, and those the pass decides on.
struct CatalogueAppRow
{
    QString software;
    quint64 catalogueDigest = 0;
    QString cversion;
    int size = -1;
    short status = -1;
};

// Texts a pass reads many times over (package names in the installed
// packages, the table and the catalogue; version texts), held once: a text
// equal to one in the pool shares its memory.
class TextPool
{
public:
    // The pooled text equal to `text`, added when missing.
    QString kept(const QString &text);

    // Holds `names` (the installed packages') for sharedName().
    void keepNames(std::vector<QString> names);
    // The held name equal to `name`, else `name` itself. The search starts
    // from the last name found and widens in doubling steps, so names asked
    // for in ascending order (as the tables are mostly read) cost a few
    // steps each and touch the held names in order.
    QString sharedName(const QString &name) const;

private:
    QSet<QString> m_texts;
    std::vector<QString> m_names; // ascending
    mutable size_t m_next = 0;
};

// Whole-table reads of the service's local installation sync, which compares
// every installed row with the catalogue on each pass. Each read is one
// data-access operation (lock, the thread's kept connection, one
// transaction) that selects only the columns the sync compares, keeps or
// copies and walks the rows forward only. The application reads keep rows
// small and in a vector sorted by package name, which a pass of a hundred
// thousand rows walks in step with the installed packages; the driver reads
// (a few rows) fill a hash keyed by package name. When a package has
// several rows, the last one read wins.
//
// Each returns false (with a warning) when the table could not be read to
// its end: the lock wait ran out, the file does not open, the statement
// fails, or a row could not be fetched. `out` is then incomplete and must
// not be taken for the table's content.
namespace LocalSyncRows {

// The digest of the columns an installed row takes from the catalogue
// (softwareId, title, cmd, method, categoryId, sys, short_desc, en_title,
// en_desc, iconPath); empty and missing texts count the same.
quint64 catalogueDigest(const SoftwareModel &row);

// The digest of an installed row's version columns.
quint64 versionsDigest(const QString &cv, const QString &nv);

// vam_installed_software, sorted by package name; names share the pool's.
// A row holding a text over its bound gets catalogueDigest 0, so that the
// pass rewrites it.
bool readInstalledApps(std::vector<InstalledAppRow> &out, const TextPool &names);

// isoftware, sorted by package name; names share the pool's, versions are
// kept in it.
bool readCatalogueApps(std::vector<CatalogueAppRow> &out, TextPool &pool);

// The isoftware rows of `names`: software, id, title, size, cversion,
// status, categoryId, cmd, method, isSys, short_desc, en_title, en_desc,
// iconPath; the other fields keep their defaults. A text over its bound
// (TableColumns) reads as empty, with one log line naming the package.
bool readCatalogueApps(const QStringList &names, QHash<QString, ISoftwareModel> &out);

// The isoftware columns readCatalogueApps(names, ...) fills, as an
// installed row takes them (softwareRowFromCatalogue, plus en_title,
// en_desc and iconPath).
SoftwareModel catalogueColumns(const ISoftwareModel &catalogue);

// Writes each row's columns that a pass takes from the catalogue and the
// dpkg status into the row of its package: softwareId, title, cv, nv, size,
// status, cmd, method, categoryId, sys, short_desc, record, en_title,
// en_desc, iconPath. The others (installedTime, ignored, lastUsedTime, iv)
// stay as they are, so a change the store makes meanwhile is not undone.
// One transaction.
bool updateApps(const QVariantList &rows);

// vam_installed_drive: package_name, size, status, cv, nv, dversion,
// installedtime, ignored.
bool readInstalledDrivers(QHash<QString, DriverModel> &out);

// drive_info: every column (a new driver row takes them all); a text over
// its bound reads as empty, with one log line naming the package.
bool readDriverCatalogue(QHash<QString, IDriverModel> &out);

} // namespace LocalSyncRows
