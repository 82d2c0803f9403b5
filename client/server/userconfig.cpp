/*
 * Keeps two boolean preferences in memory with an ini file behind them. Each load or store opens
 * its own short-lived QSettings on m_path, so no settings object outlives a call. The rest of the
 * client shares one instance, whose path is settled when it is built.
 */
#include "client/server/userconfig.h"

#include <QSettings>
#include <QStandardPaths>

namespace {
// The part before the slash is the ini section, so this is stored as genShortCutChecked under
// [conf]. Renaming a key orphans the saved choice and brings back the default, true.
const QString kGenShortCutKey = QStringLiteral("conf/genShortCutChecked");
const QString kUpdateRemindKey = QStringLiteral("conf/updateRemindChecked");
} // namespace

UserConfig::UserConfig(const QString &path, QObject *parent)
    : QObject(parent), m_path(path)
{
    QSettings settings(m_path, QSettings::IniFormat);
    m_genShortCutChecked = settings.value(kGenShortCutKey, true).toBool();
    m_updateRemindChecked = settings.value(kUpdateRemindKey, true).toBool();
}

UserConfig::~UserConfig() = default;

bool UserConfig::genShortCutChecked() const
{
    return m_genShortCutChecked;
}

bool UserConfig::updateRemindChecked() const
{
    return m_updateRemindChecked;
}

// The QSettings object writes the file when it goes out of scope, after the
// signal reached its direct receivers.
void UserConfig::setGenShortCutChecked(bool value)
{
    QSettings settings(m_path, QSettings::IniFormat);
    settings.setValue(kGenShortCutKey, value);
    // Set before the signal, so a directly connected slot that calls the getter already sees the
    // new value.
    m_genShortCutChecked = value;
    emit genShortcutChanged(value);
}

void UserConfig::setUpdateRemindChecked(bool value)
{
    QSettings settings(m_path, QSettings::IniFormat);
    settings.setValue(kUpdateRemindKey, value);
    m_updateRemindChecked = value;
    emit updateRemindChanged(value);
}

QString userSettingFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::HomeLocation)
           + QStringLiteral("/.pril/zuzuzozo/userSettingCache.ini");
}

UserConfig &globalUserConfig()
{
    static UserConfig config(userSettingFile());
    return config;
}

#include "moc_userconfig.cpp"
