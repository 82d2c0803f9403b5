#pragma once

#include <QString>
#include <QStringList>

// How an installed program is started: the program file found on this
// system and its arguments. Under a root prefix (ZUZUZOZO_ROOT) the
// installed programs live inside the root, so a program is looked up there
// first.
struct LaunchCommand
{
    QString program;     // an executable file; empty when none was found
    QStringList arguments;
    bool inRoot = false; // found inside the root prefix, not on PATH
    bool isValid() const { return !program.isEmpty(); }
};

// Splits a command line (blanks separate, double quotes group) and finds its
// program: an absolute path inside the root prefix, then as it stands; a bare
// name in the root's bin directories, then on PATH. Invalid when the line is empty or
// the program is missing or not executable.
LaunchCommand resolveLaunchCommand(const QString &commandLine);

// The Exec line of a package's desktop launcher
// (/usr/share/applications/<package>.desktop under the root prefix) without
// its field codes; empty when there is none or the name is no package name.
QString desktopExecOf(const QString &pkgName);

// The command as one shell word list, each word quoted for sh.
QString shellCommandLine(const LaunchCommand &command);
