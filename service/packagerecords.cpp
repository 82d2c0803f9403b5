#include "service/packagerecords.h"

#include "client/database/catalogrows.h"
#include "client/database/connection.h"
#include "client/database/driverdao.h"
#include "client/database/drivermodel.h"
#include "client/database/idriverdao.h"
#include "client/database/idrivermodel.h"
#include "client/database/isoftwaredao.h"
#include "client/database/isoftwaremodel.h"
#include "client/database/packagename.h"
#include "client/database/softwaredao.h"
#include "client/database/softwaremodel.h"

#include <QDebug>
#include <QVariant>

namespace PackageRecords {

namespace {

const short kInstalled = 3;

// Installed at the catalogue version, with the catalogue's icon path.
SoftwareModel applicationRow(const ISoftwareModel &catalogue)
{
    SoftwareModel row = installedSoftwareRow(catalogue, catalogue.cversion);
    row.iconPath = catalogue.iconPath;
    return row;
}

DriverModel driverRow(const IDriverModel &catalogue, qint64 installedTime)
{
    DriverModel row = driverRowFromCatalogue(catalogue);
    row.status = kInstalled;
    row.cv = catalogue.dversion;
    row.nv = catalogue.dversion;
    row.installedtime = installedTime;
    row.ignored = 0;
    row.iv = QStringLiteral("");
    return row;
}

} // namespace

bool installedApp(const QString &pkgName)
{
    // One unit: the reads and the write they decide cannot be split by the
    // service's other threads, and a lock not had fails the whole record
    // instead of letting the reads answer "not there", which would end in
    // "nothing to record" and a success never written.
    DbOperationUnit unit;
    if (unit.timedOut()) {
        qWarning() << "install of" << pkgName << "not recorded: the database is busy";
        return false;
    }
    SoftwareDao softwareDao;
    DriverDao driverDao;
    const SoftwareModel software = softwareDao.getSoftwareByPackage(pkgName);
    if (!software.packageName.isEmpty())
        return softwareDao.updateStatusByPackage(pkgName, kInstalled, software.nv);
    const DriverModel driver = driverDao.getDriverByPackage(pkgName);
    if (!driver.package_name.isEmpty())
        return driverDao.updateStatus(pkgName, kInstalled);
    ISoftwareDao catalogueDao;
    ISoftwareModel catalogue;
    catalogueDao.getSoftware(catalogue, pkgName);
    if (!catalogue.software.isEmpty())
        return softwareDao.add_software(applicationRow(catalogue));
    QVariantList drivers;
    if (collectDriverRecords(pkgName, drivers) && !drivers.isEmpty())
        return driverDao.add_drivers(drivers);
    return true; // a package the store does not know: nothing to record
}

bool removedApp(const QString &pkgName)
{
    const bool software = SoftwareDao().deleteByPackage(pkgName);
    return DriverDao().deleteByPackage(pkgName) && software;
}

bool ignoreAppUpgrade(const QString &pkgName, const QString &ignoreVer)
{
    DbOperationUnit unit;
    if (unit.timedOut()) {
        qWarning() << "ignored version of" << pkgName << "not recorded: the database is busy";
        return false;
    }
    SoftwareDao softwareDao;
    DriverDao driverDao;
    if (!softwareDao.getSoftwareByPackage(pkgName).packageName.isEmpty())
        return softwareDao.updateIgnoredVersion(pkgName, ignoreVer);
    if (!driverDao.getDriverByPackage(pkgName).package_name.isEmpty())
        return driverDao.updateIgnoredVersion(pkgName, ignoreVer);
    return true;
}

bool collectDriverRecords(const QString &pkgName, QVariantList &list)
{
    if (pkgName.isEmpty())
        return false;
    QVariantList rows;
    IDriverDao().getDriverInfo(pkgName, rows);
    const qint64 installedTime = packageInstallTime(pkgName);
    for (const QVariant &row : rows)
        list << QVariant::fromValue(driverRow(row.value<IDriverModel>(), installedTime));
    return true;
}

} // namespace PackageRecords
