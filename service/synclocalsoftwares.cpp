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
#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QThread>
#include <QVector>

#include <algorithm>
#include <numeric>
#include <cstring>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const short kOnShelf = 1;
// Announcements sent before a pass off the main thread waits for it.
const int kAnnouncementsPerWait = 500;
// Rows written per transaction by a pass that writes many.
const size_t kWriteBatch = 2000;

QDateTime lastModified(const QString &path)
{
    // QFileInfo caches nothing across calls here: each look is a fresh stat.
    return QFileInfo(path).lastModified();
}

QString appFile(const QString &name)
{
    return SystemPaths::appDir() + QLatin1Char('/') + name;
}

bool nameBefore(const InstalledPackage &a, const InstalledPackage &b)
{
    return a.name < b.name;
}

// Drops the packages without a name and every one whose name came before,
// keeping the order.
void keepFirstOfEachName(QVector<InstalledPackage> &packages)
{
    // dpkg writes its status sorted by name, the architectures of a package
    // next to each other: then one walk does, where a sort would make the
    // pass grow faster than the packages.
    if (std::is_sorted(packages.cbegin(), packages.cend(), nameBefore)) {
        const auto sameOrEmpty = [](const InstalledPackage &a, const InstalledPackage &b) {
            return b.name.isEmpty() || a.name == b.name;
        };
        packages.erase(std::unique(packages.begin(), packages.end(), sameOrEmpty), packages.end());
        if (!packages.isEmpty() && packages.first().name.isEmpty())
            packages.removeFirst();
        return;
    }
    std::vector<int> byName(size_t(packages.size()));
    std::iota(byName.begin(), byName.end(), 0);
    std::stable_sort(byName.begin(), byName.end(),
                     [&packages](int a, int b) { return packages[a].name < packages[b].name; });
    std::vector<bool> dropped(byName.size(), false);
    for (size_t i = 0; i < byName.size(); ++i)
        dropped[size_t(byName[i])] = packages[byName[i]].name.isEmpty()
            || (i > 0 && packages[byName[i]].name == packages[byName[i - 1]].name);
    int kept = 0;
    for (int i = 0; i < packages.size(); ++i)
        if (!dropped[size_t(i)])
            packages[kept++] = packages[i];
    packages.resize(kept);
}

// A digest of the installed packages as the dpkg status lists them, in its
// order.
class InstalledDigest
{
public:
    void add(const QString &name, const QString &version)
    {
        const char separator[2] = {0, 0};
        m_hash.addData(reinterpret_cast<const char *>(name.constData()), name.size() * 2);
        m_hash.addData(separator, 2);
        m_hash.addData(reinterpret_cast<const char *>(version.constData()), version.size() * 2);
        m_hash.addData(separator, 2);
    }
    QByteArray result() const { return m_hash.result(); }

private:
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
};

// False, with a warning, when the status file is missing, unreadable or
// empty: then nothing can be told about what is installed.
bool statusReadable()
{
    QFile status(SystemPaths::dpkgStatus());
    if (status.open(QIODevice::ReadOnly) && status.size() > 0)
        return true;
    qWarning() << "local sync skipped: the dpkg status cannot be read or is empty:" << status.fileName();
    return false;
}

// The installed packages of the dpkg status, each name once (a package of
// several architectures is listed once per architecture), and the digest of
// the status's list. False when the status cannot be read.
bool readInstalled(QVector<InstalledPackage> &installed, QByteArray &digest)
{
    InstalledDigest listed;
    const auto keep = [&](const QString &name, const QString &version) {
        installed.append({name, version});
        listed.add(name, version);
    };
    if (!statusReadable() || !LocalSoftwareManager().visitInstalledPackages(keep))
        return false;
    digest = listed.result();
    keepFirstOfEachName(installed);
    return true;
}

