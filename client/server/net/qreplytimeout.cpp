#include "client/server/net/qreplytimeout.h"

#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

QReplyTimeout::QReplyTimeout(QNetworkReply *reply, int timeoutMs)
    : QObject(reply)
{
    if (reply && reply->isRunning())
        QTimer::singleShot(timeoutMs, Qt::PreciseTimer, this, &QReplyTimeout::onTimeout);
}

void QReplyTimeout::onTimeout()
{
    auto *reply = qobject_cast<QNetworkReply *>(parent());
    if (!reply || !reply->isRunning())
        return;
    // abort() emits finished() at once; an owner that deletes the reply in
    // its handler takes this guard with it.
    QPointer<QReplyTimeout> self(this);
    reply->abort();
    if (!self)
        return;
    reply->deleteLater();
    emit timeout();
}

#include "moc_qreplytimeout.cpp"
