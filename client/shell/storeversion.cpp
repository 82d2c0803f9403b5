#include "client/shell/storeversion.h"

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

void StoreVersion::load()
{
    if (m_started)
        return;
    m_started = true;
    qDebug() << "getLocalZuzuzozoVersion:begian";
    QThread *reader = QThread::create([this] {
        const QString version = getZuzuzozoVersion();
        QMetaObject::invokeMethod(this, [this, version] { finish(version); },
                                  Qt::QueuedConnection);
    });
    connect(reader, &QThread::finished, reader, &QObject::deleteLater);
    reader->start();
}

void StoreVersion::finish(const QString &version)
{
    qDebug() << "getLocalZuzuzozoVersion:" << version;
    m_value = version;
    m_ready = true;
    emit ready(version);
}
