#include "client/database/localsyncrows.h"

#include "client/database/daooperation.h"
#include "client/database/idriverdao.h"
#include "client/database/softwaredao.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// Runs `sql` as one data-access operation on `connection` and hands every row
// to `onRow`; true only when the statement ran and the last row was reached.
template <typename OnRow>
bool readEveryRow(const QString &connection, const char *sql, OnRow onRow)
{
    DaoOperation op(connection, nullptr);
    if (!op.isOpen()) {
        qWarning() << "local sync: cannot open" << connection << "to run:" << sql;
        return false;
    }
    QSqlQuery q(op.db());
    q.setForwardOnly(true);
    if (!q.exec(QString::fromLatin1(sql))) {
        qWarning() << "local sync:" << sql << "failed:" << q.lastError().text();
        return false;
    }
    while (q.next())
        onRow(q);
    if (q.lastError().isValid()) {
        qWarning() << "local sync: reading the rows of" << sql << "failed:" << q.lastError().text();
        return false;
    }
    return true;
}

} // namespace

namespace LocalSyncRows {

bool readInstalledApps(QHash<QString, SoftwareModel> &out)
{
    return readEveryRow(QStringLiteral("db_connection"), "select * from vam_installed_software",
                        [&out](const QSqlQuery &q) {
                            const SoftwareModel row = installedSoftwareFromRow(q);
                            out.insert(row.packageName, row);
                        });
}

bool readCatalogueApps(QHash<QString, ISoftwareModel> &out)
{
    return readEveryRow(
        QStringLiteral("all_software_desc_connection"),
        "select software, id, title, size, cversion, status, categoryId, cmd, method, isSys, "
        "short_desc, en_title, en_desc, iconPath from isoftware",
        [&out](const QSqlQuery &q) {
            ISoftwareModel &m = out[q.value(0).toString()];
            m.software = q.value(0).toString();
            m.id = q.value(1).toLongLong();
            m.title = q.value(2).toString();
            m.size = q.value(3).toInt();
            m.cversion = q.value(4).toString();
            m.status = short(q.value(5).toInt());
            m.categoryId = q.value(6).toLongLong();
            m.cmd = q.value(7).toString();
            m.method = short(q.value(8).toInt());
            m.isSys = short(q.value(9).toInt());
            m.short_desc = q.value(10).toString();
            m.en_title = q.value(11).toString();
            m.en_desc = q.value(12).toString();
            m.iconPath = q.value(13).toString();
        });
}

bool readInstalledDrivers(QHash<QString, DriverModel> &out)
{
    // Oldest install last, as the driver list orders them.
    return readEveryRow(
        QStringLiteral("drv_connection"),
        "select package_name, `size`, status, cv, nv, dversion, installedtime, ignored "
        "from vam_installed_drive order by installedTime desc",
        [&out](const QSqlQuery &q) {
            DriverModel &m = out[q.value(0).toString()];
            m.package_name = q.value(0).toString();
            m.size = q.value(1).toLongLong();
            m.status = qint8(q.value(2).toInt());
            m.cv = q.value(3).toString();
            m.nv = q.value(4).toString();
            m.dversion = q.value(5).toString();
            m.installedtime = q.value(6).toLongLong();
            m.ignored = qint8(q.value(7).toInt());
        });
}

bool readDriverCatalogue(QHash<QString, IDriverModel> &out)
{
    return readEveryRow(QStringLiteral("drv2_connection"), "select * from drive_info",
                        [&out](const QSqlQuery &q) {
                            const IDriverModel row = driverInfoFromRow(q);
                            out.insert(row.package_name, row);
                        });
}

} // namespace LocalSyncRows
