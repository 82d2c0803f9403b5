#pragma once

#include <QObject>

class QNetworkReply;

// Limits how long a network reply may run. Made a child of a running reply
// right after the request is sent (callers keep no pointer to it): when the
// time is up and the reply still runs, the reply is aborted (its owner sees
// OperationCanceledError and finished()), scheduled for deletion, and
// timeout() is emitted. A reply that ends in time is left alone.
class QReplyTimeout : public QObject
{
    Q_OBJECT
public:
    QReplyTimeout(QNetworkReply *reply, int timeoutMs);

signals:
    void timeout();

public slots:
    void onTimeout();
};
