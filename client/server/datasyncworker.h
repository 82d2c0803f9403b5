#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QThread>

// One app reported to the store server as installed.
struct InstallHistoryItem
{
    QString userId;   // unsigned decimal
    QString appId;    // the store id (softwareId) as decimal text
    QString sysVer;
    QString sysArch;
    QString instTime; // local date of installation, yyyy-MM-dd
    QString instVer;  // installed version (cv)
};

// The content of the state file.
struct InstallHistoryState
{
    QString head;
    qint64 dbTime = 0; // ms since the epoch: the database file's time at the last sync
    qint64 count = 0;
    QList<InstallHistoryItem> items;
};

// Reports to the store server which store apps a user installed and removed
// since its last report. The apps already reported are kept in a state file
// of their own, "brelsync_<user id in hex>.lstd"; a sync whose database file
// changed since the last one compares them with the installed-software table
// and posts the differences as the form field "installData". The worker runs
// in a thread of its own (construct it without a parent; it moves itself
// there); requests from any thread are handled there one after another.
class DataSyncWorker : public QObject
{
    Q_OBJECT
public:
    static const QString kStateHead; // "ZEBYNC-BS-FE35D04X"

    explicit DataSyncWorker(QObject *parent = nullptr);
    ~DataSyncWorker() override;

    // Set these before the first request.
    void setUserId(int userId);
    void setSysArch(const QString &arch);
    void setSysVer(const QString &ver);
    // Directory of the state file; empty: the user's ~/.pril/zuzuzozo.
    void setDataDir(const QString &dir);

    // Requests a sync now (0) or after `delayMs`.
    void startSync(int delayMs);

    // One sync, run in the calling thread.
    void sync(const QString &dir, int userId, const QString &sysArch, const QString &sysVer);

    static QString stateFilePath(const QString &dir, int userId);
    // The installed-software database whose table is read and whose time is compared.
    static QString databasePath();
    // False for a missing, unreadable, damaged or foreign file; `state` is
    // then empty.
    static bool readState(const QString &path, InstallHistoryState &state);
    static bool writeState(const QString &path, const InstallHistoryState &state);
    // The compact JSON document {"instapps":[...],"uninstapps":[...]}.
    static QString uploadDocument(const QList<InstallHistoryItem> &added,
                                  const QList<InstallHistoryItem> &removed);
    // Hands the document to the store server; true once sent.
    bool uploadChanges(const QList<InstallHistoryItem> &added,
                       const QList<InstallHistoryItem> &removed);

signals:
    void syncStarted();
    void syncFinished();

private:
    void handleSyncStarted();
    void handleSyncFinished();

    int userId = 0;
    QString sysArch;
    QString sysVer;
    QString dataDir;
    QThread m_thread;
    bool m_running = false;
};
