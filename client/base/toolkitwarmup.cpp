#include "client/base/toolkitwarmup.h"

#include <QDBusConnection>
#include <QImageReader>

ToolkitWarmUp::ToolkitWarmUp()
    : m_thread([] {
        QDBusConnection::sessionBus();
        QImageReader::supportedImageFormats();
    })
{
}

ToolkitWarmUp::~ToolkitWarmUp()
{
    if (m_thread.joinable())
        m_thread.join();
}
