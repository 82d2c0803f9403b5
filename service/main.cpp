#include "client/database/connection.h"
#include "service/appdataupgrade.h"
#include "service/dodeamon.h"
#include "service/jwttoken.h"
#include "service/servicedatabase.h"
#include "service/tokenconfig.h"

#include <QCoreApplication>
#include <QLoggingCategory>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // "-v" in the first place, exactly, switches debug output on, whatever a
    // logging configuration says; anything else switches it off.
    const bool verbose = argc > 1 && qstrcmp(argv[1], "-v") == 0;
    QLoggingCategory::defaultCategory()->setEnabled(QtDebugMsg, verbose);

    // A lock file any local user can hold must not stall or void the
    // service's writes.
    setOperationLockFileUsed(false);
    // What an unpack killed with the service left behind goes now, not
    // whenever the next data version comes.
    AppDataUpgrade::removeUnpackLeftovers();
    initTokenTables();
    reloadTokenConfig();
    if (!createTables())
        return 1;

    // The scheduler creates the bus object and runs the syncs until the
    // process is stopped.
    DoDeamon deamon;
    deamon.startAllTimer();
    return app.exec();
}
