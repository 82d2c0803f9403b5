#include "tests/widgets/widgettestkit.h"

#include "client/widgets/appactionarea.h"
#include "client/widgets/ringprocessbutton.h"
#include "tests/support/testenv.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QUdpSocket>

namespace WidgetTestKit {

int freeUdpPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return socket.localPort();
}

void useInertTaskManager()
{
    // A launcher that ends would fail every command at once.
    qputenv("ZUZUZOZO_LAUNCHER",
            QFile::encodeName(TestEnv::sourceDir() + QStringLiteral("/tests/widgets/silent-launcher.sh")));
    qputenv("ZUZUZOZO_PACKAGE_PORT", QByteArray::number(freeUdpPort()));
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/zz-no-bus");
}

QString face(const AppActionArea *area)
{
    return area->ring() ? QStringLiteral("ring") : faceOf(area);
}

QString faceOf(const QWidget *area)
{
    for (RingProcessButton *ring : area->findChildren<RingProcessButton *>()) {
        if (ring->isVisibleTo(area))
            return QStringLiteral("ring");
    }
    for (QWidget *w : area->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(area))
            continue;
        if (auto *b = qobject_cast<QPushButton *>(w))
            return b->text();
        if (auto *l = qobject_cast<QLabel *>(w))
            return l->text();
    }
    return QString();
}

QByteArray picture(int width, int height, const QColor &colour, const char *format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QWidget *openTopLevel(const QString &objectName)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == objectName && w->isVisible())
            return w;
    }
    return nullptr;
}

QString shownText(const QLabel *label)
{
    const Qt::TextFormat format = label->textFormat();
    if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(label->text())))
        return label->text();
    QTextDocument doc;
    doc.setHtml(label->text());
    // Word joiners draw nothing.
    return doc.toPlainText().remove(QChar(0x2060));
}

QStringList markupRendered(const QWidget *root, const QString &markup)
{
    QStringList found;
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        if (label->text().contains(markup) && !shownText(label).contains(markup))
            found << label->objectName() + QStringLiteral(": ") + label->text();
    }
    for (const QWidget *widget : root->findChildren<QWidget *>()) {
        const QString tip = widget->toolTip();
        if (tip.contains(markup) && Qt::mightBeRichText(tip))
            found << widget->objectName() + QStringLiteral(" (tool tip): ") + tip;
    }
    return found;
}

} // namespace WidgetTestKit
