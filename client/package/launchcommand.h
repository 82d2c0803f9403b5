#pragma once

#include <QString>
#include <QStringList>

// How an installed program is started: the program file on this machine and
// its arguments, handed to it as a list (never through a shell).
struct LaunchCommand
{
    QString program; // an executable file; empty when there is nothing to start
    QStringList arguments;
    bool inTerminal = false; // runs in the desktop's terminal
    bool isValid() const { return !program.isEmpty(); }
};

// What "open" starts for an installed package: one of the package's own
// desktop entries (the .desktop files dpkg lists for it below
// /usr/share/applications in the system root), program and arguments from
// its Exec line, in the terminal when it says Terminal=true. The package
// wrote them, so they are trusted as the package is; a bare interpreter name
// there is looked up in the root's bin directories, then on PATH. The
// command line of the package's installed row comes from the store server:
// it only chooses the entry whose program is the file the command's first
// word names (compared after links, inside the root), else the entry named
// after the package, else the first one listed; no other word of it is used,
// and a command longer than 4096 bytes is not even split. A package without
// a usable entry starts the command's program alone, with no argument, when
// the package ships that file (dpkg's file list; paths compared after
// symbolic links and ".." are followed inside the root), in the terminal
// when `rowInTerminal`. Programs are looked up inside the root, never as the
// host's file of the same path. Invalid, with `why` saying what was refused,
// when there is nothing of the package's to start.
LaunchCommand packageLaunchCommand(const QString &pkgName, const QString &rowCommand, bool rowInTerminal,
                                   QString *why);

// The words of a desktop file's Exec value: string escapes (\s, \\, ...)
// undone, split at blanks with double quotes (backslash escapes inside) and
// single quotes grouping, field codes (%f, %U, ...) removed and %% made %.
// Empty for an empty value or one with an unclosed quote.
QStringList desktopExecWords(const QString &exec);

// The arguments that make `terminal` run `command` and keep its window open
// until a key is pressed, the command handed on as a list; empty for a
// terminal not known to take a command.
QStringList terminalArguments(const QString &terminal, const LaunchCommand &command);
