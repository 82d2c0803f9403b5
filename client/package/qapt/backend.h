#pragma once

#include "client/package/qapt/qapterror.h"
#include "client/package/qapt/reportkey.h"

#include <QMutex>
#include <QObject>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>

class QTimer;
class QUdpSocket;
class ServiceBusClient;

namespace QApt {

// Drives the root package script: starts it through the privilege launcher,
// writes one line command at a time ("install P", "upgrade P", "remove P Q")
// and turns its UDP replies into signals. Lives on a thread of its own,
// where it also starts the launcher the first time and asks the service for
// a repository sync when the store's lists are missing (not on the thread
// that makes it); the engine creates it without a parent and deletes it at
// shutdown. A problem of its making (the reply port) is told from the event
// loop of its owner's thread: the thread that made it, or the one named by
// handReportsTo().
//
// When the launcher ends (refused, failed, or ended without the script, or
// the script itself ended) while commands wait for it, each of them fails
// with AuthorizationRefused (the launcher exited 126 or 127, as pkexec does
// when the authentication is dismissed or refused) or PackageScriptEnded,
// and scriptEnded tells the engine, whose downloads were to become commands
// for it. A run that ends otherwise with nothing to do fails nothing, and the
// next command starts the launcher again. A refusal ends the downloads too,
// and the launcher is not asked again (commands fail at once) until the user
// starts a new task (taskStarted(), remove(), upgrade()). A command that
// times out stops the launcher in the same way (it could still run the
// written line later): it fails with CommandTimeout, and so does everything
// that waited behind it, and later commands fail with it at once until a
// new task, as after a refusal.
//
// Once the script has answered a command, whatever its answer, the dpkg
// status is read before the verdict is told: removalChecked says what
// became of every package a removal named, installedAlong what an install
// or upgrade installed besides its package, and a package the command left
// broken fails with PackageLeftBroken.
class Backend : public QObject
{
    Q_OBJECT
public:
    explicit Backend(QObject *parent = nullptr);
    ~Backend() override;

    // Directory below which every package has its download subdirectory.
    static void setDownloadDir(const QString &dir);
    static QString downloadDir();

    // How long a command may run before it fails with CommandTimeout and
    // the launcher is stopped (one hour; tests shorten it). Read when a
    // command is written.
    static void setCommandTimeout(int ms);
    static int commandTimeout();

    // Queue "remove P [Q ...]" (P and exactly the packages `others` with it)
    // / "upgrade P". Any thread; an invalid package name is refused with
    // `error`. Replies to a removal name P.
    void remove(const QString &pkgName, const QStringList &others = QStringList());
    void upgrade(const QString &pkgName);
    // The user started a task (an install): a launcher refused before is
    // asked again when it needs the script. Any thread.
    void taskStarted();
    // Appends a whole command line ("install P\r\n"...) and triggers the writer.
    void queueCommand(const QString &line);
    // Ends the command in flight when `finished` (only on the Backend's own
    // thread, which holds the cache mutex for it); always emits taskFinished.
    void finishCommand(bool finished);

    // Whether the dpkg status lists the package as "install ok installed"
    // ("name:arch": the copy of that architecture, or of "all"; a bare name:
    // the native copy, as dpkg and apt read it, whichever copy comes first).
    static bool isPackageInstalled(const QString &pkgName);
    // What the dpkg status holds of a package (read as isPackageInstalled
    // reads the name): not installed (no entry, "not-installed" or only its
    // configuration files), installed, or left broken by a command that
    // stopped part way ("half-installed", "unpacked", "half-configured", or
    // a reinstall required).
    enum DpkgState { NotInstalled, Installed, LeftBroken };
    static DpkgState dpkgState(const QString &pkgName);
    // The package's installed version from the dpkg status ("" when not installed).
    static QString installedVersion(const QString &pkgName);
    // Whether the package lists hold a release file of the store repository.
    static bool isStoreRepoListed(const QString &repoName);

    // Asks the system service to refresh the store repository (blocking).
    void syncRepo();
    // Stops the package script and the thread, waiting at most `waitMs` for
    // the thread; false when it is still busy then (it then touches nothing
    // but this object, which must be left to it). The destructor shuts down
    // too and then waits for the thread as long as it takes.
    bool shutdown(int waitMs = DefaultShutdownWaitMs);
    static const int DefaultShutdownWaitMs = 3000;

    // The problems of the making are told on `owner`'s thread instead, from
    // its event loop. Only on the thread that made the Backend, before that
    // thread's own event loop has run them.
    void handReportsTo(QThread *owner);

