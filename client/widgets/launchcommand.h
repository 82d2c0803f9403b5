#pragma once

#include <QString>
#include <QStringList>

// How an installed program is started: the program file on this machine and
// its arguments, handed to it as a list (never through a shell).
struct LaunchCommand
{
    QString program; // an executable file; empty when there is nothing to start
    QStringList arguments;
    bool isValid() const { return !program.isEmpty(); }
};

// What "open" starts for an installed package. The command line of its
// installed row comes from the store server, so it counts only when its
// program is a file the package itself ships (dpkg's file list in the system
// root; paths compared after symbolic links and ".." are followed inside the
// root). Otherwise, or without one, the Exec line of the package's own
// desktop file is used: the package wrote it, so it is trusted as the
// package is, and a bare interpreter name there is looked up in the root's
// bin directories, then on PATH. Programs are looked up inside the root,
// never as the host's file of the same path. Invalid, with `why` saying what
// was refused, when neither gives a program.
LaunchCommand packageLaunchCommand(const QString &pkgName, const QString &rowCommand, QString *why);

// The words of a desktop file's Exec value: string escapes (\s, \\, ...)
// undone, split at blanks with double quotes (backslash escapes inside) and
// single quotes grouping, field codes (%f, %U, ...) removed and %% made %.
// Empty for an empty value or one with an unclosed quote.
QStringList desktopExecWords(const QString &exec);

// The arguments that make `terminal` run `command` and keep its window open
// until a key is pressed, the command handed on as a list; empty for a
// terminal not known to take a command.
QStringList terminalArguments(const QString &terminal, const LaunchCommand &command);
