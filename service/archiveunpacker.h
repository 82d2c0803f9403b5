#pragma once

#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTimer>

// Runs "app_data_unpack.sh" of the application directory on archives saved
// there, one at a time in the order asked, without ever blocking the thread
// it lives on (the one that serves the bus): each run is a child process
// followed through its signals, killed when it runs longer than 30 s.
// unpacked() comes exactly once for every archive asked for, in that order.
// The child may take at most 1 GiB of address space: an archive that makes
// the unpacker grow beyond fails, rather than pressing on the service.
// The child ends with the service, also when the service is killed.
// ZUZUZOZO_TEST_UNPACK_LIMIT_MS may shorten the time limit.
class ArchiveUnpacker : public QObject
{
    Q_OBJECT
public:
    explicit ArchiveUnpacker(QObject *parent = nullptr);
    ~ArchiveUnpacker() override;

    void unpack(const QString &archiveName);
    // Whether the archive is being unpacked or waits for it.
    bool isPending(const QString &archiveName) const { return m_queue.contains(archiveName); }

    static int timeLimitMs();

signals:
    void unpacked(const QString &archiveName, bool ok);

private:
    void startNext();
    void onFinished(int exitCode, QProcess::ExitStatus status);
    void onError(QProcess::ProcessError error);
    void onTimeLimit();
    void end(bool ok);

    QProcess *m_process;
    QTimer m_limit;
    QStringList m_queue; // the first one runs
    bool m_killed = false;
};
