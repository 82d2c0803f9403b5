#include "client/package/localpkgmanager.h"

#include "client/common/systempaths.h"
#include "client/database/backgroundread.h"
#include "client/database/connection.h"
#include "client/database/driverdao.h"
#include "client/database/localsoftwaremanager.h"
#include "client/database/softwaredao.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSet>
#include <QVariantList>

#include <atomic>
#include <memory>

namespace {

const char *const ServiceName = "org.polkit.vamzuzuzozo";
const char *const ObjectPath = "/";
const char *const InterfaceName = "org.polkit.vamzuzuzozo.interface";
const int ListLimit = 99999;

QMutex g_creationMutex;
std::atomic<LocalPkgManager *> g_instance{nullptr};

qint64 modifiedMs(const QString &path)
{
    return QFileInfo(path).lastModified().toMSecsSinceEpoch();
}

void readTables(QStringList *read)
{
    QVariantList rows;
    SoftwareDao().listSoftwares(rows, nullptr, ListLimit, 0);
    for (const QVariant &row : qAsConst(rows))
        *read << row.value<SoftwareModel>().packageName;
    rows.clear();
    DriverDao().listDrivers(rows, nullptr, ListLimit, 0);
    for (const QVariant &row : qAsConst(rows))
        *read << row.value<DriverModel>().package_name;
}

// Reads both tables until neither database file changes during a reading.
// A reading that gave up waiting for the lock ends it: the background
// reader tries again.
QStringList readInstalledNames()
{
    const QString appDir = SystemPaths::appDir();
    const QString softwareDb = appDir + QStringLiteral("/dudodavudevozu.db");
    const QString driverDb = appDir + QStringLiteral("/drivecenter.db");
    while (!BackgroundRead::stopping()) {
        const quint64 giveUps = operationLockGiveUps();
        const qint64 softwareTime = modifiedMs(softwareDb);
        const qint64 driverTime = modifiedMs(driverDb);
        QStringList read;
        readTables(&read);
        if (operationLockGiveUps() != giveUps)
            break;
        if (modifiedMs(softwareDb) == softwareTime && modifiedMs(driverDb) == driverTime)
            return read;
    }
    return {};
}

void applyChange(QStringList &names, const QString &pkgName, bool installed)
{
    if (!installed)
        names.removeAll(pkgName);
    else if (!names.contains(pkgName))
        names << pkgName;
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
        // Kept for the rest of the process: it has no thread of its own (its
        // reading ends with the background reads), and windows that outlive
        // the end of the application still hold it.
        g_instance.store(registry);
        registry->startLoading();
    }
    return registry;
}

// The bus subscription waits for the bus daemon (a few round trips, long on
// a busy machine): it is made on the reading thread, once, before the tables
// are read, so that what a reading misses is announced afterwards. The
// registry is never deleted.
void LocalPkgManager::startLoading()
{
    auto subscribed = std::make_shared<std::atomic<bool>>(false);
    BackgroundRead::start(this, QStringLiteral("installed packages"),
                          [this, subscribed] {
                              if (!subscribed->exchange(true))
                                  subscribe();
                              return readInstalledNames();
                          },
                          [this](const QStringList &read) { finishLoading(read); });
}

void LocalPkgManager::finishLoading(const QStringList &read)
{
    {
        QMutexLocker locker(&m_mutex);
        m_names = read;
        for (const auto &heard : qAsConst(m_pendingChanges))
            applyChange(m_names, heard.first, heard.second);
        m_pendingChanges.clear();
        m_loaded = true;
        qDebug() << "local pkg manager load local pkgs" << read.size() << m_names.size();
    }
    emit loaded();
}

// Subscribed on the bus itself by the service's name: the bus delivers the
// signals of whoever owns that name now, so the subscription holds while the
// service is not there yet and across its restarts, and no other sender is
// heard. Made on the reading thread; the signals reach this object on its
// own thread.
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

namespace {

// Which of `names` dpkg lists as installed; false when the status cannot be read.
struct DpkgLook
{
    QStringList names;
    QSet<QString> installed;
    bool read = false;
};

DpkgLook lookInDpkg(DpkgLook look)
{
    const QSet<QString> wanted(look.names.cbegin(), look.names.cend());
    LocalSoftwareManager status;
    look.read = status.visitInstalledPackages([&look, &wanted](const QString &name, const QString &) {
        if (wanted.contains(name))
            look.installed.insert(name);
    });
    return look;
}

} // namespace

void LocalPkgManager::checkDpkg(const QStringList &pkgNames)
{
    if (pkgNames.isEmpty())
        return;
    BackgroundRead::start(this, QStringLiteral("dpkg status of the packages shown"),
                          [look = DpkgLook{pkgNames, {}, false}] { return lookInDpkg(look); },
                          [this](const DpkgLook &look) {
                              if (!look.read)
                                  return;
                              for (const QString &name : look.names) {
                                  const bool listed = isLocalPkg(name);
                                  if (look.installed.contains(name) && !listed)
                                      onServiceInstalled(name);
                                  else if (!look.installed.contains(name) && listed)
                                      onServiceRemoved(name);
                              }
                          });
}

bool LocalPkgManager::isLoaded()
{
    QMutexLocker locker(&m_mutex);
    return m_loaded;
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

void LocalPkgManager::change(const QString &pkgName, bool installed)
{
    QMutexLocker locker(&m_mutex);
    applyChange(m_names, pkgName, installed);
    if (!m_loaded)
        m_pendingChanges.append(qMakePair(pkgName, installed));
    qDebug() << "local pkg manager" << (installed ? "add" : "remove") << "local pkg" << pkgName;
}

void LocalPkgManager::installedPkg(const QString &pkgName)
{
    change(pkgName, true);
}

void LocalPkgManager::removedPkg(const QString &pkgName)
{
    change(pkgName, false);
}

#include "moc_localpkgmanager.cpp"
