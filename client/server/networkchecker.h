#pragma once

#include <QString>
#include <QThread>

class NetworkCheckerPrivate;

// Tells whether the store server can be reached. In a thread of its own it
// checks the server in passes: a TCP heartbeat to onlineUrl:onlinePort first,
// then, when that fails, an HTTP request to the store server. Only changes
// are announced: the initial state is "connected"; the third failed pass in a
// row, or the moment no watched local interface runs (see NetlinkMonitor),
// announces networkDisconnected(); the first good pass after that announces
// networkConnected(). The signals are emitted in the checker's thread.
//
// Configure with setUrl() and setServer() before start().
class NetworkChecker : public QThread
{
    Q_OBJECT
public:
    // The process-wide checker (pause 5000 ms). Creating it creates and
    // starts the NetlinkMonitor; the checker's own thread is not started.
    static NetworkChecker *instance();

    // A negative interval means 5000 ms.
    explicit NetworkChecker(QObject *parent = nullptr, int intervalMs = -1);
    ~NetworkChecker() override;

    // Base URL of the store server for the HTTP check.
    void setUrl(const QString &url);
    // The heartbeat's server; the checker's thread resolves `host` (IPv4)
    // when it starts, so a slow name server holds up no other thread. A
    // failed lookup leaves the heartbeat without a host, so it always fails.
    void setServer(const QString &host, quint16 port);
    // Ends the loop at once, or after the current check; does not wait.
    // The process-wide checker is stopped and joined at the end of the
    // application.
    void stop();

signals:
    void networkConnected();
    void networkDisconnected();

protected:
    void run() override;

private:
    NetworkCheckerPrivate *d;
};
