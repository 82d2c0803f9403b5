#pragma once

#include <QMetaType>
#include <QString>

// One row of vam_installed_drive. Fields follow the column order of the table,
// except the three 8-bit fields (star, status, ignored), which stand last.
// Reading a row keeps the low 8 bits of those columns.
struct DriverModel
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
    qint64 totalDownloadedCount = 0;
    QString cv = QStringLiteral("");
    qint64 installedtime = 0;
    QString iv = QStringLiteral("");
    QString nv = QStringLiteral("");
    QString iconPath = QStringLiteral("");
    qint8 star = 0;
    qint8 status = -1;
    qint8 ignored = 0;
};

Q_DECLARE_METATYPE(DriverModel)
