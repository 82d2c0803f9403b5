#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The client's own start-up choices made through the environment, and the
// environment of the programs it starts: the desktop's, without them.
//
// Every change is made at the top of main, before the first thread starts
// (threads read the environment with getenv, and setenv may move it); the
// process keeps its changed environment from then on. What the programs
// get is worked out from the environment itself, through two marker
// variables, so a module loaded with its own copy of this code finds the
// same: ZUZUZOZO_START_CHOICES lists the variables set for the start, and
// ZUZUZOZO_HELD_<NAME> keeps the desktop's value of a variable held back.
// Programs run only for their output (dpkg, gsettings, which), which read
// none of these variables, keep the process's environment.
namespace ProgramEnvironment {

// Sets `name` to `value` for this process unless the desktop set it; the
// programs started later do not get it.
void chooseForStart(const char *name, const char *value);

// Removes `name` from this process's environment; the programs started
// later get the desktop's value back.
void holdBack(const char *name);

// The environment for a program the client starts.
QProcessEnvironment forPrograms();

// QProcess::startDetached with forPrograms() and /dev/null as standard input.
bool startDetached(const QString &program, const QStringList &arguments);

} // namespace ProgramEnvironment
