/*
 * Answers lookups in the driver catalogue without changing it. Each query runs inside a
 * DaoOperation, on the caller's connection or this thread's own, and its rows pass through one
 * column list into IDriverModel values wrapped as QVariant. The select text and the row reader use
 * the same list, so they have to change together.
 */
#include "client/database/idriverdao.h"

#include "client/database/daooperation.h"
#include "client/database/daoquery.h"
#include "client/database/tablecolumns.h"

#include <QSqlQuery>

namespace {

const QString kConnection = QStringLiteral("drv2_connection");

IDriverModel readRow(const QSqlQuery &q)
{
    return driverInfoFromRow(q);
}

// "select <every column> from drive_info", texts within their bounds.
QString selectRows()
{
    return TableColumns::driverCatalogue().select("drive_info");
}

void appendRows(QSqlQuery &q, QVariantList &out)
{
    DaoQuery::appendRows(q, out, readRow);
}

} // namespace

IDriverModel driverInfoFromRow(const QSqlQuery &q)
{
    return TableColumns::driverCatalogue().read(q);
}

IDriverDao::IDriverDao(QObject *parent)
    : QObject(parent)
{
}

bool IDriverDao::exists(const QString &packageName, QSqlDatabase *db)
{
    DaoOperation op(kConnection, db);
    if (!op.isOpen())
        return false;
    QSqlQuery q(op.db());
    q.setForwardOnly(true);
    // A count without grouping gives one row even for an unknown package, so the value, not the
    // presence of a row, decides.
    q.prepare(QStringLiteral("select count(1) from drive_info where package_name=? limit 1"));
    q.addBindValue(packageName);
    return q.exec() && q.next() && q.value(0).toInt() > 0;
}

bool IDriverDao::getDriverInfo(QVariantList &out, const QString &packageName, QSqlDatabase *db)
{
    DaoOperation op(kConnection, db);
    if (!op.isOpen())
        return false;
    QSqlQuery q(op.db());
    q.setForwardOnly(true);
    q.prepare(selectRows() + QStringLiteral(" where package_name=?"));
    q.addBindValue(packageName);
    // A failed query and a package without rows look alike here: out stays as it was and the
    // result is true.
    if (q.exec())
        appendRows(q, out);
    return true;
}

bool IDriverDao::getDriverInfo(const QString &packageName, QVariantList &out, QSqlDatabase *db)
{
    return getDriverInfo(out, packageName, db);
}

void IDriverDao::listDriverInfos(QVariantList &out)
{
    DaoOperation op(kConnection, nullptr);
    if (!op.isOpen())
        return;
    QSqlQuery q(op.db());
    q.setForwardOnly(true);
    if (q.exec(selectRows()))
        appendRows(q, out);
}

QVariantList IDriverDao::listDriverInfos()
{
    QVariantList out;
    listDriverInfos(out);
    return out;
}

#include "moc_idriverdao.cpp"
