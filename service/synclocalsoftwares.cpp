#include "service/synclocalsoftwares.h"

#include "client/common/systempaths.h"
#include "client/database/catalogrows.h"
#include "client/database/connection.h"
#include "client/database/driverdao.h"
#include "client/database/drivermodel.h"
#include "client/database/idriverdao.h"
#include "client/database/idrivermodel.h"
#include "client/database/isoftwaredao.h"
#include "client/database/isoftwaremodel.h"
#include "client/database/localsoftwaremanager.h"
#include "client/database/packagename.h"
#include "client/database/softwaredao.h"
#include "client/database/softwaremodel.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QSqlQuery>
#include <QThread>

namespace {

const short kOnShelf = 1;

QDateTime lastModified(const QString &path)
{
    // QFileInfo caches nothing across calls here: each look is a fresh stat.
    return QFileInfo(path).lastModified();
}

QString appFile(const QString &name)
{
    return SystemPaths::appDir() + QLatin1Char('/') + name;
}

// The installed packages of the dpkg status, each name once (a package of
// several architectures is listed once per architecture). False when the
// status file is missing, unreadable or empty: then nothing can be told about
// what is installed.
bool readInstalled(QVariantList &installed)
{
    QFile status(SystemPaths::dpkgStatus());
    if (!status.open(QIODevice::ReadOnly) || status.size() == 0) {
        qWarning() << "local sync skipped: the dpkg status cannot be read or is empty:"
                   << status.fileName();
        return false;
    }
    status.close();

    QVariantList all;
    LocalSoftwareManager().readDpkgStatus(all);
    QSet<QString> seen;
    seen.reserve(all.size());
    installed.reserve(all.size());
    for (const QVariant &element : qAsConst(all)) {
        const QString name = element.value<SoftwareModel>().packageName;
        if (name.isEmpty() || seen.contains(name))
            continue;
        seen.insert(name);
        installed.append(element);
    }
    return true;
}

// The number of rows of `table` on `connection`, or -1 when it cannot be
// read. Lets a pass tell an empty table from a read that failed. Runs on the
// calling thread's own connection, as the data-access operations do.
qint64 countRows(const QString &connection, const char *table)
{
    DbOperationLock lock;
    if (lock.timedOut())
        return -1;
    QSqlDatabase db = operationConnection(connection);
    if (!db.isOpen())
        return -1;
    qint64 count = -1;
    {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("select count(1) from ") + QLatin1String(table)) && q.next())
            count = q.value(0).toLongLong();
    }
    endOperationConnection(db);
    return count;
}

bool completeRead(const QVariantList &rows, qint64 expected, const char *what)
{
    if (expected >= 0 && rows.size() == expected)
        return true;
    qWarning() << "local sync skipped: reading" << what << "failed (" << rows.size() << "of"
               << expected << "rows)";
    return false;
}

// Reads every row of `table` with `list` and holds the result against a
// count taken just before. False (with a warning) when they differ.
template <typename List>
bool readWhole(const QString &connection, const char *table, QVariantList &rows, List list)
{
    const qint64 expected = countRows(connection, table);
    list(rows);
    return completeRead(rows, expected, table);
}

// Adds the rows (each a Model) to `map` by their package name.
template <typename Model, typename Map>
void mapByPackage(const QVariantList &rows, QString Model::*name, Map &map)
{
    for (const QVariant &v : rows) {
        const Model row = v.value<Model>();
        map.insert(row.*name, row);
    }
}

SoftwareModel softwareRow(const ISoftwareModel &cat, const QString &version)
{
    SoftwareModel row = softwareRowFromCatalogue(cat);
    row.cv = version;
    row.nv = cat.cversion;
    // The catalogue map holds the package's one isoftware row, so "on shelf in
    // exactly this catalogue version" is its status.
    const bool newer = LocalSoftwareManager::versionLessThan(version, cat.cversion);
    row.status = newer && cat.status == kOnShelf ? SoftwareStatus::Upgradable
                                                 : SoftwareStatus::Installed;
    row.en_title = cat.en_title;
    row.en_desc = cat.en_desc;
    row.iconPath = cat.iconPath;
    return row;
}

