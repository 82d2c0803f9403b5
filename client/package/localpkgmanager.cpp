#include "client/package/localpkgmanager.h"

#include "client/common/systempaths.h"
#include "client/database/driverdao.h"
#include "client/database/softwaredao.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QMutexLocker>
#include <QVariantList>

#include <atomic>

namespace {

const char *const ServiceName = "org.polkit.vamzuzuzozo";
const char *const ObjectPath = "/";
const char *const InterfaceName = "org.polkit.vamzuzuzozo.interface";
const int ListLimit = 99999;

QMutex g_creationMutex;
std::atomic<LocalPkgManager *> g_instance{nullptr};

void destroyInstance()
{
    delete g_instance.exchange(nullptr);
}

qint64 modifiedMs(const QString &path)
{
    return QFileInfo(path).lastModified().toMSecsSinceEpoch();
}

} // namespace

LocalPkgManager::LocalPkgManager() = default;

LocalPkgManager::~LocalPkgManager() = default;

LocalPkgManager *LocalPkgManager::instance()
{
    LocalPkgManager *registry = g_instance.load();
    if (registry != nullptr)
        return registry;
    QMutexLocker creationLocker(&g_creationMutex);
    registry = g_instance.load();
    if (registry == nullptr) {
        registry = new LocalPkgManager;
        {
            QMutexLocker locker(&registry->m_mutex);
            registry->load();
        }
        registry->subscribe();
        g_instance.store(registry);
        qAddPostRoutine(destroyInstance);
    }
    return registry;
}

void LocalPkgManager::load()
{
    const QString appDir = SystemPaths::appDir();
    const QString softwareDb = appDir + QStringLiteral("/dudodavudevozu.db");
    const QString driverDb = appDir + QStringLiteral("/drivecenter.db");

    QStringList read;
    qint64 softwareTime = 0;
    qint64 driverTime = 0;
    do {
        read.clear();
        softwareTime = modifiedMs(softwareDb);
        driverTime = modifiedMs(driverDb);

        QVariantList softwares;
        SoftwareDao().listSoftwares(softwares, nullptr, ListLimit, 0);
        for (const QVariant &row : qAsConst(softwares))
            read << row.value<SoftwareModel>().packageName;

        QVariantList drivers;
        DriverDao().listDrivers(drivers, nullptr, ListLimit, 0);
        for (const QVariant &row : qAsConst(drivers))
            read << row.value<DriverModel>().package_name;
    } while (modifiedMs(softwareDb) != softwareTime || modifiedMs(driverDb) != driverTime);

    m_names << read;
    qDebug() << "local pkg manager load local pkgs" << read.size() << m_names.size();
}

// Subscribed on the bus itself by the service's name: the bus delivers the
// signals of whoever owns that name now, so the subscription holds while the
// service is not there yet and across its restarts, and no other sender is
// heard.
void LocalPkgManager::subscribe()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    const QString service = QLatin1String(ServiceName);
    const QString path = QLatin1String(ObjectPath);
    const QString interface = QLatin1String(InterfaceName);
    const bool subscribed =
        bus.connect(service, path, interface, QStringLiteral("thirdInstallApp"), this,
                    SLOT(onServiceInstalled(QString)))
        && bus.connect(service, path, interface, QStringLiteral("thirdRemoveApp"), this,
                       SLOT(onServiceRemoved(QString)));
    if (!subscribed)
        qWarning() << "cannot subscribe to the service's announcements:" << bus.lastError().message();
}

// The relayed signal first, so the task manager hears of a package before
// this list changes.
void LocalPkgManager::onServiceInstalled(const QString &pkgName)
{
    emit sigInstalledPkg(pkgName);
    installedPkg(pkgName);
}

void LocalPkgManager::onServiceRemoved(const QString &pkgName)
{
    emit sigRemovedPkg(pkgName);
    removedPkg(pkgName);
}

bool LocalPkgManager::isLocalPkg(const QString &pkgName)
{
    QMutexLocker locker(&m_mutex);
    return m_names.contains(pkgName);
}

QStringList LocalPkgManager::names()
{
    QMutexLocker locker(&m_mutex);
    return m_names;
}

void LocalPkgManager::installedPkg(const QString &pkgName)
{
    QMutexLocker locker(&m_mutex);
    qDebug() << "local pkg manager add new local pkgs000" << pkgName;
    if (!m_names.contains(pkgName)) {
        m_names << pkgName;
        qDebug() << "local pkg manager add new local pkgs" << pkgName;
    }
}

void LocalPkgManager::removedPkg(const QString &pkgName)
{
    QMutexLocker locker(&m_mutex);
    m_names.removeAll(pkgName);
    qDebug() << "local pkg manager remove local pkgs" << pkgName;
}

#include "moc_localpkgmanager.cpp"
