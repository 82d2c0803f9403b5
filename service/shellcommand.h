#pragma once

#include <QString>
#include <QStringList>

// The service runs no command line it is handed. It recognises the few
// command lines the store client sends through execShell and does that work
// itself, with checked arguments:
//
//   copy of a package's downloaded archives into the apt archive
//     sh -c "install -m 644 '<home>/.zebpkg/<pkg>'/*.deb /var/cache/apt/archives/"
//     (also "cp" in place of "install", options -m 644|0644, -p, -f, -v, -t DIR;
//      the quoting may cover the glob's directory in any way, "*" unquoted)
//   removal of a package's download directory
//     rm -rf "<home>/.zebpkg/<pkg>"      or the same inside sh -c "..."
//   desktop shortcut scripts
//     sh <appdir>/shortcut.sh <user> <name> <desktop file> <desktop dir>
//     sh <appdir>/rmshortcut.sh <user> <name> <desktop dir>
//
// Everything else is rejected. The parser only classifies and extracts; the
// caller's identity decides later whether the paths are acceptable.
struct ShellCommand
{
    enum Kind { Rejected, CopyArchives, RemoveDownload, CreateShortcut, RemoveShortcut };

    Kind kind = Rejected;
    QString downloadDir;     // "<home>/.zebpkg" as written in the command
    QString packageName;     // checked by the Debian package-name rule
    QString archiveDir;      // destination of a copy, as written
    QString scriptPath;      // the shortcut script as written
    QStringList scriptArgs;  // arguments of a shortcut script

    static ShellCommand parse(const QString &command);
};

// Splits a POSIX shell script into words (quotes, backslashes). Fails on
// anything that would make a shell do more than run one simple command:
// expansions, redirections, separators, globs other than an unquoted "*",
// comments. `globs` receives, per word, the positions of unquoted "*".
bool splitShellWords(const QString &script, QStringList &words, QList<QList<int>> &globs);
