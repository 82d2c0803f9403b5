#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// The names the installed tables hold for their packages: an app's title in
// the installed-software table, a driver's name in the installed-driver
// table.
namespace InstalledTitles {

enum class Table {
    Apps,    // vam_installed_software, its title
    Drivers, // vam_installed_drive, its drive_name, through its package index
};

// The non-empty name of the first row of each of `packageNames` that has one
// in `table`, by package name: one data-access operation (nothing when its
// lock wait runs out) and one indexed lookup of one row per name, the name
// alone read, so that the time and memory follow the names asked, not the
// table's size. A driver table without its package index (Schema) gives no
// names rather than a read of every row.
QHash<QString, QString> byPackage(Table table, const QStringList &packageNames);

} // namespace InstalledTitles
