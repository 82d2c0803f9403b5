/*
 * Photographs the screen itself instead of rendering the widget, so whatever covers the window is
 * in the picture too.
 */
#include "tests/support/screenofwindow.h"

#include "tests/support/shownarea.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>

namespace TestEnv {

bool saveScreenOf(QWidget *window, const QString &subdir, const QString &name)
{
    const QString dir = binaryDir() + QStringLiteral("/screenshots/") + subdir;
    QDir().mkpath(dir);
    QTest::qWait(500);
    // Asked after the wait, so a window that moved meanwhile is cut out at its new place.
    const QRect area = shownFrameArea(window);
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .save(dir + QLatin1Char('/') + name);
}

} // namespace TestEnv
