#pragma once
// Process-wide values of the client, read and written on the GUI thread only.
//
// The paths and styles below are constants that depend on nothing but the
// environment, so their order of construction does not matter. Objects that
// depend on other objects are built on first use instead: the server
// configuration is `g_serverConfig` and the user configuration is
// `globalUserConfig()` (both in client/server), the login state is
// `globalUserInfo()` (the user badge).

#include <QString>

// The program's picture directory ("<application directory>/data/images/");
// empty until the main window sets it.
extern QString g_imageDir;
// The default app icon, shown while a web icon downloads and when none exists.
extern const QString g_defaultIcon;

// Files of the user, under the home directory that QStandardPaths reported
// when the program started. Only the paths are composed; nothing is created.
extern const QString g_userDataDir;        // <home>/.pril/zuzuzozo
extern const QString g_customGroupFile;    // <home>/.pril/zuzuzozo/custom.ini
extern const QString g_userSettingFile;    // <home>/.pril/zuzuzozo/userSettingCache.ini
extern const QString g_searchHistoryFile;  // <home>/.pril/zuzuzozo/searchHistoryCache.ini

// Style sheets shared by several windows.
extern const QString g_toolTipStyle;
extern const QString g_navButtonStyle;
extern const QString g_navButtonSelectedStyle;
extern const QString g_feedbackTypeSelectedStyle;
extern const QString g_feedbackTypeStyle;
extern const QString g_settingsTabSelectedStyle;
extern const QString g_settingsTabStyle;

// The desktop setting that switches the task notices on and off.
extern const QString g_displayNotificationsKey;

// Groups shown in the navigation: entry i is the server group id that fills
// row i of g_groupTable ("1" new PC, "2" office, then the custom groups).
constexpr int kGroupSlots = 5;
extern QString g_fixedGroupIds[kGroupSlots];
extern QString g_groupTable[kGroupSlots][kGroupSlots];
