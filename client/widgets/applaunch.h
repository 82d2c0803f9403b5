#pragma once

#include <QString>

class QAbstractButton;

// 打开: starts the installed program of a package. A launch goes through
// four stages, none of them on the window's thread but the last:
//   1. the package's installed-software row, read on the database reading
//      thread (once the lock is free);
//   2. the command of one of the package's own desktop entries (what
//      packageLaunchCommand() finds, the row's command only choosing among
//      them), read with the package's file list on a thread of its own,
//      which the end of the application stops at its next file;
//   3. back on the window's thread, the check that the package's file lists
//      are still those read (an install, upgrade or removal came between:
//      read again, at most three times);
//   4. the start, in the order the launches were asked for, in the
//      desktop's terminal when the entry says so.
// Arguments go to the program as a list, never through a shell, and its
// standard input is /dev/null. A package without a usable entry has nothing
// to open: nothing starts, a message box tells the user and one log line
// names the package and says why; the same when the program does not start.
// `button`, the one pressed, is disabled with a busy cursor until the start:
// a second press starts nothing.
void launchInstalledApp(const QString &pkgName, QAbstractButton *button = nullptr);
// The same for a driver's program, never in a terminal.
void launchInstalledDriver(const QString &pkgName, QAbstractButton *button = nullptr);

// The desktop's terminal program: the one GSettings configures when `which`
// finds it, else gnome-terminal, else mate-terminal. Found once per process
// and kept. The window keeps painting while the commands run.
bool findDefaultTerminal(QString &terminal);
