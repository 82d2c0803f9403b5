/*
 * Makes the session bus connection and the image format list early; both results are dropped.
 */
#include "client/base/toolkitwarmup.h"

#include <QDBusConnection>
#include <QImageReader>

ToolkitWarmUp::ToolkitWarmUp()
    : WarmUpThread([] {
        QDBusConnection::sessionBus();
        QImageReader::supportedImageFormats();
    })
{
}
