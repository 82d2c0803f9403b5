/*
 * Holds the client's process-wide strings: the default icon and user file paths, shared style
 * sheets, a settings key and the group tables. The const ones are built during static
 * initialization, before main() runs. The picture directory and the two group arrays stay writable
 * and have no lock, which is why they belong to one thread.
 */
#include "client/base/clientglobals.h"

#include <QStandardPaths>

QString g_imageDir;
const QString g_defaultIcon = QStringLiteral(":/image/default.png");

namespace {
// Called anew for each path below instead of reading g_userDataDir, so none of them relies on
// another being built first. With the home /home/u, g_customGroupFile becomes
// /home/u/.pril/zuzuzozo/custom.ini.
QString userDataDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::HomeLocation)
        + QStringLiteral("/.pril/zuzuzozo");
}
} // namespace

const QString g_userDataDir = userDataDir();
const QString g_customGroupFile = userDataDir() + QStringLiteral("/custom.ini");
const QString g_userSettingFile = userDataDir() + QStringLiteral("/userSettingCache.ini");
const QString g_searchHistoryFile = userDataDir() + QStringLiteral("/searchHistoryCache.ini");

const QString g_toolTipStyle = QStringLiteral(
    "QToolTip {  border: 1px solid #333333;  border-radius: 3px;  color: #000000;  "
    "background-color: #E9E9E9;  font-family: \"Microsoft Yahei\";  font-size: 12pt;  "
    "font-style: normal;  opacity: 200;}");
const QString g_navButtonStyle = QStringLiteral(
    "QPushButton { background: transparent; } QPushButton:hover { background: #D1DEEB; } "
    "QPushButton:pressed { background: #CACACA; }#text_label { color: #333333; }");
// The #text_label rule matches by object name, so the caption turns white only if its widget is
// named text_label.
const QString g_navButtonSelectedStyle = QStringLiteral(
    "QPushButton { background: #007AFF; } QPushButton:hover { background: #D1DEEB; } "
    "QPushButton:pressed { background: #CACACA; }#text_label { color: #FFFFFF; }");
const QString g_feedbackTypeSelectedStyle = QStringLiteral(
    "QPushButton { background:#EBF5FF;color:#333333;font-size:12px;"
    "border: 1px solid #007AFF;border-radius: 12px;}");
const QString g_feedbackTypeStyle = QStringLiteral(
    "QPushButton{ background:#F0F0F0;color:#333333;font-size:12px;border-radius: 12px;}"
    "QPushButton:hover{ background:#EBF5FF;border: 1px solid #007AFF}");
const QString g_settingsTabSelectedStyle = QStringLiteral(
    "QPushButton {background: #007AFF;color:#FFFFFF;border-radius: 6px;} "
    "QPushButton:hover { background: #007AFF; color:#FFFFFF; border-radius: 6px; }  "
    "QPushButton:pressed { background: #007AFF; color:#FFFFFF; border-radius: 6px;}");
const QString g_settingsTabStyle = QStringLiteral(
    "QPushButton {border-radius: 6px;background: none;} "
    "QPushButton:hover { background: #D1DEEB; color:#333333; border-radius: 6px; }  "
    "QPushButton:pressed { background: #D1DEEB; color:#333333; border-radius: 6px;}");

const QString g_displayNotificationsKey = QStringLiteral("displayNotifications");

// Only slots 0 and 1 start with an id; slots 2 to 4 are null strings, so a loop over all
// kGroupSlots must expect empty ids.
QString g_fixedGroupIds[kGroupSlots] = {QStringLiteral("1"), QStringLiteral("2"), QString(),
                                        QString(), QString()};
QString g_groupTable[kGroupSlots][kGroupSlots];
