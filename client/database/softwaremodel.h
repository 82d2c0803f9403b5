#pragma once

#include <QMetaType>
#include <QString>

// Values of the status column of the installed-software and installed-driver
// tables.
namespace SoftwareStatus {
enum Value : short {
    Installed = 3,  // the package is installed
    Upgradable = 7, // a newer on-shelf catalogue version exists
};
} // namespace SoftwareStatus

// One row of vam_installed_software. Fields follow the column order of the
// table, except `record` (column 16), which stands last.
struct SoftwareModel
{
    QString packageName = QStringLiteral("");
    qint64 softwareId = -1;
    QString title = QStringLiteral("");
    QString cv = QStringLiteral("");
    qint64 installedTime = -1;
    short ignored = 0;
    QString iv = QStringLiteral("");
    QString nv = QStringLiteral("");
    int size = -1;
    short status = -1;
    qint64 lastUsedTime = -1;
    QString cmd = QStringLiteral("");
    short method = -1;
    qint64 categoryId = -1;
    short sys = 0;
    QString short_desc = QStringLiteral("");
    QString en_title = QStringLiteral("");
    QString en_desc = QStringLiteral("");
    QString iconPath = QStringLiteral("");
    short record = 0;
};

Q_DECLARE_METATYPE(SoftwareModel)
