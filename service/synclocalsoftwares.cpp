#include "service/synclocalsoftwares.h"

#include "client/common/systempaths.h"
#include "client/database/catalogrows.h"
#include "client/database/driverdao.h"
#include "client/database/drivermodel.h"
#include "client/database/idrivermodel.h"
#include "client/database/isoftwaremodel.h"
#include "client/database/localsoftwaremanager.h"
#include "client/database/localsyncrows.h"
#include "client/database/packagename.h"
#include "client/database/softwaredao.h"
#include "client/database/softwaremodel.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QThread>
#include <QVector>

#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
bool readInstalled(QVector<InstalledPackage> &installed)
{
    QFile status(SystemPaths::dpkgStatus());
    if (!status.open(QIODevice::ReadOnly) || status.size() == 0) {
        qWarning() << "local sync skipped: the dpkg status cannot be read or is empty:"
                   << status.fileName();
        return false;
    }
    status.close();

    QVector<InstalledPackage> all;
    if (!LocalSoftwareManager().readInstalledPackages(all))
        return false;
    QSet<QString> seen;
    seen.reserve(all.size());
    installed.reserve(all.size());
    for (const InstalledPackage &package : qAsConst(all)) {
        if (package.name.isEmpty() || seen.contains(package.name))
            continue;
        seen.insert(package.name);
        installed.append(package);
    }
    return true;
}

// What identifies the content of an SQLite file without reading it: device,
// inode, size, modification and change times, and SQLite's file change
// counter (header bytes 24-27), which every committed write raises even when
// the file times cannot tell two writes within one clock tick apart. Empty
// when the file cannot be read or is not in rollback-journal mode (bytes 18
// and 19 are 1), since a WAL file's writes leave the counter alone.
QByteArray databaseStamp(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    struct stat info;
    char header[100];
    const bool read = ::fstat(fd, &info) == 0 && ::pread(fd, header, sizeof header, 0) == sizeof header;
    ::close(fd);
    if (!read || std::memcmp(header, "SQLite format 3", 16) != 0 || header[18] != 1 || header[19] != 1)
        return QByteArray();
    const qint64 fields[] = {qint64(info.st_dev),     qint64(info.st_ino),    qint64(info.st_size),
                             info.st_mtim.tv_sec,     info.st_mtim.tv_nsec,   info.st_ctim.tv_sec,
                             info.st_ctim.tv_nsec};
    return QByteArray(reinterpret_cast<const char *>(fields), sizeof fields) + QByteArray(header + 24, 4);
}

// A digest of everything a pass compares: the installed packages and the
// stamps of the installed table's and the catalogue's files. Empty when a
// file has no stamp. Taken before the tables are read, so a write that lands
// during the pass changes the next digest.
QByteArray passInputs(const QVector<InstalledPackage> &installed, const QString &tableFile,
                      const QString &catalogueFile)
{
    const QByteArray table = databaseStamp(tableFile);
    const QByteArray catalogue = databaseStamp(catalogueFile);
    if (table.isEmpty() || catalogue.isEmpty())
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const char separator[2] = {0, 0};
    for (const InstalledPackage &package : installed) {
        hash.addData(reinterpret_cast<const char *>(package.name.constData()), package.name.size() * 2);
        hash.addData(separator, 2);
        hash.addData(reinterpret_cast<const char *>(package.version.constData()), package.version.size() * 2);
        hash.addData(separator, 2);
    }
    return hash.result() + table + catalogue;
}

// What one pass writes and announces.
struct PassChanges
{
    QVariantList inserts;
    QVariantList updates;
    QStringList insertedNames;
    QStringList removed; // ascending

    bool isEmpty() const { return inserts.isEmpty() && updates.isEmpty() && removed.isEmpty(); }
};

template <typename Row>
QStringList sortedKeys(const QHash<QString, Row> &rows)
{
    QStringList keys = rows.keys();
    std::sort(keys.begin(), keys.end());
    return keys;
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

// The rows for the installed packages the catalogue lists, against the
// table's rows (`rows` keeps those of no such package, which are removed).
// `build` makes a package's row from its catalogue row and installed version,
// `fillNew` completes a row to insert, `keep` copies what an update keeps
// from the existing row.
template <typename Row, typename CatalogueRow, typename Build, typename FillNew, typename Keep>
PassChanges compareRows(const QVector<InstalledPackage> &installed, QHash<QString, Row> &rows,
                        const QHash<QString, CatalogueRow> &catalogue, Build build, FillNew fillNew,
                        Keep keep)
{
    PassChanges changes;
    for (const InstalledPackage &package : installed) {
        const auto cat = catalogue.constFind(package.name);
        if (cat == catalogue.constEnd())
            continue;
        Row row = build(*cat, package.version);
        const auto existing = rows.find(package.name);
        if (existing == rows.end()) {
            fillNew(row, package.name);
            changes.inserts.append(QVariant::fromValue(row));
            changes.insertedNames.append(package.name);
            continue;
        }
        keep(row, *existing);
        if (cat->size == 0)
            row.size = existing->size;
        if (changesRow(row, *existing))
            changes.updates.append(QVariant::fromValue(row));
        rows.erase(existing);
    }
    changes.removed = sortedKeys(rows);
    return changes;
}

PassChanges compareApps(const QVector<InstalledPackage> &installed,
                        QHash<QString, SoftwareModel> &rows,
                        const QHash<QString, ISoftwareModel> &catalogue)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString infoDir = SystemPaths::dpkgInfoDir();
    return compareRows(
        installed, rows, catalogue, softwareRow,
        [&](SoftwareModel &row, const QString &name) {
            row.installedTime = packageInstallTime(name, infoDir);
            row.ignored = 0;
            row.lastUsedTime = now;
        },
        [](SoftwareModel &row, const SoftwareModel &existing) {
            row.installedTime = existing.installedTime;
            row.ignored = existing.ignored;
            row.lastUsedTime = existing.lastUsedTime;
            row.iv = existing.iv;
        });
}