DriverModel driverRow(const IDriverModel &cat, const QString &version)
{
    DriverModel row = driverRowFromCatalogue(cat);
    row.cv = version;
    row.nv = cat.dversion;
    row.ignored = 0;
    row.status = SoftwareStatus::Installed;
    if (LocalSoftwareManager::versionLessThan(version, cat.dversion)) {
        qDebug() << "~~~driver upgrade check:" << cat.package_name << cat.drive_name;
        // The map's row is a drive_info row of the package in exactly this
        // dversion, which is what makes it a store version.
        qDebug() << "~~~driver need upgrade:" << cat.package_name << cat.drive_name;
        row.status = SoftwareStatus::Upgradable;
    }
    return row;
}

// Whether an update of `existing` to `row` would change a column (the columns
// the update statement writes). Rows that stay as they are are not written.
bool changesRow(const SoftwareModel &row, const SoftwareModel &existing)
{
    return row.softwareId != existing.softwareId || row.title != existing.title
        || row.cv != existing.cv || row.nv != existing.nv || row.size != existing.size
        || row.status != existing.status || row.cmd != existing.cmd || row.method != existing.method
        || row.categoryId != existing.categoryId || row.sys != existing.sys
        || row.short_desc != existing.short_desc || row.record != existing.record
        || row.en_title != existing.en_title || row.en_desc != existing.en_desc
        || row.iconPath != existing.iconPath;
}

// The driver update writes the versions too: a driver upgraded or downgraded
// outside the store must show what is installed now and what the catalogue
// offers, not what it had when its row was made.
bool changesRow(const DriverModel &row, const DriverModel &existing)
{
    return row.size != existing.size || row.status != existing.status || row.cv != existing.cv
        || row.nv != existing.nv || row.dversion != existing.dversion;
}

} // namespace

SyncLocalSoftwares::SyncLocalSoftwares(QObject *parent)
    : QObject(parent)
{
}

void SyncLocalSoftwares::doSyncLocalSoftwares()
{
    qDebug() << "~~~~doSyncLocalSoftwares";
    const QDateTime status = lastModified(SystemPaths::dpkgStatus());
    const QDateTime catalogue = lastModified(appFile(QStringLiteral("dudodavudevozu2.db")));

    if (status == m_statusStamp) {
        qDebug() << "~~~~~status file has no change, Do not need sync local install software";
    } else {
        m_statusStamp = status;
        syncLocalInstallApps();
        syncLocalInstallDrivers();
    }

    if (catalogue == m_catalogueStamp) {
        qDebug() << "~~~~~software db has no change, Do not need sync local install software";
    } else {
        m_catalogueStamp = catalogue;
        syncLocalInstallApps();
    }

    const QDateTime drivers = lastModified(appFile(QStringLiteral("drivecenter2.db")));
    if (drivers == m_driverCatalogueStamp) {
        qDebug() << "~~~~~driver db has no change, Do not need sync local install drivers";
    } else {
        m_driverCatalogueStamp = drivers;
        syncLocalInstallDrivers();
    }
}

