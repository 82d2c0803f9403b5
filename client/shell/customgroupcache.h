#pragma once

#include <QString>
#include <QStringList>

// The custom groups of the navigation column live in rows 2 to 4 of
// g_groupTable (id, name, picture, icon file, selected icon file). Their
// names and icon file names are cached in an ini file (UTF-8) so the buttons
// appear at once at the next start:
//   cache/count, cache/custom%1, cache/icon%1, cache/iconsel%1 (%1 from 0).
namespace CustomGroupCache {

const int MaxGroups = 3;
const int FirstRow = 2;

// Fills name and icon file names of the rows from the file (at most three).
void load(const QString &file);
// Writes the named rows from row 2 up to the first unnamed one, each with its
// own icon file names; deletes the file when no row is named.
void save(const QString &file);
// Names of rows 2.. up to the first empty one.
QStringList names();
// Removes custom group `index` and moves the groups behind it up one row.
void removeGroup(int index);

QString iconFile(int index);         // "custom_%1.png"
QString selectedIconFile(int index); // "custom_%1sel.png"

} // namespace CustomGroupCache
