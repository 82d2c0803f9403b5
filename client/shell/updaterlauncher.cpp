/*
 * Launches the separate updater program and reports whether the launch worked.
 */
#include "client/shell/updaterlauncher.h"

#include "client/common/programenvironment.h"
#include "client/common/systempaths.h"

#include <QCoreApplication>
#include <QDebug>

bool startUpdater()
{
    const QString program = SystemPaths::appDir() + QStringLiteral("/pril-zuzuzozo-updater");
    const QStringList args{QString::number(QCoreApplication::applicationPid())};
    // True says only that the process was started, not that the update succeeded.
    if (ProgramEnvironment::startDetached(program, args))
        return true;
    qWarning() << "cannot start the updater" << program;
    return false;
}
