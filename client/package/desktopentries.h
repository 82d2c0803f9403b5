#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// A desktop entry an installed package ships in the applications directory
// (/usr/share/applications in the system root), read by the desktop-entry
// rules.
struct DesktopEntry
{
    QString id;   // the desktop-file ID: the path below the directory, '-' for '/'
    // The file menus read for the ID, inside the root: the package's own as
    // dpkg lists it, or the file of the same ID in a directory that comes
    // before (the user's own, /usr/local's).
    QString path;
    // The keys of its [Desktop Entry] group that say whether a menu shows
    // it and what it starts, values as written.
    QHash<QString, QString> keys;
};

// Asked before each file a reading of desktop entries opens: true once the
// reading is to give up (the program ends).
using EntryReadStop = std::function<bool()>;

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
// that is no boolean) is not shown either.
//
// One file stands for each desktop-file ID, as menus take it: the first
// directory of SystemPaths::applicationsDirs() that has a file of the ID
// decides (a user's Hidden=true in ~/.local/share/applications hides the
// package's entry, an entry of /usr/local is read in its place), and within
// one directory the ID as one file name comes before a sub-folder's file
// (a-b.desktop before a/b.desktop, whichever package ships it). An ID whose
// file there is not the package's is not the package's entry.
//
// The whole file list is read (within its own byte bound); the entry named
// after the package comes first, the others in list order, at most 4096 of
// them, and no more than 8 MiB of desktop files in all. `why` gets a line
// for each entry passed over, or says that there is none. `stop` ends the
// reading early.
QList<DesktopEntry> shownDesktopEntries(const QString &pkgName, QStringList *why, const EntryReadStop &stop = {});

// A desktop-file ID of the package's list, shown or not.
struct PackageEntryId
{
    QString id;
    // The package's files of it, as its list names them (paths inside the
    // root).
    QStringList files;
    // The files of the same ID in the applications directory that the list
    // does not name: another package's, or left by none.
    QStringList others;
};

// Every desktop-file ID of a .desktop file the package's list names below
// the applications directory, in the same order and within the same bound.
QList<PackageEntryId> packageEntryIds(const QString &pkgName);
QStringList desktopEntryIds(const QString &pkgName);

// The files of a desktop-file ID in an applications directory (paths inside
// the root), in the order menus take them: the ID as one file name first,
// then each '-' from the left read as a sub-folder where there is one. Only
// regular files count (links followed inside the root); at most 64 places
// are looked at.
QStringList desktopFilesOfId(const QString &dir, const QString &id);

// A string value of a desktop file with its escapes (\s, \n, \t, \r, \\)
// undone; the others (\" and the like) belong to the Exec quoting and stay.
QString unescapedDesktopValue(const QString &value);
