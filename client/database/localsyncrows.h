#pragma once

#include "client/database/drivermodel.h"
#include "client/database/idrivermodel.h"
#include "client/database/isoftwaremodel.h"
#include "client/database/softwaremodel.h"

#include <QHash>
#include <QString>

// Whole-table reads of the service's local installation sync, which compares
// every installed row with the catalogue on each pass. Each read is one
// data-access operation (lock, the thread's kept connection, one
// transaction) that selects only the columns the sync compares, keeps or
// copies, walks the rows forward only and fills a hash keyed by package name
// in place. When a package has several rows, the last one read wins.
//
// Each returns false (with a warning) when the table could not be read to
// its end: the lock wait ran out, the file does not open, the statement
// fails, or a row could not be fetched. `out` is then incomplete and must
// not be taken for the table's content.
namespace LocalSyncRows {

// vam_installed_software: every column.
bool readInstalledApps(QHash<QString, SoftwareModel> &out);

// isoftware: software, id, title, size, cversion, status, categoryId, cmd,
// method, isSys, short_desc, en_title, en_desc, iconPath; the other fields
// keep their defaults.
bool readCatalogueApps(QHash<QString, ISoftwareModel> &out);

// vam_installed_drive: package_name, size, status, cv, nv, dversion,
// installedtime, ignored.
bool readInstalledDrivers(QHash<QString, DriverModel> &out);

// drive_info: every column (a new driver row takes them all).
bool readDriverCatalogue(QHash<QString, IDriverModel> &out);

} // namespace LocalSyncRows
