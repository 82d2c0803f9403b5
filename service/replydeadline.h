#pragma once

#include <QObject>
#include <QString>

class QNetworkReply;

// Aborts a network reply that is still running after a given time. A child of
// the reply, so it dies with it; the aborted reply then finishes with
// OperationCanceledError like any failed one, and `timeout()` is emitted
// before that.
class ReplyDeadline : public QObject
{
    Q_OBJECT
public:
    ReplyDeadline(QNetworkReply *reply, int milliseconds, const QString &warning);

signals:
    void timeout();

private:
    void expire();

    QString m_warning;
};
