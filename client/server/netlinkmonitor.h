#pragma once

#include <QString>
#include <QStringList>
#include <QThread>

class NetlinkMonitorPrivate;

// Polls the running state of the local network interfaces in a thread of its
// own and reports every change with netlinkChanged(). The watched interfaces
// are fixed at construction: valid, neither loopback nor point-to-point, and
// not named "vm..." or "npcap..." (any case), so virtual-machine adapters do
// not count as a network. The first polling pass only records the states.
class NetlinkMonitor : public QThread
{
    Q_OBJECT
public:
    // The process-wide monitor (created on the first call, polling every
    // 1000 ms; not started here; kept until the process ends).
    static NetlinkMonitor *instance();

    // A negative interval means 1000 ms.
    explicit NetlinkMonitor(QObject *parent = nullptr, int intervalMs = -1);
    ~NetlinkMonitor() override;

    // How many watched interfaces are running now.
    int runningCount() const;
    // `names` becomes every valid interface when `all` is set, else the
    // watched ones.
    void interfaceNames(QStringList &names, bool all) const;
    // Ends the polling loop at once, or after the current pass; does not
    // wait. The process-wide monitor is stopped and joined at the end of
    // the application.
    void stop();

signals:
    void netlinkChanged(QString infName, bool curState);

protected:
    void run() override;

private:
    NetlinkMonitorPrivate *d;
};
