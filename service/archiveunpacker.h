#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTimer>

// Runs "app_data_unpack.sh" of the application directory on archives saved
// there, one at a time in the order asked, without ever blocking the thread
// it lives on (the one that serves the bus): each run is a child process
// followed through its signals.
//
// The script reports on its standard output, one line each, the progress of
// every phase that can take long ("app_data_unpack: progress: PHASE COUNT",
// at least every few seconds), the archive's member count after its header
// pass ("app_data_unpack: members: N") and the moment the lists and pictures
// are in place ("app_data_unpack: placed"). Only whole lines of exactly that
// form count; everything else it writes there, and its standard error, goes
// to the log alone (the last 4 KiB of it), so nothing an archive holds can
// pass for a report. A run is killed when no report has come for the
// silence bound (30 s), and at a cap counted from its start that grows with
// the archive's size on disk and, once reported, its member count.
//
// unpacked() comes exactly once for every archive asked for, in that order:
// true as soon as the script reports "placed" (the script then goes on
// removing what the new files replaced, and a kill or failure after that
// changes nothing), or when it exits with 0; false otherwise. The next
// archive's run starts only once the last process has ended.
//
// The child may take at most 1 GiB of address space: an archive that makes
// the unpacker grow beyond fails, rather than pressing on the service.
// The child ends with the service, also when the service is killed.
// ZUZUZOZO_TEST_UNPACK_SILENCE_MS and ZUZUZOZO_TEST_UNPACK_CAP_MS may shorten
// the silence bound and the cap's fixed part, never lengthen them.
class ArchiveUnpacker : public QObject
{
    Q_OBJECT
public:
    explicit ArchiveUnpacker(QObject *parent = nullptr);
    ~ArchiveUnpacker() override;

    void unpack(const QString &archiveName);
    // Whether the archive waits to be unpacked or is, and not yet placed.
    bool isPending(const QString &archiveName) const { return m_queue.contains(archiveName); }

    // How long a run may go without a report.
    static int silenceMs();
    // The cap of a run, from its start, for an archive of `archiveBytes` on
    // disk holding `members` members (negative: not reported yet).
    static int capMs(qint64 archiveBytes, int members = -1);
    // The cap of the run going on now, and what is left of it.
    int runCapMs() const { return m_runCapMs; }
    int capRemainingMs() const { return m_cap.remainingTime(); }

signals:
    void unpacked(const QString &archiveName, bool ok);

private:
    void startNext();
    void onStandardOutput();
    void onStandardError();
    void onReport(const QByteArray &line);
    void onFinished(int exitCode, QProcess::ExitStatus status);
    void onError(QProcess::ProcessError error);
    void onSilence();
    void onCap();
    void keepForLog(const QByteArray &text);
    void report(bool ok);

    QProcess *m_process;
    QTimer m_silence;
    QTimer m_cap;
    QElapsedTimer m_started;
    QString m_running; // the archive the process works on; empty when none
    qint64 m_archiveBytes = 0;
    int m_silenceMs = 0;
    int m_runCapMs = 0;
    bool m_membersKnown = false;
    bool m_placed = false;
    bool m_killed = false;
    QByteArray m_line;         // the standard output's line read so far
    bool m_lineTooLong = false; // the line read so far is past the bound, dropped
    QByteArray m_log;          // the run's last output but reports, at most 4 KiB
    QStringList m_queue;       // not yet reported, in order; the first may run
};
