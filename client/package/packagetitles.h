#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

// The titles the store shows for installed packages, as every page shows
// them: an app's title from the installed-software table, else a driver's
// name from the installed-driver table. A name with an architecture
// ("libzz1:i386") takes the title of its package. Blocking: call it off the
// GUI thread.
namespace PackageTitles {

// The titles of those of `pkgNames` the store knows, by name as given. Two
// data-access operations at most, each with the database lock's bounded wait
// and one indexed lookup of one row per name, so the time and memory follow
// the names asked, not the tables' size; the first that gives up waiting
// ends the lookup (the names left have no title then), and so does
// `stopped`.
QHash<QString, QString> lookUp(const QStringList &pkgNames, const std::function<bool()> &stopped);

} // namespace PackageTitles
