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
// /usr/share/applications in the system root, Type=Application), program
// and arguments from its Exec line, in the terminal when it says
// Terminal=true. The package wrote them, so they are trusted as the package
// is; a bare interpreter name there is looked up in the root's bin
// directories, then on PATH. An entry that breaks the desktop-entry rules
// (an invalid Exec line, a key twice, a line over 8 KiB, a file over 1 MiB)
// is passed over, never guessed at. The command line of the package's
// installed row comes from the store server: it only chooses the entry whose
// program is the file the command's first word names (compared after links,
// inside the root), else the entry named after the package, else the first
// one listed; no other word of it is used, and a command longer than 4096
// bytes is not even split. A package without a usable entry has nothing to
// open: the result is invalid, with `why` saying what was refused. Programs
// are looked up inside the root, never as the host's file of the same path.
LaunchCommand packageLaunchCommand(const QString &pkgName, const QString &rowCommand, QString *why);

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
// terminal not known to take a command.
QStringList terminalArguments(const QString &terminal, const LaunchCommand &command);
