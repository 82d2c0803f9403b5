#pragma once

#include <QMutex>
#include <QObject>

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
// finds a wait pending returns at once.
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

private slots:
    void onServerSyncFinished(bool ok);

private:
    // False when another wait is pending (the caller then gives up).
    bool lockSync();
    void unlockSync();
    void runLocalSync();

    QTimer *m_localTimer;
    QTimer *m_serverTimer;
    SyncLocalSoftwares *m_localSync;
    SyncDBFromsrv *m_serverSync;
    ZuzUzozoDBus *m_busObject;
    QMutex m_syncMutex;
    bool m_serverSyncRunning = false;
    bool m_localSyncRunning = false;
    bool m_waiting = false;
};
