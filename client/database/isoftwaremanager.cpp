#include "client/database/isoftwaremanager.h"

#include "client/common/systempaths.h"
#include "client/database/catalogrows.h"
#include "client/database/isoftwaredao.h"
#include "client/database/packagename.h"
#include "client/database/softwaredao.h"
#include "client/database/softwaremodel.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>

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
    return ISoftwareDao().getSoftware(model, software);
}

bool ISoftwareManager::addInstalledSoftware(const QString &software, const QString &version)
{
    ISoftwareModel catalogue;
    ISoftwareDao().getSoftware(catalogue, software);
    if (catalogue.software.isEmpty())
        return true;

    SoftwareDao().add_software(installedSoftwareRow(catalogue, version));
    return true;
}

qint64 packageInstallTime(const QString &packageName)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!isValidPackageName(packageName)) {
        qWarning() << "packageInstallTime: not a valid package name:" << packageName;
        return now;
    }
    const QFileInfo list(SystemPaths::dpkgInfoDir() + QLatin1Char('/') + packageName
                         + QStringLiteral(".list"));
    if (!list.exists())
        return now;
    // The birth time where the file system records it, else the inode change time.
    QDateTime created = list.birthTime();
    if (!created.isValid())
        created = list.metadataChangeTime();
    return created.isValid() ? created.toMSecsSinceEpoch() : now;
}

#include "moc_isoftwaremanager.cpp"
