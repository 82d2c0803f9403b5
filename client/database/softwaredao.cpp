/*
 * Reads and writes the rows of vam_installed_software and asks the catalogue table isoftware which
 * packages are on shelf. Every statement runs inside a DaoOperation, on a connection obtained by
 * name or on one the caller passes, and nothing is done when that is not open. The narrower lists
 * first load the complete table or a keyword match, then pick rows by status or flag in memory;
 * the upgrade and remove lists finally look each package up in the catalogue. The SQL texts and
 * their bind functions depend on the same column order and have to change together.
 */
#include "client/database/softwaredao.h"

#include "client/database/daooperation.h"
#include "client/database/daoquery.h"
#include "client/database/tablecolumns.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace {

const QString kConnection = QStringLiteral("db_connection");
const QString kCatalogueConnection = QStringLiteral("db2_connection");

// The 20 markers stand for the 20 columns in table order. A new column needs a marker here, a bind
// at the same position in bindRow and an entry in TableColumns::installed().
const char kInsert[] = "insert into vam_installed_software values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                       "?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// Sets 19 of the 20 columns; iv is left out, so a version stored by updateIgnoredVersion survives
// a refresh of the row. The 20th marker is the key.
const char kUpdate[] = "update vam_installed_software set packageName = ?, softwareId = ?, "
                       "title = ?, cv = ?, installedTime = ?, ignored = ?, nv = ?, size = ?, "
                       "status = ?, lastUsedTime = ?, cmd = ?, method = ?, categoryId = ?, sys = ?, "
                       "short_desc = ?, record = ?, en_title = ?, en_desc = ?, iconPath=? "
                       "where packageName = ?";
const char kDeleteByPackage[] = "delete from vam_installed_software where packageName = ?";

// -1 is also the default of SoftwareModel::status, so a row saved without a status of its own
// counts as installing in groupByState and as busy in listBusySoftwares. 3 and 7 have to stay
// equal to SoftwareStatus::Installed and SoftwareStatus::Upgradable.
const short kStatusUnset = -1;
const short kStatusInstalling = 2;
const short kStatusInstalled = 3;
const short kStatusUninstalling = 5;
const short kStatusUpgradable = 7;
const short kStatusUpgrading = 8;
const short kStatusInstalledOther = 9;
const short kStatusUpgradeFailed = 18;

SoftwareModel readRow(const QSqlQuery &q)
{
    return installedSoftwareFromRow(q);
}

// "select <every column> from vam_installed_software", texts within their bounds.
QString selectRows()
{
    return TableColumns::installed().select("vam_installed_software");
}

void appendRows(QSqlQuery &q, QVariantList &out)
{
    DaoQuery::appendRows(q, out, readRow);
}

} // namespace

SoftwareModel installedSoftwareFromRow(const QSqlQuery &q)
{
    return TableColumns::installed().read(q);
}

