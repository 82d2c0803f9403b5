// Plays the package side of the store client inside a running store (the
// environment of run.sh): installs, upgrades or removes one package through
// the task manager, the chain the window's buttons use, and exits 0 when the
// task manager reports success, 1 on failure.
//
//   zz-run-driver install|upgrade|remove PACKAGE
#include "client/package/taskmanager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString action = args.value(1);
    if (args.size() != 3 || !QStringList{"install", "upgrade", "remove"}.contains(action)) {
        qWarning("usage: zz-run-driver install|upgrade|remove PACKAGE");
        return 2;
    }
    // An upgrade ends as an install does.
    const bool install = action != QLatin1String("remove");
    AppInfo info;
    info.pkgName = args[2];
    info.name = args[2];
    TaskManager *tm = TaskManager::instance();
    QObject::connect(tm, &TaskManager::resultNotice, &app, [&](const QString &, bool isInstall, bool ok) {
        if (isInstall == install)
            app.exit(ok ? 0 : 1);
    });
    QTimer::singleShot(0, &app, [&] {
        if (action == QLatin1String("upgrade"))
            tm->upgradePackage(info);
        else
            install ? tm->installPackage(info) : tm->removePackage(info);
    });
    return app.exec();
}