    // False when the reply port could not be bound (reported through `error`).
    bool isListening() const;
    // The command line in flight, without its line end; empty when idle.
    QString currentCommand() const;

Q_SIGNALS:
    void taskFinished();
    void error(const QString &pkgName, QApt::QAptError err, const QString &errMsg);
    void downloadFinished(const QString &pkgName);
    void installFinished(const QString &pkgName);
    void removeFinished(const QString &pkgName);
    void upgradeFinished(const QString &pkgName);
    // After the final report of a removal, before its verdict (removeFinished
    // or error, for the package the command names first): what dpkg holds of
    // each package the command named. `gone` are not installed now, `broken`
    // were left broken; every other one is still installed. apt stops part
    // way, so some may go while others stay.
    void removalChecked(const QString &pkgName, const QStringList &gone, const QStringList &broken);
    // After the final report of an install or upgrade of `pkgName`, before
    // its verdict, when dpkg now lists copies it did not list before the
    // command: what the command took along (its dependencies), by name.
    void installedAlong(const QString &pkgName, const QStringList &along);
    void processProgress(const QString &pkgName, double percent);
    void downloadProgress(const QString &pkgName, qulonglong cps, qulonglong currentBytes,
                          qulonglong totalBytes, double percent);
    // On the Backend's thread, after the failures of the commands that were
    // waiting for the script that ended.
    void scriptEnded(QApt::QAptError err, const QString &errMsg);

public Q_SLOTS:
    void readyInstall(const QString &pkgName);
    void processReply();

private Q_SLOTS:
    void writeNextCommand();
    void onCommandTimeout();
    void shutdownOnOwnThread(QThread *target);
    void onScriptEnded(int exitCode, QProcess::ExitStatus status);

private:
    // Starts the package script through the launcher, with a fresh key.
    void startScript();
    // After a refusal or a time-out, until a new task: the queued commands
    // fail at once, with what held the launcher back.
    void failQueuedWhileHeld();
    // The commands in flight and queued, taken out; the cache mutex released.
    QStringList takePendingCommands();
    // Forgets the command in flight and lets go of the cache; m_queueMutex held.
    void endCurrentCommand();
    // A report that carries the key (so it has fields 0 to 5 at least).
    void handleReply(const QStringList &fields);
    void handleFinalReply(const QString &word, const QString &pkgName, const QString &status,
                          const QString &text);
    // Tells what dpkg holds of each package of a removal; true when every
    // one is gone.
    bool reportRemovalChecked(const QString &pkgName, const QStringList &names);
    void reportInstalledAlong(const QString &pkgName, const QSet<QString> &copiesBefore);
    // `text` is the script's report, told with a package the command left broken.
    void finishInstall(const QString &pkgName, const QString &text);
    void confirmFinished(bool remove, bool removed, const QString &pkgName, const QString &versionBefore,
                         const QString &text);
    // Binds the reply socket; returns the port to hand to the script.
    int bindReplySocket();
    void stopScript();
    // Stops the launcher without letting it read its input (a time-out).
    void stopLauncherNow();
    // Leaves the launcher that does not end to end on its own.
    void abandonProcess();
    void createProcess();
    static QString timeoutText(const QString &word);
    void reportOnOwnerThread(const QString &message);
    // Ends the command in flight when it is still the one numbered `serial`.
    void finishCommandIfCurrent(quint64 serial);
    void refuse(const QString &pkgName, const QString &what);
    // The store's lists were missing at start: the service is asked for a
    // sync, on the Backend's thread, a moment after the launcher started.
    void onRepoSyncTimer();

    bool m_busy = false;
    QProcess *m_process = nullptr;
    int m_replyPort = 0;
    QUdpSocket *m_socket = nullptr;
    ReportKey m_key;
    QStringList m_queue;
    QTimer *m_timer = nullptr;
    QTimer *m_repoSyncTimer = nullptr;
    bool m_repoSyncWanted = false;
    QString m_current;
    quint64 m_serial = 0;      // number of the command in flight
    QString m_versionBefore;   // installed version when an upgrade was written
    bool m_allInstalledBefore = false; // every name of a removal was installed when written
    QSet<QString> m_copiesBefore;      // installed copies when an install or upgrade was written
    bool m_holdsCacheLock = false;
    bool m_listening = false;
    bool m_shutDown = false;
    std::atomic<bool> m_stopping{false};
    // The launcher was refused, or stopped after a command timed out, since
    // the last task: it is not asked again until the user starts one.
    std::atomic<bool> m_launcherHeld{false};
    QString m_heldReason;                        // why; on the Backend's thread
    QAptError m_heldCode = AuthorizationRefused; // AuthorizationRefused or CommandTimeout
    mutable QMutex m_queueMutex;
    std::shared_ptr<ServiceBusClient> m_service;
    // Not a child: it stays on the owner's thread, where reports are told.
    QObject m_reports;
    QThread m_thread;
};

} // namespace QApt
