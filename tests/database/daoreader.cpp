// Reads the local store database through the data-access classes and prints
// what it found, so that tests can run it as another user.

#include "client/database/driverdao.h"
#include "client/database/idriverdao.h"
#include "client/database/isoftwaredao.h"
#include "client/database/softwaredao.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QVariantList installed, drivers;
    const int installedTotal = SoftwareDao().listSoftwares(installed, nullptr, -1, 0);
    const int driverTotal = DriverDao().listDrivers(drivers, nullptr, -1, 0);
    const QString catalogued = ISoftwareDao().getAllSoftwares().value(0).value<ISoftwareModel>().software;
    const bool driverKnown = IDriverDao().exists(QStringLiteral("zz-driver"));
    std::printf("installed=%d:%s drivers=%d catalogue=%s driverKnown=%d\n", installedTotal,
                qPrintable(installed.value(0).value<SoftwareModel>().packageName), driverTotal,
                qPrintable(catalogued), int(driverKnown));
    return 0;
}
