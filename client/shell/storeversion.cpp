#include "client/shell/storeversion.h"

#include "client/common/threadpriority.h"

#include "client/server/sysinfo.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>

StoreVersion *StoreVersion::instance()
{
    static StoreVersion *version = new StoreVersion(QCoreApplication::instance());
    return version;
}

StoreVersion::StoreVersion(QObject *parent)
    : QObject(parent)
{
}

// The reader posts its result to this object, which goes with the
// application: the reader must be over first (dpkg's run is bounded).
StoreVersion::~StoreVersion()
{
    if (m_reader)
        m_reader->wait();
}

void StoreVersion::load()
{
    if (m_started)
        return;
    m_started = true;
    qDebug() << "getLocalZuzuzozoVersion:begian";
    m_reader = QThread::create([this] {
        ThreadPriority::lowerThisThread(); // and dpkg with it
        const QString version = getZuzuzozoVersion();
        QMetaObject::invokeMethod(this, [this, version] { finish(version); },
                                  Qt::QueuedConnection);
    });
    m_reader->setObjectName(QStringLiteral("store version"));
    m_reader->setParent(this);
    m_reader->start();
}

void StoreVersion::finish(const QString &version)
{
    qDebug() << "getLocalZuzuzozoVersion:" << version;
    m_value = version;
    m_ready = true;
    emit ready(version);
}