namespace {

// Fills the markers of kInsert in order. addBindValue goes by position alone, so two swapped lines
// would store values in the wrong columns. record comes seventeenth, as in the table, although the
// struct declares it last.
void bindRow(QSqlQuery &q, const SoftwareModel &m)
{
    q.addBindValue(m.packageName);
    q.addBindValue(m.softwareId);
    q.addBindValue(m.title);
    q.addBindValue(m.cv);
    q.addBindValue(m.installedTime);
    q.addBindValue(int(m.ignored));
    q.addBindValue(m.iv);
    q.addBindValue(m.nv);
    q.addBindValue(m.size);
    q.addBindValue(int(m.status));
    q.addBindValue(m.lastUsedTime);
    q.addBindValue(m.cmd);
    q.addBindValue(int(m.method));
    q.addBindValue(m.categoryId);
    q.addBindValue(int(m.sys));
    q.addBindValue(m.short_desc);
    q.addBindValue(int(m.record));
    q.addBindValue(m.en_title);
    q.addBindValue(m.en_desc);
    q.addBindValue(m.iconPath);
}

// The update's values: every column but iv, then the key.
void bindUpdate(QSqlQuery &q, const SoftwareModel &m)
{
    q.addBindValue(m.packageName);
    q.addBindValue(m.softwareId);
    q.addBindValue(m.title);
    q.addBindValue(m.cv);
    q.addBindValue(m.installedTime);
    q.addBindValue(int(m.ignored));
    q.addBindValue(m.nv);
    q.addBindValue(m.size);
    q.addBindValue(int(m.status));
    q.addBindValue(m.lastUsedTime);
    q.addBindValue(m.cmd);
    q.addBindValue(int(m.method));
    q.addBindValue(m.categoryId);
    q.addBindValue(int(m.sys));
    q.addBindValue(m.short_desc);
    q.addBindValue(int(m.record));
    q.addBindValue(m.en_title);
    q.addBindValue(m.en_desc);
    q.addBindValue(m.iconPath);
    // The key is the same packageName that is set first, so this update cannot rename a package.
    q.addBindValue(m.packageName);
}

using DaoQuery::execute;

// The rows of `rows` whose status is one of `statuses` (and whose record is
// 1 when `storeOnly`), appended to `out`.
void appendByStatus(const QVariantList &rows, QVariantList &out, std::initializer_list<short> statuses,
                    bool storeOnly)
{
    for (const QVariant &row : rows) {
        const SoftwareModel m = row.value<SoftwareModel>();
        if (storeOnly && m.record != 1)
            continue;
        if (std::find(statuses.begin(), statuses.end(), m.status) != statuses.end())
            out.append(row);
    }
}

} // namespace

SoftwareDao::SoftwareDao(QObject *parent)
    : QObject(parent)
{
}

bool SoftwareDao::add_software(const SoftwareModel &row)
{
    qDebug() << "###SoftwareDao::add_software pkg:" << row.packageName << "; record:" << row.record;
    DaoOperation op(kConnection, nullptr);
    if (!op.isOpen())
        return false;
    qDebug() << "~~~SoftwareDao::add_software pkg:" << row.packageName << "; record:" << row.record;
    // Declared after op and therefore destroyed before it, so that no query is left on the
    // connection when the operation ends. The other methods keep this order too.
    QSqlQuery q(op.db());
    q.setForwardOnly(true);
    q.prepare(QString::fromLatin1(kInsert));
    bindRow(q, row);
    return q.exec();
}

bool SoftwareDao::add_softwares(const QVariantList &rows, QSqlDatabase *db)
{
    DaoOperation op(kConnection, db, DaoOperation::CloseGiven);
    if (!op.isOpen())
        return false;
    return DaoQuery::executeEach<SoftwareModel>(op.db(), kInsert, rows, bindRow);
}

bool SoftwareDao::update_software(const SoftwareModel &row)
{
    qDebug() << "###SoftwareDao::update_software pkg:" << row.packageName << "; record:" << row.record;
    DaoOperation op(kConnection, nullptr);
    if (!op.isOpen())
        return false;
    QSqlQuery q(op.db());
    q.setForwardOnly(true);
    q.prepare(QString::fromLatin1(kUpdate));
    bindUpdate(q, row);
    if (!q.exec()) {
        qDebug() << q.lastError().text();
        qDebug() << q.executedQuery();
    }
    return true;
}

// Runs kUpdate once per row within one operation. A row whose packageName is not in the table
// matches nothing and is not inserted.
void SoftwareDao::update_softwares(const QVariantList &rows, QSqlDatabase *db)
{
    DaoOperation op(kConnection, db, DaoOperation::CloseGiven);
    if (!op.isOpen())
        return;
    DaoQuery::executeEach<SoftwareModel>(op.db(), kUpdate, rows, bindUpdate);
}

