#pragma once

#include <QString>

class QWidget;

// Screenshots of the widget suites, saved for a person to judge under
// $ZZ_BINARY_DIR/screenshots/widgets/.
namespace WidgetShots {

// Registers the embedded pictures and style sheet; call once per process.
void init();
// Applies the application style sheet, as the program does at start.
void applyAppStyle();
// Shows `widget`, waits until it is exposed and saves it as <name>.png on a
// light grey ground (translucent corners stay visible). Returns the path.
QString save(QWidget *widget, const QString &name);

} // namespace WidgetShots
