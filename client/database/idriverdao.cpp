#include "client/database/idriverdao.h"

#include "client/database/daooperation.h"
#include "client/database/daoquery.h"

#include <QSqlQuery>

namespace {

const QString kConnection = QStringLiteral("drv2_connection");

IDriverModel readRow(const QSqlQuery &q)
{
    return driverInfoFromRow(q);
}

void appendRows(QSqlQuery &q, QVariantList &out)
{
    DaoQuery::appendRows(q, out, readRow);
}

} // namespace

// Columns by index: 0 id .. 14 totalDownloadedCount (as in the installed
// table), 15 iconPath.
IDriverModel driverInfoFromRow(const QSqlQuery &q)
{
    IDriverModel m;
    m.id = q.value(0).toLongLong();
    m.category_id = q.value(1).toLongLong();
    m.drive_name = q.value(2).toString();
    m.package_name = q.value(3).toString();
    m.dversion = q.value(4).toString();
    m.size = q.value(5).toLongLong();
    m.model = q.value(6).toString();
    m.star = qint8(q.value(7).toInt());
    m.company = q.value(8).toString();
    m.pril = q.value(9).toString();
    m.descript = q.value(10).toString();
    m.create_date = q.value(11).toLongLong();
    m.auth_date = q.value(12).toLongLong();
    m.cert_no = q.value(13).toString();
    m.totalDownloadedCount = q.value(14).toLongLong();
    m.iconPath = q.value(15).toString();
    return m;
}

namespace {

} // namespace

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
    q.prepare(QStringLiteral("select * from drive_info where package_name=?"));
    q.addBindValue(packageName);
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
    if (q.exec(QStringLiteral("select * from drive_info")))
        appendRows(q, out);
}

QVariantList IDriverDao::listDriverInfos()
{
    QVariantList out;
    listDriverInfos(out);
    return out;
}

#include "moc_idriverdao.cpp"
