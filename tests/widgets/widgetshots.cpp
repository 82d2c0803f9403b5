#include "tests/widgets/widgetshots.h"

#include "client/base/shellresources.h"
#include "tests/support/testenv.h"
#include "tests/support/waitbounds.h"
#include "tests/support/xdisplay.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTest>
#include <QWidget>

namespace WidgetShots {

void init()
{
    initShellResources();
}

void applyAppStyle()
{
    qApp->setStyleSheet(shellStyleSheet());
}

bool onXDisplay()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

QString save(QWidget *widget, const QString &name, int scale)
{
    const QString dir = TestEnv::binaryDir() + QStringLiteral("/screenshots/widgets");
    QDir().mkpath(dir);
    widget->show();
    widget->raise();
    if (!QTest::qWaitForWindowExposed(widget, ZzWaitBounds::kMinimumMs))
        qWarning("the window was not shown");
    QTest::qWait(300);
    QImage image(widget->size(), QImage::Format_RGB32);
    image.fill(QColor(0xDD, 0xDD, 0xDD));
    QPainter painter(&image);
    painter.drawPixmap(0, 0, widget->grab());
    painter.end();
    if (scale > 1)
        image = image.scaled(image.size() * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    image.save(path);
    return path;
}

int runTest(int argc, char **argv, const TestEnv::TestObjectFactory &makeTest)
{
    if (qEnvironmentVariableIsSet("ZZ_WIDGETS_X11"))
        return TestEnv::runOnXDisplay(argc, argv, makeTest, 1920, 1080, true);
    QApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    const std::unique_ptr<QObject> test = makeTest();
    return TestEnv::execTest(test.get(), argc, argv);
}

} // namespace WidgetShots
