#pragma once

#include "service/retrybackoff.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

class AppDataUpgrade;
class QNetworkAccessManager;
class QNetworkReply;

// Refreshes apt's package lists by running "aptupdate.sh" of the application
// directory (the service is root, so it runs directly), waiting at most 60 s.
class UpdateDataSourceThread : public QThread
{
    Q_OBJECT
public:
    explicit UpdateDataSourceThread(QObject *parent = nullptr);

    // Set before start(): the script to run.
    void setScript(const QString &path) { m_script = path; }

protected:
    void run() override;

private:
    QString m_script;
};

// One server sync cycle: asks the store server for its catalogue data version
// ("/VAM_DudoDavuDevozu/software/getRepoVersion", 5 s limit) and, when it
// differs from "ver.txt" in the application directory, has AppDataUpgrade
// fetch and unpack the archives and, once the database archive is in place,
// refreshes the package lists. So each archive is fetched once per server
// version. A reply that is no usable version (not a decimal number from 0
// to 999999999) is logged once, until another reply comes, and not acted
// on. A failed fetch (download or unpack) refreshes nothing and is retried
// with a growing delay (from one sync interval, doubling, up to an hour),
// not every cycle; the database and the picture archive keep a delay each,
// which a success clears. Without a configured server (empty baseUrl) a
// cycle asks nothing. A missing store
// source list (/etc/apt/sources.list.d/pril-zuzuzozo.list, a configuration
// file of the package) is logged, not fetched for. Every cycle ends with
// exactly one SrvDataSyncFinishedSignal: true only when a new database
// archive was received, saved and unpacked, after which "ver.txt" holds the
// server's version.
class SyncDBFromsrv : public QObject
{
    Q_OBJECT
public:
    explicit SyncDBFromsrv(QObject *parent = nullptr);
    ~SyncDBFromsrv() override;

    // Starts one cycle and returns at once. Ignored while a cycle runs.
    void run();
    bool isCycleRunning() const { return m_cycleRunning; }

    // The server's version from the last reply; -1 for none.
    int serverVersion() const { return m_serverVersion; }
    bool needUpdateData();

    // The first wait before a failed archive is fetched again (10 s unless
    // set; the scheduler sets its sync interval).
    void setFirstRetryDelay(qint64 ms);
    qint64 archiveRetryDelayMs() const { return m_archiveRetry.delayMs(); }

    static QString localVersionFile();
    static QString storeSourceList();

signals:
    void SrvDataSyncFinishedSignal(bool ok);

public slots:
    // Refreshes the package lists unless a refresh is running.
    void syncRepo();
    void SrvReplyFinished(QNetworkReply *reply);
    // Ends the running cycle; ignored when none runs.
    void dealSrvDataSyncFinished(bool bSucess);

private:
    // Aborts the version reply once it declares or holds more than a
    // version reply can be.
    void limitVersionReply(QNetworkReply *reply);
    // The version the reply names; -1 (logged once) when none is usable.
    int versionFromReply(const QByteArray &bytes);
    void checkRepoVersion();
    void onDatabaseArchiveDone(bool ok);
    void onImageArchiveDone(bool ok);
    void saveLocalVersion();
    void warnOfMissingSourceList();

    QNetworkAccessManager *m_manager;
    AppDataUpgrade *m_upgrader;
    UpdateDataSourceThread *repoThread;
    QNetworkRequest m_request;
    QPointer<QNetworkReply> m_versionReply;
    int m_serverVersion = -1;
    QByteArray m_unusableReply; // the last one logged
    RetryBackoff m_archiveRetry;
    RetryBackoff m_imageRetry;
    bool m_cycleRunning = false;
    bool m_sourceListMissing = false;
};