bool SoftwareDao::updateStatusByPackage(const QString &packageName, short status, const QString &cv)
{
    DaoOperation op(kConnection, nullptr);
    if (!op.isOpen())
        return false;
    // && stops at the first false, so the commit runs only after a successful statement, and true
    // means that both succeeded.
    return execute(op.db(), "update vam_installed_software set status = ?, cv = ? where packageName = ?",
            {int(status), cv, packageName}) && op.commit();
}

// Changes every row with this softwareId. Rows saved without an id share the default -1, so
// passing -1 would reach all of them.
bool SoftwareDao::updateStatusById(qint64 softwareId, short status, const QString &cv)
{
    DaoOperation op(kConnection, nullptr);
    if (!op.isOpen())
        return false;
    return execute(op.db(), "update vam_installed_software set status = ?, cv = ? where softwareId = ?",
            {int(status), cv, softwareId}) && op.commit();
}

// Once iv equals nv, listUpgradable no longer returns the row: with nv "2.0", storing iv "2.0"
// hides it until nv becomes another version, say "2.1".
bool SoftwareDao::updateIgnoredVersion(const QString &packageName, const QString &version)
{
    DaoOperation op(kConnection, nullptr);
    if (!op.isOpen())
        return false;
    return execute(op.db(), "update vam_installed_software set iv = ? where packageName = ?",
            {version, packageName}) && op.commit();
}

// Setting ignored to 1 takes the row out of countUpgradeSoftwares and puts it into
// listIgnoredSoftwares. listUpgradable looks at status, nv and iv, so the flag makes no difference
// there.
bool SoftwareDao::ignoreUpgradeById(qint64 softwareId, const QString &nv)
{
    DaoOperation op(kConnection, nullptr);
    if (!op.isOpen())
        return false;
    return execute(op.db(), "update vam_installed_software set ignored = ?, nv = ? where softwareId = ?",
            {1, nv, softwareId}) && op.commit();
}

bool SoftwareDao::ignoreUpgradeByPackage(const QString &packageName, const QString &nv, short ignored)
{
    DaoOperation op(kConnection, nullptr);
    if (!op.isOpen())
        return false;
    return execute(op.db(),
                   "update vam_installed_software set ignored = ?, nv = ? where packageName = ?",
                   {int(ignored), nv, packageName});
}

// Status 18 takes the row out of the upgrade lists, which want 7 or 8, and groupByState puts it
// under upgradeFailedSoftwares. cv and nv stay as they are.
bool SoftwareDao::markUpgradeFailed(const QString &packageName)
{
    DaoOperation op(kConnection, nullptr);
    if (!op.isOpen())
        return false;
    return execute(op.db(), "update vam_installed_software set status = ? where packageName = ?",
            {int(kStatusUpgradeFailed), packageName}) && op.commit();
}

bool SoftwareDao::deleteByPackage(const QString &packageName)
{
    DaoOperation op(kConnection, nullptr);
    if (!op.isOpen())
        return false;
    return execute(op.db(), kDeleteByPackage, {packageName}) && op.commit();
}

bool SoftwareDao::deleteById(qint64 softwareId)
{
    DaoOperation op(kConnection, nullptr);
    if (!op.isOpen())
        return false;
    return execute(op.db(), "delete from vam_installed_software where softwareId = ?", {softwareId}) && op.commit();
}

// One delete per name, all in a single operation. The result tells whether the connection was
// open, not whether rows were deleted.
bool SoftwareDao::delete_softwares(const QStringList &packageNames, QSqlDatabase *db)
{
    DaoOperation op(kConnection, db, DaoOperation::CloseGiven);
    if (!op.isOpen())
        return false;
    DaoQuery::executeForEach(op.db(), kDeleteByPackage, packageNames);
    return true;
}

