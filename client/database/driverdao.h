#pragma once

#include "client/database/drivermodel.h"

#include <QHash>
#include <QObject>
#include <QSqlDatabase>
#include <QStringList>
#include <QVariantList>

// Data access of the installed-driver table vam_installed_drive
// ("drv_connection"), plus one question about the driver catalogue
// ("drv2_connection"). Each operation is one unit of work under the database
// lock file. A connection passed by the caller is used as it is and left
// open: the caller commits and closes it. package_name is not a key, so the
// operations keyed by it act on every row of the package.
class DriverDao : public QObject
{
    Q_OBJECT
public:
    explicit DriverDao(QObject *parent = nullptr);

    bool add_driver(const DriverModel &row);                  // the insert's outcome
    bool update_driver(const DriverModel &row);               // size, status, installedtime, ignored
    bool deleteById(qint64 id);
    bool deleteByPackage(const QString &packageName);
    bool updateStatus(const QString &packageName, short status);
    // The first row of the package, or a default record (empty package_name).
    DriverModel getDriverByPackage(const QString &packageName, QSqlDatabase *db = nullptr);
    // Whether the driver catalogue has the package at exactly this version.
    bool isStoreVersion(const QString &packageName, const QString &version);
    bool updateIgnoredVersion(const QString &packageName, const QString &version);

    // Paged lists, newest installedtime first; the result is the number of all
    // matching rows, whatever limit (-1: no limit) and offset ask for.
    int listDrivers(QVariantList &out, QSqlDatabase *db = nullptr, int limit = -1, int offset = 0);
    // Rows with status 7 whose nv differs from iv (NULLs never match).
    int listUpgradable(QVariantList &out, QSqlDatabase *db = nullptr, int limit = -1, int offset = 0);

    // Batches: one statement per element in the one transaction of the call;
    // a failing element does not stop the others.
    bool delete_drivers(const QStringList &packageNames, QSqlDatabase *db = nullptr);
    bool add_drivers(const QVariantList &rows, QSqlDatabase *db = nullptr); // outcome of the last insert
    void update_drivers(const QVariantList &rows, QSqlDatabase *db = nullptr);
    // As update_drivers, and also the versions (cv, nv, dversion), for every
    // row of each element's package.
    void refresh_drivers(const QVariantList &rows);
};
