#pragma once

#include <QMutex>
#include <QObject>
#include <QThread>

class QTimer;
class SyncDBFromsrv;
class SyncLocalSoftwares;
class ZuzUzozoDBus;

// The service's scheduler: owns the server sync and the local installation
// sync, creates the bus object and relays the local sync's announcements to
// it. At start it writes the apt pinning file when missing, runs the first
// server cycle at once and then triggers each sync every 10 s (the local one
// starting 5 s later). One mutex keeps a server cycle and a local sync apart;
// a sync that finds it taken waits in short nested event loops, so bus calls
// are served meanwhile. Only one such wait exists at a time: a tick that
// finds a wait pending returns at once. A local pass runs on a thread of its
// own while this thread waits for it the same way, so bus calls are answered
// during a pass; the pass thread keeps its database connections open from
// one pass to the next.
//
// Test runs may shorten the intervals: ZUZUZOZO_TEST_SYNC_INTERVAL_MS sets
// both timers' interval, ZUZUZOZO_TEST_LOCAL_DELAY_MS the delay before the
// local timer starts.
class DoDeamon : public QObject
{
    Q_OBJECT
public:
    // With `registerOnBus` false the bus object is created but not registered
    // (in-process use).
    explicit DoDeamon(QObject *parent = nullptr, bool registerOnBus = true);
    ~DoDeamon() override;

    void startAllTimer();

    SyncDBFromsrv *serverSync() const { return m_serverSync; }
    SyncLocalSoftwares *localSync() const { return m_localSync; }
    ZuzUzozoDBus *busObject() const { return m_busObject; }
    bool isServerSyncRunning() const { return m_serverSyncRunning; }

    static int syncIntervalMs();
    static int localStartDelayMs();

public slots:
    void doSyncLocalInstall();
    void doSyncServerDB();
    void doFisrtDataSyncFinished();

signals:
    // From the pass thread, when a local pass has ended.
    void localPassEnded();

private slots:
    void onServerSyncFinished(bool ok);

private:
    // False when another wait is pending (the caller then gives up).
    bool lockSync();
    void unlockSync();
    void runLocalSync();
    // Runs one local pass on the pass thread and waits for its end in nested
    // event loops.
    void runLocalPassOffThread();

    QTimer *m_localTimer;
    QTimer *m_serverTimer;
    SyncLocalSoftwares *m_localSync;
    SyncDBFromsrv *m_serverSync;
    ZuzUzozoDBus *m_busObject;
    QThread m_passThread;
    QObject *m_passContext; // lives on m_passThread
    QMutex m_syncMutex;
    bool m_serverSyncRunning = false;
    bool m_localSyncRunning = false;
    bool m_waiting = false;
    bool m_serverTickPending = false; // a server tick came during a local pass
};
