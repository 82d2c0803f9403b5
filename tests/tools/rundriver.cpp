// Plays the package side of the store client inside a running store (the
// environment of run.sh): installs or removes one package through the task
// manager, the chain the window's buttons use, and exits 0 when the task
// manager reports success, 1 on failure.
//
//   zz-run-driver install|remove PACKAGE
#include "client/package/taskmanager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 || (args[1] != QLatin1String("install") && args[1] != QLatin1String("remove"))) {
        qWarning("usage: zz-run-driver install|remove PACKAGE");
        return 2;
    }
    const bool install = args[1] == QLatin1String("install");
    AppInfo info;
    info.pkgName = args[2];
    info.name = args[2];
    TaskManager *tm = TaskManager::instance();
    QObject::connect(tm, &TaskManager::resultNotice, &app, [&](const QString &, bool isInstall, bool ok) {
        if (isInstall == install)
            app.exit(ok ? 0 : 1);
    });
    QTimer::singleShot(0, &app, [&] { install ? tm->installPackage(info) : tm->removePackage(info); });
    return app.exec();
}
