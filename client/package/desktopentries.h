#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// A desktop entry an installed package ships in the applications directory
// (/usr/share/applications in the system root), read by the desktop-entry
// rules.
struct DesktopEntry
{
    QString id;   // the desktop-file ID: the path below the directory, '-' for '/'
    QString path; // the file as dpkg lists it, inside the root
    // The keys of its [Desktop Entry] group that say whether a menu shows
    // it and what it starts, values as written.
    QHash<QString, QString> keys;
};

// The package's entries that a menu of the running desktop shows: each a
// .desktop file its dpkg file list names below the applications directory
// (in a sub-folder too, counted as menus count it), a regular file there or
// a link that leads to one without ever leaving the directory, whose
// [Desktop Entry] group has Type=Application, neither NoDisplay=true nor
// Hidden=true, a TryExec program that is found when it names one, and
// OnlyShowIn / NotShowIn that let it show on the desktops XDG_CURRENT_DESKTOP
// names (the first one named decides; with none named, an entry limited by
// OnlyShowIn is not shown). An entry that breaks the rules (a key or the
// group twice, a line over 8 KiB, a file over 1 MiB, a Hidden or NoDisplay
// that is no boolean) is not shown either. The whole file list is read (within its own
// byte bound); the entry named after the package comes first, the others
// in list order, at most 4096 of them. `why` gets a line for each entry
// passed over, or says that there is none.
QList<DesktopEntry> shownDesktopEntries(const QString &pkgName, QStringList *why);

// The desktop-file IDs of every .desktop file the package's list names
// below the applications directory, shown or not, in the same order and
// within the same bound.
QStringList desktopEntryIds(const QString &pkgName);

// A string value of a desktop file with its escapes (\s, \n, \t, \r, \\)
// undone; the others (\" and the like) belong to the Exec quoting and stay.
QString unescapedDesktopValue(const QString &value);
