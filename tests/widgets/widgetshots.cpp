#include "tests/widgets/widgetshots.h"

#include "tests/support/testenv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTest>
#include <QWidget>

#if __has_include("client/shell/base/shellresources.h")
#include "client/shell/base/shellresources.h"
#define ZZ_HAVE_SHELL_RESOURCES 1
#endif

namespace WidgetShots {

void init()
{
#ifdef ZZ_HAVE_SHELL_RESOURCES
    initShellResources();
#endif
}

void applyAppStyle()
{
    QFile qss(QStringLiteral(":/qss/my.qss"));
    if (qss.open(QIODevice::ReadOnly))
        qApp->setStyleSheet(QString::fromUtf8(qss.readAll()));
}

QString save(QWidget *widget, const QString &name)
{
    const QString dir = TestEnv::binaryDir() + QStringLiteral("/screenshots/widgets");
    QDir().mkpath(dir);
    widget->show();
    QTest::qWaitForWindowExposed(widget);
    QTest::qWait(50);
    QImage image(widget->size(), QImage::Format_RGB32);
    image.fill(QColor(0xDD, 0xDD, 0xDD));
    QPainter painter(&image);
    painter.drawPixmap(0, 0, widget->grab());
    painter.end();
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    image.save(path);
    return path;
}

} // namespace WidgetShots
