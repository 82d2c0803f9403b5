#pragma once

#include <QString>
#include <QStringList>

class QProcess;

namespace QApt {

// The program that runs our root scripts with root rights: the environment
// variable ZUZUZOZO_LAUNCHER when set (tests point it at a stub), otherwise
// "pkexec".
QString privilegeLauncher();

// Starts `script` with `args` through the launcher, as a program and an
// argument list (never a command line split at blanks, so an application
// directory with a blank in it works). Read-write mode.
void startPrivileged(QProcess *process, const QString &script, const QStringList &args = {});

} // namespace QApt
