/*
 * Reads the token settings from an ini file and keeps one copy for the whole process. A load goes
 * through an existence check, an ownership and mode check, then a format check of each client
 * pair; a rejected file yields an empty configuration, not an error. The first tokenConfig() call
 * fills the copy unless setTokenConfig() did so earlier.
 */
#include "service/tokenconfig.h"

#include "client/common/systempaths.h"

#include <QDebug>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool fullMatch(const QString &pattern, const QString &text)
{
    // Anchoring makes the pattern cover the whole text, so a valid id with one extra character
    // fails.
    const QRegularExpression re(QRegularExpression::anchoredPattern(pattern));
    return re.match(text).hasMatch();
}

bool isSafeFile(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    // One foreign write bit is enough: mode 0620 is refused, while 0644 passes with the warning
    // below.
    if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH))) {
        qWarning() << "token configuration refused: not owned by the service or writable by others:"
                   << path;
        return false;
    }
    if (st.st_mode & (S_IRGRP | S_IROTH))
        qWarning() << "token configuration is readable by other users, keep it at mode 0600:" << path;
    return true;
}

QStringList listValue(const QSettings &s, const char *key)
{
    QStringList out;
    for (const QString &v : s.value(QLatin1String(key)).toStringList()) {
        const QString t = v.trimmed();
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

TokenConfig g_config;
bool g_loaded = false;

} // namespace

bool TokenConfig::isValidAppId(const QString &id)
{
    return fullMatch(QStringLiteral("[0-9a-f]{24}"), id);
}

bool TokenConfig::isValidSecret(const QString &secret)
{
    return fullMatch(QStringLiteral("[0-9A-F]{8}\\.[0-9a-f]{32}"), secret);
}

TokenConfig TokenConfig::load(const QString &path)
{
    TokenConfig config;
    if (!QFileInfo::exists(path)) {
        qWarning() << "token configuration missing, no token can be issued:" << path;
        return config;
    }
    if (!isSafeFile(path))
        return config;
    QSettings s(path, QSettings::IniFormat);
    const QString key = s.value(QStringLiteral("signingKey")).toString();
    if (key.isEmpty())
        qWarning() << "token configuration: signingKey missing, no token is valid";
    else if (key.size() != 21)
        qWarning() << "token configuration: signingKey should have 21 characters";
    config.signingKey = key;

    const QStringList ids = listValue(s, "appIdList");
    const QStringList secrets = listValue(s, "appSecretList");
    if (ids.size() != secrets.size())
        qWarning() << "token configuration: appIdList and appSecretList differ in length";
    // Stops at the shorter list: with 3 ids and 2 secrets the third id is ignored.
    for (int i = 0; i < qMin(ids.size(), secrets.size()); ++i) {
        if (!isValidAppId(ids.at(i)) || !isValidSecret(secrets.at(i))) {
            qWarning() << "token configuration: client entry" << i << "has a bad format, skipped";
            continue;
        }
        // Both lists grow together, so a skipped pair leaves the remaining indexes aligned.
        config.appIdList << ids.at(i);
        config.appSecretList << secrets.at(i);
    }
    return config;
}

const TokenConfig &tokenConfig()
{
    if (!g_loaded)
        reloadTokenConfig();
    return g_config;
}

void setTokenConfig(const TokenConfig &config)
{
    g_config = config;
    // Set even for an empty configuration, so after a failed load the file is read again only
    // through reloadTokenConfig().
    g_loaded = true;
}

void reloadTokenConfig()
{
    setTokenConfig(TokenConfig::load(SystemPaths::serviceConfigFile()));
}
