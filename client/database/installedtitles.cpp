#include "client/database/installedtitles.h"

#include "client/database/daooperation.h"
#include "client/database/daoquery.h"
#include "client/database/tablecolumns.h"

namespace InstalledTitles {

namespace {

// Where a table keeps the names it shows. The table, its columns and its
// index are these constants alone; the package names are bound values.
struct TitleColumn
{
    const char *connection;
    const char *table;
    const char *title;
    const char *package;
    const char *index; // the package's index to look up through; null: the table's key
};

const TitleColumn kApps{"db_connection", "vam_installed_software", "title", "packageName", nullptr};
const TitleColumn kDrivers{"drv_connection", "vam_installed_drive", "drive_name", "package_name",
                           "vam_installed_drive_package"};

template <typename Model>
QHash<QString, QString> firstTitles(const TableColumns::List<Model> &columns, const TitleColumn &where,
                                    const QStringList &packageNames)
{
    if (packageNames.isEmpty())
        return {};
    DaoOperation op(QLatin1String(where.connection), nullptr);
    if (!op.isOpen())
        return {};
    QString sql = columns.only({where.title}).select(where.table);
    if (where.index)
        sql += QStringLiteral(" indexed by ") + QLatin1String(where.index);
    sql += QStringLiteral(" where %1 = ? limit 1").arg(QLatin1String(where.package));
    return DaoQuery::firstTextOfEach(op.db(), sql, packageNames);
}

} // namespace

QHash<QString, QString> byPackage(Table table, const QStringList &packageNames)
{
    if (table == Table::Drivers)
        return firstTitles(TableColumns::installedDrivers(), kDrivers, packageNames);
    return firstTitles(TableColumns::installed(), kApps, packageNames);
}

} // namespace InstalledTitles
