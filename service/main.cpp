#include "service/dodeamon.h"
#include "service/jwttoken.h"
#include "service/servicedatabase.h"
#include "service/tokenconfig.h"

#include <QCoreApplication>
#include <QLoggingCategory>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (!(argc > 1 && qstrcmp(argv[1], "-v") == 0))
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));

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
