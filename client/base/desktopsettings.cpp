#include "client/base/desktopsettings.h"

#include "client/base/clientglobals.h"

#include <QDebug>
#include <QGSettings>

const char *const DesktopSettings::kSchemaId = "org.pril";

DesktopSettings::DesktopSettings(QObject *parent)
    : QObject(parent)
{
    if (!QGSettings::isSchemaInstalled(kSchemaId)) {
        qWarning() << "GSettings schema" << kSchemaId << "is not installed; task notices stay on";
        return;
    }
    auto *settings = new QGSettings(kSchemaId, QByteArray(), this);
    if (!settings->keys().contains(g_displayNotificationsKey)) {
        qWarning() << "GSettings key" << g_displayNotificationsKey << "is missing; task notices stay on";
        delete settings;
        return;
    }
    m_settings = settings;
    connect(m_settings, &QGSettings::changed, this, [this](const QString &key) {
        emit changed(key);
        if (key == g_displayNotificationsKey)
            emit displayNotificationsChanged(displayNotifications());
    });
}

DesktopSettings::~DesktopSettings() = default;

bool DesktopSettings::displayNotifications() const
{
    return m_settings ? m_settings->get(g_displayNotificationsKey).toBool() : true;
}
