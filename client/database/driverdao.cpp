/*
 * Reads and writes the installed-driver table and answers one version question from the driver
 * catalogue. Each method opens a DaoOperation for its lock, connection and unit of work, gives up
 * when that is not open, then runs fixed SQL with bound values. The bind functions and the
 * statement constants form pairs that must agree in number and order of values, and rows come back
 * through one shared column list. Writes on the operation's own connection are kept either by an
 * explicit commit, whose outcome reaches the caller, or when the operation is destroyed.
 */
#include "client/database/driverdao.h"

#include "client/database/daooperation.h"
#include "client/database/daoquery.h"
#include "client/database/tablecolumns.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace {

const QString kConnection = QStringLiteral("drv_connection");
const QString kCatalogueConnection = QStringLiteral("drv2_connection");

// No column names are given, so the 22 values go in by the table's own column order; bindRow
// supplies them in that order.
const char kInsert[] = "insert into vam_installed_drive values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                       "?, ?, ?, ?, ?, ?, ?, ?, ?)";
// Leaves cv, nv, iv and dversion as they are; kRefresh is the variant that also writes the
// versions, and neither touches iv.
const char kUpdate[] = "update vam_installed_drive set `size` = ?, status = ?, installedtime = ?, "
                       "ignored = ? where package_name = ?";
const char kRefresh[] = "update vam_installed_drive set `size` = ?, status = ?, installedtime = ?, "
                        "ignored = ?, cv = ?, nv = ?, dversion = ? where package_name = ?";
const char kDeleteByPackage[] = "delete from vam_installed_drive where package_name = ?";
const int kStatusUpgradable = 7;

DriverModel readRow(const QSqlQuery &q)
{
    return TableColumns::installedDrivers().read(q);
}

// "select <every column> from vam_installed_drive", texts within their bounds.
QString selectRows()
{
    return TableColumns::installedDrivers().select("vam_installed_drive");
}

// The order is that of kInsert's placeholders, not of the struct: star is bound 8th, status 16th
// and ignored 19th, though all three stand last in DriverModel. The int() casts turn the 8-bit
// fields into plain integer values.
void bindRow(QSqlQuery &q, const DriverModel &m)
{
    q.addBindValue(m.id);
    q.addBindValue(m.category_id);
    q.addBindValue(m.drive_name);
    q.addBindValue(m.package_name);
    q.addBindValue(m.dversion);
    q.addBindValue(m.size);
    q.addBindValue(m.model);
    q.addBindValue(int(m.star));
    q.addBindValue(m.company);
    q.addBindValue(m.pril);
    q.addBindValue(m.descript);
    q.addBindValue(m.create_date);
    q.addBindValue(m.auth_date);
    q.addBindValue(m.cert_no);
    q.addBindValue(m.totalDownloadedCount);
    q.addBindValue(int(m.status));
    q.addBindValue(m.cv);
    q.addBindValue(m.installedtime);
    q.addBindValue(int(m.ignored));
    q.addBindValue(m.iv);
    q.addBindValue(m.nv);
    q.addBindValue(m.iconPath);
}

// Follows kUpdate: four new values first, then the package name for its where clause.
void bindUpdate(QSqlQuery &q, const DriverModel &m)
{
    q.addBindValue(m.size);
    q.addBindValue(int(m.status));
    q.addBindValue(m.installedtime);
    q.addBindValue(int(m.ignored));
    q.addBindValue(m.package_name);
}

// Follows kRefresh, with the three versions between the common values and the package name, which
// must stay last.
void bindRefresh(QSqlQuery &q, const DriverModel &m)
{
    q.addBindValue(m.size);
    q.addBindValue(int(m.status));
    q.addBindValue(m.installedtime);
    q.addBindValue(int(m.ignored));
    q.addBindValue(m.cv);
    q.addBindValue(m.nv);
    q.addBindValue(m.dversion);
    q.addBindValue(m.package_name);
}

using DaoQuery::execute;

} // namespace

DriverDao::DriverDao(QObject *parent)
    : QObject(parent)
{
}

bool DriverDao::add_driver(const DriverModel &row)
{
    DaoOperation op(kConnection, nullptr);
    if (!op.isOpen())
        return false;
    // Declared after op, so the query is destroyed first and no longer holds the connection when
    // op ends the unit of work.
    QSqlQuery q(op.db());
    q.setForwardOnly(true);
    q.prepare(QString::fromLatin1(kInsert));
    bindRow(q, row);
    return q.exec();
}

