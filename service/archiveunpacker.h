#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTimer>

// Runs "app_data_unpack.sh" of the application directory on archives saved
// there, one at a time in the order asked, without ever blocking the thread
// it lives on (the one that serves the bus): each run is a child process
// followed through its signals, killed when it runs longer than its time
// limit. The limit is 30 s until the script, having judged the archive's
// headers, reports how many members it has; then it grows with that number
// (up to the script's bound of 100,000 members), so that the largest
// archive the script admits can arrive on a slow, loaded disk.
// unpacked() comes exactly once for every archive asked for, in that order.
// The child may take at most 1 GiB of address space: an archive that makes
// the unpacker grow beyond fails, rather than pressing on the service.
// Of its output (both channels) the last 4 KiB are kept for the log.
// The child ends with the service, also when the service is killed.
// ZUZUZOZO_TEST_UNPACK_LIMIT_MS may shorten the 30 s.
class ArchiveUnpacker : public QObject
{
    Q_OBJECT
public:
    explicit ArchiveUnpacker(QObject *parent = nullptr);
    ~ArchiveUnpacker() override;

    void unpack(const QString &archiveName);
    // Whether the archive is being unpacked or waits for it.
    bool isPending(const QString &archiveName) const { return m_queue.contains(archiveName); }

    // The limit of a run, from its start, once the script reported the
    // archive's member count (a negative count: before it did).
    static int timeLimitMs(int members = -1);
    // The limit of the run going on now.
    int runLimitMs() const { return m_runLimitMs; }

signals:
    void unpacked(const QString &archiveName, bool ok);

private:
    void startNext();
    void onFinished(int exitCode, QProcess::ExitStatus status);
    void onError(QProcess::ProcessError error);
    void onTimeLimit();
    void onOutput();
    void end(bool ok);

    QProcess *m_process;
    QTimer m_limit;
    QElapsedTimer m_started;
    int m_runLimitMs = 0;
    bool m_membersKnown = false;
    QByteArray m_output; // the run's last output, at most kOutputTailBytes
    QStringList m_queue; // the first one runs
    bool m_killed = false;
};
