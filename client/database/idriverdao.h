#pragma once

#include "client/database/idrivermodel.h"

#include <QObject>
#include <QSqlDatabase>
#include <QVariantList>

class QSqlQuery;

// The drive_info row at the current position of a query made with
// TableColumns::driverCatalogue().select().
IDriverModel driverInfoFromRow(const QSqlQuery &q);

// Read-only data access of the driver catalogue drive_info
// ("drv2_connection"). A connection passed by the caller is used as it is and
// left open. Lists append to `out` and never clear it.
class IDriverDao : public QObject
{
    Q_OBJECT
public:
    explicit IDriverDao(QObject *parent = nullptr);

    // Whether the catalogue has at least one row for the package.
    bool exists(const QString &packageName, QSqlDatabase *db = nullptr);
    // Appends every catalogue row of the package; false only when the
    // connection does not open.
    bool getDriverInfo(QVariantList &out, const QString &packageName, QSqlDatabase *db = nullptr);
    bool getDriverInfo(const QString &packageName, QVariantList &out, QSqlDatabase *db = nullptr);
    // Appends every catalogue row.
    void listDriverInfos(QVariantList &out);
    QVariantList listDriverInfos();
};