bool DriverDao::update_driver(const DriverModel &row)
{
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

bool DriverDao::deleteById(qint64 id)
{
    DaoOperation op(kConnection, nullptr);
    if (!op.isOpen())
        return false;
    // The commit is tried only after the statement succeeded, and its failure turns the result to
    // false. An id that matches no row still gives true, because such a delete is no error.
    return execute(op.db(), "delete from vam_installed_drive where `id` = ?", {id}) && op.commit();
}

bool DriverDao::deleteByPackage(const QString &packageName)
{
    DaoOperation op(kConnection, nullptr);
    if (!op.isOpen())
        return false;
    return execute(op.db(), kDeleteByPackage, {packageName}) && op.commit();
}

bool DriverDao::updateStatus(const QString &packageName, short status)
{
    DaoOperation op(kConnection, nullptr);
    if (!op.isOpen())
        return false;
    return execute(op.db(), "update vam_installed_drive set status = ? where package_name = ?",
            {int(status), packageName}) && op.commit();
}

DriverModel DriverDao::getDriverByPackage(const QString &packageName, QSqlDatabase *db)
{
    // With a caller's connection the read also sees that caller's uncommitted changes, and op
    // leaves its transaction alone.
    DaoOperation op(kConnection, db);
    DriverModel result;
    if (!op.isOpen())
        return result;
    QSqlQuery q(op.db());
    q.setForwardOnly(true);
    // Without an order by, the database decides which of several rows of the package is taken.
    q.prepare(selectRows() + QStringLiteral(" where package_name = ? limit 1"));
    q.addBindValue(packageName);
    if (q.exec() && q.next())
        result = readRow(q);
    return result;
}

// Asks the catalogue's connection, not the installed table's. The versions are compared as text,
// so "1.0" does not match "1.0.0".
bool DriverDao::isStoreVersion(const QString &packageName, const QString &version)
{
    DaoOperation op(kCatalogueConnection, nullptr);
    if (!op.isOpen())
        return false;
    QSqlQuery q(op.db());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("select 1 from drive_info where package_name=? and dversion=?"));
    q.addBindValue(packageName);
    q.addBindValue(version);
    return q.exec() && q.next();
}

// Setting iv hides an upgrade from listUpgradable: with nv "2.0" and iv "2.0" the row drops out.
// When refresh_drivers later writes nv "2.1", iv stays "2.0" and a row with status 7 is listed
// again.
bool DriverDao::updateIgnoredVersion(const QString &packageName, const QString &version)
{
    DaoOperation op(kConnection, nullptr);
    if (!op.isOpen())
        return false;
    QSqlQuery q(op.db());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("update vam_installed_drive set iv = ? where package_name = ?"));
    q.addBindValue(version);
    q.addBindValue(packageName);
    const bool ok = q.exec();
    if (!ok)
        qDebug() << "ignore driver upgrade" << q.lastError().text();
    return ok;
}

int DriverDao::listDrivers(QVariantList &out, QSqlDatabase *db, int limit, int offset)
{
    DaoOperation op(kConnection, db);
    if (!op.isOpen())
        return 0;
    // With 25 rows, limit 10 and offset 20, five rows are appended to out and 25 is returned.
    return DaoQuery::countAndPage(
        op.db(), QStringLiteral("select count(1) from vam_installed_drive"),
        selectRows() + QStringLiteral(" order by installedTime desc limit ? offset ?"),
        {}, limit, offset, out, readRow);
}

int DriverDao::listUpgradable(QVariantList &out, QSqlDatabase *db, int limit, int offset)
{
    DaoOperation op(kConnection, db);
    if (!op.isOpen())
        return 0;
    // The one filter value goes to both statements; the page statement then takes limit and
    // offset, so its status placeholder must stay first.
    return DaoQuery::countAndPage(
        op.db(),
        QStringLiteral("select count(1) from vam_installed_drive where status = ? and "
                       "nv <> iv order by installedTime desc"),
        selectRows() + QStringLiteral(" where status = ? and nv <> iv order by installedTime desc limit ? offset ?"),
        {kStatusUpgradable}, limit, offset, out, readRow);
}

bool DriverDao::delete_drivers(const QStringList &packageNames, QSqlDatabase *db)
{
    DaoOperation op(kConnection, db);
    if (!op.isOpen())
        return false;
    DaoQuery::executeForEach(op.db(), kDeleteByPackage, packageNames);
    // True tells that the operation was open, not that each package had rows to delete.
    return true;
}

bool DriverDao::add_drivers(const QVariantList &rows, QSqlDatabase *db)
{
    DaoOperation op(kConnection, db);
    if (!op.isOpen())
        return false;
    // An empty list gives false, since no insert ran. The model type is named because it cannot be
    // deduced from QVariant rows; an element of another type would be bound as a default record.
    return DaoQuery::executeEach<DriverModel>(op.db(), kInsert, rows, bindRow);
}

void DriverDao::update_drivers(const QVariantList &rows, QSqlDatabase *db)
{
    DaoOperation op(kConnection, db);
    if (!op.isOpen())
        return;
    DaoQuery::executeEach<DriverModel>(op.db(), kUpdate, rows, bindUpdate);
}

void DriverDao::refresh_drivers(const QVariantList &rows)
{
    // Takes no connection from a caller, so the whole batch is this call's own unit of work.
    DaoOperation op(kConnection, nullptr);
    if (!op.isOpen())
        return;
    DaoQuery::executeEach<DriverModel>(op.db(), kRefresh, rows, bindRefresh);
}

#include "moc_driverdao.cpp"
