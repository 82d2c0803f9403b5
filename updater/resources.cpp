/*
 * Registers the embedded resources and reads the style sheet out of them, giving an empty string
 * when the sheet cannot be opened.
 */
#include "updater/resources.h"

#include <QFile>

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerUpdaterResources()
{
    Q_INIT_RESOURCE(updater);
}

namespace Updater {

void initResources()
{
    registerUpdaterResources();
}

QString applicationStyleSheet()
{
    QFile file(QStringLiteral(":/qss/app.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = file.readAll();
    // Without a zero byte this is -1, and the whole file is used.
    const int end = bytes.indexOf('\0');
    return QString::fromLatin1(end < 0 ? bytes : bytes.left(end));
}

} // namespace Updater
