/*
 * Turns a key number and a group number into an entry of an INI file and reads or writes it
 * through QSettings. The reading and writing methods first ask configFilePath() for the file, give
 * up when that is empty, and then open a QSettings of their own for the one call. keyName() and
 * groupName() serve reader and writer alike, so both agree on the spelling of an entry.
 */
#include "client/server/serverconfig.h"

#include "client/common/systempaths.h"

#include <QFile>
#include <QSettings>

#include <climits>

#include <unistd.h>

ServerConfig g_serverConfig;
std::atomic<int> g_serverConfigIndex{0};

namespace {

// A number without a case gives an empty name, on which getValue() returns before it opens the
// file.
QString keyName(int type)
{
    switch (type) {
    case ServerConfig::ProjectName: return QStringLiteral("projectName");
    case ServerConfig::OnlineUrl: return QStringLiteral("onlineUrl");
    case ServerConfig::OnlinePort: return QStringLiteral("onlinePort");
    case ServerConfig::BaseUrl: return QStringLiteral("baseUrl");
    case ServerConfig::DataBaseUpdateUrl: return QStringLiteral("dataBaseUpdateUrl");
    case ServerConfig::ImageUpdateUrl: return QStringLiteral("imageUpdateUrl");
    case ServerConfig::UploadUrl: return QStringLiteral("uploadUrl");
    case ServerConfig::RepoUrl: return QStringLiteral("repoUrl");
    default: return QString();
    }
}

QString groupName(int group)
{
    return QStringLiteral("ServerConfig%1").arg(group);
}

// What a symbolic link at `path` holds, as written; empty for anything else.
QString linkText(const QString &path)
{
    char buffer[PATH_MAX];
    const ssize_t size = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    // readlink() adds no terminating zero, so the text is cut by the returned size. It gives -1
    // for a plain or missing file, and a completely filled buffer may hold a shortened target, so
    // both count as no link.
    return size > 0 && size < ssize_t(sizeof buffer) ? QFile::decodeName(QByteArray(buffer, int(size)))
                                                    : QString();
}

} // namespace

ServerConfig::ServerConfig(QObject *parent) : QObject(parent) {}

ServerConfig::~ServerConfig() = default;

QString ServerConfig::configFilePath()
{
    const QString dir = SystemPaths::appDir();
    if (dir.isEmpty())
        return QString();
    const QString path = dir + QStringLiteral("/ServerConfig.ini");
    // The installed file is a link to the configuration file in /etc; in a
    // system root other than "/" that name means the root's own file.
    const QString target = linkText(path);
    // A relative target keeps the link's own path, and the system follows the link when the file
    // is opened.
    return target.startsWith(QLatin1Char('/')) ? SystemPaths::resolve(target) : path;
}

QString ServerConfig::getValue(int type, int group) const
{
    const QString path = configFilePath();
    const QString key = keyName(type);
    if (path.isEmpty() || key.isEmpty())
        return QString();

    QSettings settings(path, QSettings::IniFormat);
    const QString prefix = groupName(group) + QLatin1Char('/');
    // Group 1 with type BaseUrl reads "ServerConfig1/baseUrl". A missing entry gives the null
    // QVariant, which becomes an empty string, so the fallback below treats missing and empty
    // alike.
    const QString value = settings.value(prefix + key, QVariant()).toString();
    if (type == RepoUrl && value.isEmpty())
        return settings.value(prefix + keyName(OnlineUrl), QVariant()).toString();
    return value;
}

void ServerConfig::writeConfig(const QString &projectName, const QString &onlineUrl,
                               const QString &onlinePort, const QString &baseUrl,
                               const QString &dataBaseUpdateUrl, const QString &imageUpdateUrl,
                               const QString &uploadUrl, int group)
{
    const QString path = configFilePath();
    if (path.isEmpty())
        return;
    // Entries not set here keep their values in the file. QSettings writes pending changes out
    // when it is destroyed at the latest, that is, on return.
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(groupName(group));
    settings.setValue(keyName(ProjectName), projectName);
    settings.setValue(keyName(OnlineUrl), onlineUrl);
    settings.setValue(keyName(OnlinePort), onlinePort);
    settings.setValue(keyName(BaseUrl), baseUrl);
    settings.setValue(keyName(DataBaseUpdateUrl), dataBaseUpdateUrl);
    settings.setValue(keyName(ImageUpdateUrl), imageUpdateUrl);
    settings.setValue(keyName(UploadUrl), uploadUrl);
    settings.endGroup();
}

QString ServerConfig::getServerConfigAddr() const
{
    const QString path = configFilePath();
    if (path.isEmpty())
        return QString();
    QSettings settings(path, QSettings::IniFormat);
    // This entry has a group of its own, so the number of the active group plays no part.
    return settings.value(QStringLiteral("ServerConfigAddr/serverConfigAddr")).toString();
}

#include "moc_serverconfig.cpp"
