#include "client/base/shellresources.h"

#include "client/base/translucency.h"
#include "client/pictures/pngscaler.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QImage>
#include <QPixmapCache>
#include <QString>
#include <QTranslator>

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerResources()
{
    Q_INIT_RESOURCE(shellresources);
    Q_INIT_RESOURCE(shelltranslations);
}

void initShellResources()
{
    static const bool registered = (registerResources(), true);
    Q_UNUSED(registered);
}

QString shellStyleSheet()
{
    initShellResources();
    QFile file(QStringLiteral(":/qss/my.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = file.readAll();
    const int nul = bytes.indexOf('\0');
    return Translucency::withPlainToolTips(QString::fromLatin1(nul < 0 ? bytes : bytes.left(nul)));
}

void installShellTranslators()
{
    initShellResources();
    static const char *const catalogues[] = {
        ":/qm/qt_zh_CN.qm", ":/qm/qtbase_zh_CN.qm", ":/qm/zeb_fileinfo_zh_CN.qm"};
    for (const char *path : catalogues) {
        // Children of the application object: they live as long as it does.
        auto *translator = new QTranslator(QCoreApplication::instance());
        if (!translator->load(QString::fromLatin1(path)))
            qWarning() << "cannot load translation" << path;
        QCoreApplication::installTranslator(translator);
    }
}

namespace {

// The largest side of a picture the program ships.
const int kMaxShippedSide = 4096;

// Read by our own decoder: QImageReader's first use would wait while the
// toolkit warm-up loads the image format plugins on its thread.
QImage readShippedPng(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QImage();
    QString error;
    return PngScaler::read(&file, QSize(), kMaxShippedSide, &error);
}

} // namespace

QPixmap shippedPixmap(const QString &path)
{
    // Qt's own cache keys start with "qt_"; ours are the resource paths.
    QPixmap pixmap;
    if (QPixmapCache::find(path, &pixmap))
        return pixmap;
    const QImage image = readShippedPng(path);
    pixmap = image.isNull() ? QPixmap(path) : QPixmap::fromImage(image);
    QPixmapCache::insert(path, pixmap);
    return pixmap;
}