// The default record is returned when the connection is not open, the query fails or no row
// matches, so callers cannot tell these cases apart.
SoftwareModel SoftwareDao::getSoftwareByPackage(const QString &packageName, QSqlDatabase *db)
{
    DaoOperation op(kConnection, db, DaoOperation::LeaveGivenOpen);
    SoftwareModel result;
    if (!op.isOpen())
        return result;
    QSqlQuery q(op.db());
    q.setForwardOnly(true);
    q.prepare(selectRows() + QStringLiteral(" where packageName = ?"));
    q.addBindValue(packageName);
    q.exec();
    // If several rows match, the last one read wins.
    while (q.next())
        result = readRow(q);
    return result;
}

SoftwareModel SoftwareDao::get_software(qint64 softwareId)
{
    DaoOperation op(kConnection, nullptr);
    SoftwareModel result;
    if (!op.isOpen())
        return result;
    QSqlQuery q(op.db());
    q.setForwardOnly(true);
    q.prepare(selectRows() + QStringLiteral(" where softwareId = ?"));
    q.addBindValue(softwareId);
    q.exec();
    qDebug() << "###SoftwareDao::get_software softwareID:" << softwareId;
    while (q.next())
        result = readRow(q);
    return result;
}

// Selects the constant 1, as only the existence of a row matters. A failing query also gives
// false, so keepOnShelf then treats the package as off shelf. The status tested here is the
// catalogue's own column, not one of the kStatus values.
bool SoftwareDao::isOnShelf(const QString &software)
{
    DaoOperation op(kCatalogueConnection, nullptr);
    if (!op.isOpen())
        return false;
    QSqlQuery q(op.db());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("select 1 from isoftware where status = 1 and software = ?"));
    q.addBindValue(software);
    return q.exec() && q.next();
}

bool SoftwareDao::isStoreVersion(const QString &software, const QString &version)
{
    DaoOperation op(kCatalogueConnection, nullptr);
    if (!op.isOpen())
        return false;
    QSqlQuery q(op.db());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("select 1 from isoftware where status = 1 and software=? and cversion=?"));
    q.addBindValue(software);
    q.addBindValue(version);
    return q.exec() && q.next();
}

// Counts first, then reads the page: with 50 rows, limit 20 and offset 40, out gains 10 rows and
// the result is 50. The filters below pass limit -1 to get the complete table.
int SoftwareDao::listSoftwares(QVariantList &out, QSqlDatabase *db, int limit, int offset)
{
    DaoOperation op(kConnection, db, DaoOperation::CloseGiven);
    if (!op.isOpen())
        return 0;
    return DaoQuery::countAndPage(
        op.db(), QStringLiteral("select count(1) from vam_installed_software"),
        selectRows() + QStringLiteral(" order by installedTime desc limit ? offset ?"),
        {}, limit, offset, out, readRow);
}

int SoftwareDao::listUpgradable(QVariantList &out, QSqlDatabase *db, int limit, int offset)
{
    DaoOperation op(kConnection, db, DaoOperation::CloseGiven);
    if (!op.isOpen())
        return 0;
    // The status fills the first marker of both statements, and limit and offset follow it in the
    // second. A further condition needs its value added to the list in marker order.
    return DaoQuery::countAndPage(
        op.db(),
        QStringLiteral("select count(1) from vam_installed_software where status = ? and "
                       "nv <> iv order by installedTime desc"),
        selectRows() + QStringLiteral(" where status = ? and nv <> iv order by installedTime desc limit ? offset ?"),
        {int(kStatusUpgradable)}, limit, offset, out, readRow);
}

void SoftwareDao::searchInstalled(QVariantList &out, const QString &keyword)
{
    DaoOperation op(kConnection, nullptr);
    if (!op.isOpen())
        return;
    // Wildcards in the keyword keep their LIKE meaning; the value is bound.
    const QString pattern = QLatin1Char('%') + keyword + QLatin1Char('%');
    QSqlQuery q(op.db());
    q.setForwardOnly(true);
    q.prepare(selectRows()
              + QStringLiteral(" where (packageName like ? or title like ? ) order by installedTime desc"));
    // One marker per column, so the pattern is bound twice. "edit" becomes "%edit%"; an empty
    // keyword gives "%%", which matches every row whose packageName or title is not NULL.
    q.addBindValue(pattern);
    q.addBindValue(pattern);
    if (q.exec())
        appendRows(q, out);
}

