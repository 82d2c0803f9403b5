/*
 * Builds rows in memory by copying catalogue fields one by one; saving them is up to the caller.
 * The software path has two layers, a shared copy and a fuller row for a fresh install built on
 * top of it, while the driver copy stands alone.
 */
#include "client/database/catalogrows.h"

#include "client/database/packagename.h"

#include <QDateTime>

SoftwareModel softwareRowFromCatalogue(const ISoftwareModel &catalogue)
{
    SoftwareModel row;
    // The catalogue's `software` becomes the package name, and its `id` goes to `softwareId`, not
    // to an id of the row itself.
    row.packageName = catalogue.software;
    row.softwareId = catalogue.id;
    row.title = catalogue.title;
    row.size = catalogue.size;
    row.cmd = catalogue.cmd;
    row.method = catalogue.method;
    row.categoryId = catalogue.categoryId;
    row.sys = catalogue.isSys;
    row.short_desc = catalogue.short_desc;
    row.record = 1;
    return row;
}

SoftwareModel installedSoftwareRow(const ISoftwareModel &catalogue, const QString &version)
{
    // Starts from the shared copy, so a column added there reaches this row too.
    SoftwareModel row = softwareRowFromCatalogue(catalogue);
    // With version 1.2 both cv and nv become 1.2, so they start out equal.
    row.cv = version;
    row.nv = version;
    row.installedTime = packageInstallTime(catalogue.software);
    row.ignored = 0;
    // Empty text, not NULL: "nv differs from iv" must hold for a later upgrade.
    row.iv = QStringLiteral("");
    row.status = SoftwareStatus::Installed;
    // Milliseconds since the epoch in UTC, independent of the time zone.
    row.lastUsedTime = QDateTime::currentMSecsSinceEpoch();
    row.en_title = QStringLiteral("");
    row.en_desc = QStringLiteral("");
    row.iconPath = QStringLiteral("");
    return row;
}

DriverModel driverRowFromCatalogue(const IDriverModel &catalogue)
{
    DriverModel row;
    // Unlike the software rows, the catalogue id keeps its field name here.
    row.id = catalogue.id;
    row.category_id = catalogue.category_id;
    row.drive_name = catalogue.drive_name;
    row.package_name = catalogue.package_name;
    row.dversion = catalogue.dversion;
    row.size = catalogue.size;
    row.model = catalogue.model;
    row.star = catalogue.star;
    row.company = catalogue.company;
    row.pril = catalogue.pril;
    row.descript = catalogue.descript;
    row.create_date = catalogue.create_date;
    row.auth_date = catalogue.auth_date;
    row.cert_no = catalogue.cert_no;
    row.totalDownloadedCount = catalogue.totalDownloadedCount;
    row.iconPath = catalogue.iconPath;
    return row;
}