// The digest readInstalled() gives, with no package kept.
bool digestInstalled(QByteArray &digest)
{
    InstalledDigest listed;
    const auto add = [&listed](const QString &name, const QString &version) { listed.add(name, version); };
    if (!statusReadable() || !LocalSoftwareManager().visitInstalledPackages(add))
        return false;
    digest = listed.result();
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

// What a pass compares: the digest of the installed packages and the stamps
// of the installed table's and the catalogue's files. Empty when a file has
// no stamp. Taken before the tables are read, so a write that lands during
// the pass changes the next one.
QByteArray passInputs(const QByteArray &installed, const QString &tableFile, const QString &catalogueFile)
{
    const QByteArray table = databaseStamp(tableFile);
    const QByteArray catalogue = databaseStamp(catalogueFile);
    if (table.isEmpty() || catalogue.isEmpty())
        return QByteArray();
    return installed + table + catalogue;
}

// What one pass writes and announces.
struct PassChanges
{
    QVariantList inserts;
    QVariantList updates;
    QStringList insertedNames;
    QStringList removed; // ascending
    bool compared = false; // the tables were read and compared

    bool isEmpty() const { return inserts.isEmpty() && updates.isEmpty() && removed.isEmpty(); }
};

template <typename Row>
QStringList sortedKeys(const QHash<QString, Row> &rows)
{
    QStringList keys = rows.keys();
    std::sort(keys.begin(), keys.end());
    return keys;
}

// The status an installed row of `version` has against its catalogue row.
short appStatus(const QString &version, const QString &cversion, short catalogueStatus)
{
    const bool newer = LocalSoftwareManager::versionLessThan(version, cversion);
    return newer && catalogueStatus == kOnShelf ? SoftwareStatus::Upgradable : SoftwareStatus::Installed;
}

SoftwareModel softwareRow(const ISoftwareModel &cat, const QString &version)
{
    SoftwareModel row = LocalSyncRows::catalogueColumns(cat);
    row.cv = version;
    row.nv = cat.cversion;
    row.status = appStatus(version, cat.cversion, cat.status);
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

// Whether the row `softwareRow` would make of `cat` at `version` differs
// from `existing` in a column the update writes.
bool changesRow(const CatalogueAppRow &cat, const QString &version, const InstalledAppRow &existing)
{
    const int size = cat.size == 0 ? existing.size : cat.size;
    return existing.catalogueDigest != cat.catalogueDigest
        || existing.versionsDigest != LocalSyncRows::versionsDigest(version, cat.cversion) || existing.size != size
        || existing.status != appStatus(version, cat.cversion, cat.status) || existing.record != 1;
}

// An installed package whose row is written: inserted when it has none.
struct AppWrite
{
    const InstalledPackage *package;
    const InstalledAppRow *existing;
};

// What a pass of the applications changes: the rows to write and the
// packages whose rows go, ascending.
struct AppPlan
{
    std::vector<AppWrite> writes;
    QStringList removed;
};

// Walks the installed packages (`installed`, each name once), the catalogue
// and the table, all in name order, in step: a row for every installed package the catalogue lists,
// written when it is missing or differs; every other row goes.
AppPlan planApps(const QVector<InstalledPackage> &installed, const std::vector<InstalledAppRow> &table,
                 const std::vector<CatalogueAppRow> &catalogue)
{
    std::vector<const InstalledPackage *> byName;
    byName.reserve(size_t(installed.size()));
    for (const InstalledPackage &package : installed)
        byName.push_back(&package);
    const auto nameOrder = [](const InstalledPackage *a, const InstalledPackage *b) { return a->name < b->name; };
    if (!std::is_sorted(byName.begin(), byName.end(), nameOrder))
        std::sort(byName.begin(), byName.end(), nameOrder);
    AppPlan plan;
    auto row = table.cbegin();
    auto cat = catalogue.cbegin();
    for (const InstalledPackage *entry : byName) {
        const InstalledPackage &package = *entry;
        while (cat != catalogue.cend() && cat->software < package.name)
            ++cat;
        while (row != table.cend() && row->packageName < package.name)
            plan.removed << (row++)->packageName;
        if (cat == catalogue.cend() || cat->software != package.name)
            continue;
        if (row == table.cend() || row->packageName != package.name) {
            plan.writes.push_back({&package, nullptr});
        } else {
            if (changesRow(*cat, package.version, *row))
                plan.writes.push_back({&package, &*row});
            ++row;
        }
    }
    while (row != table.cend())
        plan.removed << (row++)->packageName;
    return plan;
}

// The row written for `write`, from the package's catalogue row.
SoftwareModel appRow(const AppWrite &write, const ISoftwareModel &cat, qint64 now, const QString &infoDir)
{
    SoftwareModel row = softwareRow(cat, write.package->version);
    if (!write.existing) {
        row.installedTime = packageInstallTime(write.package->name, infoDir);
        row.ignored = 0;
        row.lastUsedTime = now;
        return row;
    }
    if (cat.size == 0)
        row.size = write.existing->size;
    return row;
}

// The packages `writes` inserts, in the order of the dpkg status, whose
// vector the writes point into.
QStringList insertedNames(const std::vector<AppWrite> &writes)
{
    std::vector<const InstalledPackage *> inserted;
    for (const AppWrite &write : writes)
        if (!write.existing)
            inserted.push_back(write.package);
    std::sort(inserted.begin(), inserted.end());
    QStringList names;
    for (const InstalledPackage *package : inserted)
        names << package->name;
    return names;
}

// Writes `writes` a batch at a time, each batch's full rows read from the
// catalogue just before, so that a pass that writes every row never holds
// them all. False when the catalogue cannot be read.
bool writeApps(const std::vector<AppWrite> &writes)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString infoDir = SystemPaths::dpkgInfoDir();
    for (size_t first = 0; first < writes.size(); first += kWriteBatch) {
        const size_t end = std::min(writes.size(), first + kWriteBatch);
        QStringList names;
        for (size_t i = first; i < end; ++i)
            names << writes[i].package->name;
        QHash<QString, ISoftwareModel> catalogue;
        if (!LocalSyncRows::readCatalogueApps(names, catalogue))
            return false;
        QVariantList inserts, updates;
        for (size_t i = first; i < end; ++i) {
            const auto cat = catalogue.constFind(writes[i].package->name);
            if (cat == catalogue.constEnd())
                continue; // gone from the catalogue since: the next pass sees it
            (writes[i].existing ? updates : inserts)
                .append(QVariant::fromValue(appRow(writes[i], *cat, now, infoDir)));
        }
        if (!inserts.isEmpty())
            SoftwareDao().add_softwares(inserts);
        if (!updates.isEmpty())
            LocalSyncRows::updateApps(updates);
    }
    return true;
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

// The start of a pass: the installed packages and the digest of the pass's
// inputs. False when the pass has nothing to do: its inputs are those of the
// last pass that found nothing to change (`settled`; `ok` stays true), or
// the dpkg status cannot be read (`ok` false).
bool startPass(const QByteArray &settled, const PassFiles &files, QVector<InstalledPackage> &installed,
               QByteArray &inputs, bool &ok)
{
    const QString table = appFile(QLatin1String(files.table));
    const QString catalogue = appFile(QLatin1String(files.catalogue));
    QByteArray listed;
    // After a pass that found nothing to change, a look that keeps no
    // package tells whether anything changed since: a settled pass then
    // costs one read of the status and no memory per package.
    if (!settled.isEmpty()) {
        ok = digestInstalled(listed);
        if (!ok)
            return false;
        if (passInputs(listed, table, catalogue) == settled) {
            qDebug() << "~~~~~~local install" << files.what << "unchanged since the last pass";
            return false;
        }
    }
    ok = readInstalled(installed, listed);
    if (!ok)
        return false;
    inputs = passInputs(listed, table, catalogue);
    return true;
}

bool cannotRead(const PassFiles &files)
{
    qWarning() << "local sync skipped: the installed" << files.what << "or their catalogue cannot be read";
    return false;
}

// One pass of the drivers: the installed packages, the table and the
// catalogue are read, compared and the differences written into `changes`.
// Ends early with nothing to change when the inputs are those of the last
// pass that found nothing to change (`settled`, updated here). False when an
// input cannot be read; the table is then left alone.
bool runDriverPass(QByteArray &settled, PassChanges &changes)
{
    const PassFiles files{"drivecenter.db", "drivecenter2.db", "drivers"};
    QVector<InstalledPackage> installed;
    QByteArray inputs;
    bool ok = true;
    if (!startPass(settled, files, installed, inputs, ok))
        return ok;
    QHash<QString, DriverModel> rows;
    QHash<QString, IDriverModel> catalogue;
    if (!LocalSyncRows::readInstalledDrivers(rows) || !LocalSyncRows::readDriverCatalogue(catalogue))
        return cannotRead(files);
    changes = compareDrivers(installed, rows, catalogue);
    writeDrivers(changes);
    // A pass that wrote is confirmed by the next one, which compares the
    // result of the writes (and of any write that came in meanwhile).
    settled = changes.isEmpty() ? inputs : QByteArray();
    return true;
}

// One pass of the applications, as runDriverPass() does it; the tables are
// held as small rows sorted by name, and the rows written are built a batch
// at a time. Names the pass inserted and removed go to `changes`.
bool runAppPass(QByteArray &settled, PassChanges &changes)
{
    const PassFiles files{"dudodavudevozu.db", "dudodavudevozu2.db", "apps"};
    QVector<InstalledPackage> installed;
    QByteArray inputs;
    bool ok = true;
    if (!startPass(settled, files, installed, inputs, ok))
        return ok;
    std::vector<InstalledAppRow> table;
    AppPlan plan;
    {
        // The rows read below share the installed packages' texts. The
        // catalogue and the pool go before the writes.
        TextPool pool;
        std::vector<QString> names;
        names.reserve(size_t(installed.size()));
        for (InstalledPackage &package : installed) {
            names.push_back(package.name);
            package.version = pool.kept(package.version);
        }
        pool.keepNames(std::move(names));
        std::vector<CatalogueAppRow> catalogue;
        if (!LocalSyncRows::readInstalledApps(table, pool) || !LocalSyncRows::readCatalogueApps(catalogue, pool))
            return cannotRead(files);
        plan = planApps(installed, table, catalogue);
    }
    changes.compared = true;
    if (!writeApps(plan.writes))
        return cannotRead(files);
    changes.insertedNames = insertedNames(plan.writes);
    changes.removed = plan.removed;
    if (!plan.removed.isEmpty())
        SoftwareDao().delete_softwares(plan.removed);
    settled = plan.writes.empty() && plan.removed.isEmpty() ? inputs : QByteArray();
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
    if (!runAppPass(m_settledApps, changes))
        return false;
    announce(changes.insertedNames, changes.removed);
    // A pass over large tables, and the bus messages of what it announced,
    // leave freed memory the allocator would keep: it goes back now, while
    // a pass that found its inputs settled never pays for it.
    if (changes.compared)
        ::malloc_trim(0);
    qDebug() << "~~~~~~local install apps sync finished, Thread quit" << QThread::currentThread();
    return true;
}

void SyncLocalSoftwares::announce(const QStringList &added, const QStringList &removed)
{
    int sent = 0;
    for (const QString &name : added) {
        emit thirdInstallApp(name);
        paceAnnouncements(++sent);
    }
    for (const QString &name : removed) {
        emit thirdRemoveApp(name);
        paceAnnouncements(++sent);
    }
}

void SyncLocalSoftwares::paceAnnouncements(int sent)
{
    // Off the main thread, the signals queue up for it (and then for the
    // bus): every few hundred, wait until it has passed them on, so that a
    // pass announcing a hundred thousand packages never holds them all.
    if (sent % kAnnouncementsPerWait != 0 || QThread::currentThread() == qApp->thread())
        return;
    QMetaObject::invokeMethod(qApp, [] {}, Qt::BlockingQueuedConnection);
    if (m_batchRelayed)
        m_batchRelayed();
}

bool SyncLocalSoftwares::syncLocalInstallDrivers()
{
    PassChanges changes;
    if (!runDriverPass(m_settledDrivers, changes))
        return false;
    announce(changes.insertedNames, changes.removed);
    qDebug() << "~~~~~~local install drivers sync finished, Thread quit" << QThread::currentThread();
    return true;
}

#include "moc_synclocalsoftwares.cpp"