// Builds one marker per name, so three names give "in (?,?,?)" and the names are bound, not
// written into the SQL. A name given twice still yields its row once, and the rows come in no
// fixed order.
void SoftwareDao::listByPackages(QVariantList &out, const QVariantList &packageNames)
{
    if (packageNames.isEmpty())
        return;
    DaoOperation op(kConnection, nullptr);
    if (!op.isOpen())
        return;
    QStringList placeholders;
    for (int i = 0; i < packageNames.size(); ++i)
        placeholders << QStringLiteral("?");
    QSqlQuery q(op.db());
    q.setForwardOnly(true);
    q.prepare(selectRows() + QStringLiteral(" where packageName in (%1)").arg(placeholders.join(QLatin1Char(','))));
    for (const QVariant &name : packageNames)
        q.addBindValue(name.toString());
    if (q.exec())
        appendRows(q, out);
}

// Sorts the rows into five lists: -1, 2 and 8 count as installing, 3 and 9 as installed, while 5,
// 7 and 18 have a list each. Of three rows with status 3, 8 and 4, the first is installed, the
// second installing and the third is dropped. An entry that holds no SoftwareModel reads as a
// default record, status -1, and so lands among the installing ones.
void SoftwareDao::groupByState(QMap<QString, QVariant> &out, const QVariantList &rows)
{
    // Without rows out stays untouched, so its readers cannot count on the keys being there.
    if (rows.isEmpty())
        return;
    QVariantList installing, installed, uninstalling, updated, upgradeFailed;
    for (const QVariant &row : rows) {
        switch (row.value<SoftwareModel>().status) {
        case kStatusUnset:
        case kStatusInstalling:
        case kStatusUpgrading:
            installing.append(row);
            break;
        case kStatusInstalled:
        case kStatusInstalledOther:
            installed.append(row);
            break;
        case kStatusUninstalling:
            uninstalling.append(row);
            break;
        case kStatusUpgradable:
            updated.append(row);
            break;
        case kStatusUpgradeFailed:
            upgradeFailed.append(row);
            break;
        default:
            break;
        }
    }
    // From here on all five keys are written, even for empty lists, and replace earlier values
    // under the same names.
    out.insert(QStringLiteral("installingSoftwares"), installing);
    out.insert(QStringLiteral("installedSoftwares"), installed);
    out.insert(QStringLiteral("updatedSoftwares"), updated);
    out.insert(QStringLiteral("upgradeFailedSoftwares"), upgradeFailed);
    out.insert(QStringLiteral("uninstallingSoftwares"), uninstalling);
}

void SoftwareDao::groupPackagesByState(QMap<QString, QVariant> &out, const QVariantList &packageNames)
{
    QVariantList rows;
    listByPackages(rows, packageNames);
    groupByState(out, rows);
}

// Rebuilds out, in its order, from the entries isOnShelf confirms; entries that stood in it before
// the caller appended are checked too. Each lookup is an operation of its own, so callers filter
// by status first, which keeps the number of lookups down.
void SoftwareDao::keepOnShelf(QVariantList &out, bool logRemovals)
{
    // One complete catalogue lookup per entry, one after the other.
    QVariantList kept;
    for (const QVariant &entry : qAsConst(out)) {
        const SoftwareModel m = entry.value<SoftwareModel>();
        if (isOnShelf(m.packageName)) {
            kept.append(entry);
            continue;
        }
        if (logRemovals)
            qDebug() << "~~~ SoftwareDao::listRemoveSoftwares: " << m.packageName
                     << "; record:" << m.record;
    }
    out = kept;
}