bool SyncLocalSoftwares::syncLocalInstallApps()
{
    QVariantList installed;
    if (!readInstalled(installed))
        return false;

    QVariantList rows, catalogueRows;
    SoftwareDao dao;
    if (!readWhole(QStringLiteral("db_connection"), "vam_installed_software", rows,
                   [&dao](QVariantList &out) { dao.listSoftwares(out, nullptr, -1, 0); }))
        return false;
    if (!readWhole(QStringLiteral("all_software_desc_connection"), "isoftware", catalogueRows,
                   [](QVariantList &out) { out = ISoftwareDao().getAllSoftwares(); }))
        return false;

    QMap<QString, SoftwareModel> rowMap;
    mapByPackage(rows, &SoftwareModel::packageName, rowMap);
    QHash<QString, ISoftwareModel> catalogueMap;
    catalogueMap.reserve(catalogueRows.size());
    mapByPackage(catalogueRows, &ISoftwareModel::software, catalogueMap);

    QVariantList inserts, updates;
    QStringList insertedNames;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const QVariant &v : qAsConst(installed)) {
        const SoftwareModel local = v.value<SoftwareModel>();
        const QString &name = local.packageName;
        const auto cat = catalogueMap.constFind(name);
        if (cat == catalogueMap.constEnd())
            continue;
        SoftwareModel row = softwareRow(*cat, local.cv);
        const auto existing = rowMap.find(name);
        if (existing == rowMap.end()) {
            row.installedTime = packageInstallTime(name);
            row.ignored = 0;
            row.lastUsedTime = now;
            inserts.append(QVariant::fromValue(row));
            insertedNames.append(name);
        } else {
            row.installedTime = existing->installedTime;
            row.ignored = existing->ignored;
            row.lastUsedTime = existing->lastUsedTime;
            row.iv = existing->iv;
            if (cat->size == 0)
                row.size = existing->size;
            if (changesRow(row, *existing))
                updates.append(QVariant::fromValue(row));
            rowMap.erase(existing);
        }
    }
    const QStringList removed = rowMap.keys(); // ascending

    if (!inserts.isEmpty())
        dao.add_softwares(inserts);
    if (!updates.isEmpty())
        dao.update_softwares(updates);
    if (!removed.isEmpty())
        dao.delete_softwares(removed);

    announce(insertedNames, removed);
    qDebug() << "~~~~~~local install apps sync finished, Thread quit" << QThread::currentThread();
    return true;
}

void SyncLocalSoftwares::announce(const QStringList &added, const QStringList &removed)
{
    for (const QString &name : added)
        emit thirdInstallApp(name);
    for (const QString &name : removed)
        emit thirdRemoveApp(name);
}

bool SyncLocalSoftwares::syncLocalInstallDrivers()
{
    QVariantList installed;
    if (!readInstalled(installed))
        return false;

    QVariantList rows, catalogueRows;
    DriverDao dao;
    if (!readWhole(QStringLiteral("drv_connection"), "vam_installed_drive", rows,
                   [&dao](QVariantList &out) { dao.listDrivers(out, nullptr, -1, 0); }))
        return false;
    if (!readWhole(QStringLiteral("drv2_connection"), "drive_info", catalogueRows,
                   [](QVariantList &out) { IDriverDao().listDriverInfos(out); }))
        return false;

    QMap<QString, DriverModel> rowMap;
    mapByPackage(rows, &DriverModel::package_name, rowMap);
    QHash<QString, IDriverModel> catalogueMap;
    catalogueMap.reserve(catalogueRows.size());
    mapByPackage(catalogueRows, &IDriverModel::package_name, catalogueMap);

    QVariantList inserts, updates;
    QStringList insertedNames;
    for (const QVariant &v : qAsConst(installed)) {
        const SoftwareModel local = v.value<SoftwareModel>();
        const QString &name = local.packageName;
        const auto cat = catalogueMap.constFind(name);
        if (cat == catalogueMap.constEnd())
            continue;
        DriverModel row = driverRow(*cat, local.cv);
        const auto existing = rowMap.find(name);
        if (existing == rowMap.end()) {
            row.installedtime = packageInstallTime(name);
            inserts.append(QVariant::fromValue(row));
            insertedNames.append(name);
        } else {
            row.installedtime = existing->installedtime;
            row.ignored = existing->ignored;
            if (cat->size == 0)
                row.size = existing->size;
            if (changesRow(row, *existing))
                updates.append(QVariant::fromValue(row));
            rowMap.erase(existing);
        }
    }
    const QStringList removed = rowMap.keys();

    if (!inserts.isEmpty())
        dao.add_drivers(inserts);
    if (!updates.isEmpty())
        dao.refresh_drivers(updates);
    if (!removed.isEmpty())
        dao.delete_drivers(removed);

    announce(insertedNames, removed);
    qDebug() << "~~~~~~local install drivers sync finished, Thread quit" << QThread::currentThread();
    return true;
}

#include "moc_synclocalsoftwares.cpp"
