#pragma once

#include "client/server/httpconn.h"

#include <QString>
#include <QWidget>

class NetworkChecker;
class QTimer;

// Base of every page the main window puts into its page stack. A page owns
// its REST client `conn`, reloads itself in refresh(), and gets failed loads
// retried for free: each getDataResult(false) of `conn` schedules one call of
// refresh("") after 1, 2, 4, 8 and then 16 seconds (16 s for every further
// failure), unless a retry is already pending or the network checker reports
// the network down. Any success, and either network signal, starts the
// sequence again at 1 second.
class SwRootW : public QWidget
{
    Q_OBJECT
public:
    explicit SwRootW(QWidget *parent = nullptr);
    ~SwRootW() override;

    // Loads or reloads the page. The meaning of `arg` is the page's own; an
    // empty argument reloads the page the way it was loaded last. The base
    // does nothing.
    virtual void refresh(const QString &arg);

    bool isRetryPending() const;
    // Delay of the pending retry in ms; 0 when none is pending.
    int pendingRetryDelay() const;

protected:
    Http_conn conn;
    NetworkChecker *networkChecker;

private:
    void onGetDataResult(bool result);
    void onNetworkChanged(bool down);
    void retry();
    void stopRetry();

    bool offline = false;
    int retryIndex = 0;
    QTimer *retryTimer;
};
