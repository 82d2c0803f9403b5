#pragma once

#include <QMetaType>
#include <QString>

// One row of the driver catalogue table drive_info (fields in declaration
// order; iconPath is the table's last column, star the 8-bit one).
struct IDriverModel
{
    qint64 id = 0;
    qint64 category_id = 0;
    QString drive_name = QStringLiteral("");
    QString package_name = QStringLiteral("");
    QString dversion = QStringLiteral("");
    qint64 size = 0;
    QString model = QStringLiteral("");
    QString company = QStringLiteral("");
    QString pril = QStringLiteral("");
    QString descript = QStringLiteral("");
    qint64 create_date = 0;
    qint64 auth_date = 0;
    QString cert_no = QStringLiteral("");
    QString iconPath = QStringLiteral("");
    qint64 totalDownloadedCount = 0;
    qint8 star = 0;
};

Q_DECLARE_METATYPE(IDriverModel)