PassChanges compareDrivers(const QVector<InstalledPackage> &installed,
                           QHash<QString, DriverModel> &rows,
                           const QHash<QString, IDriverModel> &catalogue)
{
    const QString infoDir = SystemPaths::dpkgInfoDir();
    return compareRows(
        installed, rows, catalogue, driverRow,
        [&](DriverModel &row, const QString &name) {
            row.installedtime = packageInstallTime(name, infoDir);
        },
        [](DriverModel &row, const DriverModel &existing) {
            row.installedtime = existing.installedtime;
            row.ignored = existing.ignored;
        });
}

void writeApps(const PassChanges &changes)
{
    SoftwareDao dao;
    if (!changes.inserts.isEmpty())
        dao.add_softwares(changes.inserts);
    if (!changes.updates.isEmpty())
        dao.update_softwares(changes.updates);
    if (!changes.removed.isEmpty())
        dao.delete_softwares(changes.removed);
}

void writeDrivers(const PassChanges &changes)
{
    DriverDao dao;
    if (!changes.inserts.isEmpty())
        dao.add_drivers(changes.inserts);
    if (!changes.updates.isEmpty())
        dao.refresh_drivers(changes.updates);
    if (!changes.removed.isEmpty())
        dao.delete_drivers(changes.removed);
}

// The database files of one pass: the installed table's and its catalogue's.
struct PassFiles
{
    const char *table;
    const char *catalogue;
    const char *what;
};

// One pass: the installed packages, the table and the catalogue are read,
// compared and the differences written into `changes`. Ends early with
// nothing to change when the inputs are those of the last pass that found
// nothing to change (`settled`, updated here). False when an input cannot be
// read; the table is then left alone.
template <typename Row, typename CatalogueRow, typename Compare, typename Write>
bool runPass(QByteArray &settled, const PassFiles &files,
             bool (*readRows)(QHash<QString, Row> &),
             bool (*readCatalogue)(QHash<QString, CatalogueRow> &), Compare compare, Write write,
             PassChanges &changes)
{
    QVector<InstalledPackage> installed;
    if (!readInstalled(installed))
        return false;
    const QByteArray inputs = passInputs(installed, appFile(QLatin1String(files.table)),
                                         appFile(QLatin1String(files.catalogue)));
    if (!inputs.isEmpty() && inputs == settled) {
        qDebug() << "~~~~~~local install" << files.what << "unchanged since the last pass";
        return true;
    }

    QHash<QString, Row> rows;
    QHash<QString, CatalogueRow> catalogue;
    if (!readRows(rows) || !readCatalogue(catalogue)) {
        qWarning() << "local sync skipped: the installed" << files.what << "or their catalogue cannot be read";
        return false;
    }
    changes = compare(installed, rows, catalogue);
    write(changes);
    // A pass that wrote is confirmed by the next one, which compares the
    // result of the writes (and of any write that came in meanwhile).
    settled = changes.isEmpty() ? inputs : QByteArray();
    return true;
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
    PassChanges changes;
    if (!runPass(m_settledApps, {"dudodavudevozu.db", "dudodavudevozu2.db", "apps"},
                 LocalSyncRows::readInstalledApps, LocalSyncRows::readCatalogueApps, compareApps,
                 writeApps, changes))
        return false;
    announce(changes.insertedNames, changes.removed);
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
    PassChanges changes;
    if (!runPass(m_settledDrivers, {"drivecenter.db", "drivecenter2.db", "drivers"},
                 LocalSyncRows::readInstalledDrivers, LocalSyncRows::readDriverCatalogue,
                 compareDrivers, writeDrivers, changes))
        return false;
    announce(changes.insertedNames, changes.removed);
    qDebug() << "~~~~~~local install drivers sync finished, Thread quit" << QThread::currentThread();
    return true;
}

#include "moc_synclocalsoftwares.cpp"
