/*
 * Starts a one-shot timer for a running network reply and aborts the reply if it is still running
 * when the timer fires.
 */
#include "service/replydeadline.h"

#include <QDateTime>
#include <QDebug>
#include <QNetworkReply>
#include <QTimer>

ReplyDeadline::ReplyDeadline(QNetworkReply *reply, int milliseconds, const QString &warning)
    : QObject(reply), m_warning(warning)
{
    if (!reply->isRunning())
        return;
    QTimer::singleShot(milliseconds, this, &ReplyDeadline::expire);
}

void ReplyDeadline::expire()
{
    auto *reply = qobject_cast<QNetworkReply *>(parent());
    if (!reply || !reply->isRunning())
        return;
    qWarning() << m_warning << QDateTime::currentDateTime().toString(Qt::ISODate);
    // Comes before abort(), which itself emits finished(), so listeners learn the cause first.
    emit timeout();
    reply->abort();
}

#include "moc_replydeadline.cpp"
