#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <sys/types.h>

class QSocketNotifier;

namespace Updater {

// The running store client named on the updater's command line. A process
// counts as the client only when its program is pril-zuzuzozo of the
// updater's own application directory and it belongs to the updater's user;
// anything else is never signalled. The process is held through a pidfd
// from the check on, so a pid reused meanwhile is never hit.
class ClientProcess : public QObject
{
    Q_OBJECT
public:
    explicit ClientProcess(QObject *parent = nullptr);
    ~ClientProcess() override;

    // The pid in `argument` when it is a positive decimal integer, else 0.
    static pid_t parsePid(const QString &argument);

    // Takes hold of the process `argument` names when it is the client of
    // `appDir`; false (and nothing held) otherwise.
    bool open(const QString &argument, const QString &appDir);
    bool isOpen() const { return m_pidfd >= 0; }
    pid_t pid() const { return m_pid; }

    // Sends SIGTERM and emits stopped(true) once the process is gone, or
    // stopped(false) when it still runs after `timeoutMs`. Without a held
    // process it reports stopped(true) at once (queued).
    void stop(int timeoutMs = 10000);

signals:
    void stopped(bool gone);

private:
    void close();
    void report(bool gone);

    pid_t m_pid = 0;
    int m_pidfd = -1;
    QSocketNotifier *m_exitNotifier = nullptr;
    QTimer m_timer;
    bool m_reported = false;
};

} // namespace Updater
