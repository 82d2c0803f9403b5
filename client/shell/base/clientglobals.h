#pragma once
// Process-wide values of the client, read and written on the GUI thread only.

#include <QString>

// The program's picture directory ("<application directory>/data/images/");
// empty until the main window sets it.
extern QString g_imageDir;
// The default app icon, shown while a web icon downloads and when none exists.
extern const QString g_defaultIcon;
