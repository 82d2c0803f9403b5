#pragma once

#include "tests/support/xdisplay.h"

#include <QString>

class QWidget;

// Screenshots of the widget suites, saved for a person to judge under
// $ZZ_BINARY_DIR/screenshots/widgets/. Each suite runs offscreen for its
// logic; a second CTest entry "<Suite>Shots" runs its screenshot functions on
// a private X display with openbox (ZZ_WIDGETS_X11=1), where the pictures are
// taken. Offscreen, screenshot functions skip.
namespace WidgetShots {

// Registers the embedded pictures and style sheet; call once per process.
void init();
// Applies the application style sheet, as the program does at start.
void applyAppStyle();
// Skips the calling test function unless it runs on the X display.
bool onXDisplay();
// Shows `widget`, waits until it is exposed and saves it as <name>.png on a
// light grey ground (translucent corners stay visible), `scale` times
// enlarged. Returns the path.
QString save(QWidget *widget, const QString &name, int scale = 1);

// Runs the suite offscreen, or on the X display with ZZ_WIDGETS_X11 set; the
// test object lives inside the application's lifetime either way.
int runTest(int argc, char **argv, const TestEnv::TestObjectFactory &makeTest);

} // namespace WidgetShots

#define ZZ_SKIP_UNLESS_X11()                                                    \
    do {                                                                        \
        if (!WidgetShots::onXDisplay())                                         \
            QSKIP("screenshots are taken on the X display (<Suite>Shots)");     \
    } while (false)

#define ZZ_WIDGETS_TEST_MAIN(TestClass)                                          \
    int main(int argc, char **argv)                                              \
    {                                                                            \
        return WidgetShots::runTest(argc, argv, TestEnv::makeTestObject<TestClass>); \
    }
