#pragma once

#include "client/database/softwaremodel.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QSqlDatabase>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

class QSqlQuery;

// The vam_installed_software row at the current position of a query made
// with TableColumns::installed().select().
SoftwareModel installedSoftwareFromRow(const QSqlQuery &q);

// Data access of the installed-software table vam_installed_software
// ("db_connection"), plus two questions about the catalogue isoftware
// ("db2_connection"). Each operation is one unit of work under the database
// lock file. Operations that take a connection use it instead of opening
// their own and end it (commit, close) when they are done; only
// getSoftwareByPackage leaves a passed connection open. List operations
// append to `out` and never clear it.
class SoftwareDao : public QObject
{
    Q_OBJECT
public:
    explicit SoftwareDao(QObject *parent = nullptr);

    // Writes -------------------------------------------------------------
    bool add_software(const SoftwareModel &row);                 // the insert's outcome
    bool add_softwares(const QVariantList &rows, QSqlDatabase *db = nullptr); // outcome of the last insert
    bool update_software(const SoftwareModel &row);              // never writes iv
    void update_softwares(const QVariantList &rows, QSqlDatabase *db = nullptr);
    bool updateStatusByPackage(const QString &packageName, short status, const QString &cv);
    bool updateStatusById(qint64 softwareId, short status, const QString &cv);
    bool updateIgnoredVersion(const QString &packageName, const QString &version);
    bool ignoreUpgradeById(qint64 softwareId, const QString &nv);
    bool ignoreUpgradeByPackage(const QString &packageName, const QString &nv, short ignored);
    bool markUpgradeFailed(const QString &packageName);          // status 18
    bool deleteByPackage(const QString &packageName);
    bool deleteById(qint64 softwareId);
    bool delete_softwares(const QStringList &packageNames, QSqlDatabase *db = nullptr);

    // Lookups ------------------------------------------------------------
    // The row of the package, or a default record (empty packageName).
    SoftwareModel getSoftwareByPackage(const QString &packageName, QSqlDatabase *db = nullptr);
    SoftwareModel get_software(qint64 softwareId);
    // Catalogue questions: the package is on shelf (status 1), optionally at
    // exactly this catalogue version.
    bool isOnShelf(const QString &software);
    bool isStoreVersion(const QString &software, const QString &version);

    // Paged lists, newest installedTime first. The result is the number of
    // all matching rows, whatever limit (-1: no limit) and offset ask for.
    int listSoftwares(QVariantList &out, QSqlDatabase *db = nullptr, int limit = -1, int offset = 0);
    // Rows with status 7 whose nv differs from iv (NULLs never match).
    int listUpgradable(QVariantList &out, QSqlDatabase *db = nullptr, int limit = -1, int offset = 0);

    // Filters over the whole table ----------------------------------------
    void searchInstalled(QVariantList &out, const QString &keyword);
    void listByPackages(QVariantList &out, const QVariantList &packageNames);
    void groupByState(QMap<QString, QVariant> &out, const QVariantList &rows);
    void groupPackagesByState(QMap<QString, QVariant> &out, const QVariantList &packageNames);
    void listRemoveSoftwares(QVariantList &out);
    void listInstalledSoftwares(QVariantList &out, QSqlDatabase *db = nullptr);
    void listIgnoredSoftwares(QVariantList &out);
    void listBusySoftwares(QVariantList &out);
    void listUnsetStatusSoftwares(QVariantList &out);
    void searchRemoveSoftwares(QVariantList &out, const QString &keyword);
    void listUpgradeSoftwares(QVariantList &out);
    int countUpgradeSoftwares();
    void searchUpgradeSoftwares(QVariantList &out, const QString &keyword);

    int upgradeCount = 0;

private:
    // Keeps only the entries of `out` whose package is on shelf.
    void keepOnShelf(QVariantList &out, bool logRemovals);
};
