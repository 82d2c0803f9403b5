/*
 * Serves catalogue lookups through a temporary ISoftwareDao per call, and turns a catalogue row
 * into an installed row written through SoftwareDao.
 */
#include "client/database/isoftwaremanager.h"

#include "client/database/catalogrows.h"
#include "client/database/isoftwaredao.h"
#include "client/database/softwaredao.h"
#include "client/database/softwaremodel.h"

ISoftwareManager::ISoftwareManager(QObject *parent)
    : QObject(parent)
{
}

QVariantList ISoftwareManager::getLocalSourceSoftwares()
{
    return ISoftwareDao().getLocalSourceSoftwares();
}

ISoftwareModel ISoftwareManager::getSoftware(const QString &software)
{
    ISoftwareModel model;
    // The returned copy carries installState, so it is returned rather than the filled model.
    return ISoftwareDao().getSoftware(model, software);
}

bool ISoftwareManager::addInstalledSoftware(const QString &software, const QString &version)
{
    ISoftwareModel catalogue;
    ISoftwareDao().getSoftware(catalogue, software);
    // A lookup without a match leaves the model's default empty name, which marks the package as
    // unknown.
    if (catalogue.software.isEmpty())
        return true;

    SoftwareDao().add_software(installedSoftwareRow(catalogue, version));
    return true;
}

#include "moc_isoftwaremanager.cpp"