// Rows need record 1 and must be on shelf; those still installing or upgrading (-1, 2, 8) fall
// out.
void SoftwareDao::listRemoveSoftwares(QVariantList &out)
{
    QVariantList all;
    listSoftwares(all, nullptr, -1, 0);
    appendByStatus(all, out,
                   {kStatusInstalled, kStatusUninstalling, kStatusUpgradable, kStatusInstalledOther,
                    kStatusUpgradeFailed},
                   true);
    keepOnShelf(out, true);
}

// Status alone decides: record and the catalogue are not consulted, so rows with record 0 appear
// as well. listSoftwares closes a passed db.
void SoftwareDao::listInstalledSoftwares(QVariantList &out, QSqlDatabase *db)
{
    QVariantList all;
    listSoftwares(all, db, -1, 0);
    appendByStatus(all, out, {kStatusInstalled, kStatusUpgradable, kStatusInstalledOther}, false);
}

void SoftwareDao::listIgnoredSoftwares(QVariantList &out)
{
    QVariantList all;
    listSoftwares(all, nullptr, -1, 0);
    for (const QVariant &row : qAsConst(all)) {
        if (row.value<SoftwareModel>().ignored == 1)
            out.append(row);
    }
}

void SoftwareDao::listBusySoftwares(QVariantList &out)
{
    QVariantList all;
    listSoftwares(all, nullptr, -1, 0);
    appendByStatus(all, out, {kStatusUnset, kStatusInstalling, kStatusUninstalling, kStatusUpgrading},
                   false);
}

void SoftwareDao::listUnsetStatusSoftwares(QVariantList &out)
{
    QVariantList all;
    listSoftwares(all, nullptr, -1, 0);
    appendByStatus(all, out, {kStatusUnset}, false);
}

// Starts from the keyword match instead of the complete table and, unlike listRemoveSoftwares,
// leaves out status 18.
void SoftwareDao::searchRemoveSoftwares(QVariantList &out, const QString &keyword)
{
    QVariantList found;
    searchInstalled(found, keyword);
    appendByStatus(found, out,
                   {kStatusInstalled, kStatusUninstalling, kStatusUpgradable, kStatusInstalledOther},
                   true);
    keepOnShelf(out, false);
}

// Rows being upgraded (8) stay listed beside those waiting for it (7). ignored is not tested, so
// the list can be longer than the number countUpgradeSoftwares reports.
void SoftwareDao::listUpgradeSoftwares(QVariantList &out)
{
    QVariantList all;
    listSoftwares(all, nullptr, -1, 0);
    appendByStatus(all, out, {kStatusUpgradable, kStatusUpgrading}, true);
    keepOnShelf(out, false);
}

// Takes one off the number of candidates for each that is not on shelf: five candidates with two
// off shelf give 3. The result also stays in upgradeCount, which holds a higher value while the
// lookups run and is final only on return.
int SoftwareDao::countUpgradeSoftwares()
{
    QVariantList all;
    listSoftwares(all, nullptr, -1, 0);
    QVariantList candidates;
    for (const QVariant &row : qAsConst(all)) {
        const SoftwareModel m = row.value<SoftwareModel>();
        if ((m.status == kStatusUpgradable || m.status == kStatusUpgrading) && m.ignored == 0
            && m.record == 1)
            candidates.append(row);
    }
    upgradeCount = candidates.size();
    for (const QVariant &row : qAsConst(candidates)) {
        if (!isOnShelf(row.value<SoftwareModel>().packageName))
            --upgradeCount;
    }
    return upgradeCount;
}

void SoftwareDao::searchUpgradeSoftwares(QVariantList &out, const QString &keyword)
{
    QVariantList found;
    searchInstalled(found, keyword);
    appendByStatus(found, out, {kStatusUpgradable, kStatusUpgrading}, true);
    keepOnShelf(out, false);
}

#include "moc_softwaredao.cpp"
