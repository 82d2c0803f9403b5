/*
 * Runs a script with root rights by passing it to a launcher program, whose name is read from the
 * environment anew at each start.
 */
#include "client/package/qapt/privilegelauncher.h"

#include "client/common/programenvironment.h"

#include <QDebug>
#include <QProcess>

namespace QApt {

QString privilegeLauncher()
{
    const QString launcher = qEnvironmentVariable("ZUZUZOZO_LAUNCHER");
    // A variable that is set but empty counts as unset.
    return launcher.isEmpty() ? QStringLiteral("pkexec") : launcher;
}

void startPrivileged(QProcess *process, const QString &script, const QStringList &args)
{
    process->setProcessEnvironment(ProgramEnvironment::forPrograms());
    process->start(privilegeLauncher(), QStringList{script} + args, QIODevice::ReadWrite);
}

} // namespace QApt
