#pragma once

#include <QString>

namespace Updater {

// Registers the updater's embedded pictures and style sheet (":/img/...",
// ":/qss/app.qss"); programs and tests call it once before using them.
void initResources();

// The application style sheet: ":/qss/app.qss" up to its first zero byte.
QString applicationStyleSheet();

} // namespace Updater
