#pragma once

#include "client/package/desktopentries.h"

#include <QList>
#include <QString>
#include <QStringList>

// How an installed program is started: the program file on this machine and
// its arguments, handed to it as a list (never through a shell).
struct LaunchCommand
{
    QString program; // an executable file; empty when there is nothing to start
    QStringList arguments;
    bool inTerminal = false; // runs in the desktop's terminal
    QString name;            // the entry's Name, the title of its terminal window
    bool isValid() const { return !program.isEmpty(); }
};

// A desktop entry of an installed package that a menu shows and that can be
// started, with what it starts.
struct PackageEntry
{
    DesktopEntry entry;
    LaunchCommand command;
};

// The package's entries that a menu of the running desktop shows
// (shownDesktopEntries(), in its order) and whose Exec line starts a program
// that is found: program and arguments from the Exec line, in the terminal
// when it says Terminal=true. The package wrote them, so they are trusted as
// the package is; a bare interpreter name there is looked up in the root's
// bin directories, then on PATH. An entry with an invalid Exec line or a
// Terminal value that is no boolean is passed over, never guessed at, and
// `why` says why. What "open" starts and the desktop shortcuts made after
// an install both come from here, so they never disagree.
// `stop` ends the reading early, as shownDesktopEntries() says.
QList<PackageEntry> startableDesktopEntries(const QString &pkgName, QStringList *why, const EntryReadStop &stop = {});

// What "open" starts for an installed package: of its startable entries,
// the one named after the package, else the one whose program is the file
// the first word of the package's installed-row command names (compared
// after links, inside the root), else the first one listed. The command
// line comes from the store server: no other word of it is used, and one
// longer than 4096 bytes is not even split. A package without a startable
// entry has nothing to open: the result is invalid, with `why` saying what
// was refused. Programs are looked up inside the root, never as the host's
// file of the same path. Reads up to 4096 entries and 8 MiB of desktop files
// (see shownDesktopEntries()): call it off the GUI thread.
LaunchCommand packageLaunchCommand(const QString &pkgName, const QString &rowCommand, QString *why,
                                   const EntryReadStop &stop = {});

// The words of a desktop file's Exec value by the desktop-entry rules:
// string escapes (\s, \\, ...) undone, words split at spaces, double quotes
// grouping (\", \`, \$ and \\ escaped inside), field codes (%f, %U, ...)
// removed and %% made %. Empty, with `fault` saying why, for a value the
// rules call invalid: empty, an unclosed quote, a reserved character
// (' \ > < ~ | & ; $ * ? # ( ) ` tab, newline) outside quotes, an unknown
// field code or a lone %, a field code inside quotes or in the program, %F
// or %U inside a word, or more than one file or address code.
QStringList desktopExecWords(const QString &exec, QString *fault = nullptr);

// The arguments that make `terminal` run `command` and keep its window open
// until a key is pressed, the command handed on as a list; empty for a
// terminal not known to take a command. x-terminal-emulator's window is
// titled with the entry's name when it has one.
QStringList terminalArguments(const QString &terminal, const LaunchCommand &command);

// A launcher that goes on the user's desktop after an install: named by
// the entry's desktop-file ID, a copy of the file menus read for it on this
// machine. shortcut.sh writes the file it copies into the launcher (the key
// X-Zuzuzozo-Entry of its [Desktop Entry] group); the package whose list
// names that file made the launcher.
struct DesktopShortcut
{
    QString name;
    QString source;
};

// One launcher for each of the package's startable entries: what "open"
// could start, and nothing else. A file of that name already in
// `desktopDir` stays as it is, and none is made for it, unless shortcut.sh
// made it from the same file: the user's own, and another package's
// launcher, are never replaced.
QList<DesktopShortcut> packageShortcuts(const QString &pkgName, const QString &desktopDir = QString());

// The launchers to take off `desktopDir` before the package goes: for each
// desktop-file ID its list names (shown or not), the launcher the package
// made, or the name alone when there is no file of it. A launcher made from
// another package's file, and a file shortcut.sh did not make, stay. The
// package made a launcher from one of its files of the ID, or from a file
// menus read in their place (outside the applications directory) when no
// other package has a file of the ID.
QStringList packageShortcutsToRemove(const QString &pkgName, const QString &desktopDir);
